/*
 * Drives a dialog that runs its task on a worker thread through start, refusal, cancel, loss of
 * its window and normal end, and checks when the dialog is deleted and which callbacks it hears. A
 * test shows a heap-allocated dialog in a TestModalWindow, presses its buttons or calls it
 * directly, then runs the message loop until the outcome shows. TestTask reports through a Record
 * that outlives it: the worker writes the atomic fields, and the destructor notes the deletion.
 * The release event decides when a waiting run may return, so a test can hold the worker in
 * mid-task while it acts on the dialog.
 */
#include "ui/toolkit/dialogs/DialogWindowWithBackgroundThread.h"
#include "engine/core/threading/WorkerReaper.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"
#include "ui/toolkit/tests/DialogTestSupport.h"

namespace norvo::test
{
namespace
{
// What the task and the dialog did, kept apart from the dialog so it can be read after it went.
struct Record
{
    // Atomic because run() writes these three on the worker while the test polls them from the
    // message loop.
    std::atomic<int> runs { 0 };
    std::atomic<bool> sawStopRequest { false };
    std::atomic<bool> taskReturned { false };
    // Plain types: the tests read this and the next field without a lock, so they count on
    // threadFinished and the destructor running on the message thread.
    int finished = 0;
    bool deleted = false;
    // Stays signalled: every run the test lets go returns.
    juce::WaitableEvent release { true };
};

// Its run waits for the test's signal, which keeps the worker busy for as long as a test needs.
// Unless ignoresStop is set, a stop request also ends it, noticed within one 5 ms wait.
struct TestTask : public DialogWindowWithBackgroundThread
{
    TestTask (Record& r, ModalBaseWindow* w, bool ignoresStop)
        : DialogWindowWithBackgroundThread ("Task", w), record (r), ignoreStop (ignoresStop)
    {
        addStandardComponents();
    }

    // Writes to the Record, so a test has to see this flag before it lets the Record go out of
    // scope.
    ~TestTask() override { record.deleted = true; }

    void run() override
    {
        // Counted before the wait, so runs == 1 tells a test that the worker is inside the task
        // and not merely that a start was asked for.
        ++record.runs;
        progress = 0.5;

        // One that ignores the request waits for the test alone.
        while (! record.release.wait (5))
            if (! ignoreStop && threadShouldExit())
                break;

        // Read once the loop is over, so a task that ignores stop requests still records that one
        // had been made by the time release let it go.
        record.sawStopRequest = threadShouldExit();
        record.taskReturned = true;
    }

    // Counts the ends told to the subclass. A task that was cancelled or lost its dialog has to
    // leave this at 0.
    void threadFinished() override { ++record.finished; }

    // The click is posted, not carried out here, so nothing has happened until the message loop
    // runs. The button must exist, as the result of the search is used unchecked.
    void press (const juce::String& name) { findButton (name)->triggerClick(); }

    Record& record;
    const bool ignoreStop;
};

// The returned pointer does not own the dialog. It may be used only until record.deleted turns
// true, since the dialog goes by itself after its end or a cancel.
TestTask* showTask (Record& r, TestModalWindow& window, bool ignoresStop = false)
{
    auto* t = new TestTask (r, &window, ignoresStop);
    t->showInModalBaseWindow (&window);
    return t;
}
} // namespace

TEST (DialogWindowWithBackgroundThreadTest, OkTwiceStartsOneThreadAndTheEndClosesTheDialog)
{
    TestModalWindow window;
    Record r;
    auto* task = showTask (r, window);
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (&task->getLookAndFeel()), nullptr)
        << "without a controller the dialog draws itself";

    // Both clicks are queued before the loop runs. The first run then waits on release while
    // deliverPosted hands over whatever is left, so a second thread would have its chance to raise
    // runs to 2.
    task->press ("OK");
    task->press ("OK");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.runs.load() == 1; }));
    deliverPosted();
    EXPECT_EQ (r.runs.load(), 1);

    r.release.signal();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
    EXPECT_EQ (r.finished, 1);
    // The run ended through release and not through a stop request, which sets a normal end apart
    // from a cancel.
    EXPECT_FALSE (r.sawStopRequest.load());
    EXPECT_EQ (window.getModalComponent(), nullptr);
}

