/*
 * Checks a stereo effect: how Width reshapes the two channels, how stored settings come back, and
 * how the pan modulation's text follows Pan. The fixture adds the effect before it prepares the
 * controller, so a test can render at once. Rendering works on a copy of the noise block, which
 * keeps the input for comparison.
 */
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/effects/fx/StereoEffect.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class StereoEffectTest : public MasterFxFixture
{
protected:
    StereoEffectTest() : stereo (*add (new StereoEffect (&mc, "Stereo", 16))) { mc.prepareToPlay (rate, block); }

    StereoEffect& stereo;
};
} // namespace

TEST_F (StereoEffectTest, WidthKeepsNarrowsOrWidensTheSum)
{
    const auto in = noiseBlock (3);

    struct Case
    {
        float width;
        float sideFactor;
    };

    for (const auto& c : { Case { 100.0f, 1.0f }, Case { 0.0f, 0.0f }, Case { 200.0f, 2.0f } })
    {
        SCOPED_TRACE (c.width);
        stereo.setAttribute (StereoEffect::Width, c.width, juce::dontSendNotification);
        auto b = in;
        stereo.renderNextBlock (b, 0, block);

        for (int i = 0; i < block; ++i)
        {
            const auto l = in.getSample (0, i), r = in.getSample (1, i);

            // At 100 the samples must come back exactly, so this case skips the mid and side
            // arithmetic and its rounding.
            if (c.width == 100.0f)
            {
                ASSERT_EQ (b.getSample (0, i), l);
                ASSERT_EQ (b.getSample (1, i), r);
                continue;
            }

            // With l 0.2 and r 0.6, mid is 0.4 and side 0.2: width 0 gives 0.4 twice, width 200
            // gives 0.0 and 0.8.
            const auto mid = (l + r) * 0.5f, side = (r - l) * 0.5f * c.sideFactor;
            ASSERT_NEAR (b.getSample (0, i), mid - side, 1.0e-6f);
            ASSERT_NEAR (b.getSample (1, i), mid + side, 1.0e-6f);
        }
    }

    // One channel has no side to scale, so even width 0 must leave it alone through either call.
    juce::AudioSampleBuffer mono (1, block);
    mono.copyFrom (0, 0, in, 0, 0, block);
    stereo.setAttribute (StereoEffect::Width, 0.0f, juce::dontSendNotification);
    stereo.renderNextBlock (mono, 0, block);
    stereo.applyEffect (0, mono, 0, block);
    EXPECT_EQ (mono.getSample (0, 100), in.getSample (0, 100));
}

TEST_F (StereoEffectTest, StateRoundTripsAndMissingKeysRestoreDefaults)
{
    stereo.setAttribute (StereoEffect::Pan, -40.0f, juce::dontSendNotification);
    stereo.setAttribute (StereoEffect::Width, 150.0f, juce::dontSendNotification);
    // NaN must be refused and leave 150 in place.
    stereo.setAttribute (StereoEffect::Width, std::nanf (""), juce::dontSendNotification);

    StereoEffect copy (&mc, "Copy", 16);
    copy.restoreFromValueTree (stereo.exportAsValueTree());
    EXPECT_FLOAT_EQ (copy.getAttribute (StereoEffect::Pan), -40.0f);
    EXPECT_FLOAT_EQ (copy.getAttribute (StereoEffect::Width), 150.0f);

    // The copy holds -40 and 150 by now, so reading 100 shows that a missing key writes the
    // default.
    auto old = stereo.exportAsValueTree();
    old.removeProperty (FxKeys::Width, nullptr);
    old.removeProperty (FxKeys::Pan, nullptr);
    copy.restoreFromValueTree (old);
    EXPECT_FLOAT_EQ (copy.getAttribute (StereoEffect::Pan), 100.0f);
    EXPECT_FLOAT_EQ (copy.getAttribute (StereoEffect::Width), 100.0f);
}

TEST_F (StereoEffectTest, PanModulationTextFollowsThePanAttribute)
{
    auto* chain = dynamic_cast<ModulatorChain*> (stereo.getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    ASSERT_TRUE (chain->valueToText != nullptr);
    EXPECT_EQ (chain->valueToText (0.5f), "50 R");
    EXPECT_EQ (chain->valueToText (0.0f), "C");
    // The function fetched before must now answer L, so it reads Pan when called: 0.25 of -100 is
    // 25 L.
    stereo.setAttribute (StereoEffect::Pan, -100.0f, juce::dontSendNotification);
    EXPECT_EQ (chain->valueToText (0.25f), "25 L");
}
