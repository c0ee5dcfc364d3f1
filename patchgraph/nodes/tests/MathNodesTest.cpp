/*
 * Tests the math nodes by loading small networks, writing their parameters and comparing rendered
 * samples with known results. runPaths sends one input through the block call and both frame
 * calls, so a check can compare the paths with each other as well as with the expected value. The
 * first group covers the operators and the map, the second the nodes that look samples up in a
 * slider pack or a table. Tests with threads let one side write while the other renders or reads,
 * look for results that mix two states, and join the thread before checking the final state.
 */
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "patchgraph/nodes/math/LookupNodes.h"
#include "patchgraph/nodes/math/MapNode.h"
#include "patchgraph/nodes/math/MathFactory.h"
#include "patchgraph/nodes/math/OpNode.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>

namespace patchgraph::test
{
namespace
{
using MathNodesTest = LibraryNetworkTest;

template <typename Op>
using MonoOp = math::OpNode<Op, 1>;

// The second argument is the number of value slots, one per voice: 0 to 255 are valid, and the
// tests use 256 as the first index past them.
template <typename Op>
using PolyOp = math::OpNode<Op, 256>;

// Keeps the order of the entries, so comparing the result with a StringArray checks the order as
// well as the names.
juce::StringArray idsOf (const juce::Array<NodeFactory::CreationEntry>& entries)
{
    juce::StringArray s;

    for (const auto& e : entries)
        s.add (e.id.toString());

    return s;
}

// Building floats from their bits lets the case table hold NaN, -0.0 and exact roundings that a
// decimal literal would hide.
float fromBits (std::uint32_t b)
{
    return std::bit_cast<float> (b);
}

/** What a node makes of the samples: through one block, and sample by sample through the
    one-channel and the two-channel frame calls. */
struct Paths
{
    std::vector<float> block, mono, stereoLeft, stereoRight;
};

// The three paths each start from the untouched input, never from another path's output. The whole
// block runs before the first frame call, so the vectors agree only for a node whose result
// depends on nothing but the sample and its parameters.
Paths runPaths (NodeBase& node, const std::vector<float>& input)
{
    Paths p;
    TestBlock b (1, (int) input.size());

    for (size_t i = 0; i < input.size(); ++i)
        b.buffer.setSample (0, (int) i, input[i]);

    // process works in place through this view: b.buffer holds the input before the call and the
    // result after it.
    auto d = b.data();
    node.process (d);

    for (size_t i = 0; i < input.size(); ++i)
    {
        p.block.push_back (b.buffer.getSample (0, (int) i));

        // A fresh copy for each call, as the frame calls overwrite the sample they are given.
        float one = input[i];
        node.processFrameMono (&one);
        p.mono.push_back (one);

        // Both channels get the same sample, so left and right must come out equal to each other
        // and to the mono result.
        float two[2] = { input[i], input[i] };
        node.processFrameStereo (two);
        p.stereoLeft.push_back (two[0]);
        p.stereoRight.push_back (two[1]);
    }

    return p;
}

// Comparing bits is stricter than comparing floats: it tells -0.0 from 0.0, and it lets two NaNs
// with the same pattern count as equal, which == never does.
std::uint32_t bitsOf (float f)
{
    return std::bit_cast<std::uint32_t> (f);
}

// One row of the operator table: value is the parameter, input the sample, expected the result,
// all as float32 bit patterns. For "sub", value 0.25 and input 0 give -0.25. op is the node id
// without its "math." prefix.
struct OperatorCase
{
    const char* op;
    std::uint32_t value, input, expected;
};

// Expected results worked out in float32 with python3's struct and math modules, apart from
// the code under test.
const std::vector<OperatorCase>& operatorCases()
{
    // Built on the first call and kept, so the returned reference stays valid. Two rules to read
    // out of the rows: the sign of fmod follows the input and not the value (0.7 with -0.5 gives
    // about 0.2, -0.7 with 0.5 about -0.2), and intensity computes value × input + (1 - value), so
    // 0.25 and 0.5 give 0.125 + 0.75 = 0.875.
    static const std::vector<OperatorCase> cases {
        { "add", 0x3e800000, 0x3f000000, 0x3f400000 },       // 0.5 + 0.25
        { "add", 0x3e800000, 0xbf800000, 0xbf400000 },       // -1 + 0.25
        { "sub", 0x3e800000, 0x00000000, 0xbe800000 },       // 0 - 0.25
        { "mul", 0x00000000, 0x3f333333, 0x00000000 },       // 0.7 × 0
        { "mul", 0x3f800000, 0x3f333333, 0x3f333333 },       // 0.7 × 1
        { "div", 0x3f000000, 0x3e99999a, 0x3f19999a },       // 0.3 / 0.5
        { "div", 0x00000000, 0x3f333333, 0x00000000 },       // value 0 silences
        { "div", 0xbf000000, 0x3f333333, 0xbfb33333 },       // a negative value divides too
        { "div", 0xbf000000, 0xbf333333, 0x3fb33333 },       // -0.7 / -0.5
        { "div", 0x7fc00000, 0x3f333333, 0x00000000 },       // a NaN value silences
        { "fmod", 0x3f000000, 0x3f333333, 0x3e4ccccc },      // fmod (0.7, 0.5)
        { "fmod", 0x3f000000, 0xbf333333, 0xbe4ccccc },      // fmod (-0.7, 0.5)
        { "fmod", 0xbf000000, 0x3f333333, 0x3e4ccccc },      // fmod (0.7, -0.5)
        { "fmod", 0x00000000, 0x3f333333, 0x3f333333 },      // value 0 passes
        { "fmod", 0x3f800000, 0x3f800000, 0x00000000 },      // fmod (1, 1)
        { "intensity", 0x3e800000, 0x3f000000, 0x3f600000 }, // 0.25 × 0.5 + 0.75
        { "intensity", 0x3e800000, 0xbf800000, 0x3f000000 }, // 0.25 × -1 + 0.75
        { "intensity", 0x00000000, 0x3e99999a, 0x3f800000 }, // value 0 gives 1
        { "pow", 0x00000000, 0x7fc00000, 0x3f800000 },       // NaN to the 0 is 1
        { "pow", 0x3f000000, 0x3e800000, 0x3f000000 },       // 0.25 ^ 0.5
        { "pow", 0x3f000000, 0xbe800000, 0x00000000 },       // -0.25 ^ 0.5 is undefined: 0
        { "sqrt", 0x3f800000, 0x80000000, 0x80000000 },      // -0.0 stays -0.0
        { "sqrt", 0x3f800000, 0x3e800000, 0x3f000000 },      // 0.25
        { "sqrt", 0x3f800000, 0xbe800000, 0x00000000 },      // -0.25 is held to the domain: 0
        { "square", 0x3f800000, 0xbf000000, 0x3e800000 },    // -0.5 squared
        { "clip", 0x3f000000, 0x3f4ccccd, 0x3f000000 },      // 0.8 to 0.5
        { "clip", 0x3f000000, 0xbf4ccccd, 0xbf000000 },      // -0.8 to -0.5
        { "clip", 0x3f000000, 0x3e99999a, 0x3e99999a },      // 0.3 stays
        { "clip", 0xbf000000, 0x3e99999a, 0x3f000000 },      // value -0.5: below -v gives -v
        { "clip", 0xbf000000, 0x3f4ccccd, 0xbf000000 },      // ... else the smaller of v and x
        { "clip", 0x00000000, 0x3f4ccccd, 0x00000000 },      // value 0 gives zero
        { "tanh", 0x3f000000, 0x40000000, 0x3f42f7d6 },      // tanh (2 × 0.5)
        { "tanh", 0x3f800000, 0x3e99999a, 0x3e9526ee },      // tanh (0.3)
        { "abs", 0x00000000, 0xc0600000, 0x40600000 },       // -3.5
        { "inv", 0x00000000, 0x3e800000, 0xbe800000 },       // 0.25
        { "mod_inv", 0x00000000, 0x3fc00000, 0xbf000000 },   // 1 - 1.5
        { "rect", 0x00000000, 0x3effffff, 0x00000000 },      // 0.49999997
        { "rect", 0x00000000, 0x3f000000, 0x3f800000 },      // 0.5
        { "rect", 0x00000000, 0x7fc00000, 0x00000000 },      // NaN
        { "mod2sig", 0x00000000, 0x40000000, 0x40400000 },   // 2
        { "mod2sig", 0x00000000, 0x3f000000, 0x00000000 },   // 0.5
        { "sig2mod", 0x00000000, 0xbf800000, 0x00000000 },   // -1
        { "pi", 0x40000000, 0x3f800000, 0x40c90fdb },        // 1 × 2π
        { "pi", 0x3f800000, 0x3f000000, 0x3fc90fdb },        // 0.5 × π
        { "sin", 0x40000000, 0x3fc90fdb, 0x3f800000 },       // sin (π / 2)
        { "sin", 0x40000000, 0x3f000000, 0x3ef57744 },       // sin (0.5)
        { "clear", 0x00000000, 0x3f333333, 0x00000000 },
        { "fill1", 0x00000000, 0xbf333333, 0x3f800000 },
    };

    return cases;
}

// Each row renders seven equal samples. Seven is no multiple of two, four or eight, so a block
// loop that works on groups of samples has a remainder to handle as well, and that remainder must
// give the same bits as the frame calls.
TEST_F (MathNodesTest, OperatorsGiveTheFloat32ResultAndTheSameBitsThroughBlocksAndBothFrameCalls)
{
    // These results come from library functions whose last bit may differ between platforms, so
    // they are compared with a tolerance; the other operators must match exactly.
    const juce::StringArray libraryFunctions { "pow", "tanh", "sin" };

    for (const auto& c : operatorCases())
    {
        const auto v = fromBits (c.value), x = fromBits (c.input), expected = fromBits (c.expected);
        SCOPED_TRACE (juce::String (c.op) + " value " + juce::String (v) + " input " + juce::String (x));

        // A new network for each row, so no value from the row before carries over.
        auto* n = load (makeChain ("root", { makeNode ("math." + juce::String (c.op), "op") }), false);
        // Straight to the node's setter: the parameter refuses a NaN before it gets there.
        const auto spec = n->getNodeWithId ("op")->getParameterSpecs()[0];
        // Widening a float to double is exact, so the setter receives the value without rounding.
        spec.callbackFunction (spec.callbackObject, (double) v);

        const auto p = runPaths (*n->getNodeWithId ("op"), { x, x, x, x, x, x, x });

        for (size_t i = 0; i < p.block.size(); ++i)
        {
            EXPECT_EQ (bitsOf (p.mono[i]), bitsOf (p.block[i]));
            EXPECT_EQ (bitsOf (p.stereoLeft[i]), bitsOf (p.block[i]));
            EXPECT_EQ (bitsOf (p.stereoRight[i]), bitsOf (p.block[i]));
        }

        // The inputs are equal, so the first sample can stand for the block. Neighbouring floats
        // of one sign have neighbouring bit patterns, so a distance of at most 1 means one
        // rounding step: an expected 0x3f42f7d6 also accepts 0x3f42f7d5 and 0x3f42f7d7.
        const auto y = p.block.front();

        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (y)) << y;
        else if (libraryFunctions.contains (c.op))
            EXPECT_LE (std::abs ((std::int64_t) bitsOf (y) - (std::int64_t) bitsOf (expected)), 1) << y << " against " << expected;
        else
            EXPECT_EQ (bitsOf (y), bitsOf (expected)) << y << " against " << expected;
    }
}

// Natural order differs from plain character order here: '2' sorts before '_' in ASCII, yet
// mod_inv has to come before mod2sig. The entries carry bare ids, while the node paths put "math."
// in front.
TEST_F (MathNodesTest, RegistryListsEveryTypeInNaturalOrderWithPolyphonicFormsWhereTheyHaveVoices)
{
    // Made without a network, since listing the entries needs none.
    math::Factory f (nullptr);
    EXPECT_EQ (f.getId(), FactoryIds::math);
    EXPECT_EQ (idsOf (f.getMonoEntries()),
               juce::StringArray ({ "abs", "add", "clear", "clip", "div", "fill1", "fmod", "intensity", "inv", "map", "mod_inv", "mod2sig", "mul",
                                    "neural", "pack", "pi", "pow", "rect", "sig2mod", "sin", "sqrt", "square", "sub", "table", "tanh" }));
    EXPECT_EQ (idsOf (f.getPolyEntries()),
               juce::StringArray ({ "add", "clip", "div", "fmod", "intensity", "mul", "neural", "pow", "sqrt", "square", "sub", "tanh" }));
    EXPECT_EQ (f.getNodePaths()[0], "math.abs");
}

// clip has a polyphonic entry and sin has not, so within one polyphonic network the first reports
// itself polyphonic while the second is still created, in its mono form.
TEST_F (MathNodesTest, APolyphonicNetworkGetsThePolyphonicFormWhereThereIsOne)
{
    auto* n = load (makeChain ("root", { makeNode ("math.clip", "clip"), makeNode ("math.sin", "sin"), makeNode ("math.intensity", "i") }), true);
    EXPECT_TRUE (n->getNodeWithId ("clip")->isPolyphonic());
    EXPECT_FALSE (n->getNodeWithId ("sin")->isPolyphonic());
    EXPECT_EQ (n->getNodeWithId ("clip")->getDescriptionText(), "Truncates the signal range (on both ends) using the Value as limit");

    const NodeTraitRegistry::Reference registry;
    // This asks for the plain id "sin", without the "math." prefix, and the answer is yes although
    // the math.sin node above is not polyphonic. The trait and isPolyphonic() are separate
    // answers, so don't derive one from the other.
    EXPECT_TRUE (registry->hasTrait ("sin", NetworkKeys::IsPolyphonic));
    EXPECT_TRUE (registry->hasTrait ("math.intensity", NetworkKeys::IsPolyphonic));
    EXPECT_FALSE (registry->hasTrait ("math.intensity", NetworkKeys::IsControlNode));
}

// Loading gives each node its parameter default. For pi that is 2, so an input of 1 becomes 2π;
// for mul it is a value that leaves 0.7 unchanged.
TEST_F (MathNodesTest, ANewNodeHoldsItsDefaultAndAnObjectWithoutAWriteComputesWithZero)
{
    auto* n = load (makeChain ("root", { makeNode ("math.pi", "pi"), makeNode ("math.mul", "mul") }), false);
    EXPECT_EQ (object<MonoOp<math::Operations::pi>> (*n, "pi").getValues().getFirst().get(), 2.0f);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("pi"), { 1.0f }).block[0]), fromBits (0x40c90fdb));
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("mul"), { 0.7f }).block[0]), 0.7f);

    // Made directly and not loaded, so nothing has written a default into it: the value is 0, and
    // 1 × 0 × π gives 0.
    MonoOp<math::Operations::pi> unwritten;
    float sample = 1.0f;
    FrameData f (&sample, 1);
    unwritten.processFrame (f);
    EXPECT_EQ (sample, 0.0f);

    // A value is kept as the nearest float and survives prepare and reset.
    setParameter (*n, "mul", "Value", 0.1);
    n->prepareToPlay (48000.0, 256.0);
    // No write follows prepare or reset before the check below, so a call that put the default
    // back would show there.
    n->getNodeWithId ("mul")->reset();
    EXPECT_EQ (object<MonoOp<math::Operations::mul>> (*n, "mul").getValues().getFirst().get(), 0.1f);
}