TEST (DialogWindowWithBackgroundThreadTest, CancelStopsTheWorkerWithoutTellingTheSubclassAndCloses)
{
    TestModalWindow window;
    Record r;
    auto* task = showTask (r, window);
    task->press ("OK");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.runs.load() == 1; }));

    // Release is never signalled here, so the stop request from Cancel is the only thing that can
    // end the run.
    task->press ("Cancel");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
    EXPECT_EQ (window.getModalComponent(), nullptr);
    EXPECT_TRUE (r.sawStopRequest.load());
    // A cancel closes the dialog without calling threadFinished, so a subclass cannot mistake it
    // for a completed task.
    EXPECT_EQ (r.finished, 0);
}

TEST (DialogWindowWithBackgroundThreadTest, AWorkerThatIgnoresStopIsNeverKilledAndEndsLaterSafely)
{
    TestModalWindow window;
    Record r;
    auto* task = showTask (r, window, true);
    task->press ("OK");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.runs.load() == 1; }));

    task->press ("Cancel");
    // Waits for the window to let go of the dialog instead of for its deletion: the dialog leaves
    // the screen at once, but its object has to live on while run() uses its members.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return window.getModalComponent() == nullptr; }));
    // Leaves time for a deletion that comes too early to show itself before the flags are read.
    brindle::test::runMessageLoopFor (100);
    EXPECT_FALSE (r.deleted) << "the task still uses the dialog";
    EXPECT_FALSE (r.taskReturned.load());
    // The count is static and so shared between tests. Each one that leaves a worker behind has to
    // see it return to 0, or a later test would start with a wrong number.
    EXPECT_EQ (WorkerReaper::getNumWaiting(), 1);

    // The worker now returns by itself, and only then may the dialog be deleted. The end still
    // counts as cancelled, so finished stays 0.
    r.release.signal();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
    EXPECT_TRUE (r.taskReturned.load());
    EXPECT_TRUE (r.sawStopRequest.load());
    EXPECT_EQ (r.finished, 0);
    EXPECT_EQ (WorkerReaper::getNumWaiting(), 0);
}

TEST (DialogWindowWithBackgroundThreadTest, ASecondRunWhileTheTaskStillRunsIsRefusedAndTheStatusSaysSo)
{
    TestModalWindow window;
    Record r;
    auto* task = showTask (r, window, true);
    task->press ("OK");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.runs.load() == 1; }));

    // Called directly, because the return value is what tells the caller of the refusal. The first
    // run is still waiting on release at this point.
    EXPECT_FALSE (task->runThread());
    EXPECT_EQ (task->getTextEditor ("state")->getText(), DialogWindowWithBackgroundThread::stillRunningMessage);

    r.release.signal();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
    EXPECT_EQ (r.runs.load(), 1) << "the task ran a second time beside the first";
    // The refusal leaves the first run alone: it still ends normally and is reported once.
    EXPECT_EQ (r.finished, 1);
}

TEST (DialogWindowWithBackgroundThreadTest, ADialogThatLosesItsWindowWhileItsTaskRunsGoesOnceWhenTheTaskEnds)
{
    struct Case
    {
        const char* what;
        // Takes the owning pointer by reference, so that a case can destroy the window itself and
        // not just its dialog.
        std::function<void (std::unique_ptr<TestModalWindow>&)> takeAway;
    };

    // Three ways to lose the window, none of which goes through the dialog's own Cancel button.
    // The replacing dialog gets a null flag, as nobody asks when it is deleted.
    const Case cases[] = { { "the window closes the dialog", [] (auto& w) { w->closeModalComponent(); } },
                           { "another dialog replaces it", [] (auto& w) { (new TestDialog (nullptr))->showInModalBaseWindow (w.get()); } },
                           { "the window goes", [] (auto& w) { w.reset(); } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto window = std::make_unique<TestModalWindow>();
        Record r;
        auto* task = showTask (r, *window, true);
        task->press ("OK");
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.runs.load() == 1; }));

        // After this the window may be null, so the rest of the loop reads only the Record and the
        // reaper's count.
        c.takeAway (window);
        deliverPosted();
        EXPECT_FALSE (r.deleted) << "the task still uses the dialog";

        r.release.signal();
        // Waits for the reaper as well as for the deletion, so that the next case starts with no
        // worker left over.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted && WorkerReaper::getNumWaiting() == 0; }));
        // Delivers whatever was still posted for the dialog, so a late end or a second deletion
        // would happen here and not in the next case.
        deliverPosted();
        EXPECT_TRUE (r.sawStopRequest.load()) << "a dialog that goes asks its task to stop";
        EXPECT_EQ (r.finished, 0) << "a task whose dialog went is not finished in it";
    }
}

