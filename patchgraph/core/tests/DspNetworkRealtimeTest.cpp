/*
 * Runs a network's blocks on one thread while the test's own thread edits, prepares or locks it,
 * and checks that the audio side neither allocates nor waits. The first two tests count
 * allocations, and the second also locks, while blocks run beside the changes; the third holds the
 * write lock and looks at the samples that come out.
 */
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

// Run these under the thread-sanitizer build too: the audio thread and the editing thread share
// the node graph only through the holder's lock and atomics.

namespace patchgraph::test
{
TEST_F (NetworkTest, BlocksAllocateNothingWhileAnotherThreadEditsPreparesAndResets)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeChain ("inner", { makeNode ("core.test_gain", "b") }) }));

    auto* p = n->getNodeWithId ("a")->getParameterFromName ("Gain");
    auto* automated = n->getNodeWithId ("b")->getParameterFromName ("Gain");

    // Each block also takes a value, as a host automating a parameter would send it.
    NetworkBlockThread audio (*n, [automated] (int block) { automated->setValueAsync ((double) (block % 3)); });

    auto* extra = dynamic_cast<NodeBase*> (n->createNode ("core.test_gain", "extra").getObject());
    auto nodesTree = n->getNodeWithId ("inner")->getValueTree().getChildWithName (Keys::Nodes);

    // The node goes in and out in each round, while preparations come in rounds 0, 20, 40 and so
    // on and resets in rounds 0, 7, 14 and so on; rounds 0 and 140 do both.
    for (int i = 0; i < 200; ++i)
    {
        p->setValueSync ((double) (i % 10) / 10.0);
        extra->setParent ("inner", -1);
        nodesTree.removeChild (extra->getValueTree(), nullptr);

        if (i % 20 == 0)
            n->prepareToPlay (44100.0, 512.0);

        if (i % 7 == 0)
            n->reset();
    }

    // The edits can be over before many blocks have run, so this waits until the allocation count
    // rests on at least 100 of them.
    while (audio.getNumBlocks() < 100)
        std::this_thread::yield();

    audio.stop();
    EXPECT_EQ (audio.getNumAllocations(), 0);
}

TEST_F (NetworkTest, AFactorModulatedOnTheAudioThreadRebuildsTheOversamplerOnTheMessageThread)
{
    auto os = makeChain ("os", { makeNode ("core.test_gain", "g") });
    os.setProperty (Keys::FactoryPath, "container.oversample", nullptr);
    auto fix = makeChain ("fix", { makeNode ("core.test_gain", "h") });
    fix.setProperty (Keys::FactoryPath, "container.fix16_block", nullptr);
    auto* n = load (makeChain ("net", { os, fix }));

    std::atomic<bool> stop { false };
    std::atomic<int> allocations { 0 }, blocks { 0 }, locks { 0 };
    auto* factor = n->getNodeWithId ("os")->getParameterFromName ("Oversampling");

    std::thread audio ([&] {
        juce::AudioSampleBuffer buffer (2, 512);
        mc.getKillStateHandler().registerAudioThread();

        while (! stop.load())
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 512);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 512);
            BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
            // Only the parameter change and the block are inside the counters; the buffer and its
            // refill stay outside. A factor is sent for 8 blocks and runs from 0 to 4: block 17
            // sends 17 / 8 = 2, and block 40 starts again at 0.
            locks += norvo::test::countLocks ([&] {
                allocations += norvo::test::countAllocations ([&] {
                    factor->setValueAsync ((double) ((blocks.load() / 8) % 5));
                    n->process (d);
                });
            });
            ++blocks;
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        n->getNodeWithId ("fix")->setBypassed (i % 2 == 0);
        n->getNodeWithId ("os")->setBypassed (i % 5 == 0);
        // The oversampler is rebuilt on this thread, so the loop has to run between the bypass
        // changes.
        brindle::test::runMessageLoopFor (35);
    }

    // The blocks that meet the changes are waited for, not guessed from the rounds' time: a loaded
    // machine runs fewer of them meanwhile.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return blocks.load() > 20; }, 20000));
    stop = true;
    audio.join();
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_LE (locks.load(), 0) << "locks the audio thread waited for (below 0: not counted)";
    EXPECT_GT (blocks.load(), 20);

    // The last factor sent is what the children end up prepared for.
    const auto last = factor->getValue();
    // No factor is sent after the join, but the rebuild for the last one may still wait in the
    // message loop. A last factor of 3 means 44100 * 8 = 352800.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        return n->getNodeWithId ("g")->getLastSpecs().sampleRate == 44100.0 * (double) (1 << juce::jlimit (0, 4, (int) last));
    }));
}

TEST_F (NetworkTest, ABlockUnderAWriterOnAnotherThreadIsLeftUntouched)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    // With a gain of 0 a processed block would be silent, so samples still at 1 show that it was
    // skipped.
    n->getNodeWithId ("gain")->getParameterFromName ("Gain")->setValueSync (0.0);

    // Held until the test ends, so the join below returns only if process gives up on the lock
    // instead of waiting for it.
    const norvo::SpinReadWriteLock::WriteScope writer (holder.getNetworkLock());

    float result = 0.0f;
    std::thread audio ([&] {
        juce::AudioSampleBuffer buffer (2, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 1.0f, 64);
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 64, 0, 2 };
        n->process (d);
        result = buffer.getSample (0, 10);
    });

    audio.join();
    EXPECT_FLOAT_EQ (result, 1.0f);
}
} // namespace patchgraph::test
