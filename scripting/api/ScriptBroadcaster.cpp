#include "scripting/api/ScriptBroadcaster.h"

#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptBroadcaster_Items.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptNotificationMode.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "norvoscript/ScriptValueRelease.h"

#include <cstring>
#include <optional>

namespace norvo::ScriptingObjects
{
using KT = MainController::KillStateHandler::TargetThread;

namespace
{
ScriptBroadcaster& self (ApiClass& c) { return static_cast<ScriptBroadcaster&> (c); }

// A listener or a source registered makes its item, a removal frees it, and both may wait for
// the lists' lock; a delayed send or call starts a timer, whose list belongs to the message
// thread. An audio thread does none of that: from a realtime callback it is the script's error.
ScriptBroadcaster& offTheAudioThread (ApiClass& c, const char* call)
{
    return ApiHelpers::registering<ScriptBroadcaster> (c, call);
}

const juce::Identifier sendMessageId ("sendMessage");

bool isDefined (const juce::var& v) { return ! (v.isVoid() || v.isUndefined()); }

// Whether a ring pass may count the value as held from inside: an array or an object.
bool isContainer (const juce::var& v) { return v.isArray() || v.isObject(); }

// Whether copying the value allocates: binary data and native functions are copied whole.
bool copiesByAllocating (const juce::var& v) { return v.isBinaryData() || v.isMethod(); }

const juce::String allocatingCopyRefused ("binary data or a native function is not sent on the audio thread, as copying it allocates");

juce::String wrongNumberOfValuesText (int expected) { return "argument amount mismatch. Expected: " + juce::String (expected); }

// Made before any audio thread runs: a call there with the wrong number of values is refused
// with it, and the hand-over reports the count expected.
const juce::Result callMismatch = juce::Result::fail ("argument amount mismatch for connected callback");

const juce::Result noTupleRoomRefused = juce::Result::fail ("a send of more than 16 values on the audio thread was dropped, as every room for its values was taken by sends under way");

// Whether letting go of the value may free memory, which the audio thread does not.
bool holdsStorage (const juce::var& v)
{
    return ! (v.isVoid() || v.isUndefined() || v.isBool() || v.isInt() || v.isInt64() || v.isDouble());
}

// Whether the audio thread's room keeps the two as one: the same array or object, or equal
// texts. An array's holder is no object the framework hands out: its element list tells it.
bool keptAsOne (const juce::var& kept, const juce::var& value)
{
    if (isContainer (value))
        return kept.getArray() == value.getArray() && kept.getObject() == value.getObject();

    return value.isString() && kept.isString() && kept.toString() == value.toString();
}

// The broadcasters delivering on this thread, innermost last; a change of one of their lists
// made from inside its own delivery must wait for the delivery to end.
constexpr int maxNestedDeliveries = 32;
thread_local const ScriptBroadcaster* deliveringBroadcasters[maxNestedDeliveries] {};
thread_local int numDeliveringBroadcasters = 0;

// How often the message being delivered on this thread was handed on from broadcaster to
// broadcaster, at once or through queued jobs, which carry the count with them: attached
// broadcasters that pass a message round a ring stop there instead of running for ever.
constexpr int maxDeliveryHops = 256;
thread_local int deliveryHops = 0;

// Set once the message being delivered on this thread reached the ring stop, until the delivery
// that began its chain ends. Every hand-on of the chain stops at once from then on: a target
// that sends more than once per message would otherwise make the ring a tree of 2^256
// deliveries.
thread_local bool chainStopped = false;

// Made by a delivery or a queued job: the one that begins a chain on this thread (no message is
// being delivered here yet) ends its stop when it ends. A job carries the stop of the chain that
// queued it.
struct ChainScope
{
    explicit ChainScope (int hops, bool stopped = false) : begins (deliveryHops == 0), previousHops (deliveryHops)
    {
        deliveryHops = hops;
        chainStopped = chainStopped || stopped;
    }

    ~ChainScope()
    {
        deliveryHops = previousHops;

        if (begins)
            chainStopped = false;
    }

    const bool begins;
    const int previousHops;

    JUCE_DECLARE_NON_COPYABLE (ChainScope)
};

// Made before any audio thread runs, so a refusal there allocates nothing.
const juce::Result ringStop = juce::Result::fail ("the message was passed on " + juce::String (maxDeliveryHops)
                                                  + " times in a row and stops here: attached broadcasters pass it round a ring");

} // namespace

//==============================================================================
// The tuple handed to targets: on the stack for up to sixteen values, so that a realtime send
// allocates nothing; more go into a slot of the broadcaster's room on an audio thread, and on the
// heap elsewhere.
class ScriptBroadcaster::TupleCopy
{
public:
    static constexpr int maxLocal = 16;

    TupleCopy (ScriptBroadcaster& b, int n, bool audioThread) : owner (b), size (n)
    {
        if (n <= maxLocal)
            return;

        if (audioThread)
            room = b.takeTupleRoom();
        else
            heap.resize ((size_t) n);
    }

    ~TupleCopy()
    {
        if (room == nullptr)
            return;

        // what the slot holds the values hold too: letting go of it frees nothing here
        for (int i = 0; i < size; ++i)
            room[i] = juce::var();

        owner.giveBackTupleRoom (room);
    }

    /** False on an audio thread that found every slot taken. */
    bool hasRoom() const noexcept { return size <= maxLocal || room != nullptr || ! heap.empty(); }

    juce::var* data() noexcept { return size <= maxLocal ? local : (room != nullptr ? room : heap.data()); }
    int getSize() const noexcept { return size; }

    // Under the value lock, which the caller holds.
    void copyFrom (const juce::Array<juce::var>& values)
    {
        for (int i = 0; i < size; ++i)
            data()[i] = values.getReference (i);
    }

private:
    ScriptBroadcaster& owner;
    int size;
    juce::var* room = nullptr;
    juce::var local[maxLocal];
    std::vector<juce::var> heap;

    JUCE_DECLARE_NON_COPYABLE (TupleCopy)
};

juce::var* ScriptBroadcaster::takeTupleRoom() noexcept
{
    const auto n = (size_t) getNumValues();

    for (size_t slot = 0; slot < (size_t) numTupleSlots && audioTupleRoom.size() >= n * (slot + 1); ++slot)
        if (! tupleSlotTaken[slot].exchange (true, std::memory_order_acquire))
            return audioTupleRoom.data() + slot * n;

    return nullptr;
}

void ScriptBroadcaster::giveBackTupleRoom (juce::var* slot) noexcept
{
    const auto index = (size_t) (slot - audioTupleRoom.data()) / (size_t) getNumValues();
    tupleSlotTaken[index].store (false, std::memory_order_release);
}

//==============================================================================
juce::int64 ScriptBroadcaster::Metadata::hashOf (const juce::String& text) noexcept
{
    juce::uint64 h = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (juce::uint64) p.getAndAdvance();

    return (juce::int64) h;
}

ScriptBroadcaster::Metadata::Metadata (const juce::var& given, bool mustBeValid)
{
    const auto obj = forWholeWalk (given);

    if (obj.isString())
    {
        colour = 0xff808080;
        const auto text = obj.toString();

        if (text.isNotEmpty())
        {
            id = juce::Identifier (text);
            hash = hashOf (text);
        }
        else if (mustBeValid)
            error = juce::Result::fail ("metadata string must not be empty");

        return;
    }

    if (mustBeValid)
    {
        if (! obj.isObject())
            error = juce::Result::fail ("metadata must be a JSON object with `id`, [`commment` and `colour`]");
        else if (obj["id"].toString().isEmpty())
            error = juce::Result::fail ("metadata must have at least a id property");
    }

    priority = saturatingInt (obj["priority"]);
    comment = obj["comment"].toString();

    if (auto* a = obj["tags"].getArray())
        for (auto& t : *a)
            if (t.toString().isNotEmpty())
                tags.add (juce::Identifier (t.toString()));

    const auto idText = obj["id"].toString();

    if (idText.isNotEmpty())
        id = juce::Identifier (idText);

    hash = hashOf (idText);

    auto* d = obj.getDynamicObject();
    visible = d != nullptr && d->hasProperty ("visible") ? (bool) obj["visible"] : true;

    if (d == nullptr || ! d->hasProperty ("colour"))
        colour = 0xffd3d3d3;
    else if ((juce::uint32) saturatingInt64 (obj["colour"]) == 0xFFFFFFFFu)
        colour = juce::Colour ((juce::uint32) (juce::uint64) hash).withBrightness (0.7f).withSaturation (0.6f).getARGB();
    else
        colour = getColourValueFromVar (obj["colour"]);
}

juce::var ScriptBroadcaster::Metadata::toJSON() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id.toString());
    o->setProperty ("comment", comment);
    o->setProperty ("colour", (juce::int64) colour);

    juce::Array<juce::var> tagTexts;

    for (auto& t : tags)
        tagTexts.add (t.toString());

    o->setProperty ("tags", tagTexts);
    return juce::var (o);
}

