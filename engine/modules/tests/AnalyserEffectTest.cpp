#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class AnalyserEffectTest : public MasterFxFixture
{
protected:
    AnalyserEffectTest() : analyser (*add (new AnalyserEffect (&mc, "Analyser"))) { mc.prepareToPlay (rate, block); }

    AnalyserEffect& analyser;
};
} // namespace

TEST_F (AnalyserEffectTest, AudioPassesBitIdenticalAndReachesTheRingBuffer)
{
    auto* ring = analyser.getRingBuffer();
    ASSERT_NE (ring, nullptr);
    ring->setActive (true);
    const auto before = ring->getWriteIndex();

    const auto in = noiseBlock (5);
    auto b = in;
    process (b);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (b.getSample (c, i), in.getSample (c, i));

    EXPECT_NE (ring->getWriteIndex(), before);
}

TEST_F (AnalyserEffectTest, StateRoundTripsAndBadValuesAreRefused)
{
    analyser.setAttribute (AnalyserEffect::PreviewType, 3.0f, juce::dontSendNotification);
    analyser.setAttribute (AnalyserEffect::PreviewType, std::nanf (""), juce::dontSendNotification);
    EXPECT_EQ (analyser.getAttribute (AnalyserEffect::PreviewType), 3.0f);
    EXPECT_EQ (analyser.getRingBuffer()->getRequestedClassIndex(), 3002);

    AnalyserEffect copy (&mc, "Copy");
    copy.restoreFromValueTree (analyser.exportAsValueTree());
    EXPECT_EQ (copy.getAttribute (AnalyserEffect::PreviewType), 3.0f);
    EXPECT_EQ (copy.getAttribute (AnalyserEffect::BufferSize), analyser.getAttribute (AnalyserEffect::BufferSize));
    EXPECT_EQ (copy.getAttribute (7), -1.0f);
}
