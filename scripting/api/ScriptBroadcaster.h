#pragma once

#include "engine/core/controller/FixedReport.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "scripting/api/BroadcasterComponent.h"
#include "scripting/api/MessageThreadTicker.h"
#include "norvoscript/AssignableDotObject.h"
#include "norvoscript/BypassableBroadcaster.h"
#include "norvoscript/ScriptValueKeepers.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/ScriptValueHolder.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

namespace norvo::ScriptingObjects
{
/** "Broadcaster": the publish-subscribe object of scripts. It holds a tuple of values, plain or
    named, and delivers it to its targets (script callbacks, delayed callbacks, components, other
    broadcasters) when a script sends a message or an attached source fires.

    Threads: API methods run on the thread that runs the script. Sends come from any thread: a
    synchronous one delivers on the sending thread, an asynchronous one through the scripting
    thread pool, and from an audio thread through the broadcaster's own hand-over, which
    allocates nothing (a synchronous one too, out of realtime mode). The tuple is replaced under the value lock's write side, and what it held
    before is let go of on the scripting thread, inside the engine's change scope (see
    replacedValues); the lists of sources and targets change only while no delivery reads them
    (a change made from inside a delivery waits until that delivery ends, and the removed item
    is called no more). A send in realtime mode allocates nothing (a tuple of more than sixteen
    values is copied into room made with the broadcaster for a few sends at once; one finding
    none on the audio thread is dropped and reported) and takes only the value lock's short
    write side and the lists' read side. */
class ScriptBroadcaster : public ConstScriptingObject,
                          public WeakCallbackHolder::CallableObject,
                          public AssignableDotObject,
                          public BypassableBroadcaster,
                          public ScriptValueHolder,
                          private FixedReportFollower
{
public:
    /** The id, comment, colour, priority, tags and visibility of a broadcaster or an item. */
    struct Metadata
    {
        Metadata() = default;

        /** From a text (the id) or an object; mustBeValid reports an empty or missing id. */
        Metadata (const juce::var& source, bool mustBeValid);

        /** h = h * 101 + code point over the text, wrapping. */
        static juce::int64 hashOf (const juce::String& text) noexcept;

        /** The metadata as the object it can be read from again. */
        juce::var toJSON() const;

        juce::Result error = juce::Result::ok();
        juce::String comment;
        juce::Identifier id;
        juce::int64 hash = 0;
        juce::uint32 colour = 0xffd3d3d3;
        int priority = 0;
        juce::Array<juce::Identifier> tags;
        bool visible = true;
    };

    /** Every source and target: its metadata, its kind and the values a map shows for it. */
    class ItemBase
    {
    public:
        explicit ItemBase (const Metadata& m) : metadata (m) {}
        virtual ~ItemBase() = default;

        virtual juce::Identifier getItemType() const = 0;
        virtual juce::Array<juce::var> createChildArray() const = 0;

        /** The bodies a map of the broadcaster builds for this item's child values. They are
            interface components, so the item names their kinds and the map's layer builds them. */
        enum class BodyKind
        {
            componentProperties,
            componentValue,
            radioButton,
            primitiveArray,
            moduleParameters,
            processingSpec,
            complexDataEditor,
            refreshBlink
        };

        /** Adds the kinds of the item's own bodies; by default it has none. */
        virtual void registerSpecialBodyItems (juce::Array<BodyKind>&) const {}

        Metadata metadata;

        /** Set when the item leaves its list; a delivery under way passes it over. */
        std::atomic<bool> removed { false };

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ItemBase)
    };

    /** A receiver of the value tuple. */
    class TargetBase : public ItemBase
    {
    public:
        TargetBase (const juce::var& object, const juce::var& function, const juce::var& metadataSource);

        juce::Array<juce::var> createChildArray() const override;

        /** Delivers one tuple on the calling thread; a failure stops the delivery after it. */
        virtual juce::Result callSync (const juce::var* values, int numValues) = 0;

        /** Whether callSync may run on the audio thread (an inline function, a module write). */
        virtual bool isRealtimeSafe() const { return false; }

        juce::var obj;
        /** Switched by the debugger view; read by deliveries on any thread. */
        std::atomic<bool> enabled { true };
        DebugableObjectBase::Location location;
        juce::int64 callId = 0;
    };