//==============================================================================
ScriptBroadcaster::TargetBase::TargetBase (const juce::var& object, const juce::var& function, const juce::var& m)
    : ItemBase (Metadata (m, true)), obj (object)
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (function.getObject()))
        location = d->getLocation();
}

juce::Array<juce::var> ScriptBroadcaster::TargetBase::createChildArray() const
{
    if (auto* a = obj.getArray())
        return *a;

    return { obj };
}

//==============================================================================
struct ScriptBroadcaster::DeliveryScope
{
    explicit DeliveryScope (ScriptBroadcaster& b) : owner (b), read (b.itemLock)
    {
        if (numDeliveringBroadcasters < maxNestedDeliveries)
            deliveringBroadcasters[numDeliveringBroadcasters] = &b;

        ++numDeliveringBroadcasters;
    }

    ~DeliveryScope()
    {
        --numDeliveringBroadcasters;
        read.reset();

        // changes made by the targets of this delivery wait for its end; an audio thread leaves
        // them to the message thread, which deletes what they remove
        if (owner.isDeliveringOnThisThread())
            return;

        if (owner.onAudioThread())
            owner.audioHandOver.triggerAsyncUpdate();
        else
            owner.applyPendingChanges();
    }

    ScriptBroadcaster& owner;
    std::optional<SpinReadWriteLock::ReadScope> read;
};

bool ScriptBroadcaster::isDeliveringOnThisThread() const noexcept
{
    for (int i = 0; i < juce::jmin (numDeliveringBroadcasters, maxNestedDeliveries); ++i)
        if (deliveringBroadcasters[i] == this)
            return true;

    return false;
}

bool ScriptBroadcaster::onAudioThread() const
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return isAudioOrExportThread (mc);
}

