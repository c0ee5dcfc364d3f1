#pragma once

#include "engine/core/updates/ValueTreeListeners.h"
#include "scripting/api/LinkedModule.h"
#include "scripting/api/MessageThreadTicker.h"
#include "scripting/api/ScriptBroadcaster.h"

#include <optional>

namespace norvo::ScriptingObjects
{
using SB = ScriptBroadcaster;

/** Calls a script function at once with the tuple, with the target object as "this". */
class SB::ScriptTarget : public SB::TargetBase
{
public:
    ScriptTarget (ScriptBroadcaster& b, const juce::var& object, const juce::var& function, const juce::var& metadata);

    juce::Identifier getItemType() const override { return "Script Callback"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::primitiveArray); }
    juce::Array<juce::var> createChildArray() const override;
    juce::Result callSync (const juce::var* values, int numValues) override;
    bool isRealtimeSafe() const override { return inlineFunction; }

private:
    WeakCallbackHolder callback;
    const bool inlineFunction;
};

/** One pending call of a script function on a message-thread timer; it fires at most once, and
    its deletion cancels it, waiting for a tick under way (it goes on the script's thread). The
    delay runs from the given millisecond counter's reading (the send's), which may lie before the
    call is made. */
class SB::DelayedFunction
{
public:
    DelayedFunction (ScriptBroadcaster& b, const juce::var& function, const juce::Array<juce::var>& values, int delayMs, const juce::var& thisObject,
                     juce::uint32 startedAt = juce::Time::getMillisecondCounter());
    ~DelayedFunction();

    bool isWaiting() const { return ticker->isTimerRunning(); }
    void cancel() { ticker->stopTimer(); }

    /** The millisecond counter's reading when the call is due. */
    const juce::uint32 dueAt;

    juce::int64 callId = 0;

private:
    // Under the ticker's lock: copies the call, which runs after the lock was left.
    std::function<void()> tick();

    juce::Array<juce::var> args;
    WeakCallbackHolder callback;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    std::atomic<bool> cancelled { false };
    const std::shared_ptr<MessageThreadTicker> ticker;
};

/** Calls a script function a fixed time after each message with that message's values; a
    message within the delay replaces the waiting call. */
class SB::DelayedItem : public SB::TargetBase
{
public:
    DelayedItem (ScriptBroadcaster& b, const juce::var& object, const juce::var& function, const juce::var& metadata, int delayMs);
    ~DelayedItem() override;

    juce::Identifier getItemType() const override { return "Delayed Callback"; }

    /** On the audio thread it only marks the call and the send's time for the broadcaster's
        hand-over, which starts it on the message thread with the values that stand then (a later
        message would replace the waiting call anyway), its delay run from the send. */
    juce::Result callSync (const juce::var* values, int numValues) override;
    bool isRealtimeSafe() const override { return true; }

    /** Whether a call waits for its time (the debugger's delay icon). */
    bool hasPendingCall() const;

    /** The millisecond counter's reading when the waiting call is due; nothing without one. */
    std::optional<juce::uint32> getPendingDueTime() const;

    /** Starts the call the audio thread marked, if it marked one. Message thread. */
    void startHandedCall (const juce::Array<juce::var>& values);

private:
    void startCall (const juce::var* values, int numValues, juce::uint32 sentAt);

    std::atomic<bool> handedOver { false };
    std::atomic<juce::uint32> handedAt { 0 };
    const int delay;
    const juce::var function;
    juce::CriticalSection pendingLock;
    std::unique_ptr<DelayedFunction> pending;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
};

/** The target in a watched broadcaster that forwards its messages to the receiver, through an
    optional function that turns them into the receiver's values (an array) or stops them. */
class SB::OtherBroadcasterTarget : public SB::TargetBase
{
public:
    OtherBroadcasterTarget (ScriptBroadcaster& parent, ScriptBroadcaster& receiver, const juce::var& transform, bool isSync, const juce::var& metadata);

    juce::Identifier getItemType() const override { return "Other Broadcaster"; }
    juce::Array<juce::var> createChildArray() const override { return { juce::var (receiverBroadcaster.get()) }; }
    juce::Result callSync (const juce::var* values, int numValues) override;

private:
    const bool isSync;
    juce::WeakReference<ScriptBroadcaster> parentBroadcaster, receiverBroadcaster;
    WeakCallbackHolder argTransformFunction;
};

