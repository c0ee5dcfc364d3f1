/*
 * Registers the script methods of the content object by name and holds the code behind the larger
 * ones, from making components to screenshots, key callbacks and delayed calls. Each call arrives
 * with a script's argument list, is matched to the content it was made on, and reads its arguments
 * through a helper that tolerates missing ones. Key registrations live in a list behind a spin
 * lock: scripts edit a copy and swap it in, and the key handler copies one callback out before
 * calling it. Screen bounds pass between threads through a small cache that is refreshed on the
 * message thread.
 */
#include "scripting/api/JavascriptMidiProcessor.h"
#include "norvoscript/SharedValuesObject.h"

#include "base/SaturatingCast.h"
#include "base/BoundedRegex.h"
#include "base/ContainedPath.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ObjectCallback.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/WholeWalk.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/SVGObject.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptShader.h"
#include "scripting/content/TextInputData.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/graphics/PathObject.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/ScreenLimits.h"

namespace norvo::ScriptingApi
{
namespace
{
using Args = juce::var::NativeFunctionArgs;

// A missing argument reads as a void var, which turns into empty text or false, so methods can
// read optional arguments without checking the count first.
juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

// The cast picks the var constructor that takes a counted object. A null pointer therefore still
// gives a var of object type, one that holds no object.
juce::var componentOrNull (Content::ScriptComponent* c)
{
    return juce::var (static_cast<juce::ReferenceCountedObject*> (c));
}

// The common form of a key, whether it comes from a script's object, a text or a real key press,
// so that sameKey can compare them. A character of 0 means that none is known.
struct KeyDescription
{
    int keyCode = 0;
    int modifiers = 0;
    int character = 0;
};

// An object is read property by property, and anything else is turned into text and parsed as a
// key description. Callers that accept only objects and strings have to check that themselves, as
// parseKeyPressDescription does.
KeyDescription readKey (const juce::var& v)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto members = SharedValuesObject::forWalk (v);

    if (auto* o = members.getDynamicObject())
    {
        int mods = 0;
        // A property that is absent converts to false and adds no flag. The flags are joined with
        // OR because the command and control flags are the same bit on platforms other than macOS,
        // where adding them would produce a different modifier.
        mods |= (bool) o->getProperty (ContentKeys::shift) ? juce::ModifierKeys::shiftModifier : 0;
        mods |= (bool) o->getProperty (ContentKeys::cmd) ? juce::ModifierKeys::commandModifier : 0;
        mods |= (bool) o->getProperty (ContentKeys::ctrl) ? juce::ModifierKeys::ctrlModifier : 0;
        mods |= (bool) o->getProperty (ContentKeys::alt) ? juce::ModifierKeys::altModifier : 0;

        // Just the first character counts: "abc" gives 97, the code of "a", and a missing or empty
        // text gives 0.
        const auto c = o->getProperty (ContentKeys::character).toString();
        return { saturatingInt (o->getProperty (ContentKeys::keyCode)), mods, c.isNotEmpty() ? (int) c[0] : 0 };
    }

    const auto k = juce::KeyPress::createFromDescription (v.toString());
    return { k.getKeyCode(), k.getModifiers().getRawFlags(), (int) k.getTextCharacter() };
}

} // namespace

// The error text is written on failure and otherwise left as it was, so pass in an empty string
// and test that afterwards. A key press is returned in either case and means nothing when the
// error is set.
juce::KeyPress Content::parseKeyPressDescription (const juce::var& description, juce::String& error)
{
    // Without this check a plain number such as 65 would be turned into the text "65" by readKey
    // and parsed as a key description.
    if (! description.isString() && description.getDynamicObject() == nullptr)
    {
        error = "invalid keypress information, use a JSON or a string";
        return {};
    }

    const auto k = readKey (description);

    // The two forms are judged differently. A text fails when it gives neither a key code nor a
    // modifier, while an object fails whenever its key code is 0, whatever modifiers it names.
    if (description.isString() && k.keyCode == 0 && k.modifiers == 0)
        error = "not a valid key press";
    else if (! description.isString() && k.keyCode == 0)
        error = "not a valid key code";

    return juce::KeyPress (k.keyCode, juce::ModifierKeys (k.modifiers), (juce::juce_wchar) k.character);
}

