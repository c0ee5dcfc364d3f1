#include "engine/modules/modulators/EventDataModulators.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "patchgraph/core/tests/TestNodes.h"

namespace patchgraph::test
{
namespace
{
// A module tree with an event-data modulator, and a network of the same instance.
class EventDataModuleTreeTest : public norvo::test::ModulatorTest
{
protected:
    EventDataModuleTreeTest() { routing::GlobalRoutingManager::obtain (&mc); }

    static juce::ValueTree withParameter (juce::ValueTree node, const juce::String& id, double value)
    {
        juce::ValueTree p (Keys::Parameter);
        p.setProperty (Keys::ID, id, nullptr);
        p.setProperty (Keys::Value, value, nullptr);
        node.getOrCreateChildWithName (Keys::Parameters, nullptr).addChild (p, -1, nullptr);
        return node;
    }

    static norvo::NorvoEvent noteWithId (juce::uint16 id)
    {
        norvo::NorvoEvent e (norvo::NorvoEvent::Type::NoteOn, 60, 100);
        e.setEventId (id);
        return e;
    }
};
} // namespace

TEST_F (EventDataModuleTreeTest, AWriterNodesValueReachesTheModulatorAndReadersOfItsNoteOnly)
{
    using norvo::EventDataModulator;
    auto* m = addModulator<EventDataModulator> (synth->getGainChain(), norvo::ModulatorTypeIds::EventDataModulator, "E");
    m->setAttribute (EventDataModulator::SlotIndex, 2.0f, juce::dontSendNotification);
    m->setAttribute (EventDataModulator::DefaultValue, 0.1f, juce::dontSendNotification);

    TestHolder holder (mc);
    auto root = makeChain ("net", { container ("container.midichain", "midi",
                                               { withParameter (withParameter (makeNode ("routing.event_data_writer", "w"), "SlotIndex", 2.0), "Value", 0.8),
                                                 withParameter (makeNode ("routing.event_data_reader", "this"), "SlotIndex", 2.0),
                                                 withParameter (makeNode ("routing.event_data_reader", "other"), "SlotIndex", 2.0) }) });
    DspNetwork::Ptr n (new DspNetwork (&holder, makeNetworkTree ("net", root), false));
    holder.setActiveNetwork (n.get());
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);
    ASSERT_EQ (n->getErrorHandler().getNumErrors(), 0);

    auto note = noteWithId (5), otherNote = noteWithId (6);
    n->getNodeWithId ("w")->processEvent (note);

    auto poll = [&] (const juce::String& id, norvo::NorvoEvent& e) -> std::optional<double> {
        auto& obj = dynamic_cast<InterpretedModNode*> (n->getNodeWithId (id))->getOpaqueNode();
        obj.handleEvent (e);
        double v = -1.0;
        return obj.handleModulation (v) ? std::optional<double> (v) : std::nullopt;
    };

    EXPECT_FLOAT_EQ (m->calculateVoiceStartValue (noteWithId (5)), 0.8f);
    EXPECT_FLOAT_EQ (m->calculateVoiceStartValue (noteWithId (6)), 0.1f);
    EXPECT_EQ (poll ("this", note), std::optional<double> (0.8));
    EXPECT_FALSE (poll ("other", otherNote).has_value());
}
} // namespace patchgraph::test