TEST (DialogWindowWithBackgroundThreadTest, AKeptLogFunctionWritesTheStatusAndDoesNothingAfterClosing)
{
    TestModalWindow window;
    Record r;
    auto* task = showTask (r, window);
    // A copy of the function object, which outlives the dialog it was taken from.
    auto kept = task->logFunction;

    kept ("half way");
    EXPECT_EQ (task->getTextEditor ("state")->getText(), "half way");

    // Inside the log function, showing a status does not come back into it.
    int calls = 0;
    // Calls back into the function that called it. "once" raises calls to 1 and shows "once
    // again", and that inner message must set the text without entering the log function, or the
    // two would call each other without end.
    task->logFunction = [&] (const juce::String& s) {
        ++calls;
        task->showStatusMessage (s + " again");
    };
    task->showStatusMessage ("once");
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (task->getTextEditor ("state")->getText(), "once again");

    // No thread was started, so this also covers a cancel on an idle dialog.
    task->press ("Cancel");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
    // Has no expectation of its own: the call has to return without touching the deleted dialog.
    kept ("after closing");
}

TEST (DialogWindowWithBackgroundThreadTest, AStatusFromTheWorkerReachesTheField)
{
    TestModalWindow window;

    struct Reporting : public DialogWindowWithBackgroundThread
    {
        explicit Reporting (ModalBaseWindow* w) : DialogWindowWithBackgroundThread ("Reporting", w)
        {
            addStandardComponents();
            // Keeps the dialog after its task has ended, so that the test can still read its
            // fields. The window's destructor closes it.
            destroyWhenFinished = false;
        }

        void run() override { showStatusMessage ("from the worker"); }
        void threadFinished() override { ++finished; }
        int finished = 0;
    };

    auto* d = new Reporting (&window);
    d->showInModalBaseWindow (&window);
    d->findButton ("OK")->triggerClick();
    // The text is read as soon as the end is counted, so a status sent by the worker has to arrive
    // no later than the end of its run.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return d->finished == 1; }));
    EXPECT_EQ (d->getTextEditor ("state")->getText(), "from the worker");
    EXPECT_EQ (window.getModalComponent(), d) << "a dialog that keeps itself stays open";
}

// A task that ends at once and lets the test say what the end does to the dialog.
struct EndingTask : public TestTask
{
    // Signals release before any run can start, so run() passes its first wait at once.
    EndingTask (Record& r, ModalBaseWindow& w) : TestTask (r, &w, false) { r.release.signal(); }

    void threadFinished() override
    {
        // Counts first, because onFinished may close or replace this dialog. For the same reason
        // nothing follows that call.
        TestTask::threadFinished();

        if (onFinished)
            onFinished();
    }

    // Without a hook every start is allowed. With one, its answer decides.
    bool canStartThread() override { return ! onStartAsked || onStartAsked(); }

    // The end is delivered only after this, so the worker has gone when it is.
    void waitForWorker() { getWorker()->waitForThreadToExit (-1); }

    // Stands for a worker that has not quite ended when the dialog hears of its end.
    bool isBusyInBackground() const override { return stillEnding || TestTask::isBusyInBackground(); }
    // While true the dialog reports itself as busy even if the real worker has gone.
    bool stillEnding = false;