namespace
{
// Modifiers must be equal, but a character of 0 on either side matches any character. A
// registration of code 65 without a character matches a press of code 97 with character 97: the 0
// lets the characters pass, and both codes fold to 97. Because of that wildcard, one key can match
// several registrations.
bool sameKey (const Content::KeyPressRegistration& r, const KeyDescription& k)
{
    // Letters compare without regard to case, so 65 and 97 both become 97. Codes above 255 are
    // left alone, so a code such as 300 is compared as it is and not mapped like a letter.
    auto fold = [] (int code) { return code <= 255 ? (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) : code; };

    return r.modifiers == k.modifiers && (r.character == k.character || r.character == 0 || k.character == 0)
           && fold (r.keyCode) == fold (k.keyCode);
}

// Scripts get a plain array in the order x, y, width, height, for example [0, 25, 1440, 875].
juce::var rectangleToVar (juce::Rectangle<int> r)
{
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

// The screen's bounds as the message thread last saw them: other threads never wait for it.
struct ScreenBoundsCache
{
    // Guards both rectangles, and is held just long enough to copy them in or out.
    juce::SpinLock lock;
    // Both stay empty until the first refresh that finds a display, so a script may see [0, 0, 0,
    // 0] before then.
    juce::Rectangle<int> total, user;

    // Call this on the message thread, since it asks the desktop for its displays. The query comes
    // before the lock is taken, so a reader on another thread spins only for the two assignments.
    void refresh()
    {
        // Without a display there are no screens, and making the desktop would only start the
        // window system's settings queries (an offline render, a server).
        if (! hasDisplay())
            return;

        const auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        const juce::SpinLock::ScopedLockType sl (lock);
        total = d != nullptr ? d->totalArea : juce::Rectangle<int>();
        user = d != nullptr ? d->userArea : juce::Rectangle<int>();
    }

    // Returns a copy made under the lock, so total and user bounds are not read half written
    // during a refresh.
    juce::Rectangle<int> get (bool totalArea)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return totalArea ? total : user;
    }

    static bool hasDisplay()
    {
#if JUCE_LINUX || JUCE_BSD
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
#else
        return true;
#endif
    }

    static ScreenBoundsCache& instance()
    {
        static ScreenBoundsCache c;
        return c;
    }
};
} // namespace

// Nested in Content so that these static functions can reach its non-public members, which free
// functions in this file could not.
struct Content::Methods
{
    // The wrapper finds the content through the call's own this object and does not keep the
    // reference it was registered with. Called on an object that is not a Content, the method does
    // nothing and returns undefined. The callable is copied into the wrapper, so it must not
    // capture references to locals of the registering function.
    template <typename F>
    static void add (Content& c, const char* methodName, F f)
    {
        c.setMethod (methodName, [f] (const Args& a) -> juce::var {
            if (auto* content = dynamic_cast<Content*> (a.thisObject.getObject()))
                return f (*content, a);

            return {};
        });
    }

    // Builds the script method that makes one type of component. The type name is captured by
    // value because the method outlives the registration. With an optional position,
    // addButton("b") places the button at 0, 0, and addButton("b", 10, 20) at 10, 20.
    static void addCreator (Content& c, const char* methodName, const juce::Identifier& typeName, bool positionOptional)
    {
        add (c, methodName, [typeName, positionOptional] (Content& content, const Args& a) -> juce::var {
            const auto nameText = arg (a, 0).toString();

            // Tested before the Identifier is built, because a juce::Identifier must not be made
            // from empty text. The script gets a null object back, as a var of the same type that
            // a successful call returns.
            if (nameText.isEmpty())
            {
                content.reportScriptError ("A component needs a name");
                return componentOrNull (nullptr);
            }

            const juce::Identifier componentName (nameText);
            // The shortcut applies to exactly one argument. With two, x is taken from the script
            // and y is read from a missing argument.
            const bool atOrigin = positionOptional && a.numArguments == 1;
            const int x = atOrigin ? 0 : saturatingInt (arg (a, 1));
            const int y = atOrigin ? 0 : saturatingInt (arg (a, 2));
            return componentOrNull (content.addComponent (typeName, componentName, x, y));
        });
    }