//==============================================================================
ScriptBroadcaster::ScriptBroadcaster (Processor* owner, const juce::var& given)
    : ConstScriptingObject (owner, 0), sendingModule (owner), hasScriptModule (dynamic_cast<JavascriptProcessor*> (owner) != nullptr)
{
    // made by a run of the owner's engine, which stands meanwhile
    if (auto* e = ScriptingObjects::getScriptEngineOf (owner))
    {
        engine = e;
        engineKeepers = e->getValueKeepers();
        e->getEndBroadcaster().addListener<ScriptBroadcaster> (
            *this, [] (ScriptBroadcaster& b, bool) { b.letGoOfSources(); }, false);
    }

    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto v = forWholeWalk (given);
    using A = const juce::var*;

    addFunction ("addListener", 3, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "addListener").addListener (a[0], a[1], a[2]); });
    addFunction ("addDelayedListener", 4, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "addDelayedListener").addDelayedListener (saturatingInt (a[0]), a[1], a[2], a[3]); });
    addFunction ("addComponentPropertyListener", 4, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "addComponentPropertyListener").addComponentPropertyListener (a[0], a[1], a[2], a[3]); });
    addFunction ("addComponentValueListener", 3, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "addComponentValueListener").addComponentValueListener (a[0], a[1], a[2]); });
    addFunction ("addComponentRefreshListener", 3, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "addComponentRefreshListener").addComponentRefreshListener (a[0], a[1], a[2]); });
    addFunction ("addModuleParameterSyncer", 3, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "addModuleParameterSyncer").addModuleParameterSyncer (a[0], a[1], a[2]); });
    addFunction ("removeListener", 1, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "removeListener").removeListener (a[0]); });
    addFunction ("removeSource", 1, [] (ApiClass& c, A a) -> juce::var { return offTheAudioThread (c, "removeSource").removeSource (a[0]); });
    addFunction ("removeAllListeners", 0, [] (ApiClass& c, A) -> juce::var { offTheAudioThread (c, "removeAllListeners").removeAllListeners(); return {}; });
    addFunction ("removeAllSources", 0, [] (ApiClass& c, A) -> juce::var { offTheAudioThread (c, "removeAllSources").removeAllSources(); return {}; });
    addFunction ("reset", 0, [] (ApiClass& c, A) -> juce::var { self (c).reset(); return {}; });
    addFunction ("sendMessage", 2, [] (ApiClass& c, A a) -> juce::var { self (c).sendMessageInternal (a[0], (bool) a[1]); return {}; });
    addFunction ("sendMessageWithDelay", 2, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "sendMessageWithDelay").sendMessageWithDelay (a[0], saturatingInt (a[1])); return {}; });
    addFunction ("sendAsyncMessage", 1, [] (ApiClass& c, A a) -> juce::var { self (c).sendMessageInternal (a[0], false); return {}; });
    addFunction ("sendSyncMessage", 1, [] (ApiClass& c, A a) -> juce::var { self (c).sendMessageInternal (a[0], true); return {}; });
    addFunction ("attachToComponentProperties", 3, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToComponentProperties").attachToComponentProperties (a[0], a[1], a[2]); return {}; });
    addFunction ("attachToComponentMouseEvents", 3, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToComponentMouseEvents").attachToComponentMouseEvents (a[0], a[1], a[2]); return {}; });
    addFunction ("attachToComponentValue", 2, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToComponentValue").attachToComponentValue (a[0], a[1]); return {}; });
    addFunction ("attachToComponentVisibility", 2, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToComponentVisibility").attachToComponentVisibility (a[0], a[1]); return {}; });
    addFunction ("attachToInterfaceSize", 1, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToInterfaceSize").attachToInterfaceSize (a[0]); return {}; });
    addFunction ("attachToRadioGroup", 2, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToRadioGroup").attachToRadioGroup (saturatingInt (a[0]), a[1]); return {}; });
    addFunction ("attachToContextMenu", 5, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToContextMenu").attachToContextMenu (a[0], a[1], a[2], a[3], (bool) a[4]); return {}; });
    addFunction ("attachToModuleParameter", 3, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToModuleParameter").attachToModuleParameter (a[0], a[1], a[2]); return {}; });
    addFunction ("attachToRoutingMatrix", 2, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToRoutingMatrix").attachToRoutingMatrix (a[0], a[1]); return {}; });
    addFunction ("attachToProcessingSpecs", 1, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToProcessingSpecs").attachToProcessingSpecs (a[0]); return {}; });
    addFunction ("attachToNonRealtimeChange", 1, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToNonRealtimeChange").attachToNonRealtimeChange (a[0]); return {}; });
    addFunction ("attachToComplexData", 4, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToComplexData").attachToComplexData (a[0].toString(), a[1], a[2], a[3]); return {}; });
    addFunction ("attachToEqEvents", 3, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToEqEvents").attachToEqEvents (a[0], a[1], a[2]); return {}; });
    addFunction ("attachToSampleMap", 3, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToSampleMap").attachToSampleMap (a[0], a[1], a[2]); return {}; });
    addFunction ("attachToOtherBroadcaster", 4, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "attachToOtherBroadcaster").attachToOtherBroadcaster (a[0], a[1], (bool) a[2], a[3]); return {}; });
    addFunction ("callWithDelay", 3, [] (ApiClass& c, A a) -> juce::var { offTheAudioThread (c, "callWithDelay").callWithDelay (saturatingInt (a[0]), a[1], a[2]); return {}; });
    addFunction ("setReplaceThisReference", 1, [] (ApiClass& c, A a) -> juce::var { self (c).replaceThisReference = (bool) a[0]; return {}; });
    addFunction ("setEnableQueue", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setQueueEnabled ((bool) a[0]); return {}; });
    addFunction ("setRealtimeMode", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setRealtimeMode ((bool) a[0]); return {}; });
    addFunction ("resendLastMessage", 1, [] (ApiClass& c, A a) -> juce::var { self (c).resendLastMessage (a[0]); return {}; });
    addFunction ("setBypassed", 3, [] (ApiClass& c, A a) -> juce::var { self (c).setBypassed ((bool) a[0], (bool) a[1], isSynchronousNotification (a[2])); return {}; });
    addFunction ("isBypassed", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isBypassed(); });
    addFunction ("refreshContextMenuState", 0, [] (ApiClass& c, A) -> juce::var { offTheAudioThread (c, "refreshContextMenuState").refreshContextMenuState(); return {}; });
    addFunction ("setSendMessageForUndefinedArgs", 1, [] (ApiClass& c, A a) -> juce::var { self (c).sendMessageForUndefinedArgs = (bool) a[0]; return {}; });
    addFunction ("setForceSynchronousExecution", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setForceSynchronous ((bool) a[0]); return {}; });

    if (auto* d = v.getDynamicObject(); d != nullptr && d->hasProperty ("id") && d->hasProperty ("args"))
    {
        metadata = Metadata (v, true);
        const auto args = v["args"];

        if (auto* a = args.getArray())
        {
            for (auto& name : *a)
            {
                argumentIds.add (juce::Identifier (name.toString()));
                defaultValues.add ({});
            }
        }
        else if (auto* o = args.getDynamicObject())
        {
            for (auto& p : o->getProperties())
            {
                argumentIds.add (p.name);
                defaultValues.add (p.value);
            }
        }
    }
    else if (auto* o = v.getDynamicObject())
    {
        for (auto& p : o->getProperties())
        {
            argumentIds.add (p.name);
            defaultValues.add (p.value);
        }
    }
    else if (auto* a = v.getArray())
    {
        for (auto& name : *a)
        {
            argumentIds.add (juce::Identifier (name.toString()));
            defaultValues.add ({});
        }
    }
    else
    {
        defaultValues.add (v);
    }

    lastValues = defaultValues;

    // room for a few replaced tuples between two releases on the scripting thread
    replacedRoom = 4 * defaultValues.size() + 16;
    replacedValues.ensureStorageAllocated (replacedRoom);
    audioReplaced.reserve ((size_t) replacedRoom);

    if (defaultValues.size() > TupleCopy::maxLocal)
        audioTupleRoom.resize ((size_t) (numTupleSlots * defaultValues.size()));
}

ScriptBroadcaster::~ScriptBroadcaster()
{
    // First: a tick or a hand-over under way on the message thread works on the items and the
    // values. A tick's send handed over needs the broadcaster no more.
    delayedSend->leave();
    stopFollowingReports();
    audioHandOver.cancelAndWait();

    std::unique_ptr<DelayedFunction> pending;

    {
        const juce::ScopedLock sl (delayLock);
        pending = std::move (pendingDelayedCall);
    }

    pending.reset();

    // what the changes still waiting let go of goes below, with no release queued for later
    releaseQueued.store (true);
    applyPendingChanges();

    if (auto* e = engine.get())
        e->getEndBroadcaster().removeListener<ScriptBroadcaster> (*this);

    // the targets a send under way reaches stand until it ended
    letGoOfSources();

    const SpinReadWriteLock::WriteScope ws (itemLock);

    while (! targets.isEmpty())
        targets.removeLast();

    // A value sent last may hold itself, which a plain drop would leave alive.
    for (auto* values : { &lastValues, &replacedValues })
        for (auto& v : *values)
            if (isContainer (v))
                releaseScriptValue (v, engineKeepers);

    for (auto& v : audioReplaced)
        if (isContainer (v))
            releaseScriptValue (v, engineKeepers);
}

void ScriptBroadcaster::letGoOfSources()
{
    juce::OwnedArray<ListenerBase> leaving;

    {
        const SpinReadWriteLock::WriteScope ws (itemLock);
        leaving.swapWith (sources);
    }

    while (! leaving.isEmpty())
        leaving.removeLast();
}

namespace
{
// Made once, before any audio thread reports with it: an identifier made from a text takes the pool's lock.
const juce::Identifier broadcasterName ("Broadcaster");
} // namespace

juce::Identifier ScriptBroadcaster::getObjectName() const
{
    return broadcasterName;
}

void ScriptBroadcaster::reportError (const juce::String& text) const
{
    reportScriptError (getOwningProcessor(), metadata.id.isValid() ? metadata.id : getObjectName(), ": ", text);
}

void ScriptBroadcaster::postItemError (ItemBase* item, const juce::String& text)
{
    const bool named = metadata.id.isValid();
    const auto id = metadata.id.toString();
    const bool prefixed = named && text.startsWith (id) && juce::StringRef (text.toRawUTF8() + id.getNumBytesAsUTF8()).text.compareUpTo (juce::CharPointer_ASCII (": "), 2) == 0;

    // Audio thread: the console's fixed hand-over carries the failure and tells the error listeners
    // from the message thread.
    if (onAudioThread())
    {
        if (prefixed)
        {
            const ReportPart parts[] = { text };
            reportScriptParts (getOwningProcessor(), parts, 1, this, item);
        }
        else
        {
            const ReportPart parts[] = { named ? metadata.id : getObjectName(), ": ", text };
            reportScriptParts (getOwningProcessor(), parts, 3, this, item, 2);
        }

        return;
    }

    errorBroadcaster.sendMessage (juce::sendNotificationAsync, item, text);

    // nobody may listen to the error broadcaster: the console keeps the failure too
    if (prefixed)
        reportScriptError (getOwningProcessor(), text);
    else
        reportError (text);
}

void ScriptBroadcaster::fixedReportArrived (const void* item, const juce::String& text)
{
    // The tag only names the item: it may have left its list since the audio thread failed in it,
    // so the error listeners hear it only if it is still listed, as a handed-over call does.
    ItemBase* listed = nullptr;

    {
        const SpinReadWriteLock::ReadScope rs (itemLock);

        for (auto* t : targets)
            if (t == item && ! t->removed.load())
                listed = t;

        for (auto* l : sources)
            if (l == item && ! l->removed.load())
                listed = l;
    }

    errorBroadcaster.sendMessage (juce::sendNotificationAsync, listed, text);
}

juce::Array<juce::var> ScriptBroadcaster::getLastValues() const
{
    const SpinReadWriteLock::ReadScope rs (valueLock);
    return lastValues;
}

void ScriptBroadcaster::visitScriptValues (const std::function<void (const juce::var&)>& visit) const
{
    juce::Array<juce::var> held;

    {
        const SpinReadWriteLock::ReadScope rs (valueLock);
        held.addArray (defaultValues);
        held.addArray (lastValues);
        held.addArray (replacedValues);
        held.addArray (audioReplaced.data(), (int) audioReplaced.size());
    }

    {
        const juce::ScopedLock sl (delayLock);
        held.add (delayedMessage);
    }

    {
        const SpinReadWriteLock::ReadScope rs (itemLock);

        for (auto* t : targets)
            held.add (t->obj);
    }

    for (const auto& v : held)
        visit (v);
}

void ScriptBroadcaster::releaseScriptValues()
{
    juce::Array<juce::var> dropped;

    {
        const SpinReadWriteLock::WriteScope ws (valueLock);

        for (auto* values : { &defaultValues, &lastValues })
            for (auto& v : *values)
                dropped.add (std::exchange (v, juce::var::undefined()));

        // the room stays for the audio thread
        for (auto& v : replacedValues)
            dropped.add (std::move (v));

        for (auto& v : audioReplaced)
            dropped.add (std::move (v));

        replacedValues.clearQuick();
        audioReplaced.clear();
    }

    {
        const juce::ScopedLock sl (delayLock);
        dropped.add (std::exchange (delayedMessage, {}));
    }

    {
        const SpinReadWriteLock::WriteScope ws (itemLock);

        for (auto* t : targets)
            dropped.add (std::exchange (t->obj, {}));
    }

    // released outside the locks: what goes may be the last holder of another broadcaster
    dropScriptValueList (dropped, engineKeepers);
}

//==============================================================================
juce::Result ScriptBroadcaster::sendMessageInternal (const juce::var& args, bool isSync)
{
    const int numValues = getNumValues();
    auto* array = args.getArray();
    const bool audioThread = onAudioThread();

    if ((array != nullptr && array->size() != numValues) || (array == nullptr && numValues != 1))
    {
        if (audioThread)
            refuseOnAudioThread (wrongNumberOfValues);
        else
            reportError (wrongNumberOfValuesText (numValues));

        return juce::Result::ok();
    }

    return sendValues (array != nullptr ? array->getRawDataPointer() : &args, numValues, isSync);
}

juce::Result ScriptBroadcaster::sendValues (const juce::var* values, int numValues, bool isSync)
{
    const bool audioThread = onAudioThread();

    // out of realtime mode a delivery copies the tuple and calls plain script functions: from an
    // audio thread it goes through the hand-over
    const bool sync = (isSync || forceSynchronousExecution.load()) && ! (audioThread && ! realtimeMode.load());
    auto valueAt = [values] (int i) -> const juce::var& { return values[i]; };

    if (audioThread)
    {
        for (int i = 0; i < numValues; ++i)
        {
            if (copiesByAllocating (valueAt (i)))
            {
                refuseOnAudioThread (allocatingCopy);
                return juce::Result::fail (allocatingCopyRefused);
            }
        }
    }

    if (sync && realtimeMode.load())
    {
        TupleCopy tuple (*this, numValues, audioThread);

        if (! tuple.hasRoom())
        {
            refuseOnAudioThread (noTupleRoom);
            return noTupleRoomRefused;
        }

        {
            const SpinReadWriteLock::WriteScope ws (valueLock);

            if (audioThread && ! audioRoomTakes (values, 0, numValues))
                return dropOnAudioThread();

            for (int i = 0; i < numValues; ++i)
                storeValue (i, valueAt (i), audioThread);

            tuple.copyFrom (lastValues);
        }

        queueReleaseOfReplaced();
        return deliverUnderScriptLock (tuple.data(), numValues);
    }

    // compared and replaced in place: an asynchronous send from an audio thread allocates nothing
    bool changed = false;

    {
        const SpinReadWriteLock::ReadScope rs (valueLock);

        for (int i = 0; i < numValues && ! changed; ++i)
            changed = ! scriptValuesEqualInKind (valueAt (i), lastValues.getReference (i));
    }

    if (! changed && ! queueEnabled.load() && ! forceSend.load())
        return juce::Result::ok();

    {
        const SpinReadWriteLock::WriteScope ws (valueLock);

        if (audioThread && ! audioRoomTakes (values, 0, numValues))
            return dropOnAudioThread();

        for (int i = 0; i < numValues; ++i)
            storeValue (i, valueAt (i), audioThread);
    }

    queueReleaseOfReplaced();

    if (bypassed.load())
        return juce::Result::ok();

    if (sync)
        return deliverUnderScriptLock (getLastValues());

    const bool queued = queueEnabled.load();

    // a send coalesced into one pending still comes after a reset made before it
    if (audioThread)
        sendHandedAt.store (handedCount.fetch_add (1) + 1);

    if (! queued && asyncPending.exchange (true))
        return juce::Result::ok();

    // an audio thread allocates nothing: the message thread makes the job, which delivers the
    // newest values (queued values from there are coalesced too)
    if (audioThread)
    {
        asyncPending.store (true);
        audioHandOver.triggerAsyncUpdate();
        return juce::Result::ok();
    }

    queueDeliveryJob (queued ? getLastValues() : juce::Array<juce::var>());
    return juce::Result::ok();
}

// Clears the mark once the job ran or was dropped without running: a lost job must not leave
// later sends waiting for it.
struct ScriptBroadcaster::PendingMark
{
    PendingMark (ScriptBroadcaster& b, std::atomic<bool> ScriptBroadcaster::*f) : broadcaster (&b), flag (f) {}
    ~PendingMark() { finish(); }

    void finish()
    {
        if (! done.exchange (true) && flag != nullptr)
            if (auto* b = broadcaster.get())
                (b->*flag).store (false);
    }

    juce::WeakReference<ScriptBroadcaster> broadcaster;
    std::atomic<bool> ScriptBroadcaster::*flag;
    std::atomic<bool> done { false };
};

void ScriptBroadcaster::refuseOnAudioThread (AudioRefusal refusal) const
{
    audioRefusals.fetch_or (refusal);
    audioHandOver.triggerAsyncUpdate();
}

juce::String ScriptBroadcaster::unknownMemberText (const juce::String& name)
{
    return "This broadcaster doesn't have a " + name + " property";
}

void ScriptBroadcaster::reportUnknownMember (const juce::Identifier& id) const
{
    if (! onAudioThread())
    {
        reportError (unknownMemberText (id.toString()));
        return;
    }

    if (! unknownNameInUse.exchange (true))
    {
        // cut before a character's continuation bytes, so the room holds whole characters
        const auto* name = id.getCharPointer().getAddress();
        size_t length = std::strlen (name);

        if (length >= unknownNameRoom)
        {
            length = unknownNameRoom - 1;

            while (length > 0 && (((unsigned char) name[length]) & 0xc0) == 0x80)
                --length;
        }

        std::memcpy (unknownMemberName, name, length);
        unknownMemberName[length] = 0;
        unknownNameInUse.store (false);
    }

    refuseOnAudioThread (unknownMember);
}

juce::Result ScriptBroadcaster::dropOnAudioThread()
{
    droppedAudioSends.fetch_add (1);
    refuseOnAudioThread (noRoom);
    return juce::Result::ok();
}

void ScriptBroadcaster::passOverOnAudioThread (const TargetBase& target)
{
    passedOverTarget.store (target.metadata.hash);
    refuseOnAudioThread (unsafeTarget);
}

void ScriptBroadcaster::startHandedDelayedCalls()
{
    if (! delayedCallsHanded.exchange (false))
        return;

    const auto values = getLastValues();

    // as a delivery: a change the calls make to the lists waits for the walk's end
    const DeliveryScope scope (*this);

    for (auto* t : targets)
        if (auto* d = dynamic_cast<DelayedItem*> (t); d != nullptr && ! d->removed.load())
            d->startHandedCall (values);
}

void ScriptBroadcaster::onAudioThreadHandOver()
{
    const auto refusals = audioRefusals.exchange (0);

    if ((refusals & unsafeTarget) != 0)
    {
        juce::String name;

        {
            const SpinReadWriteLock::ReadScope rs (itemLock);

            for (auto* t : targets)
                if (t->metadata.hash == passedOverTarget.load())
                    name = t->metadata.id.toString();
        }

        reportError ("the target \"" + name + "\" is not realtime safe, so the audio thread does not call it");
    }

    if ((refusals & wrongNumberOfValues) != 0)
        reportError (wrongNumberOfValuesText (getNumValues()));

    if ((refusals & allocatingCopy) != 0)
        reportError (allocatingCopyRefused);

    if ((refusals & ringStopped) != 0)
        reportError (ringStop.getErrorMessage());

    if ((refusals & noTupleRoom) != 0)
        reportError (noTupleRoomRefused.getErrorMessage());

    if ((refusals & callWithWrongNumberOfValues) != 0)
        reportError (callMismatch.getErrorMessage() + ". Expected: " + juce::String (getNumValues()));

    if ((refusals & unknownMember) != 0)
    {
        juce::String name;

        if (! unknownNameInUse.exchange (true))
        {
            name = juce::String::fromUTF8 (unknownMemberName);
            unknownNameInUse.store (false);
        }

        reportError (unknownMemberText (name));
    }

    // counted apart from the mark: a drop after the mark was read is told with the next
    if (const auto dropped = droppedAudioSends.exchange (0); dropped > 0)
        reportError (juce::String (dropped) + " sends on the audio thread were dropped, as its room for the values they replace was full");

    applyPendingChanges();
    startHandedDelayedCalls();

    // the reset and the send go out in the order their last ones were made in
    const bool resetFirst = (juce::int32) (sendHandedAt.load() - resetHandedAt.load()) > 0;
    const bool reset = resetHanded.exchange (false);

    if (reset && resetFirst)
        queueDeliveryJob (defaultValues, nullptr);

    if (asyncPending.load())
        queueDeliveryJob (queueEnabled.load() ? getLastValues() : juce::Array<juce::var>());

    if (reset && ! resetFirst)
        queueDeliveryJob (defaultValues, nullptr);

    if (releaseWanted.exchange (false))
        queueReleaseOfReplaced();
}

void ScriptBroadcaster::storeValue (int index, const juce::var& value, bool audioThread)
{
    auto& place = lastValues.getReference (index);
    juce::var old;

    // a kept value that comes back moves with its hold: no count a ring pass took changes
    if (! takeBackKept (value, old))
        old = value;

    std::swap (place, old);

    if (isContainer (old) || (audioThread && holdsStorage (old)))
        keepReplaced (old, audioThread);
}

void ScriptBroadcaster::keepReplaced (juce::var& value, bool audioThread)
{
    if (! audioThread)
    {
        replacedValues.add (std::move (value));
        return;
    }

    // the send made sure of the room first (audioRoomTakes): a push past it would allocate
    jassert (audioReplaced.size() < audioReplaced.capacity());

    if (audioReplaced.size() == audioReplaced.capacity())
        return;

    audioReplaced.push_back (std::move (value));

    // the message thread queues the release
    if (! releaseWanted.exchange (true))
        audioHandOver.triggerAsyncUpdate();
}

int ScriptBroadcaster::findKept (const juce::var& value) const
{
    for (size_t k = 0; k < audioReplaced.size(); ++k)
        if (keptAsOne (audioReplaced[k], value))
            return (int) k;

    return -1;
}

bool ScriptBroadcaster::takeBackKept (const juce::var& value, juce::var& place)
{
    const int k = findKept (value);

    if (k < 0)
        return false;

    auto& kept = audioReplaced[(size_t) k];
    std::swap (place, kept);
    std::swap (kept, audioReplaced.back());
    audioReplaced.pop_back();
    return true;
}

bool ScriptBroadcaster::audioRoomTakes (const juce::var* values, int first, int numValues) const
{
    auto used = audioReplaced.size();

    for (int i = 0; i < numValues; ++i)
    {
        // a value the room keeps moves back out of it, unless an earlier place took it already
        bool takenBack = findKept (values[i]) >= 0;

        for (int j = 0; j < i && takenBack; ++j)
            takenBack = ! keptAsOne (values[j], values[i]);

        if (takenBack)
            --used;

        if (holdsStorage (lastValues.getReference (first + i)))
            ++used;

        if (used > audioReplaced.capacity())
            return false;
    }

    return true;
}

void ScriptBroadcaster::queueReleaseOfReplaced()
{
    // Not on the audio thread, which leaves it to its hand-over.
    if (onAudioThread())
        return;

    {
        const SpinReadWriteLock::ReadScope rs (valueLock);

        if (replacedValues.isEmpty() && audioReplaced.empty())
            return;
    }

    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;

    // without a script module there is no engine whose passes could read them
    if (jp == nullptr || mc == nullptr)
    {
        releaseReplacedValues();
        return;
    }

    if (releaseQueued.exchange (true))
        return;

    juce::WeakReference<ScriptBroadcaster> weakThis (this);
    auto mark = std::make_shared<PendingMark> (*this, &ScriptBroadcaster::releaseQueued);

    JavascriptThreadPool::getOrCreate (*mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, jp, [weakThis, mc, mark] (JavascriptProcessor*) {
        if (auto* b = weakThis.get())
        {
            // cleared before the values are taken: what is kept from now on queues its own release
            mark->finish();
            const ScopedScriptValueChange change (mc, b->getOwningProcessor());
            b->releaseReplacedValues();
        }

        return juce::Result::ok();
    });
}

void ScriptBroadcaster::releaseReplacedValues()
{
    // the room kept into next is made here, before the lock, and swapped in
    juce::Array<juce::var> taken;
    taken.ensureStorageAllocated (replacedRoom);
    std::vector<juce::var> takenFromAudio;
    takenFromAudio.reserve ((size_t) replacedRoom);

    {
        const SpinReadWriteLock::WriteScope ws (valueLock);
        taken.swapWith (replacedValues);
        takenFromAudio.swap (audioReplaced);
    }

    for (auto& v : takenFromAudio)
        taken.add (std::move (v));

    dropScriptValueList (taken, engineKeepers);
}

void ScriptBroadcaster::queueDeliveryJob (juce::Array<juce::var> jobValues, std::atomic<bool> ScriptBroadcaster::*pending)
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;

    if (jp == nullptr || mc == nullptr)
    {
        if (pending != nullptr)
            (this->*pending).store (false);

        return;
    }

    auto mark = std::make_shared<PendingMark> (*this, pending);
    juce::WeakReference<ScriptBroadcaster> weakThis (this);

    JavascriptThreadPool::getOrCreate (*mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, jp, [weakThis, jobValues, mark, hops = deliveryHops, stopped = chainStopped] (JavascriptProcessor*) {
        auto* b = weakThis.get();

        // Let go of by its script: no error of the module, whose later callbacks still run.
        if (b == nullptr)
            return juce::Result::ok();

        // cleared before the values are read: a send from now on makes a job of its own, and
        // one before was stored in time to be read here
        mark->finish();
        const ChainScope chain (hops, stopped);
        const bool given = mark->flag == nullptr || b->queueEnabled.load();
        return given && ! jobValues.isEmpty() ? b->deliverToTargets (jobValues) : b->deliverToTargets (b->getLastValues());
    });
}

juce::Result ScriptBroadcaster::deliverUnderScriptLock (const juce::var* values, int numValues)
{
    auto* module = getOwningProcessor();
    auto* jp = dynamic_cast<JavascriptProcessor*> (module);
    auto* mc = jp != nullptr ? module->getMainController() : nullptr;

    // A source's send on the message thread runs the script's targets beside the scripting
    // thread: they take the script lock there, or the pool delivers in its turn. Other threads
    // deliver as before: waiting for the lock there could wait for its own holder's task.
    if (mc == nullptr || mc->getKillStateHandler().getCurrentThread() != KT::MessageThread || LockHelpers::isLockedBySameThread (*mc, LockHelpers::Type::ScriptLock))
        return deliverToTargets (values, numValues);

    auto result = std::make_shared<juce::Result> (juce::Result::ok());
    juce::WeakReference<ScriptBroadcaster> weakThis (this);

    JavascriptThreadPool::getOrCreate (*mc).runHereOrInTurn (
        jp, [weakThis, result, copy = juce::Array<juce::var> (values, numValues), hops = deliveryHops, stopped = chainStopped] (JavascriptProcessor*) {
            if (auto* b = weakThis.get())
            {
                const ChainScope chain (hops, stopped);
                *result = b->deliverToTargets (copy);
            }

            // its error was told where the target failed
            return juce::Result::ok();
        });

    return *result;
}

juce::Result ScriptBroadcaster::deliverToTargets (const juce::var* values, int numValues)
{
    const int n = getNumValues();

    {
        const SpinReadWriteLock::ReadScope rs (valueLock);

        for (int i = 0; i < n; ++i)
            if (i >= numValues || ! isDefined (values[i]))
                return juce::Result::ok();
    }

    if (chainStopped)
        return ringStop;

    if (deliveryHops >= maxDeliveryHops)
    {
        chainStopped = true;

        if (onAudioThread())
            refuseOnAudioThread (ringStopped);
        else
            reportError (ringStop.getErrorMessage());

        return ringStop;
    }

    const ChainScope hop (deliveryHops + 1);
    messageCounter.fetch_add (1);

    if (breakpointSet.load())
    {
        auto* mc = getOwningProcessor() != nullptr ? getOwningProcessor()->getMainController() : nullptr;

        if (mc != nullptr && ! onAudioThread())
        {
            const auto t = mc->getKillStateHandler().getCurrentThread();

            if (t == KT::ScriptingThread || t == KT::SampleLoadingThread)
            {
                const JavascriptThreadPool::ScopedSleeper sleeper (JavascriptThreadPool::getOrCreate (*mc), metadata.id.isValid() ? metadata.id : getObjectName(), -1);
            }
        }
    }

    const DeliveryScope scope (*this);
    const bool audioThread = onAudioThread();

    if (realtimeMode.load())
    {
        for (auto* t : targets)
        {
            if (t->removed.load())
                continue;

            if (audioThread && ! t->isRealtimeSafe())
            {
                passOverOnAudioThread (*t);
                continue;
            }

            if (auto r = t->callSync (values, numValues); r.failed())
            {
                postItemError (t, r.getErrorMessage());
                return r;
            }
        }

        return juce::Result::ok();
    }

    for (auto* t : targets)
    {
        if (t->removed.load())
            continue;

        TupleCopy copy (*this, numValues, audioThread);

        if (! copy.hasRoom())
        {
            refuseOnAudioThread (noTupleRoom);
            return noTupleRoomRefused;
        }

        {
            const SpinReadWriteLock::ReadScope rs (valueLock);

            for (int i = 0; i < numValues; ++i)
                copy.data()[i] = values[i];
        }

        if (auto r = t->callSync (copy.data(), numValues); r.failed())
        {
            postItemError (t, metadata.id.toString() + ": " + r.getErrorMessage());
            return r;
        }
    }

    const auto current = getLastValues();

    for (auto* s : sources)
        if (! s->removed.load())
            s->afterDelivery (current);

    return juce::Result::ok();
}

juce::String ScriptBroadcaster::getValueText() const
{
    const juce::var values (getLastValues());

    if (const auto r = checkCloneable (values, "the last values"); r.failed())
        return r.getErrorMessage();

    const auto text = juce::JSON::toString (values, true, 15);
    return text.substring (1, text.length() - 1).trim();
}

juce::Result ScriptBroadcaster::readValuesFromText (const juce::String& text, juce::var& values)
{
    juce::JavascriptEngine reader;
    reader.maximumExecutionTime = juce::RelativeTime::milliseconds (maxTextReadingMs);
    auto result = juce::Result::ok();
    values = reader.evaluate ("[" + text + "]", &result);
    return result;
}

juce::Result ScriptBroadcaster::sendFromText (const juce::String& text)
{
    juce::var values;
    const auto r = readValuesFromText (text, values);
    return r.wasOk() ? sendValuesReadFromText (values) : r;
}

juce::Result ScriptBroadcaster::sendValuesReadFromText (const juce::var& values)
{
    const int numValues = getNumValues();

    if ((values.isArray() ? values.size() : 1) != numValues)
        return juce::Result::fail ("argument amount mismatch. Expected: " + juce::String (numValues));

    sendMessageInternal (numValues == 1 ? values[0] : values, false);
    return juce::Result::ok();
}

//==============================================================================
void ScriptBroadcaster::sendMessageWithDelay (const juce::var& args, int delayMs)
{
    if (forceSynchronousExecution.load())
    {
        sendMessageInternal (args, true);
        return;
    }

    {
        const juce::ScopedLock sl (delayLock);
        delayedMessage = args;
    }

    delayedSend->startTimer (juce::jmax (1, delayMs));
}

std::function<void()> ScriptBroadcaster::tickDelayedSend()
{
    delayedSend->stopTimer();
    juce::var message;

    {
        const juce::ScopedLock sl (delayLock);
        message = delayedMessage;
    }

    // without a script module a send hands nothing over and waits for no lock
    if (! hasScriptModule)
    {
        sendMessageInternal (message, false);
        return {};
    }

    // After the ticker's lock, which a deleter under the script lock waits for: the job waits for
    // that lock and finds the broadcaster under it, or gone. The module is looked up as a job, so
    // it stays whole while its pool takes the send.
    return [module = sendingModule, weakThis = juce::WeakReference<ScriptBroadcaster> (this), message] {
        const ModuleJobGate::ScopedJob job (module);
        auto* jp = dynamic_cast<JavascriptProcessor*> (job.getModule());

        if (jp == nullptr)
            return;

        JavascriptThreadPool::getOrCreate (*job.getModule()->getMainController())
            .addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, jp, [weakThis, message] (JavascriptProcessor*) {
                if (auto* b = weakThis.get())
                    b->sendMessageInternal (message, false);

                return juce::Result::ok();
            });
    };
}

void ScriptBroadcaster::resendLastMessage (const juce::var& syncMode)
{
    const bool wasForced = forceSend.exchange (true);

    // sent from a copy on the stack or in the room: an array of them would allocate on an audio
    // thread
    TupleCopy tuple (*this, getNumValues(), onAudioThread());

    if (! tuple.hasRoom())
    {
        refuseOnAudioThread (noTupleRoom);
        forceSend.store (wasForced);
        return;
    }

    {
        const SpinReadWriteLock::ReadScope rs (valueLock);
        tuple.copyFrom (lastValues);
    }

    sendValues (tuple.data(), tuple.getSize(), isSynchronousNotification (syncMode) || forceSynchronousExecution.load());
    forceSend.store (wasForced);
}

void ScriptBroadcaster::reset()
{
    // out of realtime mode the delivery copies the tuple and calls plain script functions: from
    // an audio thread the scripting thread delivers the defaults, as it does a synchronous send
    if (! realtimeMode.load() && onAudioThread())
    {
        resetHandedAt.store (handedCount.fetch_add (1) + 1);
        resetHanded.store (true);
        audioHandOver.triggerAsyncUpdate();
        return;
    }

    deliverToTargets (defaultValues);
}

void ScriptBroadcaster::setBypassed (bool shouldBeBypassed, bool resend, bool isSync)
{
    if (bypassed.load() == shouldBeBypassed)
        return;

    bypassed.store (shouldBeBypassed);

    if (! shouldBeBypassed && resend)
        resendLastMessage (isSync);
}

//==============================================================================
void ScriptBroadcaster::changeItems (std::function<void (juce::OwnedArray<ItemBase>& removed)> change)
{
    if (isDeliveringOnThisThread())
    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingChanges.push_back (std::move (change));
        return;
    }

    applyPendingChanges();

    juce::OwnedArray<ItemBase> removed;

    {
        const SpinReadWriteLock::WriteScope ws (itemLock);
        change (removed);
    }

    keepValuesOfRemovedTargets (removed);
}

void ScriptBroadcaster::keepValuesOfRemovedTargets (juce::OwnedArray<ItemBase>& removed)
{
    if (removed.isEmpty())
        return;

    {
        const SpinReadWriteLock::WriteScope ws (valueLock);

        for (auto* item : removed)
            if (auto* t = dynamic_cast<TargetBase*> (item); t != nullptr && isContainer (t->obj))
                keepReplaced (t->obj, false);
    }

    queueReleaseOfReplaced();
}

void ScriptBroadcaster::applyPendingChanges()
{
    std::vector<std::function<void (juce::OwnedArray<ItemBase>&)>> changes;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        changes.swap (pendingChanges);
    }

    if (changes.empty())
        return;

    juce::OwnedArray<ItemBase> removed;

    {
        const SpinReadWriteLock::WriteScope ws (itemLock);

        for (auto& c : changes)
            c (removed);
    }

    keepValuesOfRemovedTargets (removed);
}

void ScriptBroadcaster::insertTarget (std::unique_ptr<TargetBase> target, bool byPriority)
{
    // owned by the list once the change ran; the destructor runs changes still waiting
    auto* newTarget = target.release();

    changeItems ([newTarget, byPriority, this] (juce::OwnedArray<ItemBase>&) {
        const int p = newTarget->metadata.priority;
        int low = byPriority ? 0 : targets.size();
        int high = targets.size();

        while (low < high)
        {
            if (targets[low]->metadata.priority == p)
            {
                ++low;
                break;
            }

            const int mid = (low + high) / 2;

            if (mid == low)
            {
                if (targets[low]->metadata.priority >= p)
                    ++low;

                break;
            }

            if (targets[mid]->metadata.priority < p)
                high = mid;
            else
                low = mid;
        }

        targets.insert (low, newTarget);
    });
}

void ScriptBroadcaster::appendSource (std::unique_ptr<ListenerBase> source)
{
    auto* s = source.release();
    changeItems ([s, this] (juce::OwnedArray<ItemBase>&) { sources.add (s); });
}

bool ScriptBroadcaster::removeItemWithHash (bool fromTargets, juce::int64 hash)
{
    ItemBase* found = nullptr;

    {
        const SpinReadWriteLock::ReadScope rs (itemLock);

        if (fromTargets)
        {
            for (auto* t : targets)
                if (! t->removed.load() && t->metadata.hash == hash)
                {
                    found = t;
                    break;
                }
        }
        else
        {
            for (auto* s : sources)
                if (! s->removed.load() && s->metadata.hash == hash)
                {
                    found = s;
                    break;
                }
        }
    }

    if (found == nullptr)
        return false;

    found->removed.store (true);

    changeItems ([found, fromTargets, this] (juce::OwnedArray<ItemBase>& removed) {
        if (fromTargets)
        {
            if (auto i = targets.indexOf (static_cast<TargetBase*> (found)); i >= 0)
                removed.add (targets.removeAndReturn (i));
        }
        else if (auto i = sources.indexOf (static_cast<ListenerBase*> (found)); i >= 0)
            removed.add (sources.removeAndReturn (i));
    });

    return true;
}

bool ScriptBroadcaster::removeListener (const juce::var& m)
{
    return removeItemWithHash (true, Metadata (m, true).hash);
}

bool ScriptBroadcaster::removeSource (const juce::var& m)
{
    return removeItemWithHash (false, Metadata (m, true).hash);
}

void ScriptBroadcaster::removeAllListeners()
{
    {
        const SpinReadWriteLock::ReadScope rs (itemLock);

        for (auto* t : targets)
            t->removed.store (true);
    }

    changeItems ([this] (juce::OwnedArray<ItemBase>& removed) {
        while (! targets.isEmpty())
            removed.add (targets.removeAndReturn (targets.size() - 1));
    });
}

void ScriptBroadcaster::removeAllSources()
{
    {
        const SpinReadWriteLock::ReadScope rs (itemLock);

        for (auto* s : sources)
            s->removed.store (true);
    }

    changeItems ([this] (juce::OwnedArray<ItemBase>& removed) {
        while (! sources.isEmpty())
            removed.add (sources.removeAndReturn (sources.size() - 1));
    });
}

juce::Array<juce::WeakReference<ScriptBroadcaster::ItemBase>> ScriptBroadcaster::getTargets() const
{
    const SpinReadWriteLock::ReadScope rs (itemLock);
    juce::Array<juce::WeakReference<ItemBase>> list;

    for (auto* t : targets)
        list.add (t);

    return list;
}

void ScriptBroadcaster::forEachTarget (const std::function<void (TargetBase&)>& f) const
{
    const SpinReadWriteLock::ReadScope rs (itemLock);

    for (auto* t : targets)
        if (! t->removed.load())
            f (*t);
}

juce::Array<juce::WeakReference<ScriptBroadcaster::ItemBase>> ScriptBroadcaster::getSources() const
{
    const SpinReadWriteLock::ReadScope rs (itemLock);
    juce::Array<juce::WeakReference<ItemBase>> list;

    for (auto* s : sources)
        list.add (s);

    return list;
}

template <class T>
T* ScriptBroadcaster::findFirstSource() const
{
    const SpinReadWriteLock::ReadScope rs (itemLock);

    for (auto* s : sources)
        if (auto* typed = dynamic_cast<T*> (s); typed != nullptr && ! s->removed.load())
            return typed;

    return nullptr;
}

//==============================================================================
void ScriptBroadcaster::registerItem (ItemBase& item)
{
    if (item.metadata.error.failed())
        postItemError (&item, item.metadata.error.getErrorMessage());

    auto* source = dynamic_cast<ListenerBase*> (&item);

    if (source == nullptr)
        return;

    const bool audioThread = onAudioThread();

    // one delivery for all the states: a target that takes the source off ends the walk, and the
    // source goes only after it
    const DeliveryScope scope (*this);

    for (int i = 0; ! source->removed.load() && i < source->getNumInitialStates(); ++i)
    {
        auto state = source->getInitialState (i);

        {
            // a state of another broadcaster may have another count: the tuple keeps its own,
            // padded with void or cut
            const SpinReadWriteLock::WriteScope ws (valueLock);

            for (int v = 0; v < lastValues.size(); ++v)
                storeValue (v, state[v], audioThread);
        }

        queueReleaseOfReplaced();

        for (auto* t : targets)
            if (! t->removed.load() && ! source->removed.load())
                t->callSync (state.getRawDataPointer(), state.size());
    }
}

void ScriptBroadcaster::refreshContextMenuState()
{
    // A state function may take menus off or attach others: that waits for the refresh's end,
    // so the menu it answers for is asked to its last item.
    const DeliveryScope scope (*this);

    for (auto* s : sources)
        if (auto* menu = dynamic_cast<ContextMenuListener*> (s); menu != nullptr && ! menu->removed.load())
            menu->refreshState();
}

void ScriptBroadcaster::initialiseTarget (TargetBase& target)
{
    registerItem (target);

    bool hasSources;

    {
        const SpinReadWriteLock::ReadScope rs (itemLock);
        hasSources = ! sources.isEmpty();
    }

    if (hasSources)
    {
        const DeliveryScope scope (*this);

        for (auto* s : sources)
            if (! s->removed.load())
                if (auto r = s->sendStatesTo (target); r.failed())
                    postItemError (&target, r.getErrorMessage());

        return;
    }

    const auto values = getLastValues();
    bool allDefined = true;

    for (auto& v : values)
        allDefined &= isDefined (v);

    if (allDefined || sendMessageForUndefinedArgs.load())
        if (auto r = target.callSync (values.getRawDataPointer(), values.size()); r.failed())
            postItemError (&target, r.getErrorMessage());
}

//==============================================================================
bool ScriptBroadcaster::addListener (const juce::var& object, const juce::var& m, const juce::var& function)
{
    if (realtimeMode.load())
        if (auto* c = dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()); c != nullptr && ! c->isRealtimeSafe())
        {
            reportError ("You need to use inline functions in order to ensure realtime safe execution");
            return false;
        }

    auto target = std::make_unique<ScriptTarget> (*this, object, function, m);
    initialiseTarget (*target);
    insertTarget (std::move (target), true);
    return true;
}

bool ScriptBroadcaster::addDelayedListener (int delayMs, const juce::var& object, const juce::var& m, const juce::var& function)
{
    if (delayMs == 0)
        return addListener (object, m, function);

    insertTarget (std::make_unique<DelayedItem> (*this, object, function, m, delayMs), true);
    return true;
}

void ScriptBroadcaster::callWithDelay (int delayMs, const juce::var& argArray, const juce::var& function)
{
    {
        const juce::ScopedLock sl (delayLock);

        if (pendingDelayedCall != nullptr)
            pendingDelayedCall->cancel();
    }

    auto* a = argArray.getArray();

    if (a == nullptr)
    {
        reportError ("argArray must be an array");
        return;
    }

    std::unique_ptr<DelayedFunction> next;

    if (dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()) != nullptr)
        next = std::make_unique<DelayedFunction> (*this, function, *a, delayMs, juce::var());

    std::unique_ptr<DelayedFunction> old;

    {
        const juce::ScopedLock sl (delayLock);
        old = std::move (pendingDelayedCall);
        pendingDelayedCall = std::move (next);
    }
}

void ScriptBroadcaster::attachToOtherBroadcaster (const juce::var& broadcasters, const juce::var& transform, bool isSync, const juce::var& m)
{
    juce::Array<ScriptBroadcaster*> watched;

    auto collect = [&watched] (const juce::var& v) {
        auto* b = dynamic_cast<ScriptBroadcaster*> (v.getObject());

        if (b != nullptr)
            watched.add (b);

        return b != nullptr;
    };

    bool ok = true;

    if (auto* a = broadcasters.getArray())
    {
        juce::Array<juce::var> ordered;

        for (auto& v : SharedArrays::forWalk (*a, ordered))
            ok &= collect (v);
    }
    else
        ok = collect (broadcasters);

    if (! ok)
    {
        reportError ("not a broadcaster");
        return;
    }

    for (auto* s : watched)
        s->insertTarget (std::make_unique<OtherBroadcasterTarget> (*s, *this, transform, isSync, metadata.toJSON()), false);

    auto source = std::make_unique<OtherBroadcasterListener> (watched, m);
    auto& ref = *source;
    appendSource (std::move (source));
    registerItem (ref);
}

//==============================================================================
juce::Result ScriptBroadcaster::callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*)
{
    return handleCall (args.arguments, args.numArguments);
}

