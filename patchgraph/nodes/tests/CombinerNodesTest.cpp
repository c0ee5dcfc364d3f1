/*
 * Checks the control nodes that combine several stored inputs into one output value, from logic
 * and range mapping to delayed and triggered sends. Most tests build a network holding the node,
 * route its output into the fixture's recorder, write inputs and compare what arrived; others
 * drive a bare node or policy object directly. In the monophonic form a write that makes a value
 * due sends it within that same write. In the polyphonic form a write made outside a voice is
 * stored in each voice's record and goes out when that voice next processes. The closing tests
 * cover the display model of the scale and offset editor and the writing of range presets into
 * node inputs.
 */
#include "patchgraph/nodes/control/MinMaxPreset.h"
#include "patchgraph/nodes/control/MultiLogic.h"
#include "patchgraph/nodes/control/PmaEditorModel.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

#include <cmath>
#include <limits>
#include <map>

namespace patchgraph::test
{
namespace
{
// Adds to the network fixture a way to listen to a node that no network owns; nodes inside a
// network are connected with attach() instead.
class CombinerNodesTest : public ControlNetworkTest
{
protected:
    /** The recorder as the target of a node object built outside a network. */
    template <typename T>
    void attachObject (T& node)
    {
        // The recorder is passed as the callback's object, so each value the node sends ends up in
        // recorder.values. The list is cleared after connecting, so a test sees just what its own
        // writes cause.
        node.getParameter().setParameter (nullptr, new parameter::dynamic_base (&recorder, Recorder::record));
        recorder.values.clear();
    }
};

// Lets a test name a node's concrete type by voice count and policy: 1 gives the monophonic form
// with a single record, 256 the polyphonic form with a record per voice. The arguments must match
// how the network was built, because object<>() is asked for exactly this type.
template <int NumVoices, typename X
> using combiner = control::multi_parameter < NumVoices, parameter::dynamic_base_holder, X
> ;

struct Write
{
    const char* parameter;
    double value;
};

/** The values a monophonic node sends while the writes reach it one after another (straight
    to the node, so that a repeated value is written again). */
struct SendRow
{
    const char* type;
    std::vector<Write> writes;
    // The complete sequence in sending order, compared exactly, so a missing or an extra send
    // fails the row. An empty list means the writes must stay silent.
    std::vector<double> sent;
};

TEST_F (CombinerNodesTest, MonophonicNodesSendWhatTheirPolicyMakesDueWithinTheWrite)
{
    // Each policy decides which writes are due. "change" drops a repeat, and also a first 0.0,
    // which equals the value it already holds. "bang" sends the stored 0.7 for each Bang above
    // 0.5, so exactly 0.5 is silent. "delay_cable" stays silent because no audio runs here to
    // count its wait down. Left becoming true at 0.5000001 is a flip and sends true And false,
    // 0.0. An Operator write sends even when repeated, and "pma" sends on each write.
    const std::vector<SendRow> rows {
        { "change", { { "Value", 0.25 }, { "Value", 0.25 }, { "Value", 0.5 }, { "Value", 0.5 }, { "Value", 0.25 } }, { 0.25, 0.5, 0.25 } },
        { "change", { { "Value", 0.0 } }, {} },
        { "bang", { { "Value", 0.7 }, { "Bang", 1.0 }, { "Bang", 1.0 }, { "Bang", 0.5 } }, { 0.7, 0.7 } },
        { "delay_cable", { { "DelayTimeSamples", 1000.0 }, { "Value", 0.3 }, { "Value", 0.3 } }, {} },
        // A prepared node's inputs hold their parameters' values (false): only flips send.
        { "logic_op", { { "Left", 0.2 }, { "Right", 0.0 }, { "Left", 0.3 }, { "Left", 0.5 }, { "Left", 0.5000001 } }, { 0.0 } },
        { "logic_op", { { "Left", 1.0 }, { "Operator", 1.0 }, { "Operator", 1.0 } }, { 0.0, 1.0, 1.0 } },
        { "pma", { { "Value", 0.5 }, { "Value", 0.5 } }, { 0.5, 0.5 } },
        { "blend", { { "Value2", 1.0 }, { "Alpha", 0.25 } }, { 0.0, 0.25 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        auto* n = build ({ makeNode ("control." + juce::String (row.type), "c") }, false);
        attach (*n, "c");

        for (const auto& w : row.writes)
            setAsync (*n, "c", w.parameter, w.value);

        EXPECT_EQ (recorder.take(), row.sent);
    }
}

/** The value a monophonic node sends last once the writes are made. */
struct ResultRow
{
    const char* type;
    std::vector<Write> writes;
    // Only the last value sent is compared, because earlier writes of the row may already send
    // intermediate results.
    double sent;
};

TEST_F (CombinerNodesTest, CombinersSendTheirCombinedValue)
{
    // Operator is written first, so both inputs are already combined with the operator under test
    // when they flip.
    const auto logic = [] (double op, double l, double r) {
        return std::vector<Write> { { "Operator", op }, { "Left", l }, { "Right", r } };
    };

    // Operator is truncated, then limited to 0..2: 1.9 acts as 1 (or), 3 as 2 (exclusive or), -2
    // as 0 (and). Skew is an inverse exponent limited to 0.1..10: 0.25 with skew 2 gives
    // 0.25^(1/2) = 0.5, and skew 20 acts as 10. "blend" is Value1 + Alpha * (Value2 - Value1) with
    // no limit on Alpha: 1 + 2 * (3 - 1) = 5. "intensity" is 1 - i + i * Value with i limited to
    // 0..1: 0.5 + 0.5 * 0.25 = 0.625.
    const std::vector<ResultRow> rows {
        { "logic_op", logic (0, 1, 0), 0.0 },
        { "logic_op", logic (1, 1, 0), 1.0 },
        { "logic_op", logic (2, 1, 0), 1.0 },
        { "logic_op", logic (0, 1, 1), 1.0 },
        { "logic_op", logic (1, 1, 1), 1.0 },
        { "logic_op", logic (2, 1, 1), 0.0 },
        { "logic_op", logic (1, 0, 0), 0.0 },
        { "logic_op", logic (1.9, 0, 1), 1.0 },
        { "logic_op", logic (3, 1, 1), 0.0 },
        { "logic_op", logic (-2, 1, 0), 0.0 },
        { "minmax", { { "Maximum", 10 }, { "Value", 0.5 } }, 5.0 },
        { "minmax", { { "Maximum", 10 }, { "Polarity", 1 }, { "Value", 0.2 } }, 8.0 },
        { "minmax", { { "Maximum", 10 }, { "Step", 1 }, { "Value", 0.99 } }, 9.0 },
        { "minmax", { { "Maximum", 10 }, { "Step", 1 }, { "Value", 1 } }, 10.0 },
        { "minmax", { { "Minimum", -10 }, { "Maximum", 0 }, { "Step", 3 }, { "Value", 0.5 } }, -4.0 },
        { "minmax", { { "Step", 0.5 }, { "Value", 0.4 } }, 0.5 },
        { "minmax", { { "Maximum", 2 }, { "Step", 0.5 }, { "Value", 0.2 } }, 0.0 },
        { "minmax", { { "Skew", 2 }, { "Value", 0.25 } }, 0.5 },
        { "minmax", { { "Skew", 0.5 }, { "Value", 0.5 } }, 0.25 },
        { "minmax", { { "Skew", 20 }, { "Value", 0.5 } }, std::pow (0.5, 0.1) },
        { "minmax", { { "Value", 1.5 } }, 1.0 },
        { "minmax", { { "Value", -0.2 } }, 0.0 },
        { "minmax", { { "Minimum", 5 }, { "Maximum", 2 }, { "Value", 0.7 } }, 5.0 },
        { "minmax", { { "Polarity", 0.5 }, { "Maximum", 10 }, { "Value", 0.2 } }, 2.0 },
        { "minmax", { { "Polarity", 0.51 }, { "Maximum", 10 }, { "Value", 0.2 } }, 8.0 },
        // The skewed curve is only defined on 0..1: a value past it gives the end it passed.
        { "minmax", { { "Skew", 2 }, { "Maximum", 10 }, { "Value", -0.5 } }, 0.0 },
        { "minmax", { { "Skew", 2 }, { "Maximum", 10 }, { "Polarity", 1 }, { "Value", 1.5 } }, 0.0 },
        { "pma", { { "Value", 0.5 }, { "Add", 0.25 } }, 0.75 },
        { "pma", { { "Value", 0.8 }, { "Add", 0.5 } }, 1.0 },
        { "pma", { { "Value", 0.5 }, { "Multiply", -1 } }, 0.0 },
        { "pma", { { "Value", 0.5 }, { "Multiply", -1 }, { "Add", 1 } }, 0.5 },
        { "pma", { { "Multiply", 0.5 }, { "Value", 440 } }, 1.0 },
        { "pma_unscaled", { { "Value", 0.5 }, { "Multiply", -1 } }, -0.5 },
        { "pma_unscaled", { { "Value", 0.8 }, { "Add", 0.5 } }, 1.3 },
        { "pma_unscaled", { { "Multiply", 0.5 }, { "Value", 440 } }, 220.0 },
        { "blend", { { "Value1", 2 }, { "Value2", 4 }, { "Alpha", 0.5 } }, 3.0 },
        { "blend", { { "Value1", 1 }, { "Value2", 3 }, { "Alpha", 2 } }, 5.0 },
        { "blend", { { "Value2", 1 }, { "Alpha", -1 } }, -1.0 },
        { "blend", { { "Value1", 0.3 }, { "Value2", 0.9 }, { "Alpha", 0 } }, 0.3 },
        { "bipolar", { { "Scale", 1 }, { "Gamma", 2 }, { "Value", 0.75 } }, 0.625 },
        { "bipolar", { { "Scale", 1 }, { "Gamma", 2 }, { "Value", 0.25 } }, 0.375 },
        { "bipolar", { { "Scale", 1 }, { "Gamma", 0.5 }, { "Value", 0.75 } }, 0.5 + 0.5 * std::sqrt (0.5) },
        { "bipolar", { { "Scale", -1 }, { "Value", 0.75 } }, 0.25 },
        { "bipolar", { { "Scale", 1 }, { "Gamma", 2 }, { "Value", 1.5 } }, 2.5 },
        { "bipolar", { { "Scale", 0.5 }, { "Gamma", 2 }, { "Value", 0 } }, 0.25 },
        { "bipolar", { { "Value", 0.9 } }, 0.5 },
        { "intensity", { { "Value", 0.25 }, { "Intensity", 0.5 } }, 0.625 },
        { "intensity", { { "Value", 0.7 }, { "Intensity", 0 } }, 1.0 },
        { "intensity", { { "Value", 2 }, { "Intensity", 0.5 } }, 1.5 },
        { "intensity", { { "Value", -1 }, { "Intensity", 1 } }, -1.0 },
        { "intensity", { { "Value", 0.3 }, { "Intensity", -0.5 } }, 1.0 },
        { "intensity", { { "Value", 0.3 }, { "Intensity", 3 } }, 0.3 },
    };

    // "bipolar" bends the distance from the centre and keeps its sign: 0.75 lies 0.5 of the way
    // from centre to end, Gamma 2 makes that 0.25, and 0.5 + 0.5 * 0.25 = 0.625; 0.25 mirrors it
    // to 0.375. "pma" limits its result to 0..1 while "pma_unscaled" does not, hence 1.0 against
    // 220.0 for 440 * 0.5.
    for (const auto& row : rows)
    {
        // The row number is the distance of the element from the start of the vector, which works
        // only while row is a reference into rows and not a copy.
        SCOPED_TRACE (juce::String (row.type) + " row " + juce::String ((int) (&row - rows.data())));
        auto* n = build ({ makeNode ("control." + juce::String (row.type), "c") }, false);
        attach (*n, "c");

        for (const auto& w : row.writes)
            setParameter (*n, "c", w.parameter, w.value);

        const auto sent = recorder.take();
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE (sent.empty());
        EXPECT_DOUBLE_EQ (sent.back(), row.sent);
    }
}

// Creating a node writes its stored inputs, which already sends before a test can attach the
// recorder. The result is therefore read from the output holder, which keeps the last value sent.
// "bipolar" rests at its centre 0.5; "intensity" rests at 0.0 because a full default intensity
// passes its Value of 0 through.
TEST_F (CombinerNodesTest, TheDefaultsThatCreationWritesSendTheirRestingValue)
{
    const std::vector<std::pair<const char*, double>> rows {
        { "pma", 0.0 },
        { "pma_unscaled", 0.0 },
        { "blend", 0.0 },
        { "bipolar", 0.5 },
        { "intensity", 0.0 },
        { "logic_op", 0.0 },
        { "minmax", 0.0 },
    };

    for (const auto& [type, resting] : rows)
    {
        SCOPED_TRACE (type);
        auto* n = build ({ makeNode ("control." + juce::String (type), "c") }, false);
        EXPECT_EQ (source (*n, "c").getOutputHolder()->getLastValue(), resting);
    }
}

TEST_F (CombinerNodesTest, CreationWritesEveryStoredInputOnceInIndexOrder)
{
    // "Value" before "Bang": the stored bang sends the stored value, not the default.
    auto* n = build ({ makeNode ("control.bang", "b") }, false);
    setParameter (*n, "b", "Value", 0.7);
    setParameter (*n, "b", "Bang", 0.0);

    // The edits go to a copy, so the first node's own tree keeps its ID and its low Bang.
    auto copy = n->getNodeWithId ("b")->getValueTree().createCopy();
    copy.setProperty (Keys::ID, "b2", nullptr);
    // Raising Bang in the stored tree rather than through the node means that only the creation of
    // the second node can trigger the send.
    copy.getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, "Bang").setProperty (Keys::Value, 1.0, nullptr);
    auto* restored = build ({ copy }, false);
    EXPECT_EQ (source (*restored, "b2").getOutputHolder()->getLastValue(), 0.7);

    // Sending consumes the bang: the value stays stored, but nothing may be left pending that
    // would send again later.
    auto& record = object<combiner<1, control::multilogic::bang>> (*restored, "b2").getState().getFirst();
    EXPECT_EQ (record.value.get(), 0.7);
    EXPECT_FALSE (record.bangPending.get());
}

TEST_F (CombinerNodesTest, DelayCableSendsTheLastValueOnceTheWaitHasPassed)
{
    auto* n = build ({ makeNode ("control.delay_cable", "d") }, false);
    attach (*n, "d");

    // A new node waits 0 samples for its stored value: the first call passes it on.
    EXPECT_EQ (valuesPerCall (*n, 2), (std::vector<std::vector<double>> { { 0.0 }, {} }));

    // The wait is set before the value, so the value is held for the full 1000 samples. One block
    // does not reach 1000 and two do, hence the send in the second call and silence in the third.
    setParameter (*n, "d", "DelayTimeSamples", 1000.0);
    setParameter (*n, "d", "Value", 0.3);
    EXPECT_EQ (valuesPerCall (*n, 3), (std::vector<std::vector<double>> { {}, { 0.3 }, {} }));

    // Lowering the wait below what was counted sends at the next call.
    setParameter (*n, "d", "Value", 0.6);
    // Counts one block against the wait of 1000, too little to send 0.6. That count already
    // exceeds the new wait of 100, so the next call sends without starting over.
    processBlock (*n);
    setParameter (*n, "d", "DelayTimeSamples", 100.0);
    EXPECT_EQ (valuesPerCall (*n, 2), (std::vector<std::vector<double>> { { 0.6 }, {} }));

    // One-sample frames end a wait of 441 exactly 441 samples after the last write.
    setParameter (*n, "d", "DelayTimeSamples", 441.0);
    setParameter (*n, "d", "Value", 0.9);
    auto* node = n->getNodeWithId ("d");
    float frame[2] {};
    int framesUntilSent = 0;

    // The cap ends the loop if the node never sends; the count is then 1000 and the check below
    // fails instead of the test hanging.
    while (recorder.values.empty() && framesUntilSent < 1000)
    {
        FrameData f (frame, 2);
        node->processFrame (f);
        ++framesUntilSent;
    }

    EXPECT_EQ (framesUntilSent, 441);
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.9 });
}

TEST_F (CombinerNodesTest, PoliciesKeepNaNAChangeAndLetItThroughTheirClamps)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    double v = 0.0;

