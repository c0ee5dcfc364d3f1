#include "patchgraph/nodes/filters/ConvolutionNode.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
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

// A first sample of 1 and a tail of 63 samples at the level.
void loadImpulse (filters::convolution& node, float tailLevel)
{
    auto* buffer = dynamic_cast<MultiChannelAudioBuffer*> (node.getSlot().getCurrentData());
    ASSERT_NE (buffer, nullptr);

    auto* provider = new FixedProvider();
    provider->reference = new MultiChannelAudioBuffer::SampleReference (true, "impulse");
    provider->reference->buffer.setSize (2, 64);
    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::fill (provider->reference->buffer.getWritePointer (c), tailLevel, 64);
        provider->reference->buffer.setSample (c, 0, 1.0f);
    }

    provider->reference->sampleRate = 44100.0;
    buffer->setProvider (provider);
    buffer->restoreContentFromString ("impulse");
    node.setExternalData (plexo::ExternalData (buffer), 0);
}

void loadUnitImpulse (filters::convolution& node)
{
    loadImpulse (node, 0.0f);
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

TEST (ConvolutionNode, ParameterEdgesStoreTheirValueAndRebuildOnlyOnAChange)
{
    auto node = std::make_unique<filters::convolution>();
    loadUnitImpulse (*node);

    // Before the first preparation a change is only stored.
    node->setDampingLevel (-6.0);
    node->setHiCut (5000.0);
    EXPECT_FLOAT_EQ (node->getDamping(), 0.5011872f);
    EXPECT_EQ (node->getHighCut(), 5000.0);
    EXPECT_FALSE (node->isUpdatePending());

    node->prepare ({ 44100.0, 512, 2, nullptr });
    node->handleUpdateNowIfNeeded();

    const struct
    {
        double dB;
        float factor;
        bool rebuilds;
    } damping[] = { { -12.0, 0.2511886f, true }, { -12.0, 0.2511886f, false }, { -100.0, 0.0f, true }, { -150.0, 0.0f, false } };

    for (const auto& c : damping)
    {
        node->setDampingLevel (c.dB);
        EXPECT_FLOAT_EQ (node->getDamping(), c.factor) << c.dB;
        EXPECT_EQ (node->isUpdatePending(), c.rebuilds) << c.dB;
        node->handleUpdateNowIfNeeded();
    }

    node->setHiCut (5000.0);
    EXPECT_FALSE (node->isUpdatePending());
    node->setHiCut (8000.0);
    EXPECT_TRUE (node->isUpdatePending());
    node->handleUpdateNowIfNeeded();

    // The gate opens at exactly one half, the background thread only above it.
    node->setGate (0.0);
    node->reset();
    EXPECT_FALSE (node->getProcessInputValue());
    node->setGate (0.5);
    node->reset();
    EXPECT_TRUE (node->getProcessInputValue());
    node->setMultithread (0.5);
    EXPECT_FALSE (node->isUsingBackgroundThread());
}

TEST (ConvolutionNode, DampingAndHighCutSetOnTwoThreadsReachTheImpulse)
{
    const auto makeNode = [] {
        auto n = std::make_unique<filters::convolution>();
        loadImpulse (*n, 0.5f);
        n->prepare ({ 44100.0, 512, 2, nullptr });
        n->reset();
        return n;
    };

    auto node = makeNode();
    const float undamped = runConstantBlocks (*node, 20, [] (auto&& process) { process(); });

    // The audio thread sends both as modulated parameters would, while the message thread
    // sets them from the interface and rebuilds; both end on the same values.
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        while (! done.load())
        {
            node->setDampingLevel (-6.0);
            node->setHiCut (5000.0);
        }
    });

    for (const double dB : { -3.0, -12.0, -6.0 })
    {
        node->setDampingLevel (dB);
        node->setHiCut (dB * -1000.0);
        node->rebuildNow();
    }

    node->setHiCut (5000.0);
    done.store (true);
    audio.join();
    node->rebuildNow();

    EXPECT_FLOAT_EQ (node->getDamping(), juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_EQ (node->getHighCut(), 5000.0);

    auto fresh = makeNode();
    fresh->setDampingLevel (-6.0);
    fresh->setHiCut (5000.0);
    fresh->rebuildNow();

    const float expected = runConstantBlocks (*fresh, 20, [] (auto&& process) { process(); });
    EXPECT_LT (expected, undamped - 0.1f);
    EXPECT_NEAR (runConstantBlocks (*node, 20, [] (auto&& process) { process(); }), expected, 1.0e-4f);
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

//==============================================================================
/** Impulse files written here and loaded by path through the node's audio-file slot. */
class ConvolutionFileTest : public LibraryNetworkTest
{
protected:
    ~ConvolutionFileTest() override { folder.deleteRecursively(); }

    juce::File writeImpulse (const juce::String& name, float level, int length = 256)
    {
        auto f = folder.getChildFile (name);
        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        impulse.setSample (0, 0, level);
        impulse.setSample (1, 0, level);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 2, 24, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());

        return f;
    }

    static void loadFile (NodeBase& node, const juce::File& f)
    {
        auto slot = node.getValueTree().getChildWithName (NetworkKeys::ComplexData).getChildWithName (NetworkKeys::AudioFiles).getChild (0);
        ASSERT_TRUE (slot.isValid());
        slot.setProperty (NetworkKeys::EmbeddedData, f.getFullPathName(), nullptr);
    }

    // Output over input once the fades are over: the impulse's level at Gate on.
    static float steadyRatio (DspNetwork& n)
    {
        TestBlock b (2, 512);
        float ratio = 0.0f;

        for (int block = 0; block < 20; ++block)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.buffer.getWritePointer (c), 0.25f, 512);

            auto d = b.data();
            n.process (d);
            ratio = b.buffer.getSample (0, 511) / 0.25f;
        }

        return ratio;
    }

    juce::File folder = juce::File::createTempFile ("impulses");
};

