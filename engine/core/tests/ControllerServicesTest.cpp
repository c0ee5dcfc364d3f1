#include "engine/core/controller/PluginBypassHandler.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/debug/DebugLogger.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/MadeOnAWorker.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace norvo::test
{
namespace
{
using Status = Dispatchable::Status;

struct Target : public Dispatchable
{
};

struct BypassListener
{
    std::vector<bool> states;
    JUCE_DECLARE_WEAK_REFERENCEABLE (BypassListener)
};

/** A part of an instance that a host may make on its own thread. The message thread follows it
    once it was made, as the editor and scripts do, and hears its index at the tick that serves
    what it asked for. */
using MadeWithTheInstance = brindle::test::FollowedOnceMade;

// Prepared and never given a block, the handler reports the bypass at its first tick with a
// listener.
struct BypassHandlerMadeOnAWorker : public MadeWithTheInstance
{
    BypassHandlerMadeOnAWorker (MainController& mc, int i, brindle::test::Arrivals& a) : MadeWithTheInstance (i, a), handler (mc) {}

    void follow() override
    {
        handler.addListener (listener, [this] (BypassListener&, bool isBypassed) {
            if (isBypassed)
                arrivals.arrive (index);
        });
    }

    BypassListener listener;
    MainController::PluginBypassHandler handler;
};

// Its last reference goes at the dispatcher's tick, not with the dispatcher.
struct ParkedObject : public juce::ReferenceCountedObject
{
    ParkedObject (MadeWithTheInstance& o, const bool& g) : owner (o), ownerGoing (g) {}
    ~ParkedObject() override
    {
        if (! ownerGoing)
            owner.arrivals.arrive (owner.index);
    }

    MadeWithTheInstance& owner;
    const bool& ownerGoing;
};

struct DispatcherMadeOnAWorker : public MadeWithTheInstance
{
    DispatcherMadeOnAWorker (MainController& mc, int i, brindle::test::Arrivals& a) : MadeWithTheInstance (i, a), dispatcher (mc) {}
    ~DispatcherMadeOnAWorker() override { going = true; }

    void follow() override { dispatcher.setObjectToRelease (juce::var (new ParkedObject (*this, going))); }

    bool going = false;
    MainController::LockFreeDispatcher dispatcher;
};

class ControllerServicesTest : public ::testing::Test
{
protected:
    // A job on the target that counts its runs and answers the given status.
    Dispatchable::Function counting (std::atomic<int>& counter, Status answer = Status::Done)
    {
        return [&counter, answer] (Dispatchable*) {
            ++counter;
            return answer;
        };
    }

    TestController mc;
    MainController::LockFreeDispatcher& dispatcher = mc.getLockFreeDispatcher();
    Target target;
    WorkerThread worker;
};
} // namespace

TEST_F (ControllerServicesTest, MessageThreadJobRunsAtOnceUnlessItAsksForAnotherRun)
{
    std::atomic<int> done { 0 }, aborted { 0 }, signalled { 0 };

    dispatcher.dispatchOnMessageThread (&target, counting (done));
    dispatcher.dispatchOnMessageThread (&target, counting (aborted, Status::AbortRun));
    dispatcher.dispatchOnMessageThread (&target, [&] (Dispatchable*) -> Status {
        if (++signalled == 1)
            throw MainController::LockFreeDispatcher::AbortSignal();
        return Status::Done;
    });

    EXPECT_EQ (done.load(), 1);
    EXPECT_EQ (aborted.load(), 1);
    EXPECT_EQ (signalled.load(), 1);

    // The aborting job ends the pass; the one behind it runs at the following tick.
    dispatcher.timerCallback();
    EXPECT_EQ (aborted.load(), 2);
    EXPECT_EQ (signalled.load(), 1);

    dispatcher.timerCallback();
    EXPECT_EQ (done.load(), 1);
    EXPECT_EQ (aborted.load(), 2);
    EXPECT_EQ (signalled.load(), 2);
}

TEST_F (ControllerServicesTest, WorkerJobRunsOnceAtTheNextTickAndGoneTargetsAreSkipped)
{
    std::atomic<int> runs { 0 }, goneRuns { 0 };
    auto gone = std::make_unique<Target>();

    worker.run ([&] {
        dispatcher.dispatchOnMessageThread (gone.get(), counting (goneRuns));
        dispatcher.dispatchOnMessageThread (&target, counting (runs));
    });

    gone.reset();
    EXPECT_EQ (runs.load(), 0);

    dispatcher.timerCallback();
    dispatcher.timerCallback();
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (goneRuns.load(), 0);
}

TEST_F (ControllerServicesTest, NothingRunsWhileTheAudioIsSuspended)
{
    mc.prepareToPlay (44100.0, 64);
    BlockFeeder feeder (mc, 64);
    auto& ksh = mc.getKillStateHandler();

    const auto ticket = ksh.addTicket();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ksh.getState() == MainController::KillStateHandler::State::Suspended; }));

    std::atomic<int> runs { 0 };
    dispatcher.dispatchOnMessageThread (&target, counting (runs));
    dispatcher.timerCallback();
    EXPECT_EQ (runs.load(), 0);

    ksh.removeTicket (ticket);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return runs.load() == 1; }));
}

