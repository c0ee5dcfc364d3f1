/*
 * Checks five audio effect nodes, partly as bare objects and partly loaded by path into a network.
 * The bare tests drive a node directly: setters and prepare, reset where there is state to clear,
 * then process or processFrame, which overwrite the samples in place. Expected values are exact
 * floats wherever the arithmetic allows it, so a change in rounding fails as well as a change in
 * sound. The last test puts all five nodes in one chain and changes their parameters from a second
 * thread while blocks run.
 */
#include "patchgraph/nodes/fx/BitCrush.h"
#include "patchgraph/nodes/fx/FxFactory.h"
#include "patchgraph/nodes/fx/Haas.h"
#include "patchgraph/nodes/fx/PhaseDelay.h"
#include "patchgraph/nodes/fx/Reverb.h"
#include "patchgraph/nodes/fx/SampleAndHold.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <complex>
#include <limits>
#include <random>

namespace patchgraph::test
{
namespace
{
// The null fourth field is the voice handler, so nodes prepared through this helper run without
// voices; the polyphonic bit crusher test spells out its own specs for that reason.
ProcessSpecs specs (double rate, int channels = 2) { return { rate, 512, channels, nullptr }; }

using FxTest = LibraryNetworkTest;

TEST_F (FxTest, RegistryListsItsNodesInOrderAndRefusesThePolyphonicReverb)
{
    fx::Factory f (nullptr);
    // StringArray compares element by element, so a changed registration order fails too. The
    // reverb stays in the polyphonic list even though a polyphonic network refuses it on loading.
    const juce::StringArray expected { "reverb", "sampleandhold", "bitcrush", "haas", "phase_delay" };
    juce::StringArray mono, poly;

    for (auto& e : f.getMonoEntries())
        mono.add (e.id.toString());

    for (auto& e : f.getPolyEntries())
        poly.add (e.id.toString());

    EXPECT_EQ (f.getId(), FactoryIds::fx);
    EXPECT_EQ (mono, expected);
    EXPECT_EQ (poly, expected);

    // The refused node still exists in the chain under its id, with a replaced description and an
    // error stored against it. Code that looks up nodes after loading therefore gets a valid
    // pointer here, not null.
    auto* n = load (makeChain ("root", { makeNode ("fx.reverb", "verb") }), true);
    auto* verb = n->getNodeWithId ("verb");
    ASSERT_NE (verb, nullptr);
    EXPECT_EQ (verb->getDescriptionText(), "(not available in a poly network)");
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (verb).endsWith ("Can't use this node in a polyphonic network"));

    // The refused reverb has to leave audio alone: the impulse stays at 1 and the other 255
    // samples stay at exactly 0, so neither a tail nor a wet gain is applied.
    TestBlock b (2, 256);
    b.buffer.setSample (0, 0, 1.0f);
    auto d = b.data();
    n->process (d);
    EXPECT_EQ (b.buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (b.buffer.getMagnitude (0, 1, 255), 0.0f);
}

//==============================================================================
TEST (PhaseDelayTest, IsAnAllPassAndAOneSampleDelayAtHalfTheRate)
{
    fx::phase_delay<1> node;
    node.prepare (specs (44100.0, 1));
    // At 44100 Hz the ratio w is 1000 / 22050 = 0.045, which makes the coefficient (1 - w) / (1 +
    // w) about 0.913. Its powers vanish long before sample 4096, so the block holds practically
    // the whole impulse response.
    node.setFrequency (1000.0);
    node.reset();

    // |H| = 1 at every frequency: the impulse response's spectrum, sampled at a few bins.
    TestBlock b (1, 4096);
    b.buffer.setSample (0, 0, 1.0f);
    auto d = b.data();
    node.process (d);

    for (double f : { 50.0, 1000.0, 5000.0, 15000.0 })
    {
        // Sums the response against a rotating phasor, which is one bin of a Fourier transform at
        // frequency f. The result is the complex gain there, and only its magnitude has to be 1,
        // as the phase is what the node is meant to change.
        std::complex<double> h;

        for (int i = 0; i < 4096; ++i)
            h += (double) b.buffer.getSample (0, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f * i / 44100.0);

        EXPECT_NEAR (std::abs (h), 1.0, 1.0e-3) << f;
    }

    // At half the sample rate w is 1 and the coefficient is 0, which turns the all-pass into a
    // plain one-sample delay. The ramp 1 to 8 therefore comes out as 0 to 7, exactly. The reset
    // clears what the impulse left behind.
    node.setFrequency (22050.0);
    node.reset();
    TestBlock delay (1, 8);
    for (int i = 0; i < 8; ++i)
        delay.buffer.setSample (0, i, (float) (i + 1));
    auto dd = delay.data();
    node.process (dd);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (delay.buffer.getSample (0, i), (float) i);
}

TEST (PhaseDelayTest, EveryChannelKeepsItsOwnMemory)
{
    fx::phase_delay<1> node;
    node.prepare (specs (44100.0, 4));
    node.setFrequency (22050.0);
    node.reset();

    // Each channel gets its own decade, so a value shows which channel it came from: channel 2
    // holds 21, 22, 23, 24 and must give 0, 21, 22, 23.
    TestBlock b (4, 4);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i)
            b.buffer.setSample (c, i, (float) (10 * c + i + 1));