// A write outside any voice goes to all the slots, a write inside a VoiceScope only to that
// voice's slot. After 0.5 for all and 0.8 for voice 3, voice 3 renders 0.8, while voice 4 and a
// render without a voice still give 0.5.
TEST_F (MathNodesTest, APolyphonicOperatorUsesTheValueOfTheVoiceItProcesses)
{
    auto* n = load (makeChain ("root", { makeNode ("math.mul", "mul") }), true);
    setParameter (*n, "mul", "Value", 0.5);
    auto& node = object<PolyOp<math::Operations::mul>> (*n, "mul");

    {
        // The scope selects the voice only while it is alive, so the write has to happen before
        // the closing brace.
        const DspNetwork::VoiceScope voice (*n, 3);
        node.setValue (0.8);
    }

    const auto in = [&] (int voice) {
        // The node picks its slot while it processes, so the scope must still be open during the
        // render.
        const DspNetwork::VoiceScope scope (*n, voice);
        return runPaths (*n->getNodeWithId ("mul"), { 1.0f }).block[0];
    };

    EXPECT_EQ (in (3), 0.8f);
    EXPECT_EQ (in (4), 0.5f);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("mul"), { 1.0f }).block[0]), 0.5f);

    // An index past the slots neither writes nor processes.
    {
        const DspNetwork::VoiceScope voice (*n, 256);
        // Index 256 is one past the last slot. The write is dropped, and the sample comes back as
        // 1.0, neither scaled by 0.1 nor by the 0.5 of another slot.
        node.setValue (0.1);
        EXPECT_EQ ((runPaths (*n->getNodeWithId ("mul"), { 1.0f }).block[0]), 1.0f);
    }

    // The last slot still holds 0.5, which shows that the write for index 256 was not clamped onto
    // it.
    EXPECT_EQ (node.getValues()[255].get(), 0.5f);
}

