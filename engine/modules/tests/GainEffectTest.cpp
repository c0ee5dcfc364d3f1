/*
 * Plays constant, noise and silent blocks through a gain effect and checks the samples that come
 * out, the attributes it reads back and the texts of its modulation chains. The effect carries
 * state from block to block, such as a gain ramp, a gliding balance and a delay ring, so the
 * signal tests either measure how that state settles or let enough blocks pass first. The sample
 * counts they expect rest on a rate of 48 kHz.
 */
#include "engine/data/Table.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class GainEffectTest : public MasterFxFixture
{
protected:
    GainEffectTest() : gain (*add (new norvo::GainEffect (&mc, "Gain"))) { mc.prepareToPlay (rate, block); }

    void set (int index, float value) { gain.setAttribute (index, value, juce::dontSendNotification); }

    norvo::GainEffect& gain;
};
} // namespace

TEST_F (GainEffectTest, GainChangeRampsLinearlyOverFiftyMilliseconds)
{
    // Two blocks at unity come first, so that the ramp measured below starts from a settled gain
    // of 1.
    processConstant (1.0f, 1.0f, 2);
    set (norvo::GainEffect::Gain, -6.0f);
    const auto out = processConstant (1.0f, 1.0f, 6);
    const float target = juce::Decibels::decibelsToGain (-6.0f);

    // Fifty milliseconds are 2400 samples, and sample i has taken i + 1 of the steps. With a
    // target of about 0.501, sample 1199 is halfway there at about 0.751.
    for (int i : { 0, 599, 1199, 2398 })
        EXPECT_NEAR (out.getSample (0, i), 1.0f + (target - 1.0f) * (float) (i + 1) / 2400.0f, 1e-4f) << i;

    EXPECT_NEAR (out.getSample (0, 2399), target, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 3000), target, 1e-5f);
}

TEST_F (GainEffectTest, WidthBalanceAndPolarity)
{
    struct Case
    {
        int index;
        float value;
        float expectedLeft, expectedRight;
    };

    const float l = 0.8f, r = 0.2f;

    // The middle is (0.8 + 0.2) / 2 = 0.5 and the side (0.8 - 0.2) / 2 = 0.3. Width 0 drops the
    // side; width 200 doubles it to 0.6, giving 1.1 and -0.1. Full balance to the right silences
    // the left and lifts the right by the square root of 2, to about 0.283.
    for (auto c : { Case { norvo::GainEffect::Width, 0.0f, 0.5f, 0.5f }, Case { norvo::GainEffect::Width, 200.0f, 1.1f, -0.1f },
                    Case { norvo::GainEffect::InvertPolarity, 1.0f, -0.8f, -0.2f },
                    Case { norvo::GainEffect::Balance, 100.0f, 0.0f, 0.2f * juce::MathConstants<float>::sqrt2 } })
    {
        SCOPED_TRACE (c.index);
        set (c.index, c.value);

        // The balance glides at the block rate; 400 blocks bring it home.
        const auto out = processConstant (l, r, 400);
        const int last = out.getNumSamples() - 1;
        EXPECT_NEAR (out.getSample (0, last), c.expectedLeft, 1e-4f);
        EXPECT_NEAR (out.getSample (1, last), c.expectedRight, 1e-4f);

        // Goes back to the default and lets the glide end, so that the next case differs from
        // neutral in one attribute.
        set (c.index, gain.getDefaultValue (c.index));
        processConstant (l, r, 400);
    }

    EXPECT_FLOAT_EQ (gain.getAttribute (norvo::GainEffect::Width), 100.0f);
}

TEST_F (GainEffectTest, MissingKeysRestoreTheirDefaults)
{
    set (norvo::GainEffect::Width, 30.0f);
    set (norvo::GainEffect::Balance, 50.0f);
    set (norvo::GainEffect::InvertPolarity, 1.0f);
    set (norvo::GainEffect::Delay, 20.0f);

    auto tree = gain.exportAsValueTree();
    EXPECT_FLOAT_EQ ((float) tree.getProperty (FxKeys::Width), 30.0f);

    // The values set above must not survive a restore that finds no key for them. Gain keeps its
    // key with a new value, which shows that the tree was read at all.
    for (auto* key : { &FxKeys::Delay, &FxKeys::Width, &FxKeys::Balance, &FxKeys::InvertPolarity })
        tree.removeProperty (*key, nullptr);

    tree.setProperty (EffectKeys::Gain, -3.0f, nullptr);
    gain.restoreFromValueTree (tree);

    EXPECT_NEAR (gain.getAttribute (norvo::GainEffect::Gain), -3.0f, 1e-4f);
    EXPECT_FLOAT_EQ (gain.getAttribute (norvo::GainEffect::Width), 100.0f) << "a tree without Width stays stereo";
    EXPECT_FLOAT_EQ (gain.getAttribute (norvo::GainEffect::Balance), 0.0f);
    EXPECT_FLOAT_EQ (gain.getAttribute (norvo::GainEffect::Delay), 0.0f);
    EXPECT_FLOAT_EQ (gain.getAttribute (norvo::GainEffect::InvertPolarity), 0.0f);
}

