#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Dispatchable.h"
#include "engine/core/processors/SafeFunctionCall.h"
#include "engine/core/threading/MultithreadedQueue.h"

namespace norvo
{
/** Hands small jobs from any thread to the message thread. A job runs only while its target
    exists, and nothing runs while the audio is suspended or shutting down. The queue is served
    at the instance's engine tick, which runs with or without an editor. */
class MainController::LockFreeDispatcher : private PooledUIUpdater::SimpleTimer
{
public:
    // A job may raise it to give up its run; the same signal modules' jobs raise.
    using AbortSignal = SafeFunctionCall::AbortSignal;

    struct Job
    {
        Job() = default;
        Job (Dispatchable* target, Dispatchable::Function f);

        Dispatchable::Status status = Dispatchable::Status::Pending;
        juce::WeakReference<Dispatchable> target;
        Dispatchable::Function function;
    };

    /** Told on the message thread that a preset was loaded. */
    class PresetLoadListener
    {
    public:
        virtual ~PresetLoadListener() = default;
        virtual void newNorvoPresetLoaded() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetLoadListener)
    };

    static constexpr size_t queueCapacity = 1024;

    explicit LockFreeDispatcher (MainController& owner);

    /** Any thread, for good: no more message-thread runs, and it returns once a run under way on
        another thread left. Queued jobs stay until they are cleared. An instance torn down on the
        host's thread calls it before the jobs' targets go. */
    void leave() { SimpleTimer::leave(); }
    ~LockFreeDispatcher() override;

    // Any thread; never blocks. Runs at once on the message thread while idle, else queues.
    void dispatchOnMessageThread (Dispatchable* target, Dispatchable::Function f);

    // False while the audio runs and is suspended or shutting down.
    bool isIdle() const noexcept;

    // Message thread: drops every queued job without calling it.
    void clearQueueWithoutCalling();

    // Message thread. Adding twice keeps one entry; either way the listener is told at once.
    void addPresetLoadListener (PresetLoadListener* l);
    void removePresetLoadListener (PresetLoadListener* l);
    void sendPresetLoadMessage();

    // Parks an object so that its last reference is dropped on the message thread.
    void setObjectToRelease (const juce::var& object)
    {
        releaseSlot = object;
        wake();
    }

    // Message thread: one pass over the queue (the timer's work).
    void timerCallback() override;

private:
    juce::var releaseSlot;
    juce::Array<juce::WeakReference<PresetLoadListener>> presetLoadListeners;
    MultithreadedQueue<Job> pendingJobs { queueCapacity };
    MainController& mc;
};
} // namespace norvo
