/*
 * Checks the time stretcher and its stored options through their visible results: exact frame
 * counts, measured pitch, allocation counts, finite samples and values that survive a round trip.
 * The audio tests push fixed output blocks of 512 frames through a stretcher and vary how many
 * input frames go with them, so speed is simply the ratio of input to output. The pitch test
 * measures a sine run with an FFT helper, while the allocation tests wrap only the calls meant for
 * the audio thread in the counter, after setup. The option tests need no audio and go through JSON
 * and value trees.
 */
#include "engine/sampler/TimeStretch.h"
#include "engine/sampler/TimestretchOptions.h"
#include "tests/support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo::test
{
namespace
{
constexpr double rate = 44100.0;

// The frequency of the largest bin of a Hann-windowed FFT over the signal.
double peakFrequency (const float* data, int numSamples)
{
    constexpr int order = 14;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs twice its size in floats: 2 << 14 is 32768 for 16384
    // points. A signal shorter than the FFT leaves the rest zero.
    std::vector<float> work ((size_t) 2 << order, 0.0f);
    const auto n = juce::jmin (numSamples, 1 << order);

    for (int i = 0; i < n; ++i)
        work[(size_t) i] = data[i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n));

    fft.performFrequencyOnlyForwardTransform (work.data());
    // Bin 0 is left out so that a constant offset can't win over the tone.
    int best = 1;

    for (int i = 1; i < (1 << order) / 2; ++i)
        if (work[(size_t) i] > work[(size_t) best])
            best = i;

    return best * rate / (double) (1 << order);
}

struct StretchRun
{
    std::vector<float> output;
    int numInput = 0;
};

// Feeds a 1 kHz sine block by block: each block asks for exactly 512 output frames.
StretchRun stretch (double speed, double semitones)
{
    time_stretch_wrapper w;
    w.configure (1, rate);
    w.setEnabled (true);
    w.setTransposeSemitones (semitones, 0.0);

    StretchRun run;
    std::vector<float> in (4096), out (512);
    double phase = 0.0;

    for (int b = 0; b < 200; ++b)
    {
        const auto numIn = (int) std::round (512 * speed);

        // The phase carries on across blocks; restarting it would put a click at every block edge
        // and blur the measured peak.
        for (int i = 0; i < numIn; ++i, phase += 1000.0 / rate)
            in[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phase);

        const float* inputs[1] = { in.data() };
        float* outputs[1] = { out.data() };
        // The input peaks at 0.5, so 99 can't be a real sample: any that is left afterwards marks
        // a frame the stretcher did not write.
        std::fill (out.begin(), out.end(), 99.0f);
        w.process (inputs, numIn, outputs, 512);
        run.output.insert (run.output.end(), out.begin(), out.end());
        run.numInput += numIn;
    }

    return run;
}
} // namespace

TEST (TimeStretchTest, StretchingKeepsThePitchAndGivesExactFrameCounts)
{
    struct Case
    {
        double speed, semitones, expectedHz;
    };

    // Speed alone must leave 1000 Hz in place, while 12 semitones double it to 2000 Hz, also when
    // both are combined.
    for (const auto& c : { Case { 0.5, 0.0, 1000.0 }, Case { 2.0, 0.0, 1000.0 }, Case { 1.0, 12.0, 2000.0 }, Case { 0.5, 12.0, 2000.0 } })
    {
        SCOPED_TRACE ("speed " + juce::String (c.speed) + ", " + juce::String (c.semitones) + " semitones");
        const auto run = stretch (c.speed, c.semitones);

        // A fatal check, because the tail pointer below is computed from this size.
        ASSERT_EQ (run.output.size(), 200u * 512u);
        EXPECT_EQ (std::count (run.output.begin(), run.output.end(), 99.0f), 0);

        // Only the last 20000 of 102400 frames are measured, well past the latency and settling at
        // the start.
        const auto* tail = run.output.data() + run.output.size() - 20000;
        // Rules out a nearly silent tail, whose largest bin would say nothing about pitch.
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (tail, 20000), 0.1f);
        EXPECT_NEAR (peakFrequency (tail, 16384), c.expectedHz, 10.0);
    }
}