    // A wrong number of arguments gives undefined, while a pattern without matches gives an empty
    // array. Components are returned in the order of the component list.
    static juce::var getAllComponents (Content& content, const Args& a)
    {
        if (a.numArguments != 1)
            return {};

        juce::Array<juce::var> found;
        const auto pattern = arg (a, 0).toString();
        const auto list = content.getComponentList();

        // The pattern that matches every name skips the regular expression altogether, so it costs
        // one pass over the list and cannot fail.
        if (pattern == ".*")
        {
            for (auto* comp : list)
                found.add (juce::var (comp));

            return found;
        }

        // A pattern that does not compile or a search that gives up matches nothing; the console
        // says why.
        const BoundedRegex re (pattern);

        for (auto* comp : list)
        {
            bool matches = false;

            // A failure partway through drops the matches found so far, so a script gets either
            // the full result or an empty array, not a part of it.
            if (const auto r = re.search (comp->getName().toString(), matches); r.failed())
            {
                content.reportScriptError ("getAllComponents \"" + pattern + "\": " + r.getErrorMessage());
                return juce::Array<juce::var>();
            }

            if (matches)
                found.add (juce::var (comp));
        }

        return found;
    }

    // Has an effect only when the owning processor is a JavascriptMidiProcessor; for other owners
    // the call leaves everything as it is.
    static void makeFront (Content& content)
    {
        if (auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (content.getOwningProcessor()))
            jmp->setFrontInterface (true);
    }

    // An array adds one guide, and any other first argument removes all of them. In a content 600
    // wide, [0, 50] becomes a horizontal line at 0, 50 with width 600 and height 1. [80, 0]
    // becomes a vertical line at x 80, and four numbers give a rectangle. [0, 0] meets the first
    // test and is horizontal.
    static juce::var addVisualGuide (Content& content, const Args& a)
    {
        const auto area = arg (a, 0);

        if (! area.isArray())
        {
            content.visualGuides.clearQuick();
            // clearQuick keeps the array's allocation for reuse, so the storage is given back
            // separately.
            content.visualGuides.minimiseStorageOverheads();
        }
        else
        {
            VisualGuide g;
            g.colour = juce::Colour (getColourValueFromVar (arg (a, 1)));
            const auto x = (float) area[0];
            const auto y = (float) area[1];

            if (area.size() == 2 && x == 0.0f)
                g = { { 0.0f, y, (float) content.width, 1.0f }, g.colour, 0 };
            else if (area.size() == 2 && y == 0.0f)
                g = { { x, 0.0f, 1.0f, (float) content.height }, g.colour, 1 };
            else if (area.size() == 4)
                g = { { x, y, (float) area[2], (float) area[3] }, g.colour, 2 };

            content.visualGuides.add (g);
        }

        content.callScreenshotListeners ([] (ScreenshotListener& s) { s.guidesChanged(); });

        return {};
    }

    // Everything that can fail, from the folder to the file name, is settled before the listeners
    // are disturbed. With no listener there is nobody to draw the picture, so the call ends before
    // it touches the disk.
    static juce::var createScreenshot (Content& content, const Args& a)
    {
        {
            // The lock covers this test alone and is released before the folder is created and the
            // listeners are called, both of which can take long.
            const juce::ScopedLock sl (content.screenshotListenerLock);

            if (content.screenshotListeners.isEmpty())
                return {};
        }

        auto* folderObject = ScriptingObjects::ScriptFile::fromVar (arg (a, 1));

        if (folderObject == nullptr)
            return {};

        const auto folder = folderObject->getFile();

        if (! folder.exists())
            folder.createDirectory();

        // Checking the outcome here covers two cases at once: the folder could not be created, or
        // the path already exists as an ordinary file.
        if (! folder.isDirectory())
        {
            content.reportScriptError ("createScreenshot: " + folder.getFullPathName() + " is not a folder and cannot be made one");
            return {};
        }

        // The name is a picture in the folder: "~" is no home folder and ".." no way out.
        juce::File named;

        if (const auto r = ContainedPath::resolve (folder, arg (a, 2).toString(), named); r.failed())
        {
            content.reportScriptError ("createScreenshot: " + r.getErrorMessage());
            return {};
        }

        const auto target = ContainedPath::withExtension (named, "png");
        juce::Rectangle<float> area;

        if (auto* c = dynamic_cast<ScriptComponent*> (arg (a, 0).getObject()))
        {
            // The component's own global position, as its script methods give it.
            const auto position = [c] (const char* method) {
                // The argument struct keeps a reference to its this object, so the var needs a
                // name and must live until invokeMethod returns.
                const juce::var self (c);
                const Args onComponent (self, nullptr, 0);
                return (float) saturatingInt (c->invokeMethod (method, onComponent));
            };

            // The position comes from the global getters and the size from the component's
            // properties, because a component nested in others has a local x and y that would
            // point at the wrong part of the interface.
            area = { position ("getGlobalPositionX"), position ("getGlobalPositionY"),
                     (float) saturatingInt (c->getScriptObjectProperty (ContentKeys::width)),
                     (float) saturatingInt (c->getScriptObjectProperty (ContentKeys::height)) };
        }
        else
        {
            area = rectangleFromVar (arg (a, 0));
        }

        // Three separate rounds, and their order matters: the preparing round finishes before any
        // waiting begins, so listeners can get ready side by side, and the picture is made after
        // the waiting round has ended.
        content.callScreenshotListeners ([] (ScreenshotListener& s) { s.prepareScreenshot(); });
        content.callScreenshotListeners ([] (ScreenshotListener& s) { s.waitUntilScreenshotReady(); });
        content.callScreenshotListeners ([&] (ScreenshotListener& s) { s.makeScreenshot (target, area); });

        return {};
    }

