/*
 * Checks the graph's signal nodes against closed forms and hand-worked numbers. Most tests build a
 * node directly, prepare it through specs(), send it parameters or a note, and push one constant
 * block through run(). Because run() takes the node by reference, phase, filter and delay state
 * carry over from one call to the next, so the order of calls within a test matters. The
 * fixture-based tests load whole networks from value trees instead, to cover node creation, error
 * reports, voices, threads and random settings.
 */
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/core/CoreFactory.h"
#include "patchgraph/nodes/core/FmOscillator.h"
#include "patchgraph/nodes/core/Gain.h"
#include "patchgraph/nodes/core/Oscillator.h"
#include "patchgraph/nodes/core/Peak.h"
#include "patchgraph/nodes/core/Phasor.h"
#include "patchgraph/nodes/core/Ramp.h"
#include "patchgraph/nodes/core/Smoother.h"
#include "patchgraph/nodes/core/UtilityNodes.h"
#include "patchgraph/core/DynamicList.h"
#include "patchgraph/nodes/envelope/Ahdsr.h"
#include "patchgraph/nodes/envelope/SimpleAr.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
#include "tests/support/Mutator.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <limits>
#include <thread>

namespace patchgraph::test
{
namespace
{
using Event = norvo::NorvoEvent;

// The block size handed to prepare is 512 for all tests, though some then run longer blocks, such
// as 1000 samples through the gain and 5000 through the delay. Without a handler there is no
// current voice, and a setter reaches all states of a polyphonic node.
ProcessSpecs specs (double rate, int channels = 2, plexo::Types::PolyHandler* h = nullptr)
{
    return { rate, 512, channels, h };
}

// The velocity is fixed at 100. cents goes into the fine detune, so 50 asks for a pitch half a
// semitone above the note.
Event noteOn (int note, int cents = 0)
{
    Event e (Event::Type::NoteOn, (juce::uint8) note, 100);
    e.setFineDetune (cents);
    return e;
}

// One block of numSamples, every channel filled with value, after processing.
template <typename Node>
juce::AudioBuffer<float> run (Node& node, int numChannels, int numSamples, float value = 0.0f)
{
    TestBlock b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (b.buffer.getWritePointer (c), value, numSamples);

    // The node works in place on the block's own buffer. The result is then returned by value,
    // since the block ends with this function.
    auto d = b.data();
    node.process (d);
    return b.buffer;
}

// The band-limited shapes written out from their textbook forms: a residual that smooths the
// step (saw, square) or the corner (triangle) within one sample of it.
double blepResidual (double t, double dt)
{
    // t is the position in the cycle from 0 to 1 and dt the part of a cycle one sample covers. The
    // residual is -1 at t = 0 and nears +1 just before t = 1, a jump of 2 that cancels the step of
    // the naive saw: at t = 0 the saw gives -1 - (-1) = 0, the middle of its edge. The two windows
    // stay apart as long as dt is at most 0.5.
    if (t < dt)
        return -std::pow (t / dt - 1.0, 2.0);
    if (t > 1.0 - dt)
        return std::pow ((t - 1.0) / dt + 1.0, 2.0);
    return 0.0;
}

double blampResidual (double t, double dt)
{
    // This is the integral of the step residual, counted in samples, so it has no jump: both sides
    // reach 1/3 at the corner and fall to 0 one sample away from it.
    if (t < dt)
        return -std::pow (t / dt - 1.0, 3.0) / 3.0;
    if (t > 1.0 - dt)
        return std::pow ((t - 1.0) / dt + 1.0, 3.0) / 3.0;
    return 0.0;
}

double wrap (double x)
{
    // floor rounds towards minus infinity, so negative input also lands in the cycle: 1.25 gives
    // 0.25 and -0.25 gives 0.75.
    return x - std::floor (x);
}

double referenceShape (int mode, double t, double dt)
{
    switch (mode)
    {
        // The saw's edge lies at t = 0, where the residual can be used without a shift.
        case 1: return 2.0 * t - 1.0 - blepResidual (t, dt);
        case 2:
        {
            const auto naive = t < 0.25 ? 4.0 * t : (t < 0.75 ? 2.0 - 4.0 * t : 4.0 * t - 4.0);
            // The slope turns from +4 to -4 at t = 0.25 and back at t = 0.75, and each shift moves
            // one of these corners to 0. At t = 0.25 the second term is 1/3, so the peak is
            // lowered to 1 - 4 dt / 3, and the trough is raised by the same amount.
            return naive + 4.0 * dt * (blampResidual (wrap (t + 0.25), dt) - blampResidual (wrap (t + 0.75), dt));
        }
        // The square rises at t = 0 and falls at t = 0.5, so the second residual is shifted by
        // half a cycle and has the opposite sign. Both edges pass through 0.
        case 3: return (t < 0.5 ? 1.0 : -1.0) + blepResidual (t, dt) - blepResidual (wrap (t + 0.5), dt);
        default: return 0.0;
    }
}

using CoreTest = LibraryNetworkTest;

//==============================================================================
TEST_F (CoreTest, RegistryListsItsNodesInOrderAndPicksTheFormByTheNetwork)
{
    // Listing the entries needs no network, so the factory gets a null one. Both lists are
    // compared as a single string, which makes the order part of the check: adding, removing or
    // moving an entry means changing the text here.
    core::Factory f (nullptr);
    EXPECT_EQ (f.getId(), FactoryIds::core);
    EXPECT_EQ (entryIds (f.getMonoEntries()).joinIntoString (" "), "fix_delay fm table file_player stretch_player recorder gain smoother faust extra_mod pitch_mod global_mod peak peak_unscaled ramp clock_ramp mono2stereo oscillator phasor phasor_fm granulator");
    EXPECT_EQ (entryIds (f.getPolyEntries()).joinIntoString (" "), "file_player stretch_player gain smoother ramp clock_ramp oscillator phasor phasor_fm");

    // The last argument of load picks a polyphonic network. core.ahdsr is a wrong path on purpose,
    // as the envelope is registered under envelope, and it sits in the same chain as valid nodes
    // to show that those are still built.
    auto* poly = load (makeChain ("root", { makeNode ("core.oscillator", "osc"), makeNode ("core.fm", "fm"), makeNode ("core.ramp", "ramp"), makeNode ("core.ahdsr", "env") }), true);
    auto* mono = load (makeChain ("root", { makeNode ("core.oscillator", "osc"), makeNode ("core.oscillator", "osc2") }), false);

    struct Case
    {
        DspNetwork* network;
        const char* id;
        bool polyphonic;
        size_t size;
    };

    // The object size tells which template form was created: an oscillator with 256 voice states
    // is larger than one with a single state. fm has one form, which holds its voices itself.
    const Case cases[] = { { poly, "osc", true, sizeof (core::oscillator<256>) },
                           { mono, "osc", false, sizeof (core::oscillator<1>) },
                           { poly, "fm", true, sizeof (core::fm) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* w = dynamic_cast<WrapperNode*> (c.network->getNodeWithId (c.id));
        // The cast gives null both for a missing node and for one of another kind, so this check
        // must come before the uses of w below.
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (w->isPolyphonic(), c.polyphonic);
        EXPECT_EQ (dynamic_cast<InterpretedNode*> (w)->getOpaqueNode().getObjectSize(), c.size);
    }

    // The failed node is left out of the network, and the console message names the parent chain
    // and the full path that could not be created.
    EXPECT_EQ (poly->getNodeWithId ("env"), nullptr);
    EXPECT_TRUE (consoleErrors (mc).contains ("Error at node `root`:  \n> Can't create node with factory path `core.ahdsr`"));

    const NodeTraitRegistry::Reference traits;
    const auto polyphonicIds = traits->getNodeIdsWithTrait (NetworkKeys::IsPolyphonic);
    // The oscillator has a mono and a polyphonic entry, but its id may appear just once in the
    // trait list.
    EXPECT_EQ (std::count (polyphonicIds.begin(), polyphonicIds.end(), juce::String ("oscillator")), 1);
    EXPECT_TRUE (traits->hasTrait ("oscillator", NetworkKeys::IsProcessingNorvoEvent));
    EXPECT_TRUE (traits->hasTrait ("ramp", NetworkKeys::UseRingBuffer));
    // fm is missing from the polyphonic entries and has no such trait, although its wrapper
    // reported itself as polyphonic above.
    EXPECT_FALSE (traits->hasTrait ("fm", NetworkKeys::IsPolyphonic));
    EXPECT_FALSE (traits->hasTrait ("gain", NetworkKeys::IsProcessingNorvoEvent));
}

//==============================================================================
TEST (OscillatorTest, TakesItsPitchFromNotesAndFallsSilentAboveHalfTheRate)
{
    struct Case
    {
        int note, cents;
        double expectedIncrement;
    };

    // 440 x 2^((n - 69 + cents / 100) / 12) / 44100 x 2048.
    const Case notes[] = { { 69, 0, 20.433560090702947 }, { 69, 50, 21.03230910394974 }, { 57, 0, 10.216780045351474 } };

    // The increment is counted in entries of a 2048-entry table per sample. Note 69 is 440 Hz and
    // gives 440 / 44100 x 2048 = 20.43, note 57 lies an octave lower and gives half of that, and
    // 50 cents multiply it by 2^(0.5 / 12) = 1.0293.
    for (const auto& c : notes)
    {
        core::oscillator<1> osc;
        osc.prepare (specs (44100.0));
        auto e = noteOn (c.note, c.cents);
        osc.handleEvent (e);
        EXPECT_NEAR (osc.getVoice (0).increment.load(), c.expectedIncrement, 1e-9) << c.note << " " << c.cents;
    }

    struct Tone
    {
        double frequency, ratio;
        bool sounds;
    };

    // 11025 Hz x 2 is exactly 1024 table entries a sample, half the rate: the limit still sounds.
    for (const auto& t : { Tone { 20000.0, 2.0, false }, Tone { 11025.0, 2.0, true }, Tone { 1000.0, 1.0, true } })
    {
        core::oscillator<1> osc;
        osc.prepare (specs (44100.0));
        osc.setFrequency (t.frequency);
        osc.setRatio (t.ratio);
        // The phase offset is needed for the case at the limit. There the sine moves half a cycle
        // per sample, and from phase 0 it would be read at its zero crossings only. From 0.1 it
        // alternates between +0.588 and -0.588, well above the threshold of 0.1.
        osc.setPhase (0.1);
        EXPECT_EQ (run (osc, 1, 64).getMagnitude (0, 0, 64) > 0.1f, t.sounds) << t.frequency;
    }
}

TEST (OscillatorTest, AddsItsBandLimitedShapesToTheSignal)
{
    const double rate = 44100.0, frequency = 5000.0;
    // dt is the same step as a fraction of a cycle, here about 0.113. With fewer than nine samples
    // in a cycle, the corrections at the edges touch a large share of the 200 samples compared.
    const double inc = frequency / rate * 2048.0, dt = inc / 2048.0;

    for (int mode : { 1, 2, 3 })
    {
        core::oscillator<1> osc;
        osc.prepare (specs (rate));
        osc.setMode (mode);
        osc.setFrequency (frequency);
        osc.setGain (0.5);
        // The constant input of 0.25 shows that the oscillator adds to the signal instead of
        // replacing it, and the gain of 0.5 shows that only its own part is scaled.
        const auto out = run (osc, 2, 200, 0.25f);

        for (int i = 0; i < 200; ++i)
        {
            // The position is worked out anew from i instead of being summed up, so rounding that
            // builds up in the node's own phase would show as a growing difference.
            const auto expected = 0.25 + 0.5 * referenceShape (mode, wrap ((double) i * dt), dt);
            ASSERT_NEAR (out.getSample (0, i), expected, 2e-5) << "mode " << mode << " sample " << i;
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
        }
    }

    // The sine from the table: one cycle of 44.1 samples at 1000 Hz.
    core::oscillator<1> osc;
    // The mode is left at its default, the sine. The tolerance of 5e-6 below calls for
    // interpolation: neighbouring entries of a 2048-entry table differ by up to about 0.003.
    osc.prepare (specs (rate));
    osc.setFrequency (1000.0);
    const auto sine = run (osc, 1, 100);

    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (sine.getSample (0, i), std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate), 5e-6) << i;
}

TEST (OscillatorTest, ChangesOnlyTheFirstOfThreeChannelsAndRestartsWhenItsGateOpens)
{
    core::oscillator<1> osc;
    osc.prepare (specs (44100.0, 3));
    osc.setFrequency (1000.0);
    const auto first = run (osc, 3, 32, 0.5f);
    // The range starts at sample 1 because the sine is 0 at sample 0. The limit of 0.6 lies above
    // the constant input of 0.5, so the input alone can't pass.
    EXPECT_GT (first.getMagnitude (0, 1, 31), 0.6f);
    // In the two-channel test the second channel equals the first. In a three-channel block both
    // other channels must keep their input exactly.
    EXPECT_EQ (first.findMinMax (1, 0, 32), juce::Range<float> (0.5f, 0.5f));
    EXPECT_EQ (first.findMinMax (2, 0, 32), juce::Range<float> (0.5f, 0.5f));

    osc.setGate (0.0);
    EXPECT_EQ (run (osc, 1, 32, 0.5f).findMinMax (0, 0, 32), juce::Range<float> (0.5f, 0.5f));

    // Open again: the same samples as from a fresh start.
    osc.setGate (1.0);
    // Opening a gate that is already open must not disturb the restart, hence the second call.
    osc.setGate (1.0);
    const auto again = run (osc, 3, 32, 0.5f);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (again.getSample (0, i), first.getSample (0, i)) << i;
}

// The cycle runs on under noise, so a waveform chosen afterwards goes on where the noise left it.
TEST (OscillatorTest, NoiseKeepsTheCycleRunning)
{
    core::oscillator<1> osc, reference;

    for (auto* o : { &osc, &reference })
    {
        o->prepare (specs (44100.0, 1));
        o->setFrequency (1000.0);
    }

    // 100 samples at 1000 Hz are 2.268 cycles. A phase that carried on gives a first sine sample
    // of about 0.99 after the noise, while one that stood still or was reset would give 0.
    osc.setMode (4.0);
    run (osc, 1, 100);
    run (reference, 1, 100);
    osc.setMode (0.0);
    const auto afterNoise = run (osc, 1, 32), continued = run (reference, 1, 32);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (afterNoise.getSample (0, i), continued.getSample (0, i)) << i;
}

// Two oscillators render noise at the same time, and the results are compared on the main thread
// after both are done. Sharing one generator between them would be a data race, which a thread
// checker can report here.
TEST (OscillatorTest, NoiseIsDrawnPerNodeSoNetworksOnTwoThreadsShareNoGenerator)
{
    core::oscillator<1> a, b;
    // One entry per thread, each its own byte.
    std::array<float, 2> peaks {};
    std::array<bool, 2> inRange { true, true };

    auto render = [&] (core::oscillator<1>& osc, int index) {
        osc.prepare (specs (44100.0, 1));
        // 4.9 has to select the same noise as 4.0, so the fraction of the mode is dropped, not
        // rounded.
        osc.setMode (4.9);

        for (int block = 0; block < 50; ++block)
        {
            const auto out = run (osc, 1, 256);
            const auto r = out.findMinMax (0, 0, 256);
            // The noise may reach -1 but must stay below +1. The flag is combined with its former
            // value, so one bad block out of 50 is enough to fail the test.
            inRange[(size_t) index] = inRange[(size_t) index] && r.getStart() >= -1.0f && r.getEnd() < 1.0f;
            peaks[(size_t) index] = juce::jmax (peaks[(size_t) index], out.getMagnitude (0, 0, 256));
        }
    };

    std::thread other ([&] { render (b, 1); });
    render (a, 0);
    // join must come before the results are read: it ends the writes of the other thread and makes
    // them visible here.
    other.join();

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (inRange[(size_t) i]);
        // With 12800 evenly spread values for each oscillator, a peak of 0.9 or less is
        // practically impossible, so this shows noise at full scale.
        EXPECT_GT (peaks[(size_t) i], 0.9f);
    }
}

TEST (OscillatorTest, DrawsOneCycleOfItsWaveformIntoItsDisplayBuffer)
{
    nodes::installFactories();
    core::oscillator<1> osc;
    norvo::SimpleRingBuffer::Ptr rb (new norvo::SimpleRingBuffer());
    // Once attached as external data, the buffer must have a property object and hold one channel
    // of 256 points, which the drawing below relies on.
    osc.setExternalData (plexo::ExternalData (rb.get()), 0);
    ASSERT_NE (rb->getPropertyObject(), nullptr);
    EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), 9000);
    EXPECT_EQ (rb->getNumChannels(), 1);
    EXPECT_EQ (rb->getBufferLength(), 256);

    // Eight table entries a point: one sine cycle at ratio 1, two at ratio 2; the gain is left out.
    osc.setGain (0.25);
    osc.setRatio (2.0);
    juce::AudioSampleBuffer picture (1, 256);
    rb->getPropertyObject()->transformReadBuffer (picture);

    // Steps of 17 share no factor with 256, so the points compared fall on many different places
    // of the cycle. A drawing that applied the gain would peak at 0.25 instead of 1.
    for (int i = 0; i < 256; i += 17)
        EXPECT_NEAR (picture.getSample (0, i), std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * i / 256.0), 1e-5) << i;

    // The corrections at the saw's edge are as wide as one point at ratio 1, whatever the ratio:
    // at ratio 3 the point just before the edge (t = 2040 / 2048) is plain 2t - 1.
    osc.setMode (1.0);
    osc.setRatio (3.0);
    rb->getPropertyObject()->transformReadBuffer (picture);
    // At ratio 3 a point moves 24 entries, so point 85 reads entry 2040 and gives 0.9921875. A
    // correction as wide as the step would begin at entry 2024 and bend this value. With a width
    // of 8 entries it begins just after 2040.
    EXPECT_FLOAT_EQ (picture.getSample (0, 85), 2.0f * (2040.0f / 2048.0f) - 1.0f);
}