    auto d = b.data();
    node.process (d);

    for (int c = 0; c < 4; ++c)
    {
        // The first output is the channel's own cleared memory. With memory shared between
        // channels processed in turn, channel 1 would begin with 4, the last input of channel 0.
        EXPECT_EQ (b.buffer.getSample (c, 0), 0.0f) << c;
        EXPECT_EQ (b.buffer.getSample (c, 3), (float) (10 * c + 3)) << c;
    }
}

//==============================================================================
TEST (HaasTest, DelaysOneChannelAndCrossfadesAMove)
{
    // The sign of the position picks the delayed channel, positive for left, and its size scales a
    // 20 ms delay: 1.0 gives 0.02 * 44100 = 882 samples on the left, -0.5 gives 441 on the right.
    struct Case
    {
        double position;
        int leftDelay, rightDelay;
    };

    for (auto c : { Case { 1.0, 882, 0 }, Case { -0.5, 0, 441 }, Case { 0.0, 0, 0 } })
    {
        fx::haas<1> node;
        // The position arrives before any sample rate is known, so prepare has to work out the
        // delay in samples from the stored position. After reset the impulse must appear at full
        // level, with no crossfade still running.
        node.setPosition (c.position);
        node.prepare (specs (44100.0));
        node.reset();

        TestBlock b (2, 2048);
        b.buffer.setSample (0, 0, 1.0f);
        b.buffer.setSample (1, 0, 1.0f);
        auto d = b.data();
        node.process (d);
        EXPECT_EQ (b.buffer.getSample (0, c.leftDelay), 1.0f) << c.position;
        EXPECT_EQ (b.buffer.getSample (1, c.rightDelay), 1.0f) << c.position;
        EXPECT_EQ (b.buffer.getMagnitude (0, 0, 2048), 1.0f);
    }

    // A move on a running sine: no sample-to-sample jump larger than the sine's own slope.
    fx::haas<1> node;
    node.prepare (specs (44100.0));
    node.reset();
    TestBlock b (2, 4096);
    // The steepest step of a 220 Hz sine is about w = 0.0313 per sample. Switching the left
    // channel from no delay to 882 samples at once would jump by about 1.6 at sample 1024, so the
    // 5 percent margin used below still catches a missing crossfade.
    const auto w = 2.0 * juce::MathConstants<double>::pi * 220.0 / 44100.0;

    for (int i = 0; i < 4096; ++i)
        b.buffer.setSample (0, i, (float) std::sin (w * i)), b.buffer.setSample (1, i, (float) std::sin (w * i));

    BlockData first { b.buffer.getArrayOfWritePointers(), nullptr, 1024, 0, 2 };
    node.process (first);
    node.setPosition (1.0);
    // The second block starts where the first ended, 1024 + 3072 = 4096, so the move falls between
    // two blocks of one continuous sine and the step across the border is measured too.
    float* rest[2] = { b.buffer.getWritePointer (0, 1024), b.buffer.getWritePointer (1, 1024) };
    BlockData second { rest, nullptr, 3072, 0, 2 };
    node.process (second);

    float largestStep = 0.0f;

    for (int i = 1; i < 4096; ++i)
        largestStep = std::max (largestStep, std::abs (b.buffer.getSample (0, i) - b.buffer.getSample (0, i - 1)));

    EXPECT_LT (largestStep, (float) w * 1.05f);
}

TEST (HaasTest, MonoPassesUnchanged)
{
    // In stereo this position would push the left channel back by 882 samples, far beyond the 16
    // used here. With one channel there is nothing to offset against, so the sample must stay at
    // index 2.
    fx::haas<1> node;
    node.setPosition (1.0);
    node.prepare (specs (44100.0, 1));
    node.reset();

    TestBlock b (1, 16);
    b.buffer.setSample (0, 2, 0.5f);
    auto d = b.data();
    node.process (d);
    EXPECT_EQ (b.buffer.getSample (0, 2), 0.5f);

    // Frame processing is a separate entry point and has to keep the same mono rule as the block
    // path.
    float frame[1] = { 0.25f };
    FrameData f (frame, 1);
    node.processFrame (f);
    EXPECT_EQ (frame[0], 0.25f);
}

//==============================================================================
TEST (BitCrushTest, QuantisesToTheGridOfItsMode)
{
    struct Case
    {
        double bits;
        double mode;
        float in, out;
    };

    // At 4 bits the step is 1/16, so 0.3 lies between 0.25 and 0.3125. Mode 0 gives the middle of
    // that step, 0.28125, and mode 1 the edge nearer zero, 0.25. Zero itself becomes minus half a
    // step in mode 0. The depth is limited to 1 to 16 bits: 0.5 behaves as 1 and 20 as 16. A mode
    // of 0.5 still counts as mode 0.
    for (auto c : { Case { 16, 0, 0.0f, -7.62939453125e-06f }, Case { 16, 0, 1.0f, 0.9999923706054688f },
                    Case { 16, 0, 0.5f, 0.49999237060546875f }, Case { 16, 1, 0.0f, 0.0f }, Case { 16, 1, 1.0f, 1.0f },
                    Case { 16, 1, 0.3f, 0.29998779296875f }, Case { 4, 0, 0.3f, 0.28125f }, Case { 4, 1, 0.3f, 0.25f },
                    Case { 4, 0, -0.99f, -0.96875f }, Case { 4, 1, -0.99f, -0.9375f }, Case { 0.5, 0, 0.99f, 0.75f },
                    Case { 0.5, 1, 0.99f, 0.5f }, Case { 20, 1, 0.3f, 0.29998779296875f }, Case { 4, 0.5, 0.0f, -0.03125f } })
    {
        fx::bitcrush<1> node;
        node.setBitDepth (c.bits);
        node.setMode (c.mode);

        TestBlock b (1, 3);
        b.buffer.setSample (0, 1, c.in);
        auto d = b.data();
        node.process (d);
        EXPECT_EQ (b.buffer.getSample (0, 1), c.out) << c.bits << " " << c.mode << " " << c.in;

        // The frame path must agree with the block path, and reading the second channel shows that
        // it treats more than the first.
        float frame[2] = { c.in, c.in };
        FrameData f (frame, 2);
        node.processFrame (f);
        EXPECT_EQ (frame[1], c.out);
    }
}

TEST (BitCrushTest, PolyphonicFormSetsTheRenderedVoiceOnly)
{
    plexo::Types::PolyHandler handler (true);
    fx::bitcrush<256> node;
    // Set before a handler is known, the depth reaches all 256 voices. With the handler on voice 3
    // the next call changes that voice alone, and -1 then leaves the voice again.
    node.setBitDepth (8.0);
    node.prepare ({ 44100.0, 512, 1, &handler });
    handler.setVoiceIndex (3);
    node.setBitDepth (4.0);
    handler.setVoiceIndex (-1);

    for (int v = 0; v < 256; ++v)
        ASSERT_EQ (node.bitDepth[v].load(), v == 3 ? 4.0f : 8.0f) << v;
}

//==============================================================================
TEST (SampleAndHoldTest, HoldsEachTakenFrameForCounterFrames)
{
    // A taken frame is repeated for counter further frames, so the period is counter + 1. With 3,
    // frames 0 to 3 give 1 and frames 4 to 7 give 5. With 64 the period of 65 frames spans several
    // 16-frame blocks, so the count has to carry over from block to block.
    for (int counter : { 1, 3, 64 })
    {
        fx::sampleandhold<1> node;
        node.setCounter (counter);
        node.prepare (specs (44100.0, 2));
        node.reset();

        std::vector<float> out;

        for (int block = 0; block < 12; ++block)
        {
            TestBlock b (2, 16);

            for (int i = 0; i < 16; ++i)
                b.buffer.setSample (0, i, (float) (block * 16 + i + 1)), b.buffer.setSample (1, i, -(float) (block * 16 + i + 1));

            auto d = b.data();
            node.process (d);

            for (int i = 0; i < 16; ++i)
            {
                // The right channel is the negated left, so this fails if the two channels ever
                // take their values from different frames.
                ASSERT_EQ (b.buffer.getSample (1, i), -b.buffer.getSample (0, i));
                out.push_back (b.buffer.getSample (0, i));
            }
        }

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], (float) (i - i % (size_t) (counter + 1) + 1)) << counter << " frame " << i;
    }
}

