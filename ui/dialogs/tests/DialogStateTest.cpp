/*
 * Tests State, the part behind a dialog that runs jobs on its own thread, passes on log messages,
 * and holds the global values, assets and list of written files. The job tests share a pattern: a
 * job signals that it is inside its run, the test changes or stops the queue, lets the job end,
 * and then turns the message loop until the state is idle. Jobs that ignore a stop are handed to
 * the WorkerReaper, so tests compare its count with the one taken at the start. Whatever a job
 * refers to must outlive its run, including a run that was given up.
 */
#include "engine/core/controller/fonts/EmbeddedFonts.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "engine/core/threading/WorkerReaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace norvo::test
{
namespace
{
using multipage::State;
using brindle::test::deliverPostedMessages;
using brindle::test::runMessageLoopUntil;

/** A job that answers, returns or throws what it is told, and counts its runs. */
struct ScriptedJob : public State::Job
{
    enum class Outcome
    {
        pass,
        fail,
        throwResult
    };

    ScriptedJob (State& s, Outcome o, juce::WaitableEvent* g = nullptr) : Job (&s, {}), outcome (o), gate (g) {}

    juce::Result run() override
    {
        // Holds the job thread until the test signals. The limit of five seconds lets the run go
        // on even if the signal does not come.
        if (gate != nullptr)
            gate->wait (5000);

        ++numRuns;

        // fetch_add returns the value before the addition, so the first job to run gets 0, the
        // second 1, and so on.
        if (runCounter != nullptr)
            ranAs = runCounter->fetch_add (1);

        // Throwing a Result and returning a failed one both stop the queue, but they differ in the
        // log: only the thrown text is expected there as an error.
        if (outcome == Outcome::throwResult)
            throw juce::Result::fail ("the disk is full");

        return outcome == Outcome::pass ? juce::Result::ok() : juce::Result::fail ("no licence");
    }

    Outcome outcome;
    // Not owned: the event belongs to the test and has to outlive the run.
    juce::WaitableEvent* gate;
    std::atomic<int> numRuns { 0 };

    // Shared by the jobs of one queue, so that each knows its place in the order they ran.
    std::atomic<int>* runCounter = nullptr;
    // Stays at -1 for a job that has not run or was given no counter.
    std::atomic<int> ranAs { -1 };
};

/** A job deaf to the stop: it ends when the test lets it. */
struct StubbornJob : public State::Job
{
    StubbornJob (State& st, std::atomic<bool>& m, std::atomic<bool>& w, const juce::var& description = {})
        : Job (&st, description), mayEnd (m), wroteAll (w)
    {
    }

    juce::Result run() override
    {
        started = true;

        // Does not look at the thread's exit flag, so asking the thread to stop has no effect and
        // the state has to give the run up.
        while (! mayEnd)
            juce::Thread::sleep (5);

        // Set after the loop, so it stays false if the run does not reach its end by itself.
        wroteAll = true;
        return juce::Result::ok();
    }

    // References to flags owned by the test, which must live until the run has ended, even when
    // the state has long given it up.
    std::atomic<bool>& mayEnd;
    std::atomic<bool>& wroteAll;
    std::atomic<bool> started { false };
};

// Turns the message loop while it waits, so posted messages are delivered too. It needs an empty
// queue as well as an idle thread; after stopJobs the queue keeps its jobs, so tests of that case
// wait for the thread alone. Returns false after five seconds.
bool queueRanThrough (State& s)
{
    return runMessageLoopUntil ([&s] { return ! s.isRunningJobs() && s.getNumQueuedJobs() == 0; }, 5000);
}

juce::var assetList (std::initializer_list<std::tuple<int, const char*, const char*, juce::var>> entries)
{
    namespace D = multipage::DialogKeys;
    juce::Array<juce::var> list;

    for (const auto& [type, id, file, data] : entries)
    {
        // The var made from this pointer at the end of the loop body takes shared ownership, so
        // nothing has to be deleted here.
        auto a = new juce::DynamicObject();
        a->setProperty (D::Type, type);
        a->setProperty (D::ID, id);
        a->setProperty (D::Filename, file);
        a->setProperty (D::Data, data);
        list.add (juce::var (a));
    }

    auto description = new juce::DynamicObject();
    description->setProperty (D::Assets, list);
    return juce::var (description);
}
} // namespace

// A job that fails, by returning or by throwing, ends the pass: the job after it does not run, the
// queue is emptied and the page buttons work again. The dialog is there because its buttons show
// whether the state counts as busy.
TEST (DialogStateTest, AQueueRunsInOrderStopsAtTheFirstFailureAndGivesTheButtonsBack)
{
    using O = ScriptedJob::Outcome;

    struct Case
    {
        O second;
        int numCompleted;
        double progress;
        bool thirdRuns;
        bool logsError;
    };

    // With three jobs, a failure in the second leaves one completed, so the progress stays at 1/3
    // instead of reaching 1.
    for (const auto& c : { Case { O::pass, 3, 1.0, true, false }, Case { O::fail, 1, 1.0 / 3.0, false, false },
                           Case { O::throwResult, 1, 1.0 / 3.0, false, true } })
    {
        State::Ptr s (new State());
        LogRecorder log (*s);
        multipage::Dialog dialog (describePages ({ "", "" }), *s);

        // The first job waits until the queue is complete, so that all three run in one pass.
        juce::WaitableEvent queued;
        juce::ReferenceCountedArray<ScriptedJob> jobs;
        jobs.add (new ScriptedJob (*s, O::pass, &queued));
        jobs.add (new ScriptedJob (*s, c.second));
        jobs.add (new ScriptedJob (*s, O::pass));

        for (auto* j : jobs)
            s->addJob (j);

        queued.signal();
        // No message loop has run since the jobs were added, so the buttons have to be disabled by
        // now without waiting for a message. Getting them back may take one, which is why that is
        // waited for further down.
        EXPECT_FALSE (dialog.nextButton.isEnabled());
        EXPECT_FALSE (dialog.prevButton.isEnabled());
        ASSERT_TRUE (queueRanThrough (*s));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog.nextButton.isEnabled(); }));

        int completed = 0;

        for (auto* j : jobs)
            completed += s->isCompleted (j) ? 1 : 0;

        EXPECT_EQ (completed, c.numCompleted);
        EXPECT_NEAR (s->getTotalProgress(), c.progress, 1.0e-9);
        EXPECT_EQ (jobs[2]->numRuns.load(), c.thirdRuns ? 1 : 0);
        EXPECT_EQ (s->getNumQueuedJobs(), 0);
        EXPECT_TRUE (dialog.prevButton.isEnabled());
        EXPECT_EQ (log.contains (multipage::ProgressMessage, "ERROR: the disk is full"), c.logsError);
    }
}

