#pragma once

#include "engine/modules/tests/SynthTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace norvo::test
{
/** Renders blocks of an instance on a thread of its own, as a host's audio thread does, until
    stopped: every block starts eight notes or stops them, in turn. It counts the allocations the
    thread makes in the blocks and whether every block came out finite. A test executable that
    uses it lists tests/support/AllocationCounter.cpp among its sources. */
class NoteRenderThread
{
public:
    NoteRenderThread (SynthTestController& controller, int samplesPerBlock)
        : mc (controller), blockSize (samplesPerBlock), thread ([this] { run(); })
    {
    }

    ~NoteRenderThread() { stop(); }

    // Waits for the block under way; the counts are final afterwards.
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    /** Runs the rounds one after the other while blocks render. After each it waits for two
        more blocks and for one that is heard, running the message loop: a replaced effect stops
        the audio until the message and loading threads have deleted the old one. A round after
        which the audio does not come back fails the test and ends the rounds. */
    void overlapRounds (int numRounds, const std::function<void (int)>& round,
                        const std::function<void (int)>& afterBlocks = {})
    {
        for (int i = 0; i < numRounds; ++i)
        {
            round (i);

            // Counted from the round's end: a block that began before its last call may not
            // have heard it.
            const int done = blocks + 1, heard = audibleBlocks;

            while (blocks < done + 2)
                std::this_thread::yield();

            if (! brindle::test::runMessageLoopUntil ([&] { return audibleBlocks > heard; }))
            {
                ADD_FAILURE() << "the audio did not come back after round " << i;
                return;
            }

            if (afterBlocks)
                afterBlocks (i);
        }
    }

    /** A call that puts another object where the audio thread reads one, and the check of what
        the audio thread reads once blocks have rendered after it (given the round's index). */
    struct Replacement
    {
        const char* name;
        std::function<void (int)> call;
        std::function<void (int)> check;
    };

    /** Makes every call once a round, then checks each of them; a round whose checks fail ends
        the rounds, as the following ones would only repeat the failure. */
    void replaceInRounds (int numRounds, const std::vector<Replacement>& list)
    {
        bool failed = false;

        overlapRounds (
            numRounds,
            [&] (int i) {
                for (const auto& r : list)
                {
                    if (failed)
                        return;

                    SCOPED_TRACE (r.name);
                    r.call (i);
                }
            },
            [&] (int i) {
                for (const auto& r : list)
                {
                    if (failed || ! r.check)
                        continue;

                    SCOPED_TRACE (juce::String (r.name) + ", round " + juce::String (i));
                    r.check (i);
                    failed = ::testing::Test::HasFailure();
                }
            });
    }

    int getNumBlocks() const noexcept { return blocks; }
    int getNumAudibleBlocks() const noexcept { return audibleBlocks; }

    // Read after stop().
    int getNumAllocations() const noexcept { return allocations; }
    bool allBlocksWereFinite() const noexcept { return finite; }

private:
    void run()
    {
        juce::AudioSampleBuffer block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; running; ++i)
        {
            for (int n = 0; n < 8; ++n)
            {
                NorvoEvent e (i % 2 == 0 ? NorvoEvent::Type::NoteOn : NorvoEvent::Type::NoteOff, (juce::uint8) (40 + n * 3), 100, 1);
                e.setTimeStamp (n * 16);
                mc.addEventToNextBlock (e);
            }

            block.clear();
            allocations += countAllocations ([&] { mc.processAudioBlock (block, midi); });
            const auto magnitude = block.getMagnitude (0, blockSize);
            finite = finite && std::isfinite (magnitude);
            audibleBlocks += magnitude > 0.0f ? 1 : 0;
            ++blocks;
        }
    }

    SynthTestController& mc;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, audibleBlocks { 0 };
    int allocations = 0;
    bool finite = true;
    std::thread thread;
};
} // namespace norvo::test