TEST_F (ControllerServicesTest, QueuedJobsAreDroppedWithTheController)
{
    std::atomic<int> runs { 0 };

    {
        TestController other;
        worker.run ([&] { other.getLockFreeDispatcher().dispatchOnMessageThread (&target, counting (runs)); });
    }

    EXPECT_EQ (runs.load(), 0);
}

TEST_F (ControllerServicesTest, ConsoleMessagesAreTakenOutOfTheQueue)
{
    auto& console = mc.getConsoleHandler();
    console.handleAsyncUpdate();
    console.clearHistory();

    worker.run ([&] {
        for (int i = 0; i < 3; ++i)
            console.postConsoleMessage ("worker " + juce::String (i), MainController::CodeHandler::Error, nullptr);
    });

    console.postConsoleMessage ("message thread", MainController::CodeHandler::Message, mc.chain.get());
    console.handleAsyncUpdate();

    juce::StringArray workerTexts;

    for (const auto& m : console.getHistory())
        if (m.text.startsWith ("worker"))
        {
            workerTexts.add (m.text);
            EXPECT_EQ (m.source.get(), nullptr);
            EXPECT_EQ (m.warningLevel, MainController::CodeHandler::Error);
        }

    EXPECT_EQ (workerTexts, juce::StringArray ({ "worker 0", "worker 1", "worker 2" }));
    EXPECT_EQ (console.getHistory().size(), 4u);

    // Taken out, not kept queued: a second pass adds nothing.
    console.handleAsyncUpdate();
    EXPECT_EQ (console.getHistory().size(), 4u);
}

// Fixed reports past the room are dropped and counted; the console says once how many went, and
// a text too long for its room arrives cut before a character, never inside one.
TEST_F (ControllerServicesTest, FixedReportsPastTheRoomAreDroppedAndTheConsoleSaysHowMany)
{
    using CH = MainController::CodeHandler;
    auto& console = mc.getConsoleHandler();
    console.handleAsyncUpdate();
    console.clearHistory();

    constexpr int numDropped = 3;
    // One byte, then two-byte characters past the room: the room ends inside a character.
    const auto longText = "x" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa4"), (int) FixedReport::maxBytes);

    worker.run ([&] {
        for (int i = 0; i < (int) CH::fixedReportCapacity + numDropped; ++i)
        {
            FixedReport r;
            r.warningLevel = CH::Message;
            const auto* text = i == 0 ? longText.toRawUTF8() : "fixed";
            r.append (text, std::strlen (text));
            console.postFixedReport (std::move (r));
        }
    });

    console.handleAsyncUpdate();
    const auto& history = console.getHistory();
    ASSERT_EQ (history.size(), CH::fixedReportCapacity + 1);
    EXPECT_EQ (history.front().text, longText.substring (0, (int) FixedReport::maxBytes / 2));
    EXPECT_EQ (history[1].text, "fixed");
    EXPECT_EQ (history.back().text, juce::String (numDropped) + " reports made on the audio thread were dropped: too many came at once");

    worker.run ([&] {
        FixedReport r;
        r.append ("again", 5);
        console.postFixedReport (std::move (r));
    });

    console.handleAsyncUpdate();
    EXPECT_EQ (history.back().text, "again") << "the drops were told once";
}

