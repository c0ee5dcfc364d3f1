// One 30 ms tick of a network view of 200 nodes in 20 nested containers: every container's
// timer repaints it, and a screen's worth of the view (1280 x 1024) is painted into an image.
// The baseline paints the same 200 nodes as plain node components in a flat grid.
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace patchgraph;
namespace Keys = NetworkKeys;

// Has to stay a multiple of numContainers: the nested view puts 200 / 20 = 10 nodes in each chain
// and would drop a remainder that the flat baseline still creates.
constexpr int numNodes = 200;
constexpr int numContainers = 20;

// Twenty chains nested in one another, each holding ten nodes before its inner chain.
juce::ValueTree makeNestedTree()
{
    juce::ValueTree inner;

    // Runs from 19 down to 0, so the deepest chain is built first and each pass wraps the result
    // of the one before. What is left in inner at the end is c0, the outermost chain.
    for (int c = numContainers; --c >= 0;)
    {
        auto chain = test::makeChain ("c" + juce::String (c), {});
        auto nodes = chain.getChildWithName (Keys::Nodes);

        // The ids are unique only while each chain holds ten nodes: chain 3 gets g30 to g39.
        for (int i = 0; i < numNodes / numContainers; ++i)
            nodes.appendChild (test::makeNode ("core.test_gain", "g" + juce::String (c * 10 + i)), nullptr);

        // A default-constructed tree is invalid, so the deepest chain, c19, gets no child chain.
        if (inner.isValid())
            nodes.appendChild (inner, nullptr);

        inner = chain;
    }

    return inner;
}

void paintTicks (benchmark::State& state, juce::Component& view, const std::function<void()>& tick)
{
    // What a screen shows of the view.
    juce::Image target (juce::Image::ARGB, 1280, 1024, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        tick();
        view.paintEntireComponent (g, true);
        // Reading a pixel back keeps the painting observable, so it can't be optimised away.
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }
}

void BM_NestedContainersTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    test::TestFactory::install();
    registerNodeEditors();
    norvo::test::TestController mc;
    test::TestHolder holder (mc);

    auto* network = new DspNetwork (&holder, test::makeNetworkTree ("net", makeNestedTree()), false);
    holder.addNetwork (network);
    network->setNumChannels (2);
    network->prepareToPlay (44100.0, 512.0);

    DspNetworkGraph graph (network);
    graph.setBounds (graph.getRootComponent()->getBounds());

    juce::Array<norvo::PooledUIUpdater::SimpleTimer*> timers;

    // A std::function instead of auto, because the lambda has to call itself by name.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        // Casts sideways from the component to its timer base and gives null for a component that
        // isn't a timer.
        if (auto* t = dynamic_cast<norvo::PooledUIUpdater::SimpleTimer*> (&c))
            timers.add (t);

        for (auto* child : c.getChildren())
            collect (*child);
    };

    // Gathered before the timing starts, so the tree walk isn't measured. The pointers are raw, so
    // no tick may delete a component in the list.
    collect (graph);

    paintTicks (state, graph, [&] {
        // Called directly, so the ticks need no running message loop.
        for (auto* t : timers)
            t->timerCallback();
    });

    state.counters["timers"] = (double) timers.size();
    holder.clearAllNetworks();
}
BENCHMARK (BM_NestedContainersTick)->Unit (benchmark::kMillisecond);

void BM_PlainNodeComponentsTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    test::TestFactory::install();
    norvo::test::TestController mc;
    test::TestHolder holder (mc);

    auto root = test::makeChain ("root", {});

    for (int i = 0; i < numNodes; ++i)
        root.getChildWithName (Keys::Nodes).appendChild (test::makeNode ("core.test_gain", "g" + juce::String (i)), nullptr);

    auto* network = new DspNetwork (&holder, test::makeNetworkTree ("net", root), false);
    holder.addNetwork (network);

    juce::Component view;
    view.setSize (20 * 140, 10 * 90);
    juce::OwnedArray<NodeComponent> plain;

    for (int i = 0; i < numNodes; ++i)
    {
        auto* c = plain.add (new NodeComponent (network->getNodeWithId ("g" + juce::String (i))));
        view.addAndMakeVisible (c);
        // Twenty columns of 140 x 90 cells, each with a gap of 10: node 37 sits at column 17, row
        // 1, that is x 2380, y 90. The view is 2800 wide, so the image clips everything right of
        // 1280.
        c->setBounds ((i % 20) * 140, (i / 20) * 90, 130, 80);
    }

    paintTicks (state, view, [&] {
        for (auto* c : plain)
            c->repaint();
    });

    // The components were made from the network's nodes, so they go before the network does.
    plain.clear();
    holder.clearAllNetworks();
}
BENCHMARK (BM_PlainNodeComponentsTick)->Unit (benchmark::kMillisecond);
} // namespace
