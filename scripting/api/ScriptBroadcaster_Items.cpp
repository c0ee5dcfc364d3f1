/*
 * Carries a broadcaster's message to a script function (at once or after a delay) or to another
 * broadcaster, and lets sources report where messages come from and which values stand now. A
 * target gets the tuple through callSync() as a pointer and a count. The delayed path is longer:
 * callSync() either starts a DelayedFunction or, on the audio thread, leaves a mark that
 * startHandedCall() picks up, and later tick() returns the function that makes the call.
 * Broadcasters are held here through weak references, so a pointer is fetched when needed and may
 * be null.
 */
#include "scripting/api/ScriptBroadcaster_Items.h"

#include "scripting/api/ScriptObjectEngine.h"

#include <optional>

namespace norvo::ScriptingObjects
{
namespace
{
// An empty array counts as defined, because no element fails the test.
bool allDefined (const juce::Array<juce::var>& values)
{
    for (auto& v : values)
        if (v.isVoid() || v.isUndefined())
            return false;

    return true;
}

// A value that holds no object, or an object of another kind, ends as a null pointer and counts as
// not inline.
bool isInlineFunction (const juce::var& function)
{
    auto* c = dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject());
    return c != nullptr && c->isRealtimeSafe();
}
} // namespace

//==============================================================================
SB::ScriptTarget::ScriptTarget (ScriptBroadcaster& b, const juce::var& object, const juce::var& function, const juce::var& m)
    : TargetBase (object, function, m),
      callback (b.getOwningProcessor(), getScriptEngineOf (b.getOwningProcessor()), function, b.getNumValues()),
      inlineFunction (isInlineFunction (function))
{
    callback.keepCountedReference();
}

// An array with at least one object or array in it is a list of targets, so its elements become
// the children. Otherwise the whole value is one child: [a, b] with two objects gives two
// children, while [1, 2] gives a single child, the array itself.
juce::Array<juce::var> SB::ScriptTarget::createChildArray() const
{
    if (auto* a = obj.getArray())
        for (auto& v : *a)
            if (v.isObject() || v.isArray())
                return *a;

    return { obj };
}

juce::Result SB::ScriptTarget::callSync (const juce::var* values, int numValues)
{
    return callback.callWithArguments (juce::var::NativeFunctionArgs (obj, values, numValues), nullptr);
}

//==============================================================================
SB::DelayedFunction::DelayedFunction (ScriptBroadcaster& b, const juce::var& function, const juce::Array<juce::var>& values, int delayMs, const juce::var& thisObject,
                                      juce::uint32 startedAt)
    : dueAt (startedAt + (juce::uint32) juce::jmax (1, delayMs)),
      args (values),
      callback (b.getOwningProcessor(), getScriptEngineOf (b.getOwningProcessor()), function, 0),
      broadcaster (&b),
      ticker (MessageThreadTicker::create ([this] { return tick(); }))
{
    // The callback is set up completely before the timer starts at the end, since tick() copies it
    // as it stands.
    callback.markHighPriority();
    callback.keepCountedReference();

    if (thisObject.isObject() && thisObject.getObject() != &b)
        callback.setThisValue (thisObject);

    callback.registerAsSource (&b, "delayedFunction");

    // what is left of the delay; one already run out fires at the next timer tick
    ticker->startTimer (juce::jmax (1, (int) (dueAt - juce::Time::getMillisecondCounter())));
}

SB::DelayedFunction::~DelayedFunction()
{
    // The flag goes up before leave(), so a tick that begins in between returns an empty function.
    // The ticker is shared and its lambda captures this, so it has to be left before the members
    // that tick() reads are destroyed.
    cancelled.store (true);
    ticker->leave();
}

std::function<void()> SB::DelayedFunction::tick()
{
    // Stopping first keeps the call to one firing and turns isWaiting() false, though the owner
    // still holds this object.
    ticker->stopTimer();

    if (cancelled.load())
        return {};

    auto* b = broadcaster.get();

    // A call that comes due while the broadcaster is bypassed is dropped, not postponed, as the
    // timer has already stopped.
    if (b == nullptr || b->isBypassed())
        return {};

    // the call is handed over outside this lock and the ticker's: the pool may run it here, under
    // the script lock, which a script swapping the pending call holds while it waits for them
    std::shared_ptr<WeakCallbackHolder> call;
    juce::Array<juce::var> values;

    {
        const juce::ScopedLock sl (b->delayLock);
        call = std::make_shared<WeakCallbackHolder> (callback);
        values = args;
    }

    // The lambda captures only the copies, not this, so it stays valid if this object is deleted
    // before it runs.
    return [call, values] { call->call (values.getRawDataPointer(), values.size()); };
}

