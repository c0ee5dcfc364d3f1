/*
 * Drives a controller's kill-state handler and checks when the audio falls silent, which threads
 * count as rendering and when deferred jobs run. An open ticket asks for silence, but the state
 * moves on only as blocks are processed, so each test decides who brings them. block() renders one
 * on the fixture's worker thread and reports the outcome, while a BlockFeeder keeps them coming
 * where a job needs the suspension to arrive and end. Several tests call block() first because,
 * until a block has been rendered, jobs run at once and there is nothing to suspend.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using KSH = MainController::KillStateHandler;
using State = KSH::State;
using Status = SafeFunctionCall::Status;

class KillStateHandlerTest : public ::testing::Test
{
protected:
    KillStateHandlerTest() { mc.prepareToPlay (44100.0, 4); }

    // One block of four ones on the audio worker; answers the state and the first channel.
    std::pair<State, std::vector<float>> block()
    {
        // The input is all ones, so each output sample reads directly as the gain the handler
        // applied.
        auto b = makeOnes (2, 4);
        juce::MidiBuffer midi;
        worker.run ([&] { mc.processAudioBlock (b, midi); });
        const auto* d = b.getReadPointer (0);
        // The state is read after the block, so it is the one the block left behind, not the one
        // it started in.
        return { ksh.getState(), std::vector<float> (d, d + 4) };
    }

    TestController mc;
    // Bound to a part of mc, so it has to be declared after it.
    KSH& ksh = mc.getKillStateHandler();
    // Declared last and so destroyed first: the thread is gone before the controller it calls
    // into.
    WorkerThread worker;
};

using Samples = std::vector<float>;
} // namespace

TEST_F (KillStateHandlerTest, TicketFadesOutSilencesAndFadesBackIn)
{
    EXPECT_EQ (block(), std::make_pair (State::Running, Samples { 1, 1, 1, 1 }));

    const auto t = ksh.addTicket();

    // The ramp falls by a quarter per sample, 1 - i/4, so this block ends at 0.25 and zero is
    // first reached in the next one.
    EXPECT_EQ (block(), std::make_pair (State::FadingOut, Samples { 1, 0.75f, 0.5f, 0.25f }));
    EXPECT_EQ (block(), std::make_pair (State::Suspended, Samples { 0, 0, 0, 0 }));
    // A second silent block shows that the suspension lasts as long as the ticket is open, not
    // just for one block.
    EXPECT_EQ (block(), std::make_pair (State::Suspended, Samples { 0, 0, 0, 0 }));

    ksh.removeTicket (t);

    // The way back is i/4: it starts at 0 and ends at 0.75, and full level comes with the
    // following block.
    EXPECT_EQ (block(), std::make_pair (State::FadingIn, Samples { 0, 0.25f, 0.5f, 0.75f }));
    EXPECT_EQ (block(), std::make_pair (State::Running, Samples { 1, 1, 1, 1 }));
}

TEST_F (KillStateHandlerTest, TicketNumbersWrapToOneAndUnknownTicketsAreIgnored)
{
    juce::uint16 last = 0;

    // Each ticket is closed before the next is drawn, so the list never fills and only the 16-bit
    // counter is exercised. After 65535 rounds it stands at its largest value.
    for (int i = 0; i < 65535; ++i)
    {
        last = ksh.addTicket();
        ksh.removeTicket (last);
    }

    EXPECT_EQ (last, 65535);
    const auto wrapped = ksh.addTicket();
    // The number after 65535 is 1, not 0, because 0 is the answer for a ticket that was not
    // granted.
    EXPECT_EQ (wrapped, 1);

    // 4711 was drawn and closed in the loop above, so it names no open ticket now and must not
    // take the wrapped one with it.
    ksh.removeTicket (4711);
    EXPECT_EQ (ksh.getNumOpenTickets(), 1);
    ksh.removeTicket (wrapped);
    EXPECT_EQ (ksh.getNumOpenTickets(), 0);
}

TEST_F (KillStateHandlerTest, AFullTicketListHandsOutZeroAndEveryRecordedTicketStillHolds)
{
    std::vector<juce::uint16> open;

    for (int i = 0; i < KSH::maxTickets; ++i)
        open.push_back (ksh.addTicket());

    // The refused request returns 0 and records nothing, so the count stays at the limit.
    EXPECT_EQ (ksh.addTicket(), 0);
    EXPECT_EQ (ksh.getNumOpenTickets(), KSH::maxTickets);

    // The last ticket drawn before the list filled is the one that must still be recorded.
    for (size_t i = 0; i + 1 < open.size(); ++i)
        ksh.removeTicket (open[i]);

    EXPECT_EQ (ksh.getNumOpenTickets(), 1);
    ksh.removeTicket (open.back());
    EXPECT_EQ (ksh.getNumOpenTickets(), 0);
    // Closing tickets makes room again, so a full list is not a lasting condition.
    EXPECT_NE (ksh.addTicket(), 0);
}

TEST_F (KillStateHandlerTest, TicketsFromManyThreadsAllCloseWhileBlocksRun)
{
    BlockFeeder feeder (mc, 4);
    std::vector<std::thread> workers;

    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([this] {
            // The inner call draws the ticket and the outer one closes it, so each thread holds at
            // most one and the four together at most four.
            for (int i = 0; i < 2000; ++i)
                ksh.removeTicket (ksh.addTicket());
        });

    for (auto& t : workers)
        t.join();

    EXPECT_EQ (ksh.getNumOpenTickets(), 0);
    // The last ticket may have closed in the middle of a fade, and further blocks must pass before
    // the state is Running again, hence the wait.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ksh.getState() == State::Running; }, 5000));
}

TEST_F (KillStateHandlerTest, TicketReleasedDuringStateRestoreIsRemoved)
{
    block();

    {
        SuspendHelpers::ScopedTicket ticket (&mc);
        EXPECT_NE (ticket.getTicket(), 0);
        // Set while the ticket is still open, so the ticket's destructor at the end of this scope
        // runs with the restore in progress.
        ksh.setStateRestoreInProgress (true);
    }

    ksh.setStateRestoreInProgress (false);
    // Counted after the flag is cleared, so the check holds whether the ticket goes at its release
    // or at the clearing.
    EXPECT_EQ (ksh.getNumOpenTickets(), 0);
    // No block ran while the ticket was open, so the state never left Running and there is no
    // fade-in to pass through.
    EXPECT_EQ (block().first, State::Running);
}

TEST_F (KillStateHandlerTest, ExportThreadCountsAsAnAudioThreadWhileItIsSet)
{
    WorkerThread exporter;
    KSH::TargetThread seen {};

    ksh.setAudioExportThread (exporter.getId());
    // The handler answers for the calling thread, so the question has to be asked on the exporter
    // itself.
    exporter.run ([&] { seen = ksh.getCurrentThread(); });
    EXPECT_EQ (seen, KSH::TargetThread::AudioThread);
    EXPECT_TRUE (ksh.isExporting());

    ksh.setAudioExportThread ({});
    exporter.run ([&] { seen = ksh.getCurrentThread(); });
    EXPECT_EQ (seen, KSH::TargetThread::UnknownThread);
    // No block was rendered in this test, so with the export thread gone no audio thread remains.
    EXPECT_EQ (ksh.getNumAudioThreads(), 0);
}

// What the data holders and the script objects ask before they take a lock or a count: whether
// the calling thread renders the instance. A host's audio thread does, and the export thread for
// the whole render, its reports too; no other thread does, and without a host none does.
TEST_F (KillStateHandlerTest, TheHostTellsTheThreadsThatRenderTheInstanceFromTheOthers)
{
    block();
    WorkerThread other, exporter;
    ksh.setAudioExportThread (exporter.getId());

    const ProcessorModelHost* host = &mc;

    const struct
    {
        const char* what;
        WorkerThread* thread;
        const ProcessorModelHost* host;
        bool reporting;
        bool renders;
    } cases[] = {
        { "the test's thread", nullptr, host, false, false },
        { "another thread", &other, host, false, false },
        { "the host's audio thread", &worker, host, false, true },
        { "the export thread", &exporter, host, false, true },
        { "the export thread while it reports", &exporter, host, true, true },
        { "the audio thread asking without a host", &worker, nullptr, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts as the wrong answer, so a case whose question was never asked fails instead of
        // passing by chance.
        bool renders = ! c.renders;

        const auto ask = [&] {
            // Set and cleared on the asking thread around the question, so the next case starts
            // without it.
            ksh.setExportThreadReporting (c.reporting);
            renders = isAudioOrExportThread (c.host);
            ksh.setExportThreadReporting (false);
        };

        // A null thread stands for the test's own thread, which asks directly.
        if (c.thread != nullptr)
            c.thread->run (ask);
        else
            ask();

        EXPECT_EQ (renders, c.renders);
    }

    ksh.setAudioExportThread ({});
    bool exporterRenders = true;
    exporter.run ([&] { exporterRenders = isAudioOrExportThread (host); });
    EXPECT_FALSE (exporterRenders) << "the render ended";
}

// A host's audio threads register at once while the export thread leaves the audio threads for
// a report and joins them again: each host thread stays one, so its hold never waits for the
// block under way, and the export thread, inside a block of its own, takes a hold without waiting
// for itself. Each round starts from a handler no thread registered with.
TEST_F (KillStateHandlerTest, ThreadsRegisteringBesideTheExportThreadsReportsKeepWhatTheyAre)
{
    constexpr int numHosts = 8;

    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE (round);
        KSH k (mc);
        // Counts the threads that have reached the start line: eight hosts and the exporter make
        // nine, and only then is go set, so registrations and reports overlap as much as possible.
        std::atomic<int> waiting { 0 };
        std::atomic<bool> go { false }, blockEntered { false }, blockLeft { false };
        std::atomic<int> hostsDone { 0 };
        // Each host thread writes its own element and the test reads them after the joins, so they
        // need no atomics.
        bool hostsRender[numHosts] {};
        const auto startTogether = [&] {
            ++waiting;

            while (! go.load())
                std::this_thread::yield();
        };

        // A hold that waited for its own block would leave the exporter's join below stuck, so the
        // watchdog limits each round to thirty seconds.
        brindle::test::DeadlockWatchdog watchdog ("a hold beside the export block", std::chrono::seconds (30));

        std::thread exporter ([&] {
            // Done before the common start, so the handler knows the export thread before a host
            // thread registers.
            k.setAudioExportThread (std::this_thread::get_id());
            startTogether();

            for (int i = 0; i < 20; ++i)
            {
                k.setExportThreadReporting (true);
                k.setExportThreadReporting (false);
            }

            // The block is entered only after every host thread has registered and stored its
            // answer.
            while (hostsDone.load() < numHosts)
                std::this_thread::yield();

            if (k.tryEnterExportBlock())
            {
                blockEntered = true;
                // Taken by the thread that is inside the block, and released before that block is
                // left.
                k.holdExportBlocks();
                k.releaseExportBlocks();
                k.leaveExportBlock();
            }

            // Set even if the block was refused, so blockEntered is the flag that shows the hold
            // was really tried.
            blockLeft = true;
        });

        std::vector<std::thread> hosts;

        for (int h = 0; h < numHosts; ++h)
            hosts.emplace_back ([&, h] {
                startTogether();
                k.registerAudioThread();
                hostsRender[h] = k.isAudioOrExportThread();
                ++hostsDone;
            });

        while (waiting.load() < numHosts + 1)
            std::this_thread::yield();

        go = true;

        for (auto& t : hosts)
            t.join();

        exporter.join();
        watchdog.disarm();

        EXPECT_TRUE (blockEntered.load());
        EXPECT_TRUE (blockLeft.load());

        for (int h = 0; h < numHosts; ++h)
            EXPECT_TRUE (hostsRender[h]) << "host thread " << h;

        // Ends at the first failing round, so one fault is not repeated for up to 400 rounds.
        if (HasFailure())
            return;
    }
}

TEST_F (KillStateHandlerTest, JobsRunAtOnceBeforeTheFirstBlock)
{
    bool ran = false;
    // No block has been rendered, so there is no audio to suspend: the job has run by the time the
    // call returns, and the result is true.
    EXPECT_TRUE (ksh.deferToThread (
        mc.chain.get(), [&] (Processor*) { ran = true; return Status::OK; },
        KSH::TargetThread::SampleLoadingThread));
    EXPECT_TRUE (ran);
}

TEST_F (KillStateHandlerTest, JobFromMessageThreadRunsLaterOnSuspendedSampleThread)
{
    BlockFeeder feeder (mc, 4);
    // Without this wait the handler could still see no running audio and run the job at once, as
    // in the test above.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ksh.isAudioRunning(); }));

    std::atomic<bool> ran { false };
    std::atomic<int> threadSeen { -1 }, stateSeen { -1 };

    const bool ranAtOnce = ksh.deferToThread (
        mc.chain.get(),
        [&] (Processor*) {
            threadSeen = (int) ksh.getCurrentThread();
            stateSeen = (int) ksh.getState();
            // Stored last, so once the message loop sees it the thread and state noted above are
            // already written.
            ran = true;
            return Status::OK;
        },
        KSH::TargetThread::SampleLoadingThread);

    EXPECT_FALSE (ranAtOnce);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ran.load(); }, 5000));
    EXPECT_EQ (threadSeen.load(), (int) KSH::TargetThread::SampleLoadingThread);
    EXPECT_EQ (stateSeen.load(), (int) State::Suspended);

    // Once the job's ticket is gone the audio comes back.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ksh.getState() == State::Running; }, 5000));
}

TEST_F (KillStateHandlerTest, WorkerJobIsReportedNotRunWhenTheAudioDoesNotSuspend)
{
    block();

    WorkerThread scripting;
    // Makes the caller the job's own target thread, so the job needs no handing over and only the
    // suspension stands in its way.
    ksh.setScriptingThread (scripting.getId());

    // Both start opposite to each other on purpose: ranAtOnce would stay true, and fail its check,
    // if the call were never made.
    bool ran = false, ranAtOnce = true;

    // No blocks come, so the wait for the suspension runs out.
    scripting.run ([&] {
        ranAtOnce = ksh.deferToThread (
            mc.chain.get(), [&] (Processor*) { ran = true; return Status::OK; },
            KSH::TargetThread::ScriptingThread);
    });

    EXPECT_FALSE (ranAtOnce);
    EXPECT_FALSE (ran);
    // A ticket left open by the abandoned wait would silence the audio as soon as blocks came
    // again.
    EXPECT_EQ (ksh.getNumOpenTickets(), 0);
}

TEST_F (KillStateHandlerTest, IllegalCallsOnTheAudioThreadGoToTheConsole)
{
    block();
    auto& console = mc.getConsoleHandler();
    // Delivers what is already pending before clearing, so that earlier messages cannot arrive
    // later and be counted.
    console.handleAsyncUpdate();
    console.clearHistory();

    // The same check from the test's own thread must add nothing, which is why exactly one entry
    // is expected below.
    mc.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorInsertion);
    worker.run ([&] { mc.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorInsertion); });
    console.handleAsyncUpdate();

    // An assertion rather than an expectation, because front() on an empty history would be
    // undefined.
    ASSERT_EQ (console.getHistory().size(), 1u);
    EXPECT_EQ (console.getHistory().front().text, "Illegal call in audio thread detected: \nProcessor insertion");
}

// An offline render before any host block: the export thread alone counts, and its illegal
// calls are reported as the host's would be.
TEST_F (KillStateHandlerTest, IllegalCallsOnTheExportThreadGoToTheConsoleWithoutAHostThread)
{
    auto& console = mc.getConsoleHandler();
    console.handleAsyncUpdate();
    console.clearHistory();

    WorkerThread exporter;
    ksh.setAudioExportThread (exporter.getId());
    exporter.run ([&] { mc.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorInsertion); });
    ksh.setAudioExportThread ({});
    console.handleAsyncUpdate();

    ASSERT_EQ (console.getHistory().size(), 1u);
    EXPECT_EQ (console.getHistory().front().text, "Illegal call in audio thread detected: \nProcessor insertion");
}

TEST_F (KillStateHandlerTest, QueuedJobWaitsWhileTheAudioDoesNotSuspend)
{
    block();

    std::atomic<bool> ran { false };
    std::atomic<int> stateSeen { -1 };

    mc.getSampleManager().addDeferredFunction (mc.chain.get(), [&] (Processor*) {
        stateSeen = (int) ksh.getState();
        ran = true;
        return Status::OK;
    });

    // No blocks come, so the audio cannot be suspended: the tree must not change under it.
    brindle::test::runMessageLoopFor (1500);
    EXPECT_FALSE (ran.load());

    // The feeder's blocks now carry the fade-out through to Suspended, which is what the queued
    // job was waiting for.
    BlockFeeder feeder (mc, 4);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ran.load(); }, 5000));
    EXPECT_EQ (stateSeen.load(), (int) State::Suspended);
}

// A host that stops processing releases its resources: a job that waits for a suspension no
// block will bring runs then, and the next block brings the audio back.
TEST_F (KillStateHandlerTest, AWaitingJobRunsOnceTheHostStopsProcessing)
{
    block();
    std::atomic<bool> ran { false };
    mc.getSampleManager().addDeferredFunction (mc.chain.get(), [&] (Processor*) {
        ran = true;
        return Status::OK;
    });

    brindle::test::runMessageLoopFor (300);
    // If the job had already run, the rest would say nothing about the effect of stopping.
    ASSERT_FALSE (ran.load());

    ksh.setAudioStopped();
    EXPECT_FALSE (ksh.isAudioRunning());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ran.load(); }, 5000));

    const auto [state, samples] = block();
    EXPECT_EQ (state, State::Running);
    // Full level from the first sample, without the ramp that follows a closed ticket. The
    // parentheses matter: they make four ones, where braces would make the two values 4 and 1.
    EXPECT_EQ (samples, Samples (4, 1.0f));
    EXPECT_TRUE (ksh.isAudioRunning());
}

TEST_F (KillStateHandlerTest, JobThatGivesUpDoesNotHoldBackTheOnesBehindIt)
{
    std::vector<int> order;
    std::atomic<int> numRun { 0 };
    auto& sm = mc.getSampleManager();

    // Each job counts itself after noting its number, so once numRun reads 3 the order is complete
    // and no longer written.
    sm.addDeferredFunction (mc.chain.get(), [&] (Processor*) { order.push_back(1); ++numRun; return Status::cancelled; });
    sm.addDeferredFunction (mc.chain.get(), [&] (Processor*) { order.push_back(2); ++numRun; return Status::OK; });
    sm.addDeferredFunction (mc.chain.get(), [&] (Processor*) { order.push_back(3); ++numRun; return Status::OK; });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return numRun.load() == 3; }, 5000));
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    // The third job raises the count from inside its own call, before the queue is finished with
    // it, so the end of the loading is waited for separately.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! sm.isPreloading(); }));
    EXPECT_FALSE (sm.hasPendingFunction (mc.chain.get()));
}
} // namespace norvo::test