    /** An event source: the states it hands to a new target. */
    class ListenerBase : public ItemBase
    {
    public:
        explicit ListenerBase (const juce::var& metadataSource) : ItemBase (Metadata (metadataSource, false)) {}

        virtual int getNumInitialStates() const { return 0; }
        virtual juce::Array<juce::var> getInitialState (int) const { return {}; }
        virtual juce::Result sendStatesTo (TargetBase& target) = 0;

        /** Called after every delivery outside realtime mode (radio groups, context menus). */
        virtual void afterDelivery (const juce::Array<juce::var>&) {}

        /** Whether the component's value changes reach the broadcaster through this source. */
        virtual bool hearsValueOf (const BroadcasterComponent&) const { return false; }
    };

    class ScriptTarget;
    class DelayedItem;
    class DelayedFunction;
    class OtherBroadcasterTarget;
    class OtherBroadcasterListener;
    class ScriptCallListener;
    class DebugableObjectListener;
    class ComponentPropertyItem;
    class ComponentValueItem;
    class ComponentRefreshItem;
    class ModuleParameterSyncer;
    class ComponentPropertyListener;
    class ComponentValueListener;
    class ComponentVisibilityListener;
    class MouseEventListener;
    class ContextMenuListener;
    class RadioGroupListener;
    class InterfaceSizeListener;
    class ModuleParameterListener;
    class RoutingMatrixListener;
    class EngineStateSource;
    class ProcessingSpecSource;
    class NonRealtimeSource;
    class ComplexDataListener;
    class EqListener;
    class SamplemapListener;

    /** The debugger's live view of the broadcaster; the interface layer defines and registers it. */
    class Display;

    ScriptBroadcaster (Processor* owner, const juce::var& defaultValues);
    ~ScriptBroadcaster() override;

    juce::Identifier getObjectName() const override;

    //==============================================================================
    /** The entry of every send: one value, or an array of one value per argument. Returns the
        result of the delivery this send made on the calling thread; a send that delivered nothing
        here (the values did not change, or the delivery was handed on) succeeds. */
    juce::Result sendMessageInternal (const juce::var& args, bool isSync);

    /** A send of the values, one per argument (numValues is getNumValues(), read by the caller).
        Any thread, the audio thread too: allocates nothing there. */
    juce::Result sendValues (const juce::var* values, int numValues, bool isSync);

    /** Calls the targets in priority order with the values; stops at the first failure. */
    juce::Result deliverToTargets (const juce::var* values, int numValues);
    juce::Result deliverToTargets (const juce::Array<juce::var>& values) { return deliverToTargets (values.getRawDataPointer(), values.size()); }

    /** A synchronous delivery: on the message thread without the script lock it runs under that
        lock, here or in the scripting pool's turn. */
    juce::Result deliverUnderScriptLock (const juce::var* values, int numValues);
    juce::Result deliverUnderScriptLock (const juce::Array<juce::var>& values) { return deliverUnderScriptLock (values.getRawDataPointer(), values.size()); }

    void sendMessageWithDelay (const juce::var& args, int delayMs);
    /** Sends the values that stand again, as a new message would. Any thread: allocates nothing
        on an audio thread. */
    void resendLastMessage (const juce::var& syncMode) override;

    /** Delivers the default values, which do not become the last ones; from an audio thread out
        of realtime mode through the hand-over, as a synchronous send there. */
    void reset();

    bool isBypassed() const override { return bypassed.load(); }
    void setBypassed (bool shouldBeBypassed) override { setBypassed (shouldBeBypassed, false, false); }
    void setBypassed (bool shouldBeBypassed, bool resend, bool isSync);

    //==============================================================================
    bool addListener (const juce::var& object, const juce::var& metadata, const juce::var& function);
    bool addDelayedListener (int delayMs, const juce::var& object, const juce::var& metadata, const juce::var& function);
    bool removeListener (const juce::var& metadata);
    bool removeSource (const juce::var& metadata);
    void removeAllListeners();
    void removeAllSources();
    void callWithDelay (int delayMs, const juce::var& argArray, const juce::var& function);
    void attachToOtherBroadcaster (const juce::var& broadcasters, const juce::var& transform, bool isSync, const juce::var& metadata);

