/*
 * Sends values through one global cable named C from three sides: a script knob, a cable node in a
 * patch network and a custom automation slot. The knob's value must reach the node, and the node's
 * value must reach the slot in the slot's own range. The network is built and prepared first, then
 * the knob and the slot are connected to the cable.
 */
#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/core/controller/CustomAutomationCableConnection.h"
#include "engine/resources/CustomAutomationData.h"
#include "patchgraph/core/routing/GlobalCableNode.h"
#include "patchgraph/core/tests/TestNodes.h"

using namespace norvo;
using namespace norvo::test;

namespace
{
using CB = JavascriptMidiProcessor::Callback;

class GlobalCableConnectionsTest : public ContentTest
{
protected:
    // Obtains the routing manager from the same controller that the scripts and the network use,
    // so they find the same cable by name.
    GlobalCableConnectionsTest() : routing (patchgraph::routing::GlobalRoutingManager::obtain (&mc)) {}

    patchgraph::routing::GlobalRoutingManager::Ptr routing;
};
} // namespace

// A knob's "GlobalCable" drives a network's cable node; the node drives a custom automation
// slot tied to the same cable.
TEST_F (GlobalCableConnectionsTest, AComponentAndAnAutomationSlotMeetACableNode)
{
    namespace pt = patchgraph::test;
    auto node = pt::makeNode ("routing.global_cable", "cable");
    node.setProperty (patchgraph::NetworkKeys::ID, "cable", nullptr);
    juce::ValueTree property (patchgraph::NetworkKeys::Property);
    property.setProperty (patchgraph::NetworkKeys::ID, patchgraph::NetworkKeys::Connection.toString(), nullptr);
    // The node's Connection property holds the cable's name, which the knob's parameterId and the
    // slot's lookup repeat.
    property.setProperty (patchgraph::NetworkKeys::Value, "C", nullptr);
    node.getOrCreateChildWithName (patchgraph::NetworkKeys::Properties, nullptr).addChild (property, -1, nullptr);

    pt::TestHolder holder (mc);
    patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, pt::makeNetworkTree ("net", pt::makeChain ("net", { node })), false));
    holder.setActiveNetwork (network.get());
    network->setNumChannels (2);
    network->prepareToPlay (44100.0, 512.0);
    auto* cableNode = dynamic_cast<patchgraph::routing::GlobalCableNode*> (network->getNodeWithId ("cable"));
    ASSERT_NE (cableNode, nullptr);

    auto& p = addScript ({ { CB::onInit, "const s = Content.addKnob(\"S\");\ns.set(\"processorId\", \"GlobalCable\");\ns.set(\"parameterId\", \"C\");" } });
    ASSERT_TRUE (component (p, "S")->hasGlobalCable());
    // The name turns up among the knob's choices because the cable exists in the routing manager.
    EXPECT_TRUE (component (p, "S")->getOptionsFor (ContentKeys::parameterId).contains ("C"));

    // The synchronous message lets the next line read the result without waiting. A float holds
    // 0.25 exactly, so the comparison as double needs no tolerance.
    p.setAttribute (0, 0.25f, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (cableNode->getOutputHolder()->getLastValue(), 0.25);

    CustomAutomationData::Ptr slot = new CustomAutomationData (mc.getCustomAutomationSourceManager(), 0, "A", { 0.0f, 10.0f });
    slot->addCableConnection (new CustomAutomationCableConnection (routing->getCable ("C").get()));

    // The cable carries a value from 0 to 1 and the slot maps it to its range of 0 to 10, so 0.5
    // arrives as 5.
    cableNode->getParameterFromName ("Value")->setValueSync (0.5);
    EXPECT_FLOAT_EQ (slot->getLastValue(), 5.0f);
}