TEST_F (ControllerServicesTest, BypassIsDetectedAfterTenBlockLengthsAndEndsWithTheNextBlock)
{
    // Ten block lengths past the int range are never waited out: the threshold holds at its end.
    const struct
    {
        double sampleRate;
        int blockSize, threshold;
    } thresholds[] = {
        { 44100.0, 512, 116 },
        { 44100.0, 16, 4 },
        { 1.0, 300000, std::numeric_limits<int>::max() },
        { 1.0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
        { 1.0e-300, 512, std::numeric_limits<int>::max() },
    };

    for (const auto& t : thresholds)
        EXPECT_EQ (MainController::PluginBypassHandler::getThresholdMs (t.sampleRate, t.blockSize), t.threshold) << t.sampleRate << " " << t.blockSize;

    mc.prepareToPlay (44100.0, 512);
    auto& handler = mc.getPluginBypassHandler();
    BypassListener listener;
    auto& bypassStates = listener.states;
    handler.bypassBroadcaster.addListener (
        listener, [] (BypassListener& l, bool b) { l.states.push_back (b); }, false);

    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    worker.run ([&] { mc.processBlockInChunks (b, midi); });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! bypassStates.empty(); }, 3000));
    EXPECT_EQ (bypassStates, (std::vector<bool> { true }));

    worker.run ([&] { mc.processBlockInChunks (b, midi); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return bypassStates.size() == 2; }, 3000));
    EXPECT_FALSE (bypassStates[1]);

    handler.bypassBroadcaster.removeListener (listener);
}

// A host may make the instance on its own thread while the message thread ticks the engine's
// updater: a tick carrying out a start posted from the timer base's constructor would reach the
// handler or the dispatcher before its own parts were written.
TEST_F (ControllerServicesTest, TheBypassHandlerAndTheDispatcherMadeOnAWorkerAreTickedOnlyOnceWhole)
{
    mc.prepareToPlay (44100.0, 512);
    auto* updater = mc.getEngineUpdater();

    using Make = std::function<std::unique_ptr<MadeWithTheInstance> (int, brindle::test::Arrivals&)>;
    const struct
    {
        const char* what;
        Make make;
    } cases[] = {
        { "the bypass handler", [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<BypassHandlerMadeOnAWorker> (mc, i, a); } },
        { "the lock-free dispatcher", [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<DispatcherMadeOnAWorker> (mc, i, a); } },
    };

    constexpr int count = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (brindle::test::makeOnAWorkerAndFollowWhileTheMessageThreadTicks<MadeWithTheInstance> (count, c.make, [&] { updater->timerCallback(); }),
                   brindle::test::eachIndexOnce (count));
    }
}

TEST_F (ControllerServicesTest, SoftBypassRampsComeBackAfterTheBuild)
{
    mc.setUseSoftBypassRamps (true);

    {
        ScopedSoftBypassDisabler disabler (mc);
        EXPECT_FALSE (mc.shouldUseSoftBypassRamps());
    }

    EXPECT_TRUE (mc.shouldUseSoftBypassRamps());
}

TEST_F (ControllerServicesTest, PreloadListenersHearTheEndOfAPass)
{
    struct Listener : public MainController::SampleManager::PreloadListener
    {
        using PreloadListener::PreloadListener;
        void preloadStateChanged (bool isPreloading) override { states.push_back (isPreloading); }
        std::vector<bool> states;
    };

    auto& sm = mc.getSampleManager();
    Listener listener (sm);
    std::atomic<int> runs { 0 };

    sm.addDeferredFunction (mc.chain.get(), [&] (Processor*) {
        ++runs;
        return SafeFunctionCall::Status::OK;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! listener.states.empty() && ! listener.states.back(); }));
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (sm.getPreloadProgress(), 0.0);
}