    bool addComponentPropertyListener (const juce::var& components, const juce::var& propertyIds, const juce::var& metadata, const juce::var& function);
    bool addComponentValueListener (const juce::var& components, const juce::var& metadata, const juce::var& function);
    bool addComponentRefreshListener (const juce::var& components, const juce::var& refreshMode, const juce::var& metadata);
    bool addModuleParameterSyncer (const juce::var& moduleId, const juce::var& parameter, const juce::var& metadata);
    void attachToComponentProperties (const juce::var& components, const juce::var& propertyIds, const juce::var& metadata);
    void attachToComponentValue (const juce::var& components, const juce::var& metadata);
    void attachToComponentVisibility (const juce::var& components, const juce::var& metadata);
    void attachToComponentMouseEvents (const juce::var& components, const juce::var& callbackLevel, const juce::var& metadata);
    void attachToContextMenu (const juce::var& components, const juce::var& stateFunction, const juce::var& items, const juce::var& metadata, bool useLeftClick);
    void attachToRadioGroup (int radioGroup, const juce::var& metadata);
    void attachToInterfaceSize (const juce::var& metadata);
    void refreshContextMenuState();
    void attachToModuleParameter (const juce::var& moduleIds, const juce::var& parameterIds, const juce::var& metadata);
    void attachToRoutingMatrix (const juce::var& moduleIds, const juce::var& metadata);
    void attachToProcessingSpecs (const juce::var& metadata);
    void attachToNonRealtimeChange (const juce::var& metadata);
    void attachToComplexData (const juce::String& dataTypeAndEvent, const juce::var& moduleIds, const juce::var& dataIndexes, const juce::var& metadata);
    void attachToEqEvents (const juce::var& moduleIds, const juce::var& eventTypes, const juce::var& metadata);
    void attachToSampleMap (const juce::var& moduleIds, const juce::var& eventTypes, const juce::var& metadata);

    /** The asynchronous send of an engine source: a script error it raises is logged, never
        dropped. */
    void sendFromSource (const juce::var& args, bool isSync = false);

    //==============================================================================
    /** Registration of a new item: its metadata error is posted; a source's initial states go
        to every target. */
    void registerItem (ItemBase& item);

    /** The current state for a new target (from the sources, or the values when they are all
        defined), before it is inserted by priority. */
    void initialiseTarget (TargetBase& target);

    /** Posts the failure to the error broadcaster and to the module's console. */
    void postItemError (ItemBase* item, const juce::String& text);
    void fixedReportArrived (const void* item, const juce::String& text) override;

    /** (item, text) of the last failure. */
    LambdaBroadcaster<ItemBase*, juce::String> errorBroadcaster;

    int getNumValues() const noexcept { return defaultValues.size(); }
    const juce::Array<juce::var>& getDefaultValues() const noexcept { return defaultValues; }

    /** Makes the broadcaster the component's value listener, reporting a broadcaster it takes
        the place of; removeValueListenerFrom lets go of it again unless another source still
        hears it. */
    void becomeValueListenerOf (BroadcasterComponent& c);
    void removeValueListenerFrom (BroadcasterComponent& c, const ListenerBase* leaving);
    const Metadata& getMetadata() const noexcept { return metadata; }

    /** A copy of the current tuple, read under the value lock. */
    juce::Array<juce::var> getLastValues() const;

    /** Deliveries so far (the debugger's header flashes when it moves). Any thread. */
    int getMessageCounter() const noexcept { return messageCounter.load(); }

    /** While set, a delivery on the scripting or loading thread stops there as at a breakpoint
        until the debugger resumes it. */
    void setBreakpoint (bool shouldStop) noexcept { breakpointSet.store (shouldStop); }
    bool hasBreakpoint() const noexcept { return breakpointSet.load(); }

    /** The current values as the debugger's value field shows them: one-line JSON without the
        outer brackets. */
    juce::String getValueText() const;

    /** The longest a typed value may run while it is read. */
    static constexpr int maxTextReadingMs = 1000;

