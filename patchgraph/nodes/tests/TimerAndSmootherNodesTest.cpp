/*
 * Runs timer, smoother and resetter nodes inside small networks and checks which values they send
 * on which call. A network is built from node descriptions, attach puts a recorder behind a node's
 * output, and parameters are set by name or on the node object before blocks are processed. The
 * recorder gathers values until they are taken, so startup output is drained before the part under
 * test. Time advances in whole blocks, and the expected call numbers and step values follow from
 * 512 samples per block at 44.1 kHz unless a test sets its own.
 */
#include "patchgraph/nodes/control/SmoothedParameter.h"
#include "patchgraph/nodes/control/TimerNode.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

#include <algorithm>

namespace patchgraph::test
{
namespace
{
using TimerNodeTest = ControlNetworkTest;

// The calls (counted from 1) at which something was sent, and what.
std::vector<std::pair<int, double>> sentAt (const std::vector<std::vector<double>>& calls)
{
    // A call that sent nothing adds no pair, and one that sent several values adds several pairs
    // with the same number, so comparing the result also reveals missing and doubled values.
    std::vector<std::pair<int, double>> s;

    for (size_t i = 0; i < calls.size(); ++i)
        for (auto v : calls[i])
            s.emplace_back ((int) i + 1, v);

    return s;
}

TEST_F (TimerNodeTest, PingTicksEveryIntervalCountedInBlocksAfterTheResetTick)
{
    auto* n = build ({ makeNode ("control.timer", "t") }, false);
    attach (*n, "t");
    n->getNodeWithId ("t")->reset();
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 });

    // The interval is 500 ms, or 22050 samples. 44 blocks make 22528 samples, the first count to
    // reach it, and the 478 left over go towards the next tick: 87 blocks are 44544 samples, just
    // past 44100. Starting again from a full interval would put the second tick on call 88.
    EXPECT_EQ (sentAt (valuesPerCall (*n, 90)), (std::vector<std::pair<int, double>> { { 44, 1.0 }, { 87, 1.0 } }));
}

TEST_F (TimerNodeTest, IntervalFollowsTheSampleRateOfEveryPreparation)
{
    auto* n = build ({ makeNode ("control.timer", "t") }, false, 48000.0);
    auto& timer = object<control::timer<1>> (*n, "t");
    EXPECT_EQ (timer.getSamplesBetweenTicks(), 24000);

    // The interval is kept in milliseconds and converted again here: 500 ms is 24000 samples at 48
    // kHz and 48000 at 96 kHz.
    n->prepareToPlay (96000.0, 512.0);
    EXPECT_EQ (timer.getSamplesBetweenTicks(), 48000);

    // An interval of 0 ticks on every block once the countdown restarts.
    setParameter (*n, "t", "Interval", 0.0);
    attach (*n, "t");
    n->getNodeWithId ("t")->reset();
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 });
    EXPECT_EQ (sentAt (valuesPerCall (*n, 2)), (std::vector<std::pair<int, double>> { { 1, 1.0 }, { 2, 1.0 } }));
}

TEST_F (TimerNodeTest, ModesGiveTheirValuesAndAnInactiveTimerStillSendsItsResetTick)
{
    auto* n = build ({ withProperty (makeNode ("control.timer", "t"), Keys::Mode, "Toggle") }, false);
    setParameter (*n, "t", "Interval", 0.0);
    attach (*n, "t");
    n->getNodeWithId ("t")->reset();
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 });
    // Reset sends 1 and leaves the toggle there, so the first tick gives 0. With an interval of 0
    // a tick falls on each call, so one call is enough to see what a mode sends.
    EXPECT_EQ (sentAt (valuesPerCall (*n, 3)), (std::vector<std::pair<int, double>> { { 1, 0.0 }, { 2, 1.0 }, { 3, 0.0 } }));

    // Mode names are matched with their case: "ping" is not "Ping" and sends 0, as "Custom" does
    // here.
    for (const auto* mode : { "Custom", "ping" })
    {
        setMode (*n->getNodeWithId ("t"), mode);
        EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 0.0 }) << mode;
    }

    setMode (*n->getNodeWithId ("t"), "Random");
    const auto v = valuesPerCall (*n, 1)[0];
    // Stops the test before v[0] is read from an empty vector.
    ASSERT_EQ (v.size(), 1u);
    EXPECT_TRUE (v[0] >= 0.0 && v[0] < 1.0);

    setMode (*n->getNodeWithId ("t"), "Ping");
    // Switching Active off restarts the timer: its tick of 1 waits for the next call, and nothing
    // follows it although the interval is still 0.
    setParameter (*n, "t", "Active", 0.0);
    EXPECT_EQ (recorder.take(), std::vector<double>()); // sent with the next call
    EXPECT_EQ (valuesPerCall (*n, 3), (std::vector<std::vector<double>> { { 1.0 }, {}, {} }));

    n->getNodeWithId ("t")->reset();
    EXPECT_EQ (recorder.take(), std::vector<double> { 1.0 });
}