    std::function<void()> onFinished;
    std::function<bool()> onStartAsked;
};

TEST (DialogWindowWithBackgroundThreadTest, ADialogThatGoesInsideItsOwnEndIsNotUsedAfterwards)
{
    struct Case
    {
        const char* what;
        // What threadFinished and the finish callback do; they are given the dialog, its window
        // and a dialog that may take its place.
        std::function<void (EndingTask&, TestModalWindow&, TestDialog*)> inThreadFinished, inFinishCallback;
        // How often the finish callback should run: 1 if the dialog is still there after
        // threadFinished, 0 if threadFinished took it away.
        int finishCalls;
        bool replaced;
    };

    const auto closeItself = [] (EndingTask& d, TestModalWindow&, TestDialog*) { d.destroy(); };
    const auto replaceIt = [] (EndingTask&, TestModalWindow& w, TestDialog* other) { other->showInModalBaseWindow (&w); };
    const auto closeWindow = [] (EndingTask&, TestModalWindow& w, TestDialog*) { w.closeModalComponent(); };

    // Put aside until the worker has ended, which it does a moment later.
    const auto closeWhileEnding = [] (EndingTask& d, TestModalWindow&, TestDialog*) {
        // Set before destroy(), so that the dialog counts as busy when asked to go. The posted
        // call clears it on a later turn of the loop, through a SafePointer because the dialog may
        // have gone by then.
        d.stillEnding = true;
        d.destroy();
        juce::Component::SafePointer<EndingTask> safe (&d);
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->stillEnding = false;
        });
    };

    // The first case is the plain end that the others are measured against. The middle four act in
    // threadFinished and so expect no finish callback; the last two act inside the callback
    // itself, which has then already been counted once.
    const Case cases[] = { { "nothing happens in the end", {}, {}, 1, false },
                           { "threadFinished closes the dialog", closeItself, {}, 0, false },
                           { "threadFinished shows another dialog in its place", replaceIt, {}, 0, true },
                           { "threadFinished closes the window's dialog", closeWindow, {}, 0, false },
                           { "threadFinished closes the dialog while its worker still ends", closeWhileEnding, {}, 0, false },
                           { "the finish callback closes the dialog", {}, closeItself, 1, false },
                           { "the finish callback shows another dialog in its place", {}, replaceIt, 1, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Record r;
        bool otherDeleted = false;
        // Declared after the record and the flag, so it is destroyed before them: closing the
        // dialog it still holds writes to that memory.
        TestModalWindow window;
        auto* other = new TestDialog (&otherDeleted);
        auto* task = new EndingTask (r, window);
        task->showInModalBaseWindow (&window);

        // What the callback holds lives on the heap, so a callback run after it went is seen.
        auto finishCalls = std::make_shared<int> (0);

        if (c.inThreadFinished)
            task->onFinished = [&, task] { c.inThreadFinished (*task, window, other); };

        // Holds its own share of the counter, so the number can be read after the dialog and this
        // callback have gone.
        task->finishCallback = [&, task, finishCalls] {
            ++*finishCalls;

            if (c.inFinishCallback)
                c.inFinishCallback (*task, window, other);
        };

        ASSERT_TRUE (task->runThread());
        task->waitForWorker();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
        deliverPosted();

        EXPECT_EQ (r.finished, 1);
        EXPECT_EQ (*finishCalls, c.finishCalls) << "a dialog that went hears no more of its end";
        EXPECT_EQ (window.getModalComponent(), c.replaced ? other : nullptr);
        EXPECT_FALSE (otherDeleted) << "the dialog that took its place stays";

        // A dialog that was never shown still belongs to the test; one that was shown is left to
        // the window.
        if (! c.replaced)
            delete other;
    }
}

