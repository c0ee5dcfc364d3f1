/*
 * Binds a component's script-callable methods and holds the behaviour behind them: undoable
 * values, z-level, focus and key presses, pixel position, style sheet state and child
 * notifications. A script call enters through a small captureless function that finds the
 * component from the call's this object, then changes a property or calls one of the members
 * below. Key presses and focus changes go the other way, through handleKeyPress and
 * handleFocusChange to the stored script callback. Added and removed children are queued under a
 * spin lock and reach the listeners later, in handOver.
 */
#include "scripting/content/ScriptComponent.h"

#include "scripting/content/ComponentMethods.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/ControlUndo.h"
#include "base/ValueTreeReader.h"
#include "engine/modules/control/MacroControlledObject.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/toolkit/ScreenLimits.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
using Args = juce::var::NativeFunctionArgs;

juce::var arg (const Args& a, int index)
{
    return index < a.numArguments ? a.arguments[index] : juce::var();
}

// The index in this list is the level number that the listeners get: Back is 0, AlwaysOnTop is 3.
// Moving an entry changes those numbers.
const char* const zLevelNames[] = { "Back", "Default", "Front", "AlwaysOnTop" };

const std::pair<const char*, int> pseudoStates[] = { { ":first-child", 1 }, { ":last-child", 2 }, { ":root", 4 }, { ":hover", 8 }, { ":active", 16 }, { ":focus", 32 }, { ":disabled", 64 }, { ":hidden", 128 }, { ":checked", 256 } };

const juce::Identifier styleSheetPropertiesType { "ComponentStyleSheetProperties" };
const juce::Identifier styleSheetClass { "class" };
} // namespace

