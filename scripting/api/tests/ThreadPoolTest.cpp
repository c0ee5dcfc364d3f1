#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using Task = JavascriptThreadPool::Task;

// A pool whose thread never starts: the test thread runs its passes.
class ThreadPoolTest : public ScriptChainTest
{
protected:
    // Tasks handed over from a thread that is neither the message nor an audio thread are queued.
    void addFromOtherThread (Task::Type type, JavascriptProcessor* p, Task::Function f)
    {
        std::thread t ([&] { pool.addTask (type, p, std::move (f)); });
        t.join();
    }

    Task::Function record (const juce::String& name, bool fails = false)
    {
        return [this, name, fails] (JavascriptProcessor*) {
            ran.add (name);
            return fails ? juce::Result::fail (name + " failed") : juce::Result::ok();
        };
    }

    JavascriptMidiProcessor a { &mc, "a" };
    JavascriptMidiProcessor b { &mc, "b" };
    JavascriptThreadPool pool { &mc };
    juce::StringArray ran;
};

TEST_F (ThreadPoolTest, ACompilationDiscardsOnlyItsOwnModulesCallbacks)
{
    addFromOtherThread (Task::Compilation, &a, record ("compile a"));
    addFromOtherThread (Task::HiPriorityCallbackExecution, &a, record ("high a"));
    addFromOtherThread (Task::HiPriorityCallbackExecution, &b, record ("high b"));
    addFromOtherThread (Task::LowPriorityCallbackExecution, &a, record ("low a"));
    addFromOtherThread (Task::LowPriorityCallbackExecution, &b, record ("low b"));

    EXPECT_TRUE (pool.executeQueue (Task::LowPriorityCallbackExecution).wasOk());
    EXPECT_EQ (ran, juce::StringArray ({ "compile a", "high b", "low b" }));
}

TEST_F (ThreadPoolTest, AFailingCallbackStopsOnlyItsOwnModule)
{
    addFromOtherThread (Task::HiPriorityCallbackExecution, &a, record ("high a", true));
    addFromOtherThread (Task::HiPriorityCallbackExecution, &a, record ("high a 2"));
    addFromOtherThread (Task::HiPriorityCallbackExecution, &b, record ("high b"));
    addFromOtherThread (Task::LowPriorityCallbackExecution, &a, record ("low a"));
    addFromOtherThread (Task::LowPriorityCallbackExecution, &b, record ("low b"));

    auto& console = mc.getConsoleHandler();
    console.handleAsyncUpdate();
    console.clearHistory();

    const auto r = pool.executeQueue (Task::LowPriorityCallbackExecution);
    EXPECT_EQ (r.getErrorMessage(), "high a failed");
    EXPECT_EQ (ran, juce::StringArray ({ "high a", "high b", "low b" }));

    // Nobody waits for a queued callback: its error reaches the console, once.
    console.handleAsyncUpdate();
    ASSERT_EQ (console.getHistory().size(), 1u);
    EXPECT_EQ (console.getHistory().front().text, "high a failed");
}

TEST_F (ThreadPoolTest, TaskResultsWithoutWork)
{
    auto gone = std::make_unique<JavascriptMidiProcessor> (&mc, "gone");
    addFromOtherThread (Task::HiPriorityCallbackExecution, gone.get(), record ("gone"));
    gone.reset();

    mc.getConsoleHandler().handleAsyncUpdate();
    mc.getConsoleHandler().clearHistory();
    EXPECT_EQ (pool.executeQueue (Task::HiPriorityCallbackExecution).getErrorMessage(), "Processor deleted");
    mc.getConsoleHandler().handleAsyncUpdate();
    EXPECT_TRUE (mc.getConsoleHandler().getHistory().empty()) << "a module that is gone has no error to show";
    EXPECT_EQ (Task (Task::LowPriorityCallbackExecution, &a, {}).callWithResult (pool).getErrorMessage(), "invalid function");

    pool.stopAndFlush();
    EXPECT_EQ (Task (Task::LowPriorityCallbackExecution, &a, record ("late")).callWithResult (pool).getErrorMessage(), "Aborted");
    EXPECT_TRUE (ran.isEmpty());
}

// A callback running on the scripting thread while its module is deleted elsewhere sees the
// module whole to its end; the module goes when the callback ended. The deleter does not wait,
// as the callback may wait on it.
TEST_F (ThreadPoolTest, AModuleDeletedUnderItsRunningCallbackGoesWhenTheCallbackEnded)
{
    struct Watched : JavascriptMidiProcessor
    {
        Watched (MainController* m, std::atomic<bool>& w) : JavascriptMidiProcessor (m, "watched"), whole (w) {}
        ~Watched() override { whole.store (false); }
        std::atomic<bool>& whole;
    };

    std::atomic<bool> whole { true }, started { false }, removed { false };
    std::atomic<int> sawWhole { -1 };
    auto* watched = new Watched (&mc, whole);
    ASSERT_TRUE (midiChain().getHandler()->add (watched, nullptr));

    addFromOtherThread (Task::HiPriorityCallbackExecution, watched, [&] (JavascriptProcessor*) {
        started.store (true);

        for (int i = 0; i < 10000 && ! removed.load(); ++i)
            juce::Thread::sleep (1);

        sawWhole.store (removed.load() && whole.load() ? 1 : 0);
        return juce::Result::ok();
    });

    std::thread scripting ([&] { pool.executeQueue (Task::HiPriorityCallbackExecution); });

    for (int i = 0; i < 10000 && ! started.load(); ++i)
        juce::Thread::sleep (1);

    EXPECT_TRUE (started.load());
    midiChain().getHandler()->remove (watched);
    removed.store (true);
    scripting.join();

    EXPECT_EQ (sawWhole.load(), 1) << "the callback saw its module go, or the deleter waited for it";
    EXPECT_FALSE (whole.load()) << "the module goes when its callback ended";
}