// Long sessions: the countdown of an interval shorter than a block falls behind on every block.
TEST_F (TimerNodeTest, AShortIntervalStillTicksOnEveryBlockPastTwoToThe31Samples)
{
    auto* n = build ({ makeNode ("control.timer", "t") }, false);
    setParameter (*n, "t", "Interval", 1.0);
    auto& timer = object<control::timer<1>> (*n, "t");
    ASSERT_EQ (timer.getSamplesBetweenTicks(), 44);

    // Blocks of 2^20 samples against an interval of 44 put the countdown about a million samples
    // further behind each time. 3 × 2^31 samples take 6144 such blocks, and a backlog summed in a
    // 32-bit int would overflow after roughly 2048.
    constexpr int blockSize = 1 << 20;
    BlockData block;
    block.numSamples = blockSize;
    std::int64_t counted = 0;
    int silentBlocks = 0;
    double v = 0.0;
    // Takes a tick that may already be waiting, so the loop counts only what its own blocks cause.
    timer.handleModulation (v);

    while (counted < (std::int64_t (3) << 31))
    {
        timer.process (block);
        counted += blockSize;
        silentBlocks += timer.handleModulation (v) ? 0 : 1;
    }

    EXPECT_EQ (silentBlocks, 0);

    // A longer interval set afterwards takes effect at once instead of paying off a backlog.
    setParameter (*n, "t", "Interval", 2000.0);
    block.numSamples = 512;
    int ticks = 0;

    // 2000 ms is 88200 samples and 200 blocks of 512 are 102400, so there is room for one tick or
    // two. A backlog of billions of samples would give a tick on each block instead.
    for (int i = 0; i < 200; ++i)
    {
        timer.process (block);
        ticks += timer.handleModulation (v) ? 1 : 0;
    }

    EXPECT_LE (ticks, 2);
}

TEST_F (TimerNodeTest, HugeIntervalsAndRatesConvertWithoutOverflow)
{
    struct Case
    {
        double rate, ms;
        std::int64_t samples;
    };

    // A million seconds at 768 kHz is 768000000000 samples, which needs 64 bits. The product for
    // 1e300 ms fits no integer, and converting such a double is undefined, so the limit has to act
    // before the cast. A negative interval becomes 0.
    const Case cases[] = {
        { 768000.0, 1.0e9, 768000000000ll },
        { 768000.0, 1.0e300, control::timer<1>::maxSamplesBetweenTicks },
        { 44100.0, -5.0, 0 },
        { 44100.0, 2000.0, 88200 },
    };

    for (const auto& c : cases)
    {
        auto* n = build ({ makeNode ("control.timer", "t") }, false, c.rate);
        auto& timer = object<control::timer<1>> (*n, "t");
        timer.setInterval (c.ms);
        EXPECT_EQ (timer.getSamplesBetweenTicks(), c.samples) << c.ms << " ms at " << c.rate;
    }
}

//==============================================================================
using SmoothedParameterTest = ControlNetworkTest;