    // NaN compares unequal to itself, so writing it twice is a change both times.
    control::multilogic::change c;
    c.write (0, nan);
    EXPECT_TRUE (c.getChangedValue (v));
    c.write (0, nan);
    EXPECT_TRUE (c.getChangedValue (v));
    // Both zeros compare equal, so the second write is no change. The outcome follows that last
    // write, even though the step from NaN to -0.0 before it was never read.
    c.write (0, -0.0);
    c.write (0, 0.0);
    EXPECT_FALSE (c.getChangedValue (v));

    control::multilogic::bang b;
    // A NaN bang is not above 0.5, so it triggers nothing.
    b.write (1, nan);
    EXPECT_FALSE (b.getChangedValue (v));

    control::multilogic::logic_op l;
    // Input 2 is the operator, which is held as an integer; NaN has no integer value and must end
    // up as And.
    l.write (2, nan);
    EXPECT_EQ (l.op.get(), (int) control::multilogic::logic_op::And);

    control::multilogic::minmax m;
    // Limiting by comparison lets NaN through, since it is neither below the lower bound nor above
    // the upper one. The same holds for the intensity below.
    m.write (3, nan);
    EXPECT_TRUE (std::isnan (m.skew.get()));

    control::multilogic::intensity i;
    i.write (1, nan);
    EXPECT_TRUE (std::isnan (i.intensityValue.get()));
}