TEST (SampleAndHoldTest, CounterRoundsHalvesToEvenAndStaysWithinOneTo44100)
{
    struct Case
    {
        double counter;
        int factor;
    };

    // Ties go to the even neighbour, 2.5 to 2 but 3.5 to 4, and the result is then kept within 1
    // to 44100. The node is not prepared here, so the setter alone has to store the final factor.
    for (auto c : { Case { 2.5, 2 }, Case { 3.5, 4 }, Case { 0.0, 1 }, Case { -3.0, 1 }, Case { 100000.0, 44100 } })
    {
        fx::sampleandhold<1> node;
        node.setCounter (c.counter);
        EXPECT_EQ (node.states.getFirst().factor.load(), c.factor) << c.counter;
    }
}

TEST (SampleAndHoldTest, WideBlocksNeverReadPastTheHeldFrame)
{
    fx::sampleandhold<1> node;
    node.setCounter (64);
    node.prepare (specs (44100.0, 2));
    node.reset();

    TestBlock stereo (2, 4);
    stereo.buffer.setSample (0, 0, 0.5f);
    auto ds = stereo.data();
    node.process (ds);

    // Only 4 frames have passed, so the hold of the stereo block is still running. The wide block
    // must nevertheless give its own first frame: channel 0 yields 0, not the held 0.5, and
    // channels 2 to 19 have no held value at all.
    TestBlock wide (20, 4);
    for (int c = 0; c < 20; ++c)
        wide.buffer.setSample (c, 0, (float) c);

    auto dw = wide.data();
    node.process (dw);

    for (int c = 0; c < 20; ++c)
        EXPECT_EQ (wide.buffer.getSample (c, 0), (float) c);
}