//==============================================================================
struct MapRow
{
    float inputStart, inputEnd, outputStart, outputEnd;
    std::vector<std::pair<float, float>> samples; // input, output
};

// The input is first limited to the input range, then scaled. With 0.2..0.6 onto 0..1, an input of
// 0.4 gives (0.4 - 0.2) / 0.4 = 0.5, and 0.9 is held at 0.6 and gives 1.
TEST_F (MathNodesTest, MapLimitsToTheInputRangeAndScalesOntoTheOutputRange)
{
    // The row with 0.5..0.5 has an input range of no length: there is nothing to divide by, and
    // inputs on either side give the output start, 0.3.
    const std::vector<MapRow> rows {
        { 0, 1, 0, 1, { { -0.5f, 0.0f }, { 1.5f, 1.0f }, { 0.3f, 0.3f } } },
        { 0.2f, 0.6f, 0, 1, { { 0.4f, 0.5f }, { 0.9f, 1.0f }, { 0.1f, 0.0f } } },
        { 0, 1, 1, 0, { { 0.25f, 0.75f } } },
        { 0.5f, 0.5f, 0.3f, 1, { { 0.2f, 0.3f }, { 0.9f, 0.3f } } },
        // A reversed input range maps in reverse: its start gives the output start.
        { 1, 0, 0, 1, { { 1.5f, 0.0f }, { 1.0f, 0.0f }, { 0.25f, 0.75f }, { 0.0f, 1.0f }, { -0.5f, 1.0f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.inputStart) + ".." + juce::String (row.inputEnd) + " onto " + juce::String (row.outputStart) + ".."
                      + juce::String (row.outputEnd));
        auto* n = load (makeChain ("root", { makeNode ("math.map", "map") }), false);
        setParameter (*n, "map", "InputStart", row.inputStart);
        setParameter (*n, "map", "InputEnd", row.inputEnd);
        setParameter (*n, "map", "OutputStart", row.outputStart);
        setParameter (*n, "map", "OutputEnd", row.outputEnd);

        for (const auto& [x, y] : row.samples)
        {
            const auto p = runPaths (*n->getNodeWithId ("map"), { x });
            // The expected values are decimal literals, so the comparison with them allows a few
            // rounding steps. The paths are compared with each other bit for bit, since they must
            // do the same arithmetic.
            EXPECT_FLOAT_EQ (p.block[0], y) << x;
            EXPECT_EQ (bitsOf (p.mono[0]), bitsOf (p.block[0]));
            EXPECT_EQ (bitsOf (p.stereoRight[0]), bitsOf (p.block[0]));
        }
    }
}

TEST_F (MathNodesTest, MapBlocksSeeTheValuesOfOneWriteWhileAnotherThreadWrites)
{
    // Every write keeps the mapping of 0.5 at one of two values: 0.25 (0..1 onto 0..0.5) or
    // 0.75 (0..1 onto 0.5..1). A block that mixed fields of two writes would give another one.
    auto* n = load (makeChain ("root", { makeNode ("math.map", "map") }), false);
    auto& m = object<math::map> (*n, "map");
    // Sets the lower of the two mappings before the writer starts, so the first reads already meet
    // a known state.
    setParameter (*n, "map", "OutputEnd", 0.5);

    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            const bool upper = (i % 2) == 0;
            // The two ends are separate writes, so a reader can see the state between them:
            // 0.5..0.5 on the way up and 0..1 on the way down. Both of these map 0.5 to 0.5.
            m.setOutputStart (upper ? 0.5 : 0.0);
            m.setOutputEnd (upper ? 1.0 : 0.5);
        }

        // Leaves a known final state, 0..1 onto 0..1, whichever half of the cycle the loop ended
        // in.
        m.setOutputStart (0.0);
        m.setOutputEnd (1.0);
    });

    int mixed = 0;

    for (int i = 0; i < 20000; ++i)
    {
        // Takes the mapping once and applies that one set of fields. Fetching it again for each
        // field would let a write fall in between.
        const auto y = m.getMapping().apply (0.5f);

        // 0.5 is allowed for the state between the two setter calls. Fields from different writes
        // would show: an output start of 0.5 used with the scale 1 of 0..1 gives 1.0, and a start
        // of 0 with the scale 0 of 0.5..0.5 gives 0.
        if (y != 0.25f && y != 0.75f && y != 0.5f)
            ++mixed;
    }

    // Has to come before the join, as the writer loops until it sees the flag.
    done = true;
    writer.join();

    EXPECT_EQ (mixed, 0);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("map"), { 0.4f }).block[0]), 0.4f) << "the last write must arrive";
}