// Uses a bare node because a node created by a network has had its inputs written and would no
// longer be unset.
TEST_F (CombinerNodesTest, LogicInputsCountOnlyOnceWrittenAndAResetForgetsThemButNotTheOperator)
{
    combiner<1, control::multilogic::logic_op> node;
    attachObject (node);

    // Left alone sends nothing. Once Right is written as false, both inputs count and true And
    // false sends 0.0.
    node.setInput<0> (1.0);
    EXPECT_TRUE (recorder.take().empty()) << "Right is unset";
    node.setInput<1> (0.0);
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.0 });

    node.setInput<2> (1.0);
    // The reset runs before the recorder is read, so the single 1.0 below comes from the switch to
    // Or, true Or false, and shows that reset() itself stays silent.
    node.reset();
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 }) << "a reset sends nothing";
    node.setInput<0> (1.0);
    EXPECT_TRUE (recorder.take().empty());
    // Unlike an input, an operator write sends although Right is unset, and true Or anything is
    // 1.0. The snapshot below confirms that this send did not fill in Right.
    node.setInput<2> (1.0);
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 });
    EXPECT_EQ (node.getEditorSnapshot().right.get(), (int) control::multilogic::logic_op::Unset);
}

//==============================================================================
// The polyphonic form, driven by the network's voice handler.
TEST_F (CombinerNodesTest, PolyphonicWritesOutsideVoicesSendOncePerVoiceAtItsNextCall)
{
    auto* n = build ({ makeNode ("control.pma", "p") }, true);
    attach (*n, "p");
    auto& state = object<combiner<256, control::multilogic::pma>> (*n, "p").getState();

    setParameter (*n, "p", "Value", 0.5);
    EXPECT_TRUE (recorder.take().empty());

    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (state[i].changed.get()) << i;

    processBlock (*n, 3);
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.5 });
    processBlock (*n, 3);
    EXPECT_TRUE (recorder.take().empty());
    processBlock (*n, 4);
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.5 });

    // Outside voices nothing is sent, whatever is due.
    processBlock (*n);
    EXPECT_TRUE (recorder.take().empty());
}