TEST_F (SmoothedParameterTest, LinearRampReachesTheTargetInNineBlocksOf100Milliseconds)
{
    auto* n = build ({ makeNode ("control.smoothed_parameter", "s") }, false);
    attach (*n, "s");
    valuesPerCall (*n, 2);
    // 100 ms is 4410 samples, or 8.6 blocks, which makes 9 steps.
    EXPECT_EQ (object<control::smoothed_parameter<1>> (*n, "s").getSmootherObject()->getRamp().getNumSteps(), 9);

    setParameter (*n, "s", "Value", 1.0);
    const auto calls = valuesPerCall (*n, 12);
    // The first step after a new target is the ramp's starting value, 0, which is the output
    // already, so nothing goes out. The steps after it give 1/9, 2/9 and so on, and calls[9] must
    // be exactly 1, with no rounding error left from the additions.
    EXPECT_TRUE (calls[0].empty());

    for (int k = 1; k <= 8; ++k)
    {
        ASSERT_EQ (calls[(size_t) k].size(), 1u) << k;
        EXPECT_FLOAT_EQ ((float) calls[(size_t) k][0], (float) k / 9.0f) << k;
    }

    EXPECT_EQ (calls[9], std::vector<double> { 1.0 });
    EXPECT_TRUE (calls[10].empty() && calls[11].empty());
}

TEST_F (SmoothedParameterTest, LowPassApproachesGeometricallyThenSnapsToTheTarget)
{
    auto* n = build ({ withProperty (makeNode ("control.smoothed_parameter", "s"), Keys::Mode, "Low Pass") }, false);
    attach (*n, "s");
    valuesPerCall (*n, 1);
    setParameter (*n, "s", "Value", 1.0);

    const auto x = object<control::smoothed_parameter<1>> (*n, "s").getSmootherObject()->getLowPass().getPole();
    // The value equals exp(-2π × 10 × 512 / 44100) = exp(-0.7295): a 10 Hz low pass stepped once
    // per block, 10 Hz being the inverse of 100 ms.
    EXPECT_NEAR (x, 0.4822, 1.0e-4);

    const auto calls = valuesPerCall (*n, 14);
    size_t k = 0;

    // After k + 1 steps the distance left is the pole to the power k + 1, so the output goes
    // 0.518, 0.768, 0.888. The loop ends at the exact 1.0 of the snap, and it tests for an empty
    // call before reading the first value.
    for (; k < calls.size() && ! calls[k].empty() && calls[k][0] != 1.0; ++k)
        EXPECT_NEAR (calls[k][0], 1.0 - std::pow ((double) x, (double) (k + 1)), 1.0e-5) << k;

    ASSERT_LT (k, calls.size());
    EXPECT_EQ (calls[k], std::vector<double> { 1.0 });
    // The snap may not come early: after eight steps the distance is about 0.003, so the final
    // jump is no larger than that.
    EXPECT_GE (k, 8u);

    for (++k; k < calls.size(); ++k)
        EXPECT_TRUE (calls[k].empty());
}

TEST_F (SmoothedParameterTest, EnabledAtHalfIsOffAndSwitchingOnJumpsToTheTarget)
{
    auto* n = build ({ makeNode ("control.smoothed_parameter", "s") }, false);
    attach (*n, "s");
    valuesPerCall (*n, 1);

    // 0.5 counts as off. The value set meanwhile is kept as the target though nothing is sent, and
    // switching on sends 0.6 in one call instead of ramping up from 0.
    setParameter (*n, "s", "Enabled", 0.5);
    setParameter (*n, "s", "Value", 0.6);
    EXPECT_EQ (sentAt (valuesPerCall (*n, 3)), (std::vector<std::pair<int, double>> {}));

    setParameter (*n, "s", "Enabled", 1.0);
    const auto calls = valuesPerCall (*n, 2);
    ASSERT_EQ (calls[0].size(), 1u);
    EXPECT_FLOAT_EQ ((float) calls[0][0], 0.6f);
    EXPECT_TRUE (calls[1].empty());

    // A new mode takes the target at once.
    setParameter (*n, "s", "Value", 0.2);
    // Two calls take the ramp only from 0.6 to 0.6 - 0.4 / 9, about 0.556, so the 0.2 after the
    // mode change is a jump and not the ramp's own end.
    valuesPerCall (*n, 2);
    setMode (*n->getNodeWithId ("s"), "NoSmoothing");
    const auto jumped = valuesPerCall (*n, 2);
    ASSERT_EQ (jumped[0].size(), 1u);
    EXPECT_FLOAT_EQ ((float) jumped[0][0], 0.2f);
    EXPECT_TRUE (jumped[1].empty());
}