// A listener that registers after a load is told at once, again when it registers twice, and
// once per later load; one that is gone, or was removed, hears nothing.
TEST_F (ControllerServicesTest, PresetLoadListenersAreToldAtOnceWhenTheyRegister)
{
    struct Listener : public MainController::LockFreeDispatcher::PresetLoadListener
    {
        void newNorvoPresetLoaded() override { ++calls; }
        int calls = 0;
    };

    Listener late;
    dispatcher.addPresetLoadListener (&late);
    EXPECT_EQ (late.calls, 1);

    dispatcher.addPresetLoadListener (&late);
    EXPECT_EQ (late.calls, 2);

    dispatcher.sendPresetLoadMessage();
    EXPECT_EQ (late.calls, 3);

    {
        Listener gone;
        dispatcher.addPresetLoadListener (&gone);
    }

    Listener removed;
    dispatcher.addPresetLoadListener (&removed);
    dispatcher.removePresetLoadListener (&removed);
    dispatcher.sendPresetLoadMessage();
    EXPECT_EQ (late.calls, 4);
    EXPECT_EQ (removed.calls, 1);
}

// A listener that takes itself off while told, and registers others, leaves every other
// listener told once; the new ones hear only their own registration.
TEST_F (ControllerServicesTest, PresetLoadListenersThatChangeTheListWhileToldLeaveTheOthersToldOnce)
{
    struct Listener : public MainController::LockFreeDispatcher::PresetLoadListener
    {
        void newNorvoPresetLoaded() override
        {
            ++calls;

            if (action)
                action();
        }

        int calls = 0;
        std::function<void()> action;
    };

    Listener leaving, staying;
    std::vector<std::unique_ptr<Listener>> added;
    dispatcher.addPresetLoadListener (&leaving);
    dispatcher.addPresetLoadListener (&staying);

    leaving.action = [&] {
        dispatcher.removePresetLoadListener (&leaving);

        for (int i = 0; i < 40; ++i)
            dispatcher.addPresetLoadListener (added.emplace_back (std::make_unique<Listener>()).get());
    };

    dispatcher.sendPresetLoadMessage();

    EXPECT_EQ (leaving.calls, 2);
    EXPECT_EQ (staying.calls, 2) << "told at registration and once by the message";

    for (auto& l : added)
        EXPECT_EQ (l->calls, 1) << "told at registration only";

    for (auto& l : added)
        dispatcher.removePresetLoadListener (l.get());
}

// What a controller that was never prepared reads before anything changed it.
TEST_F (ControllerServicesTest, ANewControllerStartsFromItsDefaults)
{
    auto& clock = mc.getMasterClock();

    struct Case
    {
        const char* what;
        double value, expected;
    };

    const Case cases[] = {
        { "clock sample rate", clock.getSampleRate(), 44100.0 },
        { "clock tempo", clock.getTempo(), 120.0 },
        { "clock grid index", (double) clock.getGridTempoIndex(), 19.0 },
        { "grid factor", (double) TempoSyncer::getTempoFactor (clock.getGridTempoIndex()),
          (double) TempoSyncer::getTempoFactor (TempoSyncer::getTempoIndex ("1/4")) },
        { "tempo", mc.getBpm(), 120.0 },
        { "maximum block size", (double) mc.getMaximumBlockSize(), 512.0 },
        { "oversampling factor", (double) mc.getOversamplingFactor(), 1.0 },
        { "host sample rate", mc.getHostSampleRate(), 0.0 },
        { "processing sample rate", mc.getProcessingSampleRate(), -1.0 },
        { "processing block size", (double) mc.getProcessingBlockSize(), -1.0 },
        { "global font height", (double) mc.getGlobalFont().getHeight(), 13.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.value, c.expected) << c.what;

    EXPECT_NE (mc.getGlobalVariableObject(), nullptr);
}

namespace
{
// An undoable control edit that sets a number.
struct Step : public juce::UndoableAction
{
    Step (int& v, int newValue) : value (v), from (v), to (newValue) {}
    bool perform() override
    {
        value = to;
        return true;
    }

    bool undo() override
    {
        value = from;
        return true;
    }

    int& value;
    const int from, to;
};
} // namespace

// Control actions between two of the controller timer's boundaries are one undo step.
TEST_F (ControllerServicesTest, ControlActionsBetweenTwoTransactionBoundariesAreUndoneTogether)
{
    auto& undo = *mc.getControlUndoManager();
    int value = 0;

    undo.perform (new Step (value, 1));
    mc.beginUndoTransaction();
    undo.perform (new Step (value, 2));
    undo.perform (new Step (value, 3));

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value, 1);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value, 0);
}

