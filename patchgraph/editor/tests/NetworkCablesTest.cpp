#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/LockedContainerExtraComponent.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/MultiOutputDragSource.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/SendReceiveEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "tests/support/PointerLease.h"
#include "tests/support/WindowManagerAtoms.h"

#include <atomic>
#include <optional>
#include <thread>

namespace patchgraph::test
{
namespace
{
// Paints like the software renderer and keeps every filled shape with the colour it had, so a
// test can tell each cable by its colour, its alpha and the points it runs between.
class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Fill
    {
        juce::Colour colour;
        juce::Rectangle<float> bounds;
        juce::Path shape;
    };

    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void setFill (const juce::FillType& f) override
    {
        colour = f.colour;
        LowLevelGraphicsSoftwareRenderer::setFill (f);
    }

    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        auto shape = p;
        shape.applyTransform (t);
        fills.push_back ({ colour, shape.getBounds(), shape });
        LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        fills.push_back ({ colour, r, {} });
        LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }

    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        fills.push_back ({ colour, r.toFloat(), {} });
        LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
    }

    std::vector<Fill> fills;

private:
    juce::Colour colour;
};

using Fills = std::vector<RecordingRenderer::Fill>;

class NetworkCablesTest : public EditorTest
{
protected:
    NetworkCablesTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    /** What the canvas draws over its nodes. */
    static Fills recordCables (DspNetworkGraph& graph, juce::Rectangle<int> clip = {})
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, graph.getWidth()), juce::jmax (1, graph.getHeight()), true);
        RecordingRenderer renderer (image);
        juce::Graphics g (renderer);

        if (! clip.isEmpty())
            g.reduceClipRegion (clip);

        graph.paintOverChildren (g);
        return renderer.fills;
    }

    /** The alphas of the cables in the colour (alpha aside) whose strokes cover both points and
        are larger than a plug. */
    static std::vector<float> cablesBetween (const Fills& fills, juce::Colour colour, juce::Point<float> from, juce::Point<float> to)
    {
        std::vector<float> alphas;

        for (const auto& f : fills)
            if (f.colour.withAlpha (1.0f) == colour.withAlpha (1.0f) && f.bounds.getWidth() + f.bounds.getHeight() > 24.0f && f.shape.contains (from)
                && f.shape.contains (to))
                alphas.push_back (f.colour.getFloatAlpha());

        return alphas;
    }

    /** The cable strokes in the colour, whatever their ends: shapes larger than a plug. */
    static int countCables (const Fills& fills, juce::Colour colour)
    {
        int n = 0;

        for (const auto& f : fills)
            if (f.colour.withAlpha (1.0f) == colour.withAlpha (1.0f) && (f.bounds.getWidth() > 12.0f || f.bounds.getHeight() > 12.0f))
                ++n;

        return n;
    }

    static ParameterSlider* sliderOf (juce::Component& graph, const juce::String& nodeId, const juce::String& parameterId = "Gain")
    {
        ParameterSlider* found = nullptr;

        visitComponentsOfType<ParameterSlider> (&graph, [&] (ParameterSlider& s) {
            if (s.getNode() != nullptr && s.getNode()->getId() == nodeId && s.getParameterTree()[Keys::ID].toString() == parameterId)
                found = &s;

            return found != nullptr;
        });

        return found;
    }

    static MacroParameterSlider* findSelfOrParent (juce::Component* c)
    {
        return c != nullptr ? c->findParentComponentOfClass<MacroParameterSlider>() : nullptr;
    }

    template <typename T>
    static T* childOf (juce::Component& graph, const juce::String& nodeId)
    {
        auto* nc = findNodeComponent<NodeComponent> (graph, nodeId);
        T* found = nullptr;

        if (nc != nullptr)
            visitComponentsOfType<T> (nc, [&found] (T& c) {
                found = &c;
                return true;
            });

        return found;
    }

    static juce::Point<float> knobEnd (juce::Component& graph, const juce::String& nodeId)
    {
        auto* s = sliderOf (graph, nodeId);
        return s != nullptr ? getCableEndArea (s, true).getCentre() : juce::Point<float> (-100.0f, -100.0f);
    }

    static juce::ValueTree coloured (juce::ValueTree node, const juce::String& colour)
    {
        node.setProperty (Keys::NodeColour, colour, nullptr);
        return node;
    }

    static juce::ValueTree withTargets (juce::ValueTree node, std::initializer_list<std::pair<juce::String, juce::String>> targets)
    {
        juce::ValueTree t (Keys::ModulationTargets);

        for (const auto& [id, parameter] : targets)
            t.appendChild (connection (id, parameter), nullptr);

        node.appendChild (t, nullptr);
        return node;
    }

    /** A cross-fader whose output i drives the node.parameter pairs of row i. */
    static juce::ValueTree fader (const juce::String& id, std::vector<std::vector<std::pair<juce::String, juce::String>>> outputs)
    {
        auto node = withNodeProperty ("control.xfader", id, Keys::NumParameters, (int) outputs.size());
        juce::ValueTree list (Keys::SwitchTargets);

        for (const auto& row : outputs)
        {
            juce::ValueTree output (Keys::SwitchTarget);
            juce::ValueTree connections (Keys::Connections);

            for (const auto& [target, parameter] : row)
                connections.appendChild (connection (target, parameter), nullptr);

            output.appendChild (connections, nullptr);
            list.appendChild (output, nullptr);
        }

        node.appendChild (list, nullptr);
        return node;
    }
};

