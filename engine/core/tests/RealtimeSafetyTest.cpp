#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
class RealtimeSafetyTest : public ::testing::Test
{
protected:
    // Runs blocks on the audio worker and answers how many allocations the counted ones made;
    // the locks they waited for add up in numLocks (-1: not counted here).
    int countAllocationsOver (int numBlocks, int numSamples, const std::function<void (int)>& betweenBlocks = {})
    {
        auto buffer = makeOnes (2, numSamples);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        // Warm-up: the first block registers the thread and sends the first block size.
        for (int i = 0; i < 4; ++i)
            worker.run ([&] { mc.processBlockInChunks (buffer, midi); });

        int numAllocations = 0;

        for (int i = 0; i < numBlocks; ++i)
        {
            if (betweenBlocks)
                betweenBlocks (i);

            worker.run ([&] {
                const int locks = countLocks ([&] { numAllocations += countAllocations ([&] { mc.processBlockInChunks (buffer, midi); }); });
                numLocks = locks < 0 ? -1 : numLocks + locks;
            });
        }

        return numAllocations;
    }

    // Each block expects none; under a sanitizer they are not counted.
    void expectNoLocks() const
    {
        if (numLocks >= 0)
        {
            EXPECT_EQ (numLocks, 0) << "locks the audio thread waited for";
        }
    }

    int numLocks = 0;
    TestController mc;
    WorkerThread worker;
};
} // namespace

TEST_F (RealtimeSafetyTest, CounterSeesTheCountedThreadsAllocations)
{
    int numAllocations = 0;

    worker.run ([&] {
        juce::String* volatile p = nullptr;
        numAllocations = countAllocations ([&] { p = new juce::String ("not inline"); });
        delete p;
    });

    EXPECT_GE (numAllocations, 1);
}

TEST_F (RealtimeSafetyTest, PreparedBlocksAllocateNothing)
{
    mc.prepareToPlay (44100.0, 512);
    EXPECT_EQ (countAllocationsOver (64, 512), 0);
    expectNoLocks();
}

TEST_F (RealtimeSafetyTest, SplitBlocksWithMidiOutputAndSuspensionAllocateNothing)
{
    mc.prepareToPlay (44100.0, 512);
    mc.setMaximumBlockSize (64);

    auto& ksh = mc.getKillStateHandler();
    juce::uint16 ticket = 0;

    const int n = countAllocationsOver (64, 512, [&] (int i) {
        mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, 0.5f), i * 7);

        if (i == 10)
            ticket = ksh.addTicket();

        if (i == 20)
            ksh.removeTicket (ticket);
    });

    EXPECT_EQ (n, 0);
    expectNoLocks();
}

TEST_F (RealtimeSafetyTest, OversampledBlocksAllocateNothing)
{
    mc.prepareToPlay (44100.0, 256);
    mc.setMinimumProcessingRate (176400.0);
    ASSERT_EQ (mc.getOversamplingFactor(), 4);
    EXPECT_EQ (countAllocationsOver (32, 256), 0);
    expectNoLocks();
}
} // namespace norvo::test
