/*
 * Runs the polyphonic filter in a synth's effect chain and in the master chain and checks what it
 * filters, displays and stores. The fixture adds one filter to a wavetable synth; the tests set
 * its attributes, then render blocks through the controller or call the filter directly with noise
 * and compare the samples. Two filter banks share the work: the mono bank processes the sum, and
 * the voice bank takes over once a velocity modulator sits in the filter's frequency chain, unless
 * the effect is forced monophonic.
 */
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/PolyFilterEffect.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/ModulatorTestSupport.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
// The filter in a wavetable synth's own effect chain, under the master chain.
class PolyFilterEffectTest : public ModulatorTest
{
protected:
    // The type index is looked up in the chain's own factory, so the test does not depend on the
    // order of its types. The pointer kept here is not owning: no test deletes it.
    PolyFilterEffectTest()
    {
        auto* factory = synth->getEffectChain().getFactoryType();
        filter = dynamic_cast<PolyFilterEffect*> (
            factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::PolyphonicFilter), "Filter"));
        EXPECT_NE (filter, nullptr);
        EXPECT_TRUE (synth->getEffectChain().getHandler()->add (filter, nullptr));
    }

    juce::AudioSampleBuffer renderBlock()
    {
        juce::AudioSampleBuffer b (2, blockSize);
        b.clear();
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });
        return b;
    }

    void set (int index, float value) { filter->setAttribute (index, value, juce::dontSendNotification); }

    // The index has to name a child that is a ModulatorChain, as the result of the cast is
    // dereferenced.
    ModulatorChain& chain (int index) { return *dynamic_cast<ModulatorChain*> (filter->getChildProcessor (index)); }

    PolyFilterEffect* filter = nullptr;
};

// Channel c takes seed + c, so noise (7) uses seeds 7 and 8 and its channels differ. The length is
// fixed at 512, so a test that renders blockSize samples from it needs a blockSize of at most 512.
juce::AudioSampleBuffer noise (int seed)
{
    juce::AudioSampleBuffer b (2, 512);

    for (int c = 0; c < 2; ++c)
    {
        const auto s = randomSignal (512, seed + c);
        b.copyFrom (c, 0, s.data(), 512);
    }

    return b;
}