/** The canvas in a window of its own, with the pointer moved and its events sent as the window
    system would: the cables read both. The pointer is this test's alone while the canvas is
    shown, and goes back where it was at the end. */
struct ShownCanvas
{
    explicit ShownCanvas (DspNetwork* n) : graph (n)
    {
        window.setBounds (40, 40, graph.getWidth(), graph.getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        window.addAndMakeVisible (graph);
    }

    ~ShownCanvas()
    {
        pointTo (graph, { -30, -30 });
        juce::ModifierKeys::currentModifiers = {};
        juce::Desktop::setMousePosition (pointerBefore);
        window.removeFromDesktop();
    }

    void pointTo (juce::Component& c, juce::Point<int> local, juce::ModifierKeys mods = {})
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return;

        juce::Desktop::setMousePosition (c.localPointToGlobal (local));
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&c, local).toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    /** Over the centre of the component; over the canvas, near its top left corner. */
    void hover (juce::Component& c) { pointTo (c, &c == &graph ? juce::Point<int> (2, 2) : c.getLocalBounds().getCentre()); }

    brindle::test::PointerLease pointer;
    const juce::Point<int> pointerBefore = juce::Desktop::getMousePosition();
    juce::Component window;
    DspNetworkGraph graph;
};

// Each output of a multi-output node has its own cable in its own hue, from the bottom of the
// node to the knob it drives; an output without connections has none, and a node's bypass
// driven by an output gets a cable to its power button.
TEST_F (NetworkCablesTest, EveryOutputOfAMultiOutputNodeHasItsOwnHue)
{
    auto* n = load (makeChain ("root", { fader ("xf", { { { "g1", "Gain" } }, { { "g2", "Gain" }, { "g3", "Bypassed" } }, {} }),
                                         makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2"),
                                         makeNode ("core.test_gain", "g3") }));
    ASSERT_EQ (MultiOutputDragSource::getNumOutputsOf (n->getNodeWithId ("xf")), 3);
    ASSERT_EQ (n->getNodeWithId ("g3")->getDynamicBypassSource(), "xf[1]");

    DspNetworkGraph graph (n);
    const auto fills = recordCables (graph);
    auto* xf = findNodeComponent<NodeComponent> (graph, "xf");
    ASSERT_NE (xf, nullptr);
    // Without drag handles an output starts on the node's bottom edge, the outputs side by side.
    auto outputStart = [&] (int i) {
        return graph.getLocalPoint (xf, juce::Point<float> ((float) xf->getWidth() * ((float) i + 0.5f) / 3.0f, (float) xf->getHeight() - 9.0f));
    };

    EXPECT_NEAR (getMultiOutputColour (1, 3).getHue(), 0.4f, 0.01f);

    struct Row
    {
        int output;
        const char* target;
    };

    for (const auto row : { Row { 0, "g1" }, Row { 1, "g2" } })
    {
        const auto colour = getMultiOutputColour (row.output, 3);
        const auto end = knobEnd (graph, row.target);
        EXPECT_EQ (cablesBetween (fills, colour, outputStart (row.output), end), std::vector<float> { 1.0f }) << "output " << row.output;
    }

    EXPECT_EQ (countCables (fills, getMultiOutputColour (2, 3)), 0) << "an output without connections";
    EXPECT_FALSE (n->getNodeWithId ("xf")->getValueTree().getChildWithName (Keys::ModulationTargets).isValid()) << "painting writes no tree";

    auto* g3 = findNodeComponent<NodeComponent> (graph, "g3");
    ASSERT_NE (g3, nullptr);
    const auto power = getCableEndArea (&g3->getHeader().getPowerButton(), true).translated (0.0f, -60.0f).getCentre();
    EXPECT_EQ (cablesBetween (fills, juce::Colour (0xcc90ffb1), outputStart (1), power).size(), 1u) << "the bypass cable";
}