//==============================================================================
class LookupNodesTest : public LibraryNetworkTest
{
protected:
    // Returns the data object the node itself reads, so an edit through the reference shows in
    // later renders. The id must name an interpreted node whose first data slot holds a T, because
    // the results of both casts are dereferenced directly.
    template <typename T>
    static T& dataOf (DspNetwork& n, const juce::String& id)
    {
        auto* node = dynamic_cast<InterpretedNode*> (n.getNodeWithId (id));
        return *dynamic_cast<T*> (node->getOpaqueDataHolder()->getSlot (0)->getCurrentData());
    }

    static void setPack (norvo::SliderPackData& pack, std::initializer_list<float> values)
    {
        // The size comes first, so that each index written below exists.
        pack.setNumSliders ((int) values.size());
        int i = 0;

        for (auto v : values)
            pack.setValue (i++, v, juce::dontSendNotification);
    }
};

// The position is the input times the number of sliders: 0.375 × 4 = 1.5 lies halfway between
// slider 1 (1.0) and slider 2 (0.0) and gives 0.5. From position 3 on, the last slider holds.
// Below zero, -0.1 gives position -0.4 and follows the line through the first two sliders down to
// -0.4, while -0.3 gives -1.2 and lands on the first slider.
TEST_F (LookupNodesTest, APackInterpolatesItsSlidersOverZeroToOne)
{
    auto* n = load (makeChain ("root", { makeNode ("math.pack", "pack") }), false);
    setPack (dataOf<norvo::SliderPackData> (*n, "pack"), { 0.0f, 1.0f, 0.0f, 1.0f });

    const std::vector<std::pair<float, float>> rows {
        { 0.0f, 0.0f },
        { 0.125f, 0.5f },
        { 0.25f, 1.0f },
        { 0.375f, 0.5f },
        { 0.75f, 1.0f },
        { 2.0f, 1.0f },
        { -0.1f, -0.4f },
        { -0.3f, 0.0f },
    };

    for (const auto& [x, y] : rows)
    {
        const auto p = runPaths (*n->getNodeWithId ("pack"), { x });
        EXPECT_FLOAT_EQ (p.block[0], y) << x;
        EXPECT_EQ (bitsOf (p.mono[0]), bitsOf (p.block[0]));
        EXPECT_EQ (bitsOf (p.stereoLeft[0]), bitsOf (p.block[0]));
    }

    // A single slider has no neighbour to blend with, so an input of 0.9 gives its value as it is.
    setPack (dataOf<norvo::SliderPackData> (*n, "pack"), { 0.3f });
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("pack"), { 0.9f }).block[0]), 0.3f);

    // Without data, or bound to data of another kind, the signal passes.
    for (auto* other : { (norvo::ComplexDataUIBase*) nullptr, (norvo::ComplexDataUIBase*) &dataOf<norvo::SliderPackData> (*n, "pack") })
    {
        math::table t;
        t.setExternalData (plexo::ExternalData (other), 0);
        float sample = 0.9f;
        FrameData f (&sample, 1);
        t.processFrame (f);
        EXPECT_EQ (sample, 0.9f);
    }
}