// Inside a voice the write touches that voice's record alone and needs no processing call to be
// sent. The editor snapshot keeps 0.5, so one voice's modulation does not show up there.
TEST_F (CombinerNodesTest, AWriteInsideAVoiceChangesThatVoicesRecordOnlyAndSendsAtOnce)
{
    auto* n = build ({ makeNode ("control.pma", "p") }, true);
    // Written before the recorder is attached and outside any voice, which gives all records the
    // same 0.5 to compare against.
    setParameter (*n, "p", "Value", 0.5);
    attach (*n, "p");
    auto& node = object<combiner<256, control::multilogic::pma>> (*n, "p");

    {
        // As a connection fired while voice 7 renders writes it.
        const DspNetwork::VoiceScope voice (*n, 7);
        node.setInput<0> (0.9);
    }

    EXPECT_EQ (recorder.take(), std::vector<double> { 0.9 });
    EXPECT_EQ (node.getState()[7].value.get(), 0.9);

    // Checks both neighbours of voice 7 and both ends of the array, where a misdirected write
    // would be likely to land.
    for (const int other : { 0, 6, 8, 255 })
        EXPECT_EQ (node.getState()[other].value.get(), 0.5) << other;

    EXPECT_EQ (node.getEditorSnapshot().value.get(), 0.5);
}