// Adds fifty jobs from the message thread while the job thread works through the same queue. A job
// that is lost, repeated or taken out of turn shows up in its run count or in its place.
TEST (DialogStateTest, AJobAddedWhileTheQueueRunsJoinsThePassAndACompletedOneIsNeverRunAgain)
{
    State::Ptr s (new State());
    juce::WaitableEvent release;

    struct HeldJob : public State::Job
    {
        HeldJob (State& st, juce::WaitableEvent& e) : Job (&st, {}), event (e) {}
        juce::Result run() override
        {
            event.wait (5000);
            ++numRuns;
            return juce::Result::ok();
        }
        juce::WaitableEvent& event;
        std::atomic<int> numRuns { 0 };
    };

    juce::ReferenceCountedObjectPtr<HeldJob> first (new HeldJob (*s, release));
    s->addJob (first);

    juce::ReferenceCountedArray<ScriptedJob> later;
    std::atomic<int> runCounter { 0 };

    // Appended from the message thread while the job thread walks the queue.
    for (int i = 0; i < 50; ++i)
    {
        later.add (new ScriptedJob (*s, ScriptedJob::Outcome::pass));
        later.getLast()->runCounter = &runCounter;
        s->addJob (later.getLast());

        // Jobs 0 to 25 are queued while the first job is held, the other 24 while the queue may
        // already be moving, so both situations are covered.
        if (i == 25)
            release.signal();
    }

    ASSERT_TRUE (queueRanThrough (*s));

    for (int i = 0; i < later.size(); ++i)
    {
        EXPECT_EQ (later[i]->numRuns.load(), 1) << "job " << i;
        EXPECT_EQ (later[i]->ranAs.load(), i) << "jobs run in the order they were appended";
    }

    EXPECT_EQ (first->numRuns.load(), 1);

    EXPECT_DOUBLE_EQ (s->getTotalProgress(), 1.0);

    // A completed job may be added again without harm: it counts as done, so the queue drains and
    // its run count stays at 1.
    s->addJob (first);
    ASSERT_TRUE (queueRanThrough (*s));
    EXPECT_EQ (first->numRuns.load(), 1);
}

TEST (DialogStateTest, AQueueChangedWhileAJobRunsRunsEachQueuedJobOnceAndNoneAfterItWent)
{
    // What ran, in order, by name.
    struct Ran
    {
        // The names are written on the job thread and read by the test, so both sides take this
        // lock.
        std::mutex lock;
        juce::StringArray names;
    };

    struct NamedJob : public State::Job
    {
        NamedJob (State& st, Ran& r, const juce::String& n) : Job (&st, {}), ran (r), name (n) {}

        juce::Result run() override
        {
            started = true;

            if (gate != nullptr)
                gate->wait (5000);

            // Runs before the job's name is recorded, so a change made here happens while the job
            // counts as running. Anything it queues can come only after this job's own name.
            if (inside)
                inside();

            const std::lock_guard<std::mutex> sl (ran.lock);
            ran.names.add (name);
            return juce::Result::ok();
        }

        Ran& ran;
        const juce::String name;
        juce::WaitableEvent* gate = nullptr;
        std::function<void()> inside;
        std::atomic<bool> started { false };
    };

    using Ptr = juce::ReferenceCountedObjectPtr<NamedJob>;

    struct Case
    {
        const char* what;
        bool onTheJobThread;
        // The change made to the queue while the first job runs. It receives the second job as
        // well, so that a case can queue that one again.
        std::function<void (State&, Ran&, NamedJob& second)> change;
        const char* expected;
    };

    // Makes a change that queues a job called "added", either ahead of the waiting jobs or behind
    // them.
    const auto addNew = [] (bool first) {
        return [first] (State& s, Ran& r, NamedJob&) { s.addJob (new NamedJob (s, r, "added"), first); };
    };

    // The queue holds "first", which is running, and "second". Queuing ahead puts a job before
    // "second" but cannot overtake the running one, giving "first added second". Queuing "second"
    // again moves the same job and does not double it, so it still runs once. A reset drops
    // "second", and only "first" remains.
    for (const auto& c : { Case { "a retry queued first from the message thread", false, addNew (true), "first added second" },
                           Case { "a job queued first from inside a run", true, addNew (true), "first added second" },
                           Case { "a job queued last from inside a run", true, addNew (false), "first second added" },
                           Case { "the next job queued first again", false,
                                  [] (State&s, Ran&, NamedJob&second) { s.addJob (&second, true); }, "first second" },
                           Case { "the state reset from inside a run", true, [] (State&s, Ran&, NamedJob&) { s.reset ({}); }, "first" } })
    {
        SCOPED_TRACE (c.what);
        State::Ptr s (new State());
        Ran ran;
        juce::WaitableEvent gate;
        Ptr first (new NamedJob (*s, ran, "first")), second (new NamedJob (*s, ran, "second"));

        // The queue starts running with its first job, so that job waits until both are queued.
        first->gate = &gate;

        if (c.onTheJobThread)
            first->inside = [&] { c.change (*s, ran, *second); };

        s->addJob (first);
        s->addJob (second);

        if (! c.onTheJobThread)
        {
            // The change must meet a running job, so the test waits for the run to begin. The gate
            // keeps it there until the change is made.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return first->started.load(); }, 5000));
            c.change (*s, ran, *second);
        }

        gate.signal();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! s->isRunningJobs(); }, 5000));
        EXPECT_EQ (s->getNumQueuedJobs(), 0);

        const std::lock_guard<std::mutex> sl (ran.lock);
        EXPECT_EQ (ran.names.joinIntoString (" "), juce::String (c.expected));
    }
}

