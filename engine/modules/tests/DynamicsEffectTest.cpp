/*
 * Checks the gate, compressor and limiter that share one dynamics module: defaults, make-up gains,
 * lookahead, restoring and changes while audio runs. Most tests use the module that the fixture
 * adds to the chain and prepares; others build one of their own outside the chain, to see it
 * before its first prepare or at other rates. Expected levels follow from threshold and ratio,
 * with inputs chosen to lie clearly below or above the threshold.
 */
#include "engine/modules/effects/fx/DynamicsEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class DynamicsEffectTest : public MasterFxFixture
{
protected:
    // The module is added before the controller is prepared, so that it receives rate and block
    // size with the rest. dyn refers to the object in the chain and is valid as long as the module
    // stays there.
    DynamicsEffectTest() : dyn (*add (new DynamicsEffect (&mc, "Dynamics"))) { mc.prepareToPlay (rate, block); }

    void set (int index, float value) { dyn.setAttribute (index, value, juce::dontSendNotification); }

    // The product's limiter settings, restored as the product restores them.
    static void restoreProductLimiter (DynamicsEffect& d)
    {
        // Starting from an export keeps every other setting as it is; just the four limiter values
        // are replaced before the restore.
        auto tree = d.exportAsValueTree();
        tree.setProperty (FxKeys::LimiterEnabled, 1, nullptr);
        tree.setProperty (FxKeys::LimiterThreshold, -1.5f, nullptr);
        tree.setProperty (FxKeys::LimiterAttack, 1.0f, nullptr);
        tree.setProperty (FxKeys::LimiterRelease, 10.0f, nullptr);
        d.restoreFromValueTree (tree);
    }

    DynamicsEffect& dyn;
};
} // namespace

// The channels carry different values with opposite signs, so a swap or a mix of the two would
// show.
TEST_F (DynamicsEffectTest, AllStagesOffPassAudioUnchanged)
{
    const auto out = processConstant (0.3f, -0.7f, 3);
    EXPECT_FLOAT_EQ (out.getSample (0, 1000), 0.3f);
    EXPECT_FLOAT_EQ (out.getSample (1, 1500), -0.7f);
}

// A preset clear, a reset or a restore without the key gives the default: a new module holds it too.
TEST_F (DynamicsEffectTest, ANewModuleHoldsTheDefaultsItDeclares)
{
    const std::pair<int, float> cases[] = {
        { DynamicsEffect::GateThreshold, -100.0f },
        { DynamicsEffect::GateAttack, 10.0f },
        { DynamicsEffect::GateRelease, 40.0f },
        { DynamicsEffect::CompressorThreshold, 0.0f },
        { DynamicsEffect::CompressorRatio, 1.0f },
        { DynamicsEffect::CompressorAttack, 10.0f },
        { DynamicsEffect::CompressorRelease, 40.0f },
        { DynamicsEffect::LimiterThreshold, 0.0f },
        { DynamicsEffect::LimiterAttack, 10.0f },
        { DynamicsEffect::LimiterRelease, 40.0f },
    };

    // Neither added to the chain nor prepared, so what is read is what the constructor left.
    DynamicsEffect fresh (&mc, "Fresh");

    for (const auto& [index, expected] : cases)
    {
        // Compares the declared default and the held value with the table separately, since the
        // two could drift apart.
        EXPECT_EQ (fresh.getDefaultValue (index), expected) << index;
        EXPECT_FLOAT_EQ (fresh.getAttribute (index), expected) << index;
    }
}

TEST_F (DynamicsEffectTest, MakeupGainsFollowThresholdAndRatio)
{
    // Below the threshold the stages apply only their make-up.
    set (DynamicsEffect::CompressorThreshold, -12.0f);
    // Make-up gives back what a full-scale signal would lose: 12 dB over the threshold at 4:1 is
    // cut by 12 * (1 - 1 / 4) = 9 dB.
    set (DynamicsEffect::CompressorRatio, 4.0f);
    set (DynamicsEffect::CompressorMakeup, 1.0f);
    set (DynamicsEffect::CompressorEnabled, 1.0f);
    EXPECT_FLOAT_EQ (dyn.getAttribute (DynamicsEffect::CompressorRatio), 4.0f);

    // 0.01 is -40 dB, well below the threshold of -12 dB, so the compressor itself does nothing
    // and the 9 dB stand alone.
    auto out = processConstant (0.01f, 0.01f, 2);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (out.getSample (0, 900) / 0.01f), 9.0f, 1e-3f);

    // The compressor goes off first, otherwise its 9 dB would be added to the limiter's make-up.
    set (DynamicsEffect::CompressorEnabled, 0.0f);
    set (DynamicsEffect::LimiterThreshold, -1.5f);
    set (DynamicsEffect::LimiterMakeup, 1.0f);
    set (DynamicsEffect::LimiterRelease, 10.0f);
    set (DynamicsEffect::LimiterEnabled, 1.0f);
    // The envelope releases from the old threshold first.
    out = processConstant (0.01f, 0.01f, 10);
    // Reads the last sample, where the release has had the longest time to finish. The make-up is
    // the threshold turned round, 1.5 dB for -1.5 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (out.getSample (1, out.getNumSamples() - 1) / 0.01f), 1.5f, 1e-3f);
}