TEST_F (SmoothedParameterTest, PolyphonicRetargetInsideAVoiceMovesThatVoiceOnly)
{
    auto* n = build ({ withProperty (makeNode ("control.smoothed_parameter", "s"), Keys::Mode, "NoSmoothing") }, true);
    attach (*n, "s");
    auto& node = object<control::smoothed_parameter<256>> (*n, "s");

    {
        // The scope makes voice 2 the current one while the target is set, and it closes before
        // the block for voice 7 is processed.
        const DspNetwork::VoiceScope voice (*n, 2);
        node.setValue (0.5);
    }

    // The no-smoothing policy keeps one value for all voices; the ramp keeps one per voice.
    processBlock (*n, 7);
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.5 });

    setMode (*n->getNodeWithId ("s"), "Linear Ramp");
    // 1 ms is shorter than a block of 512 samples (11.6 ms), so a voice reaches a new target in
    // the first block it processes.
    setParameter (*n, "s", "SmoothingTime", 1.0);
    setParameter (*n, "s", "Value", 0.0);
    // Brings voices 2 and 7 to rest at 0 and drops what they sent, so a value recorded later comes
    // from the change to voice 2.
    processBlock (*n, 2);
    processBlock (*n, 7);
    recorder.take();

    {
        const DspNetwork::VoiceScope voice (*n, 2);
        node.setValue (0.25);
    }

    processBlock (*n, 7);
    EXPECT_TRUE (recorder.take().empty());
    processBlock (*n, 2);
    EXPECT_EQ (recorder.take(), std::vector<double> { 0.25 });
}

TEST_F (SmoothedParameterTest, EveryFormShowsItsOutputThroughTheSharedBase)
{
    struct Case
    {
        const char* path;
        bool polyphonic;
        std::function<control::smoothed_parameter_base&(DspNetwork&)> get;
    };

    // The written return type makes each lambda hand out the node itself as its base; a deduced
    // one would drop the reference and ask for a copy.
    const Case cases[] = {
        { "control.smoothed_parameter", false, [] (DspNetwork& n) -> control::smoothed_parameter_base& { return object<control::smoothed_parameter<1>> (n, "s"); } },
        { "control.smoothed_parameter", true, [] (DspNetwork& n) -> control::smoothed_parameter_base& { return object<control::smoothed_parameter<256>> (n, "s"); } },
        { "control.smoothed_parameter_unscaled", false, [] (DspNetwork& n) -> control::smoothed_parameter_base& { return object<control::smoothed_parameter_unscaled<1>> (n, "s"); } },
    };

    for (const auto& c : cases)
    {
        auto* n = build ({ withProperty (makeNode (c.path, "s"), Keys::Mode, "NoSmoothing") }, c.polyphonic);
        attach (*n, "s");
        auto* smoother = c.get (*n).getSmootherObject();
        ASSERT_NE (smoother, nullptr) << c.path;
        processBlock (*n);
        // Reading the flag also clears it. This call removes the change left by the first block,
        // so the true below belongs to 0.75 and the false after it shows the clearing.
        smoother->takeChanged();

        setParameter (*n, "s", "Value", 0.75);
        processBlock (*n);
        EXPECT_FLOAT_EQ (smoother->getLastValue(), 0.75f) << c.path;
        EXPECT_TRUE (smoother->takeChanged()) << c.path;
        EXPECT_FALSE (smoother->takeChanged()) << c.path;
    }
}