// The boundary timer wakes for edits only: an idle controller's timer rests, and an edit made
// while it rests still ends its step at the next boundary.
TEST_F (ControllerServicesTest, TheTransactionTimerRestsWithoutEditsAndWakesForOne)
{
    struct CountingController : public TestController
    {
        void beginUndoTransaction() override
        {
            ++boundaries;
            TestController::beginUndoTransaction();
        }

        std::atomic<int> boundaries { 0 };
    };

    CountingController counted;
    brindle::test::runMessageLoopFor (1200);
    EXPECT_EQ (counted.boundaries.load(), 0) << "no edit, no boundary";

    auto& undo = *counted.getControlUndoManager();
    int value = 0;
    undo.perform (new Step (value, 1));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return counted.boundaries.load() > 0; }, 2000));
    undo.perform (new Step (value, 2));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value, 1) << "the boundary ended the first edit's step";

    brindle::test::runMessageLoopFor (1200);
    const auto rested = counted.boundaries.load();
    brindle::test::runMessageLoopFor (1200);
    EXPECT_EQ (counted.boundaries.load(), rested) << "the timer rests again once the edits stopped";
}

// A plug-in stops the message-thread callbacks on the message thread and deletes the instance on
// its own thread: the deletion leaves the message thread's listener lists and pending change
// messages alone while that thread goes on delivering. The race shows under ThreadSanitizer, so
// the deletion is repeated to give it room.
TEST_F (ControllerServicesTest, AControllerDeletedOffTheMessageThreadLeavesItsDeliveriesAlone)
{
    for (int round = 0; round < 8; ++round)
    {
        auto deleted = std::make_unique<TestController>();
        int value = 0;

        for (auto* history : { deleted->getControlUndoManager(), deleted->getUndoManager(), deleted->getScriptComponentEditUndoManager() })
            history->perform (new Step (value, value + 1));

        deleted->stopMessageThreadCallbacks();

        std::atomic<bool> gone { false };
        std::thread deleter ([&] {
            deleted.reset();
            gone.store (true);
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gone.load(); }, 10000));
        deleter.join();
    }
}

// The debug log writes on the message thread every period. A plug-in deleted on the host's thread
// stops the message thread's callbacks there first; a write that still came could run while the
// logger under it is freed.
TEST_F (ControllerServicesTest, AControllerDeletedOffTheMessageThreadFreesNoDebugLogWriteUnderWay)
{
    const brindle::test::ScratchHome home;

    struct HeldWrite : public DebugLogger::Listener
    {
        void errorsWritten() override
        {
            if (! stopped.load())
                return;

            inside.store (true);

            for (int i = 0; i < 100 && ! gone.load(); ++i)
                juce::Thread::sleep (5);

            goneDuringTheWrite.store (gone.load());
        }

        std::atomic<bool> stopped { false }, inside { false }, gone { false }, goneDuringTheWrite { false };
    };

    HeldWrite held;
    auto deleted = std::make_unique<TestController>();
    auto& logger = deleted->getDebugLogger();
    logger.addListener (&held);
    logger.startLogging();

    std::thread deleter ([&] {
        deleted->stopMessageThreadCallbacks();
        held.stopped.store (true);

        // An audio thread may still record one.
        logger.checkAssertion (nullptr, DebugLogger::Location::MainRenderCallback, false, 1.0);

        // Three write periods.
        for (int i = 0; i < 120 && ! held.inside.load(); ++i)
            juce::Thread::sleep (5);

        deleted.reset();
        held.gone.store (true);
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return held.gone.load(); }, 10000));
    deleter.join();
    EXPECT_FALSE (held.goneDuringTheWrite.load());
}

