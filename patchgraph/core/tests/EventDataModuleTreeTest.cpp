/*
 * Runs a modulator in the module tree and a small node network on the same controller, and checks
 * that values stored for a note pass between them. A writer node files its value under the note's
 * event id and a slot index; the modulator and the reader nodes look it up by the same pair. The
 * table they share belongs to the GlobalRoutingManager, which the fixture obtains first. The
 * second test also writes to that table directly, for slot numbers that a node parameter does not
 * take.
 */
#include "engine/core/controller/EventDataSlotIndex.h"
#include "engine/modules/modulators/EventDataModulators.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "patchgraph/core/tests/TestNodes.h"

#include <cmath>

namespace patchgraph::test
{
namespace
{
// A module tree with an event-data modulator, and a network of the same instance.
class EventDataModuleTreeTest : public norvo::test::ModulatorTest
{
protected:
    EventDataModuleTreeTest() { routing::GlobalRoutingManager::obtain (&mc); }

    // A ValueTree is a handle to shared data, so the caller's node itself is changed and then
    // returned, which lets calls be nested. Each call appends a child without looking for one of
    // the same ID, so a parameter should be given once per node.
    static juce::ValueTree withParameter (juce::ValueTree node, const juce::String& id, double value)
    {
        juce::ValueTree p (Keys::Parameter);
        p.setProperty (Keys::ID, id, nullptr);
        p.setProperty (Keys::Value, value, nullptr);
        node.getOrCreateChildWithName (Keys::Parameters, nullptr).addChild (p, -1, nullptr);
        return node;
    }

    // Note number and velocity are the same for all notes made here, so the event id alone tells
    // two notes apart.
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
    // The value is filed under id 5 and slot 2. Note 6 never passes through the writer, so a
    // lookup with its id must come back without a value.
    n->getNodeWithId ("w")->processEvent (note);

    // Hands the reader the note first, since that decides whose value it looks up, and then asks
    // for a modulation value. The result is empty when the node reports none, which keeps "no
    // value" apart from any number.
    auto poll = [&] (const juce::String& id, norvo::NorvoEvent& e) -> std::optional<double> {
        auto& obj = dynamic_cast<InterpretedModNode*> (n->getNodeWithId (id))->getOpaqueNode();
        obj.handleEvent (e);
        double v = -1.0;
        return obj.handleModulation (v) ? std::optional<double> (v) : std::nullopt;
    };

    // The modulator must always give a number, so for note 6 it falls back to its default of 0.1,
    // where the reader node reports nothing.
    EXPECT_FLOAT_EQ (m->calculateVoiceStartValue (noteWithId (5)), 0.8f);
    EXPECT_FLOAT_EQ (m->calculateVoiceStartValue (noteWithId (6)), 0.1f);
    EXPECT_EQ (poll ("this", note), std::optional<double> (0.8));
    EXPECT_FALSE (poll ("other", otherNote).has_value());
}

// Writer nodes, reader nodes and the modulators share one slot rule: a value lands in the slot
// its readers read, whoever set the index.
TEST_F (EventDataModuleTreeTest, EverySlotIndexAddressesTheSameSlotForWritersAndReaders)
{
    using norvo::EventDataModulator;
    auto* m = addModulator<EventDataModulator> (synth->getGainChain(), norvo::ModulatorTypeIds::EventDataModulator, "E");
    m->setAttribute (EventDataModulator::DefaultValue, 0.1f, juce::dontSendNotification);

    TestHolder holder (mc);
    auto root = makeChain ("net", { container ("container.midichain", "midi", { makeNode ("routing.event_data_writer", "w"), makeNode ("routing.event_data_reader", "r") }) });
    DspNetwork::Ptr n (new DspNetwork (&holder, makeNetworkTree ("net", root), false));
    holder.setActiveNetwork (n.get());
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);
    ASSERT_EQ (n->getErrorHandler().getNumErrors(), 0);

    auto& table = routing::GlobalRoutingManager::obtain (&mc)->getEventDataTable();
    auto* writer = n->getNodeWithId ("w");
    auto& reader = dynamic_cast<InterpretedModNode*> (n->getNodeWithId ("r"))->getOpaqueNode();

    // Values outside the nodes' parameter range reach only the modulator as they are.
    struct Case
    {
        // What is handed in, the index kept after conversion, and the table slot this index ends
        // up addressing.
        double set;
        int stored, slot;
        bool inNodeRange;
    };

    // The index kept runs from 0 to 16, and 16 shares slot 0. Fractions are cut, so 3.9 gives 3.
    // The other results fit a wrap to eight bits followed by a cap at 16: 261 becomes 5, while -1
    // becomes 255 and then 16. NaN and infinity give 0.
    const Case cases[] = { { 16.0, 16, 0, true }, { 15.0, 15, 15, true }, { 3.9, 3, 3, true }, { 0.0, 0, 0, true }, { 20.0, 16, 0, false }, { -1.0, 16, 0, false }, { -2.0, 16, 0, false }, { 261.0, 5, 5, false }, { std::nan (""), 0, 0, false }, { HUGE_VAL, 0, 0, false } };
    juce::uint16 id = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        EXPECT_EQ (norvo::toEventDataSlotIndex (c.set), c.stored);
        m->setAttribute (EventDataModulator::SlotIndex, (float) c.set, juce::dontSendNotification);
        EXPECT_EQ (m->getAttribute (EventDataModulator::SlotIndex), (float) c.stored);

        // A new id per case keeps a value left by an earlier case from passing for this one, since
        // several cases land in slot 0.
        auto note = noteWithId (++id);

        if (! c.inNodeRange)
        {
            table.setValue (id, c.slot, 0.75);
            EXPECT_FLOAT_EQ (m->calculateVoiceStartValue (note), 0.75f);
            continue;
        }

        // Both nodes need the index before the note arrives. The value is set after the note, the
        // reverse of the first test, so it must still be filed under the id of the note the writer
        // has already seen.
        writer->getParameterFromName ("SlotIndex")->setValueSync (c.set);
        n->getNodeWithId ("r")->getParameterFromName ("SlotIndex")->setValueSync (c.set);
        writer->processEvent (note);
        writer->getParameterFromName ("Value")->setValueSync (0.75);

        EXPECT_EQ (table.getValue (id, c.slot), std::optional<double> (0.75));
        EXPECT_FLOAT_EQ (m->calculateVoiceStartValue (note), 0.75f);

        reader.handleEvent (note);
        double v = -1.0;
        EXPECT_TRUE (reader.handleModulation (v));
        EXPECT_EQ (v, 0.75);
    }

    // The stored range and value stay what was set: 16 is a legal index.
    writer->getParameterFromName ("SlotIndex")->setValueSync (16.0);
    // Read from the node's value tree, so this covers the stored parameter as well as the live
    // one.
    const auto stored = writer->getValueTree().getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, "SlotIndex");
    EXPECT_EQ ((double) stored[Keys::MaxValue], 16.0);
    EXPECT_EQ ((double) stored[Keys::Value], 16.0);
}
} // namespace patchgraph::test
