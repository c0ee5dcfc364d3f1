#include "scripting/api/tests/ScriptTestSupport.h"

#include "scripting/api/ScriptErrorHandler.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <memory>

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
