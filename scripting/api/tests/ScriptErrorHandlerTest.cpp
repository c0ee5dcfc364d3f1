#include "scripting/api/tests/ScriptTestSupport.h"

#include "scripting/api/ScriptErrorHandler.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using State = OverlayMessageBroadcaster::State;

class ScriptErrorHandlerTest : public ScriptChainTest
{
protected:
    ScriptErrorHandlerTest()
    {
        script = &addScript ({ { CB::onInit, "const eh = Engine.createErrorHandler();\nGlobals.calls = [];\n"
                                             "eh.setErrorCallback(function(state, message) { Globals.calls.push([state, message]); });" } });
    }

    // The (state, message) pairs the callback got once there are n of them.
    juce::Array<juce::var> callsOnceThereAre (int n)
    {
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("calls").size() >= n; }, 5000)) << "waiting for " << n;
        auto calls = global ("calls");
        return calls.isArray() ? *calls.getArray() : juce::Array<juce::var>();
    }

    static juce::var call (int state, const juce::String& message) { return juce::Array<juce::var> { state, message }; }

    JavascriptMidiProcessor* script = nullptr;
};

TEST_F (ScriptErrorHandlerTest, TheMostSeriousStateReachesTheCallbackAndClearingTheLastTellsNothing)
{
    EXPECT_EQ ((int) eval (*script, "eh.getCurrentErrorLevel()"), -1);
    EXPECT_EQ (eval (*script, "eh.getErrorMessage()").toString(), "");

    mc.sendOverlayMessage (State::SamplesNotFound);
    mc.sendOverlayMessage (State::IllegalBufferSize);

    const auto text10 = OverlayMessageBroadcaster::getOverlayTextMessage (State::SamplesNotFound);
    const auto text11 = OverlayMessageBroadcaster::getOverlayTextMessage (State::IllegalBufferSize);
    EXPECT_EQ (callsOnceThereAre (2), (juce::Array<juce::var> { call (10, text10), call (10, text10) }));
    EXPECT_EQ ((int) eval (*script, "eh.getNumActiveErrors()"), 2);

    eval (*script, "eh.clearErrorLevel(10)");
    EXPECT_EQ (callsOnceThereAre (3).getLast(), call (11, text11));

    // the script cleared the last state itself: nothing is left to tell it, so the next call
    // it gets is the next state
    eval (*script, "eh.clearErrorLevel(11)");
    EXPECT_EQ ((int) eval (*script, "eh.getCurrentErrorLevel()"), -1);
    EXPECT_EQ ((int) eval (*script, "eh.getNumActiveErrors()"), 0);
    mc.sendOverlayMessage (State::CustomInformation, "next");
    EXPECT_EQ (callsOnceThereAre (4).getLast(), call (13, "next"));
}

TEST_F (ScriptErrorHandlerTest, CustomTextsReplaceTheBroadcastersOwn)
{
    mc.sendOverlayMessage (State::CustomErrorMessage, "custom trouble");
    EXPECT_EQ (callsOnceThereAre (1).getLast(), call (12, "custom trouble"));

    // the text that comes with state 9 is not kept; a text set by the script is
    eval (*script, "eh.setCustomMessageToShow(9, \"install them\")");
    mc.sendOverlayMessage (State::SamplesNotInstalled, "ignored");
    EXPECT_EQ (callsOnceThereAre (2).getLast(), call (9, "install them"));

    eval (*script, "eh.clearAllErrors()");
    EXPECT_EQ ((int) eval (*script, "eh.getNumActiveErrors()"), 0);
    EXPECT_EQ ((int) eval (*script, "eh.getCurrentErrorLevel()"), -1);
}

// Only the overlay states are kept: a custom text or a state number past them is dropped (a
// huge one would otherwise grow the list of texts, or the set of states, up to it).
TEST_F (ScriptErrorHandlerTest, StatesThatDoNotExistAreDropped)
{
    eval (*script, "eh.setCustomMessageToShow(20000000, \"nowhere\")");
    eval (*script, "eh.setCustomMessageToShow(9, \"kept\")");

    auto* handler = dynamic_cast<ScriptingObjects::ScriptErrorHandler*> (eval (*script, "eh").getObject());
    ASSERT_NE (handler, nullptr);
    handler->overlayStateChanged (2000000000, "far away");
    handler->overlayStateChanged (State::SamplesNotInstalled, {});

    EXPECT_EQ (callsOnceThereAre (1).getFirst(), call (9, "kept"));
    EXPECT_EQ ((int) eval (*script, "eh.getNumActiveErrors()"), 1);
}

