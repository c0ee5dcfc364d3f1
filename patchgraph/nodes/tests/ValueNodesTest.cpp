/*
 * Checks control nodes that convert, forward, toggle or randomise a value by the numbers they put
 * out. The conversion table calls the formulas directly; the other checks build a small network,
 * push a value in through setValue or setParameter, and read the result from the recorder, a
 * target filter's field or the node's own parameter. The recorder is attached before the input is
 * sent, and each take() is expected to return just what arrived since the last one.
 */
#include "patchgraph/nodes/control/ValueNodes.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

#include <cmath>
#include <limits>

namespace patchgraph::test
{
namespace
{
using ValueNodesTest = ControlNetworkTest;
using C = conversion_logic::dynamic;

TEST_F (ValueNodesTest, ConvertsEachModeAndSendsNoResultThatIsNotFinite)
{
    // Midi2Freq takes the note number divided by 127, so 69/127 gives 440 Hz. Inputs outside 0 to
    // 1 are not clamped (2.0 is note 254), and NaN counts as note 0. Mode -1 converts nothing and
    // hands 0.7 back.
    struct Row
    {
        int mode;
        double x, rate, expected;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Worked out by hand from the unit definitions.
    const Row rows[] = {
        { C::Ms2Freq, 500.0, 0.0, 2.0 },
        { C::Ms2Freq, 0.0, 0.0, 0.0 },
        { C::Freq2Ms, 2.0, 0.0, 500.0 },
        { C::Freq2Samples, 441.0, 44100.0, 100.0 },
        { C::Freq2Samples, 0.001, 44100.0, 0.0 },
        { C::Ms2Samples, 10.0, 48000.0, 480.0 },
        { C::Samples2Ms, 480.0, 48000.0, 10.0 },
        { C::Samples2Ms, 480.0, 0.0, 0.0 },
        { C::Ms2BPM, 500.0, 0.0, 120.0 },
        { C::Ms2BPM, 0.5, 0.0, 60000.0 },
        { C::Pitch2St, 2.0, 0.0, 12.0 },
        { C::St2Pitch, 12.0, 0.0, 2.0 },
        { C::Pitch2Cent, 2.0, 0.0, 1200.0 },
        { C::Cent2Pitch, 1200.0, 0.0, 2.0 },
        { C::Midi2Freq, 69.0 / 127.0, 0.0, 440.0 },
        { C::Midi2Freq, 60.0 / 127.0, 0.0, 261.6255653005986 },
        { C::Midi2Freq, nan, 0.0, 440.0 * std::pow (2.0, -69.0 / 12.0) },
        { C::Midi2Freq, 2.0, 0.0, 440.0 * std::pow (2.0, (254.0 - 69.0) / 12.0) },
        { C::Midi2Freq, -3.0, 0.0, 440.0 * std::pow (2.0, (-381.0 - 69.0) / 12.0) },
        { C::Midi2Freq, -1.0e12, 0.0, 0.0 },
        { C::Freq2Norm, 20000.0, 0.0, 1.0 },
        { C::Gain2dB, 1.0, 0.0, 0.0 },
        { C::Gain2dB, 0.5, 0.0, -6.020599913279624 },
        { C::Gain2dB, 0.000001, 0.0, -100.0 },
        { C::Gain2dB, nan, 0.0, -100.0 },
        { C::db2Gain, -6.0, 0.0, 0.5011872336272722 },
        { C::db2Gain, -100.0, 0.0, 0.0 },
        { -1, 0.7, 0.0, 0.7 },
    };

    // The tolerance grows with expected values above 1: 60000 may be off by 0.00006, while 0.5
    // keeps the plain 1e-9.
    for (const auto& r : rows)
        EXPECT_NEAR (C::convert (r.mode, r.x, r.rate), r.expected, 1.0e-9 * juce::jmax (1.0, std::abs (r.expected)))
            << C::getModeNames()[r.mode] << " of " << r.x;

    auto* n = build ({ makeNode ("control.converter", "cv") }, false, 48000.0);
    attach (*n, "cv");

    // The logarithm of a zero ratio is minus infinity and that of a negative one NaN, while 1.0e12
    // overflows the power of two; the node must send nothing for any of them.
    const struct
    {
        const char* mode;
        std::vector<double> inputs;
    } infinite[] = { { "Pitch2St", { 0.0, -1.0, nan } }, { "Pitch2Cent", { 0.0, -1.0, nan } }, { "Midi2Freq", { 1.0e12 } } };

    for (const auto& c : infinite)
    {
        setMode (*n->getNodeWithId ("cv"), c.mode);

        for (const auto x : c.inputs)
            object<control::converter> (*n, "cv").setValue (x);

        EXPECT_TRUE (recorder.take().empty()) << c.mode;
    }
}

TEST_F (ValueNodesTest, APrepareAtANewRateSendsTheLastInputAgain)
{
    auto* n = build ({ makeNode ("control.converter", "cv") }, false, 44100.0);
    setMode (*n->getNodeWithId ("cv"), "Ms2Samples");
    attach (*n, "cv");
    object<control::converter> (*n, "cv").setValue (10.0);
    EXPECT_EQ (recorder.take(), std::vector<double> { 441.0 });

    // No input is set again here: the node must have kept the 10 ms, which is 441 samples at 44.1
    // kHz and 480 at 48 kHz.
    object<control::converter> (*n, "cv").prepare ({ 48000.0, 512, 2 });
    EXPECT_EQ (recorder.take(), std::vector<double> { 480.0 });
}

TEST_F (ValueNodesTest, ForwardersToggleAndRandomReachTheirTargetsInTheirOwnUnits)
{
    // "Freq" runs from 20 to 20000, "Gain" from 0 to 1 (stretched to 0..100 below).
    auto* n = build ({ connectedTo (makeNode ("control.normaliser", "norm"), "f", "Gain"), connectedTo (makeNode ("control.unscaler", "raw"), "f", "Freq"),
                       connectedTo (makeNode ("control.input_toggle", "toggle"), "g", "Freq"),
                       connectedTo (makeNode ("control.random", "rnd"), "r", "Freq"), makeNode ("core.test_filter", "f"),
                       makeNode ("core.test_filter", "g"), makeNode ("core.test_filter", "r") },
                     false);
    auto gain = n->getNodeWithId ("f")->getParameterFromName ("Gain")->getTreeWithValue();
    // With the range at 0 to 100, a normalised 0.5 has to arrive as 50; in a 0 to 1 range it would
    // look the same as an unscaled value.
    gain.setProperty (Keys::MaxValue, 100.0, nullptr);

    setParameter (*n, "norm", "Value", 0.5);
    EXPECT_DOUBLE_EQ (nodeObject<TestFilter> (*n, "f").gain, 50.0);
    setParameter (*n, "raw", "Value", 440.0);
    EXPECT_DOUBLE_EQ (nodeObject<TestFilter> (*n, "f").freq, 440.0);

    setParameter (*n, "toggle", "Value1", 300.0);
    setParameter (*n, "toggle", "Value2", 700.0);
    setParameter (*n, "toggle", "Input", 0.5);
    EXPECT_DOUBLE_EQ (nodeObject<TestFilter> (*n, "g").freq, 700.0);
    // Value1 is not selected now, so its change must be stored without reaching the filter; it
    // shows as 310 once Input drops to 0.
    setParameter (*n, "toggle", "Value1", 310.0);
    EXPECT_DOUBLE_EQ (nodeObject<TestFilter> (*n, "g").freq, 700.0);
    setParameter (*n, "toggle", "Input", 0.0);
    EXPECT_DOUBLE_EQ (nodeObject<TestFilter> (*n, "g").freq, 310.0);

    for (int i = 0; i < 50; ++i)
    {
        object<control::random> (*n, "rnd").setValue (0.5);
        const auto f = nodeObject<TestFilter> (*n, "r").freq;
        EXPECT_TRUE (f >= 20.0 && f < 20000.0) << f;
    }
}

TEST_F (ValueNodesTest, RandomValuesDrawnOnTwoThreadsAtOnceStayInRangeAndDiffer)
{
    auto* n = build ({ makeNode ("control.random", "rnd") }, false);
    auto& node = object<control::random> (*n, "rnd");
    std::vector<double> a, b;

    // Each thread fills its own vector, but a value read back may be the other thread's latest
    // draw, since both go through one parameter.
    const auto draw = [&node] (std::vector<double>& into) {
        for (int i = 0; i < 2000; ++i)
        {
            node.setValue (0.0);
            into.push_back (node.getParameter().getLastValue());
        }
    };

    std::thread other ([&] { draw (a); });
    draw (b);
    other.join();

    for (const auto& values : { a, b })
        for (auto v : values)
            EXPECT_TRUE (v >= 0.0 && v < 1.0) << v;

    EXPECT_NE (a, b);
}
} // namespace
} // namespace patchgraph::test