//==============================================================================
TEST (PhasorTest, RampsFromZeroAndLetsTheInputSpeedTheFmFormUp)
{
    core::phasor<1> p;
    p.prepare (specs (44100.0));
    // The expected steps of 0.0049887 are 220 / 44100, the default frequency. The phasor replaces
    // the first channel, unlike the oscillator, so the input of 0.7 leaves no trace there but
    // stays on the second channel.
    const auto ramp = run (p, 2, 3, 0.7f);
    EXPECT_FLOAT_EQ (ramp.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (ramp.getSample (0, 1), 0.004988662131519274f);
    EXPECT_FLOAT_EQ (ramp.getSample (0, 2), 0.009977324263038548f);
    EXPECT_EQ (ramp.findMinMax (1, 0, 3), juce::Range<float> (0.7f, 0.7f));

    // An input of 1 doubles the speed, -1 holds the ramp.
    for (const auto& [input, factor] : { std::pair { 1.0f, 2.0 }, std::pair { -1.0f, 0.0 }, std::pair { 0.0f, 1.0 } })
    {
        core::phasor_fm<1> fm;
        fm.prepare (specs (44100.0));
        // Sample 2 lies two steps from the start, and each step is scaled by 1 + input. An input
        // of 1 gives 2 x 2 x 220 / 44100 = 0.01995.
        EXPECT_FLOAT_EQ (run (fm, 1, 3, input).getSample (0, 2), (float) (2.0 * factor * 220.0 / 44100.0)) << input;
    }

    // Below -1 the ramp runs backwards, and a negative position reads as a negative fraction.
    core::phasor_fm<1> backwards;
    backwards.prepare (specs (44100.0));
    // An input of -3 gives a factor of -2. The first step ends at -0.00998 and is not wrapped up
    // to 0.99.
    const auto falling = run (backwards, 1, 3, -3.0f);
    EXPECT_FLOAT_EQ (falling.getSample (0, 1), (float) (-2.0 * 220.0 / 44100.0));
    EXPECT_FLOAT_EQ (falling.getSample (0, 2), (float) (-4.0 * 220.0 / 44100.0));

    p.setGate (0.0);
    EXPECT_EQ (run (p, 1, 8, 0.3f).findMinMax (0, 0, 8), juce::Range<float> (0.3f, 0.3f));
    p.setGate (1.0);
    // Three samples were played before the gate closed, so a ramp that merely went on would start
    // at 0.015 or later. Exactly 0 shows the restart.
    EXPECT_FLOAT_EQ (run (p, 1, 1).getSample (0, 0), 0.0f);
}

//==============================================================================
TEST (FmTest, MakesNoIncrementBeforeItKnowsTheRateAndPlaysTheTableSine)
{
    core::fm node;
    node.setFrequency (1000.0);
    auto e = noteOn (69);
    node.handleEvent (e);
    // Without a sample rate neither the frequency nor the note can be turned into a step per
    // sample, so the increment has to stay 0 instead of coming from a division by zero.
    EXPECT_EQ (node.getVoice (0).increment.load(), 0.0);

    node.prepare (specs (48000.0));
    node.setFrequency (1000.0);
    // 1000 / 48000 x 2048 = 42.67. Reading the last voice shows that a setter without a handler
    // reaches all 256 states.
    EXPECT_DOUBLE_EQ (node.getVoice (255).increment.load(), 42.666666666666664);

    // The input of this node is its modulator. With a silent input the pitch stays put, and 48
    // samples make exactly one cycle of the plain sine.
    const auto out = run (node, 2, 48, 0.0f);

    for (int i = 0; i < 48; ++i)
        ASSERT_NEAR (out.getSample (0, i), std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0), 5e-6) << i;

    EXPECT_EQ (out.findMinMax (1, 0, 48), juce::Range<float> (0.0f, 0.0f));

    node.setGate (0.0);
    EXPECT_EQ (run (node, 1, 4, 0.4f).findMinMax (0, 0, 4), juce::Range<float> (0.4f, 0.4f));
    node.setGate (1.0);
    EXPECT_FLOAT_EQ (run (node, 1, 1, 0.0f).getSample (0, 0), 0.0f);
}

