// One 30 ms tick of a view of 64 logic and math node editors (logic operation, min-max,
// intensity, blend, bipolar and both scale-and-offset editors, in turn): every node gets a new
// input, every editor's timer runs and the view is painted into an image. The baseline ticks
// and paints 64 extra components that show nothing.
#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "patchgraph/nodes/NodeLibrary.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace patchgraph;
namespace Keys = NetworkKeys;

constexpr int numEditors = 64;
constexpr int columns = 8;

// A node's factory path together with the name of the parameter that gets a new value on each
// tick.
struct Kind
{
    const char* path;
    const char* input;
};

// Picked by index modulo 7. As 64 is 9 times 7 plus 1, "control.logic_op" appears ten times and
// the other six nine times each.
const Kind kinds[] = { { "control.logic_op", "Left" }, { "control.minmax", "Value" }, { "control.intensity", "Value" }, { "control.blend", "Alpha" }, { "control.bipolar", "Value" }, { "control.pma", "Value" }, { "control.pma_unscaled", "Value" } };

struct EmptyExtraComponent : public PatchgraphExtraComponent<NodeBase>
{
    EmptyExtraComponent() : PatchgraphExtraComponent<NodeBase> (nullptr, nullptr) {}
    void timerCallback() override {}
};

// Runs one tick by hand per pass, without a real timer. The values are fed first, then the timer
// callbacks run, then the view is painted, so a change can reach the picture within the same tick.
void tickAndPaint (benchmark::State& state, juce::Component& view, const juce::Array<norvo::PooledUIUpdater::SimpleTimer*>& timers,
                   const std::function<void (int)>& feed)
{
    // Covers the whole view, 2,400 x 2,048 pixels for 8 columns and 8 rows. It is created once, so
    // its allocation is not timed.
    juce::Image target (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (target);
    int tick = 0;

    for (auto _ : state)
    {
        feed (tick++);

        for (auto* t : timers)
            t->timerCallback();

        // Paints the view together with its child components, which is where the editors' own
        // drawing is measured.
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }

    state.counters["editors"] = (double) timers.size();
}

void BM_LogicEditorsTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Nodes and editors are registered before the network is built and before createExtraComponent
    // is called below, since both steps depend on what is registered.
    nodes::installFactories();
    registerNodeEditors();
    norvo::test::TestController mc;
    test::TestHolder holder (mc);

    auto root = test::makeChain ("root", {});

    for (int i = 0; i < numEditors; ++i)
        root.getChildWithName (Keys::Nodes).appendChild (test::makeNode (kinds[i % std::size (kinds)].path, "n" + juce::String (i)), nullptr);

    auto* network = new DspNetwork (&holder, test::makeNetworkTree ("net", root), false);
    holder.addNetwork (network);
    network->setNumChannels (2);
    network->prepareToPlay (44100.0, 512.0);

    juce::Component view;
    view.setSize (columns * 300, (numEditors / columns) * 256);
    juce::OwnedArray<juce::Component> editors;
    juce::Array<norvo::PooledUIUpdater::SimpleTimer*> timers;
    juce::Array<Parameter*> inputs;

    // Fills the editor, timer and input lists in step, so the same index refers to the same node
    // in all three.
    for (int i = 0; i < numEditors; ++i)
    {
        auto* node = dynamic_cast<WrapperNode*> (network->getNodeWithId ("n" + juce::String (i)));
        auto* editor = editors.add (node->createExtraComponent (nullptr));
        view.addAndMakeVisible (editor);
        // Sets the position alone and leaves the editor at the size it was created with. Editor 10
        // lands in column 2 of row 1, at (600, 256).
        editor->setTopLeftPosition ((i % columns) * 300, (i / columns) * 256);
        // The editors are held as plain components, so the cast is needed to reach their timer
        // callback.
        timers.add (dynamic_cast<norvo::PooledUIUpdater::SimpleTimer*> (editor));
        inputs.add (node->getParameterFromName (kinds[i % std::size (kinds)].input));
    }

    tickAndPaint (state, view, timers, [&inputs] (int tick) {
        // Neighbouring nodes get different values, and each input changes on every tick: at tick
        // 7, node 5 receives 12 modulo 10, divided by 10, which is 0.2.
        for (int i = 0; i < inputs.size(); ++i)
            inputs[i]->setValueSync ((double) ((tick + i) % 10) / 10.0);
    });

    // The editors were created by the nodes, so they are deleted before the networks are cleared.
    // A deleted component also removes itself from the view.
    editors.clear();
    holder.clearAllNetworks();
}
BENCHMARK (BM_LogicEditorsTick)->Unit (benchmark::kMillisecond);

// Uses the same view size, grid and number of timers but no network, which leaves the fixed cost
// of ticking and painting 64 components.
void BM_EmptyExtraComponentsTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Component view;
    view.setSize (columns * 300, (numEditors / columns) * 256);
    juce::OwnedArray<EmptyExtraComponent> editors;
    juce::Array<norvo::PooledUIUpdater::SimpleTimer*> timers;

    for (int i = 0; i < numEditors; ++i)
    {
        auto* editor = editors.add (new EmptyExtraComponent());
        view.addAndMakeVisible (editor);
        editor->setBounds ((i % columns) * 300, (i / columns) * 256, 256, 128);
        timers.add (editor);
    }

    // There are no nodes to drive, so the feed does nothing.
    tickAndPaint (state, view, timers, [] (int) {});
}
BENCHMARK (BM_EmptyExtraComponentsTick)->Unit (benchmark::kMillisecond);
} // namespace
