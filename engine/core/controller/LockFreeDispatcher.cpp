#include "engine/core/controller/LockFreeDispatcher.h"

#include "engine/core/controller/KillStateHandler.h"

namespace norvo
{
using LFD = MainController::LockFreeDispatcher;
using Status = Dispatchable::Status;

LFD::Job::Job (Dispatchable* t, Dispatchable::Function f) : target (t), function (std::move (f)) {}

LFD::LockFreeDispatcher (MainController& owner) : SimpleTimer (owner.getEngineUpdater(), false), mc (owner)
{
    // Made with the instance on any thread: started from the base, a tick on the message thread
    // could reach the dispatcher before its queue was made.
    start();
}

LFD::~LockFreeDispatcher()
{
    // A host may delete the instance on its own thread: a tick running jobs ends first.
    leave();
    clearQueueWithoutCalling();
}

bool LFD::isIdle() const noexcept
{
    const auto& ksh = mc.getKillStateHandler();
    return ! (ksh.isAudioRunning() && (int) ksh.getState() > (int) KillStateHandler::State::FadingIn);
}

void LFD::dispatchOnMessageThread (Dispatchable* target, Dispatchable::Function f)
{
    jassert (f);

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (isIdle() && mm != nullptr && mm->isThisTheMessageThread())
    {
        try
        {
            if (f (target) == Status::Done)
                return;
        }
        catch (const AbortSignal&)
        {
        }
    }

    pendingJobs.push (Job (target, std::move (f)));
    wake();
}

void LFD::timerCallback()
{
    // Awake while jobs wait; while the audio is busy it keeps looking for the idle moment.
    if (! isIdle())
        return;

    sleep();

    pendingJobs.processAllElements ([] (Job& job) {
        using RS = MultithreadedQueueHelpers::ReturnStatus;

        if (job.status == Status::Discarded)
            return RS::Continue;

        auto* t = job.target.get();

        if (t == nullptr)
        {
            job.status = Status::Done;
            return RS::Continue;
        }

        try
        {
            job.status = job.function (t);
        }
        catch (const AbortSignal&)
        {
            job.status = Status::AbortRun;
        }

        return job.status == Status::AbortRun ? RS::Abort : RS::Continue;
    });

    // An aborted run leaves the rest for the next tick.
    if (pendingJobs.size() > 0)
        wake();

    if (! releaseSlot.isVoid())
        releaseSlot = juce::var();
}

void LFD::clearQueueWithoutCalling()
{
    pendingJobs.processAllElements ([] (Job& job) {
        job.status = Status::Discarded;
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });

    if (! releaseSlot.isVoid())
        releaseSlot = juce::var();
}

void LFD::addPresetLoadListener (PresetLoadListener* l)
{
    bool known = false;

    for (auto& existing : presetLoadListeners)
        known = known || existing.get() == l;

    if (! known)
        presetLoadListeners.add (l);

    // A listener that comes after the load starts in step with the preset already loaded.
    if (l != nullptr)
        l->newNorvoPresetLoaded();
}

void LFD::removePresetLoadListener (PresetLoadListener* l)
{
    for (int i = presetLoadListeners.size(); --i >= 0;)
    {
        auto* existing = presetLoadListeners.getReference (i).get();

        if (existing == l)
            presetLoadListeners.remove (i);
    }
}

void LFD::sendPresetLoadMessage()
{
    // A listener told may remove itself or register others (an interface rebuilt after the
    // load): the message goes to those registered when it began that are still registered.
    const auto listeners = presetLoadListeners;

    for (const auto& l : listeners)
    {
        auto* listener = l.get();

        if (listener == nullptr)
            continue;

        bool registered = false;

        for (const auto& existing : presetLoadListeners)
            registered = registered || existing.get() == listener;

        if (registered)
            listener->newNorvoPresetLoaded();
    }
}
} // namespace norvo