//==============================================================================
TEST (GainTest, RampsLinearlyFromTheResetLevelAndSilencesAtTheBottomOfItsRange)
{
    core::gain<1> g;
    g.setSmoothing (20.0);
    g.setResetValue (-100.0);
    g.prepare (specs (44100.0));
    // reset puts the level at the reset value and lets it ramp to the target, here the default
    // gain of 0 dB. It comes after prepare, when the rate is known and 20 ms can be turned into
    // samples.
    g.reset();
    const auto out = run (g, 2, 1000, 1.0f);

    // 20 ms at 44.1 kHz: 882 samples from silence to the full level.
    for (int i : { 0, 1, 441, 881 })
        EXPECT_NEAR (out.getSample (0, i), (double) i / 882.0, 1e-5) << i;

    // The ramp has to land on exactly 1 at sample 882, with no rounding left from its steps, and
    // then hold it.
    EXPECT_EQ (out.findMinMax (0, 882, 118), juce::Range<float> (1.0f, 1.0f));
    // Both channels use the same gain at the same sample, so the ramp advances once per sample and
    // not once per channel.
    EXPECT_EQ (out.getSample (1, 441), out.getSample (0, 441));

    g.setSmoothing (0.0);
    g.setGain (-100.0);
    // -100 dB as a plain factor would be 0.00001. The bottom of the range is treated as silence,
    // so the output must be exactly 0.
    EXPECT_EQ (run (g, 2, 16, 1.0f).getMagnitude (0, 16), 0.0f);
    g.setGain (-6.0);
    EXPECT_FLOAT_EQ (run (g, 1, 4, 1.0f).getSample (0, 0), (float) std::pow (10.0, -0.3));
}