    /** Reads the text inside "[" and "]" with a plain script engine that stops after
        maxTextReadingMs; a text that does not read is the error. Any thread. */
    static juce::Result readValuesFromText (const juce::String& text, juce::var& values);

    /** Sends values read from a text asynchronously; the wrong number of values is the error. */
    juce::Result sendValuesReadFromText (const juce::var& values);

    /** Reads the text and sends its values on the calling thread. */
    juce::Result sendFromText (const juce::String& text);

    /** The items, copied under the lists' read side, for the debugger and the map. */
    juce::Array<juce::WeakReference<ItemBase>> getTargets() const;
    juce::Array<juce::WeakReference<ItemBase>> getSources() const;

    /** Calls f with each target that is not being removed, in order, while the lists cannot
        change: a removed item is deleted only after, so f sees each one whole. f only reads or
        switches the target and takes no lock the script's thread may hold. Not for the audio
        thread. */
    void forEachTarget (const std::function<void (TargetBase&)>& f) const;

    bool isRealtimeMode() const noexcept { return realtimeMode.load(); }
    bool isQueueEnabled() const noexcept { return queueEnabled.load(); }
    bool isForceSend() const noexcept { return forceSend.load(); }
    bool isForceSynchronous() const noexcept { return forceSynchronousExecution.load(); }
    void setForceSynchronous (bool shouldForce) noexcept { forceSynchronousExecution.store (shouldForce); }
    void setQueueEnabled (bool shouldQueue) noexcept { queueEnabled.store (shouldQueue); }
    void setRealtimeMode (bool shouldBeRealtime) noexcept { realtimeMode.store (shouldBeRealtime); }

    /** The reply of a method that was misused: to the module's console, with the object's name. */
    void reportError (const juce::String& text) const;

    /** Components by value, id text or array; what resolves to no component is dropped. */
    juce::Array<juce::var> resolveComponents (const juce::var& components) const;
    BroadcasterContent* getContent() const;

    //==============================================================================
    // The callable object: a broadcaster may be any object's callback.
    juce::Result callWithArguments (NorvoJavascriptEngine& engine, const juce::var::NativeFunctionArgs& args, juce::var* returnValue) override;
    bool allowsCountedReference() const override { return false; }

    /** A call as any object's callback: with a radio-group source a button and its value,
        otherwise one argument per value. */
    juce::Result handleCall (const juce::var* arguments, int numArguments);
    bool isRealtimeSafe() const override { return realtimeMode.load(); }
    void addCallSource (DebugableObjectBase* caller, const juce::Identifier& callbackId) override;
    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    // Member access through the argument names.
    bool assignMember (const juce::Identifier& id, const juce::var& newValue) override;
    juce::var readMember (const juce::Identifier& id) const override;

    /** The engine tells where a script sends ("sendMessage") or assigns an argument. */
    void noteFunctionCallSite (const juce::Identifier& function, const DebugableObjectBase::Location& location) override;

    // Its values, last message and listener objects may hold the broadcaster itself.
    void visitScriptValues (const std::function<void (const juce::var&)>& visit) const override;
    void releaseScriptValues() override;

    int getNumChildElements() const override { return getNumValues(); }
    DebugInformationBase::Ptr getChildElement (int index) override;

private:
    friend class DelayedFunction;

    // Under the ticker's lock: copies the delayed message out. The call it returns hands the send
    // to the script's thread, which finds the broadcaster under the script lock, or gone.
    std::function<void()> tickDelayedSend();

    // Takes the sources out of the list under the item lock and deletes them outside it, as a
    // source's end waits for its send under way, which waits for that lock.
    void letGoOfSources();

    // Hands an asynchronous delivery to the scripting thread pool; from an audio thread the
    // hand-over goes to the message thread first. The job clears the pending flag once it runs;
    // without one (a reset's) it delivers the values given, otherwise those only while the queue
    // is on, and else the values that stand when it runs.
    void queueDeliveryJob (juce::Array<juce::var> jobValues, std::atomic<bool> ScriptBroadcaster::*pending = &ScriptBroadcaster::asyncPending);
    void onAudioThreadHandOver();

