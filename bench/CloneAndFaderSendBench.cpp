/*
 * Compares the cost of sending values through a patch network with setting the same gains by hand.
 * SendNetwork builds the whole node tree, creates and prepares the network from it, then looks up
 * pointers to the objects inside the nodes. Each pass of the benchmark reads the clock three
 * times: before the network sends, between them and the direct sets, and after those. The two
 * spans are summed separately and turned into counters at the end. The pointers stay usable
 * because the struct holds the network for as long as the benchmark runs.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/CloneValues.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "patchgraph/nodes/control/CloneNodes.h"
#include "patchgraph/nodes/control/MultiOutputNodes.h"

#include <benchmark/benchmark.h>

#include <chrono>

// Per 512-sample block: one input of a cross-fader (Linear) sending to four test gains and one
// of a "clone_cable" (Spread) sending to the gain in each of 16 clones, against the same gain
// settings made directly with the same values, both timed in the same run. Counters: ns per
// send for each, and their ratio.

namespace
{
using namespace patchgraph;

constexpr int numFaderOutputs = 4;
constexpr int numClones = 16;
constexpr int numSends = numFaderOutputs + numClones;

// Describes a link to the "Gain" parameter of the node with the given id. Such a tree is appended
// to the fader's outputs and to the cable's targets.
juce::ValueTree connection (const juce::String& node)
{
    juce::ValueTree c (NetworkKeys::Connection);
    c.setProperty (NetworkKeys::NodeId, node, nullptr);
    c.setProperty (NetworkKeys::ParameterId, "Gain", nullptr);
    return c;
}

struct SendNetwork
{
    SendNetwork()
    {
        // Both factories are installed before the network is created, since its nodes are named by
        // paths such as "core.test_gain" that have to be known by then.
        nodes::installFactories();
        test::TestFactory::install();
        auto root = test::makeChain ("bench", {});
        // A ValueTree is a handle to shared data, so whatever is appended to this list also
        // appears in root.
        auto list = root.getChildWithName (NetworkKeys::Nodes);

        auto faderTree = test::makeNode ("control.xfader", "xf");
        juce::ValueTree outputs (NetworkKeys::SwitchTargets);

        for (int i = 0; i < numFaderOutputs; ++i)
        {
            juce::ValueTree t (NetworkKeys::SwitchTarget);
            juce::ValueTree connections (NetworkKeys::Connections);
            // Output i gets a single connection, to the gain "g" + i, which is added to the list
            // further down.
            connections.appendChild (connection ("g" + juce::String (i)), nullptr);
            t.appendChild (connections, nullptr);
            outputs.appendChild (t, nullptr);
        }

        faderTree.appendChild (outputs, nullptr);
        list.appendChild (faderTree, nullptr);

        auto cable = test::makeNode ("control.clone_cable", "cc");
        // The first clone's gain is the one target named here. The cable has to find its
        // counterparts in the other clones, and the send count of 20 relies on that.
        cable.getOrCreateChildWithName (NetworkKeys::ModulationTargets, nullptr).appendChild (connection ("c1g"), nullptr);
        list.appendChild (cable, nullptr);

        auto clone = test::container ("container.clone", "clone", {});

        // Clone ids count from 1: chain "c1" holds gain "c1g", and chain "c16" holds "c16g".
        for (int i = 1; i <= numClones; ++i)
            clone.getChildWithName (NetworkKeys::Nodes)
                .appendChild (test::makeChain ("c" + juce::String (i), { test::makeNode ("core.test_gain", "c" + juce::String (i) + "g") }), nullptr);

        list.appendChild (clone, nullptr);

        for (int i = 0; i < numFaderOutputs; ++i)
            list.appendChild (test::makeNode ("core.test_gain", "g" + juce::String (i)), nullptr);

        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", root), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
        // Parameter 0 of the container and of the cable both receive 16, the same count the direct
        // sets pass to computeCloneValue. With different counts the two sides would not do the
        // same work.
        n->getNodeWithId ("clone")->getParameterFromIndex (0)->setValueSync (numClones);
        n->getNodeWithId ("cc")->getParameterFromIndex (0)->setValueSync (numClones);

        fader = objectOf<control::xfader> ("xf");
        cloneCable = objectOf<control::clone_cable> ("cc");

        for (int i = 0; i < numFaderOutputs; ++i)
            gains[i] = objectOf<test::TestGain> ("g" + juce::String (i));

        // Clone gains follow the fader gains in the array: index 4 is "c1g" and index 19 is
        // "c16g".
        for (int i = 0; i < numClones; ++i)
            gains[numFaderOutputs + i] = objectOf<test::TestGain> ("c" + juce::String (i + 1) + "g");
    }

    // The id must belong to a WrapperNode that wraps a T. The static_cast cannot check this, so
    // the type has to agree with the path the node was made from.
    template <typename T>
    T* objectOf (const juce::String& id)
    {
        return static_cast<T*> (dynamic_cast<WrapperNode*> (n->getNodeWithId (id))->getWrappedObject());
    }

    // The order matters: the holder is built on the controller and the network on the holder, and
    // destruction runs the other way.
    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
    control::xfader* fader = nullptr;
    control::clone_cable* cloneCable = nullptr;
    test::TestGain* gains[numSends] {};
};

void BM_FaderAndCloneSendsAgainstDirectSets (benchmark::State& state)
{
    SendNetwork net;
    double networkNs = 0.0, directNs = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        // Sweeps from 0.00 to 0.99 and starts again, so block 137 sends 0.37 and consecutive
        // blocks differ.
        const auto x = (double) (blocks % 100) / 100.0;

        const auto t0 = std::chrono::steady_clock::now();
        net.fader->setValue (x);
        net.cloneCable->setValue (x);
        const auto t1 = std::chrono::steady_clock::now();

        // The values the targets receive, from the same curves, into the gains' 0..2 range.
        for (int i = 0; i < numFaderOutputs; ++i)
            test::TestGain::setGain (net.gains[i], 2.0 * faders::dynamic::getFadeValue (faders::dynamic::Linear, i, numFaderOutputs, x));

        for (int i = 0; i < numClones; ++i)
            test::TestGain::setGain (net.gains[numFaderOutputs + i],
                                     2.0 * duplilogic::dynamic::computeCloneValue (duplilogic::dynamic::Spread, i, numClones, x, 0.0));

        const auto t2 = std::chrono::steady_clock::now();

        benchmark::DoNotOptimize (net.gains[numSends - 1]->gain.load());
        networkNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count();
        directNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t2 - t1).count();
        ++blocks;
    }

    // Counts single gain updates: 1,000 blocks make 20,000 sends. The lower bound of 1 avoids a
    // division by zero when no block has run.
    const auto perSend = (double) std::max<int64_t> (1, blocks) * numSends;
    state.counters["network_ns_per_send"] = networkNs / perSend;
    state.counters["direct_ns_per_send"] = directNs / perSend;
    state.counters["ratio"] = directNs > 0.0 ? networkNs / directNs : 0.0;
}
} // namespace

BENCHMARK (BM_FaderAndCloneSendsAgainstDirectSets);