// A send draws one cable to every receive that reads its cable, in the send's node colour; a
// receive that reads another cable or none gets no cable.
TEST_F (NetworkCablesTest, ASendHasACableToEachOfItsReceives)
{
    auto* n = load (makeChain ("root", { coloured (withNodeProperty ("routing.send", "tx", Keys::Connection, "rx"), "0xff3366ff"),
                                         makeNode ("routing.receive", "rx"), makeNode ("routing.receive", "rx2") }));
    deliver();
    DspNetworkGraph graph (n);

    auto* tx = childOf<cable::dynamic::editor> (graph, "tx");
    auto* rx = childOf<cable::dynamic::editor> (graph, "rx");
    auto* rx2 = childOf<cable::dynamic::editor> (graph, "rx2");
    ASSERT_TRUE (tx != nullptr && rx != nullptr && rx2 != nullptr);
    ASSERT_TRUE (rx->isConnectedReceive());

    const auto fills = recordCables (graph);
    const auto from = getCableEndArea (tx, false).getCentre();
    EXPECT_EQ (cablesBetween (fills, juce::Colour (0xff3366ff), from, getCableEndArea (rx, false).getCentre()), std::vector<float> { 1.0f });
    EXPECT_TRUE (cablesBetween (fills, juce::Colour (0xff3366ff), from, getCableEndArea (rx2, false).getCentre()).empty());
    EXPECT_EQ (countCables (fills, juce::Colour (0xff3366ff)), 1);
}

// While a nested root is shown, a knob driven from outside it gets a cable from the breadcrumb
// of the container that holds the source, coloured by the kind of source.
TEST_F (NetworkCablesTest, AKnobDrivenFromOutsideTheShownRootHangsFromABreadcrumb)
{
    struct Row
    {
        const char* name;
        juce::ValueTree source;
        std::vector<juce::ValueTree> macros;
        juce::Colour expected;
    };

    const Row rows[] = {
        { "modulation", withTargets (coloured (makeNode ("control.smoothed_parameter", "lfo"), "0xff00ffff"), { { "g", "Gain" } }), {}, juce::Colour (0xff00ffff) },
        { "macro", makeNode ("core.test_gain", "other"), { macro ("m", { { "g", "Gain" } }) }, juce::Colours::white },
        { "output", fader ("xf", { {}, { { "g", "Gain" } } }), {}, getMultiOutputColour (1, 2) },
    };

    for (const auto& row : rows)
    {
        auto root = makeChain (juce::String ("root_") + row.name, { row.source, makeChain ("inner", { makeAutomated (makeNode ("core.test_gain", "g"), "Gain") }) });

        if (! row.macros.empty())
            root = withMacros (root, { row.macros[0] });

        auto* n = load (root);
        DspNetworkGraph graph (n);
        graph.setCurrentRootNode (n->getNodeWithId ("inner"), false, false);
        ASSERT_EQ (graph.getBreadcrumbs().size(), 2) << row.name;

        const auto fills = recordCables (graph);
        const auto crumb = getCableEndArea (graph.getBreadcrumbs().getLast(), false).getCentre();
        EXPECT_EQ (cablesBetween (fills, row.expected, crumb, knobEnd (graph, "g")), std::vector<float> { 1.0f }) << row.name;

        graph.setCurrentRootNode (nullptr, false, false);
        EXPECT_TRUE (cablesBetween (recordCables (graph), row.expected, crumb, knobEnd (graph, "g")).empty()) << row.name << ": no bar, no crumb";
    }
}

// A source outside a clone container that drives a knob in one clone draws a tenth-strength
// cable to the same knob in every other clone: in its colour for the clones that run, grey for
// the rest.
TEST_F (NetworkCablesTest, AKnobInACloneFansOutToTheOtherClones)
{
    auto clones = container ("container.clone", "cl",
                             { makeChain ("c1", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }),
                               makeChain ("c2", { makeAutomated (makeNode ("core.test_gain", "g2"), "Gain") }),
                               makeChain ("c3", { makeAutomated (makeNode ("core.test_gain", "g3"), "Gain") }) });
    auto* n = load (makeChain ("root", { withTargets (coloured (makeNode ("control.smoothed_parameter", "lfo"), "0xffff00ff"), { { "g1", "Gain" } }),
                                         clones }));
    auto* numClones = n->getNodeWithId ("cl")->getParameterFromIndex (0);
    ASSERT_NE (numClones, nullptr);
    numClones->setValueSync (2.0);
    ASSERT_EQ (numClones->getValue(), 2.0);

    DspNetworkGraph graph (n);
    auto* handle = childOf<ModulationSourceBaseComponent> (graph, "lfo");
    ASSERT_NE (handle, nullptr);
    ASSERT_NE (sliderOf (graph, "g3"), nullptr) << "every clone is shown";

    const auto fills = recordCables (graph);
    const auto from = getCableEndArea (handle, false).getCentre();
    const juce::Colour magenta (0xffff00ff), grey (0xff808080);

    const std::tuple<const char*, juce::Colour, float> cases[] = { { "g1", magenta, 1.0f }, { "g2", magenta, 0.1f }, { "g3", grey, 0.1f } };

    for (const auto& [id, colour, alpha] : cases)
    {
        const auto found = cablesBetween (fills, colour, from, knobEnd (graph, id));
        ASSERT_EQ (found.size(), 1u) << id;
        EXPECT_NEAR (found[0], alpha, 0.01f) << id;

        const auto dot = getCableEndArea (sliderOf (graph, id), true);
        EXPECT_TRUE (std::none_of (fills.begin(), fills.end(), [&] (const auto& f) { return f.colour == juce::Colours::white && f.bounds == dot; }))
            << id << ": its source is on screen, no dot";
    }

    EXPECT_TRUE (cablesBetween (fills, grey, from, knobEnd (graph, "g2")).empty()) << "the second clone runs";
}