    // What the audio thread does not send: a wrong number of values, and binary data or a native
    // function, which are copied whole, allocating. It only marks the refusal and wakes the
    // hand-over, which reports it on the message thread. The audio thread: allocates nothing.
    enum AudioRefusal : int
    {
        wrongNumberOfValues = 1,
        allocatingCopy = 2,
        noRoom = 4,
        unsafeTarget = 8,
        unknownMember = 16,
        callWithWrongNumberOfValues = 32,
        noTupleRoom = 64,
        ringStopped = 128
    };

    void refuseOnAudioThread (AudioRefusal refusal) const;

    // A member the broadcaster has not: its text is made here, or on the audio thread only its
    // name is copied into fixed room for the hand-over to report. Any thread.
    void reportUnknownMember (const juce::Identifier& id) const;
    static juce::String unknownMemberText (const juce::String& name);

    // A realtime delivery on the audio thread passes over a target that would run script code
    // or allocate there, and names the last one passed over for the hand-over to report. The
    // audio thread: allocates nothing.
    void passOverOnAudioThread (const TargetBase& target);

    // Starts the delayed calls the audio thread handed over, with the values as they stand now.
    // Message thread.
    void startHandedDelayedCalls();

    // A send or member write on the audio thread whose replaced values its room would not take
    // is dropped whole and counted; the hand-over says how many. The audio thread: allocates
    // nothing.
    juce::Result dropOnAudioThread();

    // Puts the value in the tuple's place under the value lock's write side, which the caller
    // holds; an array or object it replaces (on the audio thread a text too, which would free
    // memory there) is kept for the scripting thread. A value the audio thread kept that is sent
    // again goes back into the place with that hold, so values sent in turn keep one place each
    // however often they come. Any thread, the audio thread too.
    void storeValue (int index, const juce::var& value, bool audioThread);

    // Moves a value the broadcaster lets go of into replacedValues, for the scripting thread;
    // from the audio thread into audioReplaced, allocating nothing, once audioRoomTakes said it
    // fits. Under the value lock's write side.
    void keepReplaced (juce::var& value, bool audioThread);

    // Moves what audioReplaced keeps of this value (the same array or object, an equal text)
    // into the empty place; false where it keeps none. Under the value lock's write side.
    bool takeBackKept (const juce::var& value, juce::var& place);
    int findKept (const juce::var& value) const;

    // Whether audioReplaced has room for what storing the values in the places from first on
    // lets go of (more values than it holds, none sent again before the scripting thread let go
    // of them, fill it). Under the value lock's write side.
    bool audioRoomTakes (const juce::var* values, int first, int numValues) const;
    void queueReleaseOfReplaced();
    void releaseReplacedValues();

    // The objects of the targets a change removed go to replacedValues before the targets go;
    // never on the audio thread, which leaves removals to the message thread.
    void keepValuesOfRemovedTargets (juce::OwnedArray<ItemBase>& removed);

    void insertTarget (std::unique_ptr<TargetBase> target, bool byPriority);
    void appendSource (std::unique_ptr<ListenerBase> source);
    bool removeItemWithHash (bool fromTargets, juce::int64 hash);

    // Runs a change of the lists under their write side, or after the delivery under way on
    // this thread; removed items are deleted after the lock is released.
    void changeItems (std::function<void (juce::OwnedArray<ItemBase>& removed)> change);
    void applyPendingChanges();
    bool isDeliveringOnThisThread() const noexcept;

    struct DeliveryScope;
    struct PendingMark;
    class TupleCopy;

    // A slot of audioTupleRoom for a tuple of more values than a copy keeps on the stack, or
    // null while every slot is taken (sends nested that deep). Any thread: allocates nothing.
    juce::var* takeTupleRoom() noexcept;
    void giveBackTupleRoom (juce::var* slot) noexcept;

    template <class T>
    T* findFirstSource() const;

    bool onAudioThread() const;

    std::atomic<bool> forceSynchronousExecution { false };
    std::atomic<bool> sendMessageForUndefinedArgs { false };
    Metadata metadata;
    std::atomic<bool> bypassed { false };
    std::atomic<bool> realtimeMode { false };
    std::atomic<bool> queueEnabled { false };
    std::atomic<bool> forceSend { false };
    juce::CriticalSection delayLock;
    std::unique_ptr<DelayedFunction> pendingDelayedCall;
    std::atomic<bool> asyncPending { false };
    juce::var delayedMessage;

