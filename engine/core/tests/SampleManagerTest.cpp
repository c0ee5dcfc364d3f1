#include "engine/core/controller/SamplePreloadTarget.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/MadeOnAWorker.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
using Status = SafeFunctionCall::Status;
using SM = MainController::SampleManager;

/** The module tree's root stands for a sampler: it counts the preloads it is asked for and
    records the multipliers it is given. */
struct PreloadingChain : public RecordingChain, public SamplePreloadTarget
{
    explicit PreloadingChain (MainController& mc) : RecordingChain (mc, 2) {}

    bool isPreloadPending() const noexcept override { return pending.load(); }

    void refreshPreloadSizes() override
    {
        pending.store (false);
        ++numPreloads;
    }

    void setPreloadMultiplier (int m) override { multipliers.push_back (m); }

    std::atomic<bool> pending { false };
    std::atomic<int> numPreloads { 0 };
    std::vector<int> multipliers;
};

struct Listener : public SM::PreloadListener
{
    using PreloadListener::PreloadListener;
    void preloadStateChanged (bool isPreloading) override { states.push_back (isPreloading); }
    std::vector<bool> states;
};

/** A manager a host made with its instance on its own thread. The message thread follows it once
    made, as the editor does, and hears its index at the tick that tells it of the preload. */
struct ManagerMadeOnAWorker : public SM::PreloadListener
{
    ManagerMadeOnAWorker (std::unique_ptr<SM> m, int i, brindle::test::Arrivals& a)
        : PreloadListener (*m), manager (std::move (m)), index (i), arrivals (a)
    {
    }

    void follow() { manager->setPreloadFlag(); }

    void preloadStateChanged (bool isPreloading) override
    {
        if (isPreloading)
            arrivals.arrive (index);
    }

    std::unique_ptr<SM> manager;
    const int index;
    brindle::test::Arrivals& arrivals;
};

/** A pool job that records whether it ran and whether it was asked to stop. */
struct MarkerJob : public SampleThreadPool::Job
{
    MarkerJob() : Job ("Marker") {}
    ~MarkerJob() override { detachFromPool(); }

    JobStatus runJob() override
    {
        ran.store (true);
        return jobHasFinished;
    }

    std::atomic<bool> ran { false };
};

class SampleManagerTest : public ::testing::Test
{
protected:
    SampleManagerTest()
    {
        mc.chain = std::make_unique<PreloadingChain> (mc);
        mc.prepareToPlay (44100.0, 4);
    }

    PreloadingChain& chain() { return static_cast<PreloadingChain&> (*mc.chain); }

    bool passEnds()
    {
        return brindle::test::runMessageLoopUntil ([&] { return ! sm.isPreloading(); }, 5000);
    }

    // One block on the audio worker: the audio counts as running from then on.
    void block()
    {
        auto b = makeOnes (2, 4);
        juce::MidiBuffer midi;
        worker.run ([&] { mc.processAudioBlock (b, midi); });
    }

    TestController mc;
    SM& sm = mc.getSampleManager();
    WorkerThread worker;
};
} // namespace

// Releasing the hold-back preloads only what asked for it, and only once.
TEST_F (SampleManagerTest, PreloadEverythingPreloadsThePendingSamplersOnceAfterAHoldBack)
{
    struct Case
    {
        const char* name;
        bool heldBack;
        bool pending;
        int preloadsAfterTwoCalls;
    };

    const Case cases[] = {
        { "not held back: no sampler is touched", false, true, 0 },
        { "held back, nothing pending", true, false, 0 },
        { "held back, one sampler pending", true, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chain().numPreloads = 0;
        chain().pending = c.pending;
        sm.setShouldSkipPreloading (c.heldBack);

        sm.preloadEverything();
        EXPECT_FALSE (sm.isSkippingPreloading());
        sm.preloadEverything();
        ASSERT_TRUE (passEnds());

        EXPECT_EQ (chain().numPreloads.load(), c.preloadsAfterTwoCalls);
    }
}

TEST_F (SampleManagerTest, DiskModeOneDoublesTheMultiplierAndEveryOtherModeCountsAsZero)
{
    struct Case
    {
        int mode;
        int storedMode;
        std::vector<int> multipliersSoFar;
    };

    const Case cases[] = {
        { 2, 0, {} },
        { 1, 1, { 2 } },
        { 1, 1, { 2 } },
        { 0, 0, { 2, 1 } },
        { -1, 0, { 2, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        sm.setDiskMode (c.mode);
        EXPECT_EQ (sm.getDiskMode(), c.storedMode);
        EXPECT_EQ (chain().multipliers, c.multipliersSoFar);
    }
}

// A listener added twice hears each change once; removing one twice, or one that is gone,
// leaves the others alone.
TEST_F (SampleManagerTest, ListenersAreRegisteredOnceAndHearEachChangeOnce)
{
    Listener twice (sm);
    sm.addPreloadListener (&twice);

    Listener removed (sm);
    sm.removePreloadListener (&removed);
    sm.removePreloadListener (&removed);
    sm.removePreloadListener (nullptr);

    sm.setPreloadFlag();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! twice.states.empty(); }));
    sm.clearPreloadFlag();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return twice.states.size() >= 2; }));
    brindle::test::runMessageLoopFor (100);

    EXPECT_EQ (twice.states, (std::vector<bool> { true, false }));
    EXPECT_TRUE (removed.states.empty());
}

