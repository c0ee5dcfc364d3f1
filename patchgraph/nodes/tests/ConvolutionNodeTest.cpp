#include "patchgraph/nodes/filters/ConvolutionNode.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace patchgraph::test
{
namespace
{
using norvo::MultiChannelAudioBuffer;

struct FixedProvider : public MultiChannelAudioBuffer::DataProvider
{
    MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String&) override { return reference; }
    juce::File resolveFile (const juce::String&) override { return {}; }
    MultiChannelAudioBuffer::SampleReference::Ptr reference;
};

void loadUnitImpulse (filters::convolution& node)
{
    auto* buffer = dynamic_cast<MultiChannelAudioBuffer*> (node.getSlot().getCurrentData());
    ASSERT_NE (buffer, nullptr);

    auto* provider = new FixedProvider();
    provider->reference = new MultiChannelAudioBuffer::SampleReference (true, "impulse");
    provider->reference->buffer.setSize (2, 64);
    provider->reference->buffer.clear();
    provider->reference->buffer.setSample (0, 0, 1.0f);
    provider->reference->buffer.setSample (1, 0, 1.0f);
    provider->reference->sampleRate = 44100.0;
    buffer->setProvider (provider);
    buffer->restoreContentFromString ("impulse");
    node.setExternalData (plexo::ExternalData (buffer), 0);
}

/** Runs stereo blocks of 512 samples at 0.25 through the node, `call` around each process
    call; answers the last output sample over the input level. */
template <typename Call>
float runConstantBlocks (filters::convolution& node, int numBlocks, Call&& call)
{
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 512);

        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        call ([&] { node.process (d); });
    }

    return buffer.getSample (0, 511) / 0.25f;
}
} // namespace

TEST (ConvolutionNode, ABlockSizeOfOneIsRefused)
{
    auto node = std::make_unique<filters::convolution>();

    try
    {
        node->prepare ({ 44100.0, 1, 2, nullptr });
        FAIL() << "no error raised";
    }
    catch (const Error& e)
    {
        EXPECT_EQ (e.error, Error::IllegalFrameCall);
        EXPECT_EQ (e.error, 5);
    }

    EXPECT_FALSE (node->isPrepared());
}

TEST (ConvolutionNode, AUnitImpulseGivesTheWetSignalOnly)
{
    auto node = std::make_unique<filters::convolution>();
    loadUnitImpulse (*node);
    node->prepare ({ 44100.0, 512, 2, nullptr });
    node->reset();
    EXPECT_TRUE (node->getProcessInputValue());
    EXPECT_FALSE (node->isUsingBackgroundThread());

    EXPECT_NEAR (runConstantBlocks (*node, 20, [] (auto&& process) { process(); }), 0.5f, 1.0e-3f);
}

TEST (ConvolutionNode, MultithreadFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto node = std::make_unique<filters::convolution>();
    loadUnitImpulse (*node);
    node->prepare ({ 44100.0, 512, 2, nullptr });

    int allocations = -1;
    std::thread audio ([&] { allocations = norvo::test::countAllocations ([&] { node->setMultithread (1.0); }); });
    audio.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (node->isUsingBackgroundThread());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return node->isUsingBackgroundThread(); }));

    node->setMultithread (0.0);
    EXPECT_FALSE (node->isUsingBackgroundThread());

    // Damping from another thread rebuilds later, never on the calling thread.
    std::thread other ([&] { node->setDampingLevel (-100.0); });
    other.join();
    EXPECT_EQ (node->getDamping(), 0.0f);
}

TEST (ConvolutionNode, GateAndPredelayFromAnotherThreadWhileItRuns)
{
    auto node = std::make_unique<filters::convolution>();
    loadUnitImpulse (*node);
    node->prepare ({ 44100.0, 512, 2, nullptr });
    node->reset();

    std::atomic<bool> done { false };
    std::thread changer ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            node->setGate ((double) (i % 2));
            node->setPredelayTime ((double) (i % 100));
            std::this_thread::yield();
        }
    });

    int allocations = 0;
    runConstantBlocks (*node, 200, [&] (auto&& process) { allocations += norvo::test::countAllocations (process); });
    done = true;
    changer.join();
    EXPECT_EQ (allocations, 0);
}
} // namespace patchgraph::test
