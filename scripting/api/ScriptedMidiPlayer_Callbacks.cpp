#include "scripting/api/ScriptedMidiPlayer_Callbacks.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"

namespace norvo::ScriptingObjects
{
namespace
{
WeakCallbackHolder::CallableObject* callableOf (const juce::var& f)
{
    return dynamic_cast<WeakCallbackHolder::CallableObject*> (f.getObject());
}

// Record functions running on this thread: one that replaced the record processor would end the
// processor that is handing it the event.
thread_local int recordCallsRunning = 0;

// The notification constants, or any value taken as a bool.
bool isSynchronous (const juce::var& v)
{
    switch (saturatingInt (v))
    {
        case 911: return true;
        case 912:
        case 913: return false;
        default: return (bool) v;
    }
}
} // namespace

//==============================================================================
ScriptedMidiPlayer::~ScriptedMidiPlayer()
{
    positionRepaint.leave();

    if (auto* e = engine.get())
        e->getEndBroadcaster().removeListener<ConstScriptingObject> (*this);

    if (const auto p = holdPlayer())
        p->removeSequenceListener (this);

    recordProcessor.reset();
    playbackUpdater.reset();
}

void ScriptedMidiPlayer::stopCallingTheScript()
{
    // Ended inside a record function on this thread: the processor is handing it the event, and
    // leaves with the handle.
    if (recordCallsRunning == 0)
        recordProcessor.reset();

    playbackUpdater.reset();
}

void ScriptedMidiPlayer::refuseInsideRecordFunction (const char* method)
{
    if (recordCallsRunning > 0)
        throw juce::String (method) + " can't be called inside a record function";
}

void ScriptedMidiPlayer::setSequenceCallback (const juce::var& function)
{
    if (callableOf (function) == nullptr)
        return;

    auto holder = std::make_shared<WeakCallbackHolder> (getOwningProcessor(), getScriptEngine(), function, 1);
    holder->keepCountedReference();
    holder->registerAsSource (this, "onMidiSequenceUpdate");
    sequenceCallback.set (std::move (holder));
    holdThisWhileCalledElsewhere();
    callUpdateCallback();
}

void ScriptedMidiPlayer::callUpdateCallback()
{
    const auto callback = sequenceCallback.getCallable();

    if (callback == nullptr)
        return;

    // The player's updates call this on the message thread, where the handle may be in its end.
    const auto self = heldThis->read();

    if (self.isObject())
        callback->call (&self, 1);
}

void ScriptedMidiPlayer::onSequenceLoaded (NorvoMidiSequence::Ptr)
{
    callUpdateCallback();
}

void ScriptedMidiPlayer::onSequencesCleared()
{
    callUpdateCallback();

    if (auto* panel = readConnectedPanel().get())
        panel->repaintPanel();
}

juce::WeakReference<RepaintablePanel> ScriptedMidiPlayer::readConnectedPanel() const
{
    const juce::SpinLock::ScopedLockType sl (panelLock);
    return connectedPanel;
}

void ScriptedMidiPlayer::connectToPanel (const juce::var& panel)
{
    if (auto* p = dynamic_cast<RepaintablePanel*> (panel.getObject()))
    {
        // Made outside the lock: a panel's first link allocates.
        juce::WeakReference<RepaintablePanel> link (p);
        const juce::SpinLock::ScopedLockType sl (panelLock);
        std::swap (connectedPanel, link);
    }
}

void ScriptedMidiPlayer::setPlaybackCallback (const juce::var& function, const juce::var& synchronous)
{
    playbackUpdater.reset();

    if (callableOf (function) != nullptr)
    {
        // Held before the updater joins the player: its first call may come at once.
        heldThis->hold (*this);
        const auto p = holdPlayer();
        playbackUpdater = std::make_unique<PlaybackUpdater> (*this, p.get(), function, isSynchronous (synchronous));
    }

    holdThisWhileCalledElsewhere();
}

void ScriptedMidiPlayer::holdThisWhileCalledElsewhere()
{
    if (playbackUpdater != nullptr || recordProcessor != nullptr || sequenceCallback.getCallable() != nullptr)
    {
        heldThis->hold (*this);
        return;
    }

    // None is set: the updater and the processor left the player's lists, which waited for a call
    // inside them, so no other thread holds a count taken from here. The caller holds one while
    // it calls this.
    const auto taken = heldThis->take();
}

void ScriptedMidiPlayer::ScriptEventRecordProcessor::processRecordedEvent (NorvoEvent& e)
{
    holder->setMessage (e);
    ++recordCallsRunning;
    callback.callSync (&argument, 1);
    --recordCallsRunning;
    e = holder->getMessageCopy();
}

void ScriptedMidiPlayer::setRecordEventCallback (const juce::var& function)
{
    if (recordCallsRunning > 0)
        throw juce::String ("The record function can't be changed inside a record function");

    auto* callable = callableOf (function);
    const auto p = holdPlayer();

    // The player calls it on the audio thread, where only a function that neither allocates nor
    // locks may run.
    if (callable == nullptr || ! callable->isRealtimeSafe() || p == nullptr)
        return;

    recordProcessor.reset();
    heldThis->hold (*this);
    recordProcessor = std::make_unique<ScriptEventRecordProcessor> (*this, p, function);
    holdThisWhileCalledElsewhere();
}
} // namespace norvo::ScriptingObjects