// With the cables faint, hovering a source raises its cables, and the raise follows the chain
// on through a cable node to what that node drives; hovering the cable node raises only its own.
TEST_F (NetworkCablesTest, HoveringASourceLightsTheChainThroughCableNodes)
{
    auto* n = load (makeChain ("root", { withTargets (coloured (makeNode ("control.smoothed_parameter", "lfo"), "0xffff00ff"), { { "c", "Value" } }),
                                         withTargets (coloured (makeNode ("control.pma", "c"), "0xff00ffff"), { { "g", "Gain" } }),
                                         makeNode ("core.test_gain", "g") }));
    ASSERT_NE (dynamic_cast<InterpretedCableNode*> (n->getNodeWithId ("c")), nullptr);

    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    ShownCanvas shown (n);
    auto& graph = shown.graph;
    graph.setShowCables (false);

    auto* lfoHandle = childOf<ModulationSourceBaseComponent> (graph, "lfo");
    auto* cableHandle = childOf<ModulationSourceBaseComponent> (graph, "c");
    ASSERT_TRUE (lfoHandle != nullptr && cableHandle != nullptr);

    const auto lfoFrom = getCableEndArea (lfoHandle, false).getCentre();
    const auto cableFrom = getCableEndArea (cableHandle, false).getCentre();
    auto* cableKnob = sliderOf (graph, "c", "Value");
    ASSERT_NE (cableKnob, nullptr);
    const auto cableTarget = getCableEndArea (cableKnob, true).getCentre();

    struct Row
    {
        const char* name;
        juce::Component* over;
        float first, second;
    };

    const Row rows[] = { { "nothing", &graph, 0.1f, 0.1f }, { "the source", lfoHandle, 0.5f, 0.5f }, { "the cable node", cableHandle, 0.1f, 0.5f } };

    for (const auto& row : rows)
    {
        shown.hover (*row.over);
        ASSERT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), row.over) << row.name;

        const auto fills = recordCables (graph);
        const auto first = cablesBetween (fills, juce::Colour (0xffff00ff), lfoFrom, cableTarget);
        const auto second = cablesBetween (fills, juce::Colour (0xff00ffff), cableFrom, knobEnd (graph, "g"));
        ASSERT_EQ (first.size(), 1u) << row.name;
        ASSERT_EQ (second.size(), 1u) << row.name;
        EXPECT_NEAR (first[0], row.first, 0.01f) << row.name;
        EXPECT_NEAR (second[0], row.second, 0.01f) << row.name;
    }
}