void Content::ScriptComponent::registerInterfaceMethods()
{
    auto self = [] (const Args& a) { return dynamic_cast<ScriptComponent*> (a.thisObject.getObject()); };

    // A plain function: the engine copies the method at each call, and a copy this small is kept
    // in place, so a call on an audio thread allocates nothing.
    using Method = juce::var (*) (ScriptComponent&, const Args&);

    // The component comes from the call's this object; the captured this only serves to reach
    // setMethod. A call on some other kind of object gives a null cast and returns a void var. The
    // functions passed in must capture nothing, or they would not convert to Method.
    const auto add = [this, self] (const char* methodName, Method f) {
        setMethod (ComponentMethods::methodId (methodName), [self, f] (const Args& a) -> juce::var {
            auto* c = self (a);
            return c != nullptr ? f (*c, a) : juce::var();
        });
    };

    add ("setValueWithUndo", [] (ScriptComponent& c, const Args& a) {
        auto* owner = c.getContent();
        auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
        // The undo event is given the processor and an index, not a pointer, so a component that
        // is not in the content's list can't be set this way.
        const int index = owner != nullptr ? owner->getComponentIndex (&c) : -1;

        if (mc == nullptr || index < 0)
            return juce::var();

        const auto newValue = saturatingFloat ((double) arg (a, 0));

        // The old value is read here, before the change, because undo has to return to it. With no
        // undo history the value is still applied, just without a step.
        if (const ScopedControlUndo history (*mc); history.get() != nullptr)
            history->perform (new MacroControlledObject::UndoableControlEvent (owner->getProcessor(), index, newValue, c.getValueAsFloat()));
        else if (auto* p = owner->getProcessor())
            MacroControlledObject::UndoableControlEvent::applyWithoutStep (*p, index, newValue);

        return juce::var();
    });
    add ("setTooltip", [] (ScriptComponent& c, const Args& a) {
        c.setScriptObjectProperty (ContentKeys::tooltip, arg (a, 0).toString());
        return juce::var();
    });
    add ("showControl", [] (ScriptComponent& c, const Args& a) {
        c.setScriptObjectProperty (ContentKeys::visible, (bool) arg (a, 0), juce::sendNotification);
        return juce::var();
    });
    add ("getChildComponents", [] (ScriptComponent& c, const Args&) {
        juce::Array<juce::var> list;

        for (auto* child : c.getChildComponents())
            list.add (juce::var (child));

        return juce::var (list);
    });

    // Adds the component's own offset to those of its parents: a child at x 10 in a panel at 30
    // inside a panel at 100 gives 140. It is static constexpr so that the two methods below can
    // use it without a capture.
    static constexpr auto globalPosition = [] (ScriptComponent& c, const juce::Identifier& id) {
        int position = 0;
        int depth = 0;

        // The depth test passes for 0 up to maxDepth, so the walk ends after at most maxDepth + 1
        // components, however the parents are linked.
        for (auto* p = &c; p != nullptr && depth++ <= ValueTreeReader::maxDepth; p = p->getParentScriptComponent())
            position += saturatingInt (p->getScriptObjectProperty (id));

        return juce::var (position);
    };
    add ("getGlobalPositionX", [] (ScriptComponent& c, const Args&) { return globalPosition (c, ContentKeys::x); });
    add ("getGlobalPositionY", [] (ScriptComponent& c, const Args&) { return globalPosition (c, ContentKeys::y); });

    add ("getAllProperties", [] (ScriptComponent& c, const Args&) {
        juce::Array<juce::var> list;

        for (const auto& id : c.getIds())
            if (! c.isPropertyDeactivated (id))
                list.add (id.toString());

        return juce::var (list);
    });
    add ("setZLevel", [] (ScriptComponent& c, const Args& a) {
        c.setZLevel (arg (a, 0).toString());
        return juce::var();
    });
    add ("loseFocus", [] (ScriptComponent& c, const Args&) {
        c.callZLevelListeners ([] (ZLevelListener& z) { z.wantsToLoseFocus(); });

        return juce::var();
    });
    add ("grabFocus", [] (ScriptComponent& c, const Args&) {
        c.callZLevelListeners ([] (ZLevelListener& z) { z.wantsToGrabFocus(); }, true);

        return juce::var();
    });
    add ("setKeyPressCallback", [] (ScriptComponent& c, const Args& a) {
        c.refuseOnAudioThread ("setKeyPressCallback");

        if (auto* owner = c.getContent())
        {
            // The 1 matches the single event object that handleKeyPress and handleFocusChange
            // pass. The holder is fully set up before it is stored where they can find it.
            auto holder = std::make_shared<WeakCallbackHolder> (owner->getProcessor(), owner->getEngine(), arg (a, 0), 1);
            holder->keepCountedReference();
            holder->setThisLookup (c.lookUpThisOfCalls());
            c.keyPressCallback.set (std::move (holder));
        }

        return juce::var();
    });
    add ("setConsumedKeyPresses", [] (ScriptComponent& c, const Args& a) {
        c.setConsumedKeyPresses (arg (a, 0));
        return juce::var();
    });
    add ("sendRepaintMessage", [] (ScriptComponent& c, const Args&) {
        c.sendRepaintMessage();
        return juce::var();
    });
    add ("fadeComponent", [] (ScriptComponent& c, const Args& a) {
        const bool shouldBeVisible = (bool) arg (a, 0);

        // Only a change of visibility starts a fade, so fading in a visible component sends
        // nothing. The property is set before the asynchronous message goes out with the new state
        // and the second argument.
        if ((bool) c.getScriptObjectProperty (ContentKeys::visible) != shouldBeVisible)
        {
            c.setScriptObjectProperty (ContentKeys::visible, shouldBeVisible, juce::sendNotification);
            c.fadeBroadcaster.sendMessage (juce::sendNotificationAsync, shouldBeVisible, saturatingInt (arg (a, 1)));
        }

        return juce::var();
    });
    add ("setStyleSheetProperty", [] (ScriptComponent& c, const Args& a) {
        const auto v = ScriptingObjects::ScriptedLookAndFeel::convertStyleSheetValue (arg (a, 1), arg (a, 2).toString());

        if (! c.styleSheetProperties.isValid())
            c.styleSheetProperties = juce::ValueTree (styleSheetPropertiesType);

        c.styleSheetProperties.setProperty (arg (a, 0).toString(), v, nullptr);
        return juce::var();
    });
    add ("setStyleSheetClass", [] (ScriptComponent& c, const Args& a) {
        if (! c.styleSheetProperties.isValid())
            c.styleSheetProperties = juce::ValueTree (styleSheetPropertiesType);

        // Replaces the whole class text but keeps the component's own selector in front: an object
        // name of ScriptButton and the argument big give ".scriptbutton big".
        c.styleSheetProperties.setProperty (styleSheetClass, "." + c.getObjectName().toString().toLowerCase() + " " + arg (a, 0).toString(), nullptr);
        return juce::var();
    });
    add ("setLocalLookAndFeel", [] (ScriptComponent& c, const Args& a) {
        c.setLocalLookAndFeel (arg (a, 0));
        return juce::var();
    });
    add ("setStyleSheetPseudoState", [] (ScriptComponent& c, const Args& a) {
        const auto text = arg (a, 0).toString();
        int state = 0;

        // The names are looked for anywhere in the text, so their order doesn't matter:
        // ":checked:hover" gives 256 | 8 = 264. The result replaces the old state, and a text with
        // no known name clears it to 0.
        for (const auto& [stateName, bit] : pseudoStates)
            if (text.contains (stateName))
                state |= bit;

        c.pseudoState = state;
        c.sendRepaintMessage();
        return juce::var();
    });
}