juce::Result ScriptBroadcaster::handleCall (const juce::var* arguments, int numArguments)
{
    if (auto* radio = findFirstSource<RadioGroupListener>())
    {
        if (numArguments >= 2 && (bool) arguments[1])
            if (auto index = radio->indexOfButton (arguments[0]); index >= 0)
                return sendMessageInternal (index, false);

        return juce::Result::ok();
    }

    if (numArguments == getNumValues())
    {
        bool hasSources;

        {
            const SpinReadWriteLock::ReadScope rs (itemLock);
            hasSources = ! sources.isEmpty();
        }

        // the caller's arguments are the tuple: making an array of them would allocate on a
        // caller's audio thread
        return sendValues (arguments, numArguments, ! hasSources);
    }

    if (onAudioThread())
    {
        refuseOnAudioThread (callWithWrongNumberOfValues);
        return callMismatch;
    }

    return juce::Result::fail (metadata.id.toString() + " - " + callMismatch.getErrorMessage() + ". Expected: " + juce::String (getNumValues()));
}

void ScriptBroadcaster::addCallSource (DebugableObjectBase* caller, const juce::Identifier& callbackId)
{
    auto source = std::make_unique<DebugableObjectListener> (*this, caller, callbackId);
    auto& ref = *source;
    appendSource (std::move (source));
    registerItem (ref);
}