// The audio thread changes the ratio with every block a voice's speed changes.
TEST (TimeStretchTest, ANewRatioAllocatesNothing)
{
    time_stretch_wrapper w;
    w.configure (2, rate);
    w.setEnabled (true);

    std::vector<float> in (4096, 0.25f), out (512);
    const float* inputs[2] = { in.data(), in.data() };
    float* outputs[2] = { out.data(), out.data() };

    // Lets the stretcher settle at ratio 1 before counting, so first-use work is not charged to a
    // ratio change.
    for (int b = 0; b < 8; ++b)
        w.process (inputs, 512, outputs, 512);

    // The ratios jump up and down between extremes, from 32 input frames per block at 0.0625 to
    // 2048 at 4.0, so that room which grows only on demand would show up.
    for (const double speed : { 1.3, 0.7, 2.0, 0.5, 1.9, 0.25, 4.0, 0.0625, 1.0 })
    {
        const auto numIn = (int) std::round (512 * speed);
        EXPECT_EQ (countAllocations ([&] {
                       for (int b = 0; b < 4; ++b)
                           w.process (inputs, numIn, outputs, 512);
                   }),
                   0)
            << speed;
    }
}

// A pitch control moves the transposition from the audio thread too, once the stretcher was
// made ready for it: before and after a new format, and before the first format (the room is then
// made when the format comes).
TEST (TimeStretchTest, ANewPitchAllocatesNothingOnceReadyForPitchChanges)
{
    for (const bool readyBeforeAnyFormat : { false, true })
    {
        time_stretch_wrapper w;

        // In the first pass readiness is requested between two formats, so it must survive the
        // change to 48000 Hz; in the second it is requested before the only one.
        if (! readyBeforeAnyFormat)
            w.configure (2, 44100.0);

        w.setEnabled (true);
        w.prepareForPitchChanges();
        w.configure (2, 48000.0);

        std::vector<float> in (512, 0.25f), out (512);
        const float* inputs[2] = { in.data(), in.data() };
        float* outputs[2] = { out.data(), out.data() };

        for (const double semitones : { 0.0, 1.0, 4.0, -3.0, 12.0, -12.0, 24.0, -24.0, 7.0, 0.5, -6.25, 3.3, 0.0 })
        {
            EXPECT_EQ (countAllocations ([&] {
                           // Set inside the counted section, since the change itself must not
                           // allocate any more than the blocks after it.
                           w.setTransposeSemitones (semitones, 0.0);

                           for (int b = 0; b < 4; ++b)
                               w.process (inputs, 512, outputs, 512);
                       }),
                       0)
                << semitones << (readyBeforeAnyFormat ? " (ready before any format)" : "");
        }
    }
}

TEST (TimeStretchTest, EngineIsChosenByIdAndNeedsLatencyBeforeItsOutput)
{
    EXPECT_TRUE (time_stretch_wrapper (true).isEnabled());

    time_stretch_wrapper w;
    EXPECT_FALSE (w.isEnabled());
    w.configure (2, rate);
    // An unknown engine id still leaves the stretcher enabled rather than switching it off.
    w.setEnabled (true, "unknown");
    ASSERT_TRUE (w.isEnabled());

    signal_smith_stretcher engine;
    EXPECT_EQ (engine.getEngineId().toString(), "signalsmith");
    EXPECT_GT (engine.getLatency (1.0), 0.0);
    EXPECT_GT (engine.getLatency (2.0), engine.getLatency (1.0));

    std::vector<float> in (8192, 0.25f);
    const float* inputs[2] = { in.data(), in.data() };
    // Preroll returns the latency at that ratio as a whole number of frames, with the fraction cut
    // off.
    EXPECT_EQ (w.preroll (inputs, 1.0), (int) w.getLatency (1.0));

    w.setEnabled (false);
    EXPECT_FALSE (w.isEnabled());
}

// A voice's pitch comes from modulators and scripts: a transposition past any sound one is held
// to what the engine can play, and its output stays a number.
TEST (TimeStretchTest, ATranspositionPastItsRangeKeepsTheOutputFinite)
{
    // The last three matter once narrowed to float: 1.0e300 is past its range, 1.0e-300 becomes
    // zero and 1.0e-40 is subnormal. Infinity is passed in directly.
    const double factors[] = { 2.0, 64.0, 1.0 / 64.0, std::numeric_limits<double>::infinity(), 1.0e300, 1.0e-300, 1.0e-40 };

    for (auto factor : factors)
    {
        SCOPED_TRACE (factor);
        signal_smith_stretcher engine;
        engine.configure (2, rate);
        engine.reset();
        engine.setTransposeFactor (factor, 0.5);

        std::vector<float> in (512), left (512), right (512);
        const float* inputs[2] = { in.data(), in.data() };
        float* outputs[2] = { left.data(), right.data() };
        bool finite = true;

        for (int block = 0; block < 32; ++block)
        {
            // The block offset keeps the sine continuous, so the transposition is the only unusual
            // input.
            for (int i = 0; i < 512; ++i)
                in[(size_t) i] = 0.5f * (float) std::sin (0.05 * (block * 512 + i));

            engine.process (inputs, 512, outputs, 512);

            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]);
        }

        EXPECT_TRUE (finite);
    }
}