// Jobs wait with "Kill voices..." showing until the audio is suspended, run with the message
// empty, one pass for all of them: a pool job queued behind the pass is not cleared away by the
// jobs queued after it.
TEST_F (SampleManagerTest, QueuedJobsRunInOnePassWhileTheAudioIsSuspended)
{
    block();
    Listener listener (sm);
    std::vector<int> order;
    std::vector<juce::String> messagesSeen;
    std::atomic<int> numRun { 0 };

    const auto job = [&] (int index) {
        return [&, index] (Processor*) {
            order.push_back (index);
            messagesSeen.push_back (sm.getPreloadMessage());
            ++numRun;
            return Status::OK;
        };
    };

    sm.addDeferredFunction (mc.chain.get(), job (1));
    MarkerJob marker;
    ASSERT_TRUE (sm.getGlobalSampleThreadPool().addJob (&marker));
    sm.addDeferredFunction (mc.chain.get(), job (2));
    sm.addDeferredFunction (mc.chain.get(), job (3));

    // No block comes, so the pass waits for the suspension.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sm.getPreloadMessage() == "Kill voices..."; }, 5000));
    EXPECT_EQ (numRun.load(), 0);

    {
        BlockFeeder feeder (mc, 4);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return numRun.load() == 3 && ! sm.isPreloading(); }, 5000));
    }

    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (messagesSeen, (std::vector<juce::String> (3, juce::String())));
    EXPECT_EQ (sm.getPreloadProgress(), 0.0);
    EXPECT_FALSE (sm.hasPendingFunction (mc.chain.get()));

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return marker.ran.load(); }, 5000));
    EXPECT_FALSE (marker.shouldStop());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! listener.states.empty() && ! listener.states.back(); }));
}

// A job whose module went before the pass reached it is not called, and leaves no pending entry.
TEST_F (SampleManagerTest, AJobForADeletedModuleIsSkippedAndItsEntryRemoved)
{
    juce::WaitableEvent release;
    std::atomic<bool> firstRunning { false }, calledOnGone { false };
    auto gone = std::make_unique<RecordingChain> (mc, 2);

    sm.addDeferredFunction (mc.chain.get(), [&] (Processor*) {
        firstRunning = true;
        release.wait (5000);
        return Status::OK;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return firstRunning.load(); }, 5000));
    sm.addDeferredFunction (gone.get(), [&] (Processor*) {
        calledOnGone = true;
        return Status::OK;
    });

    EXPECT_TRUE (sm.hasPendingFunction (gone.get()));
    gone.reset();
    release.signal();
    ASSERT_TRUE (passEnds());

    EXPECT_FALSE (calledOnGone.load());
    EXPECT_FALSE (sm.hasPendingFunction (nullptr));
}

// A host may make the instance on its own thread while the message thread ticks the engine's
// updater: a tick carrying out a start posted from the timer base's constructor would reach the
// preload listeners' updater before its own parts were written.
TEST_F (SampleManagerTest, ManagersMadeOnAWorkerTellTheirListenersOnlyOnceWhole)
{
    auto* updater = mc.getEngineUpdater();
    constexpr int count = 200;

    // Its listener registers on the worker; the flag is set once the message thread holds it.
    const auto heard = brindle::test::makeOnAWorkerAndFollowWhileTheMessageThreadTicks<ManagerMadeOnAWorker> (
        count, [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<ManagerMadeOnAWorker> (std::make_unique<SM> (mc), i, a); },
        [&] { updater->timerCallback(); });

    EXPECT_EQ (heard, brindle::test::eachIndexOnce (count));
}

// The first listener holds the tick until a worker deleting the manager waits; the second one,
// told in the same tick, still finds the manager's parts.
TEST_F (SampleManagerTest, AManagerDeletedWhileItsTickIsInsideAListenerWaitsForTheTick)
{
    auto going = std::make_unique<SM> (mc);
    std::thread deleter;

    struct Holder : public SM::PreloadListener
    {
        Holder (SM& m, std::function<void()> f) : PreloadListener (m), whileHeld (std::move (f)) {}
        void preloadStateChanged (bool) override { whileHeld(); }
        std::function<void()> whileHeld;
    };

    struct Reader : public SM::PreloadListener
    {
        explicit Reader (SM& m) : PreloadListener (m), manager (m) {}
        void preloadStateChanged (bool) override { threadNames.add (manager.getGlobalSampleThreadPool().getThreadName()); }
        SM& manager;
        juce::StringArray threadNames;
    };

    Holder holder (*going, [&] {
        std::atomic<pid_t> deleterId { 0 };
        deleter = std::thread ([&] {
            deleterId.store (brindle::test::currentKernelThreadId());
            going.reset();
        });
        EXPECT_TRUE (brindle::test::waitUntilAsleep (deleterId));
    });
    Reader reader (*going);

    going->setPreloadFlag();
    mc.getEngineUpdater()->timerCallback();
    deleter.join();

    EXPECT_EQ (going, nullptr);
    EXPECT_EQ (reader.threadNames, juce::StringArray ("Sample Loading Thread"));
}

// Jobs still waiting for a suspension when the instance goes are dropped unrun.
TEST (SampleManagerShutdownTest, JobsStillQueuedGoWithTheControllerWithoutRunning)
{
    std::atomic<bool> ran { false };
    WorkerThread audio;

    {
        TestController mc;
        mc.prepareToPlay (44100.0, 4);
        auto b = makeOnes (2, 4);
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });

        for (int i = 0; i < 3; ++i)
            mc.getSampleManager().addDeferredFunction (mc.chain.get(), [&] (Processor*) {
                ran = true;
                return SafeFunctionCall::Status::OK;
            });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getSampleManager().getPreloadMessage() == "Kill voices..."; }, 5000));
        EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 3);
    }

    EXPECT_FALSE (ran.load());
}
} // namespace norvo::test