TEST_F (DynamicsEffectTest, ZeroOrMissingRatioNeverGivesNaN)
{
    // Set to 4 first because 1 is also the default: without it, an ignored 0 would look the same
    // as a clamped one.
    set (DynamicsEffect::CompressorRatio, 4.0f);
    set (DynamicsEffect::CompressorRatio, 0.0f);
    EXPECT_FLOAT_EQ (dyn.getAttribute (DynamicsEffect::CompressorRatio), 1.0f) << "0 is clamped to the smallest ratio, as a restore clamps it";

    auto tree = dyn.exportAsValueTree();
    // The restore now has to supply the ratio itself. With the compressor enabled and a threshold
    // of -20 dB, the input of 0.9 lies far above it, so the ratio really enters the gain.
    tree.removeProperty (FxKeys::CompressorRatio, nullptr);
    tree.setProperty (FxKeys::CompressorEnabled, 1, nullptr);
    tree.setProperty (FxKeys::CompressorThreshold, -20.0f, nullptr);
    dyn.restoreFromValueTree (tree);
    EXPECT_FLOAT_EQ (dyn.getAttribute (DynamicsEffect::CompressorRatio), 1.0f);

    const auto out = processConstant (0.9f, 0.9f, 2);

    for (int i = 0; i < out.getNumSamples(); i += 97)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

// An attack of 1 ms is 44.1 samples at 44100 Hz. The lookahead must already be 44 after the
// restore, with no prepare to set it.
TEST_F (DynamicsEffectTest, ProductLimiterRestoredBeforePrepareLooksAheadFortyFourSamples)
{
    DynamicsEffect fresh (&mc, "Limiter");
    restoreProductLimiter (fresh);
    EXPECT_EQ (fresh.getLimiterLookahead(), 44);
}

// The product's limiter, restored before its first prepare as the product restores it, keeps
// its 44 samples of lookahead at every rate and lets no sample out above -1.5 dBFS, not even
// the first block's or a burst far over full scale.
TEST_F (DynamicsEffectTest, ProductLimiterStaysUnderItsThresholdAndLooksAheadFortyFourSamplesAtEveryRate)
{
    // About 0.841 as a linear gain.
    const auto threshold = juce::Decibels::decibelsToGain (-1.5f);

    // A lookahead that followed the rate would be 96 samples at 96000 Hz and 768 at the highest
    // rate here, instead of 44.
    for (const double r : { 44100.0, 96000.0, 384000.0, 768000.0 })
    {
        SCOPED_TRACE (r);
        DynamicsEffect fresh (&mc, "Limiter");
        restoreProductLimiter (fresh);
        fresh.prepareToPlay (r, block);
        EXPECT_EQ (fresh.getLimiterLookahead(), 44);
        EXPECT_FLOAT_EQ (fresh.getAttribute (DynamicsEffect::LimiterAttack), 1.0f);

        // The impulse comes early in the first block, and the burst starts seven samples after a
        // block edge so that its onset does not coincide with one.
        const int length = 16 * block, impulseAt = 100, burstFrom = 4 * block + 7;
        juce::AudioSampleBuffer all (2, length), b (2, block);

        for (int start = 0; start < length; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const int n = start + i;
                // The peak of 30 is almost 30 dB over full scale. The right channel gets the same
                // wave inverted, so both channels have to be held on either side of zero.
                const auto burst = n >= burstFrom ? 30.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * n / r) : 0.0f;
                b.setSample (0, i, n == impulseAt ? 0.1f : burst);
                b.setSample (1, i, -burst);
            }

            // Called directly, as this module is not in the chain. The block is overwritten in
            // place and filled again in the next pass, so its output is collected in all.
            fresh.applyEffect (b, 0, block);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, start, b, c, 0, block);
        }

        // At 0.1 the impulse is below the threshold and must arrive unchanged, 44 samples late, at
        // sample 144.
        EXPECT_NEAR (all.getSample (0, impulseAt + 44), 0.1f, 1.0e-6f);
        // Nothing may come out before it; an undelayed copy at sample 100 would fail here.
        EXPECT_LT (all.getMagnitude (0, 0, impulseAt + 44), 1.0e-6f);
        EXPECT_LE (all.getMagnitude (0, length), threshold);
        // The loudest output has to come within one percent of the threshold, about 0.833, or the
        // limiter would be turning the burst down too far.
        EXPECT_GT (all.getMagnitude (0, burstFrom, length - burstFrom), threshold * 0.99f) << "the burst is limited, not silenced";
    }
}