// The message thread applies what the node recorded at the instance's tick, in its network.
TEST_F (ConvolutionFileTest, MultithreadFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto* n = load (makeChain ("root", { makeNode ("filters.convolution", "conv") }), false);
    auto* node = &object<filters::convolution> (*n, "conv");
    loadUnitImpulse (*node);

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

TEST_F (ConvolutionFileTest, ImpulsesComeFromWavFilesAndAnUnreadableFileKeepsTheLastOne)
{
    ASSERT_TRUE (folder.createDirectory());
    auto* n = load (makeChain ("root", { makeNode ("filters.convolution", "conv") }), false);
    auto* node = n->getNodeWithId ("conv");
    ASSERT_NE (node, nullptr);

    loadFile (*node, writeImpulse ("half.wav", 0.5f));
    EXPECT_NEAR (steadyRatio (*n), 0.25f, 1.0e-3f);

    loadFile (*node, writeImpulse ("unit.wav", 1.0f));
    EXPECT_NEAR (steadyRatio (*n), 0.5f, 1.0e-3f);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isEmpty());

    // A file no format reads, and one that is not there.
    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF, but no audio in it"));

    for (const auto& f : { broken, folder.getChildFile ("missing.wav") })
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        loadFile (*node, f);
        EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).contains ("can't be read")) << n->getErrorHandler().getErrorMessage (node);

        // The network passes its audio while it shows an error; once that is dismissed the
        // node still convolves with the last impulse it could read.
        n->getErrorHandler().removeError (node);
        EXPECT_NEAR (steadyRatio (*n), 0.5f, 1.0e-3f);
    }
}

// A node whose last hold, once its network went, ends on a script's thread while the message
// thread runs the rebuild a change of it asked for: the rebuild finds the node whole or gone. The
// rebuild of a node whose network stays arrives.
TEST_F (ConvolutionFileTest, ANodeThatGoesOnAScriptsThreadWhileItsRebuildRunsIsFoundWholeOrGone)
{
    ASSERT_TRUE (folder.createDirectory());

    // Three seconds: partitioning them keeps the message thread in the rebuild.
    const auto file = writeImpulse ("long.wav", 1.0f, 3 * 44100);

    const auto makeNetwork = [&] {
        auto n = std::make_unique<DspNetwork> (&monoHolder, makeNetworkTree ("root", makeChain ("root", { makeNode ("filters.convolution", "conv") })), false);
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
        loadFile (*n->getNodeWithId ("conv"), file);
        return n;
    };

    for (int i = 0; i < 4; ++i)
    {
        auto n = makeNetwork();
        NodeBase::Ptr last = n->getNodeWithId ("conv");
        auto& node = object<filters::convolution> (*n, "conv");
        norvo::MultiChannelAudioBuffer::Ptr impulse = node.getImpulseBuffer();
        ASSERT_NE (impulse, nullptr);
        n.reset();

        std::atomic<bool> locked { false }, deleting { false }, done { false };
        brindle::test::PostedMarker next;

        // Keeps the rebuild reading the impulse until the node is going.
        std::thread latch ([&] {
            const norvo::SpinReadWriteLock::WriteScope sl (impulse->getDataLock());
            locked = true;

            while (! deleting.load())
                std::this_thread::yield();
        });

        while (! locked.load())
            std::this_thread::yield();

        next.post();
        node.setHiCut (5000.0 + i);

        std::thread script ([&] {
            while (! next.hasRun())
                std::this_thread::yield();

            deleting = true;
            last = nullptr;
            done = true;
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 20000));
        script.join();
        latch.join();
    }

    auto stays = makeNetwork();
    auto& node = object<filters::convolution> (*stays, "conv");
    const auto before = node.getCurrentConvolver (0);
    node.setHiCut (2509.0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return node.getCurrentConvolver (0) != before; }, 20000));
    EXPECT_EQ (node.getHighCut(), 2509.0);
}
} // namespace patchgraph::test
