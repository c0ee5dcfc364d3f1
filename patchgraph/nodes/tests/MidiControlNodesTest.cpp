/*
 * Feeds MIDI events to the control nodes one at a time and compares what reaches a recorder
 * attached to the node's output. A test builds a network, attaches the recorder, sets a mode or
 * parameter on the node and sends events through the network. It then empties the recorder with
 * take(), so a value left over from an earlier step would show up in the next comparison. The last
 * test swaps the recorder for a second thread that keeps sending events while parameters change.
 */
#include "patchgraph/nodes/control/MidiNodes.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

namespace patchgraph::test
{
namespace
{
using Type = norvo::NorvoEvent::Type;

class MidiControlNodesTest : public ControlNetworkTest
{
protected:
    /** The node inside a MIDI chain of a monophonic network, its output on the recorder. */
    DspNetwork* inMidiChain (juce::ValueTree node)
    {
        auto chain = makeNode ("container.midichain", "chain");
        // The Nodes child has to exist before the next line looks it up: a missing child comes
        // back as an invalid tree, which can't hold the node.
        chain.appendChild (juce::ValueTree (Keys::Nodes), nullptr);
        chain.getChildWithName (Keys::Nodes).appendChild (node, nullptr);
        auto* n = build ({ chain }, false);
        attach (*n, node[Keys::ID].toString());
        return n;
    }

    /** What the node sent for each event: the cable nodes send at once, the midi node with the
        next call of the wrapper. */
    std::vector<std::vector<double>> sendEach (DspNetwork& n, const std::vector<norvo::NorvoEvent>& events)
    {
        std::vector<std::vector<double>> sent;

        for (const auto& e : events)
        {
            n.sendEventToVoice (-1, e);
            // Taking after each event keeps the silent ones as empty entries, so entry i of the
            // result belongs to event i.
            sent.push_back (recorder.take());
        }

        return sent;
    }
};

TEST_F (MidiControlNodesTest, MidiCcFollowsItsControllerPitchBendAndVelocities)
{
    struct Row
    {
        const char* name;
        double ccNumber;
        norvo::NorvoEvent event;
        // Empty when the event must send nothing.
        std::vector<double> sent;
    };

    // Numbers 0 to 127 are controllers, 128 to 131 the other sources. The comparison is exact:
    // bend bytes 0 and 64 make 64 * 128 = 8192, and only 8192 / 16384 is 0.5, while dividing by
    // 16383 would miss it. Halves round to the even neighbour, so 126.5 becomes 126 and 127.5
    // becomes 128.
    const std::vector<Row> rows {
        { "controller 1", 1.0, { Type::Controller, 1, 127 }, { 1.0 } },
        { "controller 7 at number 1", 1.0, { Type::Controller, 7, 127 }, {} },
        { "centred pitch bend", 128.0, { Type::PitchBend, 0, 64 }, { 0.5 } },
        { "127.5 rounds to pitch bend", 127.5, { Type::PitchBend, 0, 64 }, { 0.5 } },
        { "126.5 rounds to controller 126", 126.5, { Type::Controller, 126, 127 }, { 1.0 } },
        { "aftertouch reads the number byte", 129.0, { Type::Aftertouch, 127, 0 }, { 1.0 } },
        { "note-on velocity", 130.0, { Type::NoteOn, 60, 127 }, { 1.0 } },
        { "note-off velocity", 131.0, { Type::NoteOff, 60, 127 }, { 1.0 } },
        { "note-off ignored at note-on", 130.0, { Type::NoteOff, 60, 127 }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new network for each row, so that no controller number or value carries over from the
        // row before.
        auto* n = inMidiChain (makeNode ("control.midi_cc", "cc"));
        object<control::midi_cc> (*n, "cc").setCCNumber (row.ccNumber);
        EXPECT_EQ (sendEach (*n, { row.event })[0], row.sent);
    }

    auto* n = inMidiChain (makeNode ("control.midi_cc", "cc"));
    setParameter (*n, "cc", "DefaultValue", 0.25);
    // Setting the default sends it at once, without any event.
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.25 });