/** The receiver's side of a link to other broadcasters: their current values are its states. */
class SB::OtherBroadcasterListener : public SB::ListenerBase
{
public:
    OtherBroadcasterListener (const juce::Array<ScriptBroadcaster*>& watched, const juce::var& metadata);

    juce::Identifier getItemType() const override { return "BroadcasterSource"; }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override { return watchedBroadcasters.size(); }
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase&) override { return juce::Result::ok(); }

private:
    juce::Array<juce::WeakReference<ScriptBroadcaster>> watchedBroadcasters;
};

/** The places in the scripts that send to the broadcaster ("sendMessage" calls and argument
    assignments), each recorded once. The interpreter records on the thread that parses or runs
    the script; the map reads on the message thread. */
class SB::ScriptCallListener : public SB::ListenerBase
{
public:
    /** One recorded place. */
    struct ScriptCallItem : public juce::ReferenceCountedObject
    {
        juce::WeakReference<Processor> processor;
        juce::Identifier functionId;
        juce::String fileName;
        int charNumber = 0;
    };

    ScriptCallListener (const juce::Identifier& function, const DebugableObjectBase::Location& location, Processor* p);

    /** false when the place was recorded already. */
    bool addLocation (const juce::Identifier& function, const DebugableObjectBase::Location& location, Processor* p);

    juce::Identifier getItemType() const override { return "ScriptFunctionCalls"; }
    juce::Array<juce::var> createChildArray() const override;
    juce::Result sendStatesTo (TargetBase&) override { return juce::Result::ok(); }

private:
    mutable juce::SpinLock lock;
    juce::ReferenceCountedArray<ScriptCallItem> callLocations;
};

/** Names a script object that calls the broadcaster as its callback. */
class SB::DebugableObjectListener : public SB::ListenerBase
{
public:
    DebugableObjectListener (ScriptBroadcaster& parent, DebugableObjectBase* caller, const juce::Identifier& callbackId);

    juce::Identifier getItemType() const override { return callbackId; }
    juce::Array<juce::var> createChildArray() const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    juce::WeakReference<DebugableObjectBase> caller;
    const juce::Identifier callbackId;
    juce::WeakReference<ScriptBroadcaster> parentBroadcaster;
};

//==============================================================================
/** Writes properties of its components from the tuple (component, property, value), or with a
    function per component; the component that sent the message is not written back. */
class SB::ComponentPropertyItem : public SB::TargetBase
{
public:
    ComponentPropertyItem (ScriptBroadcaster& b, const juce::var& object, const juce::Array<juce::Identifier>& ids, const juce::var& function, const juce::var& metadata);

    juce::Identifier getItemType() const override { return "ComponentProperties"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::componentProperties); }
    juce::Array<juce::var> createChildArray() const override;
    juce::Result callSync (const juce::var* values, int numValues) override;

private:
    juce::Result writeProperties (const juce::var& entry, const juce::var& value) const;

    juce::Array<juce::Identifier> propertyIds;
    std::unique_ptr<WeakCallbackHolder> optionalCallback;
};

/** Sets the value of its components: the last value of the tuple, or what a function returns
    per component. */
class SB::ComponentValueItem : public SB::TargetBase
{
public:
    ComponentValueItem (ScriptBroadcaster& b, const juce::var& object, const juce::var& function, const juce::var& metadata);

    /** A function gets the index and at most this many values. */
    static constexpr int maxFunctionValues = 5;

    juce::Identifier getItemType() const override { return "ComponentValue"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::componentValue); }
    juce::Result callSync (const juce::var* values, int numValues) override;

private:
    std::unique_ptr<WeakCallbackHolder> optionalCallback;
};

/** Runs one refresh operation on each of its components per message, and stamps the time of
    each for the map's blink display. */
class SB::ComponentRefreshItem : public SB::TargetBase
{
public:
    /** The stamp the map's display shares with the target. */
    struct RefCountedTime : public juce::ReferenceCountedObject
    {
        std::atomic<juce::uint32> lastRefreshTime { 0 };
    };