// Compares without a tolerance, so that a filter which is merely almost transparent does not count
// as passing the signal through. The sizes come from a, so b needs at least as many channels and
// samples.
bool sameSamples (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace

TEST (PolyFilterChunkGrid, KeepsTheSixtyFourSampleGridAcrossCalls)
{
    PolyFilterEffect::ChunkGrid grid;
    std::vector<int> chunks;

    for (int block : { 100, 100 })
        for (int done = 0; done < block;)
        {
            chunks.push_back (grid.next (block - done));
            done += chunks.back();
        }

    // The first block gives 64 and 36. The second starts 36 samples into a grid cell, so 28
    // samples complete it, then come 64 and the remaining 8: 28 + 64 + 8 = 100.
    EXPECT_EQ (chunks, (std::vector<int> { 64, 36, 28, 64, 8 }));
}

TEST_F (PolyFilterEffectTest, DisplayCoefficientsOfEveryModeAreJucesCurves)
{
    using C = juce::IIRCoefficients;
    const double fs = sampleRate, f = 1000.0, q = 2.0, g = std::pow (10.0, 6.0 / 20.0);

    // The position in the list is the mode number. Modes 0, 9 and 10 are expected to ignore Q, and
    // modes 15 and 16 to use twice its value, here 4.
    const std::vector<C> expected = {
        C::makeLowPass (fs, f),
        C::makeHighPass (fs, f, q),
        C::makeLowShelf (fs, f, q, g),
        C::makeHighShelf (fs, f, q, g),
        C::makePeakFilter (fs, f, q, g),
        C::makeLowPass (fs, f, q),
        C::makeLowPass (fs, f, q),
        C::makeHighPass (fs, f, q),
        C::makeLowPass (fs, f, q),
        C::makeLowPass (fs, f),
        C::makeHighPass (fs, f),
        C::makePeakFilter (fs, f, q, g),
        C::makeNotchFilter (fs, f, q),
        C::makeBandPass (fs, f, q),
        C::makeAllPass (fs, f, q),
        C::makeLowPass (fs, f, 2 * q),
        C::makeHighPass (fs, f, 2 * q),
        C::makeAllPass (fs, f, q),
    };

    set (PolyFilterEffect::Frequency, 1000.0f);
    set (PolyFilterEffect::Q, 2.0f);
    set (PolyFilterEffect::Gain, 6.0f);

    for (int mode = 0; mode < 18; ++mode)
    {
        SCOPED_TRACE (mode);
        set (PolyFilterEffect::Mode, (float) mode);
        renderBlock();
        const auto d = filter->getDisplayCoefficients();
        EXPECT_EQ (d.numSections, 1);

        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (d.coefficients[(size_t) i], expected[(size_t) mode].coefficients[i], 1.0e-5);
    }

    // What is shown runs: modes 11 and 16 select the peak and a resonant high pass.
    set (PolyFilterEffect::Mode, 6.0f);
    EXPECT_EQ (filter->getMonoBank().getKind(), FilterBank::StateVariable);
    set (PolyFilterEffect::Mode, 11.0f);
    EXPECT_EQ (filter->getMonoBank().getKind(), FilterBank::StaticBiquad);
    EXPECT_EQ (filter->getMonoBank().getSubMode(), (int) StaticBiquadSubType::Peak);

    // The loop above covers modes 0 to 17, so 18 is one past the last and has to give an empty
    // result.
    EXPECT_TRUE (PolyFilterEffect::makeDisplayCoefficients (18, f, q, g, fs).isEmpty());
    // 24000 Hz lies above half the sample rate, 16000 Hz, and must still give finite coefficients.
    const auto nyquist = PolyFilterEffect::makeDisplayCoefficients (0, 24000.0, q, 0.0, 32000.0);

    for (auto c : nyquist.coefficients)
        EXPECT_TRUE (std::isfinite (c));
}

TEST_F (PolyFilterEffectTest, MonophonicFilterStopsThirtyTwoBlocksAfterTheLastVoiceRender)
{
    set (PolyFilterEffect::Mode, 0.0f);
    set (PolyFilterEffect::Frequency, 500.0f);
    ASSERT_FALSE (filter->isPolyphonic());

    const auto in = noise (7);
    auto b = in;
    filter->renderNextBlock (b, 0, blockSize);
    EXPECT_TRUE (sameSamples (b, in)) << "no voice yet";

    audio.run ([&] {
        filter->startVoice (0, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
        auto v = in;
        filter->renderVoice (0, v, 0, blockSize);
        EXPECT_TRUE (sameSamples (v, in)) << "the voices pass, the sum is filtered";
    });

    // Nothing renders a voice from here on, so the tail runs out. With a tail of 32, blocks 1 to
    // 32 come out changed and block 33 comes out exactly as it went in.
    for (int block = 1; block <= PolyFilterEffect::tailBlocks + 1; ++block)
    {
        // The filter works in place, so each pass needs a fresh copy of the input to compare with.
        auto x = in;
        filter->renderNextBlock (x, 0, blockSize);
        EXPECT_EQ (sameSamples (x, in), block > PolyFilterEffect::tailBlocks) << block;
    }
}

TEST_F (PolyFilterEffectTest, VoiceModulatorSwitchesToPerVoiceFiltersWithTheCurrentValues)
{
    set (PolyFilterEffect::Mode, 0.0f);
    set (PolyFilterEffect::Frequency, 300.0f);
    set (PolyFilterEffect::Q, 3.0f);
    EXPECT_DOUBLE_EQ (filter->getVoiceBank().getFrequency(), 20000.0) << "the voice bank waits until it is used";

    // Adding the modulator is the switch: the voice bank, still at 20000 Hz a moment ago, has to
    // take over frequency, Q and mode without any attribute being set again.
    auto* velocity = addModulator<Modulator> (chain (PolyFilterEffect::FrequencyChain), ModulatorTypeIds::Velocity, "Vel");
    ASSERT_NE (velocity, nullptr);
    EXPECT_TRUE (filter->isPolyphonic());
    EXPECT_DOUBLE_EQ (filter->getVoiceBank().getFrequency(), 300.0);
    EXPECT_DOUBLE_EQ (filter->getVoiceBank().getQ(), 3.0);
    EXPECT_EQ (filter->getVoiceBank().getMode(), 0);

    // The voice is filtered by its own low pass at 300 Hz times its velocity: 880 Hz falls.
    queue (NorvoEvent::Type::NoteOn, 81, 127);
    // This block takes the queued note on; the level is measured on the following one.
    renderBlock();
    EXPECT_LT (renderBlock().getMagnitude (0, 0, blockSize), 0.3f);
    EXPECT_EQ (filter->getVoiceBank().displayVoice.load(), -1);
    // Called for its side effect: asking for the display coefficients makes the voice bank follow
    // the voice started last, where it had -1 before.
    filter->getDisplayCoefficients();
    EXPECT_EQ (filter->getVoiceBank().displayVoice.load(), synth->getLastStartedVoice()->getVoiceIndex());

    juce::AudioSampleBuffer b (2, blockSize);
    juce::MidiBuffer midi;
    // Starts at -1 so that a block that was never counted cannot pass for one without allocations.
    // The buffers are made before the count for the same reason: their own allocations stay out of
    // it.
    int allocations = -1;
    audio.run ([&] { allocations = countAllocations ([&] { mc.processAudioBlock (b, midi); }); });
    EXPECT_EQ (allocations, 0);

    chain (PolyFilterEffect::FrequencyChain).getHandler()->remove (velocity);
    EXPECT_FALSE (filter->isPolyphonic());
}

TEST_F (PolyFilterEffectTest, ForcedMonophonicFiltersTheSumEveryBlock)
{
    auto* master = new PolyFilterEffect (&mc, "MasterFilter", 256);
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (master, nullptr));
    ASSERT_TRUE (master->isForcedMonophonic());
    master->setAttribute (PolyFilterEffect::Mode, 0.0f, juce::dontSendNotification);
    master->setAttribute (PolyFilterEffect::Frequency, 200.0f, juce::dontSendNotification);
    // The velocity modulator makes the effect report itself polyphonic, yet in the master chain it
    // still has to filter the sum.
    addModulator<Modulator> (*dynamic_cast<ModulatorChain*> (master->getChildProcessor (0)), ModulatorTypeIds::Velocity, "Vel");
    EXPECT_TRUE (master->isPolyphonic());

    float peak = 0.0f;

    for (int block = 0; block < 8; ++block)
    {
        juce::AudioSampleBuffer b (2, blockSize);

        // The phase counts on from block to block, so the sine has no jumps at block borders that
        // would add energy below the cutoff.
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * (block * blockSize + i) / sampleRate));

        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });
        // Overwritten in each pass, so the check sees the last of the eight blocks, after the
        // filter has settled. 5000 Hz is 25 times the cutoff, where a second-order low pass leaves
        // roughly 1/625, or 0.0016.
        peak = b.getMagnitude (0, 0, blockSize);
    }

    EXPECT_LT (peak, 0.01f);
}