// A knob whose value a script set from data carries a faint mark in its top right corner.
TEST_F (NetworkCablesTest, AKnobSetFromScriptDataCarriesAMark)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g") }));
    DspNetworkGraph graph (n);
    auto* slider = sliderOf (graph, "g");
    ASSERT_NE (slider, nullptr);
    const auto bounds = graph.getLocalArea (slider->getParentComponent(), slider->getBounds()).toFloat();

    auto marks = [&] {
        int count = 0;

        for (const auto& f : recordCables (graph))
            if (f.colour == juce::Colours::white.withAlpha (0.3f) && bounds.contains (f.bounds) && f.bounds.getX() >= bounds.getRight() - 17.0f)
                ++count;

        return count;
    };

    EXPECT_EQ (marks(), 0);

    auto* data = new juce::DynamicObject();
    data->setProperty ("g.Gain", 0.5);
    ASSERT_TRUE (n->setParameterDataFromJSON (juce::var (data)));
    EXPECT_EQ (marks(), 1);
}
// A locked container hides its children, so the connections that reach into it from outside end
// on its plate: from a macro knob, a modulation handle or an output, at half strength.
TEST_F (NetworkCablesTest, ConnectionsIntoALockedContainerEndOnItsPlate)
{
    auto locked = makeChain ("lk", { coloured (makeAutomated (makeNode ("core.test_gain", "g1"), "Gain"), "0xffff8800"),
                                     coloured (makeAutomated (makeNode ("core.test_gain", "g2"), "Gain"), "0xff8800ff"),
                                     makeAutomated (makeNode ("core.test_gain", "g3"), "Gain") });
    locked.setProperty (Keys::Locked, true, nullptr);
    auto root = withMacros (makeChain ("root", { withTargets (makeNode ("control.smoothed_parameter", "lfo"), { { "g2", "Gain" } }),
                                                 fader ("xf", { {}, { { "g3", "Gain" } } }), locked }),
                            { macro ("m", { { "g1", "Gain" } }) });
    root.setProperty (Keys::ShowParameters, true, nullptr);
    auto* n = load (root);
    DspNetworkGraph graph (n);

    auto* plate = childOf<LockedContainerExtraComponent> (graph, "lk");
    auto* handle = childOf<ModulationSourceBaseComponent> (graph, "lfo");
    auto* xf = findNodeComponent<NodeComponent> (graph, "xf");
    auto* knob = sliderOf (graph, "root", "m");
    ASSERT_TRUE (plate != nullptr && handle != nullptr && xf != nullptr && knob != nullptr);

    for (juce::Component* c = knob; c != &graph; c = c->getParentComponent())
        ASSERT_TRUE (c->isVisible()) << "the macro knobs are shown";
    ASSERT_EQ (plate->getExternalConnections().size(), 3);

    const auto end = getCableEndArea (plate, false).getCentre();
    const auto fills = recordCables (graph);
    const auto outputStart = graph.getLocalPoint (xf, juce::Point<float> ((float) xf->getWidth() * 0.75f, (float) xf->getHeight() - 9.0f));

    const std::tuple<const char*, juce::Point<float>, juce::Colour> cases[] = {
        { "macro", getCableEndArea (knob, true).getCentre(), juce::Colour (0xffff8800) },
        { "modulation", getCableEndArea (handle, false).getCentre(), juce::Colour (0xff8800ff) },
        { "output", outputStart, getMultiOutputColour (1, 2) },
    };

    for (const auto& [name, from, colour] : cases)
    {
        const auto found = cablesBetween (fills, colour, from, end);
        ASSERT_EQ (found.size(), 1u) << name;
        EXPECT_NEAR (found[0], 0.5f, 0.01f) << name;
    }
}

// A stand-in for the drag handle of one output, placed where a node's output list puts them.
class OutputHandle : public juce::Component,
                     public MultiOutputDragSource
{
public:
    OutputHandle (NodeBase* n, int i) : node (n), index (i) {}

    WrapperNode* getNode() const override { return dynamic_cast<WrapperNode*> (node.get()); }
    int getOutputIndex() const override { return index; }
    int getNumOutputs() const override { return getNumOutputsOf (node.get()); }

private:
    juce::WeakReference<NodeBase> node;
    int index;
};

// Where a node shows drag handles for its outputs, each output's cables start at its handle,
// and hovering the handle raises its output's cables only.
TEST_F (NetworkCablesTest, OutputHandlesStartTheirOutputsCables)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    auto* n = load (makeChain ("root", { fader ("xf", { { { "g1", "Gain" } }, { { "g2", "Gain" } } }), makeNode ("core.test_gain", "g1"),
                                         makeNode ("core.test_gain", "g2") }));
    ShownCanvas shown (n);
    auto& graph = shown.graph;
    auto* xf = findNodeComponent<NodeComponent> (graph, "xf");
    ASSERT_NE (xf, nullptr);

    juce::OwnedArray<OutputHandle> handles;

    for (int i = 0; i < 2; ++i)
    {
        auto* h = handles.add (new OutputHandle (xf->getNode(), i));
        h->setBounds (10 + i * 50, xf->getHeight() - 40, 40, 28);
        xf->addAndMakeVisible (h);
    }

    graph.setShowCables (false);

    auto handleEnd = [&] (int i) { return getCableEndArea (handles[i], false).getCentre(); };

    const std::tuple<const char*, juce::Component*, float, float> rows[] = {
        { "nothing", &graph, 0.1f, 0.1f },
        { "output 2", handles[1], 0.1f, 0.5f },
    };

    for (const auto& [name, over, first, second] : rows)
    {
        shown.hover (*over);
        const auto fills = recordCables (graph);

        const std::tuple<int, const char*, float> outputs[] = { { 0, "g1", first }, { 1, "g2", second } };

        for (const auto& [i, target, alpha] : outputs)
        {
            const auto found = cablesBetween (fills, getMultiOutputColour (i, 2), handleEnd (i), knobEnd (graph, target));
            ASSERT_EQ (found.size(), 1u) << name << ", output " << i;
            EXPECT_NEAR (found[0], alpha, 0.01f) << name << ", output " << i;
        }
    }
}