// Valid indices end at 255. A larger one must neither write nor send, even though the earlier
// write left every record due, and it must not fall back to the last record, which is why record
// 255 is checked.
TEST_F (CombinerNodesTest, AVoiceIndexPastTheRecordsIsIgnored)
{
    auto* n = build ({ makeNode ("control.pma", "p") }, true);
    setParameter (*n, "p", "Value", 0.5);
    attach (*n, "p");
    auto& node = object<combiner<256, control::multilogic::pma>> (*n, "p");

    for (const int voice : { 256, 1000 })
    {
        {
            const DspNetwork::VoiceScope scope (*n, voice);
            node.setInput<0> (0.9);
            TestBlock b (2, 16);
            auto d = b.data();
            node.process (d);
        }

        EXPECT_TRUE (recorder.take().empty());
        EXPECT_EQ (node.getState()[255].value.get(), 0.5);
    }
}

// A node that was never prepared has no voice to pick a record by: writes still reach the first
// and last record, but neither the block nor the frame call sends anything.
TEST_F (CombinerNodesTest, AnUnpreparedPolyphonicNodeKeepsEveryWriteAndNeverSends)
{
    combiner<256, control::multilogic::change> node;
    attachObject (node);

    node.setInput<0> (0.4);
    TestBlock b (2, 64);
    auto d = b.data();
    node.process (d);
    float frame[2] {};
    FrameData f (frame, 2);
    node.processFrame (f);

    EXPECT_TRUE (recorder.take().empty());
    EXPECT_EQ (node.getState()[0].value.get(), 0.4);
    EXPECT_EQ (node.getState()[255].value.get(), 0.4);
}

// Outside voices a bang is only noted in the records, so a low write before the next voice call
// can still take it back. In the monophonic form the high write would already have been sent.
TEST_F (CombinerNodesTest, APolyphonicBangOutsideVoicesIsCancelledByALowOne)
{
    auto* n = build ({ makeNode ("control.bang", "b") }, true);
    attach (*n, "b");
    setParameter (*n, "b", "Bang", 1.0);
    setParameter (*n, "b", "Bang", 0.0);

    processBlock (*n, 0);
    processBlock (*n, 9);
    EXPECT_TRUE (recorder.take().empty());
}

