#include "scripting/api/tests/ScriptTestSupport.h"

#include "scripting/api/ScriptErrorHandler.h"
#include "tests/support/MessageLoop.h"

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