// A reset cannot interrupt a run that does not listen, so the old thread is still busy when the
// next job arrives. That job must get a pass of its own, with a progress that counts only the new
// queue.
TEST (DialogStateTest, AResetWhileAJobIsInsideItsRunLetsTheJobQueuedAfterItRunInANewPass)
{
    // A job held inside its run until the test lets it end; it may do something inside first.
    struct HeldInside : public State::Job
    {
        explicit HeldInside (State& st) : Job (&st, {}) {}

        juce::Result run() override
        {
            if (inside)
                inside();

            // Signalled after the extra work, so when the test sees this event a reset made from
            // inside the run has already happened.
            entered.signal();
            mayEnd.wait (10000);
            return juce::Result::ok();
        }

        std::function<void()> inside;
        juce::WaitableEvent entered, mayEnd;
    };

    using Ptr = juce::ReferenceCountedObjectPtr<HeldInside>;

    struct Case
    {
        const char* what;
        std::function<void (State&, HeldInside&)> reset;
    };

    const auto resetElsewhere = [] (State& s, HeldInside&) {
        // Resets on a third thread and joins it, so the reset is complete before the next job is
        // queued.
        std::thread other ([&s] { s.reset ({}); });
        other.join();
    };

    for (const auto& c : { Case { "from inside the run", [] (State&s, HeldInside&held) { held.inside = [&s] { s.reset ({}); }; } },
                           Case { "from the message thread", [] (State&s, HeldInside&) { s.reset ({}); } },
                           Case { "from a script's thread", resetElsewhere } })
    {
        SCOPED_TRACE (c.what);
        const auto before = WorkerReaper::getNumWaiting();
        State::Ptr s (new State());
        Ptr first (new HeldInside (*s));
        juce::ReferenceCountedObjectPtr<ScriptedJob> done (new ScriptedJob (*s, ScriptedJob::Outcome::pass));

        // One job completed before, so the pass has a share to work out.
        s->addJob (done);
        ASSERT_TRUE (queueRanThrough (*s));

        // The inside variant must be installed before the job is queued, because its run can start
        // at once. The other two act on a job that is already inside its run, so they are applied
        // after the wait.
        const bool resetInside = std::string (c.what) == "from inside the run";

        if (resetInside)
            c.reset (*s, *first);

        s->addJob (first);
        ASSERT_TRUE (first->entered.wait (10000));

        if (! resetInside)
            c.reset (*s, *first);

        // The page built anew after the reset queues its job while the old run is still inside.
        juce::ReferenceCountedObjectPtr<ScriptedJob> next (new ScriptedJob (*s, ScriptedJob::Outcome::pass));
        // Must be accepted although the old run goes on. This is a different job, not the same
        // task again.
        ASSERT_TRUE (s->addJob (next).wasOk());

        first->mayEnd.signal();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return next->numRuns.load() == 1 && ! s->isRunningJobs(); }, 10000)) << "the new job never ran";
        ASSERT_TRUE (deliverPostedMessages());

        const auto progress = s->getTotalProgress();
        // A share worked out against an emptied queue would divide by zero and give a value that
        // is not finite. With the one new job done, the result must be 1.
        EXPECT_TRUE (std::isfinite (progress)) << progress;
        EXPECT_DOUBLE_EQ (progress, 1.0);
        EXPECT_EQ (s->getNumQueuedJobs(), 0);

        // The thread that was stopped inside its run ends too.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return WorkerReaper::getNumWaiting() == before; }, 10000));
    }
}

