#pragma once

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/SafeFunctionCall.h"
#include "engine/core/threading/MultithreadedQueue.h"
#include "engine/core/threading/SampleThreadPool.h"
#include "engine/core/updates/ListenerCalls.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace norvo
{
class Processor;

/** Background work on the sample-loading thread: it owns the thread's job pool, and jobs that change
    the module tree are queued here with a suspension ticket and run by its preload job while the
    audio is suspended. */
class MainController::SampleManager
{
public:
    class PreloadListener
    {
    public:
        explicit PreloadListener (SampleManager& manager);
        virtual ~PreloadListener();

        // Message thread: whether preloading is under way. A removal on another thread waits for
        // a call under way, so the call waits for no lock the remover may hold (a script panel
        // hands its function over to run after it).
        virtual void preloadStateChanged (bool isPreloading) = 0;

    private:
        juce::WeakReference<SampleManager> manager;
        JUCE_DECLARE_WEAK_REFERENCEABLE (PreloadListener)
    };

    using QueuedJob = SuspendHelpers::Suspended<SafeFunctionCall>;

    static constexpr size_t queueCapacity = 8192;

    explicit SampleManager (MainController& owner);
    ~SampleManager();

    // Starts the "Sample Loading Thread" and returns once the thread is known to the kill-state
    // handler.
    void startLoadingThread();

    // Tells the preload pass to stop and waits for the thread, at most the given time. Jobs
    // still queued stay queued and go with the manager.
    void stopLoadingThread (int timeoutMs);

    // Any thread: queues a job for the sample-loading thread and starts the preload pass.
    void addDeferredFunction (Processor* p, SafeFunctionCall::Function f);
    bool hasPendingFunction (Processor* p) const;

    void setShouldSkipPreloading (bool shouldSkip) noexcept { skipPreloading.store (shouldSkip); }

    // Ends the hold-back and preloads every sampler that asked for it meanwhile. The message
    // thread, or the thread that builds the module tree while it does.
    void preloadEverything();

    /** Holds preloading back while a preset is restored, so that every sampler it changes
        preloads once, when it ends; a hold-back already in place (an instance that waits for
        its samples) stays and keeps the preloads for whoever set it. The thread that restores. */
    class ScopedPreloadHoldBack
    {
    public:
        explicit ScopedPreloadHoldBack (SampleManager& m) : manager (m), wasHeldBack (m.skipPreloading.exchange (true)) {}

        ~ScopedPreloadHoldBack()
        {
            if (! wasHeldBack)
                manager.preloadEverything();
        }

        ScopedPreloadHoldBack (const ScopedPreloadHoldBack&) = delete;
        ScopedPreloadHoldBack& operator= (const ScopedPreloadHoldBack&) = delete;

    private:
        SampleManager& manager;
        const bool wasHeldBack;
    };

    // Message thread: mode 1 doubles every sampler's preload and streaming buffers; any other
    // mode counts as 0.
    void setDiskMode (int mode);
    int getDiskMode() const noexcept { return diskMode.load() ? 1 : 0; }
    bool isSkippingPreloading() const noexcept { return skipPreloading.load(); }

    void setPreloadFlag() noexcept;
    void clearPreloadFlag() noexcept;
    bool isPreloading() const noexcept { return preloading.load(); }

    void setCurrentPreloadMessage (const juce::String& m);
    juce::String getPreloadMessage() const;

    double getPreloadProgress() const noexcept { return preloadProgress.load(); }
    void setPreloadProgress (double p) noexcept { preloadProgress.store (p); }

    void addPreloadListener (PreloadListener* l);
    void removePreloadListener (PreloadListener* l);

    juce::CriticalSection& getSampleLock() const noexcept { return sampleLock; }

    // The "Sample Loading Thread" and its jobs.
    SampleThreadPool& getGlobalSampleThreadPool() noexcept { return *pool; }

    // The instance's stored control presets: one child per preset file, with its "FileName"
    // and the "Content" entries of the modules it holds.
    juce::ValueTree& getControlPresets() noexcept { return controlPresets; }

private:
    // Runs the deferred jobs as one job of the pool, so that they keep their place among the
    // streaming jobs.
    struct PreloadJob : public SampleThreadPool::Job
    {
        explicit PreloadJob (SampleManager& m) : Job ("Internal Preloading"), manager (m) {}
        ~PreloadJob() override { detachFromPool(); }
        JobStatus runJob() override;

        SampleManager& manager;
    };

    // Ticks with the instance's engine updater.
    struct PreloadListenerUpdater : public PooledUIUpdater::SimpleTimer
    {
        PreloadListenerUpdater (SampleManager& m, PooledUIUpdater* u) : SimpleTimer (u, false), manager (m) {}
        ~PreloadListenerUpdater() override { leave(); }
        void timerCallback() override;

        // Any thread: a flag and a wake, so the updater ticks for it only after a change.
        void markChanged() noexcept
        {
            changed.store (true);
            wake();
        }

        std::atomic<bool> changed { false };
        SampleManager& manager;
    };

    // Sample-loading thread: runs every queued job while the audio is suspended. A job whose
    // wait for the suspension ran out is held back for the next run; false then.
    bool runPreloadPass();

    // Takes the next job into heldJob; clears passScheduled when there is none.
    bool takeNextJob();
    void removePendingEntry (const SafeFunctionCall& call);

    mutable juce::CriticalSection messageLock;
    juce::String preloadMessage;
    PreloadListenerUpdater listenerUpdater;
    MainController& mc;

    mutable juce::CriticalSection sampleLock;
    std::atomic<bool> skipPreloading { false };
    std::atomic<bool> diskMode { false };
    std::atomic<bool> preloading { false };
    std::atomic<double> preloadProgress { 0.0 };

    // Whether the preload job is queued or running; under passLock, so that a job queued while a
    // pass ends is never left behind.
    juce::CriticalSection passLock;
    bool passScheduled = false;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<PreloadListener>> listeners;
    ListenerCalls listenerCalls;

    MultithreadedQueue<QueuedJob> deferredJobs { queueCapacity };
    std::optional<QueuedJob> heldJob;

    mutable juce::CriticalSection pendingLock;
    juce::Array<juce::WeakReference<Processor>> pendingProcessors;

    juce::WaitableEvent threadStarted;
    PreloadJob preloadJob { *this };
    std::unique_ptr<SampleThreadPool> pool;

    juce::ValueTree controlPresets { "ControlPresets" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleManager)
};
} // namespace norvo