// The overlay's states arrive on the message thread while the script clears one and sets a text
// on its own thread: neither loses the other's changes, and what each left is there at the end.
TEST_F (ScriptErrorHandlerTest, StatesAndTextsSetFromTheMessageThreadAndTheScriptsThreadAllArrive)
{
    auto& p = addCompiledInterface (midiChain(), "const eh = Engine.createErrorHandler();\n"
                                                 "eh.setErrorCallback(function(state, message) {});\n");
    auto* handler = dynamic_cast<ScriptingObjects::ScriptErrorHandler*> (eval (p, "eh").getObject());
    ASSERT_NE (handler, nullptr);
    handler->overlayStateChanged (State::SamplesNotFound, {});

    // The audio runs, so the task goes to the scripting thread.
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());
    auto started = std::make_shared<std::atomic<bool>> (false);
    auto done = std::make_shared<std::atomic<bool>> (false);
    auto error = std::make_shared<juce::String>();

    // The script sets its text and clears its state until it sees the message thread's last one.
    JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [started, done, error] (JavascriptProcessor* jp) {
        started->store (true);
        const auto r = jp->getScriptEngine()->execute ("var i = 0;\n"
                                                       "do\n"
                                                       "{\n"
                                                       "  i++;\n"
                                                       "  eh.setCustomMessageToShow(9, \"s\" + i);\n"
                                                       "  eh.clearErrorLevel(10);\n"
                                                       "} while (eh.getNumActiveErrors() < 4 && i < 1000000);\n"
                                                       "Globals.sets = i;");
        *error = r.getErrorMessage();
        done->store (true);
        return r;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return started->load(); }, 20000));

    for (int n = 1; n <= 2000; ++n)
    {
        handler->overlayStateChanged (State::SamplesNotInstalled, {});
        handler->overlayStateChanged (State::IllegalBufferSize, {});
        handler->overlayStateChanged (State::CustomErrorMessage, "m" + juce::String (n));
    }

    handler->overlayStateChanged (State::CustomInformation, "last");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done->load(); }, 20000));
    EXPECT_EQ (*error, juce::String());
    const int numSets = (int) global ("sets");
    ASSERT_TRUE (numSets > 0 && numSets < 1000000) << "the script never saw the message thread's last state: " << numSets;

    EXPECT_EQ (handler->getNumActiveErrors(), 4);
    EXPECT_EQ (handler->getCurrentErrorLevel(), State::SamplesNotInstalled);
    EXPECT_EQ (handler->getErrorMessage(), "s" + juce::String (numSets));
    handler->clearErrorLevel (State::SamplesNotInstalled);
    EXPECT_EQ (handler->getErrorMessage(), OverlayMessageBroadcaster::getOverlayTextMessage (State::IllegalBufferSize));
    handler->clearErrorLevel (State::IllegalBufferSize);
    EXPECT_EQ (handler->getErrorMessage(), "m2000");

    midiChain().getHandler()->remove (&p);
}

// Handlers the script's thread lets go of under the script lock while the message thread delivers
// states to them: with the audio running their functions are queued, and the deliveries run on
// beside the ends; without it a delivery runs a function at once under that lock, and the handlers
// go while one waits for it. No end waits for the message thread for good, no delivery reaches
// into a handler that went, and the handler that stays hears every state whole.
TEST_F (ScriptErrorHandlerTest, HandlersLetGoOfUnderTheScriptLockWhileStatesArriveGoAndTheOneThatStaysHearsThemWhole)
{
    const auto function = eval (*script, "Globals.other = function(state, message) { Globals.otherHeard = true; };\nGlobals.other");
    ASSERT_TRUE (function.isObject());
    const brindle::test::DeadlockWatchdog watchdog ("a handler's end beside the overlay's deliveries", std::chrono::seconds (300));
    constexpr int numOthers = 16;

    for (const bool audioRuns : { false, true })
    {
        SCOPED_TRACE (audioRuns ? "audio running" : "no audio");

        for (int round = 0; round < 10; ++round)
        {
            if (audioRuns)
                renderHostBlock();

            ASSERT_EQ (mc.getKillStateHandler().isAudioRunning(), audioRuns);
            std::vector<juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptErrorHandler>> others;

            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                mc.getGlobalVariableObject()->setProperty ("otherHeard", false);

                for (int i = 0; i < numOthers; ++i)
                {
                    others.emplace_back (new ScriptingObjects::ScriptErrorHandler (script));
                    others.back()->setErrorCallback (function);
                }
            }

            std::atomic<bool> gone { false };
            std::thread scripting ([&] {
                // Once the deliveries reach the others (or, with the audio running, once one
                // is under way), let go of them.
                while (! gone.load())
                {
                    const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);

                    if (! audioRuns && ! (bool) global ("otherHeard"))
                    {
                        std::this_thread::yield();
                        continue;
                    }

                    if (! audioRuns)
                        brindle::test::waitUntilAThreadWaitsAt (&mc.getScriptLock());

                    for (auto& o : others)
                        o = nullptr;

                    gone.store (true);
                }
            });

            int n = 0;
            EXPECT_TRUE (brindle::test::runMessageLoopUntil (
                [&] {
                    mc.sendOverlayMessage (State::CustomErrorMessage, "m" + juce::String (++n));
                    return gone.load();
                },
                60000));
            scripting.join();
        }
    }

    mc.sendOverlayMessage (State::CustomErrorMessage, "last");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            const auto calls = global ("calls");
            return calls.size() > 0 && calls[calls.size() - 1] == call (12, "last");
        },
        20000));

    for (const auto& c : *global ("calls").getArray())
    {
        ASSERT_EQ ((int) c[0], State::CustomErrorMessage);
        const auto text = c[1].toString();
        ASSERT_TRUE (text == "last" || (text.startsWith ("m") && text.length() > 1 && text.substring (1).containsOnly ("0123456789"))) << text;
    }
}

// A script that shows the states itself turns the editor's own overlay off.
TEST_F (ScriptErrorHandlerTest, CreatingOneSwitchesTheDefaultOverlayOff)
{
    EXPECT_FALSE (mc.isUsingDefaultOverlay());
    mc.setUseDefaultOverlay (true);

    ASSERT_TRUE (compile (*script).r.wasOk());
    EXPECT_FALSE (mc.isUsingDefaultOverlay());
}
} // namespace
} // namespace norvo::test