//==============================================================================
TEST (SmootherTest, FiltersTheFirstChannelWithItsTimeConstant)
{
    core::smoother<1> s;
    s.prepare (specs (44100.0));
    s.reset();
    // The filter gives (1 - b) x input + b x last output. From a cleared state and an input of 1,
    // that is 1 - b = 0.00142 for the first sample and 1 - b x b = 0.00285 for the second.
    const auto out = run (s, 2, 2, 1.0f);

    // b = exp(-2 pi x 10 / 44100) for 100 ms.
    const auto b = 0.9985762559135825;
    EXPECT_NEAR (out.getSample (0, 0), 1.0 - b, 1e-6);
    EXPECT_NEAR (out.getSample (0, 1), 1.0 - b * b, 1e-6);
    EXPECT_EQ (out.getSample (1, 1), 1.0f);

    // The note-on loads the default value into the filter state, so the next sample starts from
    // 0.5 and gives 0.5007, whatever was filtered before.
    s.setDefaultValue (0.5);
    auto e = noteOn (60);
    s.handleEvent (e);
    EXPECT_NEAR (run (s, 1, 1, 1.0f).getSample (0, 0), (1.0 - b) + b * 0.5, 1e-6);

    // A time of 0 turns the filter off: the input passes exactly from the first sample, with
    // nothing left of the old state.
    s.setSmoothingTime (0.0);
    EXPECT_EQ (run (s, 1, 4, 0.3f).findMinMax (0, 0, 4), juce::Range<float> (0.3f, 0.3f));
}

