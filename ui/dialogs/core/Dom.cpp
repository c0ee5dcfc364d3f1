/*
 * Gives the scripts of a dialog their document object: the constructor registers named functions
 * that find elements, read and write files, use the clipboard, change pages and manage event
 * listeners. Most of them fetch the state first and answer undefined, false or empty text when it
 * has gone. Lookups address the first dialog on the state, while style changes and page moves go
 * to all of its dialogs. A page move is only checked during the script's call and is carried out
 * later on the message thread. Elements found by id are kept in a cache, and listeners are kept in
 * groups, of which one is current.
 */
#include "ui/dialogs/core/Dom.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/TextValidation.h"
#include "engine/resources/FileHandlerBase.h"
#include "ui/dialogs/core/Action.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/Element.h"
#include "ui/dialogs/core/KeptAnswer.h"

#include <cmath>

namespace norvo::multipage
{
namespace D = DialogKeys;

namespace
{
using Args = const juce::var::NativeFunctionArgs&;

// Null when no dialog is shown, when the first one has been deleted since (its SafePointer is then
// null), or when it is not a Dialog.
Dialog* firstDialogOf (const State& s)
{
    const auto dialogs = s.getDialogs();
    return dialogs.isEmpty() ? nullptr : dynamic_cast<Dialog*> (dialogs.getFirst().getComponent());
}

// An object, then (for an array) its entries, then its children, depth first.
void collectById (const juce::var& v, const juce::String& id, juce::Array<juce::var>& found)
{
    // The visitor answers false throughout, so the walk goes on past a match and collects
    // duplicates of an id in visiting order.
    visitDescriptions (v, [&] (const juce::var& description) {
        if (auto* o = description.getDynamicObject(); o != nullptr && o->getProperty (D::ID).toString() == id)
            found.add (description);

        return false;
    });
}

// A whole number in a double is that index; a fraction or any other value is none.
bool readPageIndex (const juce::var& v, int& index)
{
    if (v.isInt() || v.isInt64())
    {
        const auto n = (juce::int64) v;

        // Without this test the cast would wrap: 4294967296 would become 0 and pass as the first
        // page.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return false;

        index = (int) n;
        return true;
    }

    if (v.isDouble())
    {
        const auto d = (double) v;

        // 2.0 passes as 2, while 2.5 and NaN are refused. The limit of 1.0e9 lies below the
        // largest int, so the cast that follows is always defined.
        if (! std::isfinite (d) || d != std::floor (d) || std::abs (d) > 1.0e9)
            return false;

        index = (int) d;
        return true;
    }

    // Booleans and strings end here: "2" is not converted to a page index.
    return false;
}
} // namespace

// The lambdas that capture this work only while the object lives. The function that bindCallback
// returns may be held longer, so it captures copies and the state instead.
Dom::Dom (State& s) : ApiObject (s)
{
    setMethodWithHelp (
        "getElementById",
        [this] (Args args) {
            expectArguments (args, 1);
            return getElementById (args.arguments[0].toString());
        },
        "Returns the first element that matches the given ID");

    setMethodWithHelp (
        "getElementByTagName",
        [this] (Args args) {
            expectArguments (args, 1);
            const auto type = args.arguments[0].toString();
            juce::Array<juce::var> found;

            // Searches the pages the first dialog has built, not its whole description, and
            // returns their info objects themselves rather than Element wrappers. Without a dialog
            // the array stays empty.
            if (auto* st = getState())
                if (auto* dialog = firstDialogOf (*st))
                    callRecursive (dialog, [&] (Dialog::PageBase* p) {
                        if (p->infoObject.getProperty (D::Type, "").toString() == type)
                            found.add (p->infoObject);

                        return false;
                    });

            return juce::var (found);
        },
        "Returns an array with all elements that match the given Type.");

    setMethodWithHelp (
        "getStyleData",
        [this] (Args args) {
            expectArguments (args, 0);

            if (auto* st = getState())
                if (auto* dialog = firstDialogOf (*st))
                    return dialog->styleData.toDynamicObject (false);

            return juce::var::undefined();
        },
        "Returns the global markdown style data.");

    setMethodWithHelp (
        "setStyleData",
        [this] (Args args) {
            expectArguments (args, 1);
            auto* st = getState();

            if (st == nullptr)
                return juce::var::undefined();

            // Parsed once and then copied to each dialog, so they all show the same style.
            MarkdownDisplay::StyleData data;
            data.fromDynamicObject (args.arguments[0], [st] (const juce::String& name) { return st->loadFont (name); });

            for (const auto& d : st->getDialogs())
            {
                if (auto* dialog = dynamic_cast<Dialog*> (d.getComponent()))
                {
                    dialog->styleData = data;
                    dialog->repaint();
                }
            }

            return juce::var::undefined();
        },
        "Sets the global markdown style data");

    setMethodWithHelp (
        "getClipboardContent",
        [this] (Args) {
            auto* st = getState();
            // The state's own clipboard object, when it has one, is read in place of the system's.
            return juce::var (st != nullptr && st->clipboard != nullptr ? st->clipboard->getText() : juce::SystemClipboard::getTextFromClipboard());
        },
        "Returns the current clipboard content");

    setMethodWithHelp (
        "copyToClipboard",
        [] (Args args) {
            // With any other number of arguments the clipboard keeps its content.
            if (args.numArguments == 1)
                juce::SystemClipboard::copyTextToClipboard (args.arguments[0].toString());

            return juce::var::undefined();
        },
        "Copies the string to the system clipboard");

    setMethodWithHelp (
        "writeFile",
        [this] (Args args) {
            // The count is tested first, so the two arguments are read only when both exist; a
            // wrong count answers false.
            return juce::var (args.numArguments == 2 && writeFile (args.arguments[0].toString(), args.arguments[1].toString()));
        },
        "Writes the string content to the file");

    setMethodWithHelp (
        "readFile",
        [this] (Args args) { return juce::var (args.numArguments == 1 ? readFile (args.arguments[0].toString()) : juce::String()); },
        "Loads string content of the file");

    setMethodWithHelp (
        "navigate", [this] (Args args) { return juce::var (navigate (args)); }, "Navigates to the page with the given index");

    setMethodWithHelp (
        "createElement",
        [this] (Args args) {
            expectArguments (args, 1);
            const auto tag = args.arguments[0].toString();
            auto* st = getState();

            // An empty name is refused before the XmlElement below is made, since JUCE requires a
            // valid tag name there.
            if (st == nullptr || tag.isEmpty())
                throw juce::String ("Can't create an element without a tag name");

            // The element has no attributes or children, so the description holds only what
            // convertHtml derives from the tag name. An unknown tag shows as a result that is no
            // object.
            const juce::XmlElement xml (tag);
            const auto description = Element::convertHtml (xml);

            if (! description.isObject())
                throw "Unknown tag " + tag;

            // The var takes a counted reference, so the element is deleted when the last holder
            // lets go. It is not put into the element cache here.
            return juce::var (new Element (*st, description));
        },
        "Creates an element");

    setMethodWithHelp (
        "callAction",
        [this] (Args args) {
            const auto actionId = args.numArguments > 0 ? args.arguments[0].toString() : juce::String();

            // A missing or empty id ends the call before the Identifier is made, as JUCE does not
            // allow an empty one.
            if (actionId.isEmpty())
                return juce::var::undefined();

            updateWithLambda ({}, juce::Identifier (actionId), [] (Dialog::PageBase& p) {
                auto* a = dynamic_cast<factory::Action*> (&p);

                // A page with the right id may be no action, or one that another event triggers;
                // both raise an error instead of being run.
                if (a == nullptr || a->eventTrigger != factory::Action::OnCall)
                    throw juce::String ("Only manual actions can be called");

                a->perform();
            });

            return juce::var::undefined();
        },
        "Calls the action for the given ID");

    setMethodWithHelp (
        "bindCallback",
        [this] (Args args) {
            expectArguments (args, 2);
            const auto name = args.arguments[0].toString();
            const auto function = args.arguments[1];

            // The state's callback is asked first under the bound name. The script function given
            // here runs only when callEventCallback answers false, so one binding serves a host
            // that handles the name and one that doesn't.
            juce::var::NativeFunction bound = [name, function, weakState = state] (Args callArgs) {
                auto* st = weakState.get();

                if (st == nullptr)
                    return juce::var::undefined();

                juce::var result;

                // a call kept for later gives the dialog's script no answer
                if (st->callEventCallback (name, callArgs, &result))
                    return KeptAnswer::of (result) != nullptr ? juce::var() : result;

                auto r = juce::Result::ok();
                result = st->callScriptFunction (callArgs.thisObject.getDynamicObject(), function, callArgs, &r);

                // An error in the script function is logged under the bound name and goes no
                // further: the caller gets undefined.
                if (r.failed())
                {
                    st->logMessage (ProgressMessage, "ERROR: " + name + ": " + r.getErrorMessage());
                    return juce::var::undefined();
                }

                return result;
            };

            return juce::var (bound);
        },
        "Registers an external function");

    setMethodWithHelp (
        "addEventListener",
        [this] (Args args) {
            expectArguments (args, 2);
            // Listeners go into the current group, the one last named by clearEventListeners.
            auto& list = scriptListeners[listenerGroup];
            const Listener entry { args.arguments[0].toString(), args.arguments[1] };

            // The same type and function are added once per group, so a repeated call doesn't make
            // the listener fire twice. The pair may still stand in another group.
            if (! std::any_of (list.begin(), list.end(), [&] (const Listener& l) { return l.first == entry.first && l.second == entry.second; }))
                list.add (entry);

            return juce::var::undefined();
        },
        "Adds a event listener to a global event");

    setMethodWithHelp (
        "removeEventListener",
        [this] (Args args) {
            expectArguments (args, 2);
            const auto type = args.arguments[0].toString();
            const auto function = args.arguments[1];
            scriptListeners[listenerGroup];

            // Goes through all groups, because the listener may have been added while another
            // group was current.
            for (auto& [group, list] : scriptListeners)
                list.removeIf ([&] (const Listener& l) { return l.first == type && l.second == function; });

            return juce::var::undefined();
        },
        "Removes the event listener.");

    setMethodWithHelp (
        "clearEventListeners",
        [this] (Args args) {
            expectArguments (args, 1);
            // Also makes the group current for later additions. A script that begins with
            // clearEventListeners("a") and then adds two listeners has two in "a" however often it
            // runs, and other groups keep theirs.
            listenerGroup = args.arguments[0].toString();
            scriptListeners[listenerGroup].clear();
            return juce::var::undefined();
        },
        "Clears all listeners with the given group ID");
}

juce::var Dom::getElementById (const juce::String& id)
{
    // The cache comes first, so repeated lookups give a script the same Element object. The id is
    // read from the description at each lookup: an element whose ID was changed is found under the
    // new one.
    for (const auto& cached : elementCache)
        if (auto* e = dynamic_cast<Element*> (cached.getDynamicObject()); e != nullptr && e->infoObject.getProperty (D::ID, {}).toString() == id)
            return cached;

    auto* st = getState();

    if (st == nullptr)
        return juce::var::undefined();

    // After the cache the sources are tried in order: the description of the current page, or all
    // info objects when no dialog has such a page, and then the built pages. The last search fills
    // this local array by reference, so it must finish before the function returns.
    juce::Array<juce::var> descriptions;
    auto* dialog = firstDialogOf (*st);
    const auto index = st->getCurrentPageIndex();

    if (dialog != nullptr && dialog->pageList.isArray() && juce::isPositiveAndBelow (index, dialog->pageList.size()))
    {
        collectById (dialog->pageList[index], id, descriptions);
    }
    else
    {
        callForEachInfoObject ([&] (const juce::var& description) {
            if (description.getProperty (D::ID, {}).toString() == id)
                descriptions.add (description);

            return false;
        });
    }

    // The search by page id across the dialogs runs at once only on the message thread; a
    // posted search would answer a call that has long returned.
    if (descriptions.isEmpty() && id.isNotEmpty() && juce::MessageManager::existsAndIsCurrentThread())
        updateWithLambda ({}, juce::Identifier (id), [&descriptions] (Dialog::PageBase& p) { descriptions.add (p.infoObject); });

    // Still empty means that no source knows the id; nothing is cached, so a later call searches
    // again.
    if (descriptions.isEmpty())
        return juce::var::undefined();

    // With duplicate ids the first description found wins. The cache and the caller share this one
    // Element.
    juce::var element (new Element (*st, descriptions.getFirst()));
    elementCache.add (element);
    return element;
}

bool Dom::navigate (const juce::var::NativeFunctionArgs& args) const
{
    if (args.numArguments == 0)
        return false;

    // With one argument the move submits, so the page on screen is checked before it is left.
    const bool submit = args.numArguments > 1 ? (bool) args.arguments[1] : true;
    int target = 0;
    auto* st = getState();

    // The target is written only when the value is a valid index; a fraction or a string answers
    // false and posts nothing.
    if (st == nullptr || ! readPageIndex (args.arguments[0], target))
        return false;

    auto* dialog = firstDialogOf (*st);

    if (dialog == nullptr || ! juce::isPositiveAndBelow (target, dialog->getNumPages()))
        return false;

    // Runs after the script's call has returned, so it captures the state and two plain values,
    // and looks the state and its dialogs up again.
    juce::MessageManager::callAsync ([weakState = state, target, submit] {
        auto* s = weakState.get();

        if (s == nullptr)
            return;

        // Kept so that a refused move can put the index back.
        const auto shown = s->getCurrentPageIndex();

        for (const auto& d : s->getDialogs())
        {
            auto* dl = dynamic_cast<Dialog*> (d.getComponent());

            if (dl == nullptr)
                continue;

            // Without submit the index is set directly and the page rebuilt, with no check of the
            // page that is left.
            if (! submit)
            {
                s->setCurrentPageIndex (target);
                dl->refreshCurrentPage();
                continue;
            }

            // The page on screen is checked as if "Next" was pressed; when it stays, so does
            // the index of the page it shows.
            s->setCurrentPageIndex (target - 1);
            // navigate adds one to the index, which is why it was set one below the target. For
            // target 3 it is 2 and navigate moves to 3. It is set anew for each dialog, as the one
            // before may have moved it.
            dl->navigate (true);

            // An index still one below the target means the page stayed. With page 0 shown and
            // target 3, a failed check leaves 2 and this restores 0. When navigateOnFinish is set,
            // the move only waits for its tasks: the later navigate needs the 2 to arrive at 3.
            if (s->getCurrentPageIndex() == target - 1 && ! s->navigateOnFinish)
                s->setCurrentPageIndex (shown);
        }
    });

    // True means that the move was accepted and posted, not that the page has changed.
    return true;
}

juce::File Dom::resolvePath (const juce::String& path, juce::String& expanded) const
{
    auto* st = getState();

    if (st == nullptr)
        return {};

    // Variables are replaced before the test, so it judges the path they lead to. Text that then
    // starts with neither "/" nor "~" gives an empty File, which both callers treat as failure.
    expanded = st->replaceVariables (path);

    if (! expanded.startsWith ("/") && ! expanded.startsWith ("~"))
        return {};

    return FileHandlerBase::fileFromAbsolutePath (expanded);
}

bool Dom::writeFile (const juce::String& path, const juce::String& content) const
{
    juce::String expanded;
    // The expanded text is needed beside the file because the test for ".." compares whole path
    // parts: "~/a/../b" is refused, while "~/a..b" passes.
    const auto file = resolvePath (path, expanded);

    // A script names a place; ".." would let a value of the state lead anywhere above it.
    if (file == juce::File() || juce::StringArray::fromTokens (expanded.replaceCharacter ('\\', '/'), "/", "").contains (".."))
        return false;

    // The state needs no null test here: resolvePath returns a file only when there is one.
    getState()->logMessage (FileOperation, "write " + file.getFullPathName() + " from JS");

    // Missing parent folders are created. A folder is never replaced by a file.
    if (file.isDirectory() || file.getParentDirectory().createDirectory().failed())
        return false;

    // The text goes to a temporary file beside the target, which replaces it only once it is
    // complete. A failed write leaves the old file as it was, and the temporary one is removed
    // when this object goes.
    juce::TemporaryFile temporary (file);

    // Line ends are stored as a single newline: "a\r\nb" is written as "a\nb". The two false flags
    // select UTF-8 without a byte order mark.
    if (! temporary.getFile().replaceWithText (content.replace ("\r\n", "\n"), false, false, "\n"))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String Dom::readFile (const juce::String& path) const
{
    juce::String expanded;
    const auto file = resolvePath (path, expanded);

    if (file == juce::File())
        return {};

    getState()->logMessage (FileOperation, "load " + file.getFullPathName() + " into JS");

    // A missing file answers with empty text, so a script can't tell it from an empty file.
    if (! file.existsAsFile())
        return {};

    const auto text = loadTextFile (file);

    // Bytes that are no valid text are logged, and the script gets an empty string rather than a
    // partly decoded one.
    if (! text.has_value())
        getState()->logMessage (ProgressMessage, "ERROR: " + file.getFullPathName() + " is not UTF-8 text");

    return text.value_or (juce::String());
}
} // namespace norvo::multipage