// A connection being dragged from a modulation handle or a macro knob's handle hangs in green
// onto a knob that takes it, and runs faint and white to the mouse over empty canvas.
TEST_F (NetworkCablesTest, TheDraggedConnectionShowsWhetherTheKnobTakesIt)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    auto root = withMacros (makeChain ("root", { makeNode ("control.smoothed_parameter", "lfo"), makeNode ("core.test_gain", "g") }), { macro ("m", {}) });
    root.setProperty (Keys::ShowParameters, true, nullptr);
    auto* n = load (root);
    ShownCanvas shown (n);
    auto& graph = shown.graph;
    auto* handle = childOf<ModulationSourceBaseComponent> (graph, "lfo");
    auto* macroSlider = findSelfOrParent (sliderOf (graph, "root", "m"));
    ASSERT_TRUE (handle != nullptr && macroSlider != nullptr);

    auto* knob = sliderOf (graph, "g");
    const auto onKnob = graph.getLocalArea (knob->getParentComponent(), knob->getBounds()).getCentre();
    const juce::Point<int> onCanvas (graph.getWidth() - 4, graph.getHeight() - 4);

    struct Row
    {
        const char* name;
        juce::Component* source;
        juce::Rectangle<float> start;
        juce::Point<int> to;
        juce::Colour colour;
        float alpha;
        juce::Point<float> end;
    };

    const Row rows[] = {
        { "handle onto a knob", handle, getCableEndArea (handle, false), onKnob, juce::Colour (0xff90ffb1), 1.0f, knobEnd (graph, "g") },
        { "handle over the canvas", handle, getCableEndArea (handle, false), onCanvas, juce::Colours::white, 0.3f, onCanvas.toFloat() },
        { "macro onto a knob", &macroSlider->getDragger(), getCableEndArea (&macroSlider->getSlider(), true), onKnob, juce::Colour (0xff90ffb1), 1.0f,
          knobEnd (graph, "g") },
    };

    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto send = [&] (juce::Point<int> canvasPoint, juce::ModifierKeys mods) { shown.pointTo (graph, canvasPoint, mods); };

    for (const auto& row : rows)
    {
        const auto from = graph.getLocalArea (row.source, row.source->getLocalBounds()).getCentre();
        send (from, {});
        send (from, down);
        send (from + juce::Point<int> (0, 12), down);
        send (row.to, down);
        ASSERT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), row.source) << row.name;

        const auto all = recordCables (graph);
        const auto found = cablesBetween (all, row.colour, row.start.getCentre(), row.end);
        send (row.to, {});
        deliver();

        EXPECT_EQ (found.size(), 1u) << row.name;
        EXPECT_NEAR (found.empty() ? 0.0f : found[0], row.alpha, 0.01f) << row.name;
    }
}

// While a connection is dragged its drag image hangs on a white cable from the handle, at 0.6,
// ending on a square of the handle's end size at the mouse; the cable goes with the drag.
TEST_F (NetworkCablesTest, ADragImageHangsOnACableFromItsSource)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    auto root = makeChain ("root", { makeNode ("control.smoothed_parameter", "lfo"), makeNode ("core.test_gain", "g") });
    auto* n = load (root);
    ShownCanvas shown (n);
    auto& graph = shown.graph;
    auto* handle = childOf<ModulationSourceBaseComponent> (graph, "lfo");
    ASSERT_NE (handle, nullptr);

    const auto start = getCableEndArea (handle, false);
    const auto from = graph.getLocalArea (handle, handle->getLocalBounds()).getCentre();
    const juce::Point<int> to (graph.getWidth() - 20, graph.getHeight() - 20);
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto end = start.withPosition (to.toFloat()).getCentre();

    auto imageCables = [&] {
        int count = 0;

        for (auto alpha : cablesBetween (recordCables (graph), juce::Colours::white, start.getCentre(), end))
            count += std::abs (alpha - 0.6f) < 0.01f ? 1 : 0;

        return count;
    };

    shown.pointTo (graph, from);
    shown.pointTo (graph, from, down);
    shown.pointTo (graph, from + juce::Point<int> (0, 12), down);
    shown.pointTo (graph, to, down);
    const auto sources = graph.getDragImageSources();
    ASSERT_EQ (sources.size(), 1);
    ASSERT_EQ (sources[0], handle);
    EXPECT_EQ (imageCables(), 1);

    shown.pointTo (graph, to);
    deliver();
    EXPECT_TRUE (graph.getDragImageSources().isEmpty());
    EXPECT_EQ (imageCables(), 0);
}

