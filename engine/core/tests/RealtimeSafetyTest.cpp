#include "engine/core/tests/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// Counts the allocations of the threads that ask for it. Replacing the global operators here
// replaces them for the whole test executable; other threads only pay for one flag test.
// The nothrow forms are replaced too: the library's temporary buffers (stable_sort) come from
// them and go back through the plain delete, so both sides must use the same allocator.
namespace
{
thread_local bool countAllocations = false;
std::atomic<int> numAllocations { 0 };

void* allocateOrNull(std::size_t size) noexcept
{
    if (countAllocations)
        ++numAllocations;

    return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size)
{
    if (auto* p = allocateOrNull(size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace norvo::test
{
namespace
{
class RealtimeSafetyTest : public ::testing::Test
{
protected:
    // Runs blocks on the audio worker and answers how many allocations the counted ones made.
    int countAllocationsOver(int numBlocks, int numSamples, const std::function<void(int)>& betweenBlocks = {})
    {
        auto buffer = makeOnes(2, numSamples);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);

        // Warm-up: the first block registers the thread and sends the first block size.
        for (int i = 0; i < 4; ++i)
            worker.run([&] { mc.processBlockInChunks(buffer, midi); });

        numAllocations = 0;

        for (int i = 0; i < numBlocks; ++i)
        {
            if (betweenBlocks)
                betweenBlocks(i);

            worker.run([&] {
                countAllocations = true;
                mc.processBlockInChunks(buffer, midi);
                countAllocations = false;
            });
        }

        return numAllocations.load();
    }

    TestController mc;
    WorkerThread worker;
};
} // namespace

TEST_F(RealtimeSafetyTest, CounterSeesTheCountedThreadsAllocations)
{
    numAllocations = 0;

    worker.run([] {
        countAllocations = true;
        auto* volatile p = new juce::String("not inline");
        countAllocations = false;
        delete p;
    });

    EXPECT_GE(numAllocations.load(), 1);
}

TEST_F(RealtimeSafetyTest, PreparedBlocksAllocateNothing)
{
    mc.prepareToPlay(44100.0, 512);
    EXPECT_EQ(countAllocationsOver(64, 512), 0);
}

TEST_F(RealtimeSafetyTest, SplitBlocksWithMidiOutputAndSuspensionAllocateNothing)
{
    mc.prepareToPlay(44100.0, 512);
    mc.setMaximumBlockSize(64);

    auto& ksh = mc.getKillStateHandler();
    juce::uint16 ticket = 0;

    const int n = countAllocationsOver(64, 512, [&](int i) {
        mc.addMidiOutputEvent(juce::MidiMessage::noteOn(1, 60 + i % 12, 0.5f), i * 7);

        if (i == 10)
            ticket = ksh.addTicket();

        if (i == 20)
            ksh.removeTicket(ticket);
    });

    EXPECT_EQ(n, 0);
}

TEST_F(RealtimeSafetyTest, OversampledBlocksAllocateNothing)
{
    mc.prepareToPlay(44100.0, 256);
    mc.setMinimumProcessingRate(176400.0);
    ASSERT_EQ(mc.getOversamplingFactor(), 4);
    EXPECT_EQ(countAllocationsOver(32, 256), 0);
}
} // namespace norvo::test