// The input is scaled by 512: 0.5 reads entry 256. An input of 1.0 would be entry 512, one past
// the end, so it is held at 511, as is anything larger.
TEST_F (LookupNodesTest, ATableSpansItsEntriesOverZeroToOne)
{
    auto* n = load (makeChain ("root", { makeNode ("math.table", "table") }), false);
    auto& t = dataOf<norvo::Table> (*n, "table");
    const auto* entries = t.getWritePointer();

    EXPECT_EQ ((runPaths (*n->getNodeWithId ("table"), { 0.5f }).block[0]), entries[256]);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("table"), { 1.0f }).block[0]), entries[511]);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("table"), { 3.0f }).block[0]), entries[511]);
}

// A block that meets an edit of the table on another thread, half written and still open, is
// looked up in the whole curve from before, without a lock waited for or an allocation; it never
// passes unchanged or reads half the new curve. The next block takes the edited curve.
TEST_F (LookupNodesTest, ABlockMeetingAnEditOnAnotherThreadReadsTheWholeCurveFromBefore)
{
    // Declared before the node, so the table is still there when the node is destroyed.
    norvo::SampleLookupTable::Ptr t = new norvo::SampleLookupTable();
    math::table node;
    node.setExternalData (plexo::ExternalData (t.get()), 0);

    // Copied before the edit begins: the expected results below have to come from the old curve,
    // which the edit overwrites in place.
    std::array<float, norvo::SampleLookupTable::tableSize> before {};
    std::copy_n (t->getReadPointer(), before.size(), before.begin());

    // The inputs i / 32 fall on entries 0, 16, 32 and so on up to 496. Half of them lie in the
    // part the edit overwrites, so a block that read new values would show it.
    constexpr int n = 32;
    TestBlock b (1, n);

    for (int i = 0; i < n; ++i)
        b.buffer.setSample (0, i, (float) i / (float) n);

    int locks = 0, allocations = 0;

    {
        // The edit stops at hold() with its write scope open and 256 of the entries written, and
        // finishes when the enclosing block ends. The node has to process before that brace.
        brindle::test::HeldElsewhere edit ([&t] (const brindle::test::HeldElsewhere::Hold& hold) {
            const norvo::Table::ValueWriteScope scope (*t);
            std::fill_n (t->getWritePointer(), 256, 0.9f);
            hold();
        });

        auto d = b.data();
        // The counters are nested so that one process call serves both. The block view is taken
        // beforehand and stays out of the counts.
        locks = norvo::test::countLocks ([&] { allocations = norvo::test::countAllocations ([&] { node.process (d); }); });
    }

    EXPECT_LE (locks, 0);
    EXPECT_EQ (allocations, 0);

    // Exact equality is right here, as the expected value comes from the same lookup function run
    // on the copied curve.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ (b.buffer.getSample (0, i), math::table::lookup (before.data(), (int) before.size(), (float) i / (float) n)) << i;

    // The edit ended with the first half at 0.9.
    float sample = 0.25f;
    FrameData f (&sample, 1);
    // 0.25 × 512 is entry 128, inside the rewritten half. The node that just read the old curve
    // must now read the new one without being bound again.
    node.processFrame (f);
    EXPECT_EQ (sample, 0.9f);
}