TEST_F (SmoothedParameterTest, UnscaledFormPassesValuesInTheTargetsUnits)
{
    auto* n = build ({ withProperty (connectedTo (makeNode ("control.smoothed_parameter_unscaled", "s"), "f", "Freq"), Keys::Mode, "NoSmoothing"),
                       makeNode ("core.test_filter", "f") },
                     false);
    // The unscaled form hands 440 to Freq as it is. The scaled form below takes its value as a
    // position within the target's range, where 1 is the top, 20000.
    setParameter (*n, "s", "Value", 440.0);
    processBlock (*n);
    EXPECT_EQ (object<TestFilter> (*n, "f").freq, 440.0);

    auto* scaled = build ({ withProperty (connectedTo (makeNode ("control.smoothed_parameter", "s"), "f", "Freq"), Keys::Mode, "NoSmoothing"),
                            makeNode ("core.test_filter", "f") },
                          false);
    setParameter (*scaled, "s", "Value", 1.0);
    processBlock (*scaled);
    EXPECT_EQ (object<TestFilter> (*scaled, "f").freq, 20000.0);
}

TEST_F (SmoothedParameterTest, ResetterSendsTheBottomThenTheTopOfItsTargetsRange)
{
    auto* n = build ({ connectedTo (makeNode ("control.resetter", "r"), "f", "Freq"), makeNode ("core.test_filter", "f") }, false);
    auto& filter = object<TestFilter> (*n, "f");

    // Between the connection and the holder: what the target holds after each value.
    struct Tap
    {
        // A static function that gets its object as a void pointer, the form dynamic_base is given
        // below. It passes the value on first and reads freq afterwards, so seen holds what the
        // target made of each value.
        static void forward (void* o, double v)
        {
            auto& t = *static_cast<Tap*> (o);
            t.connection->send (v);
            t.seen.push_back (t.filter->freq);
        }

        parameter::dynamic_base::Ptr connection;
        TestFilter* filter;
        std::vector<double> seen;
    };

    auto& holder = *source (*n, "r").getOutputHolder();
    // The tap takes its own Ptr to the connection before the holder is given the replacement, so
    // there is still a live connection to forward to.
    Tap tap { holder.getTarget(), &filter, {} };
    ASSERT_NE (tap.connection, nullptr);
    holder.setParameter (nullptr, new parameter::dynamic_base (&tap, Tap::forward));
    // Drops whatever installing the new parameter may have sent.
    tap.seen.clear();

    for (const double v : { 1.0, 0.0 })
        setParameter (*n, "r", "Value", v);

    // Both sets give the same pair, 20 then 20000: the resetter acts on being set and not on the
    // value, so setting 0 ends at the top as well.
    EXPECT_EQ (tap.seen, (std::vector<double> { 20.0, 20000.0, 20.0, 20000.0 }));
    EXPECT_EQ (filter.freq, 20000.0);
}

// A value past float's range is held at the range's end, and a sound value after it is reached
// in every mode; the rows without such a value are the control.
TEST_F (SmoothedParameterTest, AValuePastFloatsRangeDoesNotStopLaterValues)
{
    struct Case
    {
        const char* mode;
        double first;
    };

    // The largest float is about 3.4e38, so 1e39 and 1e300 would become infinity in a plain
    // conversion. A low pass feeds its output back, and an infinity, or the NaN that follows from
    // it, would never leave it. 3.0e38 still fits but lies close to the end.
    const Case cases[] = {
        { "NoSmoothing", 1.0e39 },
        { "Linear Ramp", 1.0e39 },
        { "Low Pass", 1.0e39 },
        { "Low Pass", -1.0e39 },
        { "Linear Ramp", 1.0e300 },
        { "Low Pass", 1.0e300 },
        { "Low Pass", 3.0e38 },
        { "NoSmoothing", 0.9 },
        { "Linear Ramp", 0.9 },
        { "Low Pass", 0.9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " after " + juce::String (c.first));
        auto* n = build ({ withProperty (makeNode ("control.smoothed_parameter_unscaled", "s"), Keys::Mode, c.mode) }, false);
        attach (*n, "s");
        valuesPerCall (*n, 1);

        // Long enough for the low pass to come near its target.
        setParameter (*n, "s", "Value", c.first);
        auto calls = valuesPerCall (*n, 200);
        setParameter (*n, "s", "Value", 0.5);
        // The low pass multiplies the distance by 0.4822 per step. From 3.4e38 down to 1 that
        // takes about 122 steps, so 300 calls leave enough room to arrive at 0.5.
        const auto after = valuesPerCall (*n, 300);
        calls.insert (calls.end(), after.begin(), after.end());

        std::vector<double> sent;

        for (const auto& call : calls)
            sent.insert (sent.end(), call.begin(), call.end());

        EXPECT_TRUE (std::all_of (sent.begin(), sent.end(), [] (double v) { return std::isfinite (v); }));
        // The -1 makes the check fail when nothing was sent, where back() on an empty vector would
        // be undefined.
        EXPECT_FLOAT_EQ (sent.empty() ? -1.0f : (float) sent.back(), 0.5f);
    }
}