TEST_F (ThreadPoolTest, StopAndFlushRunsNothingAndClosesTheTickets)
{
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    addFromOtherThread (Task::Compilation, &a, record ("compile"));
    addFromOtherThread (Task::HiPriorityCallbackExecution, &a, record ("high"));
    EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 1);

    pool.stopAndFlush();
    EXPECT_TRUE (ran.isEmpty());
    EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 0);
}

// A native call on the scripting thread that outlasts the stop's second is waited for to its end
// and named in the log: killed, it would leave its locks taken or run on in the modules that go
// next. What was queued behind it runs no more.
TEST_F (ThreadPoolTest, AStopWaitsForANativeCallThatIgnoresItAndSaysSo)
{
    brindle::test::CapturedLog log;
    std::atomic<bool> inside { false }, returned { false };
    juce::WaitableEvent release;

    ASSERT_TRUE (pool.startThread());
    addFromOtherThread (Task::HiPriorityCallbackExecution, &a, [&] (JavascriptProcessor*) {
        inside = true;
        release.wait (60000);
        returned = true;
        return juce::Result::ok();
    });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return inside.load(); }, 10000));
    addFromOtherThread (Task::HiPriorityCallbackExecution, &b, record ("behind"));

    std::thread owner ([this] { pool.stopAndFlush(); });
    const bool said = brindle::test::runMessageLoopUntil ([&log] { return ! log.get().isEmpty(); }, 30000);
    release.signal();
    owner.join();

    ASSERT_TRUE (said);
    EXPECT_TRUE (log.get()[0].contains ("Javascript Thread")) << log.get()[0];
    EXPECT_TRUE (returned.load()) << "the call ran to its end";
    EXPECT_FALSE (pool.isThreadRunning());
    EXPECT_TRUE (ran.isEmpty());
}

TEST_F (ThreadPoolTest, CallingThreadDecides)
{
    // The message thread runs at once while the engine does not run.
    pool.addTask (Task::HiPriorityCallbackExecution, &a, record ("message"));
    EXPECT_EQ (ran, juce::StringArray ({ "message" }));

    // The audio thread's tasks are dropped and counted.
    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        pool.addTask (Task::HiPriorityCallbackExecution, &a, record ("audio"));
    });

    EXPECT_EQ (pool.getNumDroppedAudioThreadTasks(), 1);
    pool.executeQueue (Task::LowPriorityCallbackExecution);
    EXPECT_EQ (ran, juce::StringArray ({ "message" }));
}

// A high-priority task handed over where it would run at once, by a thread that holds a lock the
// script lock comes before (the message thread with the audio stopped, the sample-loading thread),
// waits for the pool's next pass: run there, its script would have run without the script lock.
TEST_F (ThreadPoolTest, AnAtOnceTaskFromAThreadHoldingALaterLockRunsInThePoolsPassUnderTheScriptLock)
{
    using LT = LockHelpers::Type;

    struct Case
    {
        const char* name;
        bool sampleLoadingThread;
        LT held;
    };

    const Case cases[] = {
        { "the message thread holding the audio lock", false, LT::AudioLock },
        { "the message thread holding the sample lock", false, LT::SampleLock },
        { "the sample-loading thread holding the iterator lock", true, LT::IteratorLock },
        { "the sample-loading thread holding the audio lock", true, LT::AudioLock },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<int> runs { 0 }, unlockedRuns { 0 };

        auto addHoldingTheLock = [&] {
            const LockHelpers::SafeLock held (mc, c.held);
            ASSERT_TRUE (held.isLocked());

            pool.addTask (Task::HiPriorityCallbackExecution, &a, [&] (JavascriptProcessor*) {
                runs.fetch_add (1);

                if (! LockHelpers::isLockedBySameThread (mc, LT::ScriptLock))
                    unlockedRuns.fetch_add (1);

                return juce::Result::ok();
            });
        };

        if (c.sampleLoadingThread)
        {
            std::thread loading ([&] {
                mc.getKillStateHandler().setSampleLoadingThread (std::this_thread::get_id());
                addHoldingTheLock();
            });
            loading.join();
            mc.getKillStateHandler().setSampleLoadingThread ({});
        }
        else
            addHoldingTheLock();

        pool.executeQueue (Task::LowPriorityCallbackExecution);
        EXPECT_EQ (runs.load(), 1);
        EXPECT_EQ (unlockedRuns.load(), 0);
    }
}
} // namespace
} // namespace norvo::test