void Content::ScriptComponent::setZLevel (const juce::String& levelName)
{
    int level = -1;

    for (int i = 0; i < (int) std::size (zLevelNames); ++i)
        if (levelName == zLevelNames[i])
            level = i;

    // An unknown name is reported and gives no level (-1), which the views leave in place.
    if (level < 0)
        if (auto* owner = content.get())
            owner->reportScriptError (getName().toString() + ": unknown z-level \"" + levelName + "\" (Back, Default, Front or AlwaysOnTop)");

    // Setting the current level again tells the listeners nothing. The test comes after the
    // report, so an unknown name is reported again even when the level is already -1.
    if (level == zLevel)
        return;

    zLevel = level;

    callZLevelListeners ([level] (ZLevelListener& z) { z.zLevelChanged (level); });
}

// Decides which keys handleKeyPress passes to the script. An array or a single description limits
// them to the listed keys; the two words for all keys set a catch mode and leave the list empty.
void Content::ScriptComponent::setConsumedKeyPresses (const juce::var& keys)
{
    consumedKeysSet = true;
    consumedKeyPresses.clear();

    if (const auto* list = keys.getArray())
    {
        keyCatchMode = KeyCatchMode::None;
        juce::Array<juce::var> ordered;

        for (const auto& k : SharedArrays::forWalk (*list, ordered))
        {
            juce::String error;
            const auto key = Content::parseKeyPressDescription (k, error);

            if (error.isEmpty())
                consumedKeyPresses.add (key);
        }

        return;
    }

    const auto text = keys.toString();

    // Both words let unlisted keys through to the callback. They differ in what handleKeyPress
    // then returns: true for "all", false for "all_nonexclusive".
    if (text == "all")
        keyCatchMode = KeyCatchMode::All;
    else if (text == "all_nonexclusive")
        keyCatchMode = KeyCatchMode::AllNonExclusive;
    else
    {
        juce::String error;
        const auto key = Content::parseKeyPressDescription (keys, error);

        if (error.isEmpty())
        {
            keyCatchMode = KeyCatchMode::None;
            consumedKeyPresses.add (key);
        }
    }
}

juce::var Content::ScriptComponent::createKeyboardCallbackObject (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    // A key with no printable character, such as an arrow key, gets an empty character and counts
    // as special. A space is printable, so it is whitespace but not special.
    const bool printable = juce::CharacterFunctions::isPrintable (c);
    auto* obj = new juce::DynamicObject();

    obj->setProperty (ContentKeys::isFocusChange, false);
    obj->setProperty (ContentKeys::character, printable ? juce::String::charToString (c) : juce::String());
    obj->setProperty (ContentKeys::specialKey, ! printable);
    obj->setProperty (ContentKeys::isWhitespace, juce::CharacterFunctions::isWhitespace (c));
    obj->setProperty (ContentKeys::isLetter, juce::CharacterFunctions::isLetter (c));
    obj->setProperty (ContentKeys::isDigit, c < 256 && juce::CharacterFunctions::isDigit (c));
    obj->setProperty (ContentKeys::keyCode, key.getKeyCode());
    obj->setProperty (ContentKeys::description, key.getTextDescription());
    obj->setProperty (ContentKeys::shift, key.getModifiers().isShiftDown());
    obj->setProperty (ContentKeys::cmd, key.getModifiers().isCommandDown() || key.getModifiers().isCtrlDown());
    obj->setProperty (ContentKeys::alt, key.getModifiers().isAltDown());
    return juce::var (obj);
}

bool Content::ScriptComponent::hasKeyPressCallback() const
{
    return keyPressCallback.getCallable() != nullptr;
}

bool Content::ScriptComponent::handleKeyPress (const juce::KeyPress& key)
{
    // Fetched once, so that the null test and the call below use the same callback even if the
    // script sets another in between.
    const auto callback = keyPressCallback.getCallable();

    if (callback == nullptr)
        return false;

    // KeyPress equality is the consumed keys' rule: same modifiers, characters unless one is
    // unset, codes below 256 without case.
    const bool listed = consumedKeyPresses.contains (key);

    if (! listed && keyCatchMode == KeyCatchMode::None)
        return false;

    const auto event = createKeyboardCallbackObject (key);
    callback->call (&event, 1);
    // A listed key is consumed in any mode. An unlisted one gets this far only in a catch-all
    // mode: All consumes it, while AllNonExclusive has called the script but still returns false.
    return listed || keyCatchMode == KeyCatchMode::All;
}

void Content::ScriptComponent::handleFocusChange (bool nowHasFocus)
{
    const auto callback = keyPressCallback.getCallable();

    if (callback == nullptr)
        return;

    auto* obj = new juce::DynamicObject();
    // Focus changes share the callback with key presses, so a script has to test this field first;
    // the key fields are absent here.
    obj->setProperty (ContentKeys::isFocusChange, true);
    obj->setProperty (ContentKeys::hasFocus, nowHasFocus);
    const juce::var event (obj);
    callback->callSync (&event, 1);
}