//==============================================================================
TEST (RampTest, RisesByItsPeriodAndJumpsExactlyToTheLoopStart)
{
    core::ramp<1> r;
    r.prepare (specs (44100.0));
    r.setGate (1.0);
    // The default period is 100 ms, or 4410 samples, which gives 1 / 4410 a sample.
    EXPECT_DOUBLE_EQ (r.getVoice (0).increment.load(), 0.00022675736961451248);

    r.setPeriodTime (1.0);
    r.setLoopStart (0.25);
    // A negative period must not make the ramp fall or stand still: it ends up at 1 ms, and the
    // increment expected below is worked out from that.
    r.setPeriodTime (-3.0);
    const auto inc = 1000.0 / 44100.0;
    const auto out = run (r, 2, 100);
    // 1 ms is 44.1 samples, so sample 44 is the last below 1, at 0.9977, and sample 45 would be
    // 1.0204. The ramp jumps to exactly 0.25 there and drops the excess of 0.0204. The first pass
    // still starts at 0, not at the loop start.
    const auto wrapAt = (int) std::floor (1.0 / inc) + 1;

    EXPECT_NEAR (out.getSample (0, wrapAt - 1), (wrapAt - 1) * inc, 1e-6);
    EXPECT_EQ (out.getSample (0, wrapAt), 0.25f);
    EXPECT_NEAR (out.getSample (0, wrapAt + 1), 0.25 + inc, 1e-6);
    EXPECT_EQ (out.getSample (1, wrapAt), 0.25f);

    double mod = 0.0;
    // The call hands out a new value once. Asked again with no block in between, it reports that
    // nothing has changed.
    EXPECT_TRUE (r.handleModulation (mod));
    EXPECT_FALSE (r.handleModulation (mod));
}

//==============================================================================
TEST (PeakTest, ReportsTheMagnitudeOrTheSignedExcursion)
{
    struct Case
    {
        float low, high, peak, unscaled;
    };

    // The samples that aren't set stay 0. The peak is the largest absolute value over both
    // channels, while the unscaled form keeps the sign of the larger side. For -0.5 and 0.5,
    // equally far from 0, it reports the positive one.
    const Case cases[] = { { -0.8f, 0.5f, 0.8f, -0.8f }, { -0.5f, 0.5f, 0.5f, 0.5f }, { -0.6f, -0.2f, 0.6f, -0.6f }, { 0.0f, 0.0f, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        TestBlock b (2, 4);
        b.buffer.setSample (0, 1, c.low);
        b.buffer.setSample (1, 2, c.high);
        const auto copy = b.buffer;
        auto d = b.data();
        core::peak p;
        core::peak_unscaled u;
        // Both nodes can read the same block one after the other, since measuring must leave the
        // signal as it is.
        p.process (d);
        u.process (d);
        double v = 0.0;
        EXPECT_TRUE (p.handleModulation (v));
        EXPECT_FLOAT_EQ ((float) v, c.peak) << c.low << " " << c.high;
        EXPECT_TRUE (u.handleModulation (v));
        EXPECT_FLOAT_EQ ((float) v, c.unscaled) << c.low << " " << c.high;
        EXPECT_EQ (b.buffer.getSample (0, 1), copy.getSample (0, 1));
    }
}

//==============================================================================
TEST (FixDelayTest, DelaysByItsTimeUpToTheLineLengthAndCrossfadesToANewTime)
{
    // Returns the index of the first sample that isn't 0, which is the delay in samples, or -1 if
    // the impulse doesn't come out within the block. The line must be empty beforehand, or older
    // content would be found first.
    auto impulseAfter = [] (core::fix_delay& d, int numSamples) {
        TestBlock b (1, numSamples);
        b.buffer.setSample (0, 0, 1.0f);
        auto data = b.data();
        d.process (data);

        for (int i = 0; i < numSamples; ++i)
            if (b.buffer.getSample (0, i) != 0.0f)
                return i;

        return -1;
    };

    core::fix_delay d;
    d.prepare (specs (44100.0, 1));
    d.reset();
    d.setFadeTime (0.0);
    // The default time is 100 ms, or 4410 samples at this rate, so the block of 5000 is long
    // enough for the impulse to come out.
    EXPECT_EQ (impulseAfter (d, 5000), 4410);

    // 1000 ms at 96 kHz is longer than the line: the delay stops at 65535 samples.
    core::fix_delay longest;
    longest.prepare (specs (96000.0, 1));
    longest.setDelayTime (1000.0);
    EXPECT_EQ (longest.getLine (0).getDelay(), 65535);

    // Without a fade a new time is a jump: 0 samples give the input itself.
    d.setDelayTime (0.0);
    EXPECT_EQ (run (d, 1, 4, 0.3f).getSample (0, 0), 0.3f);
}

TEST (FixDelayTest, FadesBetweenTheOldAndTheNewReadPositionAndKeepsTheLastChange)
{
    const int fade = 8;
    core::fix_delay d;
    // At 1000 Hz one millisecond is one sample, so the delay and fade times below can be read as
    // sample counts.
    d.prepare (specs (1000.0, 1));
    d.reset();
    d.setFadeTime (fade);
    d.setDelayTime (4.0);

    // A ramp x[n] = n, so that every read shows how far back it reads.
    int position = 0;
    // position runs on across calls, so the value of an input sample is its index since the start
    // of the test. An output of 16 at input 20 therefore means a delay of 4.
    auto feed = [&] (int n) {
        TestBlock b (1, n);
        for (int i = 0; i < n; ++i)
            b.buffer.setSample (0, i, (float) position++);
        auto data = b.data();
        d.process (data);
        return b.buffer;
    };

    // The closed form of the fade: a = n / length of the new read, the rest of the old one.
    auto faded = [&] (double x, int n, double from, double to) {
        const auto a = (double) n / fade;
        return a * (x - to) + (1.0 - a) * (x - from);
    };

    // Setting the time to 4 began a fade away from the default. 20 samples outlast its 8, so the
    // line reads purely at 4 before the next change.
    feed (20);
    d.setDelayTime (10.0);
    // The first sample of a fade has a = 0 and is still the old read.
    EXPECT_NEAR (feed (1).getSample (0, 0), 20.0 - 4.0, 1e-4);

    // Two changes while the fade runs: only the second is kept for its end.
    d.setDelayTime (12.0);
    d.setDelayTime (2.0);
    const auto rest = feed (fade - 1);

    // Halfway, at n = 4, the input is 24 and the output is 0.5 x (24 - 10) + 0.5 x (24 - 4) = 17.
    // Neither 12 nor 2 has any effect while this fade lasts.
    for (int n = 1; n < fade; ++n)
        EXPECT_NEAR (rest.getSample (0, n - 1), faded (20.0 + n, n, 4.0, 10.0), 1e-4) << n;

    const auto second = feed (fade);

    // The kept change starts its own fade right at the end of the first, from 10 to 2. At n = 4
    // the input is 32 and the output 0.5 x 30 + 0.5 x 22 = 26.
    for (int n = 0; n < fade; ++n)
        EXPECT_NEAR (second.getSample (0, n), faded (28.0 + n, n, 10.0, 2.0), 1e-4) << n;

    EXPECT_NEAR (feed (1).getSample (0, 0), 36.0 - 2.0, 1e-4);

    // A fade cut to no length mid-way lands on the new position at once.
    d.setDelayTime (6.0);
    feed (1);
    d.setFadeTime (0.0);
    const auto cut = feed (2);
    EXPECT_NEAR (cut.getSample (0, 1), 39.0 - 6.0, 1e-4);

    // reset empties the line but keeps the delay time of 6: six samples of silence, then the new
    // input of 5, with nothing of the earlier ramp.
    d.reset();
    const auto afterReset = run (d, 1, 8, 5.0f);
    EXPECT_EQ (afterReset.getMagnitude (0, 0, 6), 0.0f);
    EXPECT_EQ (afterReset.getSample (0, 6), 5.0f);
}

TEST (FixDelayTest, PassesChannelsBeyondThoseItWasPreparedFor)
{
    core::fix_delay d;
    d.prepare (specs (44100.0, 1));
    d.reset();
    // The first channel is silent because 16 samples are far fewer than the default delay. The
    // others have no delay line and must come through as they went in.
    const auto out = run (d, 3, 16, 0.5f);
    EXPECT_EQ (out.getMagnitude (0, 0, 16), 0.0f);
    EXPECT_EQ (out.findMinMax (1, 0, 16), juce::Range<float> (0.5f, 0.5f));
    EXPECT_EQ (out.findMinMax (2, 0, 16), juce::Range<float> (0.5f, 0.5f));

    float frame[2] = { 0.5f, 0.7f };
    FrameData f (frame, 2);
    // The single-frame path has to obey the same limit: the frame has two channels, the node a
    // line for one.
    d.processFrame (f);
    EXPECT_EQ (frame[1], 0.7f);
}

//==============================================================================
TEST_F (CoreTest, TheCompilerPlaceholderRecordsItsErrorAndPassesTheSignal)
{
    auto* n = load (makeChain ("root", { makeNode ("core.faust", "f") }), false);
    auto* f = n->getNodeWithId ("f");
    ASSERT_NE (f, nullptr);
    // The node exists even though it can't compile anything. Its error is stored with the
    // network's error handler, and the network still renders, as the block below shows.
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (f).contains ("Faust is disabled. Enable faust and recompile NORVO.")) << n->getErrorHandler().getErrorMessage (f);

    TestBlock b (2, 8);
    b.buffer.setSample (0, 3, 0.25f);
    auto d = b.data();
    n->process (d);
    EXPECT_EQ (b.buffer.getSample (0, 3), 0.25f);
    EXPECT_EQ (b.buffer.getSample (1, 3), 0.0f);
}

