#pragma once

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/SafeFunctionCall.h"
#include "engine/core/threading/MultithreadedQueue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace norvo
{
class Processor;

// Background work on the sample-loading thread: jobs that change the module tree are queued
// here with a suspension ticket and run by one preload pass while the audio is suspended.
class MainController::SampleManager
{
public:
    class PreloadListener
    {
    public:
        explicit PreloadListener(SampleManager& manager);
        virtual ~PreloadListener();

        // Message thread: whether preloading is under way.
        virtual void preloadStateChanged(bool isPreloading) = 0;

    private:
        juce::WeakReference<SampleManager> manager;
        JUCE_DECLARE_WEAK_REFERENCEABLE(PreloadListener)
    };

    using QueuedJob = SuspendHelpers::Suspended<SafeFunctionCall>;

    static constexpr size_t queueCapacity = 8192;
    static constexpr int idleWaitMs = 500;
    static constexpr int retryWaitMs = 20;

    explicit SampleManager(MainController& owner);
    ~SampleManager();

    // Starts the "Sample Loading Thread" and returns once the thread is known to the kill-state
    // handler.
    void startLoadingThread();

    // Tells the preload pass to stop and waits for the thread, at most the given time. Jobs
    // still queued stay queued and go with the manager.
    void stopLoadingThread(int timeoutMs);

    // Any thread: queues a job for the sample-loading thread and starts the preload pass.
    void addDeferredFunction(Processor* p, SafeFunctionCall::Function f);
    bool hasPendingFunction(Processor* p) const;

    void setShouldSkipPreloading(bool shouldSkip) noexcept { skipPreloading.store(shouldSkip); }
    bool isSkippingPreloading() const noexcept { return skipPreloading.load(); }

    void setPreloadFlag() noexcept;
    void clearPreloadFlag() noexcept;
    bool isPreloading() const noexcept { return preloading.load(); }

    void setCurrentPreloadMessage(const juce::String& m);
    juce::String getPreloadMessage() const;

    double getPreloadProgress() const noexcept { return preloadProgress.load(); }
    void setPreloadProgress(double p) noexcept { preloadProgress.store(p); }

    void addPreloadListener(PreloadListener* l);
    void removePreloadListener(PreloadListener* l);

    juce::CriticalSection& getSampleLock() const noexcept { return sampleLock; }

    // The instance's stored control presets: one child per preset file, with its "FileName"
    // and the "Content" entries of the modules it holds.
    juce::ValueTree& getControlPresets() noexcept { return controlPresets; }

private:
    // Sample-loading thread: whether queued jobs wait for the next pass.
    bool hasQueuedJobs() const noexcept { return passRequested.load() || heldJob.has_value(); }

    struct LoadingThread : public juce::Thread
    {
        explicit LoadingThread(SampleManager& m) : juce::Thread("Sample Loading Thread"), manager(m) {}
        void run() override;

        SampleManager& manager;
        juce::WaitableEvent started;
    };

    struct PreloadListenerUpdater : public juce::Timer
    {
        explicit PreloadListenerUpdater(SampleManager& m) : manager(m) { startTimer(30); }
        ~PreloadListenerUpdater() override { stopTimer(); }
        void timerCallback() override;

        std::atomic<bool> changed { false };
        SampleManager& manager;
    };

    // Sample-loading thread: runs every queued job while the audio is suspended. A job whose
    // wait for the suspension ran out is held back for the next try.
    void runPreloadPass();
    void removePendingEntry(const SafeFunctionCall& call);

    mutable juce::CriticalSection messageLock;
    juce::String preloadMessage;
    PreloadListenerUpdater listenerUpdater { *this };
    MainController& mc;

    mutable juce::CriticalSection sampleLock;
    std::atomic<bool> skipPreloading { false };
    std::atomic<bool> preloading { false };
    std::atomic<double> preloadProgress { 0.0 };
    std::atomic<bool> passRequested { false };

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<PreloadListener>> listeners;

    MultithreadedQueue<QueuedJob> deferredJobs { queueCapacity };
    std::optional<QueuedJob> heldJob;

    mutable juce::CriticalSection pendingLock;
    juce::Array<juce::WeakReference<Processor>> pendingProcessors;

    LoadingThread thread { *this };

    juce::ValueTree controlPresets { "ControlPresets" };

    JUCE_DECLARE_WEAK_REFERENCEABLE(SampleManager)
};
} // namespace norvo