//==============================================================================
TEST (ReverbTest, EqualsTheLibraryReverbWithTheNodeSettings)
{
    fx::reverb node;
    node.setDamping (0.2);
    node.setWidth (0.7);
    node.setSize (1.4);
    node.prepare (specs (48000.0));
    node.reset();

    juce::Reverb reference;
    juce::Reverb::Parameters p;
    // The node was given a size of 1.4, so equality with this value shows that it limits the size
    // to 1.
    p.roomSize = 1.0f;
    p.damping = 0.2f;
    p.wetLevel = 0.33f;
    p.dryLevel = 0.0f;
    p.width = 0.7f;
    p.freezeMode = 0.0f;
    reference.setParameters (p);
    reference.setSampleRate (48000.0);
    reference.reset();

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    TestBlock b (3, 2048), r (2, 2048);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 2048; ++i)
            b.buffer.setSample (c, i, dist (rng));

    r.buffer.copyFrom (0, 0, b.buffer, 0, 0, 2048);
    r.buffer.copyFrom (1, 0, b.buffer, 1, 0, 2048);
    // Processing overwrites b in place, so the input is copied first. The third channel is
    // compared with this copy, because the reverb handles two channels and must leave any further
    // one as it was.
    const juce::AudioBuffer<float> in (b.buffer);

    auto d = b.data();
    node.process (d);
    reference.processStereo (r.buffer.getWritePointer (0), r.buffer.getWritePointer (1), 2048);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (b.buffer.getSample (c, i), r.buffer.getSample (c, i));

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (b.buffer.getSample (2, i), in.getSample (2, i));
}