// While a stop waits in vain for one thread, a new job starts another. When the stop gives up, it
// may end only the loop it was waiting for, not the one that took its place.
TEST (DialogStateTest, AStopGivenUpOnAnotherThreadLeavesTheLoopStartedWhileItWaitedRunning)
{
    // Deaf to the stop, but says when it was asked, so the test knows the stop is waiting for it.
    struct Deaf : public State::Job
    {
        explicit Deaf (State& st) : Job (&st, {}) {}

        juce::Result run() override
        {
            entered.signal();
            bool told = false;

            // Waits in steps of 2 ms so it can look at the exit flag in between. It reports the
            // request once and carries on, which is what makes it deaf.
            while (! mayEnd.wait (2))
            {
                if (! told && juce::Thread::currentThreadShouldExit())
                {
                    told = true;
                    stopAsked.signal();
                }
            }

            ++numRuns;
            return juce::Result::ok();
        }

        juce::WaitableEvent entered, stopAsked, mayEnd;
        std::atomic<int> numRuns { 0 };
    };

    const auto before = WorkerReaper::getNumWaiting();
    State::Ptr s (new State());
    juce::ReferenceCountedObjectPtr<Deaf> deaf (new Deaf (*s)), held (new Deaf (*s));
    juce::ReferenceCountedObjectPtr<ScriptedJob> last (new ScriptedJob (*s, ScriptedJob::Outcome::pass));

    s->addJob (deaf);
    ASSERT_TRUE (deaf->entered.wait (10000));

    // Runs on a thread of its own because stopJobs blocks while it waits for the deaf job, and the
    // test has to queue another job in that time.
    std::thread stopper ([&s] { s->stopJobs(); });
    // Kept in a variable and asserted only after the join: returning from the test with a thread
    // that can still be joined would end the whole program.
    const bool asked = deaf->stopAsked.wait (10000);

    // Queued while the stop still waits for the deaf run: a new thread takes it.
    if (asked)
        s->addJob (held);

    stopper.join();
    ASSERT_TRUE (asked);
    ASSERT_TRUE (held->entered.wait (10000));
    EXPECT_TRUE (s->isRunningJobs()) << "the stop that gave up ended the loop that replaced it";

    // Queued behind the held job on the new loop. Both deaf runs are then released at nearly the
    // same time, so if the old thread went back to the queue, it would compete for this job and
    // could run it a second time.
    s->addJob (last);
    held->mayEnd.signal();
    deaf->mayEnd.signal();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return last->numRuns.load() > 0 && ! s->isRunningJobs() && WorkerReaper::getNumWaiting() == before; }, 10000));
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (held->numRuns.load(), 1);
    EXPECT_EQ (last->numRuns.load(), 1) << "the job queued after it ran on two threads";
}

TEST (DialogStateTest, AJobThatIgnoresTheStopIsLeftToEndOnItsOwnAndNeverKilled)
{
    State::Ptr s (new State());
    std::atomic<bool> mayEnd { false }, wroteAll { false };

    juce::ReferenceCountedObjectPtr<StubbornJob> job (new StubbornJob (*s, mayEnd, wroteAll));
    LogRecorder log (*s);
    s->addJob (job);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job->started.load(); }));

    // Taken before the stop, so the test measures its own share and does not depend on threads
    // left by other tests.
    const auto before = WorkerReaper::getNumWaiting();
    // Tearing down stops the jobs, gives this run up after waiting, hands its thread to the
    // reaper, which raises the count by one, and logs that it did so.
    s->onDestroy();
    EXPECT_EQ (WorkerReaper::getNumWaiting(), before + 1);
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: " + State::givenUpMessage)) << "the state gave the thread up without a word";

    mayEnd = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return WorkerReaper::getNumWaiting() == before; }, 5000));
    // The flag is written by the last step of the run, so it shows that the thread was allowed to
    // finish after the state had let go of it.
    EXPECT_TRUE (wroteAll.load());

    // The state takes new jobs on a new thread.
    juce::ReferenceCountedObjectPtr<ScriptedJob> next (new ScriptedJob (*s, ScriptedJob::Outcome::pass));
    s->addJob (next);
    ASSERT_TRUE (queueRanThrough (*s));
    EXPECT_EQ (next->numRuns.load(), 1);
}

TEST (DialogStateTest, AJobLeftToEndOnItsOwnIsNotRunAgainBesideItByTheNextPass)
{
    struct Recorded : public State::Job
    {
        Recorded (State& st, std::mutex& l, juce::StringArray& r, const juce::String& n, std::atomic<bool>* m = nullptr)
            : Job (&st, {}), lock (l), ran (r), name (n), mayEnd (m)
        {
        }

        juce::Result run() override
        {
            {
                // The lock covers only the entry in the list and is released before the wait
                // below. Held any longer, it would block the test as soon as it reads the names.
                const std::lock_guard<std::mutex> sl (lock);
                ran.add (name);
            }

            // Jobs given no flag end at once; only the deaf one waits for the test.
            while (mayEnd != nullptr && ! *mayEnd)
                juce::Thread::sleep (5);

            return juce::Result::ok();
        }

        std::mutex& lock;
        juce::StringArray& ran;
        const juce::String name;
        std::atomic<bool>* mayEnd;
    };

    // The given-up run may end before the next job is queued or after it; either way it is not run again.
    for (const bool endsFirst : { false, true })
    {
        // In the second variant the deaf run is released right after the next job is queued, so
        // its end and the new pass may overlap in any order.
        SCOPED_TRACE (endsFirst ? "the given-up run ended before the next job was queued" : "the next job was queued while the given-up run went on");

        State::Ptr s (new State());
        std::mutex lock;
        juce::StringArray ran;
        std::atomic<bool> mayEnd { false };
        const auto ranNames = [&] {
            const std::lock_guard<std::mutex> sl (lock);
            return ran.joinIntoString (" ");
        };

        const auto before = WorkerReaper::getNumWaiting();
        s->addJob (new Recorded (*s, lock, ran, "deaf", &mayEnd));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ranNames() == "deaf"; }, 5000));

        // Given up on, the deaf job stays queued while its first run goes on.
        s->stopJobs();

        if (endsFirst)
        {
            mayEnd = true;
            ASSERT_TRUE (runMessageLoopUntil ([&] { return WorkerReaper::getNumWaiting() == before; }, 5000));
        }

        s->addJob (new Recorded (*s, lock, ran, "next"));
        mayEnd = true;

        // Waits for the name of the last job and not just for an idle thread. If the deaf job were
        // taken up again, the list would read "deaf deaf next".
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! s->isRunningJobs() && ranNames().endsWith ("next"); }, 5000));
        EXPECT_EQ (ranNames(), juce::String ("deaf next")) << "the job ran twice";
        ASSERT_TRUE (runMessageLoopUntil ([&] { return WorkerReaper::getNumWaiting() == before; }, 5000));
    }
}

