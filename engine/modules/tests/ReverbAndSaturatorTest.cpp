/*
 * Checks the reverb against a juce::Reverb driven by hand, and the saturator at the edges of its
 * amount, including which modulators its chain accepts. The comparison holds only if both reverbs
 * go through the same settings in the same order and process the same blocks, since each carries
 * its tail and its glides along. Both effects must also render without allocating, and the reverb
 * must end on the last settings when another thread changes them during playback.
 */
#include "engine/modules/effects/fx/SaturatorEffect.h"
#include "engine/modules/effects/fx/SimpleReverbEffect.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/VelocityModulator.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class ReverbAndSaturatorTest : public MasterFxFixture
{
};
} // namespace

TEST_F (ReverbAndSaturatorTest, ReverbIsTheDependencysReverbAtHalfLevel)
{
    auto* fxReverb = add (new SimpleReverbEffect (&mc, "Reverb"));
    mc.prepareToPlay (rate, block);
    fxReverb->setAttribute (SimpleReverbEffect::RoomSize, 0.5f, juce::dontSendNotification);
    fxReverb->setAttribute (SimpleReverbEffect::WetLevel, 0.3f, juce::dontSendNotification);
    fxReverb->setAttribute (SimpleReverbEffect::DryLevel, 0.1f, juce::dontSendNotification);
    // The dry level follows the wet level as 1 - wet, here 1 - 0.3 = 0.7. The 0.1 set just before
    // has no effect.
    EXPECT_FLOAT_EQ (fxReverb->getAttribute (SimpleReverbEffect::DryLevel), 0.7f);

    // The same history of settings: the dependency glides between them.
    juce::Reverb reference;
    // These are the settings the effect starts from, and the reference must start from them too. A
    // freezeMode of 0.1 is below 0.5, so the reverb is not frozen.
    juce::Reverb::Parameters initial;
    initial.roomSize = 0.8f;
    initial.damping = 0.6f;
    initial.wetLevel = 0.2f;
    initial.dryLevel = 0.8f;
    initial.width = 0.8f;
    initial.freezeMode = 0.1f;
    reference.setParameters (initial);
    // Setting the sample rate makes the smoothed values jump to their targets. The initial
    // settings therefore have to come first; the next call then starts a glide from them, as in
    // the effect.
    reference.setSampleRate (rate);
    reference.setParameters (fxReverb->getParameters());

    for (int k = 0; k < 8; ++k)
    {
        auto b = noiseBlock (k * 2);
        // Copied before the effect runs, because both reverbs process in place.
        auto expected = b;
        reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1), block);
        process (b);

        // Every 13th sample is enough to compare, since an error in a reverb spreads through its
        // feedback.
        for (int i = 0; i < block; i += 13)
        {
            ASSERT_NEAR (b.getSample (0, i), expected.getSample (0, i) * 0.5f, 1e-6f);
            ASSERT_NEAR (b.getSample (1, i), expected.getSample (1, i) * 0.5f, 1e-6f);
        }
    }

    auto b = noiseBlock (90);
    EXPECT_EQ (countAllocations ([&] { process (b); }), 0);
}