// A rate that is no number, or one the reverb's integer line lengths cannot be computed from (a
// network's highest rate, or one an oversampling container lifts), keeps the lines it was
// prepared with. 96000 is the control row.
TEST (ReverbTest, ARateNoLineLengthCanHoldKeepsTheLinesAsPrepared)
{
    // The control row shows that a second prepare does take effect when the rate fits. 1e39 is
    // finite as a double but beyond the largest float, about 3.4e38, so a finiteness check on the
    // double alone would let it through.
    for (const auto rate : { 96000.0, 2.0e6, std::numeric_limits<double>::infinity(), 1e300, 1e39, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        fx::reverb node, reference;
        node.prepare (specs (48000.0));
        node.prepare (specs (rate));
        node.reset();
        // NaN compares unequal to 96000, so its row, like the other refused rates, is measured
        // against a reverb prepared at 48000.
        reference.prepare (specs (rate == 96000.0 ? rate : 48000.0));
        reference.reset();

        TestBlock b (2, 2048), r (2, 2048);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2048; ++i)
            {
                b.buffer.setSample (c, i, std::sin ((float) i * 0.03f));
                r.buffer.setSample (c, i, std::sin ((float) i * 0.03f));
            }

        auto d = b.data();
        auto e = r.data();
        node.process (d);
        reference.process (e);

        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (b.buffer.getSample (0, i), r.buffer.getSample (0, i)) << i;
    }
}

TEST_F (FxTest, ProcessingAllocatesNothingWhileParametersChange)
{
    auto* n = load (makeChain ("root", { makeNode ("fx.reverb", "verb"), makeNode ("fx.sampleandhold", "sh"), makeNode ("fx.bitcrush", "bc"),
                                         makeNode ("fx.haas", "haas"), makeNode ("fx.phase_delay", "pd") }),
                    false);

    // Every parameter of every node, from another thread while the blocks run; each read back
    // from what the node runs with.
    const auto haasDelay = [] (double p) { return (p < 0.0 ? -1.0 : 1.0) * (int) (std::abs (p) * 0.02 * 44100.0); };
    // The ratio is narrowed to float before the division, so the expected coefficient carries
    // single-precision rounding.
    const auto allPassCoefficient = [] (double hz) {
        const auto w = (float) (hz / 22050.0);
        return (double) ((1.0f - w) / (1.0f + w));
    };

    // A row names a node and a parameter, derives a value from the step i, and reads back what the
    // node really uses. The optional last function converts the value set into the value expected,
    // as for a position that ends up as a delay in samples.
    std::vector<ParameterChange> changes {
        { "sh", "Counter", [] (int i) { return 1.0 + i % 64; },
          [] (DspNetwork& net) { return (double) object<fx::sampleandhold<1>> (net, "sh").states.getFirst().factor.load(); } },
        { "haas", "Position", [] (int i) { return (i % 21) * 0.1 - 1.0; },
          [] (DspNetwork& net) {
              // Left minus right folds both delays into one signed number, 882 at position 1 and
              // -441 at -0.5, which is the form haasDelay computes.
              const auto& lines = object<fx::haas<1>> (net, "haas").lines.getFirst();
              return (double) (lines.left.getDelay() - lines.right.getDelay());
          },
          haasDelay },
        { "pd", "Frequency", [] (int i) { return 100.0 + i % 1000; },
          [] (DspNetwork& net) { return (double) object<fx::phase_delay<1>> (net, "pd").states.getFirst().coefficient.load(); },
          allPassCoefficient },
        { "bc", "BitDepth", [] (int i) { return 4.0 + i % 12; },
          [] (DspNetwork& net) { return (double) object<fx::bitcrush<1>> (net, "bc").bitDepth.getFirst().load(); } },
        { "bc", "Mode", [] (int i) { return (double) (i % 2); },
          [] (DspNetwork& net) { return object<fx::bitcrush<1>> (net, "bc").isBipolar.load() ? 1.0 : 0.0; } },
    };

    using ReverbSetting = float juce::Reverb::Parameters::*;
    const std::pair<const char*, ReverbSetting> reverbSettings[] = { { "Damping", &juce::Reverb::Parameters::damping },
                                                                     { "Width", &juce::Reverb::Parameters::width },
                                                                     { "Size", &juce::Reverb::Parameters::roomSize } };

    // The lambda copies the member pointer, so one reader body serves all three settings and
    // nothing refers to the loop variable once the loop has moved on.
    for (const auto& [id, setting] : reverbSettings)
        changes.push_back ({ "verb", id, [] (int i) { return (i % 10) * 0.1; },
                             [setting] (DspNetwork& net) { return (double) (object<fx::reverb> (net, "verb").r.getParameters().*setting); } });

    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);
}
} // namespace
} // namespace patchgraph::test