// A reset makes a new job object for a task whose old run may still be writing. The state refuses
// the new one with an error until the old run has ended, so the two do not work side by side.
TEST (DialogStateTest, AfterAResetTheSameTaskWaitsForItsOldRunThatIgnoredTheStop)
{
    State::Ptr s (new State());
    // The third flag starts as true and is given to the new job for both of its references, so
    // that job ends as soon as it starts.
    std::atomic<bool> mayEnd { false }, wroteAll { false }, unused { true };
    const auto description = juce::JSON::parse (R"({"ID": "download"})");

    juce::ReferenceCountedObjectPtr<StubbornJob> old (new StubbornJob (*s, mayEnd, wroteAll, description));
    s->addJob (old);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return old->started.load(); }));
    s->reset ({});

    // The page built anew makes a new job for the same task.
    juce::ReferenceCountedObjectPtr<StubbornJob> again (new StubbornJob (*s, unused, unused, juce::JSON::parse (R"({"ID": "download"})")));
    const auto refused = s->addJob (again);
    EXPECT_EQ (refused.getErrorMessage(), State::stillRunningMessage);
    EXPECT_FALSE (s->isRunningJobs()) << "the task runs twice side by side";

    mayEnd = true;
    // Tries again in each turn of the loop until the state accepts the job. The condition is met
    // at the first success, so the job is queued once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return s->addJob (again).wasOk(); }, 5000));
    ASSERT_TRUE (queueRanThrough (*s));
    EXPECT_TRUE (wroteAll.load());
    EXPECT_TRUE (again->started.load());
}

// A thread that waited for its own end would wait until the time limit and then be reported as
// given up. The stop has to notice that it runs on the job thread, return at once and let the pass
// end after the current job.
TEST (DialogStateTest, AJobThatStopsTheQueueFromItsOwnThreadEndsItThereAndIsNotGivenUp)
{
    State::Ptr s (new State());
    LogRecorder log (*s);

    struct SelfStopping : public State::Job
    {
        explicit SelfStopping (State& st) : Job (&st, {}) {}
        juce::Result run() override
        {
            state->stopJobs();

            // Sent after anything the stop logged on this thread, and delivered after it.
            state->logMessage (multipage::ActionEvent, "stopped itself");
            return juce::Result::ok();
        }
    };

    juce::ReferenceCountedObjectPtr<ScriptedJob> after (new ScriptedJob (*s, ScriptedJob::Outcome::pass));
    s->addJob (new SelfStopping (*s));
    s->addJob (after);

    // Messages arrive in the order they were sent, so once this one is here, an error logged by
    // the stop would be here too. Without that, the check for its absence could pass too early.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! s->isRunningJobs() && log.contains (multipage::ActionEvent, "stopped itself"); }, 5000));
    EXPECT_FALSE (log.contains (multipage::ProgressMessage, "ERROR: " + State::givenUpMessage)) << "the thread waited for itself";
    EXPECT_EQ (after->numRuns.load(), 0) << "the stop ends the pass";
    // Both jobs remain, including the one that stopped the queue, although its run has returned.
    EXPECT_EQ (s->getNumQueuedJobs(), 2) << "the queue keeps its jobs";
}

TEST (DialogStateTest, MessagesFromTheJobThreadArriveOnTheMessageThreadInOrder)
{
    State::Ptr s (new State());
    LogRecorder log (*s);

    struct TalkingJob : public State::Job
    {
        explicit TalkingJob (State& st) : Job (&st, {}) {}
        juce::Result run() override
        {
            for (int i = 0; i < 200; ++i)
                setMessage ("step " + juce::String (i));

            // Switches off the job's reporting, after which setMessage must log nothing. The text
            // sent after it would show up as message 201.
            reportsProgress = false;
            setMessage ("unheard");
            return juce::Result::ok();
        }
    };

    s->addJob (new TalkingJob (*s));
    ASSERT_TRUE (queueRanThrough (*s));
    // The job may be finished before its last messages are delivered, so the count is waited for
    // separately.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.count (multipage::ProgressMessage) == 200; }));

    int i = 0;

    // Other kinds of message may lie between the steps. They are skipped, and the counter moves on
    // only with a progress message, so a swapped pair fails.
    for (const auto& [type, text] : log.messages)
    {
        if (type == multipage::ProgressMessage)
        {
            EXPECT_EQ (text, "step " + juce::String (i++));
        }
    }

    EXPECT_FALSE (log.contains (multipage::ProgressMessage, "unheard"));
}

