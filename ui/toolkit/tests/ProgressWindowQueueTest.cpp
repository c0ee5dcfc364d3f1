/*
 * Queues jobs that run on threads of their own while the test's thread runs the message loop and
 * watches the overlay. A job's body reports that it started, then stays busy until its gate opens
 * or it is told to stop, which lets a test inspect the queue at a known point. Cancelling empties
 * the queue at once, but a running body may end later, so the tests wait for the reaper to be
 * empty before they finish.
 */
#include "ui/toolkit/dialogs/ThreadWithQuasiModalProgressWindow.h"
#include "engine/core/threading/WorkerReaper.h"
#include "ui/toolkit/tests/DialogTestSupport.h"

#include <array>

namespace norvo::test
{
namespace
{
using Job = ThreadWithQuasiModalProgressWindow;

// Shared by reference with the job bodies, so it must outlive them. The tests declare it before
// the holder and let cancelled workers end before it goes.
struct Gates
{
    std::array<juce::WaitableEvent, 4> release;
    std::array<std::atomic<bool>, 4> started {};
};

std::unique_ptr<Job> makeJob (Gates& g, int index)
{
    return std::make_unique<Job> ("Job " + juce::String (index + 1), [&g, index] (Job& job) {
        g.started[(size_t) index] = true;
        job.setStatusMessage ("working on " + juce::String (index + 1));
        job.setProgress (0.25);

        // Waits in slices of 5 ms so that a request to stop is noticed soon; one long wait would
        // hold up a cancelled job whose gate is never opened.
        while (! job.shouldStop() && ! g.release[(size_t) index].wait (5))
        {
        }
    });
}
} // namespace

TEST (ProgressWindowQueueTest, AnEmptyQueueChangesNothing)
{
    Job::Holder holder;
    Job::Overlay overlay (nullptr);
    holder.setOverlay (&overlay);
    holder.showNextJob();
    deliverPosted();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getDialog(), nullptr);
    EXPECT_EQ (overlay.getOverallProgress(), 0.0);
}

TEST (ProgressWindowQueueTest, JobsRunOneAfterTheOtherAndTheThirdOfFourShowsTwoQuarters)
{
    Gates g;
    Job::Holder holder;
    Job::Overlay overlay (nullptr);
    overlay.setSize (800, 600);
    holder.setOverlay (&overlay);

    for (int i = 0; i < 4; ++i)
        holder.addJob (makeJob (g, i));

    // Finished jobs over all jobs added: during the third of four it is 2 / 4 = 0.5. The running
    // job's own 0.25 does not count towards it.
    const double expectedProgress[] = { 0.0, 0.25, 0.5 };

    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return g.started[(size_t) i].load(); })) << i;
        auto* current = holder.getCurrentJob();
        ASSERT_NE (current, nullptr);
        EXPECT_EQ (overlay.getDialog(), &current->getAlertWindow());
        EXPECT_TRUE (overlay.isVisible());
        EXPECT_EQ (overlay.getOverallProgress(), expectedProgress[i]) << i;
        EXPECT_FALSE (g.started[(size_t) i + 1].load()) << "one job at a time";

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return current->getShownProgress() == 0.25; }));

        // The third job is not released, so the cancel below meets one running and one waiting
        // job, the two still queued.
        if (i < 2)
            g.release[(size_t) i].signal();
    }

    EXPECT_EQ (holder.getNumQueued(), 2);
    holder.cancelAll();
    EXPECT_EQ (holder.getNumQueued(), 0);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getDialog(), nullptr);
    EXPECT_EQ (overlay.getOverallProgress(), 0.0);

    // The stopped body ends on its own thread. After this wait no worker is left that could still
    // start the fourth job or touch the gates.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }));
    EXPECT_FALSE (g.started[3].load()) << "a cancelled job never starts";
}

TEST (ProgressWindowQueueTest, TheCancelButtonOfTheShownJobCancelsTheQueue)
{
    Gates g;
    Job::Holder holder;
    Job::Overlay overlay (nullptr);
    holder.setOverlay (&overlay);
    holder.addJob (makeJob (g, 0));
    holder.addJob (makeJob (g, 1));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return g.started[0].load(); }));

    juce::TextButton* cancel = nullptr;

    for (auto* c : holder.getCurrentJob()->getAlertWindow().getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            cancel = b;

    ASSERT_NE (cancel, nullptr);
    // The click is delivered as a message, so its effect shows once the loop below runs.
    cancel->triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return holder.getNumQueued() == 0; }));
    EXPECT_FALSE (overlay.isVisible());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }));
}
} // namespace norvo::test
