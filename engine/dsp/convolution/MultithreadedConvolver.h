#pragma once

#include "engine/core/threading/LockfreeQueue.h"
#include "engine/dsp/convolution/TwoStageConvolver.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace norvo
{
/** One channel of convolution whose long tail stage can run on a background thread. Held by
    reference count; its last reference is meant to die on that thread (see BackgroundThread). */
class MultithreadedConvolver : public dsp::TwoStageConvolver, public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MultithreadedConvolver>;

    // Computes the tails of every attached convolver and deletes the ones handed back, so that
    // neither happens on the audio thread. Signalled without a lock.
    class BackgroundThread : public juce::Thread
    {
    public:
        BackgroundThread();
        ~BackgroundThread() override;

        void run() override;

        // Any thread but the audio thread (the list may grow).
        void addToReleaseList (Ptr convolver);

        /** Audio thread: takes both convolvers while the list has room for them (here it never
            grows) and leaves them with the caller otherwise, answering false: the caller tries
            again with a later block, once the thread has emptied the list. */
        bool handOverFromAudioThread (Ptr& first, Ptr& second) noexcept;

        static constexpr int releaseCapacity = 64;

        // Audio thread.
        bool addJob (MultithreadedConvolver* c) noexcept;

        // True while a pass over the queue runs or jobs wait in it.
        bool isBusy() const noexcept { return busy.load() || jobs.size() > 0; }

        // Holds every job this long before computing it; tests use it to make the thread late.
        void setJobDelayForTesting (int milliseconds) noexcept { jobDelayMs.store (milliseconds); }

        void startIfNeeded();

    private:
        void wake() noexcept;

        std::atomic<bool> busy { false };
        std::atomic<unsigned int> wakeCounter { 0 };
        std::atomic<int> jobDelayMs { 0 };
        LockfreeQueue<Ptr> jobs { 1024 };
        juce::SpinLock releaseLock;
        juce::ReferenceCountedArray<MultithreadedConvolver> releaseList;
        juce::ReferenceCountedArray<MultithreadedConvolver> releasing;
    };

    MultithreadedConvolver() = default;

    // Non-owning; null spreads the tail's work over the blocks of process().
    void setBackgroundThread (BackgroundThread* t);
    BackgroundThread* getBackgroundThread() const noexcept { return backgroundThread.load(); }

    bool isBusy() const noexcept { return jobState.load() != Idle; }

    // Tail blocks that were not ready at their boundary and played as silence.
    int getNumLateTails() const noexcept { return numLateTails.load(); }

private:
    enum JobState
    {
        Idle,
        Queued,
        Running
    };

    bool startTailJob() override;
    bool waitForTailJob() override;

    // Whoever wins Queued -> Running computes the tail.
    bool claimAndCompute (int delayMs = 0) noexcept;

    std::atomic<int> jobState { Idle };
    std::atomic<int> numLateTails { 0 };
    std::atomic<BackgroundThread*> backgroundThread { nullptr };
};
} // namespace norvo