// An extractor reporting to the state logs its texts as archive messages, errors marked.
TEST (DialogStateTest, AnArchiveExtractorsReportsAreLoggedAsArchiveMessages)
{
    State::Ptr s (new State());
    LogRecorder log (*s);
    // Calls go through the listener interface, which is how an extractor sees the state.
    vexa::VexaArchiver::Listener& extractor = *s;

    extractor.reportStatus ("Extracting a.wav");
    extractor.reportDetail ("part 1");
    extractor.reportError ("no space left");

    EXPECT_TRUE (log.contains (multipage::Archive, "Extracting a.wav"));
    EXPECT_TRUE (log.contains (multipage::Archive, "part 1"));
    EXPECT_TRUE (log.contains (multipage::Archive, "ERROR: no space left"));
    EXPECT_EQ (log.count (multipage::Archive), 3);
}

TEST (DialogStateTest, AMissingCallbackIsLoggedAndASecondTearDownOnlyLogsOnFinish)
{
    State::Ptr s (new State());
    LogRecorder log (*s);
    s->getGlobalState().getDynamicObject()->setProperty ("name", "Ada");

    // The same two arguments that a cancelled dialog passes on: the flag and the global values.
    const juce::var args[] = { false, s->getGlobalState() };
    // The call returns false because nothing is bound, yet the attempt is logged with its
    // arguments written as JSON, an object on one line.
    EXPECT_FALSE (s->callEventCallback ("onFinish", juce::var::NativeFunctionArgs ({}, args, 2)));
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Firing custom callback: onFinish - args: false, {\"name\": \"Ada\"}"));

    juce::Array<juce::var> heard;
    s->bindFunction ("onFinish", [&heard] (const juce::var::NativeFunctionArgs& a) {
        heard.add (a.arguments[0]);
        return juce::var();
    });

    // The first tear-down calls the bound function with false. The second writes only the log
    // line, so the host hears of the end once, however often the state is torn down.
    s->onDestroy();
    ASSERT_EQ (heard.size(), 1);
    EXPECT_FALSE ((bool) heard[0]);

    log.messages.clear();
    s->onDestroy();
    EXPECT_EQ (heard.size(), 1);
    ASSERT_EQ (log.messages.size(), 1u);
    EXPECT_TRUE (log.messages[0].second.startsWith ("Firing custom callback: onFinish"));
}

TEST (DialogStateTest, RemovingFromAnArrayTakesOneElementAndUndoRestoresTheArray)
{
    using multipage::UndoableVarAction;
    const juce::var original (juce::Array<juce::var> { 1, 2, 1, 3 });
    // A plain copy of the var would share the array with the original, and the comparison after
    // the undo would then compare the list with itself.
    juce::var list = original.clone();
    juce::UndoManager undo;

    // Index 2 of [1, 2, 1, 3] is the second 1, so [1, 2, 3] must remain. Removing by value would
    // take the first 1 and leave [2, 1, 3]. The undo manager takes ownership of the action.
    undo.perform (new UndoableVarAction (list, UndoableVarAction::Kind::RemoveFromArray, 2, 1));
    EXPECT_EQ (juce::JSON::toString (list, true), "[1, 2, 3]");

    undo.undo();
    EXPECT_EQ (juce::JSON::toString (list, true), juce::JSON::toString (original, true));

    // Inserts 7 before the element at index 1 and moves the rest back, without overwriting any.
    undo.perform (new UndoableVarAction (list, UndoableVarAction::Kind::AddToArray, 1, 7));
    EXPECT_EQ (juce::JSON::toString (list, true), "[1, 7, 2, 1, 3]");
    undo.undo();
    EXPECT_EQ (juce::JSON::toString (list, true), juce::JSON::toString (original, true));
}

TEST (DialogStateTest, AssetsAreFoundByReferenceAndFileNameAndByKind)
{
    State::Ptr s (new State());
    const juce::MemoryBlock fontBytes (EmbeddedFonts::latoBold, (size_t) EmbeddedFonts::latoBoldSize);
    juce::Image red (juce::Image::ARGB, 4, 4, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);

    s->reset (assetList ({ { 4, "main", "styles/main.css", "body { color: red; }" },
                           { 3, "readme", "docs/readme.md", "# Hello" },
                           { 2, "bold", "bold.ttf", juce::var (fontBytes) },
                           { 0, "logo", "logo.png", juce::var (png.getMemoryBlock()) } }));

    struct TextCase
    {
        juce::String url, expected;
    };

    // An asset is found by its ID inside ${...} or by its bare file name, so "main.css" matches
    // "styles/main.css". "None" and an empty text give no text, and a reference to an unknown ID
    // comes back unchanged.
    for (const auto& c : { TextCase { "${main}", "body { color: red; }" }, TextCase { "main.css", "body { color: red; }" },
                           TextCase { "${readme}", "# Hello" }, TextCase { "None", "" }, TextCase { "", "" },
                           TextCase { "${nothing}", "${nothing}" } })
        EXPECT_EQ (s->loadText (c.url, false), c.expected) << c.url;

    EXPECT_TRUE (s->loadImage ("${logo}").isValid());
    // An asset of another kind is not converted: a font asked for as an image gives an invalid
    // image, and an image asked for as a font gives a font of height 13. The last line shows that
    // "bold" without ${...} is no reference and ends up as "Lato".
    EXPECT_FALSE (s->loadImage ("${bold}").isValid());
    EXPECT_EQ (s->loadFont ("${bold}").getTypefaceName(), juce::Font (juce::Typeface::createSystemTypefaceFor (fontBytes.getData(), fontBytes.getSize())).getTypefaceName());
    EXPECT_FLOAT_EQ (s->loadFont ("${logo}").getHeight(), 13.0f);
    EXPECT_EQ (s->loadFont ("bold").getTypefaceName(), "Lato");
}

