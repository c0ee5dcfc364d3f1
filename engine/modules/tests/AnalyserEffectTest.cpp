#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/tests/MasterFxFixture.h"
#include "engine/modules/tests/StoredWhileLinked.h"

#include <gtest/gtest.h>

#include <vector>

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

// The buffer size is stored and restored on one thread while a script's thread links the display
// buffer to other analysers' in turn, each of which lets its own go, so that the link lets the
// buffer before go last. Each store has a lent buffer's size, and a new analyser restored from the
// last store has the size the analyser ends on.
TEST_F (AnalyserEffectTest, ABufferSizeStoredAndRestoredWhileAScriptLinksTheBufferIsALentOne)
{
    const auto storedSize = [] (Processor& p) { return p.exportAsValueTree().getProperty (FxKeys::BufferSize).toString(); };

    auto* spare = add (new AnalyserEffect (&mc, "Spare"));
    std::vector<ProcessorWithExternalData*> lenders;
    juce::StringArray lent { storedSize (analyser) };

    for (int i = 0; i < 32; ++i)
    {
        auto* lender = add (new AnalyserEffect (&mc, "Lender" + juce::String (i)));
        lender->setAttribute (AnalyserEffect::BufferSize, (float) (1024 * (i + 1)), juce::dontSendNotification);
        lent.add (storedSize (*lender));
        lenders.push_back (lender);
    }

    const auto notLent = storeWhileLinked ({ analyser, analyser, ComplexDataType::DisplayBuffer, 0, FxKeys::BufferSize }, lenders,
                                           *spare, lent);
    EXPECT_TRUE (notLent.isEmpty()) << notLent.joinIntoString (" | ");

    const auto endsOn = storedSize (analyser);
    EXPECT_TRUE (lent.contains (endsOn)) << endsOn;

    AnalyserEffect fresh (&mc, "Fresh");
    fresh.restoreFromValueTree (analyser.exportAsValueTree());
    EXPECT_EQ (storedSize (fresh), endsOn);
}
