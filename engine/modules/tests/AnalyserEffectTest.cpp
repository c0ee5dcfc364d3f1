#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/modules/tests/MasterFxFixture.h"
#include "engine/modules/tests/StoredWhileLinked.h"
#include "tests/support/HeldOnce.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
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

// A script's thread and another thread choose a preview type at once, the first one's display
// taking its time to be made: the analyser ends with the type chosen last and its display.
TEST_F (AnalyserEffectTest, PreviewTypesChosenOnTwoThreadsAtOnceShowTheLastOne)
{
    static brindle::test::HeldOnce* hold = nullptr;

    struct Display : public SimpleRingBuffer::PropertyObject
    {
        explicit Display (int i) : index (i) {}
        int getClassIndex() const override { return index; }
        const int index;
    };

    SimpleRingBuffer::registerPropertyObjectClass (3001, [] {
        if (hold != nullptr)
            hold->holdHere();

        return new Display (3001);
    });
    SimpleRingBuffer::registerPropertyObjectClass (3002, [] { return new Display (3002); });

    for (const bool overlap : { true, false })
    {
        SCOPED_TRACE (overlap ? "the spectrum still being made" : "one after the other");
        brindle::test::HeldOnce h;
        hold = &h;
        AnalyserEffect a (&mc, "Chosen");

        std::thread first ([&] {
            if (overlap)
                h.chooseThisThread();

            a.setAttribute (AnalyserEffect::PreviewType, 4.0f, juce::dontSendNotification);
        });

        if (overlap)
            ASSERT_TRUE (h.waitUntilHeld());
        else
            first.join();

        std::thread ([&] { a.setAttribute (AnalyserEffect::PreviewType, 3.0f, juce::dontSendNotification); }).join();

        h.release();

        if (first.joinable())
            first.join();

        hold = nullptr;
        EXPECT_EQ (a.getAttribute (AnalyserEffect::PreviewType), 3.0f);
        ASSERT_NE (a.getRingBuffer(), nullptr);
        EXPECT_EQ (a.getRingBuffer()->getPropertyObject()->getClassIndex(), 3002);
    }
}

// The interface reads the preview type while a script's thread changes it: each read is a type
// that was chosen, and the last choice is what stays, with its display.
TEST_F (AnalyserEffectTest, APreviewTypeReadWhileAnotherThreadChangesItIsOneThatWasChosen)
{
    constexpr int numChanges = 200;
    std::atomic<bool> done { false };
    std::set<float> seen;

    std::thread chooser ([&] {
        for (int i = 0; i < numChanges; ++i)
            analyser.setAttribute (AnalyserEffect::PreviewType, i % 2 == 0 ? 4.0f : 3.0f, juce::dontSendNotification);

        done = true;
    });

    while (! done.load())
        seen.insert (analyser.getAttribute (AnalyserEffect::PreviewType));

    chooser.join();

    for (auto v : seen)
        EXPECT_TRUE (v == 1.0f || v == 3.0f || v == 4.0f) << v;

    EXPECT_EQ (analyser.getAttribute (AnalyserEffect::PreviewType), 3.0f);
    EXPECT_EQ (analyser.getRingBuffer()->getRequestedClassIndex(), 3002);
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