TEST (DialogStateTest, AssetsNamingAFileAreReadBelowTheRootFolderAndEmbeddedOnesWithoutIt)
{
    namespace D = multipage::DialogKeys;
    using Type = multipage::Asset::Type;

    brindle::test::ScratchHome scratch;
    const auto root = scratch.folder.getChildFile ("project");
    const auto outside = scratch.folder.getChildFile ("elsewhere/logo.txt");
    ASSERT_TRUE (root.getChildFile ("styles").createDirectory());
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    root.getChildFile ("styles/main.css").replaceWithText ("body { color: red; }");
    root.getChildFile ("notes.TXT").replaceWithText ("shouting");
    outside.replaceWithText ("absolute");

    // The stored kind is ignored for a file: the file's name decides.
    auto description = juce::JSON::parse (R"({"Assets": [
        {"Type": 1, "ID": "main", "Filename": "styles/main.css", "RelativePath": true, "OperatingSystem": 2, "Data": "embedded"},
        {"Type": 3, "ID": "notes", "Filename": "notes.TXT", "RelativePath": true},
        {"Type": 3, "ID": "gone", "Filename": "gone.txt", "RelativePath": true, "Data": "embedded"},
        {"Type": 3, "ID": "placeholder", "Data": "x"}]})");
    // Points into the description itself, so the entry added below becomes part of it. Its
    // absolute path is known only once the scratch folder exists, so it cannot stand in the JSON
    // text.
    auto* list = description[D::Assets].getArray();
    auto absolute = new juce::DynamicObject();
    absolute->setProperty (D::ID, "abs");
    absolute->setProperty (D::Filename, outside.getFullPathName());
    list->add (juce::var (absolute));

    struct Expected
    {
        Type type;
        juce::String text;
        juce::File file;
        int system;
        bool relative;
    };

    State::Ptr s (new State());
    // Set before the reset, because the reset reads the assets and needs the folder to find their
    // files.
    s->setRootDirectory (root);
    s->reset (description);
    auto assets = s->getAssets();
    ASSERT_EQ (assets.size(), 5);

    // One row per asset, in the order of the description. The ending in capitals is not recognised
    // as text, so "notes.TXT" becomes a plain file although its stored type is the same as that of
    // "gone". "gone.txt" does not exist: it is marked as missing and stays empty, and its embedded
    // data is not used in its place. The placeholder names no file and keeps its own data.
    const Expected withRoot[] = { { Type::StyleSheet, "body { color: red; }", root.getChildFile ("styles/main.css"), 2, true },
                                  { Type::File, "shouting", root.getChildFile ("notes.TXT"), 0, true },
                                  { Type::Text, "", root.getChildFile ("gone.txt"), 0, true },
                                  { Type::Text, "x", {}, multipage::Asset::placeholderSystem, false },
                                  { Type::Text, "absolute", outside, 0, false } };

    for (int i = 0; i < assets.size(); ++i)
    {
        const auto& e = withRoot[i];
        EXPECT_EQ (assets[i]->type, e.type) << assets[i]->id;
        EXPECT_EQ (assets[i]->data.toString(), e.text) << assets[i]->id;
        EXPECT_EQ (assets[i]->operatingSystem, e.system) << assets[i]->id;
        EXPECT_EQ (assets[i]->useRelativePath, e.relative) << assets[i]->id;
        EXPECT_EQ (assets[i]->missing, assets[i]->id == "gone") << assets[i]->id;

        if (e.file != juce::File())
        {
            EXPECT_EQ (assets[i]->filename, e.file.getFullPathName()) << assets[i]->id;
        }
    }

    // A full path lets a reload see the file as it is now.
    root.getChildFile ("styles/main.css").replaceWithText ("body { color: blue; }");
    // With false the text read at the reset is returned; with true the file is read again and the
    // change appears.
    EXPECT_EQ (s->loadText ("${main}", false), "body { color: red; }");
    EXPECT_EQ (s->loadText ("${main}", true), "body { color: blue; }");

    // Without a root folder, or with one that does not exist, every asset takes its bytes.
    for (const auto& folder : { juce::File(), scratch.folder.getChildFile ("missing") })
    {
        State::Ptr embedded (new State());
        embedded->setRootDirectory (folder);
        embedded->reset (description);
        auto e = embedded->getAssets();
        // The files without bytes of their own are no assets here.
        ASSERT_EQ (e.size(), 3);
        // Without a usable root the stored kind counts again, so the same asset that was a style
        // sheet above is now a plain file, with its embedded data, its path as written and the
        // operating system at 0.
        EXPECT_EQ (e[0]->type, Type::File);
        EXPECT_EQ (e[0]->data.toString(), "embedded");
        EXPECT_EQ (e[0]->filename, "styles/main.css");
        EXPECT_EQ (e[0]->operatingSystem, 0);
        EXPECT_EQ (e[2]->id, "placeholder") << "an absolute file is read only below a root folder";
    }
}