// A block or frame of the pack node that meets an edit of its pack on another thread (half written,
// or the pack shrunk or grown) is looked up in the whole set of sliders from before, without a
// lock waited for or an allocation; it never passes unchanged, reads half the new values or
// indexes past the sliders it read. The next block takes the edited pack.
TEST_F (LookupNodesTest, APackBlockMeetingAnEditOnAnotherThreadReadsTheSlidersFromBefore)
{
    for (const auto kind : norvo::test::HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (norvo::test::HeldPackEdit::nameOf (kind));
        norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
        // Neighbouring sliders differ, so a read that mixes old and new values, or uses a wrong
        // size, changes the result.
        setPack (*pack, { 0.0f, 1.0f, 0.25f, 0.75f });
        math::pack node;
        node.setExternalData (plexo::ExternalData (pack.get()), 0);

        const auto before = norvo::test::HeldPackEdit::valuesOf (*pack);
        // The sliders expected once the edit is done, worked out from the copy and the kind of
        // edit instead of being read back from the pack.
        const auto after = norvo::test::HeldPackEdit::after (kind, before, 0.5f);

        constexpr int n = 32;
        TestBlock b (1, n);

        for (int i = 0; i < n; ++i)
            b.buffer.setSample (0, i, (float) i / (float) n);

        int locks = 0, allocations = 0;
        // 0.9 × 4 = 3.6 falls on the last slider, where a size that no longer fits a shrunk pack
        // would lead past its end.
        float frame = 0.9f;

        {
            // The edit stays open until the end of this block, so the block call and the frame
            // call both meet it.
            norvo::test::HeldPackEdit edit (*pack, kind, 0.5f);
            auto d = b.data();
            locks = norvo::test::countLocks ([&] {
                allocations = norvo::test::countAllocations ([&] {
                    node.process (d);
                    FrameData f (&frame, 1);
                    node.processFrame (f);
                });
            });
        }

        EXPECT_LE (locks, 0);
        EXPECT_EQ (allocations, 0);

        for (int i = 0; i < n; ++i)
            EXPECT_EQ (b.buffer.getSample (0, i), math::pack::lookup (before.data(), (int) before.size(), (float) i / (float) n)) << i;

        EXPECT_EQ (frame, math::pack::lookup (before.data(), (int) before.size(), 0.9f));

        float next = 0.9f;
        FrameData f (&next, 1);
        node.processFrame (f);
        // The expected value uses the new number of sliders too: after a resize the same 0.9 falls
        // on another position than it did before.
        EXPECT_EQ (next, math::pack::lookup (after.data(), (int) after.size(), 0.9f)) << "the edited pack once the edit is done";
    }
}

TEST_F (LookupNodesTest, TheLookupReadsOnlyTheEntriesTheDataHas)
{
    // A view of fewer than 512 entries for the table scale: the last entry caps every input.
    const float entries[] = { 0.0f, 0.5f, 1.0f };
    EXPECT_EQ (math::table::lookup (entries, 3, 0.9f), 1.0f);
    EXPECT_EQ (math::table::lookup (entries, 3, 1.0f / 512.0f), 0.5f);
    EXPECT_TRUE (std::isnan (math::pack::lookup (entries, 3, std::numeric_limits<float>::quiet_NaN())));
}

// The pack posts a position counted in sliders, the table one from 0 to 1. With 8 sliders an input
// of 0.5 posts 4, 2.0 is held at the last slider, 7, and -0.3 at 0.
TEST_F (LookupNodesTest, TheFirstSampleOfACallIsPostedAsTheDisplayPosition)
{
    auto* n = load (makeChain ("root", { makeNode ("math.pack", "pack"), makeNode ("math.table", "table") }), false);
    auto& pack = dataOf<norvo::SliderPackData> (*n, "pack");
    pack.setNumSliders (8);

    const std::vector<std::pair<float, float>> packRows { { 0.5f, 4.0f }, { 2.0f, 7.0f }, { -0.3f, 0.0f } };

    for (const auto& [x, position] : packRows)
    {
        TestBlock b (1, 2);
        b.buffer.setSample (0, 0, x);
        // The second sample would post 0.1 × 8 = 0.8, which no row expects, so a node that posted
        // the last sample of a block would fail.
        b.buffer.setSample (0, 1, 0.1f);
        auto d = b.data();
        n->getNodeWithId ("pack")->process (d);
        EXPECT_EQ (pack.getLastDisplayValue(), position) << x;
    }

    auto& t = dataOf<norvo::Table> (*n, "table");
    // Past the end of the table, so the posted position is held at 1.0.
    float frame = 1.7f;
    n->getNodeWithId ("table")->processFrameMono (&frame);
    EXPECT_EQ (t.getLastDisplayValue(), 1.0f);
}

// The data lock held on another thread (a slot handing the pack over) changes no values, so a
// block looks them up rather than passing unchanged.
TEST_F (LookupNodesTest, ABlockWhileAnotherThreadHoldsThePacksDataLockReadsItsValues)
{
    auto* n = load (makeChain ("root", { makeNode ("math.pack", "pack") }), false);
    auto& pack = dataOf<norvo::SliderPackData> (*n, "pack");
    setPack (pack, { 1.0f, 1.0f });

    std::atomic<bool> writing { false }, release { false };
    std::thread writer ([&] {
        const norvo::SpinReadWriteLock::WriteScope sl (pack.getDataLock());
        writing = true;

        // Keeps the lock held, with no change to the values, until the render on the main thread
        // is over.
        while (! release.load())
            std::this_thread::yield();
    });

    // The render may only start once the lock is held; otherwise it could run before the other
    // thread gets that far and test nothing.
    while (! writing.load())
        std::this_thread::yield();

    // Both sliders are at 1.0, so a lookup gives 1.0, while a signal passed through unchanged
    // would still be 0.3.
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("pack"), { 0.3f }).block[0]), 1.0f);
    release = true;
    writer.join();
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("pack"), { 0.3f }).block[0]), 1.0f);
}

// The packs alternate between four sliders at 0.25 and one at 0.75. A block that took the size
// from one pack and the values from the other could read past the end, and one that changed packs
// midway would hold two different values.
TEST_F (LookupNodesTest, AWriterReplacingThePackWhileAudioRunsLeavesTheLastPackInUse)
{
    auto* n = load (makeChain ("root", { makeNode ("math.pack", "pack") }), false);
    auto& pack = dataOf<norvo::SliderPackData> (*n, "pack");
    std::atomic<bool> done { false };

    // Each replacement is a new buffer swapped in whole; the old one is freed at once.
    const auto replace = [&pack] (int size, float value) {
        norvo::VariantBuffer::Ptr b = new norvo::VariantBuffer (size);
        juce::FloatVectorOperations::fill (b->getWritePointer(), value, size);
        pack.swapData (b, juce::sendNotification);
    };

    std::thread writer ([&] {
        for (int i = 0; ! done.load(); ++i)
            replace ((i % 2) == 0 ? 4 : 1, (i % 2) == 0 ? 0.25f : 0.75f);

        // Written after the loop, so the final pack is known: three sliders at 0.5, a size and
        // value the loop never uses.
        replace (3, 0.5f);
    });

    TestBlock b (2, 512);
    // Counts samples, not blocks. Both channels are compared with the first sample of channel 0,
    // so channels that read different packs count as well.
    int torn = 0;

    for (int block = 0; block < 300; ++block)
    {
        for (int i = 0; i < 512; ++i)
            b.buffer.setSample (0, i, 0.6f), b.buffer.setSample (1, i, 0.6f);

        auto d = b.data();
        // Renders through the whole network, in place, which is why the buffer is filled again for
        // each block.
        n->process (d);

        // The input is constant: a block that read one pack, or none, is constant too.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                torn += b.buffer.getSample (c, i) != b.buffer.getSample (0, 0) ? 1 : 0;
    }

    done = true;
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("pack"), { 0.6f }).block[0]), 0.5f);
}

