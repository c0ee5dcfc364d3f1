// The network canvas of the product's network and of built ones: containers with macros, each
// holding two nested chains of knob nodes, and macro connections into them. Painting a screen's
// worth of the canvas (its nodes and the cables over them) into an image, painting the area one
// knob repaints, one tick of the UI timer on a settled canvas, and rebuilding it after one node is
// added. The baseline is the same canvas of the same network with no connection, so no cable.
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "tests/support/RepaintCounter.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace patchgraph;
namespace Keys = NetworkKeys;

constexpr int numOuter = 10;
constexpr int numInnerPerOuter = 2;
constexpr int numMacrosPerOuter = 4;

// The network the product ships: three bands of filters driven by the root's macros.
constexpr int productNetwork = 0;

// A root, 10 outer and 20 inner containers and knob nodes up to numNodes node trees; up to 20
// macro connections per outer container, each to a knob inside it.
juce::ValueTree makeNetworkRoot (int numNodes, bool withConnections)
{
    const auto numKnobNodes = numNodes - 1 - numOuter - numOuter * numInnerPerOuter;
    const auto numInner = numOuter * numInnerPerOuter;
    const auto numConnectionsPerOuter = juce::jmin (20, numInnerPerOuter * (numKnobNodes / numInner)) / numMacrosPerOuter * numMacrosPerOuter;
    const auto perMacro = numConnectionsPerOuter / numMacrosPerOuter;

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

juce::ValueTree loadProductNetwork()
{
    auto xml = juce::parseXML (juce::File (BRINDLE_BENCH_NETWORKS).getChildFile ("script_fx1.xml"));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Without connections the product's network loses its macros' connection lists.
juce::ValueTree makeNetworkTree (int numNodes, bool withConnections)
{
    if (numNodes != productNetwork)
        return test::makeNetworkTree ("net", makeNetworkRoot (numNodes, withConnections));

    auto tree = loadProductNetwork();

    if (! withConnections)
        for (auto p : tree.getChild (0).getChildWithName (Keys::Parameters))
            p.removeChild (p.getChildWithName (Keys::Connections), nullptr);

    return tree;
}

struct Canvas
{
    Canvas (int numNodes, bool withConnections)
    {
        nodes::installFactories();
        test::TestFactory::install();
        registerNodeEditors();

        network = new DspNetwork (&holder, makeNetworkTree (numNodes, withConnections), false);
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
    Canvas canvas ((int) state.range (0), state.range (1) != 0);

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
BENCHMARK (BM_NetworkGraphPaint)
    ->ArgNames ({ "nodes", "cables" })
    ->Args ({ 300, 1 })
    ->Args ({ 300, 0 })
    ->Args ({ 200, 1 })
    ->Args ({ 200, 0 })
    ->Args ({ productNetwork, 1 })
    ->Args ({ productNetwork, 0 })
    ->Unit (benchmark::kMillisecond);

// The first paint after the canvas was laid out again, which finds the cables' ends anew.
void BM_NetworkGraphPaintAfterLayout (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas ((int) state.range (0), true);

    juce::Image target (juce::Image::ARGB, 1280, 1024, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        canvas.graph->resized();
        canvas.graph->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }
}
BENCHMARK (BM_NetworkGraphPaintAfterLayout)->ArgName ("nodes")->Arg (300)->Arg (200)->Arg (productNetwork)->Unit (benchmark::kMillisecond);

ParameterSlider* findFirstKnob (juce::Component& graph)
{
    ParameterSlider* found = nullptr;
    visitComponentsOfType<ParameterSlider> (&graph, [&found] (ParameterSlider& s) {
        found = &s;
        return true;
    });
    return found;
}

// What the canvas paints when one knob on screen repaints: its area only.
void BM_NetworkGraphKnobRepaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas ((int) state.range (0), true);
    auto* knob = findFirstKnob (*canvas.graph);

    if (knob == nullptr)
    {
        state.SkipWithError ("no knob");
        return;
    }

    const auto area = canvas.graph->getLocalArea (knob, knob->getLocalBounds());
    juce::Image target (juce::Image::ARGB, 1280, 1024, true);
    juce::Graphics g (target);
    g.reduceClipRegion (area);

    for (auto _ : state)
    {
        canvas.graph->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (area.getX(), area.getY()));
    }
}
BENCHMARK (BM_NetworkGraphKnobRepaint)->ArgName ("nodes")->Arg (300)->Arg (200)->Arg (productNetwork)->Unit (benchmark::kMicrosecond);

// One tick of the UI timer on a canvas at rest whose driven values settled a little (under 1 %
// of their range) away from where their rings last lit; "repaints" counts what one tick asks for.
void BM_NetworkGraphIdleTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas ((int) state.range (0), true);
    canvas.graph->setVisible (true);
    auto* updater = canvas.mc.getGlobalUIUpdater();
    juce::Array<ParameterSlider*> knobs;
    collectVisibleComponents<ParameterSlider> (knobs, *canvas.graph);

    updater->timerCallback();

    for (auto* k : knobs)
        if (auto* p = k->getParameter(); p != nullptr && k->isConnected())
            p->setValueAsync (k->getDisplayedValue() + (k->getMaximum() - k->getMinimum()) * 0.005);

    // Long enough for every ring to fade.
    for (int i = 0; i < 20; ++i)
        updater->timerCallback();

    auto* counter = new brindle::test::RepaintCounter();
    canvas.graph->setCachedComponentImage (counter);
    counter->count = 0;
    int ticks = 0;

    for (auto _ : state)
    {
        updater->timerCallback();
        ++ticks;
    }

    state.counters["repaints"] = ticks > 0 ? (double) counter->count / ticks : 0.0;
    canvas.graph->setCachedComponentImage (nullptr);
}
BENCHMARK (BM_NetworkGraphIdleTick)->ArgName ("nodes")->Arg (300)->Arg (200)->Arg (productNetwork)->Unit (benchmark::kMicrosecond);

void BM_NetworkGraphRebuildAfterAdd (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas (300, state.range (0) != 0);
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

// The look-up of a node by id in the copy of the tree the editor reads, as the cable painter makes
// it for each cable of a locked container, over ids spread through the whole network.
void BM_ShownNodeLookUpById (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas ((int) state.range (0), true);
    juce::StringArray ids;

    for (auto* n : canvas.network->getNodeList())
        ids.add (n->getId());

    if (ids.isEmpty())
    {
        state.SkipWithError ("no nodes");
        return;
    }

    int i = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (canvas.network->getShownNodeWithId (ids[i]).get());
        i = (i + 7) % ids.size();
    }
}
BENCHMARK (BM_ShownNodeLookUpById)->ArgName ("nodes")->Arg (300)->Arg (200)->Arg (productNetwork)->Unit (benchmark::kMicrosecond);

// The canvas zoomed into an inner chain whose knobs the macros above it drive: each such knob's
// cable comes from a breadcrumb, found through its connection in the copy of the tree.
void BM_NetworkGraphPaintBelowItsMacros (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Canvas canvas ((int) state.range (0), true);
    auto* inner = canvas.network->getNodeWithId ("inner0_0");

    if (inner == nullptr)
    {
        state.SkipWithError ("no inner chain");
        return;
    }

    canvas.graph->setCurrentRootNode (inner, false, false);
    canvas.graph->setSize (1280, 1024);

    juce::Image target (juce::Image::ARGB, 1280, 1024, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        canvas.graph->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }

    state.counters["breadcrumbs"] = canvas.graph->getBreadcrumbs().size();
}
BENCHMARK (BM_NetworkGraphPaintBelowItsMacros)->ArgName ("nodes")->Arg (300)->Arg (200)->Unit (benchmark::kMillisecond);
} // namespace