TEST (DialogStateTest, ALogFileGetsAHeaderAndEveryLaterMessageFromEitherThread)
{
    brindle::test::ScratchHome scratch;
    const auto file = scratch.folder.getChildFile ("install.log");
    const auto second = scratch.folder.getChildFile ("second.log");

    State::Ptr s (new State());
    LogRecorder log (*s);
    // Logged before there is a file, and therefore not among the four lines expected below: the
    // file receives messages only from its own "Added file logger" line onwards.
    s->logMessage (multipage::ActionEvent, "before the file");
    s->setLogFile (file);

    EXPECT_TRUE (log.contains (multipage::DialogEvent, "Added file logger " + file.getFullPathName()));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("Logfile "));

    s->logMessage (multipage::ActionEvent, "on the message thread");

    struct Sender : public juce::Thread
    {
        explicit Sender (State& st) : juce::Thread ("sender"), state (st) {}
        void run() override { state.logMessage (multipage::ProgressMessage, "from another thread"); }
        State& state;
    } sender (*s);

    sender.startThread();
    ASSERT_TRUE (sender.waitForThreadToExit (5000));
    // The end of the sending thread does not mean that the line is written. The message may still
    // have to be delivered, so the loop runs until the text is in the file.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return file.loadFileAsString().contains ("from another thread"); }));

    auto lines = juce::StringArray::fromLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 4) << file.loadFileAsString();
    EXPECT_TRUE (lines[0].startsWith ("Logfile "));
    EXPECT_EQ (lines[1], "Added file logger " + file.getFullPathName());
    EXPECT_EQ (lines[2], "on the message thread");
    EXPECT_EQ (lines[3], "from another thread");

    // The first file stays the log file.
    s->setLogFile (second);
    EXPECT_EQ (s->getLogFile(), file);
    EXPECT_FALSE (second.exists());

    // A file that cannot be written takes nothing and breaks nothing.
    const auto blocked = file.getChildFile ("below-a-file.log");
    State::Ptr other (new State());
    other->setLogFile (blocked);
    other->logMessage (multipage::ActionEvent, "lost");
    EXPECT_EQ (other->getLogFile(), blocked);
    EXPECT_FALSE (blocked.exists());
}

TEST (DialogStateTest, AResetTakesACopyOfTheValuesAndClearsTheConsoles)
{
    State::Ptr s (new State());
    LogRecorder log (*s);
    auto description = juce::JSON::parse (R"({"GlobalState": {"list": [1, 2]}})");

    s->setCurrentPageIndex (3);
    s->reset (description);

    EXPECT_EQ (s->getCurrentPageIndex(), 0);
    // Changes the list in the state. The description must keep its two entries, which shows that
    // the copy goes down into nested arrays and not just one level.
    s->getGlobalState().getProperty ("list", {}).getArray()->add (3);
    EXPECT_EQ (description["GlobalState"]["list"].size(), 2);
    EXPECT_TRUE (log.contains (multipage::Clear, {}));
}

// Code that reads the global values relies on getting an object. An array, a text, a number or no
// value at all must therefore give an empty object, and only a real object is taken over.
TEST (DialogStateTest, AGlobalStateOfTheWrongKindGivesAnEmptyObject)
{
    const struct
    {
        const char* description;
        const char* values;
    } cases[] = {
        { "{}", "{}" },
        { R"({"GlobalState": [1, 2]})", "{}" },
        { R"({"GlobalState": "name"})", "{}" },
        { R"({"GlobalState": 3})", "{}" },
        { R"({"GlobalState": {"name": "Ada"}})", R"({"name": "Ada"})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        State::Ptr s (new State());
        s->reset (juce::JSON::parse (c.description));

        ASSERT_NE (s->getGlobalState().getDynamicObject(), nullptr);
        EXPECT_EQ (juce::JSON::toString (s->getGlobalState(), true), c.values);
        // A reset with a void description must be accepted as well.
        s->reset ({});
    }
}

TEST (DialogStateTest, TheWrittenFilesListNamesEachFileOnceFromEitherThreadAndStopsAtItsBound)
{
    State::Ptr s (new State());
    LogRecorder log (*s);
    // The folder need not exist, since the list takes paths and the test writes no files.
    const auto root = juce::File ("/nowhere/written");
    const auto fileNo = [&root] (int i) { return root.getChildFile ("f" + juce::String (i)); };

    // Two tasks that write the same ten files, each twice.
    const auto addTenTwice = [&] {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 10; ++i)
                s->addWrittenFile (fileNo (i));
    };

    // Both threads add at the same time, 40 calls for ten different files. The join comes before
    // the list is read, so the size of 10 covers all of them.
    std::thread job (addTenTwice);
    addTenTwice();
    job.join();

    const auto listed = s->getWrittenFiles();
    ASSERT_EQ (listed.size(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (listed.contains (fileNo (i))) << i;

    // Goes three past the bound. The list is full after file maxWrittenFiles - 1, so the last
    // three calls are turned away, but only the first of them logs an error; the count of 1 below
    // pins that.
    for (int i = 10; i < State::maxWrittenFiles + 3; ++i)
        s->addWrittenFile (fileNo (i));

    EXPECT_EQ (s->getWrittenFiles().size(), State::maxWrittenFiles);
    EXPECT_EQ (s->getWrittenFiles().getLast(), fileNo (State::maxWrittenFiles - 1));
    EXPECT_EQ (log.count (multipage::ProgressMessage), 1);
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: the list of written files is full, " + fileNo (State::maxWrittenFiles).getFullPathName() + " is not listed"));
}
} // namespace norvo::test