// The most recent controller is the last one built; any controller going away clears it.
TEST_F (ControllerServicesTest, TheMostRecentControllerIsClearedByAnyControllerGoing)
{
    auto second = std::make_unique<TestController>();
    EXPECT_EQ (MainController::getMostRecentController(), second.get());

    auto third = std::make_unique<TestController>();
    EXPECT_EQ (MainController::getMostRecentController(), third.get());

    second.reset();
    EXPECT_EQ (MainController::getMostRecentController(), nullptr);
}
// Setting the same script look-and-feel object again keeps the one reference the controller holds.
TEST_F (ControllerServicesTest, TheScriptLookAndFeelObjectIsHeldOnceHoweverOftenItIsSet)
{
    struct Look : public juce::ReferenceCountedObject
    {
    };

    const juce::ReferenceCountedObjectPtr<Look> look (new Look());
    mc.setScriptLookAndFeel (look.get());
    mc.setScriptLookAndFeel (look.get());
    EXPECT_EQ (look->getReferenceCount(), 2);
    EXPECT_EQ (mc.getScriptLookAndFeel(), look.get());

    mc.setScriptLookAndFeel (nullptr);
    EXPECT_EQ (look->getReferenceCount(), 1);
    EXPECT_EQ (mc.getScriptLookAndFeel(), nullptr);
}
// A listener told that a module's tree changed, or that its script compiled, may delete the
// module (a panel closing what it showed): the listeners after it hear no more of a module gone.
TEST_F (ControllerServicesTest, AModuleDeletedByAListenerOfItsMessageIsNotHandedToTheNextOnes)
{
    using PCH = MainController::ProcessorChangeHandler;

    struct Listener : public PCH::Listener, public GlobalScriptCompileListener
    {
        std::function<void (Processor*)> f;
        void processorTreeChanged (Processor* p, PCH::EventType) override { f (p); }
        void onScriptCompiled (Processor* p) override { f (p); }
    };

    const std::pair<const char*, std::function<void (Processor*)>> messages[] = {
        { "a tree change", [&] (Processor* p) { mc.getProcessorChangeHandler().sendProcessorChangeMessage (p, PCH::EventType::TreeRebuilt, true); } },
        { "a compilation", [&] (Processor* p) { mc.notifyScriptCompiled (p); } },
    };

    for (const auto& [what, send] : messages)
        for (bool deleting : { false, true })
        {
            SCOPED_TRACE (juce::String (what) + (deleting ? ", deleted by the first listener" : ""));
            auto module = std::make_unique<PassThroughChain> (mc, "Module");
            juce::StringArray heard;

            Listener first, second;
            first.f = [&] (Processor*) {
                if (deleting)
                    module.reset();
            };
            second.f = [&] (Processor* p) { heard.add (p->getId()); };

            for (auto* l : { &first, &second })
            {
                mc.getProcessorChangeHandler().addProcessorChangeListener (l);
                mc.addGlobalScriptCompileListener (l, false);
            }

            send (module.get());
            EXPECT_EQ (heard, deleting ? juce::StringArray() : juce::StringArray ("Module"));

            for (auto* l : { &first, &second })
            {
                mc.getProcessorChangeHandler().removeProcessorChangeListener (l);
                mc.removeGlobalScriptCompileListener (l);
            }
        }
}

} // namespace norvo::test