// The amount is not set before the first render, so the identity also depends on a new effect
// starting at zero.
TEST_F (ReverbAndSaturatorTest, SaturatorAtZeroIsTheIdentityAndNegativeAmountsStayFinite)
{
    auto* sat = add (new SaturatorEffect (&mc, "Saturator"));
    mc.prepareToPlay (rate, block);

    auto b = noiseBlock (50);
    const auto input = b;
    process (b);

    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (b.getSample (0, i), input.getSample (0, i), 1e-6f);

    // An amount of -1 would make 1 + k|g| reach 0 for |g| = 1.
    EXPECT_EQ (SaturatorEffect::curveFactor (-1.0f), 0.0f);
    // An amount above 1 is limited just below it: 2s / (1 - s) at s = 0.999 gives 1.998 / 0.001 =
    // 1998, where s = 1 would divide by zero.
    EXPECT_NEAR (SaturatorEffect::curveFactor (5.0f), 1998.0f, 0.1f);

    sat->setAttribute (SaturatorEffect::Saturation, -1.0f, juce::dontSendNotification);
    // Full-scale samples of both signs put |g| at exactly 1, the point where the denominator would
    // vanish.
    juce::AudioSampleBuffer ones (2, block);
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, block);
    juce::FloatVectorOperations::fill (ones.getWritePointer (1), -1.0f, block);
    process (ones);
    EXPECT_TRUE (std::isfinite (ones.getSample (0, 100)));
    EXPECT_TRUE (std::isfinite (ones.getSample (1, 100)));

    // A real amount, so that the allocation count covers the shaping and not just the
    // pass-through.
    sat->setAttribute (SaturatorEffect::Saturation, 0.5f, juce::dontSendNotification);
    auto c = noiseBlock (60);
    EXPECT_EQ (countAllocations ([&] { process (c); }), 0);
}

TEST_F (ReverbAndSaturatorTest, SaturationChainTakesOnlyTimeVariantModulators)
{
    auto* sat = add (new SaturatorEffect (&mc, "Saturator"));
    auto* chain = dynamic_cast<ModulatorChain*> (sat->getChildProcessor (0));
    // Stops the test here, as the lines below dereference the chain.
    ASSERT_NE (chain, nullptr);

    // The chain must refuse these two, so the test keeps ownership and frees them. The LFO is
    // accepted and passes to the chain, hence the bare new.
    std::unique_ptr<Processor> envelope (new SimpleEnvelope (&mc, "Envelope", 4, Modulation::GainMode));
    std::unique_ptr<Processor> velocity (new VelocityModulator (&mc, "Velocity", 4, Modulation::GainMode));
    EXPECT_FALSE (chain->getHandler()->add (envelope.get(), nullptr));
    EXPECT_FALSE (chain->getHandler()->add (velocity.get(), nullptr));
    EXPECT_TRUE (chain->getHandler()->add (new LfoModulator (&mc, "LFO", Modulation::GainMode), nullptr));

    // What the chain offers to add is what it takes.
    for (const auto& e : chain->getFactoryType()->getAllowedTypes())
        EXPECT_NE (e.type, juce::Identifier ("SimpleEnvelope")) << e.type.toString();

    bool shown = false;

    for (int i = 0; i < sat->getNumEditorStates(); ++i)
        shown = shown || sat->getEditorStateId (i) == juce::Identifier ("SaturationChainShown");

    EXPECT_TRUE (shown);
}

TEST_F (ReverbAndSaturatorTest, ReverbSetOnAnotherThreadWhileTheAudioRunsRendersTheLastSettings)
{
    auto* fxReverb = add (new SimpleReverbEffect (&mc, "Reverb"));
    mc.prepareToPlay (rate, block);

    // The rounds step through 0.0 to 0.9 and start again: round 37 gives v = 0.7 and a damping of
    // 0.3. Four separate calls make up one round, so the audio may run between them.
    expectTheLastRoundReachesTheSignal (
        [fxReverb] (int round) {
            const auto v = (float) (round % 10) / 10.0f;
            fxReverb->setAttribute (SimpleReverbEffect::RoomSize, v, juce::dontSendNotification);
            fxReverb->setAttribute (SimpleReverbEffect::Damping, 1.0f - v, juce::dontSendNotification);
            fxReverb->setAttribute (SimpleReverbEffect::Width, v, juce::dontSendNotification);
            fxReverb->setAttribute (SimpleReverbEffect::WetLevel, v, juce::dontSendNotification);
        });

    // A wet level of 0 means that the last round was a multiple of ten. The dry level is not set
    // in this test; its 1.0 is 1 - 0.
    EXPECT_EQ (fxReverb->getAttribute (SimpleReverbEffect::WetLevel), 0.0f);
    EXPECT_EQ (fxReverb->getAttribute (SimpleReverbEffect::DryLevel), 1.0f);
}
