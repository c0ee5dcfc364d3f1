// The network canvas of a 300-node network: ten containers with macros, each holding two nested
// chains of knob nodes, and 200 macro connections into them. Painting a screen's worth of the
// canvas (its nodes and the cables over them) into an image, and rebuilding it after one node is
// added. The baseline is the same canvas of the same network with no connection, so no cable.
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeEditors.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace patchgraph;
namespace Keys = NetworkKeys;

constexpr int numOuter = 10;
constexpr int numInnerPerOuter = 2;
constexpr int numMacrosPerOuter = 4;
constexpr int numConnectionsPerOuter = 20;
constexpr int perMacro = numConnectionsPerOuter / numMacrosPerOuter;

// 1 root + 10 outer + 20 inner containers + 269 knob nodes = 300 node trees.
constexpr int numKnobNodes = 300 - 1 - numOuter - numOuter * numInnerPerOuter;

juce::ValueTree makeNetworkRoot (bool withConnections)
{
    auto root = test::makeChain ("root", {});
    auto rootNodes = root.getChildWithName (Keys::Nodes);
    juce::Array<juce::ValueTree> inner;
    juce::Array<juce::ValueTree> outer;

    for (int o = 0; o < numOuter; ++o)
    {
        auto chain = test::makeChain ("outer" + juce::String (o), {});

        for (int i = 0; i < numInnerPerOuter; ++i)
        {
            auto c = test::makeChain ("inner" + juce::String (o) + "_" + juce::String (i), {});
            chain.getChildWithName (Keys::Nodes).appendChild (c, nullptr);
            inner.add (c);
        }

        rootNodes.appendChild (chain, nullptr);
        outer.add (chain);
    }

    for (int k = 0; k < numKnobNodes; ++k)
        inner[k % inner.size()].getChildWithName (Keys::Nodes).appendChild (test::makeNode ("core.test_gain", "g" + juce::String (k)), nullptr);

    for (int o = 0; o < numOuter; ++o)
    {
        juce::ValueTree parameters (Keys::Parameters);

        for (int m = 0; m < numMacrosPerOuter; ++m)
        {
            juce::ValueTree p (Keys::Parameter);
            p.setProperty (Keys::ID, "m" + juce::String (m), nullptr);
            p.setProperty (Keys::Value, 0.5, nullptr);
            juce::ValueTree connections (Keys::Connections);

            // Knob k sits in inner chain k % 20, so those of this container's inner chains are
            // inner, inner + 20, inner + 40 and so on.
            for (int c = m * perMacro; withConnections && c < (m + 1) * perMacro; ++c)
            {
                const auto knob = o * numInnerPerOuter + c % numInnerPerOuter + inner.size() * (c / numInnerPerOuter);

                juce::ValueTree target (Keys::Connection);
                target.setProperty (Keys::NodeId, "g" + juce::String (knob), nullptr);
                target.setProperty (Keys::ParameterId, "Gain", nullptr);
                connections.appendChild (target, nullptr);
            }

            p.appendChild (connections, nullptr);
            parameters.appendChild (p, nullptr);
        }

        outer[o].appendChild (parameters, nullptr);
    }

    return root;
}

struct Canvas
{
    explicit Canvas (bool withConnections)
    {
        test::TestFactory::install();
        registerNodeEditors();

        network = new DspNetwork (&holder, test::makeNetworkTree ("net", makeNetworkRoot (withConnections)), false);
        holder.addNetwork (network);
        network->setNumChannels (2);
        network->prepareToPlay (44100.0, 512.0);
        graph = std::make_unique<DspNetworkGraph> (network);
    }

    ~Canvas()
    {
        graph = nullptr;
        holder.clearAllNetworks();
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork* network = nullptr;
    std::unique_ptr<DspNetworkGraph> graph;
};

void BM_NetworkGraphPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas (state.range (0) != 0);

    juce::Image target (juce::Image::ARGB, 1280, 1024, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        canvas.graph->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }

    state.counters["width"] = canvas.graph->getWidth();
    state.counters["height"] = canvas.graph->getHeight();
}
BENCHMARK (BM_NetworkGraphPaint)->ArgName ("cables")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

void BM_NetworkGraphRebuildAfterAdd (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas (state.range (0) != 0);
    auto nodes = canvas.network->getNodeWithId ("inner0_0")->getValueTree().getChildWithName (Keys::Nodes);
    int counter = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto added = test::makeNode ("core.test_gain", "added" + juce::String (counter++));
        canvas.network->createFromValueTree (false, added, true);
        nodes.appendChild (added, nullptr);
        state.ResumeTiming();

        canvas.graph->rebuildNodeComponents();
        benchmark::DoNotOptimize (canvas.graph->getHeight());

        state.PauseTiming();
        nodes.removeChild (added, nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_NetworkGraphRebuildAfterAdd)->ArgName ("cables")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
} // namespace
