// One tick of the pooled 30 ms updater over a view of 64 in-node data editors (tables, packs,
// filter graphs, oscillator and oscilloscope displays of library nodes, eight by eight), with and
// without the repaint of the whole view. The baseline is the same view of 64 empty extra
// components.
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "patchgraph/nodes/NodeLibrary.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace patchgraph;

// Eight columns of 64 editors make eight rows, so both the tile positions and the view's size
// follow from these two values.
constexpr int numEditors = 64;
constexpr int columns = 8;

struct EmptyEditor : public PatchgraphExtraComponent<NodeBase>
{
    // The base gets a null node, since the empty editor stands for no node. At 512 by 130 it
    // leaves a gap of 8 and 10 pixels in its 520 by 140 tile.
    explicit EmptyEditor (norvo::PooledUIUpdater* u) : PatchgraphExtraComponent (nullptr, u) { setSize (512, 130); }
    void timerCallback() override {}
};

struct View
{
    explicit View (bool withEditors)
    {
        nodes::installFactories();
        registerNodeEditors();

        const char* paths[] = { "math.table", "filters.svf_eq", "core.oscillator", "analyse.oscilloscope", "control.cable_pack" };
        auto root = test::makeChain ("root", {});

        // The five paths repeat in turn: 64 nodes give the first four 13 each and the last 12. The
        // ids "n0" to "n63" are how the loop below finds each node again.
        for (int i = 0; i < numEditors; ++i)
            root.getChildWithName (NetworkKeys::Nodes).appendChild (test::makeNode (paths[i % 5], "n" + juce::String (i)), nullptr);

        network = new DspNetwork (&holder, test::makeNetworkTree ("net", root), false);
        holder.addNetwork (network);
        network->setNumChannels (2);
        network->prepareToPlay (44100.0, 512.0);

        for (int i = 0; i < numEditors; ++i)
        {
            auto* node = dynamic_cast<WrapperNode*> (network->getNodeWithId ("n" + juce::String (i)));
            std::unique_ptr<juce::Component> c (withEditors ? node->createExtraComponent (&updater) : new EmptyEditor (&updater));
            // Editor 13, for example, lands in column 5 of row 1, at x 2600 and y 140.
            c->setTopLeftPosition ((i % columns) * 520, (i / columns) * 140);
            view.addAndMakeVisible (*c);
            // The view only refers to its children, while this vector owns them. Moving the
            // pointer leaves the component at its address, so the view's reference stays valid.
            editors.push_back (std::move (c));
        }

        view.setSize (columns * 520, (numEditors / columns) * 140);
    }

    ~View()
    {
        // Editors were created from nodes of the network, so they go before the networks are
        // cleared. Left to the member destructors, they would go after.
        editors.clear();
        holder.clearAllNetworks();
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    norvo::PooledUIUpdater updater;
    DspNetwork* network = nullptr;
    juce::Component view;
    std::vector<std::unique_ptr<juce::Component>> editors;
};

void BM_InNodeEditorsTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    View v (state.range (0) != 0);
    juce::Image target (juce::Image::ARGB, v.view.getWidth(), v.view.getHeight(), true);
    juce::Graphics g (target);

    const bool withPaint = state.range (1) != 0;

    for (auto _ : state)
    {
        // The callback is called directly, so each iteration runs one tick without waiting for a
        // message loop.
        v.updater.timerCallback();

        if (withPaint)
            v.view.paintEntireComponent (g, true);

        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }
}
// The first argument picks real or empty editors, the second adds the paint. Compare { 1, 1 } with
// { 0, 1 }, and { 1, 0 } with { 0, 0 }.
BENCHMARK (BM_InNodeEditorsTick)->ArgNames ({ "editors", "paint" })->Args ({ 1, 1 })->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 0, 0 })->Unit (benchmark::kMillisecond);
} // namespace
