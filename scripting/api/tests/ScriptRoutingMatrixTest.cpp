/*
 * Checks how scripts see a synth's routing matrix: calls are evaluated as script text against a
 * handle named h, and their effect is read back from the C++ matrix behind it. The fixture builds
 * a synth, a script module and the handle, and a call changes the matrix that the next call in the
 * same test starts from. The last tests cover handles whose module does not route or is gone, and
 * channel lists that nest too deep.
 */
#include "scripting/api/ScriptRoutingMatrix.h"

#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/tests/ScriptTestSupport.h"

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

class ScriptRoutingMatrixTest : public ScriptChainTest
{
protected:
    ScriptRoutingMatrixTest()
    {
        synth = addChildSynth ("Synth");
        script = &addScript ({});
        handle = evaluateWith (*script, juce::var (new ScriptingSynth (script, synth)), "h.getRoutingMatrix()");
        // Points into the synth, so it is good no longer than the synth is. The test that removes
        // the synth goes through the handle afterwards.
        matrix = &dynamic_cast<RoutableProcessor*> (synth)->getMatrix();
    }

    juce::var eval (const juce::String& expression) { return evaluateWith (*script, handle, expression); }

    ModulatorSynth* synth = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    RoutableProcessor::MatrixData* matrix = nullptr;
    juce::var handle;
};

TEST_F (ScriptRoutingMatrixTest, PairRuleAndResizing)
{
    ASSERT_NE (dynamic_cast<ScriptRoutingMatrix*> (handle.getObject()), nullptr);

    struct Step
    {
        const char* call;
        int expected[4]; // the destination of sources 0 ... 3 afterwards
    };

    eval ("h.setNumChannels(4)");
    ASSERT_EQ (matrix->getNumSourceChannels(), 4);
    eval ("h.setNumChannels(2)");
    eval ("h.setNumChannels(4)");
    matrix->setNumAllowedConnections (2);
    eval ("h.clear()");

    // The rows run in order on one matrix, so a row starts where the one before it ended.
    // Connecting source 2 to destination 0 takes that destination from source 0, hence { -1, 1, 0,
    // -1 }. clear() brings back the pair { 0, 1, -1, -1 }, removing 0 to 0 leaves it standing, and
    // the channel counts 17 and -1 are ignored.
    for (const auto& step : { Step { "h.addConnection(2, 0)", { -1, 1, 0, -1 } },
                              Step { "h.clear()", { 0, 1, -1, -1 } },
                              Step { "h.removeConnection(0, 0)", { 0, 1, -1, -1 } },
                              Step { "h.setNumChannels(17)", { 0, 1, -1, -1 } },
                              Step { "h.setNumChannels(-1)", { 0, 1, -1, -1 } } })
    {
        SCOPED_TRACE (step.call);
        eval (step.call);

        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (matrix->getConnectionForSourceChannel (s), step.expected[s]) << s;
    }

    EXPECT_EQ (matrix->getNumSourceChannels(), 4);
    EXPECT_EQ ((int) eval ("h.getSourceChannelsForDestination(0)"), 0);
    EXPECT_EQ (eval ("h.getDestinationChannelForSource([0, 1])").size(), 2);
    EXPECT_EQ ((int) eval ("h.getDestinationChannelForSource([0, 1])")[1], 1);
    EXPECT_EQ ((double) eval ("h.getSourceGainValue(16)"), 0.0);
    EXPECT_EQ ((double) eval ("h.getSourceGainValue(-1)"), 0.0);
    EXPECT_FALSE ((bool) eval ("h.addConnection(0, 5)"));

    // Zero is not ignored as -1 is: one source channel remains and no connections are allowed.
    // This comes last because the checks above need four channels.
    eval ("h.setNumChannels(0)");
    EXPECT_EQ (matrix->getNumSourceChannels(), 1);
    EXPECT_EQ (matrix->getNumAllowedConnections(), 0);
}

TEST_F (ScriptRoutingMatrixTest, ClearWithoutThePairRuleLeavesNothingConnected)
{
    matrix->setNumAllowedConnections (-1);
    eval ("h.addSendConnection(0, 1)");
    eval ("h.clear()");
    EXPECT_EQ ((int) eval ("h.getDestinationChannelForSource(0)"), -1);
    EXPECT_EQ (matrix->getSendForSourceChannel (0), -1);
}

TEST_F (ScriptRoutingMatrixTest, AModuleThatDoesNotRouteGivesDefaults)
{
    auto* transposer = &addByType (MidiTypeIds::Transposer);
    const juce::var h (new ScriptRoutingMatrix (script, transposer));
    auto* api = dynamic_cast<ApiClass*> (h.getObject());
    EXPECT_EQ ((int) api->getConstantValue (api->getConstantIndex ("NumInputs")), -1);
    EXPECT_EQ ((int) api->getConstantValue (api->getConstantIndex ("NumOutputs")), -1);
    EXPECT_FALSE ((bool) evaluateWith (*script, h, "h.addConnection(0, 0)"));
    EXPECT_EQ ((int) evaluateWith (*script, h, "h.getSourceChannelsForDestination(0)"), -1);

    // A deleted module likewise.
    mc.chain->getHandler()->remove (synth);
    // The handle outlives its module: calls still return, and a list of sources still gives a
    // list, with -1 as its first entry.
    EXPECT_FALSE ((bool) eval ("h.removeConnection(0, 0)"));
    EXPECT_EQ ((int) eval ("h.getDestinationChannelForSource([0, 1])")[0], -1);
}
} // namespace
} // namespace norvo::test

namespace norvo::test
{
// Lists of channels nest: one that holds itself, or nests past any channel list, is refused with
// an error instead of being followed until the stack runs out. The control nests twice.
TEST_F (ScriptRoutingMatrixTest, ChannelListsThatHoldThemselvesAreRefused)
{
    script->getScriptEngine()->registerNativeObject ("h", handle);
    EXPECT_EQ (errorOf (*script, "var n = [[0, 1], 1]; Globals.r = h.getDestinationChannelForSource(n);"), "");
    EXPECT_EQ ((int) global ("r")[0][1], 1);

    for (const char* call : { "getDestinationChannelForSource", "getSourceChannelsForDestination" })
    {
        SCOPED_TRACE (call);
        const auto ring = errorOf (*script, juce::String ("var a = [0]; a.push(a); h.") + call + "(a);");
        EXPECT_TRUE (ring.contains ("nest")) << ring;
        // This list nests 10000 deep without holding itself, so looking for a repeated array would
        // not be enough to refuse it: the depth has to count.
        const auto deep = errorOf (*script, juce::String ("var d = [0]; for (i = 0; i < 10000; i++) d = [d]; h.") + call + "(d);");
        EXPECT_TRUE (deep.contains ("nest")) << deep;
    }
}
} // namespace norvo::test