TEST_F (CombinerNodesTest, AudioPassesAndTheOtherEntriesDoNothing)
{
    auto* n = build ({ makeNode ("control.blend", "c") }, false);
    TestBlock b (2, 16);

    // The two channels get different content, so swapped or overwritten channels would show up as
    // well.
    for (int i = 0; i < 16; ++i)
        b.buffer.setSample (0, i, 0.1f * (float) i), b.buffer.setSample (1, i, -0.2f);

    // Taken before processing, as the node works on the block in place.
    const juce::AudioBuffer<float> before (b.buffer);
    auto d = b.data();
    n->process (d);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (b.buffer.getSample (c, i), before.getSample (c, i));

    double modValue = 0.0;
    // These nodes send through their parameter connection, so the modulation query must report
    // that it has no value.
    EXPECT_FALSE (dynamic_cast<InterpretedCableNode*> (n->getNodeWithId ("c"))->getOpaqueNode().handleModulation (modValue));
}

// Changes the parameters of all listed node types while checking that each value arrives in the
// record in its stored form and that the changes allocate nothing. Both forms are covered; the
// polyphonic one is read through voice 17, which stands for any voice, since writes outside voices
// reach all of them.
TEST_F (CombinerNodesTest, SettersFromAnotherThreadReachTheRecords)
{
    const char* types[] = { "delay_cable", "change", "bang", "logic_op", "minmax", "pma", "pma_unscaled", "intensity", "blend", "bipolar" };

    for (const bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "poly" : "mono");
        auto root = makeChain ("root", {});

        for (const auto* t : types)
            root.getChildWithName (Keys::Nodes).appendChild (makeNode ("control." + juce::String (t), t), nullptr);

        auto* n = load (root, poly);
        const auto ramp = [] (int i) { return (double) (i % 100) / 100.0; };

        using namespace control::multilogic;

        // Each input read from the record a voice holds, as the record stores it. A bang is
        // taken when it is sent, so it leaves nothing to read.
        struct Field
        {
            // Reads the input back out of the node's record.
            std::function<double (DspNetwork&)> held;
            // Turns a written value into the form the record holds, for example a Skew of 0.05
            // into 0.1; by default the value is held as written.
            std::function<double (double)> asHeld = [] (double v) { return v; };
        };

        std::map<juce::String, Field> fields;
        // The null Logic pointer is only a tag that lets the policy type be deduced. Owner is
        // deduced separately because a member may belong to a base class, as with pma_base. The
        // reader captures its values by copy, as it outlives this call.
        const auto field = [&fields, poly]<typename Logic, typename Owner, typename T> (
                               const char* type, Logic*, const char* input, RecordField<T> Owner::*member,
                               std::function<double (double)> asHeld = [] (double v) { return v; }) {
            fields[juce::String (type) + "." + input] = { [poly, type, member] (DspNetwork& net) {
                                                             const Logic& r = poly ? object<combiner<256, Logic>> (net, type).getState()[17]
                                                                                   : object<combiner<1, Logic>> (net, type).getState().getFirst();
                                                             return (double) (r.*member).get();
                                                         },
                                                          asHeld };
        };
        const auto state = [] (double v) { return (double) (v > 0.5 ? logic_op::True : logic_op::False); };
        const auto flag = [] (double v) { return v > 0.5 ? 1.0 : 0.0; };

        field ("delay_cable", (delay_cable*) nullptr, "Value", &delay_cable::value);
        field ("delay_cable", (delay_cable*) nullptr, "DelayTimeSamples", &delay_cable::delaySamples);
        field ("change", (change*) nullptr, "Value", &change::value);
        field ("bang", (bang*) nullptr, "Value", &bang::value);
        field ("logic_op", (logic_op*) nullptr, "Left", &logic_op::left, state);
        field ("logic_op", (logic_op*) nullptr, "Right", &logic_op::right, state);
        field ("logic_op", (logic_op*) nullptr, "Operator", &logic_op::op, [] (double v) { return juce::jlimit (0.0, 2.0, std::trunc (v)); });
        field ("minmax", (minmax*) nullptr, "Value", &minmax::value);
        field ("minmax", (minmax*) nullptr, "Minimum", &minmax::start);
        field ("minmax", (minmax*) nullptr, "Maximum", &minmax::end);
        field ("minmax", (minmax*) nullptr, "Skew", &minmax::skew, [] (double v) { return juce::jlimit (0.1, 10.0, v); });
        field ("minmax", (minmax*) nullptr, "Step", &minmax::interval);
        field ("minmax", (minmax*) nullptr, "Polarity", &minmax::inverted, flag);

        for (const auto* type : { "pma", "pma_unscaled" })
        {
            const auto addPma = [&]<typename Logic> (Logic* tag) {
                field (type, tag, "Value", &pma_base::value);
                field (type, tag, "Multiply", &pma_base::multiply);
                field (type, tag, "Add", &pma_base::add);
            };

            // Compared as strings, since comparing two char pointers would compare addresses.
            if (juce::String (type) == "pma")
                addPma ((pma*) nullptr);
            else
                addPma ((pma_unscaled*) nullptr);
        }

        field ("intensity", (intensity*) nullptr, "Value", &intensity::value);
        field ("intensity", (intensity*) nullptr, "Intensity", &intensity::intensityValue, [] (double v) { return juce::jlimit (0.0, 1.0, v); });
        field ("blend", (blend*) nullptr, "Alpha", &blend::alpha);
        field ("blend", (blend*) nullptr, "Value1", &blend::value1);
        field ("blend", (blend*) nullptr, "Value2", &blend::value2);
        field ("bipolar", (bipolar*) nullptr, "Value", &bipolar::value);
        field ("bipolar", (bipolar*) nullptr, "Scale", &bipolar::scale);
        field ("bipolar", (bipolar*) nullptr, "Gamma", &bipolar::gamma);

        std::vector<ParameterChange> changes;

        for (const auto* t : types)
        {
            // Walks the parameters the node really has, not the table above, so an input added
            // later without a reader fails here instead of going untested.
            for (const auto& spec : n->getNodeWithId (t)->getParameterSpecs())
            {
                const auto key = juce::String (t) + "." + spec.getId();

                // A sent bang leaves nothing in the record to compare, so this input is changed
                // without a readback.
                if (key == "bang.Bang")
                    changes.push_back ({ t, spec.getId(), ramp, unusedByTheNode });
                else if (const auto f = fields.find (key); f != fields.end())
                    changes.push_back ({ t, spec.getId(), ramp, f->second.held, f->second.asHeld });
                else
                    ADD_FAILURE() << key << " has no reader";
            }
        }

        EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);
        // Both branches yield the same record type by reference, so the caller sees the live
        // record and not a copy.
        const auto recordOf = [&](const char* id) -> auto&
        {
            return poly ? object<combiner<256, blend>> (*n, id).getState()[17] : object<combiner<1, blend>> (*n, id).getState().getFirst();
        };
        const auto& record = recordOf ("blend");
        EXPECT_EQ (record.alpha.get(), n->getNodeWithId ("blend")->getParameterFromName ("Alpha")->getValue());
        EXPECT_EQ (record.value2.get(), n->getNodeWithId ("blend")->getParameterFromName ("Value2")->getValue());
    }
}