TEST (DialogWindowWithBackgroundThreadTest, ACallbackThatClosesTheDialogOrReplacesItselfEndsThere)
{
    struct Case
    {
        const char* what;
        std::function<void (EndingTask&, std::shared_ptr<int>)> setUp;
        std::function<void (EndingTask&)> trigger;
        // Runs expected by the end: 0 where the dialog goes without ever starting its task, 1
        // where a run is what sets off the callback.
        int runs;
    };

    const Case cases[] = {
        { "a log function that closes the dialog",
          [] (EndingTask& d, std::shared_ptr<int> calls) {
              d.logFunction = [&d, calls] (const juce::String&) {
                  ++*calls;
                  // Closes the dialog from inside a call that the dialog is making, so
                  // showStatusMessage has to cope with that when the call returns.
                  d.destroy();
              };
          },
          [] (EndingTask& d) { d.showStatusMessage ("closing"); }, 0 },
        { "a log function that replaces itself",
          [] (EndingTask& d, std::shared_ptr<int> calls) {
              d.logFunction = [&d, calls] (const juce::String&) {
                  // Clears the member it was called through and then uses its captures. The dialog
                  // has to be running a copy, or the captures would be gone before the count.
                  d.logFunction = nullptr;
                  ++*calls;
              };
          },
          [] (EndingTask& d) {
              d.showStatusMessage ("once");
              // Finds no log function any more, so the count stays at 1. The destroy() after it
              // lets the wait for the deletion finish.
              d.showStatusMessage ("twice");
              d.destroy();
          },
          0 },
        { "a finish callback that replaces itself",
          [] (EndingTask& d, std::shared_ptr<int> calls) {
              d.finishCallback = [&d, calls] {
                  d.finishCallback = nullptr;
                  ++*calls;
              };
          },
          [] (EndingTask& d) {
              // The finish callback needs a real end, so this case runs the task; the dialog then
              // closes by itself.
              d.runThread();
              d.waitForWorker();
          },
          1 },
        { "a start check that closes the dialog and lets it start",
          [] (EndingTask& d, std::shared_ptr<int> calls) {
              // Allows the start although it has just closed the dialog, so the dialog has to look
              // at its own state again after asking. Runs stays 0.
              d.onStartAsked = [&d, calls] {
                  ++*calls;
                  d.destroy();
                  return true;
              };
          },
          [] (EndingTask& d) { d.press ("OK"); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Record r;
        TestModalWindow window;
        auto* task = new EndingTask (r, window);
        task->showInModalBaseWindow (&window);
        auto calls = std::make_shared<int> (0);
        c.setUp (*task, calls);
        // The dialog may be gone when this returns, so from here on only the Record, the window
        // and the shared counter are read.
        c.trigger (*task);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));
        deliverPosted();

        EXPECT_EQ (*calls, 1) << "the callback ran once, and whole";
        EXPECT_EQ (window.getModalComponent(), nullptr);
        EXPECT_EQ (r.runs.load(), c.runs) << "a dialog that went starts no task";
    }
}

// The dialog takes the focus from a host's window a moment after it opens; one that has gone by
// then leaves the focus where the user has put it since.
TEST (DialogWindowWithBackgroundThreadTest, ADialogThatWentLeavesTheFocusWhereTheUserPutIt)
{
    TestModalWindow window;
    juce::TextEditor field;
    window.addAndMakeVisible (field);
    field.setBounds (10, 10, 120, 24);

    Record r;
    auto* task = showTask (r, window);
    // Closes the dialog right after opening it, to get ahead of its delayed call for the focus.
    task->press ("Cancel");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.deleted; }));

    // The comma expression asks for the focus and yields false, so each pass that finds the field
    // without it tries again and the next pass checks the result.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return field.hasKeyboardFocus (false) || (field.grabKeyboardFocus(), false); }, 30000))
        << "the window never got the display's keyboard";

    // A call asked for as long after, later than the dialog's: once it ran, the dialog's did.
    auto later = std::make_shared<bool> (false);
    // The flag is shared with the callback, so it stays valid even if the call comes after the
    // test has returned.
    DelayedFunctionCaller::call (DialogWindowWithBackgroundThread::focusTakeDelayMs, [later] { *later = true; });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return *later; }));
    EXPECT_TRUE (field.hasKeyboardFocus (false)) << "the field lost the keys to a dialog that had gone";
}
} // namespace norvo::test