TEST_F (DynamicsEffectTest, SwitchingTheLimiterOnCrossfadesOverOneBlock)
{
    set (DynamicsEffect::LimiterAttack, 1.0f);
    // The number of samples by which the limited signal lags, and so how long it is silent after
    // the switch.
    const int hold = dyn.getLimiterLookahead();
    ASSERT_GT (hold, 0);

    // One block is rendered with the limiter off, so that switching it on is a change during
    // playback.
    processConstant (0.1f, 0.1f, 1);
    set (DynamicsEffect::LimiterEnabled, 1.0f);
    const auto out = processConstant (0.1f, 0.1f, 2);

    // Dry fades out, the limited (delayed) signal fades in; below the threshold its gain is 1.
    for (int i : { 0, hold - 1, hold, 300, 511 })
    {
        // Share of the limited signal, from 0 at the start of the block towards 1 at its end.
        // Before hold the limited part is 0 and the output just falls, as 0.1 * (1 - t); from hold
        // on both parts are 0.1 and their sum stays at 0.1.
        const float t = (float) i / (float) block;
        const float limited = i >= hold ? 0.1f : 0.0f;
        EXPECT_NEAR (out.getSample (0, i), 0.1f * (1.0f - t) + limited * t, 1e-5f) << i;
    }

    EXPECT_NEAR (out.getSample (0, 700), 0.1f, 1e-6f);
}

TEST_F (DynamicsEffectTest, RendersWithoutAllocating)
{
    for (int i : { DynamicsEffect::GateEnabled, DynamicsEffect::CompressorEnabled, DynamicsEffect::CompressorMakeup })
        set (i, 1.0f);

    juce::AudioSampleBuffer b (2, block);
    b.clear();
    // Rendered before the limiter is enabled, so that the counted blocks begin with its crossfade
    // and cover that path as well.
    process (b);
    set (DynamicsEffect::LimiterEnabled, 1.0f);

    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 20; ++i)
                       process (b);
               }),
               0);
}

// An editor moves the compressor's threshold, ratio and make-up while the audio runs, and ends
// on a ratio of 1 with make-up on: no compression and a make-up of 0 dB, so the signal passes as
// it came in.
TEST_F (DynamicsEffectTest, CompressorSetOnAnotherThreadWhileTheAudioRunsRendersTheLastSettings)
{
    set (DynamicsEffect::CompressorEnabled, 1.0f);

    // Round 0 is the last one. The compressor threshold of -12 dB is kept there on purpose: with
    // make-up on, an old ratio of 4 would still add 9 dB, while a ratio of 1 gives 12 * (1 - 1 /
    // 1) = 0 dB.
    expectTheLastRoundReachesTheSignal ([this] (int round) {
        // The remainders repeat at different lengths, so the combinations keep changing. Round 45
        // gives a threshold of -5 dB, a ratio of 4, make-up on and a limiter threshold of -5 dB.
        set (DynamicsEffect::CompressorThreshold, round == 0 ? -12.0f : -(float) (round % 40));
        set (DynamicsEffect::CompressorRatio, round == 0 ? 1.0f : 1.0f + (float) (round % 7));
        set (DynamicsEffect::CompressorMakeup, round == 0 ? 1.0f : (float) (round % 2));
        set (DynamicsEffect::LimiterMakeup, round == 0 ? 1.0f : (float) (round % 2));
        set (DynamicsEffect::LimiterThreshold, round == 0 ? 0.0f : -(float) (round % 20));
    });
}
