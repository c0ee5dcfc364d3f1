/*
 * Runs small scripts in the JavaScript engine of a dialog state and compares what comes back with
 * what changed in the state's values, the JSON description and the pages on screen. Most tests
 * build a dialog from a description, attach a log recorder, send code through the engine or raise
 * a click or a navigation, and then read all those places again. Tables of cases hold the code and
 * its expected outcome. Clicks and page changes take effect through the message loop, so such
 * tests let it run before they look. The later tests push code, pages, actions and function calls
 * past their depth bounds and check that the same state still runs ordinary scripts afterwards.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/core/Dom.h"
#include "ui/dialogs/core/Element.h"
#include "ui/dialogs/elements/Button.h"
#include "ui/dialogs/elements/JavascriptFunction.h"
#include "ui/dialogs/elements/TagList.h"
#include "ui/dialogs/elements/TextInput.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// Holds both outcomes of one script. After a declaration the value stays void, because that path
// hands back nothing but a result.
struct Run
{
    juce::var value;
    juce::Result result = juce::Result::ok();
};

// Declarations run as a script; anything else is evaluated for its value.
Run run (multipage::State& s, const juce::String& code)
{
    Run r;
    auto& engine = s.getScriptEngine();

    // JUCE's evaluate reads a single expression, while execute runs a whole list of statements. A
    // script of several statements therefore has to begin with "var " to be run to its end here;
    // "state.answer = 42;" is one expression and goes through evaluate.
    if (code.startsWith ("var "))
        r.result = engine.execute (code);
    else
        r.value = engine.evaluate (code, &r.result);

    return r;
}

// Several tests reach into this description by position: Children[0] is the page, and inside it
// index 1 is the box and index 2 the tag list. Adding or moving an entry breaks those lookups. The
// style ends in a name without a value on purpose, and the tag list's code has two statements so
// that a test can tell whether both ran. "onLoad" names no event trigger and runs as its page is
// built, while "manual" waits to be called.
const char* const onePageWithItems = R"({"Children": [{"Type": "List", "ID": "page", "Children": [
    {"Type": "SimpleText", "ID": "label", "Text": "Hello", "Style": "color: red; width: 100px; height"},
    {"Type": "List", "ID": "box", "Children": [{"Type": "SimpleText", "ID": "old", "Text": "Old"}]},
    {"Type": "TagList", "ID": "tags", "Items": ["A", "B"], "Code": "state.seen = this.id; state.second = 2;"},
    {"Type": "JavascriptFunction", "ID": "manual", "EventTrigger": "OnCall", "Code": "state.calls = (state.calls || 0) + 1;"},
    {"Type": "JavascriptFunction", "ID": "onLoad", "Code": "state.loaded = true;"}]}]})";
} // namespace

TEST (ScriptApiTest, OneEnginePreparedOnceServesConsoleDocumentAndTheStateAlsoAfterAReset)
{
    ShownDialog d (onePageWithItems);
    // The recorder is attached once the dialog is already shown, so it misses what was logged
    // while the pages were built. The zero count below depends on this order.
    LogRecorder log (*d.state);
    auto& engine = d.state->getScriptEngine();

    // The page's actions made the engine already: a second look makes no other one.
    EXPECT_EQ (&engine, &d.state->getScriptEngine());
    EXPECT_EQ (log.count (multipage::ScriptConsole), 0);
    // Proof that the engine existed before the recorder did: this value was written by the
    // "onLoad" action while the page was being built.
    EXPECT_TRUE ((bool) d.state->getGlobalState()["loaded"]);

    // A state without a dialog has run no script yet, so its first request for the engine makes it
    // and logs the preparation, and the second request finds it made. Two calls, one message.
    multipage::State::Ptr fresh (new multipage::State());
    LogRecorder freshLog (*fresh);
    fresh->getScriptEngine();
    fresh->getScriptEngine();
    EXPECT_EQ (freshLog.count (multipage::ScriptConsole), 1);
    EXPECT_TRUE (freshLog.contains (multipage::ScriptConsole, "Prepare Javascript execution..."));

    struct Case
    {
        const char* code;
        const char* error;
    };

    const Case cases[] = {
        { "Console.print('hi');", "" },
        { "Console.print();", "Argument amount mismatch: Expected 1" },
        { "Console.print(1, 2);", "Argument amount mismatch: Expected 1" },
        { "Console.setError('label');", "Argument amount mismatch: Expected 2" },
        { "document.getElementById();", "Argument amount mismatch: Expected 1" },
        { "document.getStyleData(1);", "Argument amount mismatch: Expected 0" },
    };

    for (const auto& c : cases)
    {
        // A juce::Result that is ok carries no error message, so comparing messages checks success
        // and the exact wording of a failure in one step.
        const auto r = run (*d.state, c.code);
        EXPECT_EQ (r.result.getErrorMessage(), juce::String (c.error)) << c.code;
    }

    EXPECT_TRUE (log.contains (multipage::ScriptConsole, "hi"));

    // setError marks the page it names and shows the text under it.
    ASSERT_TRUE (run (*d.state, "Console.setError('label', 'Wrong');").result.wasOk());
    auto* label = d.find ("label");
    ASSERT_NE (label, nullptr);
    // One call has two effects, checked apart: the dialog records the page as its current error
    // page, and the page itself gets a help popup with the text.
    EXPECT_EQ (d.dialog->getCurrentErrorPage(), label);
    ASSERT_NE (label->getModalHelp(), nullptr);
    EXPECT_EQ (label->getModalHelp()->display.text.getText(), "Wrong");

    ASSERT_TRUE (run (*d.state, "state.answer = 42;").result.wasOk());
    EXPECT_EQ ((int) d.state->getGlobalState()["answer"], 42);

    // After a reset the script writes into the new values, not into the old run's.
    const auto before = d.state->getGlobalState();
    // The variable taken before the reset shares the old values object, which it keeps alive. If
    // the engine's "state" still pointed at that object, "kept" would not be found and "after"
    // would turn up in the old values. With the new object the sum is 1 + 1 = 2.
    d.state->reset (juce::JSON::parse (R"({"GlobalState": {"kept": 1}})"));
    ASSERT_TRUE (run (*d.state, "state.after = state.kept + 1;").result.wasOk());
    EXPECT_EQ ((int) d.state->getGlobalState()["after"], 2);
    EXPECT_FALSE (before.hasProperty ("after"));
}

TEST (ScriptApiTest, NavigateAcceptsWholeIndicesInRangeAndMovesOnlyPastAPassingCheck)
{
    struct Case
    {
        // "accepted" is what navigate returns and "pageAfter" is where the dialog ends up; the two
        // differ on purpose. With a failing first page, navigate(2) is accepted as a request, yet
        // the dialog stays on page 0.
        const char* call;
        bool accepted;
        int pageAfter;
        bool firstPageFails;
    };

    // Five pages make 0 to 4 the valid indices, so 5 and -1 are refused. A whole number is taken
    // however it was computed, as with 4/2, but 1.5 and the text '2' are not. Passing false as
    // second argument skips the page check, which is why the second case leaves a failing page. A
    // call without arguments answers false here instead of raising an error.
    const Case cases[] = {
        { "document.navigate(2)", true, 2, false },
        { "document.navigate(2, false)", true, 2, true },
        { "document.navigate(4/2)", true, 2, false },
        { "document.navigate(2)", true, 0, true },
        { "document.navigate(5)", false, 0, false },
        { "document.navigate(-1)", false, 0, false },
        { "document.navigate(1.5)", false, 0, false },
        { "document.navigate('2')", false, 0, false },
        { "document.navigate()", false, 0, false },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (describePages ({ c.firstPageFails ? "Not yet" : "", "", "", "", "" }));
        useCheckedPages (*d.dialog);
        // The dialog has already built its first page by now, so the page is built again once the
        // checked pages are in place.
        d.dialog->refreshCurrentPage();

        const auto r = run (*d.state, c.call);
        ASSERT_TRUE (r.result.wasOk()) << c.call << ": " << r.result.getErrorMessage();
        EXPECT_EQ ((bool) r.value, c.accepted) << c.call;

        // A fixed wait instead of waiting for a condition, because most cases expect the dialog to
        // stay where it is and give nothing to wait for.
        runMessageLoopFor (50);
        EXPECT_EQ (d.state->getCurrentPageIndex(), c.pageAfter) << c.call;
        // The text counts from one while the index counts from zero: index 2 reads "Step 3 / 5".
        EXPECT_EQ (d.dialog->getProgressText(), "Step " + juce::String (c.pageAfter + 1) + " / 5") << c.call;
    }
}

TEST (ScriptApiTest, FilesAreWrittenOnlyAtAbsolutePathsWithoutParentSegmentsAndReadBack)
{
    // Declared ahead of the dialog so that it outlives it. Paths beginning with "~" resolve into
    // this folder for the length of the test, as the target below shows.
    brindle::test::ScratchHome home;
    ShownDialog d (onePageWithItems);
    LogRecorder log (*d.state);
    // Stores the folder among the state's values, from where "$folder" in a path is filled in.
    ASSERT_TRUE (run (*d.state, "state.folder = '" + home.folder.getFullPathName() + "';").result.wasOk());

    // Nothing in this test creates the folders "new" and "d", so a successful write has to make
    // them on its way.
    const auto target = home.folder.getChildFile ("new/d/f.txt");

    struct Case
    {
        const char* call;
        bool written;
    };

    // A refusal is a false return value and not a script error, also when the text to write is
    // left out. The fourth path would still end inside the folder after resolving its "..", yet it
    // is refused too: the rule looks at the segments, not at where the path leads.
    const Case cases[] = {
        { "document.writeFile('relative/f.txt', 'x')", false },
        { "document.writeFile('~/f.txt')", false },
        { "document.writeFile('~/../escaped.txt', 'x')", false },
        { "document.writeFile('$folder/a/../b.txt', 'x')", false },
        { "document.writeFile('~/new/d/f.txt', 'one\\r\\ntwo')", true },
    };

    for (const auto& c : cases)
    {
        const auto r = run (*d.state, c.call);
        ASSERT_TRUE (r.result.wasOk()) << c.call;
        EXPECT_EQ ((bool) r.value, c.written) << c.call;
    }

    // Five calls, four of them refused, leave one message. A host that listens for file operations
    // hears of a write but not of a refused attempt.
    EXPECT_EQ (log.count (multipage::FileOperation), 1) << "refused paths send nothing";
    EXPECT_TRUE (log.contains (multipage::FileOperation, "write " + target.getFullPathName() + " from JS"));
    // The script wrote CR LF between the words. JUCE's loadFileAsString returns the text as it
    // stands in the file, so the line ending was turned into a plain line feed while writing.
    EXPECT_EQ (target.loadFileAsString(), "one\ntwo");
    // These are the two places the refused paths would have resolved to: one beside the folder,
    // one directly in it.
    EXPECT_FALSE (home.folder.getSiblingFile ("escaped.txt").exists());
    EXPECT_FALSE (home.folder.getChildFile ("b.txt").exists());

    // A second write replaces the file whole.
    ASSERT_TRUE ((bool) run (*d.state, "document.writeFile('~/new/d/f.txt', 'three')").value);
    // The new text is shorter than the old one. Writing over the start without cutting the file
    // would leave "threewo".
    EXPECT_EQ (target.loadFileAsString(), "three");
    EXPECT_EQ (run (*d.state, "document.readFile('$folder/new/d/f.txt')").value.toString(), "three");
    // The file exists under the home folder, but a relative path is refused for reading just as
    // for writing. The script gets the same answer as for a file that does not exist, without an
    // error, so it cannot tell the two apart.
    EXPECT_EQ (run (*d.state, "document.readFile('new/d/f.txt')").value.toString(), "");
    EXPECT_EQ (run (*d.state, "document.readFile('~/missing.txt')").value.toString(), "");
}

TEST (ScriptApiTest, ElementsChangeTheirDescriptionAndTheScreenAndRefuseWhatTheyCannotDo)
{
    ShownDialog d (onePageWithItems);
    LogRecorder log (*d.state);

    struct Case
    {
        // An error of "*" accepts any failure, and a case without a value leaves the returned
        // value unchecked.
        const char* code;
        const char* error;
        const char* value;
    };

    // The cases share one dialog and run in order: the attribute has to be set before the next two
    // cases read it from the label and from the box. Booleans turn into "1" and "0" as text.
    // Appending the number 5 is no error and adds nothing, as the child count after the loop
    // shows. Asking twice for the same ID has to give the identical object, or === would fail.
    const Case cases[] = {
        { "document.getElementById('label').appendChild(document.createElement('button'));", "Can't append to non-container type", "" },
        { "document.getElementById('label').replaceChildren([]);", "Can't replace children of non-container type", "" },
        { "document.getElementById('box').appendChild(5);", "", "1" },
        { "document.getElementById('label').setAttribute('disabled', true);", "", "0" },
        { "document.getElementById('label').getAttribute('disabled');", "", "1" },
        { "document.getElementById('box').getAttribute('disabled');", "", "0" },
        { "document.getElementById('label').getAttribute('ID');", "Unknown attribute ID", "" },
        { "document.getElementById('label').setAttribute('disabled');", "Argument amount mismatch: Expected 2", "" },
        { "document.getElementById('label').addEventListener('click');", "addEventListener needs 2 arguments (event type and function)", "" },
        { "document.getElementById('box').innerHTML = '<p>unclosed';", "*", "" },
        { "document.createElement('marquee');", "Unknown tag marquee", "" },
        { "document.getElementById('nothing') == undefined;", "", "1" },
        { "document.getElementById('label') === document.getElementById('label');", "", "1" },
        { "JSON.stringify(document.getElementById('old')).indexOf('Old') > 0;", "", "1" },
        { "JSON.stringify(document.getElementById('old')).indexOf('innerText') < 0;", "", "1" },
    };

    for (const auto& c : cases)
    {
        const auto r = run (*d.state, c.code);

        // The wording of a parse failure is left open here; what matters is that the script fails
        // and, as checked below, that the box keeps its child.
        if (juce::String (c.error) == "*")
        {
            EXPECT_TRUE (r.result.failed()) << c.code;
        }
        else
        {
            EXPECT_EQ (r.result.getErrorMessage(), juce::String (c.error)) << c.code;
        }

        if (juce::String (c.value).isNotEmpty())
        {
            EXPECT_EQ (r.value.toString(), juce::String (c.value)) << c.code;
        }
    }

    auto* labelPage = d.find ("label");
    ASSERT_NE (labelPage, nullptr);
    // The script attribute "disabled" is kept in the description in its opposite form, so setting
    // it to true stores false under Enabled.
    EXPECT_FALSE ((bool) labelPage->infoObject[D::Enabled]);

    // A failed parse changed nothing; a good one gives one markdown child, on screen too.
    auto* box = d.find<F::Container> ("box");
    ASSERT_NE (box, nullptr);
    // Both the appended number and the unclosed HTML were aimed at this box. One remaining child
    // with its old ID shows that neither touched it.
    EXPECT_EQ (box->infoObject[D::Children].size(), 1);
    EXPECT_EQ (box->infoObject[D::Children][0][D::ID].toString(), "old");

    ASSERT_TRUE (run (*d.state, "document.getElementById('box').innerHTML = '<p>Hi</p>';").result.wasOk());
    ASSERT_EQ (box->infoObject[D::Children].size(), 1);
    EXPECT_EQ (box->infoObject[D::Children][0][D::Type].toString(), "MarkdownText");
    EXPECT_EQ (box->infoObject[D::Children][0][D::Text].toString(), "Hi");
    // The description and the built pages are separate structures, so each change is checked in
    // both. A container whose description changed without a rebuild would pass the checks above
    // and fail here.
    ASSERT_EQ (box->getNumChildItems(), 1);
    EXPECT_EQ (box->getChildItem (0)->infoObject[D::Type].toString(), "MarkdownText");
    EXPECT_EQ (d.find ("old"), nullptr);

    // A made element joins a container's description and its pages at the end.
    ASSERT_TRUE (run (*d.state, "var t = document.createElement('span'); t.innerText = 'Added'; t.id = 'added'; "
                                "document.getElementById('box').appendChild(t);")
                     .result.wasOk());
    // Text and ID were set before the element was appended, so the page is built with them and no
    // updateElement is needed. The new child comes after the markdown one, at index 1.
    ASSERT_EQ (box->getNumChildItems(), 2);
    EXPECT_EQ (box->getChildItem (1)->infoObject[D::ID].toString(), "added");
    EXPECT_EQ (firstTextIn (*box->getChildItem (1)), "Added");

    // The element handed over is itself among the children being replaced, so it has to survive
    // the emptying of the list. The 3 in the array is skipped without an error, as in appendChild.
    ASSERT_TRUE (run (*d.state, "document.getElementById('box').replaceChildren([document.getElementById('added'), 3]);").result.wasOk());
    ASSERT_EQ (box->getNumChildItems(), 1);
    EXPECT_EQ (box->getChildItem (0)->infoObject[D::ID].toString(), "added");

    // Text changes reach the screen with updateElement.
    ASSERT_TRUE (run (*d.state, "var l = document.getElementById('label'); l.innerText = 'Changed';").result.wasOk());
    // Setting innerText changes the description alone; the page keeps the text it was built with
    // until the element is updated. The variable "l" lives on in the engine, so the next script
    // can still use it.
    EXPECT_EQ (firstTextIn (*d.find ("label")), "Hello");
    ASSERT_TRUE (run (*d.state, "l.updateElement();").result.wasOk());
    EXPECT_EQ (firstTextIn (*d.find ("label")), "Changed");
}

TEST (ScriptApiTest, AnElementAddedToItselfOrInsideItselfIsRefusedAndACycleMadeThroughTheDescriptionEndsEveryWalk)
{
    ShownDialog d (onePageWithItems);
    auto* box = d.find<F::Container> ("box");
    ASSERT_NE (box, nullptr);

    // Four roads to the same cycle: an element into itself, an ancestor into its descendant, an
    // ancestor hidden behind a valid entry in an array, and a single element given without an
    // array.
    const char* const refused[] = {
        "var b = document.getElementById('box'); b.appendChild(b);",
        "document.getElementById('box').appendChild(document.getElementById('page'));",
        "document.getElementById('box').replaceChildren([document.getElementById('old'), document.getElementById('page')]);",
        "document.getElementById('box').replaceChildren(document.getElementById('box'));",
    };

    for (const auto* code : refused)
    {
        EXPECT_EQ (run (*d.state, code).result.getErrorMessage(), "Can't add an element to itself or to an element inside it") << code;
        // Refusal is all or nothing. In the third case "old" alone would be a valid child, but the
        // bad entry after it stops the whole call before anything is replaced.
        EXPECT_EQ (box->infoObject[D::Children].size(), 1) << code;
        EXPECT_EQ (box->getNumChildItems(), 1) << code;
    }

    // The raw descriptions and values a script reaches can still be made to hold themselves.
    ASSERT_TRUE (run (*d.state, "var raw = document.getElementByTagName('List')[1]; raw.Children.push(raw); "
                                "state.loop = {}; state.loop.me = state.loop;")
                     .result.wasOk());
    // The list at index 1 is the box, after the page that contains it. The tag lookup hands out
    // the raw description object, so a push to its array goes past the check that appendChild
    // makes. The box now lists "old" and itself.
    ASSERT_EQ (box->infoObject[D::Children].size(), 2);
    ASSERT_EQ (box->infoObject[D::Children][1].getDynamicObject(), box->infoObject.getDynamicObject());

    // An ID that does not exist forces the search through the whole description, including the box
    // that contains itself. Finding an existing ID could end before reaching the cycle and would
    // prove nothing.
    EXPECT_TRUE ((bool) run (*d.state, "document.getElementById('nothing') == undefined;").value);

    ASSERT_TRUE (run (*d.state, "document.getElementById('box').updateElement();").result.wasOk());
    // The description has two entries but one page is built: the entry that leads back to the box
    // gets none.
    EXPECT_EQ (box->getNumChildItems(), 1);

    const auto exported = d.dialog->exportAsJSON();
    const auto exportedBox = exported[D::Children][0][D::Children][1];
    EXPECT_EQ (exportedBox[D::ID].toString(), "box");
    // The export keeps the place of the entry that closes the cycle and puts a void there, so the
    // array has the same length and the later indices do not shift. The looping value in the
    // global state is cut at the same point.
    EXPECT_EQ (exportedBox[D::Children].size(), 2);
    EXPECT_TRUE (exportedBox[D::Children][1].isVoid());
    EXPECT_TRUE (exported[D::GlobalState]["loop"].isObject());
    EXPECT_TRUE (exported[D::GlobalState]["loop"]["me"].isVoid());
    EXPECT_TRUE ((bool) run (*d.state, "JSON.stringify(document.getElementById('box')).indexOf('old') > 0;").value);

    // Page checks, callbacks, the log and the state's end copy the values the same way.
    LogRecorder log (*d.state);
    // The argument holds itself, so writing it to the log needs the same cut: "me" appears as null
    // in the message. The page check after it is given the whole global state, which contains the
    // same loop.
    ASSERT_TRUE (run (*d.state, "var cb = document.bindCallback('nohost', function (a) { return 1; }); cb(state.loop);").result.wasOk());
    EXPECT_TRUE (log.contains (multipage::ActionEvent, R"(Firing custom callback: nohost - args: {"me": null})"));
    d.find ("page")->check (d.state->getGlobalState());

    // Counted values that hold themselves are never freed: the test lets them go.
    EXPECT_EQ (run (*d.state, "document.getElementByTagName('List')[1].Children.splice(1, 1);").result.getErrorMessage(), "");

    if (auto* loop = d.state->getGlobalState()["loop"].getDynamicObject())
        loop->removeProperty ("me");
}

TEST (ScriptApiTest, TheStyleObjectWritesItsPropertiesBackWhenReleasedAndOnlyWhenChanged)
{
    ShownDialog d (onePageWithItems);
    auto* label = d.find ("label");
    ASSERT_NE (label, nullptr);
    // Reads the description anew at each call, so every check sees the text as it is at that
    // moment.
    const auto styleText = [&] { return label->infoObject[D::Style].toString(); };

    struct Case
    {
        const char* style;
        const char* name;
        const char* value;
    };

    // Quoted semicolons stay inside their value; a name without a value is left out.
    const Case cases[] = {
        { "color: red; width: 100px; height", "color", "red" },
        { "color: red; width: 100px; height", "width", "100px" },
        { "color: red; width: 100px; height", "height", "" },
        { "content: \"a;b\"; margin: 0", "content", "\"a;b\"" },
        { "content: \"a;b\"; margin: 0", "margin", "0" },
    };

    for (const auto& c : cases)
    {
        // JSON::toString adds the quotes and escapes the ones inside the style, so a value such as
        // "a;b" survives being pasted into the JSON text.
        multipage::Element::Ptr e (new multipage::Element (*d.state, juce::JSON::parse (juce::String (R"({"Type": "SimpleText", "Style": )") + juce::JSON::toString (c.style) + "}")));
        const auto style = e->getProperty ("style");
        EXPECT_EQ (style.getProperty (c.name, {}).toString(), juce::String (c.value)) << c.style;
        // An absent property and an empty one read the same through getProperty, so this looks for
        // the name itself: "height" without a value must not be listed at all.
        EXPECT_EQ (style.getDynamicObject()->hasProperty (c.name), juce::String (c.value).isNotEmpty()) << c.style;
    }

    // Unchanged, a released style leaves the text with its spaces.
    multipage::Element::Ptr handle (new multipage::Element (*d.state, label->infoObject));
    // This was the one reference to the element, so it is destroyed here and would write back now
    // if it had anything to write.
    handle = nullptr;
    EXPECT_EQ (styleText(), "color: red; width: 100px; height");

    handle = new multipage::Element (*d.state, label->infoObject);
    auto style = handle->getProperty ("style");
    style.getDynamicObject()->setProperty ("color", "blue");
    // Changing a property of the style object leaves the description alone; the text is put
    // together when the style is released.
    EXPECT_EQ (styleText(), "color: red; width: 100px; height");

    // A style that outlives its element writes nothing on release.
    multipage::Element::Ptr other (new multipage::Element (*d.state, juce::JSON::parse (R"({"Type": "SimpleText", "Style": "a: 1"})")));
    auto orphan = other->getProperty ("style");
    orphan.getDynamicObject()->setProperty ("a", "2");
    // The order is turned round here: the element goes first and the style after it. The style
    // then has no element to write to and must not reach for the one that is gone.
    other = nullptr;
    orphan = juce::var();

    // Two holders share the style, this variable and the element. Dropping the variable leaves the
    // element's reference, so nothing is written until the element goes as well.
    style = juce::var();
    EXPECT_EQ (styleText(), "color: red; width: 100px; height") << "the element still holds its style";
    handle = nullptr;
    // A written style is put together from its parsed properties: no spaces, a semicolon after
    // each, and the valueless "height" dropped. An unchanged style is left alone, so it does not
    // lose its formatting this way.
    EXPECT_EQ (styleText(), "color:blue;width:100px;");
}

TEST (ScriptApiTest, ElementEventsSeeTheirElementAndActionsRunOnlyWhenTheyAreManual)
{
    ShownDialog d (onePageWithItems);
    LogRecorder log (*d.state);

    auto* tags = d.find<F::TagList> ("tags");
    ASSERT_NE (tags, nullptr);
    // The listener is kept in a variable because removing it later needs the same function object.
    // It counts its calls in "heard" and records through "this" which element it was called for.
    ASSERT_TRUE (run (*d.state, "var heard = 0; var onClick = function() { heard = heard + 1; state.heardFrom = this.id; }; "
                                "document.getElementById('tags').addEventListener('click', onClick); "
                                "document.getElementById('tags').addEventListener('change', onClick);")
                     .result.wasOk());
    // The same function under two event types makes two entries.
    EXPECT_EQ (tags->eventListeners.size(), 2);

    // JUCE posts a triggered click to the message loop, so nothing has happened yet when this
    // returns. The wait below ends when the tag list's own code has run.
    tags->tagButtons[0]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getGlobalState().hasProperty ("seen"); }));
    EXPECT_EQ (d.state->getGlobalState()["seen"].toString(), "tags");
    EXPECT_EQ ((int) d.state->getGlobalState()["second"], 2) << "every statement of the code runs";
    EXPECT_EQ ((int) run (*d.state, "heard").value, 1) << "only the click listener hears a click";
    EXPECT_EQ (d.state->getGlobalState()["heardFrom"].toString(), "tags");

    ASSERT_TRUE (run (*d.state, "document.getElementById('tags').removeEventListener('click', onClick);").result.wasOk());
    EXPECT_EQ (tags->eventListeners.size(), 1);

    // A value set by a script is stored at once, and the page is checked again.
    ASSERT_TRUE (run (*d.state, "document.getElementById('tags').value = ['B'];").result.wasOk());
    // No click or navigation lies between the script and this check, so the value reached the
    // state while the script ran.
    EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["tags"], true), R"(["B"])");

    // The markdown style goes to every dialog of the state and reads back.
    ASSERT_TRUE (run (*d.state, "var sd = document.getStyleData(); sd.FontSize = 21; document.setStyleData(sd);").result.wasOk());
    // The changed size arrives in the dialog's native style data, not just in the object the
    // script holds.
    EXPECT_FLOAT_EQ (d.dialog->styleData.fontSize, 21.0f);
    EXPECT_EQ ((int) run (*d.state, "document.getStyleData().FontSize").value, 21);

    ASSERT_TRUE (run (*d.state, "document.callAction('manual');").result.wasOk());
    EXPECT_EQ ((int) d.state->getGlobalState()["calls"], 1);
    // An action that runs by itself is refused when called by name. An ID that belongs to no
    // action passes without an error and without effect, so the count stays at 1.
    EXPECT_EQ (run (*d.state, "document.callAction('onLoad');").result.getErrorMessage(), "Only manual actions can be called");
    EXPECT_TRUE (run (*d.state, "document.callAction('nobody');").result.wasOk());
    EXPECT_EQ ((int) d.state->getGlobalState()["calls"], 1);

    // From another thread the call is posted, and its error, with nobody to take it, is logged.
    auto document = d.state->getScriptEngine().getRootObjectProperties()["document"];
    // The method is called directly on the document object, since the engine itself is not to be
    // used from two threads.
    std::thread caller ([&] {
        const juce::var args[] = { "onLoad" };
        document.getDynamicObject()->invokeMethod ("callAction", juce::var::NativeFunctionArgs (document, args, 1));
    });
    // The message loop does not run during the join. A call that waited for the message thread
    // would block here for good, so it has to be posted and return. The error comes up later, when
    // the loop runs, and goes to the log.
    caller.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains (multipage::ProgressMessage, "ERROR: Only manual actions can be called"); }));
}

TEST (ScriptApiTest, AFailingElementScriptShowsItsErrorUnderTheElementAndChangesNothing)
{
    struct Case
    {
        const char* code;
        const char* help; // empty: no help; "*": any text
    };

    const Case cases[] = {
        { "Console.print('fine');", "" },
        { "Console.print();", "Argument amount mismatch: Expected 1" },
        { "document.getElementById('box').setAttribute('disabled');", "Argument amount mismatch: Expected 2" },
        { "document.getElementById('box').innerHTML = '<p>unclosed';", "*" },
        { "nothing.here();", "*" },
        { "document.callAction('onLoad');", "Only manual actions can be called" },
    };

    for (const auto& c : cases)
    {
        // Parsed again for each case, because the code is written into the description itself and
        // a change from one case must not reach the next.
        auto description = juce::JSON::parse (onePageWithItems);
        auto tagsJson = description[D::Children][0][D::Children][2];
        // A juce::var that holds an object shares it, so setting the code through this variable
        // changes the description the dialog is built from.
        tagsJson.getDynamicObject()->setProperty (D::Code, c.code);
        // Taken as text before the dialog exists. Holding the object instead would compare it with
        // itself afterwards and hide any change.
        const auto before = juce::JSON::toString (description[D::Children][0][D::Children][1]);

        ShownDialog d (description);
        auto* tags = d.find<F::TagList> ("tags");
        ASSERT_NE (tags, nullptr);
        tags->tagButtons[0]->triggerClick();
        // The first case expects no help at all, so there is no condition to wait for; every case
        // gets the same fixed time.
        runMessageLoopFor (50);

        const juce::String help (c.help);
        auto* shown = tags->getModalHelp();

        if (help.isEmpty())
        {
            EXPECT_EQ (shown, nullptr) << c.code;
            EXPECT_EQ (d.dialog->getCurrentErrorPage(), nullptr) << c.code;
        }
        else
        {
            ASSERT_NE (shown, nullptr) << c.code;
            // The error belongs to the tag list, whose code failed, even when the script was
            // working on the box at the time.
            EXPECT_EQ (d.dialog->getCurrentErrorPage(), tags) << c.code;

            if (help == "*")
            {
                EXPECT_TRUE (shown->display.text.getText().isNotEmpty()) << c.code;
            }
            else
            {
                EXPECT_EQ (shown->display.text.getText(), help) << c.code;
            }
        }

        // The failed scripts aimed at the box. Its description has to match the earlier text
        // exactly, and its child has to be on screen still.
        EXPECT_EQ (juce::JSON::toString (d.dialog->findPageBaseForID ("box")->infoObject), before) << c.code;
        EXPECT_NE (d.find ("old"), nullptr) << c.code;
    }
}

TEST (ScriptApiTest, AScriptThatEmptiesTheListOfTheElementThatRanItEndsThatElementsWorkCleanly)
{
    // Each element runs the script from inside its own work: a button through the action it
    // triggers, an action while the page is checked, a field at the end of its typing pause.
    struct Case
    {
        // A piece of JSON set into the children of the box; "$" stands for the script defined
        // below.
        const char* elements;
        // Starts the script. It is empty where the script already runs while the dialog is being
        // built.
        std::function<void (ShownDialog&)> raise;
        int pageAfter;
    };

    // The flag is set after the list is emptied, so seeing it proves that the script went on
    // although the element running it had been removed.
    const juce::String script = "document.getElementById('box').replaceChildren([]); state.ran = true;";
    const Case cases[] = {
        { R"({"Type": "Button", "ID": "go", "Trigger": true},
             {"Type": "JavascriptFunction", "ID": "go", "EventTrigger": "OnCall", "Code": "$"})",
          [] (ShownDialog& d) { d.find<F::Button> ("go")->getButton().triggerClick(); }, 0 },
        { R"({"Type": "JavascriptFunction", "ID": "submit", "EventTrigger": "OnSubmit", "Code": "$"},
             {"Type": "TextInput", "ID": "after", "Required": true})",
          [] (ShownDialog& d) {
              // Filled in before navigating, so that the required field cannot hold the page back,
              // whether it is still checked or already removed.
              d.find<F::TextInput> ("after")->getEditor().setText ("filled");
              d.dialog->navigate (true);
          },
          1 },
        { R"({"Type": "TextInput", "ID": "typed", "CallOnTyping": true, "Code": "$"})",
          [] (ShownDialog& d) { d.find<F::TextInput> ("typed")->getEditor().insertTextAtCaret ("a"); }, 0 },
        // An action that runs as its list builds it, before the list's later children.
        { R"({"Type": "JavascriptFunction", "ID": "load", "Code": "$"}, {"Type": "SimpleText", "ID": "later", "Text": "Later"})",
          [] (ShownDialog&) {}, 0 },
        // The action runs only once a click armed it: as a list builds it again or adds it.
        { R"({"Type": "JavascriptFunction", "ID": "armed", "Code": "if (state.armed) { document.getElementById('page').replaceChildren([]); state.ran = true; }"}]},
             {"Type": "Button", "ID": "refresh", "Code": "state.armed = true; document.getElementById('box').updateElement();"},
             {"Type": "List", "ID": "other", "Children": [)",
          [] (ShownDialog& d) { d.find<F::Button> ("refresh")->getButton().triggerClick(); }, 0 },
        { R"({"Type": "List", "ID": "folding", "Foldable": true, "Children": [{"Type": "JavascriptFunction", "ID": "inFold", "Code": "$"}]})",
          [] (ShownDialog&) {}, 0 },
        { R"({"Type": "Branch", "ID": "fork", "Children": [{"Type": "JavascriptFunction", "ID": "inBranch", "Code": "$"}]})",
          [] (ShownDialog&) {}, 0 },
        { R"({"Type": "HtmlElement", "ID": "html", "Code": "<html><head><script>document.getElementById('box').replaceChildren([]); state.ran = true;</script></head><body><span>Hi</span></body></html>"})",
          [] (ShownDialog&) {}, 0 },
        { R"(]}, {"Type": "List", "ID": "store", "Children": [
             {"Type": "JavascriptFunction", "ID": "armed", "Code": "if (state.armed) { document.getElementById('page').replaceChildren([]); state.ran = true; }"}]},
             {"Type": "Button", "ID": "append", "Code": "state.armed = true; document.getElementById('box').appendChild(document.getElementById('armed'));"},
             {"Type": "List", "ID": "other", "Children": [)",
          [] (ShownDialog& d) { d.find<F::Button> ("append")->getButton().triggerClick(); }, 0 },
        // The script fails after it removed its action: the failure has no element to show on.
        { R"({"Type": "JavascriptFunction", "ID": "submit", "EventTrigger": "OnSubmit",
              "Code": "document.getElementById('box').replaceChildren([]); state.ran = true; nothing.here();"})",
          [] (ShownDialog& d) { d.dialog->navigate (true); }, 0 },
        // The host's callback for changed values runs the script before the field's own code.
        { R"({"Type": "TextInput", "ID": "typed", "CallOnTyping": true, "Code": "state.typed = true;"})",
          [script] (ShownDialog& d) {
              // The callback is stored and runs later, so it takes its own copy of the script. It
              // can refer to the dialog holder because the dialog that owns the callback goes with
              // it.
              d.dialog->valueChangeCallback = [&d, script] { d.state->getScriptEngine().execute (script); };
              d.find<F::TextInput> ("typed")->getEditor().insertTextAtCaret ("a");
          },
          0 },
    };

    for (const auto& c : cases)
    {
        // The quotes around "$" are replaced together with it, because JSON::toString brings its
        // own and escapes what the script contains.
        const auto elements = juce::String (c.elements).replace ("\"$\"", juce::JSON::toString (script));
        // The surrounding text opens the box's children and closes them after the inserted piece.
        // Pieces that need something beside the box close it early and end with another open list,
        // which then takes the closing brackets. The second, empty page gives navigation somewhere
        // to go.
        ShownDialog d (juce::JSON::parse (R"({"Children": [{"Type": "List", "ID": "page", "Children": [
            {"Type": "List", "ID": "box", "Children": [)"
                                          + elements + R"(]}]}, {"Type": "List", "Children": []}]})"));
        ASSERT_NE (d.find<F::List> ("box"), nullptr) << c.elements;

        c.raise (d);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (bool) d.state->getGlobalState()["ran"]; })) << c.elements;
        // The script has finished at this point, but the work around it may not have. The extra
        // time lets posted calls arrive and meet an element that is gone.
        runMessageLoopFor (50);

        EXPECT_EQ (d.state->getCurrentPageIndex(), c.pageAfter) << c.elements;

        // Some scripts empty the whole page, which removes the box as well. Where the box is still
        // there, it has to be empty.
        if (auto* box = d.find<F::List> ("box"))
        {
            EXPECT_EQ (box->getNumChildItems(), 0) << c.elements;
        }
    }
}

TEST (ScriptApiTest, AnActionWhoseWorkStartsItAgainStopsWithAnErrorInsteadOfWithoutEnd)
{
    // Each action runs its work only once armed, then starts itself again from inside that work:
    // by building its list again, by calling itself, or by setting its value, which checks it.
    struct Case
    {
        const char* elements;
        std::function<void (ShownDialog&)> raise;
    };

    // Sets the flag and builds the box again, which runs the new action. Without the flag the
    // first two cases would already start looping while the dialog is being built.
    const auto arm = [] (ShownDialog& d) { d.find<F::Button> ("arm")->getButton().triggerClick(); };
    const Case cases[] = {
        { R"({"Type": "JavascriptFunction", "ID": "again", "Code": "if (state.armed) { state.runs = (state.runs || 0) + 1; document.getElementById('box').updateElement(); }"})",
          arm },
        { R"({"Type": "JavascriptFunction", "ID": "again", "Code": "if (state.armed) { state.runs = (state.runs || 0) + 1; document.getElementById('box').replaceChildren([document.getElementById('again')]); }"})",
          arm },
        { R"({"Type": "JavascriptFunction", "ID": "again", "EventTrigger": "OnCall", "Code": "state.runs = (state.runs || 0) + 1; document.callAction('again');"})",
          [] (ShownDialog& d) { d.state->getScriptEngine().execute ("document.callAction('again');"); } },
        { R"({"Type": "JavascriptFunction", "ID": "again", "EventTrigger": "OnSubmit", "Code": "state.runs = (state.runs || 0) + 1; document.getElementById('again').value = state.runs;"})",
          [] (ShownDialog& d) { d.dialog->navigate (true); } },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (juce::JSON::parse (R"({"Children": [{"Type": "List", "ID": "page", "Children": [
            {"Type": "Button", "ID": "arm", "Code": "state.armed = true; document.getElementById('box').updateElement();"},
            {"Type": "List", "ID": "box", "Children": [)"
                                          + juce::String (c.elements) + R"(]}]}, {"Type": "List", "Children": []}]})"));
        // Attached after the dialog is built and before the case is raised, so the error has to
        // come from the armed run.
        LogRecorder log (*d.state);

        c.raise (d);
        runMessageLoopFor (50);

        // More than one run shows that the action did start itself again before it was stopped.
        // The exact number is left open, so the bound can change without breaking this test.
        EXPECT_GT ((int) d.state->getGlobalState()["runs"], 1) << c.elements;
        EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: Stopped an action that starts itself again without end: function() {...}")) << c.elements;
    }
}

TEST (ScriptApiTest, AChainOfDifferentActionsEachStartingTheNextStopsWithTheSameError)
{
    // No action starts itself, so only the depth of all runs together can stop the chain; each
    // starts the next from inside a nesting a sound script may have, which takes its stack.
    constexpr int chainLength = 600;
    // Each call sits inside 150 brackets, below the 200 levels the reader allows, so the code is
    // accepted and run. The nesting makes every link of the chain use far more stack than a bare
    // call would.
    const auto open = juce::String::repeatedString ("(1 + ", 150), close = juce::String::repeatedString (")", 150);
    juce::String elements;

    // Action a0 calls a1 and so on. The last one, a599, calls a600, which does not exist; calling
    // an unknown ID does nothing, so a chain that was not stopped would end quietly with 600 runs.
    for (int i = 0; i < chainLength; ++i)
        elements << (i > 0 ? ", " : "") << R"({"Type": "JavascriptFunction", "ID": "a)" << i << R"(", "EventTrigger": "OnCall", "Code": "state.runs = state.runs + 1; var x = )"
                 << open << "document.callAction('a" << (i + 1) << "')" << close << R"(;"})";

    ShownDialog d (juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [)" + elements + "]}]}"));
    LogRecorder log (*d.state);

    // The result is ok although the chain was cut: the error of the stopped action goes to the log
    // and does not fail the script that began the chain.
    EXPECT_TRUE (d.state->runScript ("state.runs = 0; document.callAction('a0');").wasOk());

    const int runs = d.state->getGlobalState()["runs"];
    EXPECT_GT (runs, 1);
    // Fewer runs than actions means that the depth ended the chain and not its last link.
    EXPECT_LT (runs, chainLength);
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: Stopped an action that starts itself again without end: function() {...}"));
    EXPECT_TRUE (d.state->runScript ("state.after = 1;").wasOk());
}

TEST (ScriptApiTest, BoundCallbacksPreferTheHostsFunctionAndFallBackToTheScript)
{
    ShownDialog d (onePageWithItems);
    LogRecorder log (*d.state);

    // No function of the host is bound to this name yet, so the script's own function answers: 1 +
    // 1 = 2.
    ASSERT_TRUE (run (*d.state, "var f = document.bindCallback('f', function(x) { return x + 1; });").result.wasOk());
    EXPECT_EQ ((int) run (*d.state, "f(1)").value, 2);
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Firing custom callback: f - args: 1"));

    // Bound after the script made its callback, and the next call through the same variable
    // already uses it: 3 * 10 = 30, where the script's function would give 4. The host's function
    // is therefore looked up at each call.
    d.state->bindFunction ("f", [] (const juce::var::NativeFunctionArgs& a) { return juce::var ((int) a.arguments[0] * 10); });
    EXPECT_EQ ((int) run (*d.state, "f(3)").value, 30);

    // A failing fallback answers undefined and says why.
    ASSERT_TRUE (run (*d.state, "var g = document.bindCallback('g', function() { undefinedName(); });").result.wasOk());
    EXPECT_TRUE ((bool) run (*d.state, "g() == undefined").value);
    // The failure is logged once and does not reach the script, which just sees undefined.
    EXPECT_EQ (log.count (multipage::ProgressMessage), 1);

    // Only found elements are kept; from another thread nothing is searched on the pages.
    auto* dom = dynamic_cast<multipage::Dom*> (d.state->getScriptEngine().getRootObjectProperties()["document"].getDynamicObject());
    ASSERT_NE (dom, nullptr);
    const auto cachedBefore = dom->getNumCachedElements();
    EXPECT_TRUE ((bool) run (*d.state, "document.getElementById('nothing') == undefined").value);
    EXPECT_TRUE ((bool) run (*d.state, "document.getElementById('nothing') == undefined").value);
    // Two searches for an unknown ID leave the cache at its size. A kept miss would also hide an
    // element added later under that ID.
    EXPECT_EQ (dom->getNumCachedElements(), cachedBefore);

    // Starts with a value of its own, so the check for undefined can tell an answer from a call
    // that gave none.
    juce::var fromThread (1);
    std::thread searcher ([&] {
        const juce::var args[] = { "nothing" };
        fromThread = dom->invokeMethod ("getElementById", juce::var::NativeFunctionArgs (juce::var(), args, 1));
    });
    searcher.join();
    EXPECT_TRUE (fromThread.isUndefined());
    EXPECT_EQ (dom->getNumCachedElements(), cachedBefore);

    // The listener store keeps one entry per type and function, by group.
    ASSERT_TRUE (run (*d.state, "var h = function() {}; document.clearEventListeners('g1'); document.addEventListener('x', h); "
                                "document.addEventListener('x', h);")
                     .result.wasOk());
    // clearEventListeners also makes "g1" the group that the following listeners join. The same
    // type and function are added twice and counted once.
    EXPECT_EQ (dom->getScriptListeners().at ("g1").size(), 1);
    ASSERT_TRUE (run (*d.state, "document.removeEventListener('x', h);").result.wasOk());
    // Removing the last listener empties the group but leaves it in the store, or at() would not
    // find it.
    EXPECT_EQ (dom->getScriptListeners().at ("g1").size(), 0);
}

TEST (ScriptApiTest, AScriptFunctionRunsItsCodeItsAssetOrItsBoundFunction)
{
    // Four sources of code: none at all, a reference to an asset by its ID, the name of a function
    // bound by the host, and plain code that fails. The last waits for a call, so it does not fail
    // while the page is built.
    auto description = juce::JSON::parse (R"({"Assets": [{"Type": 3, "ID": "script", "Data": "state.fromAsset = 1;"}],
        "Children": [{"Type": "List", "Children": [
            {"Type": "JavascriptFunction", "ID": "plain"},
            {"Type": "JavascriptFunction", "ID": "asset", "Code": "${script}"},
            {"Type": "JavascriptFunction", "ID": "bound", "Code": "{BIND::native}"},
            {"Type": "JavascriptFunction", "ID": "broken", "EventTrigger": "OnCall", "Code": "nothing.here();"}]}]})");

    juce::var boundArgs;
    multipage::State::Ptr s (new multipage::State());
    // The order matters: the assets and the bound function have to be known before the dialog is
    // built, because the first three actions run during the building. That is why the dialog is
    // made by hand here, after both.
    s->reset (description);
    s->bindFunction ("native", [&] (const juce::var::NativeFunctionArgs& a) {
        // The argument pointer is good for the length of the call, so the values are copied into
        // an array that the test can read later.
        boundArgs = juce::Array<juce::var> (a.arguments, a.numArguments);
        return juce::var();
    });

    multipage::Dialog dialog (description, *s);
    dialog.refreshCurrentPage();

    const auto& children = description["Children"][0]["Children"];
    // An action without code gets the default code written into its description, not merely used
    // at run time.
    EXPECT_EQ (children[0][D::Code].toString(), F::JavascriptFunction::defaultCode);
    EXPECT_EQ ((int) s->getGlobalState()["fromAsset"], 1);
    ASSERT_EQ (boundArgs.size(), 2);
    EXPECT_EQ (boundArgs[0].toString(), "bound");
    // Compares the objects themselves: the host's function receives the action's ID and the live
    // global state, so a value it sets there is seen by the dialog.
    EXPECT_EQ (boundArgs[1].getDynamicObject(), s->getGlobalState().getDynamicObject());

    auto* broken = dynamic_cast<F::JavascriptFunction*> (dialog.findPageBaseForID ("broken"));
    ASSERT_NE (broken, nullptr);
    // Called directly, without the message loop, so the failure comes back as a result.
    EXPECT_TRUE (broken->onAction().failed());
    s->reset ({});
}

// The engine reads and runs nested code by nesting its own calls: code nested past what a sound
// script needs is refused before it runs, with the reason, and the state goes on serving scripts.
TEST (ScriptApiTest, CodeNestedPastTheReadersDepthIsRefusedWithTheReasonAndTheEngineGoesOn)
{
    // Wraps the inner text in the given number of openers and closers: "(", "1", ")" at depth 2
    // gives "state.v = ((1));". An empty closer serves prefixes that have no end.
    const auto nested = [] (const char* open, const char* inner, const char* close, int depth) {
        return "state.v = " + juce::String::repeatedString (open, depth) + inner + juce::String::repeatedString (close, depth) + ";";
    };

    // Every case goes far past the bound, each by another kind of nesting: brackets, prefixes,
    // blocks, calls, chained operators, member access, indexing and chained statements. A check
    // that counted brackets alone would let most of them through.
    const juce::String cases[] = {
        nested ("(", "1", ")", 100000),
        nested ("[", "1", "]", 100000),
        nested ("-", "1", "", 100000),
        "state.v = 1; " + juce::String::repeatedString ("{", 100000) + juce::String::repeatedString ("}", 100000),
        nested ("Math.abs(", "1", ")", 50000),
        // Chains the reader reads in a loop still build a tree as deep as they are long, which
        // the engine runs and frees by calling itself.
        "var a = 1; state.v = " + juce::String::repeatedString ("a+", 100000) + "a;",
        "var a = 1; state.v = " + juce::String::repeatedString ("a==", 100000) + "a;",
        "var a = 1; state.v = " + juce::String::repeatedString ("a<<", 100000) + "a;",
        "var a = {}; state.v = (a)" + juce::String::repeatedString (".b", 1000000) + ";",
        "var f = function() { return f; }; state.v = f" + juce::String::repeatedString ("()", 100000) + ";",
        "var a = [0]; state.v = a" + juce::String::repeatedString ("[0]", 100000) + ";",
        "var a = 0; " + juce::String::repeatedString ("if (a) a = 1; else ", 1000000) + "state.v = 1;",
        "var a = 1; " + juce::String::repeatedString ("if (a) ", 1000000) + "state.v = 1;",
        "var a = 0; " + juce::String::repeatedString ("while (a) ", 1000000) + "state.v = 1;",
    };

    for (const auto& code : cases)
    {
        SCOPED_TRACE (code.substring (0, 30));
        auto description = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [
            {"Type": "JavascriptFunction", "ID": "deep", "EventTrigger": "OnCall"}]}]})");
        // Set as a property instead of being pasted into the JSON text, so code of any length and
        // with any quotes needs no escaping.
        description["Children"][0]["Children"][0].getDynamicObject()->setProperty (D::Code, code);

        ShownDialog d (description);
        auto* deep = dynamic_cast<F::JavascriptFunction*> (d.dialog->findPageBaseForID ("deep"));
        ASSERT_NE (deep, nullptr);

        // The action waits for a call, so showing the dialog did not run it; this is its first
        // run.
        const auto r = deep->onAction();
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().startsWith ("The script nests deeper than 200 levels at line 1")) << r.getErrorMessage();
        // The fourth case begins with "state.v = 1;" before its deep blocks. Finding no "v" even
        // there shows that the code is refused as a whole, before its first statement.
        EXPECT_FALSE (d.state->getGlobalState().hasProperty ("v"));

        // Code of a sound depth still runs.
        const auto shallow = nested ("(", "1", ")", 50);
        // The same state that has just refused the deep code runs 50 levels of brackets without a
        // new engine or a reset.
        EXPECT_TRUE (d.state->runScript (shallow).wasOk());
        EXPECT_EQ ((int) d.state->getGlobalState()["v"], 1);
    }

    // Long code is not deep code: what the engine reads in a loop, and brackets in texts and
    // comments, count for nothing.
    juce::String statements, sum ("state.sum = 0"), elseIfs ("if (state.n == 0) { state.hit = 0; }"), ternary ("state.t = ");

    // The 500 additions pass although 300 nested brackets are refused at the end of this test.
    // Chains have a much wider bound than brackets, but they do have one: the 100000 additions
    // above are refused.
    for (int i = 0; i < 500; ++i)
    {
        statements << "state.s" << i << " = " << i << ";\n";
        sum << " + 1";
    }

    // Else-ifs without braces, and ifs that follow each other instead of nesting.
    juce::String bracelessElseIfs, blocks;

    for (int i = 0; i < 300; ++i)
        bracelessElseIfs << "if (state.n == " << i << ") state.hit = " << i << "; else ";

    // The first condition holds from 1 on and the second for no value, so the last block leaves
    // 499.
    for (int i = 0; i < 500; ++i)
        blocks << "if (" << i << " > 0) { state.block = " << i << "; } if (" << i << " < 0) state.block = 0;\n";

    // Starts at 1 because the text before the loop already handles 0. These 39 steps stay well
    // below the bound, unlike the long braceless chain above.
    for (int i = 1; i < 40; ++i)
    {
        elseIfs << " else if (state.n == " << i << ") { state.hit = " << i << "; }";
        ternary << "state.n == " << i << " ? " << i << " : ";
    }

    // Each case names the state value that its code leaves behind and the number expected there.
    // That catches code which is accepted but cut short or read wrongly: with n = 290 the
    // braceless chain has to stop at its own branch and not fall through to -1.
    const struct
    {
        juce::String code;
        const char* name;
        int expected;
    } sound[] = {
        { statements, "s499", 499 },
        { sum + ";", "sum", 500 },
        { "state.n = 7; " + elseIfs, "hit", 7 },
        { "state.n = 9; " + ternary + "0;", "t", 9 },
        { "var a; var b; a = b = state.chain = 5;", "chain", 5 },
        { "state.text = '" + juce::String::repeatedString ("(", 1000) + "'; // " + juce::String::repeatedString ("{", 1000) + "\nstate.q = 1;", "q", 1 },
        { "state.n = 290; " + bracelessElseIfs + "state.hit = -1;", "hit", 290 },
        { blocks, "block", 499 },
        { "var o = { p: { q: 3 } }; state.m = 3" + juce::String::repeatedString (" + o.p.q - o.p.q", 300) + ";", "m", 3 },
    };

    // A dialog without pages is enough here, since the test needs just its state and engine.
    ShownDialog d ("{}");

    for (const auto& c : sound)
    {
        SCOPED_TRACE (c.name);
        const auto r = d.state->runScript (c.code);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        EXPECT_EQ ((int) d.state->getGlobalState()[c.name], c.expected);
    }

    EXPECT_EQ (d.state->runScript ("state.a = 1;\n\n" + nested ("(", "1", ")", 300)).getErrorMessage(),
               "The script nests deeper than 200 levels at line 3 and is not run");
}

// Code a script builds as it runs reaches the same reader through eval and exec.
TEST (ScriptApiTest, CodeAScriptBuildsAndRunsIsHeldToTheSameDepth)
{
    // 131072 brackets each way, built by doubling: one character a pass would take quadratic time,
    // which an instrumented build spends past the engine's own time limit.
    const juce::String deepText = "var o = '(', c = ')'; for (var i = 0; i < 17; ++i) { o += o; c += c; } ";

    // The first two cases look flat when they are read and become deep as they run, so the check
    // has to be made again inside eval and exec. The last two stay shallow in every text, but each
    // text runs itself once more; a bound on nesting cannot see that, and another error ends them.
    const struct
    {
        juce::String code;
        const char* error;
    } cases[] = {
        { deepText + "state.v = eval(o + '1' + c);", "The script nests deeper than 200 levels at line 1 and is not run" },
        { deepText + "exec('state.v = ' + o + '1' + c + ';');", "The script nests deeper than 200 levels at line 1 and is not run" },
        { "var s = 'eval(s)'; state.v = eval(s);", "Stopped a script that runs itself again without end" },
        { "var s = 'exec(s);'; exec(s);", "Stopped a script that runs itself again without end" },
    };

    ShownDialog d ("{}");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code.substring (0, 60));
        const auto r = d.state->runScript (c.code);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << r.getErrorMessage();
        // The failure comes while the right side is being worked out, so the assignment to "v"
        // does not take place.
        EXPECT_FALSE (d.state->getGlobalState().hasProperty ("v"));
    }

    // Sound code still runs through both, from the top level.
    EXPECT_TRUE (d.state->runScript ("state.e = eval('(((2)))') + 1; exec('state.x = state.e * 2;');").wasOk());
    // eval gives 2 and the addition makes 3; exec reads that value from the same state and doubles
    // it to 6.
    EXPECT_EQ ((int) d.state->getGlobalState()["e"], 3);
    EXPECT_EQ ((int) d.state->getGlobalState()["x"], 6);
}
} // namespace norvo::test

namespace norvo::test
{
// Pages inside pages are built by calling the builder again: a description nested past what a
// sound dialog needs shows its outer pages and says why the rest is missing.
TEST (ScriptApiTest, PagesNestedPastTheBuildersDepthShowTheOuterOnesAndTheReason)
{
    // Far more levels than a list will build, but few enough for a script or a loop to put
    // together quickly.
    constexpr int depth = 1000;

    // Visits every page and climbs its parent components, counting the pages on the way and the
    // page itself. A page at the top counts 1, a page inside it 2, and the largest count is the
    // depth that was really built.
    const auto countNesting = [] (ShownDialog& d) {
        int deepest = 0;

        multipage::callRecursive (d.dialog.get(), [&deepest] (multipage::Dialog::PageBase* p) {
            int n = 0;

            for (auto* c = static_cast<juce::Component*> (p); c != nullptr; c = c->getParentComponent())
                n += dynamic_cast<multipage::Dialog::PageBase*> (c) != nullptr ? 1 : 0;

            deepest = juce::jmax (deepest, n);
            // The walk has to go on through all pages to find the deepest one, so no page ends it.
            return false;
        });

        return deepest;
    };

    // The lower bound shows that the outer pages are still built and the refusal does not empty
    // the dialog. The upper one ties the depth to the list's own constant, so the test follows
    // when that changes.
    const auto expectRefused = [&] (ShownDialog& d, const LogRecorder& log) {
        EXPECT_GT (countNesting (d), 10);
        EXPECT_LT (countNesting (d), depth);
        EXPECT_LE (countNesting (d), F::List::maxPageNesting + 1);
        EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: Pages nest deeper than " + juce::String (F::List::maxPageNesting)
                                                                   + " levels: the deeper ones are not shown"));
    };

    {
        // A script builds the chain and hands it to a shown list.
        ShownDialog d (onePageWithItems);
        LogRecorder log (*d.state);
        // The chain grows while it is attached to nothing, so no page is built for it. The last
        // call hands it to a box on screen, and that builds the pages down to the bound.
        const auto r = d.state->runScript ("var top = document.createElement('div'); var cur = top; for (var i = 0; i < " + juce::String (depth)
                                           + "; ++i) { var next = document.createElement('div'); cur.appendChild(next); cur = next; } "
                                             "document.getElementById('box').appendChild(top);");
        // Too many levels are no error of the script: it runs to its end, and the reason goes to
        // the log.
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        expectRefused (d, log);
    }

    {
        // A host builds the description itself.
        juce::var inner (new juce::DynamicObject());
        inner.getDynamicObject()->setProperty (D::Type, "List");

        // Works from the inside out: each pass wraps the list so far in a new one, which ends with
        // 1001 lists inside each other.
        for (int i = 0; i < depth; ++i)
        {
            juce::var outer (new juce::DynamicObject());
            outer.getDynamicObject()->setProperty (D::Type, "List");
            outer.getDynamicObject()->setProperty (D::Children, juce::Array<juce::var> { inner });
            inner = outer;
        }

        juce::var description (new juce::DynamicObject());
        description.getDynamicObject()->setProperty (D::Children, juce::Array<juce::var> { inner });
        ShownDialog d (description);
        LogRecorder log (*d.state);
        // The first building took place before the recorder was attached. Building again brings
        // the message where the test can see it.
        d.dialog->refreshCurrentPage();
        expectRefused (d, log);
    }
}

// The engine has no bound of its own on functions calling functions: a script that recurses
// without end stops with the reason, by whatever road the calls go, and sound recursion runs.
TEST (ScriptApiTest, AScriptFunctionThatCallsItselfWithoutEndStopsWithTheReason)
{
    // The calls go round in different ways: directly, through a second function, from a function
    // held in a variable, through a method of an object, and through a function defined by exec. A
    // guard on named functions alone would miss some of them.
    const char* const endless[] = {
        "function f() { f(); } f();",
        "function a() { return b(); } function b() { return a(); } a();",
        "var g = function() { return 1 + g(); }; state.v = g();",
        "var o = { m: function() { return this.m(); } }; o.m();",
        "exec('function h() { h(); }'); h();",
    };

    ShownDialog d ("{}");
    LogRecorder log (*d.state);

    for (const auto* code : endless)
    {
        SCOPED_TRACE (code);
        const auto r = d.state->runScript (code);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains ("Stopped a script function that calls itself without end")) << r.getErrorMessage();
        // In the third case the value would be assigned after g() returned, which does not happen.
        EXPECT_FALSE (d.state->getGlobalState().hasProperty ("v"));
    }

    // A bound callback answers undefined for a call that failed, so each level ends in turn.
    EXPECT_TRUE (d.state->runScript ("var k = document.bindCallback('k', function() { return k(); }); k();").wasOk());
    // The message begins with the name of the callback, so the log tells which one was stopped.
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: k: Stopped a script function that calls itself without end"));

    // A function a script defined and the host calls later is held the same way, also when the
    // host gives it no object to run in.
    ASSERT_TRUE (d.state->runScript ("function later() { later(); }").wasOk());
    // A function that a script declares becomes a property of the engine's root object, where the
    // host can pick it up after the script has ended.
    const auto later = d.state->getScriptEngine().getRootObjectProperties()["later"];
    auto r = juce::Result::ok();
    d.state->callScriptFunction (nullptr, later, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("Stopped a script function that calls itself without end")) << r.getErrorMessage();

    // Set back to ok, so that the second check cannot pass on the message of the first call.
    r = juce::Result::ok();
    d.state->callScriptFunction ("later", juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("Stopped a script function that calls itself without end")) << r.getErrorMessage();

    // An element's listener runs when the user clicks, outside any script.
    ShownDialog withItems (onePageWithItems);
    auto* tags = withItems.find<F::TagList> ("tags");
    ASSERT_NE (tags, nullptr);
    // Adding the listener does not call it; the endless calls begin with the click below.
    ASSERT_TRUE (withItems.state->runScript ("var deep = function() { deep(); }; document.getElementById('tags').addEventListener('click', deep);").wasOk());
    tags->tagButtons[0]->triggerClick();
    // No script is waiting for the result of a click, so the error is shown as help under the
    // element, as it is for the element's own code.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return tags->hasModalHelp(); }));

    // The guard's name is the dialog's own.
    EXPECT_EQ (d.state->runScript ("var a = 1;\n__dialogCallGuard = function() {};").getErrorMessage(),
               "The name __dialogCallGuard at line 2 is the dialog's own and cannot be used in a script");

    // The recursion down(100) needs 101 calls inside each other, so the guard has to leave room
    // for at least that many.
    const auto sound = d.state->runScript ("function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } state.fact = fact(10);"
                                           "function down(n) { if (n == 0) { return 0; } return 1 + down(n - 1); } state.down = down(100);");
    EXPECT_TRUE (sound.wasOk()) << sound.getErrorMessage();
    EXPECT_EQ ((int) d.state->getGlobalState()["fact"], 3628800);
    EXPECT_EQ ((int) d.state->getGlobalState()["down"], 100);
}

// Whatever text reaches the engine, it gives a result and the engine goes on: random token soups,
// sound scripts cut anywhere, and runs of what nests, at depths on both sides of the bound. The
// engine's own time limit ends the loops a soup may make.
TEST (ScriptApiTest, AnyTextGivesAResultAndTheEngineGoesOn)
{
    // Besides whole words and operators the list holds broken pieces: single quotes of both kinds,
    // comment marks without their partner, a backslash and characters that are no part of the
    // language. They take a soup into the reading of tokens as well as the parsing of statements.
    static const char* const tokens[] = {
        "a",
        "b",
        "f",
        "x",
        "state",
        "document",
        "Console",
        "Math",
        "this",
        "var",
        "function",
        "if",
        "else",
        "while",
        "for",
        "do",
        "return",
        "typeof",
        "new",
        "break",
        "true",
        "false",
        "null",
        "undefined",
        "eval",
        "exec",
        "+",
        "-",
        "*",
        "/",
        "%",
        "=",
        "==",
        "===",
        "!=",
        "<",
        ">",
        "<=",
        "<<",
        ">>",
        ">>>",
        "&&",
        "||",
        "!",
        "?",
        ":",
        ".",
        ",",
        ";",
        "++",
        "--",
        "+=",
        "-=",
        "(",
        ")",
        "[",
        "]",
        "{",
        "}",
        "0",
        "1",
        "1.5",
        ".5",
        "\"s\"",
        "'t'",
        "\"",
        "'",
        "//",
        "/*",
        "*/",
        "\n",
        "\\",
        "'('",
        "\"a+\"",
        "f()",
        "a.b",
        "[1,2]",
        "{p: 1}",
        "$",
        "#",
        "@",
        "\t",
    };

    static const char* const sound[] = {
        "var a = 1; var b = [1, 2, 3]; state.s = a + b[1] * 2;",
        "function f(x) { if (x > 1) { return x * 2; } else if (x == 1) return 1; else return 0; } state.f = f(3);",
        "var o = { p: { q: [1, 'two', \"three\"] } }; state.o = o.p.q[1] + typeof o; // end",
        "for (var i = 0; i < 5; ++i) { state.i = i; } /* done */ state.t = state.i == 4 ? 'yes' : 'no';",
        "state.e = eval('1 + (2 * 3)'); exec('state.x = -(-1);');",
    };

    // Each entry opens one more level whenever it is repeated. Some have a closer and others, such
    // as "-" or "if (a) ", nest without one.
    static const char* const nesters[] = { "(", "[", "{", "-", "!", "typeof ", "a.", "f(", "a[", "if (a) ", "else ", "a+", "a=", "a ? ", "a<<", "while (a) " };

    // A fixed seed gives the same soups and depths on each run, so a failure can be repeated.
    juce::Random random (149);
    multipage::State::Ptr s (new multipage::State());
    s->reset (juce::JSON::parse ("{}"));
    // A soup can contain an endless loop. The short limit ends it quickly enough for thousands of
    // texts to be tried.
    s->getScriptEngine().maximumExecutionTime = juce::RelativeTime::milliseconds (100);

    // The probe has to run, write its value and be read back. The value is removed afterwards, so
    // that the next probe cannot pass on what this one left.
    const auto engineGoesOn = [&s] (const juce::String& what) {
        const auto r = s->runScript ("state.alive = 41 + 1;");
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage() << " after " << what.substring (0, 200);
        ASSERT_EQ ((int) s->getGlobalState()["alive"], 42) << what.substring (0, 200);
        s->getGlobalState().getDynamicObject()->removeProperty ("alive");
    };

    for (int i = 0; i < 3000; ++i)
    {
        juce::String soup;

        // Takes 1 to 80 tokens. The space between two of them is left to chance, so neighbours can
        // also merge: "=" followed by "=" reads as "==".
        for (int n = 1 + random.nextInt (80); --n >= 0;)
            soup << tokens[random.nextInt ((int) std::size (tokens))] << (random.nextBool() ? " " : "");

        // The result is ignored, as a soup may be valid or not. What counts is that the call
        // returns and the probe after it works.
        s->runScript (soup);
        engineGoesOn (soup);
    }

    for (const auto* code : sound)
    {
        const juce::String text (code);
        // The whole script has to pass first, or its cut pieces would say little. The loop then
        // tries every shorter length from nothing on, which cuts through words, strings and
        // comments alike.
        ASSERT_TRUE (s->runScript (text).wasOk()) << code;

        for (int length = 0; length < text.length(); ++length)
        {
            s->runScript (text.substring (0, length));
            engineGoesOn (text.substring (0, length));
        }
    }

    for (int i = 0; i < 300; ++i)
    {
        const juce::String opener (nesters[random.nextInt ((int) std::size (nesters))]);
        // The three ceilings take turns. Below 500 the depths fall on both sides of the 200 levels
        // allowed for brackets, and the larger ones also reach the wider bound for chains.
        const int ceilings[] = { 500, 30000, 300000 };
        const auto depth = random.nextInt (ceilings[i % 3]);
        auto code = juce::String::repeatedString (opener, depth) + "1";

        if (opener.endsWith ("(") || opener == "[" || opener == "{" || opener == "a[")
        {
            const auto close = opener == "{" ? "}" : (opener == "[" || opener == "a[") ? "]"
                                                                                       : ")";
            // Draws from none up to all of the closers, so most of these texts stay open at the
            // end and some are balanced.
            code << juce::String::repeatedString (close, random.nextInt (depth + 1));
        }

        s->runScript (code);
        // Names the opener and its count instead of passing the code, which would show nothing but
        // repeats.
        engineGoesOn (opener + " x " + juce::String (depth));
    }

    s->reset ({});
}
} // namespace norvo::test