TEST (MonoToStereoTest, CopiesTheFirstChannelIntoTheSecondOnly)
{
    core::mono2stereo m;
    TestBlock b (3, 4);
    b.buffer.setSample (0, 1, 0.5f);
    b.buffer.setSample (2, 1, 0.25f);
    auto d = b.data();
    m.process (d);
    EXPECT_EQ (b.buffer.getSample (1, 1), 0.5f);
    EXPECT_EQ (b.buffer.getSample (2, 1), 0.25f);

    // A mono block has no second channel to copy to, so the node must leave it alone.
    TestBlock single (1, 4);
    single.buffer.setSample (0, 2, 0.5f);
    auto s = single.data();
    m.process (s);
    EXPECT_EQ (single.buffer.getSample (0, 2), 0.5f);
}

//==============================================================================
// Every polyphonic form addresses its voices one way: a setter outside voice rendering (or
// from the all-voices thread) reaches all 256 states, inside voice 7 only state 7, and audio
// outside a voice runs state 0.
TEST (PolyphonicCoreNodesTest, AddressTheVoicesTheHandlerNames)
{
    core::oscillator<256> osc;
    core::phasor<256> ph;
    core::fm fm;
    core::gain<256> gain;
    core::smoother<256> sm;
    core::ramp<256> ramp;
    envelope::simple_ar<256, parameter::dynamic_list> ar;
    envelope::ahdsr<256, parameter::dynamic_list> adsr;
    using AdsrVoice = envelope::ahdsr<256, parameter::dynamic_list>::Voice;

    // Each case gives a setter, a reader for one voice's state, and calls to prepare and process.
    // The readers undo the node's own conversion, so one pair of numbers fits all: the gain of
    // 0.25 is sent as -12.04 dB and read as a factor, and the smoother's time is recovered from
    // its feedback b as -2 pi / (rate x ln b).
    const VoiceAddressingCase cases[] = {
        { "oscillator", [&] (double v) { osc.setGain (v); }, [&] (int i) { return (double) osc.getVoice (i).gain.load(); },
          [&] (ProcessSpecs s) { osc.prepare (s); }, [&] { run (osc, 1, 1); } },
        { "phasor", [&] (double v) { ph.setPhase (v); }, [&] (int i) { return ph.getVoice (i).offset.load(); },
          [&] (ProcessSpecs s) { ph.prepare (s); }, [&] { run (ph, 1, 1); } },
        { "fm", [&] (double v) { fm.setMultiplier (v); }, [&] (int i) { return fm.getVoice (i).ratio.load(); },
          [&] (ProcessSpecs s) { fm.prepare (s); }, [&] { run (fm, 1, 1); } },
        { "gain", [&] (double v) { gain.setGain (20.0 * std::log10 (v)); }, [&] (int i) { return (double) gain.getVoice (i).target.load(); },
          [&] (ProcessSpecs s) { gain.prepare (s); }, [&] { run (gain, 1, 1); } },
        { "smoother", [&] (double v) { sm.setSmoothingTime (v * 1000.0); },
          [&] (int i) { return -2.0 * juce::MathConstants<double>::pi / (44100.0 * std::log ((double) sm.getVoice (i).feedback.load())); },
          [&] (ProcessSpecs s) { sm.prepare (s); }, [&] { run (sm, 1, 1); } },
        { "ramp", [&] (double v) { ramp.setLoopStart (v); }, [&] (int i) { return ramp.getVoice (i).loopStart.load(); },
          [&] (ProcessSpecs s) { ramp.prepare (s); }, [&] { run (ramp, 1, 1); } },
        { "simple_ar", [&] (double v) { ar.setAttack (v); }, [&] (int i) { return (double) ar.getState (i).attackTime.load(); },
          [&] (ProcessSpecs s) { ar.prepare (s); }, [&] { run (ar, 1, 1); } },
        { "ahdsr", [&] (double v) { adsr.setSustain (v); }, [&] (int i) { return (double) adsr.getVoice (i).get (AdsrVoice::Sustain); },
          [&] (ProcessSpecs s) { adsr.prepare (s); }, [&] { run (adsr, 1, 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plexo::Types::PolyHandler handler (true);
        c.prepare (specs (44100.0, 1, &handler));

        // The parameter handler names its thread while it sends to every voice.
        {
            // The mark holds until the end of the inner braces. If it were still in force below,
            // setting 0.5 would reach voices 6 and 8 as well as 7.
            const plexo::Types::PolyHandler::ScopedAllVoicesThread allVoices (&handler);
            c.set (0.25);
        }

        for (int i : { 0, 7, 255 })
            EXPECT_NEAR (c.read (i), 0.25, 1e-3) << i;

        handler.setVoiceIndex (7);
        c.set (0.5);
        EXPECT_NEAR (c.read (7), 0.5, 1e-3);
        EXPECT_NEAR (c.read (6), 0.25, 1e-3);
        EXPECT_NEAR (c.read (8), 0.25, 1e-3);
        // -1 means that no voice is being rendered, which the process call after it needs in order
        // to run state 0.
        handler.setVoiceIndex (-1);
        c.process();
    }

    // Outside a voice the audio runs state 0: only its phase moved.
    EXPECT_GT (osc.getVoice (0).phase, 0.0);
    EXPECT_EQ (osc.getVoice (7).phase, 0.0);
    EXPECT_GT (ph.getVoice (0).phase, 0.0);
    EXPECT_EQ (ph.getVoice (7).phase, 0.0);
}

//==============================================================================
using AllVoicesThreadTest = LibraryNetworkTest;

// The audio thread drives a cable while two other threads set parameters, all of them marking
// themselves as setting every voice. Afterwards each voice must still play its own note: a mark
// left behind on the audio thread would hand every note-on to all voices and play voice 0's.
TEST_F (AllVoicesThreadTest, EachVoiceKeepsItsOwnPitchAfterCablesAndSettersRanAtOnce)
{
    auto cable = makeNode ("routing.local_cable", "cable");
    juce::ValueTree name (NetworkKeys::Property);
    name.setProperty (NetworkKeys::ID, NetworkKeys::LocalId.toString(), nullptr);
    name.setProperty (NetworkKeys::Value, "c", nullptr);
    cable.getOrCreateChildWithName (NetworkKeys::Properties, nullptr).addChild (name, -1, nullptr);

    auto* n = load (makeChain ("root", { cable, makeNode ("core.oscillator", "osc"), makeNode ("core.gain", "gain") }), true);
    ASSERT_EQ (n->getErrorHandler().getNumErrors(), 0);

    auto note = [] (int number) {
        norvo::NorvoEvent e (norvo::NorvoEvent::Type::NoteOn, number, 100);
        e.setEventId ((juce::uint16) number);
        return e;
    };

    TestBlock b (2, 512);
    // The block is cleared first because the oscillator adds to what it finds there. Otherwise the
    // blocks would pile up on one another.
    auto render = [&] (int voice) {
        b.buffer.clear();
        auto d = b.data();
        n->processVoice (voice, d);
    };

    n->startVoice (0, note (60));
    n->startVoice (1, note (72));

    std::atomic<bool> done { false };
    std::atomic<int> rounds[2] { { 0 }, { 0 } };
    auto setter = [&] (int index, const char* node, const char* id, double value) {
        // The thread outlives the call that creates it, so the arguments of that call are captured
        // by value. What is captured by reference belongs to the test itself and lasts until both
        // threads are joined.
        return std::thread ([&, index, node, id, value] {
            while (! done.load())
            {
                setAsync (*n, node, id, value);
                ++rounds[index];
            }
        });
    };

    // Both setters write values that keep the signal at full level, a factor of 1 and 0 dB, so the
    // tone can still be measured afterwards.
    auto first = setter (0, "osc", "Gain", 1.0);
    auto second = setter (1, "gain", "Gain", 0.0);

    // 400 blocks alone might be over before a thread has even started. Waiting for 100 rounds of
    // both setters makes sure that the calls really overlap.
    for (int block = 0; block < 400 || rounds[0].load() < 100 || rounds[1].load() < 100; ++block)
    {
        setAsync (*n, "cable", "Value", (block % 10) / 10.0);
        render (block % 2);
    }

    done = true;
    first.join();
    second.join();

    // Fresh notes on the same voices, started and rendered on the audio thread.
    n->startVoice (0, note (60));
    n->startVoice (1, note (72));

    const auto& osc = object<core::oscillator<256>> (*n, "osc");

    for (auto [voice, number] : { std::pair { 0, 60 }, std::pair { 1, 72 } })
    {
        SCOPED_TRACE (number);
        const auto hz = 440.0 * std::pow (2.0, (number - 69) / 12.0);
        // Note 60 gives an increment of 12.15 and note 72 twice that, so a voice that got the
        // other's note is off by a factor of 2.
        EXPECT_NEAR (osc.getVoice (voice).increment.load(), hz / 44100.0 * 2048.0, 1e-6);

        // Upward zero crossings over a second of the voice's own audio give its pitch.
        int crossings = 0;
        // previous is kept across blocks, so a crossing at a block border counts too. Starting
        // from 0 keeps the first sample from counting as one.
        float previous = 0.0f;

        for (int block = 0; block < 86; ++block)
        {
            render (voice);

            for (int i = 0; i < 512; ++i)
            {
                const auto x = b.buffer.getSample (0, i);
                crossings += previous < 0.0f && x >= 0.0f ? 1 : 0;
                previous = x;
            }
        }

        // 86 x 512 = 44032 samples last 0.998 s, so one crossing more or less shifts the result by
        // about 1 Hz, which the tolerance of 2 Hz covers.
        EXPECT_NEAR (crossings * 44100.0 / (86.0 * 512.0), hz, 2.0);
    }
}

//==============================================================================
using GeneratorNodesFuzzTest = LibraryNetworkTest;

// Stored values of every kind and size reach the nodes of both namespaces: each network must
// build, prepare at any rate and give finite audio, in voices and outside them.
TEST_F (GeneratorNodesFuzzTest, MutatedTreesGiveFiniteAudioWhateverTheirValues)
{
    const char* const paths[] = { "core.oscillator", "core.phasor", "core.phasor_fm", "core.fm", "core.gain", "core.smoother", "core.ramp",
                                  "core.peak", "core.peak_unscaled", "core.fix_delay", "core.mono2stereo", "core.faust", "envelope.ahdsr",
                                  "envelope.simple_ar", "core.table", "core.clock_ramp", "core.file_player", "core.granulator", "core.recorder", "core.stretch_player", "core.global_mod", "core.pitch_mod", "core.extra_mod", "envelope.voice_manager",
                                  "envelope.silent_killer", "core.nosuch" };
    // The ids are drawn without regard to the node they are put on, so nodes also get parameters
    // they don't have.
    const char* const parameterIds[] = { "Mode", "Frequency", "Freq Ratio", "Gate", "Phase", "Gain", "Smoothing", "ResetValue", "SmoothingTime",
                                         "DefaultValue", "PeriodTime", "LoopStart", "DelayTime", "FadeTime", "Modulator", "FreqMultiplier",
                                         "Attack", "AttackLevel", "Hold", "Decay", "Sustain", "Release", "AttackCurve", "Retrigger",
                                         "Tempo", "Multiplier", "AddToSignal", "UpdateMode", "Inactive", "Kill Voice", "Threshold", "Active",
                                         "PlaybackMode", "RootFrequency", "FreqRatio", "Position", "Pitch", "GrainSize", "Density", "Spread", "Detune", "Index", "State", "RecordingLength", "TimeRatio", "Enable", "ClockSync" };
    const juce::var values[] = { std::numeric_limits<double>::quiet_NaN(), "inf", -1.0e9, 1.0e9, -1.0, 0.0, 0.5, 1.0, 4.9, 7.0, 100.0, 1.0e6, "text" };
    const double rates[] = { 44100.0, 8000.0, 768000.0, -1.0 };

    brindle::test::Mutator m (6060);
    auto& r = m.getRandom();
    // Takes plain arrays only, as the number of elements comes from the array type. nextInt leaves
    // out its upper limit, so the index stays in range.
    auto pick = [&r] (const auto& array) { return array[r.nextInt (juce::numElementsInArray (array))]; };

    for (int round = 0; round < brindle::test::fuzzIterations (120); ++round)
    {
        juce::Array<juce::ValueTree> children;

        // Makes one to four nodes and counts the index down to 0, so that n0, used further down,
        // is part of each tree.
        for (int i = 1 + r.nextInt (4); --i >= 0;)
        {
            auto node = makeNode (pick (paths), "n" + juce::String (i));
            juce::ValueTree parameters (NetworkKeys::Parameters);

            // Adds up to five parameters. The same id can be drawn twice, which the nodes have to
            // cope with too.
            for (int k = r.nextInt (6); --k >= 0;)
                parameters.addChild (juce::ValueTree (NetworkKeys::Parameter, { { NetworkKeys::ID, pick (parameterIds) }, { NetworkKeys::Value, pick (values) } }), -1, nullptr);

            node.addChild (parameters, -1, nullptr);

            if (r.nextBool())
                node.setProperty (NetworkKeys::NumParameters, pick (values), nullptr);

            children.add (node);
        }

        auto root = makeChain ("root", {});
        for (auto& c : children)
            root.getChildWithName (NetworkKeys::Nodes).addChild (c, -1, nullptr);

        const bool poly = r.nextBool();
        auto* n = load (root, poly, pick (rates), 1 + r.nextInt (3));
        const int numSamples = 1 + r.nextInt (512);

        for (int block = 0; block < 4; ++block)
        {
            // n0 is missing from the network if its path was unknown, and a node without
            // parameters would leave nextInt with an empty range, so both are checked first. The
            // value lies between -10000 and 10000, far outside most parameter ranges.
            if (auto* node = n->getNodeWithId ("n0"); node != nullptr && node->getNumParameters() > 0)
                node->getParameterFromIndex (r.nextInt (node->getNumParameters()))->setValueAsync (r.nextDouble() * 2.0e4 - 1.0e4);

            // The voice is drawn anew for each block, so after the first block events and audio
            // mostly go to voices that were never started.
            const int voice = poly ? r.nextInt (256) : -1;
            const norvo::NorvoEvent e (block == 2 ? norvo::NorvoEvent::Type::NoteOff : norvo::NorvoEvent::Type::NoteOn, (juce::uint8) r.nextInt (128), 100);

            if (voice >= 0 && block == 0)
                n->startVoice (voice, e);
            else
                n->sendEventToVoice (voice, e);

            TestBlock b (3, numSamples);
            auto d = b.data();
            // The buffer has three channels, but the node is told of one to three, independently
            // of the count the network was prepared with.
            d.numChannels = 1 + r.nextInt (3);

            if (voice >= 0)
                n->processVoice (voice, d);
            else
                n->process (d);

            // All three channels are checked, including those the network wasn't told about.
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < numSamples; ++i)
                    ASSERT_TRUE (std::isfinite (b.buffer.getSample (c, i))) << "round " << round;
        }
    }
}
} // namespace
} // namespace patchgraph::test
