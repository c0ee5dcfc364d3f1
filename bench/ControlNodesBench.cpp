/*
 * Each pass of the one benchmark times two paths back to back on the same buffer: a network of
 * control nodes driving gains, then DirectPath, which does the same arithmetic in plain loops.
 * ControlNetwork builds the tree, prepares the network and keeps pointers to the smoothers so that
 * new targets can be set without a lookup. The loop adds up its own clock readings, and the
 * counters are worked out from those sums once it ends. The benchmark's own time covers both paths
 * together, so the counters are what to compare.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "patchgraph/nodes/control/SmoothedParameter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// Eight "smoothed_parameter" nodes (low pass) and one "tempo_sync", each driving a test gain,
// per 512-sample stereo block of a network, against the same one-pole steps and gains called
// directly, both timed in the same run. Counters: ns per control node per block for each, and
// their ratio.

namespace
{
using namespace patchgraph;

constexpr int blockSize = 512;
constexpr int numSmoothers = 8;
// The extra node is the tempo_sync, which drives the last gain, g8.
constexpr int numNodes = numSmoothers + 1;

// Adds a connection from source to the target's Gain. A ValueTree is a handle to shared data, so
// the caller's node changes too; it is returned only so that calls can be nested.
juce::ValueTree connected (juce::ValueTree source, const juce::String& target)
{
    juce::ValueTree c (NetworkKeys::Connection);
    c.setProperty (NetworkKeys::NodeId, target, nullptr);
    c.setProperty (NetworkKeys::ParameterId, "Gain", nullptr);
    source.getOrCreateChildWithName (NetworkKeys::ModulationTargets, nullptr).appendChild (c, nullptr);
    return source;
}

juce::ValueTree lowPass (juce::ValueTree node)
{
    juce::ValueTree p (NetworkKeys::Property);
    p.setProperty (NetworkKeys::ID, NetworkKeys::Mode.toString(), nullptr);
    p.setProperty (NetworkKeys::Value, "Low Pass", nullptr);
    node.getOrCreateChildWithName (NetworkKeys::Properties, nullptr).appendChild (p, nullptr);
    return node;
}

struct ControlNetwork
{
    ControlNetwork()
    {
        nodes::installFactories();
        test::TestFactory::install();
        auto root = test::makeChain ("bench", {});
        auto list = root.getChildWithName (NetworkKeys::Nodes);

        for (int i = 0; i < numSmoothers; ++i)
            list.appendChild (connected (lowPass (test::makeNode ("control.smoothed_parameter", "s" + juce::String (i))), "g" + juce::String (i)),
                              nullptr);

        // The targets are named by id, so a connection can be written before its gain is in the
        // list.
        list.appendChild (connected (test::makeNode ("control.tempo_sync", "t"), "g" + juce::String (numSmoothers)), nullptr);

        for (int i = 0; i < numNodes; ++i)
            list.appendChild (test::makeNode ("core.test_gain", "g" + juce::String (i)), nullptr);

        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", root), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, (double) blockSize);

        // The static_cast isn't checked: it holds only as long as control.smoothed_parameter
        // creates a smoothed_parameter<1>.
        for (int i = 0; i < numSmoothers; ++i)
            smoothers[i] = static_cast<control::smoothed_parameter<1>*> (
                dynamic_cast<WrapperNode*> (n->getNodeWithId ("s" + juce::String (i)))->getWrappedObject());
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
    // Not owned: these point into nodes of n and are valid only as long as those nodes exist.
    control::smoothed_parameter<1>* smoothers[numSmoothers] {};
};

// The same work without the network: one one-pole step per smoother and a gain per node.
struct DirectPath
{
    DirectPath()
    {
        // The filter steps once per block, so its rate is 44100 / 512 = 86.13 steps a second. With
        // a 10 Hz corner the pole is exp (-62.83 / 86.13), about 0.482, so each step covers about
        // 52 % of the distance to the target.
        const auto rate = 44100.0f / (float) blockSize;
        pole = std::exp ((1000.0f / 100.0f) * -6.2831855f / rate);
    }

    void process (juce::AudioSampleBuffer& b, float target)
    {
        for (int i = 0; i < numNodes; ++i)
        {
            // From 0 towards 0.8, the state goes to about 0.414 after one block and 0.614 after
            // two. It has to persist between calls.
            if (i < numSmoothers)
                state[i] = target * (1.0f - pole) + state[i] * pole;

            // The ninth gain has no smoother and multiplies by 1, so it still costs a full
            // multiply per channel.
            const auto g = i < numSmoothers ? state[i] : 1.0f;

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (b.getWritePointer (c), g, blockSize);
        }
    }

    float pole = 0.0f;
    float state[numSmoothers] {};
};

void BM_ControlNodesAgainstDirectSteps (benchmark::State& state)
{
    ControlNetwork net;
    DirectPath direct;
    juce::AudioSampleBuffer buffer (2, blockSize);
    double networkNs = 0.0, directNs = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        // A new target every eight blocks keeps the low passes moving.
        const auto target = (blocks / 8) % 2 == 0 ? 0.8 : 0.2;

        // Blocks 0 to 7 use 0.8, blocks 8 to 15 use 0.2, and so on. The smoothers are told only on
        // the first block of each run, ahead of the first clock reading, so setting targets isn't
        // counted.
        if (blocks % 8 == 0)
            for (auto* s : net.smoothers)
                s->setValue (target);

        buffer.clear();
        const auto t0 = std::chrono::steady_clock::now();
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
        net.n->process (d);
        const auto t1 = std::chrono::steady_clock::now();
        // Works on the buffer the network has just written. The reading t1 ends one interval and
        // starts the next, so nothing falls between them.
        direct.process (buffer, (float) target);
        const auto t2 = std::chrono::steady_clock::now();

        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
        networkNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count();
        directNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t2 - t1).count();
        ++blocks;
    }

    // Total node runs, for example 1000 blocks x 9 nodes = 9000. The lower limit of one block
    // avoids a division by zero.
    const auto perNode = (double) std::max<int64_t> (1, blocks) * numNodes;
    state.counters["network_ns_per_node"] = networkNs / perNode;
    state.counters["direct_ns_per_node"] = directNs / perNode;
    // Reports 0 if no direct time was recorded, instead of dividing by zero.
    state.counters["ratio"] = directNs > 0.0 ? networkNs / directNs : 0.0;
}
} // namespace

BENCHMARK (BM_ControlNodesAgainstDirectSteps);