TEST_F (GainEffectTest, DelayIsLimitedToTheRingAndRendersWithoutAllocating)
{
    set (norvo::GainEffect::Delay, 10.0f);
    EXPECT_EQ (gain.getDelaySamples(), 480);
    // 10000 ms would be 480000 samples; the delay is cut to one less than the ring's size.
    set (norvo::GainEffect::Delay, 10000.0f);
    EXPECT_EQ (gain.getDelaySamples(), norvo::GainEffect::delayRingSize - 1);
    set (norvo::GainEffect::Delay, 5.0f);
    set (norvo::GainEffect::Width, 50.0f);
    set (norvo::GainEffect::Balance, -30.0f);
    set (norvo::GainEffect::Gain, -12.0f);

    juce::AudioSampleBuffer b (2, block);
    b.clear();
    process (b);

    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 20; ++i)
                       process (b);
               }),
               0);
}

TEST_F (GainEffectTest, ChainTextsShowTheModulatedParameterAndThePercentOnceTheEffectIsGone)
{
    set (norvo::GainEffect::Gain, -6.0f);
    set (norvo::GainEffect::Delay, 200.0f);
    set (norvo::GainEffect::Width, 200.0f);
    set (norvo::GainEffect::Balance, -80.0f);

    struct Case
    {
        int chain;
        float value;
        const char* expected;
    };

    // The text joins the modulation value with the effect's own setting: -6 dB at half gain is
    // about -12.0 dB, 200 ms * 0.25 is 50 ms, and balance -80 * 0.5 is 40 to the left. Width is
    // scaled around 100%, so 100 + (200 - 100) * 0.5 gives 150%.
    for (auto c : { Case { norvo::GainEffect::GainChain, 0.5f, "-12.0 dB" }, Case { norvo::GainEffect::GainChain, 0.0f, "-100.0 dB" },
                    Case { norvo::GainEffect::DelayChain, 0.25f, "50 ms" }, Case { norvo::GainEffect::WidthChain, 0.5f, "150%" },
                    Case { norvo::GainEffect::BalanceChain, 0.5f, "40 L" }, Case { norvo::GainEffect::BalanceChain, 0.0f, "C" } })
    {
        auto* chain = dynamic_cast<ModulatorChain*> (gain.getChildProcessor (c.chain));
        ASSERT_NE (chain, nullptr) << c.chain;
        ASSERT_TRUE (chain->valueToText != nullptr) << c.chain;
        EXPECT_EQ (chain->valueToText (c.value), c.expected) << c.chain << " " << c.value;
    }

    for (auto* id : { "GainChainShown", "DelayChainShown", "WidthChainShown", "BalanceChainShown" })
    {
        int found = -1;

        for (int i = 0; i < gain.getNumEditorStates(); ++i)
            if (gain.getEditorStateId (i) == juce::Identifier (id))
                found = i;

        EXPECT_GE (found, 0) << id;
    }

    auto other = std::make_unique<norvo::GainEffect> (&mc, "Other");
    other->setAttribute (norvo::GainEffect::Delay, 200.0f, juce::dontSendNotification);
    // Takes a copy, as the chain holding the converter dies with the effect. Called after that,
    // the copy has to fall back to a plain percentage.
    auto text = dynamic_cast<ModulatorChain*> (other->getChildProcessor (norvo::GainEffect::DelayChain))->valueToText;
    EXPECT_EQ (text (0.25f), "50 ms");
    other.reset();
    EXPECT_EQ (text (0.25f), floatToPercentText (0.25f));
}

// A delay switched off and on again later reads only what came in since: the noise it held
// when it was switched off, a second before, never comes back. The control switches it on the
// first time, after the same silence.
TEST_F (GainEffectTest, ADelaySwitchedOnAgainNeverPlaysWhatItHeldWhenSwitchedOff)
{
    for (const bool delayedBefore : { false, true })
    {
        SCOPED_TRACE (delayedBefore ? "switched on again" : "control: switched on the first time");
        mc.prepareToPlay (rate, block);

        if (delayedBefore)
            set (norvo::GainEffect::Delay, 20.0f);

        for (int k = 0; k < 10; ++k)
        {
            auto b = noiseBlock (k);
            process (b);
        }

        set (norvo::GainEffect::Delay, 0.0f);
        processConstant (0.0f, 0.0f, 100);
        set (norvo::GainEffect::Delay, 20.0f);
        // 20 ms are 960 samples, so four blocks read past the whole delay time.
        const auto out = processConstant (0.0f, 0.0f, 4);

        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    }
}

// An editor moves gain, delay, width and polarity while the audio runs and ends on their neutral
// values: once the gain ramp and the delay's crossfade are over, the signal passes as it came in.
TEST_F (GainEffectTest, SetOnAnotherThreadWhileTheAudioRunsRendersTheLastSettings)
{
    expectTheLastRoundReachesTheSignal ([this] (int round) {
        set (norvo::GainEffect::Gain, round == 0 ? 0.0f : -(float) (round % 30));
        set (norvo::GainEffect::Delay, round == 0 ? 0.0f : (float) (round % 50));
        // Round 0 needs its own value here: 0 % 200 would give width 0, which is mono, not the
        // neutral 100.
        set (norvo::GainEffect::Width, round == 0 ? 100.0f : (float) (round % 200));
        set (norvo::GainEffect::InvertPolarity, round == 0 ? 0.0f : (float) (round % 2));
    });
}
