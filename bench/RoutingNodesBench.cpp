/*
 * Compares small routing networks with hand-written loops doing the same arithmetic on two
 * channels of 512 samples. Each network is built and prepared once before timing starts, and then
 * processes a block that points straight at the benchmark's buffer, so results replace the input.
 * Reading the last sample of the second channel after each pass keeps the compiler from dropping
 * the work.
 */
#include "patchgraph/core/routing/DynamicMatrix.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <benchmark/benchmark.h>

// Routing nodes in a network per 512-sample stereo block, each against the same work written
// directly: a send and a receive (feedback 0.5) against a copy into a buffer and one multiply-
// add per channel; a matrix that swaps the channels against a plain swap loop.

namespace
{
using namespace patchgraph;

struct RoutingNetwork
{
    // Wraps the given nodes in one chain and makes the network active, then sets the channel count
    // before preparing it for blocks of 512 samples at 44.1 kHz.
    explicit RoutingNetwork (std::initializer_list<juce::ValueTree> children)
    {
        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", test::makeChain ("bench", children)), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
    }

    // The network refers to the holder and the holder to the controller, so they are declared in
    // this order and released in reverse.
    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
};

// Builds a send node whose Properties child holds one Property with ID "Connection" and the
// receiver's id as Value. That id must be the one given to the receive node, here "receive".
juce::ValueTree sendTo (const juce::String& receiveId)
{
    auto t = test::makeNode ("routing.send", "send");
    juce::ValueTree property (NetworkKeys::Property);
    property.setProperty (NetworkKeys::ID, NetworkKeys::Connection.toString(), nullptr);
    property.setProperty (NetworkKeys::Value, receiveId, nullptr);
    juce::ValueTree properties (NetworkKeys::Properties);
    properties.addChild (property, -1, nullptr);
    t.addChild (properties, -1, nullptr);
    return t;
}

void fill (juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, b.getNumSamples());
}

void BM_SendReceiveNetwork (benchmark::State& state)
{
    RoutingNetwork net ({ sendTo ("receive"), test::makeNode ("routing.receive", "receive") });
    // Matches the factor 0.5 in the direct version, so both do the same multiply-add.
    net.n->getNodeWithId ("receive")->getParameterFromName ("Feedback")->setValueSync (0.5);
    juce::AudioSampleBuffer buffer (2, 512);

    for (auto _ : state)
    {
        fill (buffer);
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        net.n->process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[511]);
    }
}

void BM_SendReceiveDirect (benchmark::State& state)
{
    juce::AudioSampleBuffer buffer (2, 512), cable (2, 512);

    for (auto _ : state)
    {
        // Refilled on each pass because the result lands in the same buffer: 0.5 + 0.5 * 0.5 =
        // 0.75. Without the refill the level would grow by half each time and overflow to infinity
        // after a few hundred passes.
        fill (buffer);

        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::copy (cable.getWritePointer (c), buffer.getReadPointer (c), 512);
            juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (c), cable.getReadPointer (c), 0.5f, 512);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (1)[511]);
    }
}

void BM_MatrixSwapNetwork (benchmark::State& state)
{
    RoutingNetwork net ({ test::makeNode ("routing.matrix", "matrix") });
    // static_cast checks nothing at run time, so the type named here has to be the one that the
    // "routing.matrix" node wraps.
    auto& m = *static_cast<routing::dynamic_matrix*> (dynamic_cast<InterpretedNode*> (net.n->getNodeWithId ("matrix"))->getWrappedObject());
    // The two connections cross over: channel 0 goes to 1 and channel 1 goes to 0.
    m.getMatrix().addConnection (0, 1);
    m.getMatrix().addConnection (1, 0);
    juce::AudioSampleBuffer buffer (2, 512);
    // Filling once is enough here, since swapping two equal channels leaves the level at 0.5
    // however often it runs.
    fill (buffer);

    for (auto _ : state)
    {
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        net.n->process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[511]);
    }
}

void BM_MatrixSwapDirect (benchmark::State& state)
{
    juce::AudioSampleBuffer buffer (2, 512);
    fill (buffer);

    for (auto _ : state)
    {
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);

        // Swaps sample by sample instead of exchanging the channel pointers, so the data really
        // moves, as it has to for a block processed in place.
        for (int i = 0; i < 512; ++i)
            std::swap (l[i], r[i]);

        benchmark::DoNotOptimize (buffer.getReadPointer (1)[511]);
    }
}
} // namespace

BENCHMARK (BM_SendReceiveNetwork);
BENCHMARK (BM_SendReceiveDirect);
BENCHMARK (BM_MatrixSwapNetwork);
BENCHMARK (BM_MatrixSwapDirect);