    // A callable second argument adds a registration or replaces the callback of a matching one,
    // and anything else removes the match. Replacing keeps the stored key as it was first
    // registered, including its character. Removing a key that was not registered changes nothing.
    static juce::var setKeyPressCallback (Content& content, const Args& a)
    {
        ApiHelpers::refuseOnAudioThread (content.getMainController(), "Content.setKeyPressCallback");
        const auto key = readKey (arg (a, 0));
        const auto f = arg (a, 1);
        // This holder is a temporary that answers one question, whether the value can be called
        // with one argument. The registration stores the var itself, and handleKeyPress builds a
        // fresh holder for each call.
        const bool callable = ! WeakCallbackHolder (content.getOwningProcessor(), content.getEngine(), f, 1).isEmpty();

        // Edited as a copy and swapped in: what it replaces goes after the lock.
        juce::Array<Content::KeyPressRegistration> list;
        {
            const juce::SpinLock::ScopedLockType sl (content.keyPressLock);
            list = content.keyPresses;
        }

        int existing = -1;

        for (int i = 0; i < list.size(); ++i)
            if (sameKey (list.getReference (i), key))
                existing = i;

        if (! callable && existing >= 0)
            list.remove (existing);
        else if (callable && existing >= 0)
            list.getReference (existing).callback = f;
        else if (callable)
            list.add ({ key.keyCode, key.modifiers, key.character, f });

        const juce::SpinLock::ScopedLockType sl (content.keyPressLock);
        // The swap exchanges the arrays' storage without copying elements, which keeps the spin
        // lock short. The list was declared before the lock object, so it is destroyed after the
        // lock is released, and script functions are let go outside it.
        list.swapWith (content.keyPresses);
        return {};
    }

    // Action 3 asks for an id and returns it as text. Other actions return whether a view
    // answered, as true or false.
    static juce::var askDragListeners (Content& content, int action)
    {
        juce::var answer;

        if (content.askViewsAboutDrag (action, nullptr, {}, answer))
            return action == 3 ? juce::var (answer.toString()) : juce::var (true);

        // No view knows a target: undefined, which no component id can be mistaken for.
        return action == 3 ? juce::var::undefined() : juce::var (false);
    }
};