    ComponentRefreshItem (const juce::var& components, BroadcasterComponent::RefreshMode mode, const juce::String& modeName, const juce::var& metadata);

    /** The index of the mode's name ("repaint", "changed", "updateValueFromProcessorConnection",
        "loseFocus", "resetValueToDefault"; exact case), or -1. */
    static int getModeIndex (const juce::String& name);

    juce::Identifier getItemType() const override { return "ComponentRefreshItem"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::refreshBlink); }
    juce::Array<juce::var> createChildArray() const override;
    juce::Result callSync (const juce::var* values, int numValues) override;

private:
    juce::ReferenceCountedArray<RefCountedTime> refreshTimes;
    const juce::String refreshModeName;
    const BroadcasterComponent::RefreshMode refreshMode;
};

/** Writes the last value into one attribute of one module and marks its change slot. */
class SB::ModuleParameterSyncer : public SB::TargetBase
{
public:
    ModuleParameterSyncer (Processor& module, int parameterIndex, const juce::var& metadata);

    juce::Identifier getItemType() const override { return "ModuleParameterSyncer"; }
    juce::Array<juce::var> createChildArray() const override { return {}; }
    juce::Result callSync (const juce::var* values, int numValues) override;
    bool isRealtimeSafe() const override { return true; }

private:
    juce::WeakReference<Processor> module;
    // What a sync writes through: a realtime broadcast's too, while a builder may delete the
    // module on another thread.
    ScriptingObjects::LinkedModule linked;
    MainController* const mc;
    const int parameterIndex;
};

//==============================================================================
/** Sends (component, property id, value) when a watched property of a component's tree
    changes, on the changing thread. */
class SB::ComponentPropertyListener : public SB::ListenerBase
{
public:
    ComponentPropertyListener (const juce::var& metadata, const juce::Array<juce::Identifier>& ids);
    ~ComponentPropertyListener() override;

    /** Starts watching; the listener delivers each property once at once. */
    void addComponent (ScriptBroadcaster& b, const juce::var& component);

    juce::Identifier getItemType() const override { return "ComponentProperties"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::componentProperties); }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override;
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

    juce::String illegalPropertyId;

private:
    struct InternalListener;

    const juce::Array<juce::Identifier> propertyIds;
    juce::OwnedArray<InternalListener> items;
};

/** The components whose value notifications reach the broadcaster (it is their value
    listener). */
class SB::ComponentValueListener : public SB::ListenerBase
{
public:
    ComponentValueListener (ScriptBroadcaster& b, const juce::var& metadata, const juce::Array<juce::var>& components);
    ~ComponentValueListener() override;

    juce::Identifier getItemType() const override { return "ComponentValue"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::componentValue); }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override { return components.size(); }
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;
    bool hearsValueOf (const BroadcasterComponent& c) const override;

private:
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    juce::Array<juce::WeakReference<BroadcasterComponent>> components;
};

/** Sends (component id, visible) when a "visible" property changes in the component's tree or
    above it; visible only when it and every parent component show. */
class SB::ComponentVisibilityListener : public SB::ListenerBase
{
public:
    ComponentVisibilityListener (ScriptBroadcaster& b, const juce::var& metadata, const juce::Array<juce::var>& components);
    ~ComponentVisibilityListener() override;

    static juce::Array<juce::var> computeVisibility (const juce::ValueTree& componentTree);

    juce::Identifier getItemType() const override { return "ComponentVisibility"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::componentProperties); }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override { return items.size(); }
    juce::Array<juce::var> getInitialState (int index) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    struct InternalListener;
    juce::OwnedArray<InternalListener> items;
};

/** The components whose mouse events at a callback level reach the broadcaster. Removing the
    source removes its entries from the components. */
class SB::MouseEventListener : public SB::ListenerBase
{
public:
    MouseEventListener (ScriptBroadcaster& b, const juce::var& metadata, const juce::Array<juce::var>& components, int level);
    ~MouseEventListener() override;

    static const juce::StringArray& getCallbackLevels();

    juce::Identifier getItemType() const override { return "MouseEvents"; }
    juce::Array<juce::var> createChildArray() const override;
    juce::Result sendStatesTo (TargetBase&) override { return juce::Result::ok(); }

private:
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    juce::Array<juce::WeakReference<BroadcasterComponent>> components;
};