bool ScriptBroadcaster::assignMember (const juce::Identifier& id, const juce::var& newValue)
{
    const int i = argumentIds.indexOf (id);

    if (i < 0)
    {
        reportUnknownMember (id);
        return false;
    }

    const bool audioThread = onAudioThread();

    if (audioThread && copiesByAllocating (newValue))
    {
        refuseOnAudioThread (allocatingCopy);
        return true;
    }

    // out of realtime mode a delivery calls plain script functions: from an audio thread it goes
    // through the hand-over, as a send does
    const bool handOver = audioThread && ! realtimeMode.load();

    // delivered from a copy on the stack or in the room, as a realtime send is
    TupleCopy tuple (*this, handOver ? 0 : getNumValues(), audioThread);

    if (! tuple.hasRoom())
    {
        refuseOnAudioThread (noTupleRoom);
        return true;
    }

    {
        const SpinReadWriteLock::WriteScope ws (valueLock);

        if (scriptValuesEqualInKind (lastValues.getReference (i), newValue) && ! queueEnabled.load())
            return true;

        if (audioThread && ! audioRoomTakes (&newValue, i, 1))
        {
            dropOnAudioThread();
            return true;
        }

        storeValue (i, newValue, audioThread);
        tuple.copyFrom (lastValues);
    }

    queueReleaseOfReplaced();

    if (handOver)
    {
        sendHandedAt.store (handedCount.fetch_add (1) + 1);
        asyncPending.store (true);
        audioHandOver.triggerAsyncUpdate();
        return true;
    }

    deliverToTargets (tuple.data(), tuple.getSize());
    return true;
}