void Content::registerMethods()
{
    using M = Methods;
    namespace T = ComponentTypeIds;

    M::addCreator (*this, "addButton", T::ScriptButton, true);
    M::addCreator (*this, "addKnob", T::ScriptSlider, true);
    M::addCreator (*this, "addLabel", T::ScriptLabel, true);
    M::addCreator (*this, "addComboBox", T::ScriptComboBox, true);
    M::addCreator (*this, "addTable", T::ScriptTable, true);
    M::addCreator (*this, "addImage", T::ScriptImage, true);
    M::addCreator (*this, "addViewport", T::ScriptedViewport, true);
    M::addCreator (*this, "addPanel", T::ScriptPanel, true);
    M::addCreator (*this, "addAudioWaveform", T::ScriptAudioWaveform, true);
    M::addCreator (*this, "addSliderPack", T::ScriptSliderPack, true);
    // From here on the position is not optional, so a call with just a name takes no shortcut and
    // its coordinates are read from the missing arguments.
    M::addCreator (*this, "addFloatingTile", T::ScriptFloatingTile, false);
    M::addCreator (*this, "addMultipageDialog", T::ScriptMultipageDialog, false);
    M::addCreator (*this, "addWebView", T::ScriptWebView, false);

    M::add (*this, "setContentTooltip", [] (Content& c, const Args& a) { c.setTextAtomically (c.tooltip, arg (a, 0).toString()); return juce::var(); });

    M::add (*this, "setToolbarProperties", [] (Content& c, const Args&) {
        c.reportScriptError ("2017...");
        return juce::var();
    });

    M::add (*this, "setHeight", [] (Content& c, const Args& a) { c.setHeight (saturatingInt (arg (a, 0))); return juce::var(); });
    M::add (*this, "setWidth", [] (Content& c, const Args& a) { c.setWidth (saturatingInt (arg (a, 0))); return juce::var(); });
    M::add (*this, "addVisualGuide", M::addVisualGuide);
    M::add (*this, "createScreenshot", M::createScreenshot);

    M::add (*this, "makeFrontInterface", [] (Content& c, const Args& a) {
        // Both sides are limited to the range from 0 to maxScreenPixels, so a negative width
        // becomes 0. The size is stored before the message goes out, and since that is
        // asynchronous, its listeners run after this call and not inside the script.
        c.width = juce::jlimit (0, (int) maxScreenPixels, saturatingInt (arg (a, 0)));
        c.height = juce::jlimit (0, (int) maxScreenPixels, saturatingInt (arg (a, 1)));
        c.interfaceSizeBroadcaster.sendMessage (juce::sendNotificationAsync, c.width, c.height);
        M::makeFront (c);
        return juce::var();
    });

    M::add (*this, "makeFullScreenInterface", [] (Content& c, const Args&) {
        c.width = 1024;
        c.height = 768;
        M::makeFront (c);
        return juce::var();
    });

    M::add (*this, "showModalTextInput", [] (Content& c, const Args& a) {
        TextInputData::showFor (c, arg (a, 0), arg (a, 1));
        return juce::var();
    });

    M::add (*this, "setName", [] (Content& c, const Args& a) { c.setTextAtomically (c.name, arg (a, 0).toString()); return juce::var(); });

    // A wrong number of arguments returns undefined silently, while a name that is empty or
    // unknown is also reported to the console.
    M::add (*this, "getComponent", [] (Content& c, const Args& a) -> juce::var {
        if (a.numArguments != 1)
            return {};

        const auto nameText = arg (a, 0).toString();

        if (auto* comp = nameText.isNotEmpty() ? c.getComponentWithName (nameText) : nullptr)
            return juce::var (comp);

        c.reportScriptError ("Component with name ", nameText, " wasn't found.");
        return {};
    });

    M::add (*this, "getAllComponents", M::getAllComponents);

    M::add (*this, "setPropertiesFromJSON", [] (Content& c, const Args& a) {
        const auto componentName = arg (a, 0).toString();
        // the dialog's values, which another thread writes, are read in a copy taken in their order
        const auto propertiesCopy = forWholeWalk (arg (a, 1));
        // The check runs on the copy that is applied below, so what was checked is what the
        // component gets. It comes before the lookup, which means unsuitable properties are
        // rejected even if the name matches no component. An unknown name alone is ignored without
        // a message.
        throwIfNotCloneable (propertiesCopy, "setPropertiesFromJSON(): the properties");

        // Found through the list's index: an onInit that sets every component's properties
        // would otherwise walk the whole list for each.
        if (auto* comp = componentName.isNotEmpty() ? c.getComponentWithName (componentName) : nullptr)
            comp->setPropertiesFromJSON (propertiesCopy);

        return juce::var();
    });

    M::add (*this, "setValuePopupData", [] (Content& c, const Args& a) {
        juce::var copy;

        // The content receives its own clone, so later changes to the script's object do not reach
        // the popup data. When cloning fails, the data set earlier stays in place.
        if (const auto r = cloneChecked (forWholeWalk (arg (a, 0)), copy, "the popup data"); r.failed())
            c.reportScriptError ("setValuePopupData: " + r.getErrorMessage());
        else
            c.setValuePopupData (copy);

        return juce::var();
    });

    M::add (*this, "storeAllControlsAsPreset", [] (Content& c, const Args& a) {
        c.storeAllControlsAsPreset (arg (a, 0).toString());
        return juce::var();
    });

    M::add (*this, "restoreAllControlsFromPreset", [] (Content& c, const Args& a) {
        c.restoreAllControlsFromPreset (arg (a, 0).toString());
        return juce::var();
    });

    M::add (*this, "createPath", [] (Content& c, const Args&) {
        // The new object starts with a reference count of zero and the var takes the first
        // reference, so it lives as long as some script value holds it.
        return juce::var (static_cast<juce::ReferenceCountedObject*> (new ScriptingObjects::PathObject (c.getOwningProcessor())));
    });

    M::add (*this, "createShader", [] (Content& c, const Args& a) {
        return juce::var (static_cast<juce::ReferenceCountedObject*> (new ScriptingObjects::ScriptShader (c, arg (a, 0).toString())));
    });

    M::add (*this, "createSVG", [] (Content& c, const Args& a) {
        return juce::var (static_cast<juce::ReferenceCountedObject*> (new ScriptingObjects::SVGObject (c, arg (a, 0).toString())));
    });

    M::add (*this, "createMarkdownRenderer", [] (Content& c, const Args&) { return ScriptMarkdownSource::create (c); });

    M::add (*this, "setUseHighResolutionForPanels", [] (Content& c, const Args& a) { c.useHighResolutionForPanels = (bool) arg (a, 0); return juce::var(); });

    // Registered directly and not through the helper, because here the this object is a component:
    // the helper's cast to Content would fail and the call would do nothing.
    setMethod ("setColour", [] (const Args& a) -> juce::var {
        if (auto* comp = dynamic_cast<ScriptComponent*> (a.thisObject.getObject()))
            comp->setColour (saturatingInt (arg (a, 0)), getColourValueFromVar (arg (a, 1)));

        return {};
    });

    // Only the components go: the content's own methods stay reachable.
    M::add (*this, "clear", [] (Content& c, const Args&) {
        // Script values and components go first, and the tree is emptied last under its write
        // lock, which is not yet held while components are released. Passing no undo manager makes
        // the removal permanent. The tree's root and its own properties remain.
        c.dropScriptValues();
        c.releaseAllComponents();

        const TreeWriteLock::Scope ordered (c.treeWriteLock.get());

        if (c.contentPropertyTree.isValid())
            c.contentPropertyTree.removeAllChildren (nullptr);

        return juce::var();
    });

    M::add (*this, "isCtrlDown", [] (Content&, const Args&) {
        const auto m = juce::ModifierKeys::currentModifiers;
        return juce::var (m.isCtrlDown() || m.isCommandDown());
    });

    M::add (*this, "setSuspendTimerCallback", [] (Content& c, const Args& a) {
        auto holder = std::make_shared<WeakCallbackHolder> (c.getOwningProcessor(), c.getEngine(), arg (a, 0), 1);

        // A value that cannot be called leaves the callback set before in place, so this method
        // cannot be used to remove it.
        if (! holder->isEmpty())
        {
            // A function written inline in the call may have no other owner once the call returns,
            // so the holder is asked to keep a counted reference.
            holder->keepCountedReference();
            c.suspendTimerCallback.set (std::move (holder));
        }

        return juce::var();
    });

    M::add (*this, "setKeyPressCallback", M::setKeyPressCallback);

    M::add (*this, "getScreenBounds", [] (Content&, const Args& a) {
        auto& cache = ScreenBoundsCache::instance();

        // On the message thread the answer is current. Elsewhere a refresh is queued and the
        // cached bounds are returned at once, so a first call there may give zeros and a later one
        // the real values.
        if (juce::MessageManager::existsAndIsCurrentThread())
            cache.refresh();
        else
            juce::MessageManager::callAsync ([] { ScreenBoundsCache::instance().refresh(); });

        return rectangleToVar (cache.get ((bool) arg (a, 0)));
    });

    M::add (*this, "getCurrentTooltip", [] (Content&, const Args&) -> juce::var {
        auto source = juce::Desktop::getInstance().getMainMouseSource();

        // A touch source does not hover, so there is no component under it whose tooltip could be
        // meant.
        if (source.isTouch())
            return juce::String();

        if (auto* client = dynamic_cast<juce::TooltipClient*> (source.getComponentUnderMouse()))
            return client->getTooltip();

        return juce::String();
    });

    M::add (*this, "createLocalLookAndFeel", [] (Content& c, const Args&) {
        return juce::var (new ScriptingObjects::ScriptedLookAndFeel (c.getOwningProcessor(), false));
    });

    M::add (*this, "isMouseDown", [] (Content&, const Args&) {
        const auto m = juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers();
        // Returns 1 for the left button, 2 for the right and 0 for neither. With both held down
        // the left one wins and the result is 1.
        return juce::var (m.isLeftButtonDown() ? 1 : (m.isRightButtonDown() ? 2 : 0));
    });

    M::add (*this, "getComponentUnderMouse", [] (Content&, const Args&) -> juce::var {
        if (auto* comp = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
            return comp->getComponentID();

        return juce::String();
    });

    // The holder is shared by the queued message and the delayed call, so it survives this
    // method's return and lasts until the call is done with it. The callback gets no arguments; a
    // third argument of a suitable type becomes its this object.
    M::add (*this, "callAfterDelay", [] (Content& c, const Args& a) {
        auto holder = std::make_shared<WeakCallbackHolder> (c.getOwningProcessor(), c.getEngine(), arg (a, 1), 0);
        holder->keepCountedReference();

        // A component may be let go of last by its view on the message thread: its own lookup
        // gives it only while its script reaches it. Any other object's last variable may go in a
        // run elsewhere before the call comes: the call counts it.
        if (a.numArguments == 3)
        {
            if (auto* component = dynamic_cast<Content::ScriptComponent*> (arg (a, 2).getObject()))
                holder->setThisLookup (component->lookUpThisOfCalls());
            else if (dynamic_cast<DebugableObjectBase*> (arg (a, 2).getObject()) != nullptr)
                giveCountedThis (*holder, *arg (a, 2).getObject(), c.getEngine());
        }

        const int delay = saturatingInt (arg (a, 0));

        // The delayed caller is created on the message thread, whichever thread the script runs
        // on. The delay starts counting there, so a busy message thread adds to it. A negative
        // delay is treated as 0, which still means a later call and not an immediate one.
        juce::MessageManager::callAsync ([holder, delay] {
            new DelayedFunctionCaller ([holder] { holder->call (nullptr, 0); }, juce::jmax (0, delay));
        });

        return juce::var();
    });

    M::add (*this, "getComponentUnderDrag", [] (Content& c, const Args&) { return M::askDragListeners (c, 3); });
    M::add (*this, "refreshDragImage", [] (Content& c, const Args&) { return M::askDragListeners (c, 2); });
}

bool Content::hasKeyPressCallbacks() const
{
    const juce::SpinLock::ScopedLockType sl (keyPressLock);
    return ! keyPresses.isEmpty();
}

// Returns whether a registration matched, so that the key counts as used; the callback's own
// result is not looked at. The first match in the list is the one called.
bool Content::handleKeyPress (const juce::KeyPress& k)
{
    const KeyDescription key { k.getKeyCode(), k.getModifiers().getRawFlags(), (int) k.getTextCharacter() };

    // The function is copied under the lock and called after it. A juce::SpinLock is not
    // re-entrant, so a callback that itself calls setKeyPressCallback would hang if the lock were
    // still held.
    juce::var function;
    bool found = false;
    {
        const juce::SpinLock::ScopedLockType sl (keyPressLock);

        for (const auto& r : keyPresses)
        {
            if (sameKey (r, key))
            {
                function = r.callback;
                found = true;
                break;
            }
        }
    }

    if (! found)
        return false;

    WeakCallbackHolder callback (getOwningProcessor(), getEngine(), function, 1);
    const auto event = ScriptComponent::createKeyboardCallbackObject (k);
    callback.call (&event, 1);
    return true;
}
} // namespace norvo::ScriptingApi