TEST (TimestretchOptionsTest, RoundTripsAsJsonAndTree)
{
    struct Case
    {
        const char* json;
        int mode;
        double tonality;
        juce::String exportedMode;
    };

    // Modes map to 0 to 3 in the order Disabled, VoiceStart, TimeVariant, TempoSynced. Names are
    // case sensitive: "tempoSynced" gives -1 and exports as an empty name. Tonality is held to 0
    // to 1, so 1.5 becomes 1.0 and -0.2 becomes 0.0.
    const Case cases[] = {
        { "{}", 0, 0.0, "Disabled" },
        { R"({"Mode": "TempoSynced", "Tonality": 0.25, "SkipLatency": true, "NumQuarters": 8, "PreferredEngine": "signalsmith"})", 3, 0.25, "TempoSynced" },
        { R"({"Mode": "tempoSynced"})", -1, 0.0, "" },
        { R"({"Mode": "VoiceStart", "Tonality": 1.5})", 1, 1.0, "VoiceStart" },
        { R"({"Mode": "TimeVariant", "Tonality": -0.2})", 2, 0.0, "TimeVariant" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        TimestretchOptions o;
        o.fromJSON (juce::JSON::parse (c.json));
        EXPECT_EQ (o.mode, c.mode);
        EXPECT_DOUBLE_EQ (o.tonality, c.tonality);
        EXPECT_EQ (o.toJSON()["Mode"].toString(), c.exportedMode);

        TimestretchOptions fromTree;
        fromTree.restoreFromValueTree (o.exportAsValueTree());

        // An unknown mode has no name to store, so only its tonality is compared after the round
        // trip.
        if (c.mode >= 0)
        {
            EXPECT_EQ (fromTree.mode, o.mode);
            EXPECT_EQ (fromTree.skipLatency, o.skipLatency);
            EXPECT_EQ (fromTree.numQuarters, o.numQuarters);
            EXPECT_EQ (fromTree.preferredEngine, o.preferredEngine);
        }

        EXPECT_DOUBLE_EQ (fromTree.tonality, o.tonality);
    }

    TimestretchOptions o;
    o.fromJSON (juce::JSON::parse (R"({"Mode": "TempoSynced", "Tonality": 0.5})"));
    // Restoring from a tree of another type puts the defaults back instead of keeping the values
    // loaded before.
    o.restoreFromValueTree (juce::ValueTree ("Other"));
    EXPECT_EQ (o.mode, 0);
    EXPECT_EQ (o.tonality, 0.0);
}

// Stored options are text in a preset: "nan" reads as a number that is none. The quarters keep to
// the range a sample's own quarters keep to (0 asks for them to be found from the tempo).
TEST (TimestretchOptionsTest, StoredNumbersThatAreNoNumberOrPastTheRangeAreHeldToIt)
{
    struct Case
    {
        juce::var tonality, numQuarters;
        double expectedTonality, expectedQuarters;
    };

    // NaN ends at 0, while infinity is held to the upper limit, 1.0 for tonality. Quarters run
    // from 0 to 128, so -4 becomes 0 and 1.0e12 becomes 128.
    const Case cases[] = {
        { juce::String ("nan"), juce::String ("nan"), 0.0, 0.0 },
        { 0.5, -4.0, 0.5, 0.0 },
        { juce::String ("inf"), 1.0e12, 1.0, 128.0 },
        { 0.25, 16.0, 0.25, 16.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numQuarters.toString());
        juce::ValueTree v ("TimestretchOptions");
        v.setProperty ("Mode", "TempoSynced", nullptr);
        v.setProperty ("Tonality", c.tonality, nullptr);
        v.setProperty ("NumQuarters", c.numQuarters, nullptr);

        TimestretchOptions o;
        o.restoreFromValueTree (v);
        // NaN never equals anything, itself included, so this also fails if one gets through.
        EXPECT_EQ (o.tonality, c.expectedTonality);
        EXPECT_EQ (o.numQuarters, c.expectedQuarters);
    }
}
} // namespace norvo::test