// An automated knob whose source is folded away shows a dot where its cable would end; hovered,
// the dot turns red and the header of the folded container that holds the source lights up.
TEST_F (NetworkCablesTest, AKnobWhoseSourceIsFoldedAwayPointsToTheFold)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    auto folded = makeChain ("f", { withTargets (makeNode ("control.smoothed_parameter", "lfo"), { { "g", "Gain" } }) });
    folded.setProperty (Keys::Folded, true, nullptr);
    auto* n = load (makeChain ("root", { folded, makeAutomated (makeNode ("core.test_gain", "g"), "Gain") }));

    ShownCanvas shown (n);
    auto& graph = shown.graph;
    auto* knob = sliderOf (graph, "g");
    auto* fold = findNodeComponent<NodeComponent> (graph, "f");
    ASSERT_TRUE (knob != nullptr && fold != nullptr);

    const auto dot = getCableEndArea (knob, true);
    const auto header = graph.getLocalArea (fold, fold->getHeader().getBounds()).toFloat();
    const juce::Colour red (0xffff0000);

    auto count = [] (const Fills& fills, juce::Colour colour, juce::Rectangle<float> area) {
        return std::count_if (fills.begin(), fills.end(), [&] (const auto& f) { return f.colour == colour && f.bounds.expanded (0.5f).contains (area) && area.expanded (0.5f).contains (f.bounds); });
    };

    shown.hover (graph);
    auto fills = recordCables (graph);
    EXPECT_EQ (count (fills, juce::Colours::white, dot), 1);
    EXPECT_EQ (count (fills, red.withAlpha ((juce::uint8) 0x33), header), 0);

    shown.hover (*knob);
    ASSERT_TRUE (knob->isMouseOver (true));
    fills = recordCables (graph);
    EXPECT_EQ (count (fills, red, dot), 1);
    EXPECT_EQ (count (fills, red.withAlpha ((juce::uint8) 0x33), header), 1);
}
// A repaint of part of the canvas draws only the cables that pass through that part: none in an
// empty corner, the one that ends on a knob over that knob, all of them over the whole canvas.
TEST_F (NetworkCablesTest, ARepaintDrawsOnlyTheCablesThroughItsArea)
{
    const juce::Colour lfoColour (0xffff00ff);
    auto* n = load (makeChain ("root", { withTargets (coloured (makeNode ("control.smoothed_parameter", "lfo"), "0xffff00ff"),
                                                      { { "g1", "Gain" }, { "g2", "Gain" }, { "g3", "Gain" } }),
                                         makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2"),
                                         makeNode ("core.test_gain", "g3") }));
    DspNetworkGraph graph (n);
    auto* handle = childOf<ModulationSourceBaseComponent> (graph, "lfo");
    auto* last = sliderOf (graph, "g3");
    ASSERT_TRUE (handle != nullptr && last != nullptr);

    const auto from = getCableEndArea (handle, false).getCentre();
    const auto corner = juce::Rectangle<int> (4, 4).withPosition (graph.getWidth() - 4, graph.getHeight() - 4);

    struct Row
    {
        const char* name;
        juce::Rectangle<int> clip;
        int numCables;
    };

    const Row rows[] = { { "an empty corner", corner, 0 },
                         { "the last knob", getCableEndArea (last, true).toNearestInt(), 1 },
                         { "the whole canvas", graph.getLocalBounds(), 3 } };

    for (const auto& row : rows)
    {
        const auto fills = recordCables (graph, row.clip);
        EXPECT_EQ (countCables (fills, lfoColour), row.numCables) << row.name;
    }

    EXPECT_EQ (cablesBetween (recordCables (graph, rows[1].clip), lfoColour, from, knobEnd (graph, "g3")).size(), 1u);
}