    // Made with the broadcaster from the owner, on its thread: a tick names the module by it, as
    // the module may go on another thread while the tick's send is handed over.
    const juce::WeakReference<Processor> sendingModule;
    const bool hasScriptModule;

    // Ticks the delayed send on the message thread; left first in the destructor.
    std::shared_ptr<MessageThreadTicker> delayedSend = MessageThreadTicker::create ([this] { return tickDelayedSend(); });
    juce::Array<juce::Identifier> argumentIds;
    mutable SpinReadWriteLock valueLock;
    juce::Array<juce::var> defaultValues;
    juce::Array<juce::var> lastValues;
    bool replaceThisReference = true;

    // What the tuple and the removed targets held before, kept until the scripting thread lets go
    // of it inside the engine's change scope: a send off a run of the script (a module source's on
    // the message thread, the offline switch's on the audio thread) that let go of it at once
    // might do so while a ring pass reads, after the pass counted that hold as one from inside and
    // before it looks at the reference count, so a container a script value still holds would
    // look unheld and be emptied. Visited with the tuple; under the value lock. The audio thread
    // keeps into room of its own made beforehand, which what other threads keep never takes.
    juce::Array<juce::var> replacedValues;
    std::vector<juce::var> audioReplaced;
    int replacedRoom = 0;

    // The keepers of the engine that made it: what it lets go of is dropped beside that
    // engine's runs.
    std::shared_ptr<ScriptValueKeepers> engineKeepers;

    // The engine that made it, whose end lets go of the sources: a source on the audio thread
    // would otherwise run the targets while the engine goes.
    juce::WeakReference<NorvoJavascriptEngine> engine;
    std::atomic<bool> releaseQueued { false };
    std::atomic<bool> releaseWanted { false };
    mutable std::atomic<int> audioRefusals { 0 };

    // The name of the last unknown member the audio thread met, cut to the room; whoever sets
    // the flag first writes or reads it, the other leaves it.
    static constexpr size_t unknownNameRoom = 64;
    mutable char unknownMemberName[unknownNameRoom] {};
    mutable std::atomic<bool> unknownNameInUse { false };
    std::atomic<int> droppedAudioSends { 0 };
    std::atomic<juce::int64> passedOverTarget { 0 };
    std::atomic<bool> delayedCallsHanded { false };
    std::atomic<bool> resetHanded { false };

    // The order of the audio thread's resets and asynchronous sends handed over: each takes the
    // next number, so the hand-over queues the two in the order the script made their last ones.
    std::atomic<juce::uint32> handedCount { 0 };
    std::atomic<juce::uint32> resetHandedAt { 0 }, sendHandedAt { 0 };

    // Made with the broadcaster for tuples of more than sixteen values, which the audio thread's
    // realtime sends copy into in place of the heap: numTupleSlots slots of getNumValues() values
    // each, a slot taken while its flag is set.
    static constexpr int numTupleSlots = 8;
    std::vector<juce::var> audioTupleRoom;
    std::atomic<bool> tupleSlotTaken[numTupleSlots] {};

    mutable SpinReadWriteLock itemLock;
    juce::OwnedArray<ListenerBase> sources;
    juce::OwnedArray<TargetBase> targets;

    juce::SpinLock pendingLock;
    std::vector<std::function<void (juce::OwnedArray<ItemBase>&)>> pendingChanges;

    std::atomic<int> messageCounter { 0 };
    std::atomic<bool> breakpointSet { false };

    struct AudioThreadHandOver : public LockfreeAsyncUpdater
    {
        explicit AudioThreadHandOver (ScriptBroadcaster& b)
            : LockfreeAsyncUpdater (b.getOwningProcessor() != nullptr ? b.getOwningProcessor()->getMainController() : nullptr), owner (b)
        {
        }
        ~AudioThreadHandOver() override { cancelAndWait(); }
        void handleAsyncUpdate() override { owner.onAudioThreadHandOver(); }
        ScriptBroadcaster& owner;
    };

    mutable AudioThreadHandOver audioHandOver { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptBroadcaster)
};
} // namespace norvo::ScriptingObjects