// A network rendering on one thread while another writes the pack's values whole (all at one
// value, through the pack, or into its buffer as a script's shift does) and resizes it: each block
// reads one set of the sliders, never part of two, and the last set written reaches the network.
TEST_F (LookupNodesTest, APackWrittenWholeAndResizedElsewhereWhileTheNetworkRendersIsReadAsOneSet)
{
    auto* n = load (makeChain ("root", { makeNode ("math.pack", "pack") }), false, 44100.0, 1);
    auto& pack = dataOf<norvo::SliderPackData> (*n, "pack");
    pack.setNumSliders (512);
    pack.setAllValuesTo (0.0f, juce::dontSendNotification);

    // numWrites is not a kind of write but their number, used to cycle through the kinds with step
    // % 4.
    enum class Write
    {
        allValues,
        fromEach,
        intoTheBuffer,
        resize,
        numWrites
    };

    constexpr int numSteps = 2000;
    // Gives 0.125 to 0.875 in steps of 0.125, which float holds exactly, and two steps in a row
    // never share a value. The values repeat every 7 steps and the kinds of write every 4, so
    // within 28 steps each kind meets each value.
    const auto valueOf = [] (int step) { return (float) ((step % 7) + 1) * 0.125f; };
    // Sized for the largest pack and allocated up front, so the same values serve whatever size
    // the resizes leave.
    std::vector<float> values (norvo::SliderPackData::maxNumSliders);
    norvo::VariantBuffer::Ptr source = new norvo::VariantBuffer (norvo::SliderPackData::maxNumSliders);

    // The input runs over the whole range, so a block looks every slider up: a set at one value
    // gives a block at that value.
    TestBlock b (1, 512);
    std::atomic<bool> writing { true };
    std::atomic<int> mixed { 0 };

    // Only this thread touches the block while it runs; the main thread writes the pack and reads
    // the result through the atomic counter.
    std::thread render ([&] {
        while (writing.load())
        {
            for (int i = 0; i < 512; ++i)
                b.buffer.setSample (0, i, (float) i / 512.0f);

            auto d = b.data();
            n->process (d);

            for (int i = 1; i < 512; ++i)
                if (b.buffer.getSample (0, i) != b.buffer.getSample (0, 0))
                {
                    // The break makes this a count of blocks: one differing sample is enough.
                    ++mixed;
                    break;
                }
        }
    });

    for (int step = 0; step < numSteps; ++step)
    {
        const auto v = valueOf (step);

        switch ((Write) (step % (int) Write::numWrites))
        {
            case Write::allValues: pack.setAllValuesTo (v, juce::dontSendNotification); break;
            case Write::fromEach:
                std::fill (values.begin(), values.end(), v);
                pack.setFromValues (values.data(), (int) values.size(), juce::dontSendNotification);
                break;
            case Write::intoTheBuffer:
                juce::FloatVectorOperations::fill (source->getWritePointer(), v, source->getSize());
                // Writes straight into the buffer instead of calling a setter of the pack, so the
                // renderer has to get a whole set on this route as well.
                pack.getDataBuffer()->copyFrom (*source);
                break;
            case Write::resize:
                // New sliders take the default: the set stays at one value.
                pack.setAllValuesTo (v, juce::dontSendNotification);
                pack.setDefaultValue (v);
                // The default has to be set before this call: sliders added with an older default
                // would make a block look mixed. Step 3 grows the pack to 1024, step 7 cuts it to
                // 300, and so on in turn.
                pack.setNumSliders ((step / (int) Write::numWrites) % 2 == 0 ? 1024 : 300);
                break;
            case Write::numWrites: break;
        }
    }

    // The render loop ends only on this flag, so it has to be cleared before the join.
    writing = false;
    render.join();

    EXPECT_EQ (mixed.load(), 0) << "blocks that read part of two sets";

    // 0.375 can't be mistaken for another state: the input is 0.6, and the last step, 1999, left
    // 0.625 (1999 % 7 = 4, so 5 × 0.125).
    pack.setAllValuesTo (0.375f, juce::dontSendNotification);
    EXPECT_EQ ((runPaths (*n->getNodeWithId ("pack"), { 0.6f }).block[0]), 0.375f) << "the last set must arrive";
}