// Sets and resets that come between two steps act in the order they came: a reset jumps to the
// target set before it, and a later set moves on from there.
TEST_F (SmoothedParameterTest, ASetAResetAndASetBetweenTwoStepsAreTakenInOrder)
{
    struct Case
    {
        const char* mode;
        std::vector<double> sets; // a reset follows the first
    };

    // The last row of each mode is the control: a set then a reset.
    const Case cases[] = { { "Linear Ramp", { 0.8, 0.4 } }, { "Low Pass", { 0.8, 0.4 } }, { "Linear Ramp", { 0.8 } }, { "Low Pass", { 0.8 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String ((int) c.sets.size()) + " sets");
        auto* n = build ({ withProperty (makeNode ("control.smoothed_parameter", "s"), Keys::Mode, c.mode) }, false);
        attach (*n, "s");
        auto& node = object<control::smoothed_parameter<1>> (*n, "s");
        setParameter (*n, "s", "Value", 0.2);
        // 300 calls bring either mode to rest at 0.2, well away from the values set next.
        valuesPerCall (*n, 300);

        // No block is processed between these calls, so the smoother meets the set, the reset and
        // a possible second set together at its next step.
        node.setValue (c.sets[0]);
        node.reset();

        for (size_t i = 1; i < c.sets.size(); ++i)
            node.setValue (c.sets[i]);

        // The ramp's first step is where it starts; the low pass takes a step from there.
        const auto pole = node.getSmootherObject()->getLowPass().getPole();
        // juce::String compares the text; == between two const char pointers would compare
        // addresses.
        const auto lowPass = juce::String (c.mode) == "Low Pass";
        // For 0.8 then 0.4 the low pass gives 0.4 × 0.5178 + 0.8 × 0.4822, about 0.593, one step
        // on from the reset's 0.8. With a single set both modes send 0.8 itself. || binds tighter
        // than ?:, so the whole "one set or no low pass" test picks the 0.8.
        const auto firstOutput = c.sets.size() == 1 || ! lowPass ? 0.8f : 0.4f * (1.0f - pole) + 0.8f * pole;
        const auto calls = valuesPerCall (*n, 300);
        ASSERT_FALSE (calls[0].empty());
        EXPECT_NEAR ((float) calls[0].back(), firstOutput, 1.0e-6f);

        std::vector<double> sent;

        for (const auto& call : calls)
            sent.insert (sent.end(), call.begin(), call.end());

        EXPECT_FLOAT_EQ ((float) sent.back(), (float) c.sets.back());
    }

    // A reset then a set: the ramp starts from where the output was.
    auto* n = build ({ makeNode ("control.smoothed_parameter", "s") }, false);
    attach (*n, "s");
    auto& node = object<control::smoothed_parameter<1>> (*n, "s");
    setParameter (*n, "s", "Value", 0.2);
    valuesPerCall (*n, 20);
    node.reset();
    node.setValue (0.4);
    const auto calls = valuesPerCall (*n, 20);
    ASSERT_FALSE (calls[0].empty());
    // 0.2 is sent although the output was there already, because the reset makes the next value go
    // out; after a plain new target the ramp's first call stays empty. The step after it is 0.2 +
    // 0.2 / 9, about 0.2222.
    EXPECT_FLOAT_EQ ((float) calls[0].back(), 0.2f);
    EXPECT_FLOAT_EQ ((float) calls[1].back(), 0.2f + 0.2f / 9.0f);
}

TEST_F (SmoothedParameterTest, TimerAndSmootherSettersFromAnotherThreadAllocateNothingAndTheLastValueStays)
{
    for (const bool poly : { false, true })
    {
        auto* n = build ({ makeNode ("control.timer", "t"), makeNode ("control.smoothed_parameter", "s"),
                           withProperty (makeNode ("control.smoothed_parameter_unscaled", "u"), Keys::Mode, "Low Pass"), makeNode ("control.resetter", "r") },
                         poly);
        // Each read from the node: the timer's record of voice 0 and the target that waits in
        // the active smoother's voice, which a disabled smoother takes once it steps again.
        const auto readers = []<int NV> (std::integral_constant<int, NV>) {
            // NV is deduced from the argument, 1 for the monophonic network and 256 for the
            // polyphonic one, and has to match the node type that was built. auto& hands out the
            // node itself; plain auto would ask for a copy.
            const auto timerOf = [](DspNetwork & net) -> auto& { return object<control::timer<NV>> (net, "t"); };
            const auto smootherOf = [](DspNetwork & net, const char* id) -> const auto&
            {
                // Both returns have to agree for the return type to be deduced, which works
                // because the scaled and the unscaled node share one smoother type.
                if (juce::String (id) == "s")
                    return *object<control::smoothed_parameter<NV>> (net, id).getSmootherObject();

                return *object<control::smoothed_parameter_unscaled<NV>> (net, id).getSmootherObject();
            };
            // The inner closures live on in the returned list after this function ends, so they
            // capture smootherOf and id by value. id points to a string literal, which lasts for
            // the whole run.
            const auto target = [smootherOf] (const char* id) {
                return [smootherOf, id] (DspNetwork& net) {
                    // Ramp and low pass each keep a target of their own, so the reader has to ask
                    // the one in use: the low pass for "u", the ramp for "s", which stays in its
                    // default mode.
                    const auto& s = smootherOf (net, id);
                    return s.getModeIndex() == smoothers::dynamic<NV>::LowPass ? s.getLowPass().getVoice (0).handover.getTarget()
                                                                               : s.getRamp().getVoice (0).handover.getTarget();
                };
            };
            const auto time = [smootherOf] (const char* id) { return [smootherOf, id] (DspNetwork& net) { return smootherOf (net, id).getSmoothingTime(); }; };

            // The resetter sends an impulse for any value and keeps none.
            return std::vector<ParameterChange> {
                { "t", "Active", [] (int i) { return (double) (i % 2); }, [timerOf] (DspNetwork& net) { return timerOf (net).isActive() ? 1.0 : 0.0; } },
                { "t", "Interval", [] (int i) { return (double) (i % 40); }, [timerOf] (DspNetwork& net) { return (double) timerOf (net).getSamplesBetweenTicks(); },
                  [] (double ms) { return std::nearbyint (ms * 0.001 * 44100.0); } },
                { "s", "Value", [] (int i) { return (i % 10) * 0.1; }, target ("s") },
                { "s", "SmoothingTime", [] (int i) { return 1.0 + i % 200; }, time ("s") },
                { "s", "Enabled", [] (int i) { return i % 5 == 0 ? 0.0 : 1.0; },
                  [smootherOf] (DspNetwork& net) { return smootherOf (net, "s").isEnabled() ? 1.0 : 0.0; } },
                { "u", "Value", [] (int i) { return (i % 10) * 0.1; }, target ("u") },
                { "u", "SmoothingTime", [] (int i) { return 1.0 + i % 200; }, time ("u") },
                { "r", "Value", [] (int i) { return (double) (i % 2); }, unusedByTheNode },
            };
        };

        // The Interval row is set in milliseconds but read back in samples, so it carries a
        // conversion: 39 ms at 44.1 kHz is 1719.9, rounded to 1720.
        const auto changes = poly ? readers (std::integral_constant<int, 256>()) : readers (std::integral_constant<int, 1>());

        EXPECT_EQ (allocationsWhileChanging (*n, changes), 0) << (poly ? "poly" : "mono");
    }
}
} // namespace
} // namespace patchgraph::test