//==============================================================================
SB::DelayedItem::DelayedItem (ScriptBroadcaster& b, const juce::var& object, const juce::var& f, const juce::var& m, int delayMs)
    : TargetBase (object, f, m), delay (delayMs), function (f), broadcaster (&b)
{
}

SB::DelayedItem::~DelayedItem()
{
    const juce::ScopedLock sl (pendingLock);
    pending.reset();
}

juce::Result SB::DelayedItem::callSync (const juce::var* values, int numValues)
{
    auto* b = broadcaster.get();

    if (b == nullptr)
        return juce::Result::ok();

    // the call and its timer are made on the message thread
    if (b->onAudioThread())
    {
        // The time is stored before the mark, so whoever sees the mark also sees a time that
        // belongs to it. Two sends before the hand-over, at 1000 and 1010, leave one mark and the
        // time 1010, and so start one call.
        handedAt.store (juce::Time::getMillisecondCounter());
        handedOver.store (true);
        b->delayedCallsHanded.store (true);
        b->audioHandOver.triggerAsyncUpdate();
        return juce::Result::ok();
    }

    startCall (values, numValues, juce::Time::getMillisecondCounter());
    return juce::Result::ok();
}

// The exchange takes the mark before the time is read. A send that arrives in between sets the
// mark again for the next hand-over.
void SB::DelayedItem::startHandedCall (const juce::Array<juce::var>& values)
{
    // the delay runs from the send, not from this later tick
    if (handedOver.exchange (false))
        startCall (values.getRawDataPointer(), values.size(), handedAt.load());
}

// With a delay of 50 and a send at 1000, the call is due at 1050. Made at 1030, its timer gets the
// remaining 20 ms; made at 1070, the difference is -20 and is raised to 1.
void SB::DelayedItem::startCall (const juce::var* values, int numValues, juce::uint32 sentAt)
{
    auto* b = broadcaster.get();

    if (b == nullptr)
        return;

    // the call keeps the values this message brought, not whatever the broadcaster holds when
    // the timer fires
    auto next = std::make_unique<DelayedFunction> (*b, function, juce::Array<juce::var> (values, numValues), delay, obj, sentAt);
    next->callId = callId;

    // Declared outside the block so that the replaced call is destroyed after pendingLock is
    // released. Its destructor may wait for a tick, and hasPendingCall() should not be held up by
    // that.
    std::unique_ptr<DelayedFunction> old;

    {
        const juce::ScopedLock sl (pendingLock);
        old = std::move (pending);
        pending = std::move (next);
    }
}

// A call that has fired stays in pending until the next one replaces it, so a non-null pointer
// alone does not mean that one is waiting.
bool SB::DelayedItem::hasPendingCall() const
{
    const juce::ScopedLock sl (pendingLock);
    return pending != nullptr && pending->isWaiting();
}

// Zero is a possible counter reading, so the lack of a call needs the empty optional.
std::optional<juce::uint32> SB::DelayedItem::getPendingDueTime() const
{
    const juce::ScopedLock sl (pendingLock);

    if (pending != nullptr && pending->isWaiting())
        return pending->dueAt;

    return std::nullopt;
}

//==============================================================================
SB::OtherBroadcasterTarget::OtherBroadcasterTarget (ScriptBroadcaster& parent, ScriptBroadcaster& receiver, const juce::var& transform, bool sync, const juce::var& m)
    : TargetBase (juce::var (&receiver), transform, m),
      isSync (sync),
      parentBroadcaster (&parent),
      receiverBroadcaster (&receiver),
      argTransformFunction (parent.getOwningProcessor(), getScriptEngineOf (parent.getOwningProcessor()), transform, parent.getNumValues())
{
    // the receiver lives as long as a script holds it, not through its link
    obj = juce::var();
    argTransformFunction.keepCountedReference();
}