TEST_F (MathNodesTest, SettersFromAnotherThreadReachEveryMathNode)
{
    const char* types[] = { "add", "sub", "mul", "div", "fmod", "intensity", "pow", "sqrt", "square", "clip", "tanh",
                            "abs", "inv", "mod_inv", "rect", "mod2sig", "sig2mod", "pi", "sin", "clear", "fill1", "map" };

    for (const bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "poly" : "mono");
        auto root = makeChain ("root", {});

        // The type name doubles as the node id, so the readers and the changes below can be looked
        // up by it.
        for (const auto* t : types)
            root.getChildWithName (Keys::Nodes).appendChild (makeNode ("math." + juce::String (t), t), nullptr);

        auto* n = load (root, poly);

        // Each operator's value as voice 0 holds it, and the map's ends from the mapping a block
        // would use (its two ranges kept apart so that both ends can be told from it).
        std::map<juce::String, std::function<double (DspNetwork&)>> readers;
        // The pointer argument only carries the operator's type into the lambda. It is null at
        // each call and never dereferenced.
        const auto addOp = [&readers, poly]<typename Op> (const char* id, Op*) {
            // An operator without a polyphonic form is the mono node in a polyphonic network too.
            readers[id] = [poly, id] (DspNetwork& net) {
                // Decided at compile time, so the 256-voice type is never named for an operator
                // without a polyphonic form; such an operator goes on to the mono read below.
                if constexpr (Op::hasPolyForm)
                    if (poly)
                        return (double) object<PolyOp<Op>> (net, id).getValues().getFirst().get();

                return (double) object<MonoOp<Op>> (net, id).getValues().getFirst().get();
            };
        };

        namespace ops = math::Operations;
        addOp ("add", (ops::add*) nullptr);
        addOp ("sub", (ops::sub*) nullptr);
        addOp ("mul", (ops::mul*) nullptr);
        addOp ("div", (ops::div*) nullptr);
        addOp ("fmod", (ops::fmod*) nullptr);
        addOp ("intensity", (ops::intensity*) nullptr);
        addOp ("pow", (ops::pow*) nullptr);
        addOp ("sqrt", (ops::sqrt*) nullptr);
        addOp ("square", (ops::square*) nullptr);
        addOp ("clip", (ops::clip*) nullptr);
        addOp ("tanh", (ops::tanh*) nullptr);
        addOp ("abs", (ops::abs*) nullptr);
        addOp ("inv", (ops::inv*) nullptr);
        addOp ("mod_inv", (ops::mod_inv*) nullptr);
        addOp ("rect", (ops::rect*) nullptr);
        addOp ("mod2sig", (ops::mod2sig*) nullptr);
        addOp ("sig2mod", (ops::sig2mod*) nullptr);
        addOp ("pi", (ops::pi*) nullptr);
        addOp ("sin", (ops::sin*) nullptr);
        addOp ("clear", (ops::clear*) nullptr);
        addOp ("fill1", (ops::fill1*) nullptr);

        const auto mapping = [] (DspNetwork& net) { return object<math::map> (net, "map").getMapping(); };
        // The readers take low + high as the distance from the input start to the input end, so
        // adding inputStart gives the end back.
        const auto inputRange = [mapping] (DspNetwork& net) { const auto m = mapping (net); return (double) (m.low + m.high); };
        // Each entry holds the lowest value to write and a reader for the same end. The starts run
        // from 0 to just under 1 and the ends from 2 or 3 upwards, so the input range is always
        // longer than 1 and the output end can be recovered from the scale.
        const std::map<juce::String, std::pair<double, std::function<double (DspNetwork&)>>> mapEnds {
            { "InputStart", { 0.0, [mapping] (DspNetwork& net) { return (double) mapping (net).inputStart; } } },
            { "InputEnd", { 2.0, [mapping, inputRange] (DspNetwork& net) { return (double) mapping (net).inputStart + inputRange (net); } } },
            { "OutputStart", { 0.0, [mapping] (DspNetwork& net) { return (double) mapping (net).outputStart; } } },
            { "OutputEnd", { 3.0, [mapping, inputRange] (DspNetwork& net) {
                                const auto m = mapping (net);
                                // The mapping keeps a scale and no output end, so the end is
                                // worked out again: 0..2 onto 0..3 has the scale 1.5, and 0 + 1.5
                                // × 2 gives 3.
                                return (double) m.outputStart + (double) m.scale * inputRange (net);
                            } } },
        };

        std::vector<ParameterChange> changes;

        for (const auto* t : types)
        {
            for (const auto& spec : n->getNodeWithId (t)->getParameterSpecs())
            {
                const auto id = spec.getId();

                if (juce::String (t) == "map")
                {
                    // The offset is copied into the function, so the stored change doesn't refer
                    // back to mapEnds. The values go up in steps of 1/64, which float holds
                    // exactly.
                    const auto& [offset, reader] = mapEnds.at (id);
                    changes.push_back ({ t, id, [offset = offset] (int i) { return offset + (double) (i % 64) / 64.0; }, reader });
                }
                else
                {
                    // The readers for operators know only Value, so an operator with another
                    // parameter ends the test here and isn't checked against the wrong field.
                    ASSERT_EQ (id, "Value") << t;
                    changes.push_back ({ t, id, [] (int i) { return (double) (i % 64) / 64.0; }, readers.at (t) });
                }
            }
        }

        EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);

        // Read from the parameter after the changes, so the check doesn't depend on which step was
        // the last.
        const auto expected = (float) n->getNodeWithId ("add")->getParameterFromName ("Value")->getValue();
        // The readers above look at the first slot only. Slot 42 shows that a parameter write
        // reaches the other voices too.
        const auto got = poly ? object<PolyOp<math::Operations::add>> (*n, "add").getValues()[42].get()
                              : object<MonoOp<math::Operations::add>> (*n, "add").getValues().getFirst().get();
        EXPECT_EQ (got, expected);

        const auto end = (float) n->getNodeWithId ("map")->getParameterFromName ("OutputEnd")->getValue();
        const auto start = (float) n->getNodeWithId ("map")->getParameterFromName ("OutputStart")->getValue();
        EXPECT_EQ (object<math::map> (*n, "map").getMapping().outputStart, start);
        // derive turns the four ends into a mapping, so running it on the final parameter values
        // gives the scale the node must hold. A scale left over from an earlier write of either
        // end would differ.
        EXPECT_EQ (object<math::map> (*n, "map").getMapping().scale,
                   math::map::derive (object<math::map> (*n, "map").getMapping().inputStart,
                                      (float) n->getNodeWithId ("map")->getParameterFromName ("InputEnd")->getValue(), start, end)
                       .scale);
    }
}
} // namespace
} // namespace patchgraph::test