//==============================================================================
struct RingsRow
{
    const char* name;
    double value, multiply, add;
    bool limits;
    // Angles run from -2.5 at the start of the range to 2.5 at its end. addFrom and addTo bound
    // the arc that Add contributes, from the scaled value to the output.
    float valueAngle, scaledAngle, outputAngle, addFrom, addTo;
    juce::uint8 addDot, multiplyDot;
};

TEST_F (CombinerNodesTest, TheScaleAndOffsetEditorsRingsFollowTheRecord)
{
    // With a range of 0..1 the angle is -2.5 + 5 * value, held within the ring. In the last row
    // 0.5 * -1 = -0.5 is drawn at the start, but the output is computed from the unlimited value:
    // -0.5 + 0.75 = 0.25, giving -1.25. A dot is 41 while its input has no effect (Add 0, Multiply
    // 1) and 204 otherwise.
    const std::vector<RingsRow> rows {
        { "defaults", 0.0, 1.0, 0.0, true, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, 41, 41 },
        { "an added quarter", 0.5, 1.0, 0.25, true, 0.0f, 0.0f, 1.25f, 0.0f, 1.25f, 204, 41 },
        { "a limited output", 0.8, 1.0, 0.5, true, 1.5f, 1.5f, 2.5f, 1.5f, 2.5f, 204, 41 },
        { "an unlimited output past the range", 0.8, 1.0, 0.5, false, 1.5f, 1.5f, 2.5f, 1.5f, 2.5f, 204, 41 },
        { "an inverting multiply", 0.5, -1.0, 0.75, true, 0.0f, -2.5f, -1.25f, -2.5f, -1.25f, 204, 204 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        control::multilogic::pma_base record;
        record.value = row.value;
        record.multiply = row.multiply;
        record.add = row.add;

        const auto m = control::PmaEditorModel::compute (record, row.limits, ParameterRange (0.0, 1.0));
        EXPECT_FLOAT_EQ (m.valueAngle, row.valueAngle);
        EXPECT_FLOAT_EQ (m.scaledAngle, row.scaledAngle);
        EXPECT_FLOAT_EQ (m.outputAngle, row.outputAngle);
        EXPECT_FLOAT_EQ (m.addFrom, row.addFrom);
        EXPECT_FLOAT_EQ (m.addTo, row.addTo);
        EXPECT_EQ (m.addDotAlpha, row.addDot);
        EXPECT_EQ (m.multiplyDotAlpha, row.multiplyDot);
    }
}

TEST_F (CombinerNodesTest, TheScaleAndOffsetEditorLabelsTheValueRangeOfItsNode)
{
    struct Row
    {
        double start, end, step;
        juce::StringArray labels;
    };

    // The middle label is the mean of both ends, (20 + 20000) / 2 = 10010. The step sets the
    // decimals: 0.01 shows two, while 0 and 1 show one.
    const std::vector<Row> rows {
        { 0.0, 1.0, 0.0, { "0.0", "0.5", "1.0" } },
        { 20.0, 20000.0, 1.0, { "20.0", "10010.0", "20000.0" } },
        { 20.0, 20000.0, 0.01, { "20.00", "10010.00", "20000.00" } },
    };

    for (const auto& row : rows)
    {
        auto* n = build ({ makeNode ("control.pma", "p") }, false);
        auto tree = n->getNodeWithId ("p")->getParameterFromName ("Value")->getTreeWithValue();
        tree.setProperty (Keys::MinValue, row.start, nullptr);
        tree.setProperty (Keys::MaxValue, row.end, nullptr);
        tree.setProperty (Keys::StepSize, row.step, nullptr);

        const auto range = control::PmaEditorModel::findDisplayRange (n->getNodeWithId ("p"));
        const auto m = control::PmaEditorModel::compute ({}, true, range);
        const juce::StringArray labels { m.startLabel, m.middleLabel, m.endLabel };
        EXPECT_EQ (labels, row.labels);
    }

    // Without a node the range falls back to 0..1. The offsets match 2 - height / 2: 2 - 60 = -58
    // and 2 - 100 = -98.
    EXPECT_EQ (control::PmaEditorModel::findDisplayRange (nullptr), ParameterRange (0.0, 1.0));
    EXPECT_EQ (control::PmaEditorModel::circleOffsetY (120), -58.0);
    EXPECT_EQ (control::PmaEditorModel::circleOffsetY (200), -98.0);
}

// Start and end are equal, so a position would divide by a length of zero. All angles must fall
// back to the start instead of becoming NaN or infinite, and a NaN value in a normal range is
// placed at 0 too.
TEST_F (CombinerNodesTest, ARangeWithoutLengthDrawsEveryValueAtTheStart)
{
    control::multilogic::pma_base record;
    record.value = 0.7;
    record.add = 0.1;
    const auto m = control::PmaEditorModel::compute (record, false, ParameterRange (0.5, 0.5));

    for (const auto angle : { m.valueAngle, m.scaledAngle, m.outputAngle, m.addFrom, m.addTo })
        EXPECT_EQ (angle, control::PmaEditorModel::startAngle);

    EXPECT_EQ (m.middleLabel, "0.5");
    EXPECT_EQ (control::PmaEditorModel::positionOf (ParameterRange (0.0, 1.0), std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST_F (CombinerNodesTest, ChoosingARangePresetWritesItIntoTheMinMaxInputs)
{
    struct Row
    {
        const char* name;
        ParameterRange range;
        bool inverted;
        double minimum, maximum, skew, step, polarity;
    };

    // ParameterRange takes the step before the skew, while the expected columns list the skew
    // first: step 5 and skew 0.5 in the second row.
    const std::vector<Row> rows {
        { "an inverted unit range", ParameterRange (0.0, 1.0), true, 1.0, 0.0, 1.0, 0.0, 1.0 },
        { "a stepped skewed range", ParameterRange (20.0, 200.0, 5.0, 0.5), false, 20.0, 200.0, 0.5, 5.0, 0.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto* n = build ({ makeNode ("control.minmax", "m") }, false);
        attach (*n, "m");

        RangePresets::Preset preset;
        preset.name = row.name;
        preset.range = row.range;
        // Has to follow the assignment of the range, which would overwrite the flag.
        preset.range.inverted = row.inverted;
        auto* node = n->getNodeWithId ("m");
        control::applyRangePreset (*node, preset);

        // Reads the value stored in the parameter's tree, so these checks cover what is saved with
        // the patch; the record is checked separately below.
        const auto valueOf = [node] (const char* id) { return (double) node->getParameterFromName (id)->getTreeWithValue()[Keys::Value]; };
        EXPECT_EQ (valueOf ("Minimum"), row.minimum);
        EXPECT_EQ (valueOf ("Maximum"), row.maximum);
        EXPECT_DOUBLE_EQ (valueOf ("Skew"), row.skew);
        EXPECT_EQ (valueOf ("Step"), row.step);
        EXPECT_EQ (valueOf ("Polarity"), row.polarity);

        // The node takes the preset: its record follows the inputs.
        const auto& record = object<combiner<1, control::multilogic::minmax>> (*n, "m").getState().getFirst();
        EXPECT_EQ (record.start.get(), row.minimum);
        EXPECT_EQ (record.inverted.get(), row.polarity > 0.5);
    }
}
} // namespace
} // namespace patchgraph::test