// What the cables keep between paints follows the network: a connection made or removed after a
// paint shows on the next once the message thread heard of it, and so does a node folded away.
TEST_F (NetworkCablesTest, TheCablesFollowConnectionsMadeAfterAPaint)
{
    const juce::Colour lfoColour (0xffff00ff);
    auto* n = load (makeChain ("root", { withTargets (coloured (makeNode ("control.smoothed_parameter", "lfo"), "0xffff00ff"), { { "g1", "Gain" } }),
                                         makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2") }));
    DspNetworkGraph graph (n);
    EXPECT_EQ (countCables (recordCables (graph), lfoColour), 1);

    auto targets = n->getNodeWithId ("lfo")->getValueTree().getChildWithName (Keys::ModulationTargets);
    targets.appendChild (connection ("g2", "Gain"), nullptr);
    deliver();
    EXPECT_EQ (countCables (recordCables (graph), lfoColour), 2) << "connected";

    targets.removeChild (0, nullptr);
    deliver();
    EXPECT_EQ (countCables (recordCables (graph), lfoColour), 1) << "disconnected";

    n->getNodeWithId ("g2")->getValueTree().setProperty (Keys::Folded, true, nullptr);
    deliver();
    graph.resizeNodes();
    EXPECT_EQ (countCables (recordCables (graph), lfoColour), 0) << "folded";
}

// While the network profiles, every modulation and output cable carries a label of the block
// size its common container ran at, in the cable's colour; a macro's cable carries none, and
// nothing is labelled while profiling is off.
TEST_F (NetworkCablesTest, WhileProfilingModulationAndOutputCablesCarryTheirBlockSize)
{
    const juce::Colour lfoColour (0xffff00ff);
    auto* n = load (withMacros (makeChain ("root", { withTargets (coloured (makeNode ("control.smoothed_parameter", "lfo"), "0xffff00ff"), { { "g1", "Gain" } }),
                                                     fader ("xf", { { { "g2", "Gain" } } }), makeNode ("core.test_gain", "g1"),
                                                     makeNode ("core.test_gain", "g2"), makeNode ("core.test_gain", "g3") }),
                                { macro ("m", { { "g3", "Gain" } }) }));
    n->getRootNode()->setLastBlockSize (64);
    DspNetworkGraph graph (n);

    // A label is a black rounded box 24 high with an outline in the cable's colour.
    auto labelsIn = [] (const Fills& fills, std::optional<juce::Colour> colour) {
        int count = 0;

        for (size_t i = 0; i + 1 < fills.size(); ++i)
            if (fills[i].colour == juce::Colours::black && std::abs (fills[i].bounds.getHeight() - 24.0f) < 0.5f
                && (! colour.has_value() || fills[i + 1].colour.withAlpha (1.0f) == *colour) && std::abs (fills[i + 1].bounds.getHeight() - 25.0f) < 1.0f)
                ++count;

        return count;
    };

    struct Row
    {
        bool profiling;
        int lfoLabels, outputLabels, allLabels;
    };

    for (const auto row : { Row { true, 1, 1, 2 }, Row { false, 0, 0, 0 } })
    {
        n->setCpuProfiling (row.profiling);
        const auto fills = recordCables (graph);
        EXPECT_EQ (labelsIn (fills, lfoColour), row.lfoLabels) << row.profiling;
        EXPECT_EQ (labelsIn (fills, getMultiOutputColour (0, 1)), row.outputLabels) << row.profiling;
        EXPECT_EQ (labelsIn (fills, std::nullopt), row.allLabels) << row.profiling;
    }
}

// While a script's thread adds and removes nodes and connections under the script lock, and takes
// a node out of the tree and writes it, the message thread lays the canvas out, paints its cables
// and opens the properties of a component of the node taken out: none of them reads a tree the
// script is changing, and once both settle the canvas shows exactly the nodes of the relay's copy.
TEST_F (NetworkCablesTest, AShownCanvasBesideAScriptAddingAndRemovingNodesAndConnectionsShowsTheRelaysNodes)
{
    auto* n = load (makeChain ("root", { withTargets (makeNode ("control.smoothed_parameter", "lfo"), { { "g1", "Gain" } }),
                                         makeNode ("core.test_gain", "g1") }));
    DspNetworkGraph graph (n);
    graph.setSize (800, 600);

    const juce::var root (n->getRootNode());
    const NodeBase::Ptr g1 (n->getNodeWithId ("g1"));
    ASSERT_NE (g1, nullptr);
    auto g1Tree = g1->getValueTree();
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);
    auto targets = n->getNodeWithId ("lfo")->getValueTree().getChildWithName (Keys::ModulationTargets);
    std::unique_ptr<juce::Component> taken (NodeEditorMakers::createNodeComponent (*g1));
    auto* takenComponent = dynamic_cast<NodeComponent*> (taken.get());
    ASSERT_NE (takenComponent, nullptr);
    takenComponent->setSize (200, 200);

    constexpr int rounds = 200;
    std::atomic<bool> done { false };

    std::thread script ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            const auto id = "added" + juce::String (i);

            if (auto* added = dynamic_cast<NodeBase*> (n->createNode ("core.test_gain", id).getObject()))
            {
                added->setParent (root, -1);
                targets.appendChild (connection (id, "Gain"), nullptr);
                targets.removeChild (targets.getNumChildren() - 1, nullptr);
                nodes.removeChild (added->getValueTree(), nullptr);
            }

            if (i % 2 == 0)
            {
                nodes.removeChild (g1Tree, nullptr);
                g1Tree.setProperty (Keys::Comment, "taken out " + juce::String (i), nullptr);
            }
            else
            {
                nodes.appendChild (g1Tree, nullptr);
            }
        }

        done = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            graph.resizeNodes();
            recordCables (graph);
            takenComponent->editProperties();
            paint (*takenComponent);
            return done.load();
        },
        60000));
    script.join();

    const auto relayIds = [n] {
        const auto* relay = n->getTreeRelay().get();
        juce::StringArray ids;

        for (const auto& c : relay->getChildren (relay->getChildWithName (n->getRootNode()->getValueTree(), Keys::Nodes)))
            ids.add (relay->getProperty (c, Keys::ID).toString());

        ids.sort (false);
        return ids;
    };

    const auto shownIds = [&graph, n] {
        juce::StringArray ids;
        visitComponentsOfType<NodeComponent> (&graph, [&ids, n] (NodeComponent& c) {
            if (c.getNode() != nullptr && c.getNode() != n->getRootNode())
                ids.add (c.getNode()->getId());

            return false;
        });
        ids.sort (false);
        return ids;
    };

    const juce::StringArray expected { "g1", "lfo" };
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return relayIds() == expected && shownIds() == expected; }, 10000))
        << "relay: " << relayIds().joinIntoString (", ") << "; shown: " << shownIds().joinIntoString (", ");
}

} // namespace
} // namespace patchgraph::test