    // NaN is not passed on to the output.
    object<control::midi_cc> (*n, "cc").setDefaultValue (std::nan (""));
    EXPECT_TRUE (recorder.take().empty());

    const auto names = control::midi_cc::getControllerNames();
    // 128 controllers plus the four sources at 128 to 131.
    EXPECT_EQ (names.size(), 132);
    EXPECT_EQ (names[1], "Modwheel");
    EXPECT_EQ (names[5], "CC 5");
    EXPECT_EQ (names[128], "Pitchbend");
    EXPECT_EQ (names[131], "Release");
}

TEST_F (MidiControlNodesTest, MidiNodeModesTurnNotesIntoValues)
{
    // Note 69 is 440 Hz and note 81, an octave above, 880 Hz. The velocities 64 and 127 give 64 /
    // 127 (about 0.504) and 1.0.
    const norvo::NorvoEvent on69 (Type::NoteOn, 69, 64), off69 (Type::NoteOff, 69, 0), on81 (Type::NoteOn, 81, 127);
    auto detuned = on69;
    detuned.setCoarseDetune (1);

    struct Row
    {
        const char* mode;
        std::vector<norvo::NorvoEvent> events;
        std::vector<std::vector<double>> sent;
    };

    // Frequencies are sent as a share of 20000 Hz, so 440 Hz becomes 0.022. The detour through
    // float gives the expected value the same precision as a float result.
    const auto f = [] (double hz) { return (double) (float) (hz / 20000.0); };
    // An event that leaves the value as it was sends nothing. In the Gate row that holds for the
    // second note-off and for note 81 while 69 is still down; in the Velocity row for the repeated
    // note 81. Note-offs send only in Gate mode.
    const std::vector<Row> rows {
        { "Gate", { on69, off69, off69, on69, on81 }, { { 1.0 }, { 0.0 }, {}, { 1.0 }, {} } },
        { "Velocity", { on69, off69, on81, on81 }, { { (double) (64.0f / 127.0f) }, {}, { 1.0 }, {} } },
        { "NoteNumber", { on69, off69 }, { { (double) (69.0f / 127.0f) }, {} } },
        { "Frequency", { on69, on81, detuned }, { { f (440.0) }, { f (880.0) }, { f (440.0 * std::pow (2.0, 1.0 / 12.0)) } } },
        { "gate", { on69, off69 }, { { (double) (64.0f / 127.0f) }, {} } }, // the mode before stays
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.mode);
        // Starting in Velocity makes the last row meaningful: "gate" in lower case names no mode,
        // so the node must still send 64 / 127 and not the gate's 1.0.
        auto* n = inMidiChain (withProperty (makeNode ("control.midi", "m"), Keys::Mode, "Velocity"));
        setMode (*n->getNodeWithId ("m"), row.mode);
        std::vector<std::vector<double>> sent;

        for (const auto& e : row.events)
        {
            n->sendEventToVoice (-1, e);
            sent.push_back (recorder.take());
        }

        ASSERT_EQ (sent.size(), row.sent.size());

        for (size_t i = 0; i < sent.size(); ++i)
        {
            // Has to stop the test on a mismatch, because the expected entry is indexed below
            // whenever something was sent.
            ASSERT_EQ (sent[i].size(), row.sent[i].size()) << "event " << i;

            if (! sent[i].empty())
            {
                EXPECT_FLOAT_EQ ((float) sent[i][0], (float) row.sent[i][0]) << "event " << i;
            }
        }
    }
}