TEST_F (PolyFilterEffectTest, AttributesAreLimitedAndRoundTrip)
{
    set (PolyFilterEffect::Quality, 100.0f);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Quality), 256.0f);
    set (PolyFilterEffect::Quality, 512.0f);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Quality), 512.0f);
    set (PolyFilterEffect::Quality, 1.0e12f);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Quality), 65536.0f) << "clamped to the largest, as a restore clamps it";

    set (PolyFilterEffect::BipolarIntensity, 2.0f);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::BipolarIntensity), 1.0f);
    set (PolyFilterEffect::Mode, 40.0f);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Mode), 17.0f);
    set (PolyFilterEffect::Frequency, 2500.0f);
    // A value that is not a number is dropped, and the 2500 Hz set before stays.
    set (PolyFilterEffect::Frequency, std::nanf (""));
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Frequency), 2500.0f);
    EXPECT_EQ (filter->getAttribute (99), 1.0f);

    // The attribute is in decibels and the bank holds a linear factor, which is exactly 0 at -100
    // dB.
    set (PolyFilterEffect::Gain, -100.0f);
    EXPECT_EQ (filter->getMonoBank().getGain(), 0.0f);

    auto tree = filter->exportAsValueTree();
    PolyFilterEffect copy (&mc, "Copy", 16);
    copy.restoreFromValueTree (tree);

    for (int i = 0; i < PolyFilterEffect::numParameters; ++i)
        EXPECT_EQ (copy.getAttribute (i), filter->getAttribute (i)) << i;

    // The copy holds 2500 Hz and mode 17 by now, so reading 20000 and 6 afterwards shows that a
    // missing or infinite property falls back to the default and does not keep the old value.
    tree.removeProperty ("Frequency", nullptr);
    tree.setProperty ("Mode", std::numeric_limits<double>::infinity(), nullptr);
    copy.restoreFromValueTree (tree);
    EXPECT_EQ (copy.getAttribute (PolyFilterEffect::Frequency), 20000.0f);
    EXPECT_EQ (copy.getAttribute (PolyFilterEffect::Mode), 6.0f);
}

TEST_F (PolyFilterEffectTest, ChainTextsFollowTheAttributesAndOutliveTheEffect)
{
    set (PolyFilterEffect::Gain, 12.0f);
    auto* owned = new PolyFilterEffect (&mc, "Texts", 4);
    std::unique_ptr<PolyFilterEffect> other (owned);
    // The function is copied out of the chain, so it can be called after the effect is gone.
    const auto frequencyText = dynamic_cast<ModulatorChain*> (other->getChildProcessor (0))->valueToText;
    const auto gainText = chain (PolyFilterEffect::GainChain).valueToText;

    // The text scales the effect's own frequency, 20000 Hz here: 0.5 gives 10 kHz. The gain text
    // spans both signs of the 12 dB set above: 0.25 gives 12 * (2 * 0.25 - 1) = -6 dB.
    EXPECT_EQ (frequencyText (0.5f), "10.0 kHz");
    EXPECT_EQ (chain (PolyFilterEffect::BipolarFrequencyChain).valueToText (0.0f), "20.0 Hz");
    EXPECT_EQ (gainText (0.25f), "-6.0 dB");
    EXPECT_EQ (chain (PolyFilterEffect::QChain).valueToText, nullptr);

    other.reset();
    // With the effect deleted there is no frequency to scale, so the text has to fall back to a
    // plain percentage without touching the old object.
    EXPECT_EQ (frequencyText (0.5f), "50%");
}