/** A context menu on its components whose choices send (component, item index); the item
    states come from a script function. */
class SB::ContextMenuListener : public SB::ListenerBase
{
public:
    ContextMenuListener (ScriptBroadcaster& b, const juce::var& metadata, const juce::Array<juce::var>& components, const juce::var& stateFunction,
                         const juce::StringArray& items);
    ~ContextMenuListener() override;

    /** Puts the menu on the components, in place of any other of the broadcaster's. */
    void addToComponents (bool useLeftClick);

    /** Asks the state function for "active", "enabled" and "text" of every item. */
    void refreshState();

    juce::Identifier getItemType() const override { return "ContextMenu"; }
    juce::Array<juce::var> createChildArray() const override { return {}; }
    juce::Result sendStatesTo (TargetBase&) override { return juce::Result::ok(); }
    void afterDelivery (const juce::Array<juce::var>&) override { refreshState(); }

    /** The items and their last states. The components' menu functions hold it by count: a
        menu is built on the message thread while the script's thread may delete this listener.
        Once the listener is gone the menu has no items. */
    struct MenuState
    {
        explicit MenuState (const juce::StringArray& menuItems) : items (menuItems) {}

        juce::StringArray getItems() const;
        juce::var isTicked (int index) const;
        juce::var isEnabled (int index) const;
        juce::var getText (int index) const;

        const juce::StringArray items;
        std::atomic<bool> gone { false };
        mutable juce::SpinLock lock;
        juce::Array<bool> activeStates, enabledStates;
        juce::StringArray itemTexts;
    };

    juce::StringArray getItems() const { return state->getItems(); }
    juce::var isTicked (int index) const { return state->isTicked (index); }
    juce::var isEnabled (int index) const { return state->isEnabled (index); }
    juce::var getText (int index) const { return state->getText (index); }

private:
    const std::shared_ptr<MenuState> state;
    WeakCallbackHolder stateFunction;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    juce::Array<juce::WeakReference<BroadcasterComponent>> components;
};

/** The buttons of one radio group: a click sends the index of the button that is on; a
    delivered index switches the buttons. */
class SB::RadioGroupListener : public SB::ListenerBase
{
public:
    RadioGroupListener (ScriptBroadcaster& b, const juce::var& metadata, int radioGroup);
    ~RadioGroupListener() override;

    void addButton (const juce::var& button);
    int getNumButtons() const { return buttons.size(); }

    int currentIndex = -1;

    /** The position of the button among the group's, or -1. */
    int indexOfButton (const juce::var& button) const;

    juce::Identifier getItemType() const override { return "RadioGroup"; }
    void registerSpecialBodyItems (juce::Array<BodyKind>& kinds) const override { kinds.add (BodyKind::radioButton); }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override { return 1; }
    juce::Array<juce::var> getInitialState (int) const override { return { currentIndex }; }
    juce::Result sendStatesTo (TargetBase& target) override;
    void afterDelivery (const juce::Array<juce::var>& values) override;
    bool hearsValueOf (const BroadcasterComponent& c) const override;

private:
    const int radioGroup;
    juce::WeakReference<ScriptBroadcaster> broadcaster;
    juce::Array<juce::WeakReference<BroadcasterComponent>> buttons;
};

/** Sends (width, height) when the interface changes its size. */
class SB::InterfaceSizeListener : public SB::ListenerBase
{
public:
    InterfaceSizeListener (ScriptBroadcaster& b, const juce::var& metadata);
    ~InterfaceSizeListener() override;

    /** Registers with the content's size broadcaster, which calls at once with the size. */
    void attach();

    juce::Identifier getItemType() const override { return "InterfaceSizeListener"; }
    juce::Array<juce::var> createChildArray() const override;
    int getNumInitialStates() const override { return 1; }
    juce::Array<juce::var> getInitialState (int) const override;
    juce::Result sendStatesTo (TargetBase& target) override;

private:
    void sizeChanged (int width, int height);

    mutable juce::SpinLock argsLock;
    juce::Array<juce::var> args;
    ScriptBroadcaster& broadcaster;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InterfaceSizeListener)
};
} // namespace norvo::ScriptingObjects