TEST_F (MidiControlNodesTest, MidiNodeRandomModeSendsValuesBelowOneAndResetDropsOnlyAPendingValue)
{
    auto* n = inMidiChain (withProperty (makeNode ("control.midi", "m"), Keys::Mode, "Random"));

    for (int i = 0; i < 20; ++i)
    {
        n->sendEventToVoice (-1, { Type::NoteOn, 60, 100 });

        for (auto v : recorder.take())
            EXPECT_TRUE (v >= 0.0 && v < 1.0) << v;
    }

    setMode (*n->getNodeWithId ("m"), "Velocity");
    // From here the node is called directly, without the network, so that reset() can come between
    // an event and the handleModulation() that would fetch its value.
    auto& node = object<control::midi> (*n, "m");
    norvo::NorvoEvent e (Type::NoteOn, 60, 127);
    node.handleEvent (e);
    node.reset();
    double v = 0.0;
    EXPECT_FALSE (node.handleModulation (v));
    // reset() forgot the pending value but not the last one: 127 / 127 = 1.0 counts as unchanged,
    // so the second note makes nothing pending.
    node.handleEvent (e);
    EXPECT_FALSE (node.handleModulation (v));
}

TEST_F (MidiControlNodesTest, VoiceBangSendsItsValueAtNoteOnsOfAPolyphonicNetworkOnly)
{
    auto* n = build ({ makeNode ("control.voice_bang", "b") }, true);
    attach (*n, "b");
    // Must stay silent itself. A send here would land in the first take, in front of the 0.75 of
    // the note-on.
    setParameter (*n, "b", "Value", 0.75);
    EXPECT_EQ (sendEach (*n, { { Type::NoteOn, 60, 100 }, { Type::NoteOff, 60, 0 } }),
               (std::vector<std::vector<double>> { { 0.75 }, {} }));

    auto* mono = build ({ makeNode ("control.voice_bang", "b") }, false);
    // The node is still created in a monophonic network; the error is recorded against it.
    EXPECT_TRUE (mono->getErrorHandler().getErrorMessage (mono->getNodeWithId ("b")).endsWith ("Can't use this node in a monophonic network"));
}

TEST_F (MidiControlNodesTest, MidiSettersFromAnotherThreadAllocateNothingAndTheLastValueStays)
{
    auto chain = makeNode ("container.midichain", "chain");
    chain.appendChild (juce::ValueTree (Keys::Nodes), nullptr);
    chain.getChildWithName (Keys::Nodes).appendChild (makeNode ("control.midi_cc", "cc"), nullptr);
    chain.getChildWithName (Keys::Nodes).appendChild (makeNode ("control.midi", "m"), nullptr);
    auto* n = build ({ chain }, false);

    std::atomic<bool> done { false };
    std::thread events ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            // The remainder keeps the data byte within 0 to 127.
            n->sendEventToVoice (-1, { Type::Controller, 1, (juce::uint8) (i % 128) });
            n->sendEventToVoice (-1, { i % 2 == 0 ? Type::NoteOn : Type::NoteOff, 60, 100 });
            std::this_thread::yield();
        }
    });

    const auto cc = [](DspNetwork & net) -> const auto& { return object<control::midi_cc> (net, "cc"); };
    // Each entry names node and parameter, gives the value for step i and reads the current value
    // back from the node, as a double so that int and bool settings fit the same type. CCNumber
    // runs through all 132 numbers, the special sources included.
    const std::vector<ParameterChange> changes {
        { "cc", "CCNumber", [] (int i) { return (double) (i % 132); }, [cc] (DspNetwork& net) { return (double) cc (net).getControllerNumber(); } },
        { "cc", "EnableMPE", [] (int i) { return (double) (i % 2); }, [cc] (DspNetwork& net) { return cc (net).isMpeEnabled() ? 1.0 : 0.0; } },
        { "cc", "DefaultValue", [] (int i) { return (i % 100) * 0.01; }, [cc] (DspNetwork& net) { return cc (net).getDefaultValue(); } },
    };

    // An EXPECT and not an ASSERT: a return from here would skip the join and destroy a running
    // thread, which ends the program.
    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);
    // Has to come before the join, since the loop in the thread ends only on this flag.
    done = true;
    events.join();
}

} // namespace
} // namespace patchgraph::test