// With a transform, (3, 4) may become [7], and the receiver gets [7]; a result that is no array
// stops the message and still counts as success. Without one, the values are wrapped into an array
// unchanged.
juce::Result SB::OtherBroadcasterTarget::callSync (const juce::var* values, int numValues)
{
    auto* receiver = receiverBroadcaster.get();

    if (receiver == nullptr)
        return juce::Result::fail ("no broadcaster");

    if (! argTransformFunction.isEmpty())
    {
        juce::var returned;
        // The var counts a reference to the parent, which keeps it alive while the transform runs.
        const juce::var thisObject (parentBroadcaster.get());
        auto r = argTransformFunction.callWithArguments (juce::var::NativeFunctionArgs (thisObject, values, numValues), &returned);

        if (r.failed())
            return r;

        // the transform may have let go of the script's last hold on the receiver
        receiver = receiverBroadcaster.get();

        if (receiver == nullptr)
            return juce::Result::ok();

        // a function whose engine went is no transform any more: the values go as they are
        if (! argTransformFunction.isEmpty())
        {
            if (! returned.isArray())
                return juce::Result::ok();

            return receiver->sendMessageInternal (returned, isSync);
        }
    }

    return receiver->sendMessageInternal (juce::var (juce::Array<juce::var> (values, numValues)), isSync);
}

SB::OtherBroadcasterListener::OtherBroadcasterListener (const juce::Array<ScriptBroadcaster*>& watched, const juce::var& m) : ListenerBase (m)
{
    for (auto* b : watched)
        watchedBroadcasters.add (b);
}

juce::Array<juce::var> SB::OtherBroadcasterListener::createChildArray() const
{
    juce::Array<juce::var> children;

    // A broadcaster that is gone still takes its place as a null entry, so child positions keep
    // matching the indexes of getInitialState().
    for (auto& b : watchedBroadcasters)
        children.add (juce::var (b.get()));

    return children;
}

// An index out of range yields a null reference and so ends in the same empty array as a deleted
// broadcaster.
juce::Array<juce::var> SB::OtherBroadcasterListener::getInitialState (int index) const
{
    if (auto* b = watchedBroadcasters[index].get())
        return b->getLastValues();

    return {};
}

//==============================================================================
SB::ScriptCallListener::ScriptCallListener (const juce::Identifier& function, const DebugableObjectBase::Location& location, Processor* p)
    : ListenerBase ({})
{
    metadata.colour = 0xffc65638;
    addLocation (function, location, p);
}

// File name and character position alone identify a place; the function name is not compared. A
// second call for position 120 of the same file returns false, and one for position 121 is added.
bool SB::ScriptCallListener::addLocation (const juce::Identifier& function, const DebugableObjectBase::Location& location, Processor* p)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    for (auto* c : callLocations)
        if (c->charNumber == location.charNumber && c->fileName == location.fileName)
            return false;

    auto* item = new ScriptCallItem();
    item->processor = p;
    item->functionId = function;
    item->fileName = location.fileName;
    item->charNumber = location.charNumber;
    callLocations.add (item);
    return true;
}

// Each var counts a reference to its item, so the returned list stays usable after the lock is
// left.
juce::Array<juce::var> SB::ScriptCallListener::createChildArray() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    juce::Array<juce::var> children;

    for (auto* c : callLocations)
        children.add (juce::var (c));

    return children;
}

SB::DebugableObjectListener::DebugableObjectListener (ScriptBroadcaster& parent, DebugableObjectBase* c, const juce::Identifier& id)
    : ListenerBase ({}), caller (c), callbackId (id), parentBroadcaster (&parent)
{
}

juce::Array<juce::var> SB::DebugableObjectListener::createChildArray() const
{
    if (auto* o = dynamic_cast<juce::ReferenceCountedObject*> (caller.get()))
        return { juce::var (o) };

    return {};
}

// One undefined value holds back the whole tuple: (1, undefined) sends nothing and still reports
// success. The values go straight to this one target, not through the broadcaster's other targets.
juce::Result SB::DebugableObjectListener::sendStatesTo (TargetBase& target)
{
    auto* b = parentBroadcaster.get();

    if (b == nullptr)
        return juce::Result::ok();

    const auto values = b->getLastValues();

    if (! allDefined (values))
        return juce::Result::ok();

    return target.callSync (values.getRawDataPointer(), values.size());
}
} // namespace norvo::ScriptingObjects
