/*
 * These tests run background tasks inside a real dialog and check what the page, the log and the
 * stored values show afterwards. Most of them build a page from JSON, find a task by its ID, start
 * it or let it start by itself, and pump the message loop until a button or flag reports the
 * outcome. The tasks work on a job's thread while the test occupies the message thread, so results
 * appear only while the loop runs. Helpers at the top record progress from the job's thread, hold
 * a job at fixed points and look for a colour in a painted button. Tasks marked OnCall wait for
 * perform(), which leaves room to bind callbacks or replace the job's function first.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/TestHttpServer.h"
#include "ui/dialogs/core/BackgroundTask.h"
#include "ui/dialogs/elements/ExternalTasks.h"
#include "ui/dialogs/elements/Tasks.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

#include <mutex>

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// Both arguments are pasted into the JSON text as they are, so childrenJson may hold several
// objects separated by commas, and quotes inside either must already be valid JSON. One child
// {"Type": "DummyWait"} gives a single List page holding that child, with {} as the global state.
juce::var pageOf (const juce::String& childrenJson, const juce::String& globalState = "{}")
{
    return juce::JSON::parse (R"({"GlobalState": )" + globalState + R"(, "Children": [{"Type": "List", "Children": [)" + childrenJson + "]}]})");
}

// Reads the button's own visibility flag. JUCE's isVisible() ignores hidden parents, so this tells
// which button the task has switched on, not whether it can be seen on a screen.
bool shows (const juce::Button& b)
{
    return b.isVisible();
}

// Progress values a child task saw on the shared bar, from the job thread.
struct ProgressRecorder
{
    // The bound function keeps a pointer to this recorder and a reference to the state, so both
    // must be alive whenever a task calls "record".
    void bindTo (multipage::State& s)
    {
        s.bindFunction ("record", [this, &s] (const juce::var::NativeFunctionArgs&) {
            const std::scoped_lock sl (lock);

            // Without a current job nothing is added, so the size of the list counts only the
            // calls made from within a job.
            if (auto job = s.getCurrentJob())
                seen.push_back (job->getShownProgress());

            return juce::var();
        });
    }

    // Returns a copy taken under the lock, so a test can compare it while a job may still be
    // adding values.
    std::vector<double> get()
    {
        const std::scoped_lock sl (lock);
        return seen;
    }

    std::mutex lock;
    std::vector<double> seen;
};

// Holds the job's thread before and after the task's own work until the test lets it go. The
// flags order nothing between the threads, so that only the job keeps them apart in the values.
struct HeldTask
{
    // Must be called before the task is started, because it swaps the job's function for a
    // wrapper. The old function is copied into the wrapper first, otherwise the wrapper would call
    // itself. The wrapper also points at this object, which is why the tests declare it ahead of
    // the dialog.
    void hold (F::BackgroundTask::WaitJob& job)
    {
        job.task = [this, work = job.task] (F::BackgroundTask::WaitJob& j) {
            started.store (true, std::memory_order_relaxed);
            waitFor (go, j);
            // The result is kept back until finish is set, which gives the test a span where the
            // work is done but the job has not ended. A stop during the first wait ends only that
            // wait: the work is still called.
            const auto r = F::BackgroundTask::WaitJob::callTask (work, j);
            worked.store (true, std::memory_order_relaxed);
            waitFor (finish, j);
            return r;
        };
    }

    // Polls once a millisecond and gives way to a stop as well as to the flag, so a test that ends
    // early does not leave the job's thread waiting for a flag nobody will set.
    static void waitFor (const std::atomic<bool>& flag, F::BackgroundTask::WaitJob& j)
    {
        while (! flag.load (std::memory_order_relaxed) && ! j.shouldStop())
            juce::Thread::sleep (1);
    }

    // The job's thread sets started and worked, and the test sets go and finish.
    std::atomic<bool> started { false }, go { false }, worked { false }, finish { false };
};

// Whether the button, painted in the mouse state, shows the colour in some pixel of its icon.
bool paintsColour (juce::ShapeButton& b, bool over, bool down, juce::Colour expected)
{
    // A button that has not been laid out has no area to paint, so it gets the size that the test
    // sheets use.
    if (b.getWidth() <= 0 || b.getHeight() <= 0)
        b.setSize (24, 24);

    // The image starts cleared to transparent, so a pixel can match an opaque colour only if the
    // button painted it.
    juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    {
        juce::Graphics g (image);
        b.paintButton (g, over, down);
    }

    // Allows each channel to be off by 2, which absorbs rounding when translucent colours are
    // blended: 0x12 matches 0x14 but not 0x15.
    auto near = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= 2; };

    // One matching pixel is enough, since the icon covers only part of the area and its edges are
    // blended with the background.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); near (c.getAlpha(), expected.getAlpha()) && near (c.getRed(), expected.getRed())
                                                        && near (c.getGreen(), expected.getGreen()) && near (c.getBlue(), expected.getBlue()))
                return true;

    return false;
}
} // namespace

TEST (BackgroundTaskTest, ADummyWaitThatFailsAtItsStepShowsTheErrorAndTheRetryButtonAndFailsAgainOnRetry)
{
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "dl", "Text": "Downloading", "NumTodo": 5, "FailIndex": 2, "WaitTime": 5})"));
    LogRecorder log (*d.state);
    auto* task = d.find<F::DummyWait> ("dl");
    ASSERT_NE (task, nullptr);

    const auto errorLine = "ERROR: " + F::DummyWait::lostConnectionMessage;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->retryButton); }, 5000));

    // The failure at index 2 of 5 steps is expected at 0.5, not at 2 / 5 = 0.4. That fits steps
    // counted from 0 to 4, where 2 / 4 is the middle.
    EXPECT_DOUBLE_EQ (task->getJob().getShownProgress(), 0.5);
    // The job's thread set it; the bar takes it on the message thread.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return task->barProgress == 0.5; }, 2000));
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, errorLine));
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Background task: Dummy Wait"));
    EXPECT_FALSE (shows (task->stopButton));
    EXPECT_EQ (d.dialog->getCurrentErrorPage(), task);
    ASSERT_TRUE (task->hasModalHelp());
    EXPECT_FALSE (d.state->isCompleted (&task->getJob()));

    // A rebuilt page finds the failed job: retry shown, nothing queued by itself.
    d.dialog->refreshCurrentPage();
    // The refresh builds new page objects, so the task has to be looked up again before it is
    // used. The job outlives them, which is how the new page can know about the failure.
    task = d.find<F::DummyWait> ("dl");
    ASSERT_NE (task, nullptr);
    EXPECT_TRUE (task->getJob().failed);
    EXPECT_TRUE (shows (task->retryButton));
    EXPECT_EQ (d.dialog->getCurrentErrorPage(), task);
    EXPECT_FALSE (d.state->isRunningJobs());

    // The two button checks that follow run without pumping the message loop, so retry() itself
    // has to swap the buttons before it returns.
    task->retry();
    EXPECT_TRUE (shows (task->stopButton));
    EXPECT_FALSE (shows (task->retryButton));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->retryButton); }, 5000));
    EXPECT_EQ (log.count (multipage::ProgressMessage) >= 2, true);
    int errors = 0;

    // Counts the error line exactly, since other progress messages may be logged too. Two runs
    // give two errors, so the rebuild in between must not have reported the first failure again.
    for (const auto& [type, text] : log.messages)
        errors += text == errorLine ? 1 : 0;

    EXPECT_EQ (errors, 2);
}

TEST (BackgroundTaskTest, StopEndsARunningTaskWithTheCancelTextAndTheRetryButtonWellBeforeTheThreadWouldBeGivenUp)
{
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "long", "NumTodo": 10000, "WaitTime": 50})"));
    LogRecorder log (*d.state);
    auto* task = d.find<F::DummyWait> ("long");
    ASSERT_NE (task, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->stopButton); }));

    // The clock starts before stop() because that call may itself wait for the thread. The 500 ms
    // limit is half of the second the state would grant, so passing means the thread reacted to
    // the stop and did not run out its time.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    task->stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->retryButton); }));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // The state gives a thread a second before it leaves it to end on its own.
    EXPECT_LT (elapsed, 500.0);
    EXPECT_FALSE (d.state->isRunningJobs());
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: " + F::BackgroundTask::cancelMessage));
    // The cancel text is the only progress message of the whole run, so the stop must not be
    // reported twice, for instance once by the page and once by the job.
    EXPECT_EQ (log.count (multipage::ProgressMessage), 1);
    ASSERT_NE (task->getModalHelp(), nullptr);
    EXPECT_EQ (task->getModalHelp()->display.text.getText(), F::BackgroundTask::cancelMessage);
}

TEST (BackgroundTaskTest, ADummyWaitWithACountAtTheEndOfTheRangeRunsUntilStopped)
{
    // The values sit around the limits of a 32-bit int: 2147483647 is the largest, 2147483648 is
    // one too many and 1e308 is far outside. The last entry brings its own quotes because the
    // count is pasted into the JSON unquoted, so it arrives as a string. A count that overflowed
    // to a negative or small number could end the task before it is stopped.
    for (const auto* count : { "10000", "2147483647", "2147483648", "1e308", "\"2147483647\"" })
    {
        ShownDialog d (pageOf (juce::String (R"({"Type": "DummyWait", "ID": "long", "WaitTime": 50, "NumTodo": )") + count + "}"));
        LogRecorder log (*d.state);
        auto* task = d.find<F::DummyWait> ("long");
        ASSERT_NE (task, nullptr) << count;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->stopButton); })) << count;

        task->stop();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->retryButton); })) << count;
        EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: " + F::BackgroundTask::cancelMessage)) << count;
        EXPECT_FALSE (d.state->isRunningJobs()) << count;
    }
}

TEST (BackgroundTaskTest, RetryRefusesWhileARunThatIgnoredTheStopGoesOnAndRunsTheTaskOnceThatRunEnded)
{
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "stubborn", "EventTrigger": "OnCall"})"));
    auto* task = d.find<F::DummyWait> ("stubborn");
    ASSERT_NE (task, nullptr);

    // runs counts the starts, inside the threads that are in the function at this moment, and
    // mostInside the highest value inside has reached.
    std::atomic<int> runs { 0 }, inside { 0 }, mostInside { 0 };
    std::atomic<bool> release { false };

    task->getJob().task = [&] (F::BackgroundTask::WaitJob&) {
        ++runs;
        const int now = ++inside;

        // Raises the maximum without a lock. A failed exchange reloads most, and the loop ends
        // once the stored value is at least now: with now 2 and most 1 it stores 2, with now 1 and
        // most 1 it does nothing.
        for (int most = mostInside.load(); now > most && ! mostInside.compare_exchange_weak (most, now);)
            ;

        // Deaf to the stop: only the test ends it.
        while (! release.load())
            juce::Thread::sleep (1);

        --inside;
        return juce::Result::ok();
    };

    task->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return runs.load() == 1; }));

    // The state gives the thread up after its second and lets it end on its own.
    task->stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->retryButton) && task->hasModalHelp(); }));
    // release is still false here, so the first run is certain to be inside the function and this
    // retry has to be refused.
    task->retry();
    EXPECT_FALSE (d.state->isRunningJobs()) << "a second thread runs the task the first still runs";
    EXPECT_TRUE (shows (task->retryButton));
    ASSERT_NE (task->getModalHelp(), nullptr);
    EXPECT_EQ (task->getModalHelp()->display.text.getText(), multipage::State::stillRunningMessage);

    // Until the first run has ended retry keeps refusing; then it runs the task once.
    release = true;
    // Polled by the message loop below. Each refused attempt returns false and is tried again; the
    // first one that queues the job returns true and ends the polling, so no retry follows an
    // accepted one.
    const auto retryTakes = [&] {
        task->retry();
        return d.state->isRunningJobs();
    };
    ASSERT_TRUE (runMessageLoopUntil (retryTakes, 10000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished; }, 10000));

    // Two runs are the first one and the one accepted retry, so the refused attempts started
    // nothing. A peak of 1 shows that the two did not overlap.
    EXPECT_EQ (runs.load(), 2);
    EXPECT_EQ (mostInside.load(), 1);
}

TEST (BackgroundTaskTest, AJobWaitingForTheMessageThreadIsReleasedByAStopAndItsCallRunsLaterOnThatThread)
{
    // No dialog is needed here: the job is built directly on a bare state, and a thread of the
    // test's own plays the part of the job's thread.
    multipage::State::Ptr s (new multipage::State());
    F::BackgroundTask::WaitJob::Ptr job (new F::BackgroundTask::WaitJob (*s, juce::var (new juce::DynamicObject())));

    // The message thread is busy with this test: it does not answer until the stop.
    struct Waiter : public juce::Thread
    {
        explicit Waiter (F::BackgroundTask::WaitJob& j) : juce::Thread ("waiter"), job (j) {}

        void run() override
        {
            // The queued call gets its own share of the counter, not a pointer to this object,
            // because it may run after callOnMessageThread has given up and run() has returned.
            auto where = ranOnMessageThread;
            // Stores 1 if the call runs on the message thread and 2 on another thread, so 0 means
            // that it has not run yet.
            answered = job.callOnMessageThread ([where] { *where = juce::MessageManager::existsAndIsCurrentThread() ? 1 : 2; });
            returned = true;
        }

        F::BackgroundTask::WaitJob& job;
        std::shared_ptr<std::atomic<int>> ranOnMessageThread = std::make_shared<std::atomic<int>> (0);
        // answered starts as true, so a false seen later can only come from a callOnMessageThread
        // that was released without its call having run.
        std::atomic<bool> answered { true }, returned { false };
    } waiter (*job);

    waiter.startThread();
    // Sleeping does not dispatch messages, so the waiter gets time to reach its wait while its
    // call stays queued. Pumping the loop here would answer it and spoil the test.
    juce::Thread::sleep (100);
    EXPECT_FALSE (waiter.returned.load());

    // Only sets the exit flag. The message thread then blocks in waitForThreadToExit, so the
    // waiter can get out only by noticing the flag, not by getting its answer.
    waiter.signalThreadShouldExit();
    EXPECT_TRUE (waiter.waitForThreadToExit (5000)) << "the stop left the job waiting";
    EXPECT_FALSE (waiter.answered.load());
    EXPECT_EQ (waiter.ranOnMessageThread->load(), 0);

    // Answered at last, a job still waiting ends too.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return waiter.ranOnMessageThread->load() != 0 && ! waiter.isThreadRunning(); }));
    EXPECT_EQ (waiter.ranOnMessageThread->load(), 1);
}

TEST (BackgroundTaskTest, ASwitchTurnedOffAfterQueueingSkipsTheTaskAndCountsAsDone)
{
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "opt", "EventTrigger": "OnCall", "NumTodo": 2, "WaitTime": 4},
                              {"Type": "DummyWait", "ID": "skip", "SkipIfTrue": true, "NumTodo": 2, "WaitTime": 4})",
                           R"({"skip": false})"));
    auto* skipped = d.find<F::DummyWait> ("skip");
    ASSERT_NE (skipped, nullptr);

    // Queued while active, switched before the thread reaches it.
    d.state->getGlobalState().getDynamicObject()->setProperty ("skip", true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! d.state->isRunningJobs(); }));
    EXPECT_TRUE (d.state->isCompleted (&skipped->getJob()));
    EXPECT_FALSE (skipped->getJob().failed);
}

TEST (BackgroundTaskTest, ATaskFunctionThatThrowsEndsLikeOneThatReturnsAndAnEmptyMessageIsUnknownError)
{
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "a", "EventTrigger": "OnCall"},
                              {"Type": "DummyWait", "ID": "b", "EventTrigger": "OnCall"})"));
    LogRecorder log (*d.state);
    auto* thrower = d.find<F::DummyWait> ("a");
    auto* silent = d.find<F::DummyWait> ("b");
    ASSERT_NE (thrower, nullptr);
    ASSERT_NE (silent, nullptr);

    // The thrown object is a juce::Result, so its message has to reach the log and the page just
    // as a returned failure would.
    thrower->getJob().task = [] (F::BackgroundTask::WaitJob&) -> juce::Result { throw juce::Result::fail ("disk full"); };
    silent->getJob().task = [] (F::BackgroundTask::WaitJob&) { return juce::Result::fail ({}); };

    thrower->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (thrower->retryButton); }));
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: disk full"));
    ASSERT_NE (thrower->getModalHelp(), nullptr);
    EXPECT_EQ (thrower->getModalHelp()->display.text.getText(), "disk full");

    // Runs the job directly on the test's thread, since only the returned result matters. JUCE's
    // Result::fail replaces an empty message by "Unknown Error", and run() has to pass that on.
    const auto r = silent->getJob().run();
    EXPECT_EQ (r.getErrorMessage(), "Unknown Error");
}

TEST (BackgroundTaskTest, TasksWithoutIdKeepJobsOfTheirOwnAcrossARebuild)
{
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "EventTrigger": "OnCall", "Text": "one"},
                              {"Type": "DummyWait", "EventTrigger": "OnCall", "Text": "two"})"));

    const auto findTasks = [&] {
        std::vector<F::BackgroundTask*> tasks;
        // Returning false lets the walk go on after a match, so both tasks are collected. They
        // come in the same order each time, which allows comparing them by index after the
        // rebuild.
        multipage::callRecursive (d.dialog.get(), [&] (multipage::Dialog::PageBase* p) {
            if (auto* t = dynamic_cast<F::BackgroundTask*> (p))
                tasks.push_back (t);

            return false;
        });
        return tasks;
    };

    auto before = findTasks();
    ASSERT_EQ (before.size(), 2u);
    // The addresses identify the jobs. With no ID to tell the tasks apart, sharing one job or
    // swapping the two after the rebuild would show up here.
    const auto* first = &before[0]->getJob();
    const auto* second = &before[1]->getJob();
    EXPECT_NE (first, second);

    d.dialog->refreshCurrentPage();
    auto after = findTasks();
    ASSERT_EQ (after.size(), 2u);
    EXPECT_EQ (&after[0]->getJob(), first);
    EXPECT_EQ (&after[1]->getJob(), second);
}

TEST (BackgroundTaskTest, ACompletedTaskIsNotRunAgainWhenItsPageIsBuiltAgain)
{
    ShownDialog d (pageOf (R"({"Type": "LambdaTask", "ID": "answer", "Function": "record"})"));
    ProgressRecorder recorder;
    recorder.bindTo (*d.state);
    auto* task = d.find<F::LambdaTask> ("answer");
    ASSERT_NE (task, nullptr);

    // The first run may have started before the callback was bound: it stores void then.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished; }));
    EXPECT_TRUE (d.state->getGlobalState().getDynamicObject()->hasProperty ("answer"));

    // The count may be 0 or 1, depending on whether the task ran before the callback was bound, so
    // the test compares with this number instead of a fixed one.
    const auto runsBefore = recorder.get().size();
    d.dialog->refreshCurrentPage();
    task = d.find<F::LambdaTask> ("answer");
    ASSERT_NE (task, nullptr);
    EXPECT_TRUE (task->finished);
    // Gives a mistaken second run time to start and record before the count is compared.
    runMessageLoopFor (50);
    EXPECT_EQ (recorder.get().size(), runsBefore);
    EXPECT_FALSE (shows (task->retryButton));
    EXPECT_FALSE (shows (task->stopButton));
}

TEST (BackgroundTaskTest, ALambdaStoresWhatItsFunctionGivesAndAnUnknownCallbackStoresVoid)
{
    ShownDialog d (pageOf (R"({"Type": "LambdaTask", "ID": "answer", "EventTrigger": "OnCall"},
                              {"Type": "LambdaTask", "ID": "missing", "Function": "nobodyHere", "EventTrigger": "OnCall"})"));
    LogRecorder log (*d.state);
    auto* task = d.find<F::LambdaTask> ("answer");
    auto* unknown = d.find<F::LambdaTask> ("missing");
    ASSERT_NE (task, nullptr);
    ASSERT_NE (unknown, nullptr);

    const juce::var::NativeFunction answer = [] (const juce::var::NativeFunctionArgs&) { return juce::var (42); };
    // JSON cannot carry a function, so it is put into the description as a native function after
    // the page is built and before perform() makes the job read it.
    task->infoObject.getDynamicObject()->setProperty (D::Function, juce::var (answer));
    task->perform();
    unknown->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished && unknown->finished; }));

    const auto values = d.state->getGlobalState();
    EXPECT_EQ ((int) values["answer"], 42);
    // Indexing yields void both for a missing property and for one stored as void, so hasProperty
    // is what proves that the result was stored.
    EXPECT_TRUE (values.getDynamicObject()->hasProperty ("missing"));
    EXPECT_TRUE (values["missing"].isVoid());
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Call lambda answer"));
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Firing custom callback: nobodyHere - args: "));
}

TEST (BackgroundTaskTest, ALambdaSeesTheValuesAsItsJobTookThemAndWhatItWritesThereStaysOffThePage)
{
    HeldTask held;
    ShownDialog d (pageOf (R"({"Type": "LambdaTask", "ID": "answer", "EventTrigger": "OnCall"}, {"Type": "TextInput", "ID": "name"})",
                           R"({"name": "before"})"));
    auto* task = d.find<F::LambdaTask> ("answer");
    auto* name = d.find ("name");
    ASSERT_NE (task, nullptr);
    ASSERT_NE (name, nullptr);

    // Reads and writes through thisObject, the values handed to the job. The write to "scratch"
    // would show up in the page's values if the two shared one object.
    const juce::var::NativeFunction readBack = [] (const juce::var::NativeFunctionArgs& a) {
        if (auto* o = a.thisObject.getDynamicObject())
            o->setProperty ("scratch", 1);

        return a.thisObject["name"];
    };
    task->infoObject.getDynamicObject()->setProperty (D::Function, juce::var (readBack));
    held.hold (task->getJob());
    task->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return held.started.load (std::memory_order_relaxed); }));

    // Written after the job has started but before the lambda runs. The lambda must still return
    // "before", while the page keeps "typed".
    name->writeState ("typed");
    // Both gates open at once because this test has nothing to do between the work and the end of
    // the job.
    held.go.store (true, std::memory_order_relaxed);
    held.finish.store (true, std::memory_order_relaxed);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished; }, 10000));

    const auto values = d.state->getGlobalState();
    EXPECT_EQ (values["answer"], juce::var ("before"));
    EXPECT_EQ (values["name"], juce::var ("typed"));
    EXPECT_FALSE (values.getDynamicObject()->hasProperty ("scratch")) << "the job's thread wrote into the page's values";
}

TEST (BackgroundTaskTest, ATaskStoresItsResultWhileThePageWritesAndReadsTheValuesOnTheMessageThread)
{
    brindle::test::ScratchHome home;
    brindle::test::TestHttpServer server (false);
    // 11 is the length of "sample pack" without a terminating zero.
    server.addFile ("/pack.zip", juce::MemoryBlock ("sample pack", 11));
    const auto target = home.folder.getChildFile ("pack.zip");

    struct Case
    {
        juce::String task, id;
        juce::var stored;
    };

    // Each case names the value expected under the task's ID: the lambda's return value 42, or the
    // full path of the file the download wrote.
    const Case cases[] = { { R"({"Type": "LambdaTask", "ID": "answer", "EventTrigger": "OnCall"})", "answer", 42 },
                           { R"({"Type": "DownloadTask", "ID": "dl", "Source": "$server/pack.zip", "Target": "$home/pack.zip", "EventTrigger": "OnCall"})",
                             "dl", target.getFullPathName() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        HeldTask held;
        // The global state supplies server and home, which $server and $home in the download's
        // Source and Target refer to.
        ShownDialog d (pageOf (c.task + R"(, {"Type": "TextInput", "ID": "name"}, {"Type": "TextInput", "ID": "note"})",
                               R"({"server": ")" + server.url ({}) + R"(", "home": ")" + home.folder.getFullPathName() + R"("})"));
        auto* task = d.find<F::BackgroundTask> (c.id);
        auto* name = d.find ("name");
        auto* note = d.find ("note");
        ASSERT_NE (task, nullptr);
        ASSERT_NE (name, nullptr);
        ASSERT_NE (note, nullptr);

        // Only the lambda needs a function from the test; the download has its work already.
        if (dynamic_cast<F::LambdaTask*> (task) != nullptr)
        {
            const juce::var::NativeFunction answer = [] (const juce::var::NativeFunctionArgs&) { return juce::var (42); };
            task->infoObject.getDynamicObject()->setProperty (D::Function, juce::var (answer));
        }

        held.hold (task->getJob());
        task->perform();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return held.started.load (std::memory_order_relaxed); }));

        // The page stays editable while its task runs: it writes before the task's work and
        // after it, and its script reads the values.
        name->writeState ("typed");
        held.go.store (true, std::memory_order_relaxed);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return held.worked.load (std::memory_order_relaxed); }, 10000));
        // Falls between the end of the work and the end of the job, so a result stored from here
        // on must not wipe out this value or the one typed earlier.
        note->writeState ("noted");
        EXPECT_EQ (d.state->getScriptEngine().evaluate ("state.name + state.note"), juce::var ("typednoted"));
        held.finish.store (true, std::memory_order_relaxed);

        // Also stops waiting when the retry button appears, so a failed task is reported by the
        // next check at once and not after the full timeout.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished || task->retryButton.isVisible(); }, 10000));
        EXPECT_TRUE (task->finished);

        const auto values = d.state->getGlobalState();
        EXPECT_EQ (values[juce::Identifier (c.id)], c.stored);
        EXPECT_EQ (values["name"], juce::var ("typed"));
        EXPECT_EQ (values["note"], juce::var ("noted"));
    }
}

TEST (BackgroundTaskTest, ACoalescedTaskShowsItsChildrenAsQuartersAndEndsAtOne)
{
    const auto child = R"({"Type": "LambdaTask", "Function": "record", "Text": "step"})";
    ShownDialog d (pageOf (R"({"Type": "CoallascatedTask", "ID": "all", "EventTrigger": "OnCall", "Children": [)" + juce::String (child) + ","
                           + child + "," + child + "," + child + "]}"));
    ProgressRecorder recorder;
    recorder.bindTo (*d.state);
    auto* task = d.find<F::CoallascatedTask> ("all");
    ASSERT_NE (task, nullptr);
    ASSERT_EQ (task->childActions.size(), 4);
    // The child is built but not shown: the user sees one task with one bar.
    EXPECT_FALSE (task->childActions[0]->isVisible());

    task->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished; }));

    // Child i of 4 starts at i / 4, so the last one sees 0.75. The 1.0 checked next is reached
    // only after the last child has ended.
    EXPECT_EQ (recorder.get(), (std::vector<double> { 0.0, 0.25, 0.5, 0.75 }));
    EXPECT_DOUBLE_EQ (task->getJob().getShownProgress(), 1.0);
    EXPECT_EQ (task->getJob().getMessage(), "Done");
}

// A coalesced task inside another runs on the outer one's job: it runs its own children once,
// not the outer one's again.
TEST (BackgroundTaskTest, ACoalescedTaskInsideAnotherRunsItsOwnChildrenOnce)
{
    const juce::String record = R"({"Type": "LambdaTask", "Function": "record"})";
    ShownDialog d (pageOf (R"({"Type": "CoallascatedTask", "ID": "outer", "EventTrigger": "OnCall", "Children": [)" + record
                           + R"(, {"Type": "CoallascatedTask", "ID": "inner", "Children": [)" + record + "," + record + "]}]}"));
    ProgressRecorder recorder;
    recorder.bindTo (*d.state);
    auto* task = d.find<F::CoallascatedTask> ("outer");
    ASSERT_NE (task, nullptr);
    // The outer task counts its direct children, one lambda and the inner task, but not the inner
    // task's two lambdas.
    ASSERT_EQ (task->childActions.size(), 2);

    task->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished || task->retryButton.isVisible(); }));

    EXPECT_TRUE (task->finished);
    // Three calls are one from the outer task's lambda and two from the inner task's.
    EXPECT_EQ (recorder.get().size(), 3u);
}

// A host may hand over a description that holds itself, or one nested past any sound depth: the
// coalesced task builds each description once on its way down, and no deeper than pages go.
TEST (BackgroundTaskTest, ACoalescedTaskWhoseChildrenHoldItselfOrNestWithoutEndBuildsOnce)
{
    // The descriptions are built as objects because JSON text cannot express one that contains
    // itself.
    const auto coalesced = [] {
        juce::var task (new juce::DynamicObject());
        task.getDynamicObject()->setProperty (D::Type, "CoallascatedTask");
        task.getDynamicObject()->setProperty (D::EventTrigger, "OnCall");
        return task;
    };

    auto cyclic = coalesced();
    cyclic.getDynamicObject()->setProperty (D::ID, "cyclic");
    // A var holding an object shares it when copied, so putting cyclic into its own list closes a
    // real loop.
    cyclic.getDynamicObject()->setProperty (D::Children, juce::Array<juce::var> { cyclic, juce::JSON::parse (R"({"Type": "LambdaTask"})") });

    auto deep = coalesced();
    deep.getDynamicObject()->setProperty (D::ID, "deep");
    auto* innermost = deep.getDynamicObject();

    // Hangs one new task under the previous one 5000 times. The raw pointer stays valid because
    // the list just stored keeps the new object alive.
    for (int i = 0; i < 5000; ++i)
    {
        auto next = coalesced();
        innermost->setProperty (D::Children, juce::Array<juce::var> { next });
        innermost = next.getDynamicObject();
    }

    // Both expect one child: the cyclic task drops itself and keeps its LambdaTask, and the deep
    // task has one direct child however far the nesting goes.
    for (const auto& [task, id, numChildren] : { std::tuple { cyclic, "cyclic", 1 }, std::tuple { deep, "deep", 1 } })
    {
        juce::var description (new juce::DynamicObject());
        juce::var page (new juce::DynamicObject());
        page.getDynamicObject()->setProperty (D::Type, "List");
        page.getDynamicObject()->setProperty (D::Children, juce::Array<juce::var> { task });
        description.getDynamicObject()->setProperty (D::Children, juce::Array<juce::var> { page });

        ShownDialog d (description);
        auto* built = d.find<F::CoallascatedTask> (id);
        ASSERT_NE (built, nullptr) << id;
        EXPECT_EQ (built->childActions.size(), numChildren) << id;

        // The cycle stays in the description, where nobody walks it again once the dialog is gone.
        cyclic.getDynamicObject()->setProperty (D::Children, juce::Array<juce::var>());
    }
}

TEST (BackgroundTaskTest, AFailingChildTaskStopsTheOnesAfterItAndShowsItsErrorOnTheCoalescedTask)
{
    const juce::String record = R"({"Type": "LambdaTask", "Function": "record"})";
    const juce::String failing = R"({"Type": "DummyWait", "NumTodo": 2, "FailIndex": 1, "WaitTime": 4})";
    ShownDialog d (pageOf (R"({"Type": "CoallascatedTask", "ID": "all", "EventTrigger": "OnCall", "Children": [)" + record + "," + failing
                           + "," + record + "]}"));
    ProgressRecorder recorder;
    recorder.bindTo (*d.state);
    LogRecorder log (*d.state);
    auto* task = d.find<F::CoallascatedTask> ("all");
    ASSERT_NE (task, nullptr);

    task->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (task->retryButton); }, 5000));

    // Only the lambda before the failing child recorded anything; the one after it was not
    // reached.
    EXPECT_EQ (recorder.get().size(), 1u);
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: " + F::DummyWait::lostConnectionMessage));
    EXPECT_EQ (d.dialog->getCurrentErrorPage(), task);
    EXPECT_FALSE (task->finished);
}

TEST (BackgroundTaskTest, ACoalescedChildIsSkippedOnlyWhenItsValueIsSetAndEqualsSkipIfTrue)
{
    const auto child = [] (const char* id) {
        return R"({"Type": "LambdaTask", "Function": "record", "SkipIfTrue": true, "ID": ")" + juce::String (id) + R"("})";
    };
    // "on" equals SkipIfTrue and is skipped, "off" is set but differs, and "unset" has no value at
    // all, which must not be taken for a match. The log lines tell the outcomes apart, so "record"
    // need not be bound.
    ShownDialog d (pageOf (R"({"Type": "CoallascatedTask", "ID": "all", "EventTrigger": "OnCall", "Children": [)" + child ("on") + ","
                               + child ("off") + "," + child ("unset") + "]}",
                           R"({"on": true, "off": false})"));
    LogRecorder log (*d.state);
    auto* task = d.find<F::CoallascatedTask> ("all");
    ASSERT_NE (task, nullptr);

    task->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished; }));

    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Skip child action on"));
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Perform child action off"));
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Perform child action unset"));
}

TEST (BackgroundTaskTest, ACoalescedTaskWithoutChildrenGetsAnEmptyListAndEndsDone)
{
    // Children is a number here, so the task has to replace it with an empty list. It has no
    // OnCall trigger and starts by itself.
    ShownDialog d (pageOf (R"({"Type": "CoallascatedTask", "ID": "none", "Children": 3})"));
    auto* task = d.find<F::CoallascatedTask> ("none");
    ASSERT_NE (task, nullptr);
    EXPECT_EQ (juce::JSON::toString (task->infoObject[D::Children]), "[]");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->finished; }));
    EXPECT_EQ (task->getJob().getMessage(), "Done");
}

TEST (BackgroundTaskTest, TheRetryAndStopButtonsTakeTheirColoursFromTheBackgroundsOfTheirSheets)
{
    const juce::String css = ".retry-button { width: 24px; height: 24px; background: #ff0000; } .retry-button:hover { background: #00ff00; } "
                             ".retry-button:checked { background: #0000ff; } .stop-button { width: 24px; height: 24px; background: #123456; }";
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "styled", "EventTrigger": "OnCall"})"), css, "");
    auto* task = d.find<F::DummyWait> ("styled");
    ASSERT_NE (task, nullptr);

    // A resize reads the sheets again, so the colours follow a changed sheet.
    task->setSize (task->getWidth(), task->getHeight() + 1);

    const juce::Colour red (0xFFFF0000), green (0xFF00FF00), blue (0xFF0000FF), stopColour (0xFF123456);

    // absent is a colour that belongs to another state or the other button, so finding it means
    // the wrong rule was applied.
    struct Case
    {
        juce::ShapeButton* button;
        bool over, down;
        juce::Colour expected, absent;
    };

    // Pressed takes its colour from :checked, even with the mouse over the button. The stop button
    // has neither :hover nor :checked, so it must keep its plain background when pressed.
    const Case cases[] = { { &task->retryButton, false, false, red, green }, { &task->retryButton, true, false, green, red }, { &task->retryButton, true, true, blue, green }, { &task->stopButton, false, false, stopColour, blue }, { &task->stopButton, true, true, stopColour, blue } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button->getName() + (c.over ? " over" : "") + (c.down ? " down" : ""));
        EXPECT_TRUE (paintsColour (*c.button, c.over, c.down, c.expected));
        EXPECT_FALSE (paintsColour (*c.button, c.over, c.down, c.absent));
    }
}

TEST (BackgroundTaskTest, AButtonWhoseSheetSetsNoBackgroundKeepsItsOwnColours)
{
    // The sheets give a size but no background, so reading them must leave the buttons' built-in
    // colours alone and not replace them by an empty one.
    ShownDialog d (pageOf (R"({"Type": "DummyWait", "ID": "bare", "EventTrigger": "OnCall"})"),
                   ".stop-button { width: 24px; height: 24px; } .retry-button { width: 24px; height: 24px; }", "");
    auto* task = d.find<F::DummyWait> ("bare");
    ASSERT_NE (task, nullptr);
    task->setSize (task->getWidth(), task->getHeight() + 1);

    for (auto* b : { &task->retryButton, &task->stopButton })
    {
        SCOPED_TRACE (b->getName());
        // At rest the icon is painted at half the opacity of offColour, and pressed at its full
        // opacity. For an opaque colour the painted alpha is about 128, and the tolerance in
        // paintsColour covers the rounding.
        EXPECT_TRUE (paintsColour (*b, false, false, b->offColour.withMultipliedAlpha (0.5f)));
        EXPECT_TRUE (paintsColour (*b, true, true, b->offColour));
    }
}
} // namespace norvo::test