juce::var ScriptBroadcaster::readMember (const juce::Identifier& id) const
{
    const int i = argumentIds.indexOf (id);

    if (i < 0)
    {
        reportUnknownMember (id);
        return {};
    }

    const SpinReadWriteLock::ReadScope rs (valueLock);
    return lastValues[i];
}

void ScriptBroadcaster::noteFunctionCallSite (const juce::Identifier& function, const DebugableObjectBase::Location& location)
{
    if (function != sendMessageId && ! argumentIds.contains (function))
        return;

    if (auto* calls = findFirstSource<ScriptCallListener>())
    {
        calls->addLocation (function, location, getOwningProcessor());
        return;
    }

    auto source = std::make_unique<ScriptCallListener> (function, location, getOwningProcessor());
    auto& ref = *source;
    appendSource (std::move (source));
    registerItem (ref);
}

DebugInformationBase::Ptr ScriptBroadcaster::getChildElement (int index)
{
    const auto name = "%PARENT%." + (juce::isPositiveAndBelow (index, argumentIds.size()) ? argumentIds[index].toString() : "arg" + juce::String (index));
    juce::WeakReference<ScriptBroadcaster> weakThis (this);

    auto value = [weakThis, index]() -> juce::var {
        auto* b = weakThis.get();

        if (b == nullptr)
            return {};

        const SpinReadWriteLock::ReadScope rs (b->valueLock);
        return b->lastValues[index];
    };

    return new LambdaValueInformation (value, name, {}, getTypeNumber(), getLocation(), {});
}
} // namespace norvo::ScriptingObjects