bool Content::ScriptComponent::isUsablePixelValue (const juce::var& value, bool isSize)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return false;

    const auto d = (double) value;
    // Casting NaN, infinity or a huge double to int is undefined, so getPosition depends on this
    // test before its cast. Positions may be negative, sizes may not.
    return std::isfinite (d) && std::abs (d) <= maxScreenPixels && (! isSize || d >= 0.0);
}

juce::Rectangle<int> Content::ScriptComponent::getPosition (juce::Rectangle<int> fallback) const
{
    // Each of the four values falls back on its own: a width of -5 takes the fallback's width
    // while a usable x is kept. The cast drops the fraction, so 12.7 gives 12.
    const auto read = [this] (const juce::Identifier& id, bool isSize, int otherwise) {
        const auto v = getScriptObjectProperty (id);
        return isUsablePixelValue (v, isSize) ? (int) (double) v : otherwise;
    };

    return { read (ContentKeys::x, false, fallback.getX()), read (ContentKeys::y, false, fallback.getY()),
             read (ContentKeys::width, true, fallback.getWidth()), read (ContentKeys::height, true, fallback.getHeight()) };
}

// Sets the bare selector and so drops a class added by setStyleSheetClass. That is why
// prepareForStyleSheetLook calls it only when no class is stored.
void Content::ScriptComponent::setDefaultStyleSheetClass()
{
    if (! styleSheetProperties.isValid())
        styleSheetProperties = juce::ValueTree (styleSheetPropertiesType);

    styleSheetProperties.setProperty (styleSheetClass, "." + getObjectName().toString().toLowerCase(), nullptr);
}

void Content::ScriptComponent::prepareForStyleSheetLook()
{
    if (! styleSheetProperties.isValid())
        styleSheetProperties = juce::ValueTree (styleSheetPropertiesType);

    // Cleared first, so the colours' defaults are stored; they go in under the script lock.
    removeDefaultValues = false;

    for (const auto& id : { ContentKeys::bgColour, ContentKeys::itemColour, ContentKeys::itemColour2, ContentKeys::textColour })
        if (! propertyTree.hasProperty (id))
            setScriptObjectProperty (id, defaults[id]);

    if (! styleSheetProperties.hasProperty (styleSheetClass))
        setDefaultStyleSheetClass();
}

juce::Array<Content::ScriptComponent*> Content::ScriptComponent::getChildComponents() const
{
    juce::Array<ScriptComponent*> list;

    // isAChildOf matches at any depth, so grandchildren are listed too, in the order of the
    // content's own list. Without a content the list stays empty.
    if (auto* owner = content.get())
        for (auto* c : owner->getComponentList())
            if (c != this && c->propertyTree.isAChildOf (propertyTree))
                list.add (c);

    return list;
}

//==============================================================================
void Content::ScriptComponent::sendSubComponentChangeMessage (ScriptComponent* child, bool wasAdded)
{
    Ptr lettingGo;

    {
        const juce::SpinLock::ScopedLockType sl (subComponentNotifier.lock);
        auto& pending = subComponentNotifier.pending;

        if (wasAdded)
        {
            // The counted reference keeps an added child alive while it waits for handOver.
            pending.add ({ child, child, true });
        }
        else
        {
            // Removing a child whose adding is still pending cancels both. From an empty queue,
            // add A, add B, remove A leaves only the adding of B, and no listener hears of A.
            for (int i = pending.size(); --i >= 0;)
            {
                if (pending.getReference (i).added && pending.getReference (i).child == child)
                {
                    // Let go of outside the lock; the caller still holds a child it takes off.
                    lettingGo = std::move (pending.getReference (i).held);
                    pending.remove (i);
                    return;
                }
            }

            pending.add ({ child, nullptr, false });
        }
    }

    // Asked after the lock is released, as handOver takes the same lock.
    subComponentNotifier.paced.ask();
}

void Content::ScriptComponent::SubComponentNotifier::handOver()
{
    // An added child still held here may go here, on the message thread.
    juce::Array<Change> items;

    {
        // The queue is taken in one swap, so the listeners run without the lock and may add or
        // remove children themselves. Such changes go into the emptied queue for a later
        // hand-over.
        const juce::SpinLock::ScopedLockType sl (lock);
        items.swapWith (pending);
    }

    for (auto& l : juce::Array<juce::WeakReference<SubComponentListener>> (owner.subComponentListeners))
    {
        for (auto& change : items)
        {
            // The weak reference is read again for each change, since a listener may be deleted
            // while it handles the one before. The loop over a copied list then goes on with the
            // next listener.
            auto* listener = l.get();

            if (listener == nullptr)
                break;

            if (change.added)
                listener->subComponentAdded (change.held.get());
            else
                listener->subComponentRemoved (change.child);
        }
    }
}
} // namespace norvo::ScriptingApi
