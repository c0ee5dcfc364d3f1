/*
 * Draws the cables of the node canvas on top of its child components. paintOverChildren starts a
 * CablePainter for one paint, which takes component lists, cable ends and resolved targets from a
 * CableCache that the canvas keeps between paints and rebuilds when it is stale. The painter then
 * works in a fixed order: macro knobs, control outputs and modulation handles come first, because
 * they record which knobs got a cable and carry hovering along a chain, and the marks and
 * breadcrumb cables that come later read those records. Connections are read through the network's
 * tree relay.
 */
#include "patchgraph/editor/DspNetworkGraph.h"

#include "patchgraph/core/BypassSources.h"
#include "patchgraph/core/ConnectionBase.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/core/routing/SendReceive.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/LockedContainerExtraComponent.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/MultiOutputDragSource.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/SendReceiveEditor.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/views/DrawingHelpers.h"

#include <algorithm>
#include <map>
#include <optional>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
const juce::Colour plugGrey (0xffaaaaaa), hoverRed (0xffff0000), defaultModulationColour (0xffbe952c), defaultMacroColour (0xffc65638),
    bypassCableColour (0xcc90ffb1), inactiveGrey (0xff808080), acceptGreen (0xff90ffb1), refuseRed (0xffbb3434);

// Largest sway in pixels that getCableSway returns on either axis.
constexpr float maxSway = 20.0f;

// findParentComponentOfClass starts at the parent, so the component itself has to be tested first.
// A null component gives null, which lets callers pass the result of a hit test directly.
template <typename T>
T* findSelfOrParent (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;

    if (auto* t = dynamic_cast<T*> (c))
        return t;

    return c->findParentComponentOfClass<T>();
}

bool isVisibleNode (const NodeBase* n)
{
    return n != nullptr && DspNetworkGraph::Actions::isUnfoldedUpToRoot (n);
}

bool isMouseOverComponent (juce::Component* c)
{
    // The true argument counts the children too, so a knob still reads as hovered when the mouse
    // is over something inside it.
    return c != nullptr && c->isMouseOver (true);
}

// The colour of the node component's header, or the default when it has no hue.
juce::Colour getSaturatedNodeColour (juce::Component* c, juce::Colour defaultColour)
{
    auto* nc = NodeComponent::findFor (c);

    if (nc == nullptr)
        return defaultColour;

    const auto colour = nc->getHeader().getColour();
    const auto maxChannel = juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue());
    const auto minChannel = juce::jmin (colour.getRed(), colour.getGreen(), colour.getBlue());

    // Equal channels mean a grey without hue: (80, 80, 80) gives the default, while (200, 80, 80)
    // is kept.
    if (maxChannel == 0 || maxChannel == minChannel)
        return defaultColour;

    return colour;
}

// The colour of the header of the knob's node, white without one.
juce::Colour getHeaderColourOrWhite (juce::Component* c)
{
    auto* nc = NodeComponent::findFor (c);
    const auto colour = nc != nullptr ? nc->getHeader().getColour() : juce::Colour();
    // A default-constructed Colour has alpha zero, so this one test covers both a missing node
    // component and a header without a colour.
    return colour.getAlpha() != 0 ? colour : juce::Colours::white;
}

// Draws a pill centred on the cable's midpoint with the block size the node last ran at. The pill
// grows with its text: 30 pixels of text give an area of 45 by 24. A null node, which
// findCommonNode can return, draws nothing.
void drawBlockSizeLabel (juce::Graphics& g, juce::Colour colour, NodeBase* node, juce::Point<float> point, float alpha)
{
    if (node == nullptr)
        return;

    const auto text = getBlockSizeText (node->getLastBlockSize());
    const auto font = EditorHelpers::getBoldFont (14.0f);
    const auto area = juce::Rectangle<float> (font.getStringWidthFloat (text) + 15.0f, 24.0f).withCentre (point);

    g.setColour (juce::Colours::black.withAlpha (alpha));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (area, 12.0f, 1.0f);
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, true);
}

// May return null, for a null node, a node without a network or a network without a relay. The
// helpers that take the result have to cope with that.
const TreeRelay* relayOf (const NodeBase* n)
{
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    return network != nullptr ? network->getTreeRelay().get() : nullptr;
}

// The node whose block size a cable between the two nodes runs at: their common container.
NodeBase* findCommonNode (NodeBase* source, NodeBase* target)
{
    if (source == nullptr || target == nullptr)
        return nullptr;

    // A node connected to itself needs no container: its own block size is the one to show.
    if (source == target)
        return source;

    auto* network = source->getRootNetwork();
    const auto* relay = network != nullptr ? network->getTreeRelay().get() : nullptr;

    // Climbs from the source, so the first container that also holds the target is the innermost
    // common one. With the source in A, the target in B and both inside R, A fails the test and R
    // is returned. Without a relay the live trees are compared instead.
    for (auto p = source->getShownParentNode(); p != nullptr; p = p->getShownParentNode())
        if (relay != nullptr ? relay->isInside (target->getValueTree(), p->getValueTree()) : target->getValueTree().isAChildOf (p->getValueTree()))
            return p.get();

    return nullptr;
}

CloneNode* findCloneParent (const NodeBase* n)
{
    // The search starts at the parent, so a clone container does not count as lying inside itself.
    // The innermost clone container wins when they are nested.
    for (auto p = n != nullptr ? n->getShownParentNode() : nullptr; p != nullptr; p = p->getShownParentNode())
        if (auto* clone = dynamic_cast<CloneNode*> (p.get()))
            return clone;

    return nullptr;
}

// The small mark of a knob whose value a script set from data: a page with three lines.
const juce::Path& getParameterMarkIcon()
{
    // Built on the first call and shared by later ones, since the shape is constant and painting
    // may ask for it once per marked knob.
    static const juce::Path icon = [] {
        juce::Path outline;
        outline.addRoundedRectangle (0.0f, 0.0f, 10.0f, 13.0f, 1.5f);

        for (int i = 0; i < 3; ++i)
        {
            // The three lines lie at heights 4, 6.5 and 9 on a page 13 high.
            outline.startNewSubPath (2.5f, 4.0f + (float) i * 2.5f);
            outline.lineTo (7.5f, 4.0f + (float) i * 2.5f);
        }

        // The stroke is turned into a filled outline because the caller uses fillPath; filling the
        // raw outline would give a solid page without visible lines.
        juce::Path filled;
        juce::PathStrokeType (1.2f).createStrokedPath (filled, outline);
        return filled;
    }();

    return icon;
}

// One control output that cables start from: a drag handle, or, for a node that shows no
// handles, a point on the bottom edge of its component spread by output.
struct OutputEnd
{
    juce::Component* component = nullptr;
    // Null for an output that is only a point on its node component. isConnectedTo then reads the
    // node's tree itself instead of asking the handle.
    MultiOutputDragSource* handle = nullptr;
    NodeBase* node = nullptr;
    int index = 0;
    int numOutputs = 0;
    // Where the cable starts, in the canvas's coordinates. It is computed once when the outputs
    // are collected, so it holds only as long as the layout does.
    juce::Rectangle<float> area;

    bool isConnectedTo (const Parameter& p) const
    {
        if (handle != nullptr)
            return handle->isConnectedTo (&p);

        // The index is checked before the output's tree is fetched, so an output beyond the count
        // reports no connection.
        return index < numOutputs && hasConnectionTo (EditorHelpers::getShownChild (relayOf (node), MultiOutputDragSource::getOutputTree (node, index), Keys::Connections), p);
    }
};

// Names an output by node and index instead of by component, since several outputs of a node
// without handles share the same component.
struct OutputKey
{
    const NodeBase* node;
    int index;

    bool operator== (const OutputKey& other) const noexcept { return node == other.node && index == other.index; }
};
} // namespace

// The cables are painted from the relay's copy: a script's thread may be changing the trees.
bool connectionTargetsParameter (const Parameter& p, const juce::ValueTree& connection)
{
    auto* node = p.getParentNode();

    if (node == nullptr)
        return false;

    const auto* relay = relayOf (node);

    // A connection can be a whole node tree instead of a pair of ids. It then matches a parameter
    // whose node lies inside that tree, whatever the parameter's id.
    if (connection.hasType (Keys::Node))
        return EditorHelpers::isShownInside (relay, node->getValueTree(), connection);

    // Otherwise both ids must agree. The parameter id alone would not do, as parameters of
    // different nodes can share one.
    const auto c = EditorHelpers::getShownProperties (relay, connection);
    return c[Keys::NodeId].toString() == node->getShownId()
           && c[Keys::ParameterId].toString() == EditorHelpers::getShownProperties (relay, p.getTreeWithValue())[Keys::ID].toString();
}

// Stops at the first match, so duplicate connections to the same parameter count once and yield a
// single cable per pair of ends.
bool hasConnectionTo (const juce::ValueTree& connections, const Parameter& p)
{
    for (const auto& c : EditorHelpers::getShownChildren (relayOf (p.getParentNode()), connections))
        if (connectionTargetsParameter (p, c))
            return true;

    return false;
}

// Gives the tree of one output from the node's list of switch targets, or an invalid tree for a
// null node. Both isConnectedTo methods check the index against the number of outputs before they
// call it.
juce::ValueTree MultiOutputDragSource::getOutputTree (const NodeBase* node, int index)
{
    return node != nullptr ? EditorHelpers::getShownChildren (relayOf (node), node->getShownChild (Keys::SwitchTargets))[index] : juce::ValueTree();
}

// Zero is a normal answer, for a null node or one without switch targets; collectOutputs uses it
// to pass over nodes that have no control outputs.
int MultiOutputDragSource::getNumOutputsOf (const NodeBase* node)
{
    return node != nullptr ? EditorHelpers::getShownChildren (relayOf (node), node->getShownChild (Keys::SwitchTargets)).size() : 0;
}

bool MultiOutputDragSource::isConnectedTo (const Parameter* p) const
{
    const auto i = getOutputIndex();
    // The handle's index is tested at both ends of the range on each call, because the node's list
    // of outputs may have changed since the handle got its index.
    return p != nullptr && i >= 0 && i < getNumOutputsOf (getNode())
           && hasConnectionTo (EditorHelpers::getShownChild (relayOf (getNode()), getOutputTree (getNode(), i), Keys::Connections), *p);
}

/** The components that end cables with where their ends lie, which knobs each source drives, which
    nodes show and what drives their bypass: what the pass reads from the components and the tree
    that stays the same from paint to paint. Filled as the paints ask. */
struct DspNetworkGraph::CableCache
{
    // Collects the components eagerly, while targets, ends, visibility and bypass sources are
    // worked out when first asked for. The arrays hold raw pointers, so each component also goes
    // into watched, which tells when one of them has been deleted.
    explicit CableCache (DspNetworkGraph& graph)
    {
        collectVisibleComponents<ParameterSlider> (sliders, graph);
        collectVisibleComponents<ModulationSourceBaseComponent> (handles, graph);
        collectVisibleComponents<NodeComponent::Header> (headers, graph);
        collectVisibleComponents<cable::dynamic::editor> (strips, graph);
        collectVisibleComponents<LockedContainerExtraComponent> (plates, graph);
        collectOutputs (graph);

        for (auto* c : sliders)
            watched.emplace_back (c);

        for (auto* c : handles)
            watched.emplace_back (c);

        for (auto* c : headers)
            watched.emplace_back (c);

        for (auto* c : strips)
            watched.emplace_back (c);

        for (auto* c : plates)
            watched.emplace_back (c);

        for (const auto& o : outputs)
            watched.emplace_back (o.component);

        // Must follow collectOutputs: there is one slot per output, found by the same index. The
        // slots start empty, which means not looked up yet.
        outputTargets.resize ((size_t) outputs.size());
    }

    bool holdsDeletedComponents() const
    {
        // A SafePointer turns null when its component is deleted. One null is enough to make the
        // raw pointers here unusable, so getCableCache asks this before it hands out an existing
        // cache.
        return std::any_of (watched.begin(), watched.end(), [] (const auto& c) { return c == nullptr; });
    }

    juce::Rectangle<float> endOf (juce::Component* c, bool fixed)
    {
        // The flag is part of the key because getCableEndArea takes it as well, and the same
        // component may be asked for with either value.
        const auto key = std::make_pair (c, fixed);

        if (auto it = ends.find (key); it != ends.end())
            return it->second;

        // Positions stay as first measured. A component that moves or resizes therefore needs the
        // cache marked stale, or its cables would go on ending at the old place.
        return ends[key] = getCableEndArea (c, fixed);
    }

    bool isVisible (const NodeBase* n)
    {
        // Null counts as not visible, and callers rely on it: after a true result they use the
        // node without a null check of their own.
        if (n == nullptr)
            return false;

        if (auto it = visible.find (n); it != visible.end())
            return it->second;

        // The answer involves a walk up to the root, and the same node is asked about for many
        // knobs and outputs, so it is remembered per node.
        return visible[n] = isVisibleNode (n);
    }

    // Returns the text that names what drives the node's bypass, or an empty string when nothing
    // does. The first call collects the sources of the whole network in one go, so later headers
    // cost only a map lookup. Without a root network the map is empty, and it is still stored so
    // that the question is not asked again.
    juce::String getBypassSource (const NodeBase& n)
    {
        if (! bypassSources.has_value())
            bypassSources = n.getRootNetwork() != nullptr
                                ? collectDynamicBypassSources (n.getRootNetwork()->getValueTree(), n.getRootNetwork()->getTreeRelay().get())
                                : std::map<juce::String, juce::String>();

        const auto it = bypassSources->find (n.getId());
        return it != bypassSources->end() ? it->second : juce::String();
    }

    juce::Array<ParameterSlider*> sliders;
    juce::Array<ModulationSourceBaseComponent*> handles;
    juce::Array<NodeComponent::Header*> headers;
    juce::Array<cable::dynamic::editor*> strips;
    juce::Array<LockedContainerExtraComponent*> plates;
    juce::Array<OutputEnd> outputs;

    // The knobs each macro knob, output (in the order of outputs) and modulation handle drives.
    std::map<const ParameterSlider*, juce::Array<ParameterSlider*>> macroTargets;
    // An empty optional means the output has not been looked up; an empty array inside it means it
    // drives no knob on screen.
    std::vector<std::optional<juce::Array<ParameterSlider*>>> outputTargets;
    std::map<const ModulationSourceBaseComponent*, juce::Array<ParameterSlider*>> modulationTargets;

private:
    // Runs in two passes. Visible drag handles are taken first, and their nodes are noted; then
    // each remaining node component with outputs gets computed points. Without the note a node
    // with handles would have its outputs listed twice and its cables drawn twice.
    void collectOutputs (DspNetworkGraph& graph)
    {
        juce::Array<MultiOutputDragSource*> sources;
        collectVisibleComponents<MultiOutputDragSource> (sources, graph);
        juce::Array<const NodeBase*> withHandles;

        for (auto* s : sources)
        {
            // The drag source type is not used as a component directly, so the component behind it
            // is found by a cast. A source without component or node cannot start a cable and is
            // left out.
            auto* c = dynamic_cast<juce::Component*> (s);
            auto* n = s->getNode();

            if (c == nullptr || n == nullptr)
                continue;

            withHandles.addIfNotAlreadyThere (n);
            outputs.add ({ c, s, n, s->getOutputIndex(), s->getNumOutputs(), getCableEndArea (c, false) });
        }

        juce::Array<NodeComponent*> components;
        collectVisibleComponents<NodeComponent> (components, graph);

        for (auto* nc : components)
        {
            auto* n = nc->getNode();
            const auto numOutputs = MultiOutputDragSource::getNumOutputsOf (n);

            if (numOutputs == 0 || withHandles.contains (n))
                continue;

            const auto w = (float) nc->getWidth(), h = (float) nc->getHeight();

            for (int i = 0; i < numOutputs; ++i)
            {
                // Each output gets an equal share of the width, with a 6 pixel square in the
                // middle of its share. For a width of 200 and two outputs the left edges are 200 *
                // 0.5 / 2 - 3 = 47 and 200 * 1.5 / 2 - 3 = 147, so the centres lie at 50 and 150.
                const juce::Rectangle<float> local ((float) juce::roundToInt (w * ((float) i + 0.5f) / (float) numOutputs - 3.0f), h - 12.0f, 6.0f, 6.0f);
                // The square is converted from the node component to the canvas, the space all
                // cable ends are compared and drawn in.
                outputs.add ({ nc, nullptr, n, i, numOutputs, graph.getLocalArea (nc, local) });
            }
        }
    }

    // One safe pointer for each collected component, kept only to notice deletion.
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
    std::map<std::pair<const juce::Component*, bool>, juce::Rectangle<float>> ends;
    std::map<const NodeBase*, bool> visible;
    std::optional<std::map<juce::String, juce::String>> bypassSources;
};

DspNetworkGraph::CableCache& DspNetworkGraph::getCableCache()
{
    // The exchange comes first so that the flag is read and cleared in one step on each call. It
    // is cleared before the rebuild, so a change flagged while the new cache is being filled is
    // still seen by the next paint.
    if (cablesStale.exchange (false) || cableCache == nullptr || cableCache->holdsDeletedComponents())
        cableCache = std::make_shared<CableCache> (*this);

    return *cableCache;
}

/** One paint of the cables: takes what is on screen from the canvas's cache, then draws
    connection by connection. Lives for the paint only. */
class CablePainter
{
public:
    // Needs a graph with a network, which paintOverChildren checks beforehand. Asking for the
    // cache may rebuild it, so the array references are bound only after cache itself.
    CablePainter (DspNetworkGraph& graph, juce::Graphics& context)
        : owner (graph),
          g (context),
          network (*graph.getNetwork()),
          cache (graph.getCableCache()),
          sliders (cache.sliders),
          handles (cache.handles),
          headers (cache.headers),
          outputs (cache.outputs),
          clip (context.getClipBounds().toFloat())
    {
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        under = mouse.getComponentUnderMouse();

        // A component outside the canvas, such as one in another window, must not light up cables
        // or pass for the start of a drag.
        if (under != nullptr && under != &owner && ! owner.isParentOf (under))
            under = nullptr;

        // With showCables off the cables are still drawn, but at a tenth of the strength.
        // activeAlpha then lifts those that belong to what the mouse is over.
        defaultAlpha = owner.showCables ? 1.0f : 0.1f;
        activeAlpha = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ? 0.6f : 0.5f;
        profiling = network.isCpuProfilingEnabled();
    }

    // The order matters twice. Hovering travels from macros to outputs to handles through the
    // hover sets, so each pass must run after those that feed it. The unsourced marks and the
    // breadcrumb cables look at withSource and withCable, so they must wait until the three cable
    // passes have filled them.
    void paint()
    {
        paintDragOverlay();
        paintDragImageCables();
        buildHoverSets();

        for (auto* s : sliders)
        {
            // The passes below use the parameter without testing it again.
            if (s->getParameter() == nullptr)
                continue;

            paintScriptDataMark (*s);
            paintMacroCables (*s);
        }

        for (int i = 0; i < outputs.size(); ++i)
            paintOutputCables (i);

        for (auto* m : handles)
            paintModulationCables (*m);

        for (auto* h : headers)
            paintBypassCable (*h);

        paintUnsourcedMarks();
        paintSendCables();
        paintLockedContainerCables();
        paintCablesFromBreadcrumbs();
        paintDraggedCable();
    }

private:
    void paintDragOverlay()
    {
        if (owner.dragOverlay.alpha <= 0.0f)
            return;

        // Restores the clip region at the end, so that the cables drawn afterwards can still cross
        // the knobs cut out here.
        juce::Graphics::ScopedSaveState ss (g);

        // Cutting the knobs out of the clip leaves them at full brightness while the rest of the
        // canvas is dimmed.
        for (auto* s : sliders)
            g.excludeClipRegion (owner.getLocalArea (s->getParentComponent(), s->getBounds()).reduced (1));

        // The curve eases the overlay in: an alpha of 0.25 gives 0.125 * 0.4 = 0.05, and the full
        // 1.0 gives 0.4, so the canvas never goes fully dark.
        const auto a = std::pow (owner.dragOverlay.alpha, 1.5f) * 0.4f;
        g.setColour (juce::Colour (DspNetworkGraph::backgroundColour).withAlpha (juce::jlimit (0.0f, 1.0f, a)));
        g.fillAll();
    }

    // A drag image hangs on a cable from where its drag began.
    void paintDragImageCables()
    {
        const auto sources = owner.getDragImageSources();

        if (sources.isEmpty())
            return;

        // A null source means screen coordinates. Rounding puts the free end on whole pixels.
        const auto m = owner.getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()).roundToInt().toFloat();

        for (auto* s : sources)
        {
            const auto e = getCableEndArea (s, false);
            norvo::paintCable (g, juce::Colours::white, plugGrey, false, true, e, e.withPosition (m), 0.6f, {});
        }
    }

    void buildHoverSets()
    {
        // With showCables on, the hover sets stay empty and the cables keep their full strength.
        if (owner.showCables || under == nullptr)
            return;

        // The macro also counts as hovered when the mouse is over one of its children, such as its
        // knob. A modulation handle has to be directly under the mouse.
        if (auto* m = findSelfOrParent<MacroParameterSlider> (under))
            hoveredMacros.add (m);

        if (dynamic_cast<ModulationSourceBaseComponent*> (under) != nullptr)
            hoveredHandles.add (under);

        // The cast keeps out outputs that are mere points on a node component: being over the
        // node's body does not pick out any one of them.
        for (const auto& o : outputs)
            if (o.component == under && dynamic_cast<MultiOutputDragSource*> (under) != nullptr)
                hoveredOutputs.add ({ o.node, o.index });
    }

    // A hovered chain goes on through a cable node to what that node drives.
    void propagateThrough (ParameterSlider& target, bool outputsToo)
    {
        // Other nodes end the chain: their outputs do not simply pass on what arrives at the knob.
        if (dynamic_cast<InterpretedCableNode*> (target.getNode()) == nullptr)
            return;

        auto* nc = NodeComponent::findFor (&target);

        if (nc == nullptr)
            return;

        visitComponentsOfType<ModulationSourceBaseComponent> (nc, [this] (ModulationSourceBaseComponent& m) {
            hoveredHandles.addIfNotAlreadyThere (&m);
            return true;
        });

        // The modulation pass leaves the outputs alone, since they have been painted by then. The
        // test for the node component itself finds outputs without handles, the parent test finds
        // the handles inside it.
        if (outputsToo)
            for (const auto& o : outputs)
                if (o.component == nc || nc->isParentOf (o.component))
                    hoveredOutputs.addIfNotAlreadyThere ({ o.node, o.index });
    }

    // Tested before a knob's node is used: a knob without parameter or without node fails here.
    bool isDrawable (ParameterSlider& t) const { return t.getParameter() != nullptr && cache.isVisible (t.getNode()); }

    juce::Rectangle<float> endOf (juce::Component* c, bool fixed) const { return cache.endOf (c, fixed); }

    juce::Colour plugFor (juce::Component* target) const { return isMouseOverComponent (target) ? hoverRed : plugGrey; }

    // A cable that misses the area being painted is skipped, unless its midpoint carries a label
    // that may reach into it.
    juce::Point<float> cable (juce::Colour colour, juce::Colour plug, bool midpoint, juce::Rectangle<float> from, juce::Rectangle<float> to, float alpha)
    {
        // The origin returned here stands for no midpoint, and the callers test for it before they
        // draw a label.
        if (! midpoint && ! clip.intersects (norvo::getCableBounds (true, from, to, {})))
            return {};

        return norvo::paintCable (g, colour, plug, midpoint, true, from, to, alpha, {});
    }

    // Called even when the cable itself was skipped for lying outside the clip. Otherwise a
    // partial repaint would take the knob for one without a source and add a dot or a breadcrumb
    // cable.
    void gotCable (ParameterSlider& t)
    {
        withSource.addIfNotAlreadyThere (&t);
        withCable.addIfNotAlreadyThere (&t);
    }

    void paintScriptDataMark (ParameterSlider& s)
    {
        if (! s.getParameter()->isMarked())
            return;

        const auto b = owner.getLocalArea (s.getParentComponent(), s.getBounds()).reduced (1).toFloat();
        const auto side = juce::jmin (b.getWidth(), 17.0f);
        const auto h = b.getHeight() < 17.0f ? b.getHeight() - 4.0f : 13.0f;
        // Puts the mark in the knob's top right corner. A knob of 48 by 48 after the reduction
        // gives a side of 17 and an area of 13 by 13, starting 15 pixels left of the right edge.
        // At a height of 14 the mark is 10 high, and on a very small knob the sizes stop at zero
        // and nothing is drawn.
        const juce::Rectangle<float> area (b.getRight() - side + 2.0f, b.getY() + 2.0f, juce::jmax (side - 4.0f, 0.0f), juce::jmax (h, 0.0f));

        if (area.isEmpty())
            return;

        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillPath (getParameterMarkIcon(), getParameterMarkIcon().getTransformToScaleToFit (area, true));
    }

    void paintMacroCables (ParameterSlider& s)
    {
        // Only the macro parameters of a container drive other knobs; for the rest the cast gives
        // null and there is nothing to draw.
        auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (s.getParameter());

        if (macro == nullptr)
            return;

        auto* macroSlider = s.findParentComponentOfClass<MacroParameterSlider>();
        const auto hovered = macroSlider != nullptr && hoveredMacros.contains (macroSlider);

        for (auto* t : getMacroTargets (s))
        {
            withSource.addIfNotAlreadyThere (t);

            // The cable takes the colour of the node it leads to. A target outside any node
            // component has none, so the colour of the macro's own node is used there.
            const auto colour = NodeComponent::findFor (t) != nullptr ? getHeaderColourOrWhite (t) : getSaturatedNodeColour (&s, defaultMacroColour);
            auto alpha = defaultAlpha;

            if (hovered)
            {
                propagateThrough (*t, true);

                // The target can itself be the macro knob of a nested container, so the hovered
                // chain carries on through its cables as well.
                if (auto* nested = t->findParentComponentOfClass<MacroParameterSlider>())
                    hoveredMacros.addIfNotAlreadyThere (nested);

                alpha = activeAlpha;
            }

            // Being over the receiving knob lifts its incoming cable too, so a connection can be
            // traced from either end.
            if (! owner.showCables && t->isMouseOverOrDragging (true))
                alpha = activeAlpha;

            cable (colour, plugFor (t), false, endOf (&s, true), endOf (t, true), alpha);
            gotCable (*t);
        }
    }

    const juce::Array<ParameterSlider*>& getMacroTargets (ParameterSlider& s)
    {
        // An empty result is stored as well, so a macro that drives nothing is searched only once.
        // References into a std::map stay valid when other entries are added, which makes it fine
        // to return one.
        if (auto it = cache.macroTargets.find (&s); it != cache.macroTargets.end())
            return it->second;

        auto& targets = cache.macroTargets[&s];
        const auto connections = EditorHelpers::getShownChild (relay(), s.getParameterTree(), Keys::Connections);

        // Tests each drawable knob against the connections, so targets that are not on screen get
        // no entry. The macro knob itself is left out.
        for (auto* t : sliders)
            if (t != &s && isDrawable (*t) && hasConnectionTo (connections, *t->getParameter()))
                targets.add (t);

        return targets;
    }

    void paintOutputCables (int outputIndex)
    {
        const auto& o = outputs.getReference (outputIndex);

        if (! cache.isVisible (o.node))
            return;

        const auto hovered = hoveredOutputs.contains ({ o.node, o.index });
        const auto colour = getMultiOutputColour (o.index, o.numOutputs);

        for (auto* t : getOutputTargets (outputIndex))
        {
            auto alpha = defaultAlpha;

            if (hovered)
            {
                alpha = activeAlpha;
                propagateThrough (*t, true);
            }

            if (! owner.showCables && isMouseOverComponent (t))
                alpha = activeAlpha;

            const auto mid = cable (colour, plugFor (t), profiling, o.area, endOf (t, true), alpha);
            gotCable (*t);

            // A midpoint is requested only while CPU profiling is on; the label then shows the
            // block size of the container the two ends share.
            if (! mid.isOrigin())
                drawBlockSizeLabel (g, colour, findCommonNode (o.node, t->getNode()), mid, alpha);
        }
    }

    const juce::Array<ParameterSlider*>& getOutputTargets (int outputIndex)
    {
        auto& targets = cache.outputTargets[(size_t) outputIndex];

        // The search compares each knob with each connection of the output, so it runs once per
        // output and cache.
        if (! targets.has_value())
        {
            targets.emplace();
            const auto& o = outputs.getReference (outputIndex);

            for (auto* t : sliders)
                if (isDrawable (*t) && o.isConnectedTo (*t->getParameter()))
                    targets->add (t);
        }

        return *targets;
    }

    void paintModulationCables (ModulationSourceBaseComponent& m)
    {
        const auto hovered = ! owner.showCables && hoveredHandles.contains (&m);
        auto alpha = hovered ? activeAlpha : defaultAlpha;
        const auto colour = getSaturatedNodeColour (&m, defaultModulationColour);
        auto* source = m.getSourceNodeFromParent();

        if (source == nullptr || ! cache.isVisible (source))
            return;

        for (auto* t : getModulationTargets (m, *source))
        {
            if (hovered)
                propagateThrough (*t, false);

            withSource.addIfNotAlreadyThere (t);

            if (! owner.showCables && isMouseOverComponent (t))
                alpha = activeAlpha;

            const auto from = endOf (&m, false);
            const auto mid = cable (colour, plugFor (t), profiling, from, endOf (t, true), alpha);
            gotCable (*t);

            if (! mid.isOrigin())
            {
                // Both ends go through resolveSource before their common container is sought. If
                // either gives null the label is left out, but the cable stays.
                auto* s = ConnectionBase::resolveSource (source);
                auto* tn = ConnectionBase::resolveSource (t->getNode());

                if (s != nullptr && tn != nullptr)
                    drawBlockSizeLabel (g, colour, findCommonNode (s, tn), mid, alpha);
            }

            paintCloneCounterparts (*source, *t, from, colour, alpha);
        }
    }

    const juce::Array<ParameterSlider*>& getModulationTargets (ModulationSourceBaseComponent& m, NodeBase& source)
    {
        if (auto it = cache.modulationTargets.find (&m); it != cache.modulationTargets.end())
            return it->second;

        auto& targets = cache.modulationTargets[&m];

        // Read, not created: painting never writes the network's tree.
        for (const auto& target : EditorHelpers::getShownChildren (relay(), source.getShownChild (Keys::ModulationTargets)))
            if (const auto shown = props (target); auto* t = findSlider (shown[Keys::NodeId].toString(), shown[Keys::ParameterId].toString()))
                targets.add (t);

        return targets;
    }

    ParameterSlider* findSlider (const juce::String& nodeId, const juce::String& parameterId) const
    {
        // isDrawable has to come first, as it rejects the knobs whose node would be null in the
        // next test.
        for (auto* t : sliders)
            if (isDrawable (*t) && t->getNode()->getShownId() == nodeId && props (t->getParameterTree())[Keys::ID].toString() == parameterId)
                return t;

        return nullptr;
    }

    // A source outside a clone container drives the same knob in every clone: faint cables to
    // the other clones' knobs, grey for the clones that do not run.
    void paintCloneCounterparts (NodeBase& source, ParameterSlider& t, juce::Rectangle<float> from, juce::Colour colour, float alpha)
    {
        auto* clone = findCloneParent (t.getNode());

        // A source inside a clone container gets only its direct cable.
        if (clone == nullptr || findCloneParent (&source) != nullptr)
            return;

        int ownIndex = -1;
        // Gives the matching parameter tree of each clone and sets ownIndex to the place of the
        // knob that already has its cable.
        const auto trees = clone->collectCloneTrees (t.getParameterTree(), ownIndex);
        const auto* p = clone->getParameterFromIndex (0);
        // The first parameter of the clone container holds the number of running clones. Its live
        // value is preferred; without a parameter object the value shown in the tree is used.
        const auto numRunning = p != nullptr ? p->getValue()
                                             : (double) props (EditorHelpers::getShownChildren (relay(), clone->getShownChild (Keys::Parameters))[0])[Keys::Value];

        for (int i = 0; i < trees.size(); ++i)
        {
            if (i == ownIndex || ! trees[i].isValid())
                continue;

            for (auto* s : sliders)
            {
                if (s->getParameterTree() != trees[i])
                    continue;

                // With 3 running clones out of 5, indices 0 to 2 keep the source's colour and 3
                // and 4 are grey. A tenth of the alpha keeps these cables behind the direct one.
                cable ((double) i < numRunning ? colour : inactiveGrey, plugFor (s), false, from, endOf (s, true), alpha * 0.1f);

                // Its source is on screen: no dot, no cable from a breadcrumb.
                gotCable (*s);
            }
        }
    }

    void paintBypassCable (NodeComponent::Header& h)
    {
        auto* nc = NodeComponent::findFor (&h);
        auto* node = nc != nullptr ? nc->getNode() : nullptr;

        // Also covers a header without node component or node, since a null node is not visible.
        if (! cache.isVisible (node))
            return;

        const auto sourceText = cache.getBypassSource (*node);

        if (sourceText.isEmpty())
            return;

        // The cable ends 60 pixels above the end area of the power button instead of on it.
        const auto end = endOf (&h.getPowerButton(), true).translated (0.0f, -60.0f);
        // The colour follows the present state: grey while the node is bypassed, green while it
        // runs.
        const auto defaultColour = node->isBypassed() ? inactiveGrey : bypassCableColour;
        const auto plug = plugFor (&h);

        // The text has two forms. With a bracket it names a control output: "sw[2]" is split into
        // the id "sw" and the index 2, as getIntValue stops at the closing bracket. Otherwise it
        // names a knob: "mix.Gain" is split at the first dot into node and parameter id.
        if (sourceText.contains ("["))
        {
            const auto nodeId = sourceText.upToFirstOccurrenceOf ("[", false, false);
            const auto index = sourceText.fromFirstOccurrenceOf ("[", false, false).getIntValue();

            for (const auto& o : outputs)
                if (cache.isVisible (o.node) && o.node->getShownId() == nodeId && o.index == index)
                    cable (defaultColour, plug, false, o.area, end, defaultAlpha);

            return;
        }

        const auto nodeId = sourceText.upToFirstOccurrenceOf (".", false, false);
        const auto parameterId = sourceText.fromFirstOccurrenceOf (".", false, false);

        if (auto* s = findSlider (nodeId, parameterId))
            cable (getSaturatedNodeColour (s, defaultColour), plug, false, endOf (s, true), end, defaultAlpha);
    }

    // An automated knob whose source is not on screen gets a dot where its cable would end;
    // hovered, the header of the nearest shown node that holds the source lights up.
    void paintUnsourcedMarks()
    {
        for (auto* p : sliders)
        {
            const auto tree = p->getParameterTree();

            // A knob passed over here is not automated, already has a cable, or belongs to a
            // folded node, where a dot would have no knob to sit on.
            if (! (bool) props (tree)[Keys::Automated] || withSource.contains (p) || (bool) props (parentOf (parentOf (tree)))[Keys::Folded])
                continue;

            const auto over = isMouseOverComponent (p);
            g.setColour (over ? hoverRed : juce::Colours::white);
            g.fillEllipse (endOf (p, true));

            if (over)
                if (auto* nc = findShownSourceComponent (*p))
                {
                    g.setColour (hoverRed.withAlpha ((juce::uint8) 0x33));
                    g.fillRect (owner.getLocalArea (nc, nc->getHeader().getBounds()));
                }
        }
    }

    // Climbs from the incoming connection to the node that contains it, then through the shown
    // parents until one has a header on screen. It returns null when there is no such node, and
    // then nothing lights up.
    NodeComponent* findShownSourceComponent (ParameterSlider& p) const
    {
        if (p.getParameter() == nullptr)
            return nullptr;

        auto c = p.getParameter()->findShownIncomingConnection();

        while (c.isValid() && ! c.hasType (Keys::Node))
            c = parentOf (c);

        NodeComponent* found = nullptr;

        for (auto n = network.getListedNodeForTree (c); n != nullptr && found == nullptr; n = n->getShownParentNode())
            for (auto* h : headers)
                if (auto* nc = NodeComponent::findFor (h); nc != nullptr && nc->getNode() == n.get())
                    found = nc;

        // A folded tree above it hides it: the component around the fold stands in.
        while (found != nullptr && found->getNode() != nullptr)
        {
            auto folded = false;

            // A fold anywhere above counts, not just in the direct parent, so the walk goes up to
            // the root of the tree.
            for (auto t = parentOf (found->getNode()->getValueTree()); t.isValid() && ! folded; t = parentOf (t))
                folded = t.hasType (Keys::Node) && (bool) props (t)[Keys::Folded];

            if (! folded)
                return found;

            // The search restarts at the parent, because findFor on the component itself could
            // give the same one again and the loop would not end.
            found = NodeComponent::findFor (found->getParentComponent());
        }

        return nullptr;
    }

    void paintSendCables()
    {
        using Strip = cable::dynamic::editor;
        const auto& strips = cache.strips;

        auto stripNodeVisible = [this] (Strip* s) {
            auto* nc = NodeComponent::findFor (s);
            return nc != nullptr && cache.isVisible (nc->getNode());
        };

        // Pairs each visible send with each visible receive that refers to the same cable object,
        // compared by address. One send can therefore have several cables.
        for (auto* s : strips)
        {
            auto* send = dynamic_cast<routing::send<cable::dynamic>*> (s->getObject());

            if (send == nullptr || ! stripNodeVisible (s))
                continue;

            for (auto* r : strips)
            {
                auto* receive = dynamic_cast<cable::dynamic::Receive*> (r->getObject());

                // isConnected is tested before getCable is used, so a receive without a send takes
                // no part in the comparison.
                if (receive == nullptr || ! receive->isConnected() || &receive->getCable() != &send->cable || ! stripNodeVisible (r))
                    continue;

                cable (getSaturatedNodeColour (s, juce::Colours::white), plugFor (r), false, endOf (s, false), endOf (r, false), defaultAlpha);
            }
        }
    }

    void paintLockedContainerCables()
    {
        for (auto* l : cache.plates)
        {
            auto* container = l->getObject();

            if (container == nullptr || (bool) container->getShownProperty (Keys::Folded))
                continue;

            const auto end = endOf (l, false);

            for (const auto& q : l->getExternalConnections())
                paintLockedConnection (q, end);
        }
    }

    // Finds where a connection into the locked container starts by looking at the tree two levels
    // above it: a parameter means a macro knob, a node's own tree means a modulation handle, and
    // otherwise the node's list of outputs is searched. It draws at most one cable, and none when
    // the start is not on screen.
    void paintLockedConnection (const juce::ValueTree& q, juce::Rectangle<float> end)
    {
        const auto grandParent = parentOf (parentOf (q));
        const auto targetColour = juce::Colour (getNodeColour (network.getShownNodeWithId (props (q)[Keys::NodeId].toString()).get()));

        if (grandParent.hasType (Keys::Parameter))
        {
            for (auto* s : sliders)
            {
                if (isBelow (q, s->getParameterTree()))
                {
                    cable (targetColour.getAlpha() != 0 ? targetColour : juce::Colours::white, plugGrey, false, endOf (s, true), end, 0.5f);
                    return;
                }
            }

            return;
        }

        for (auto* m : handles)
        {
            auto* source = m->getSourceNodeFromParent();

            // Only its own targets: a node's outputs keep theirs in another tree.
            if (source != nullptr && grandParent == source->getValueTree())
            {
                cable (targetColour, plugGrey, false, endOf (m, false), end, defaultAlpha * 0.5f);
                return;
            }
        }

        const auto outputList = parentOf (grandParent);
        // The output's number is not read from a property but taken from its place among its
        // siblings, the same order getOutputTree uses.
        const auto outputIndex = outputList.isValid() ? EditorHelpers::getShownChildren (relay(), outputList).indexOf (grandParent) : -1;

        for (const auto& o : outputs)
        {
            if (o.index == outputIndex && o.node != nullptr && isBelow (q, o.node->getValueTree()))
            {
                cable (getMultiOutputColour (o.index, o.numOutputs), plugGrey, false, o.area, end, defaultAlpha * 0.5f);
                return;
            }
        }
    }

    // While a nested root is shown, a knob driven from outside it gets its cable from the
    // breadcrumb of the container that holds the source.
    void paintCablesFromBreadcrumbs()
    {
        auto* root = owner.getCurrentRootNode();

        // At the network's own root there is no outside that a cable could come from.
        if (root == nullptr || root == network.getRootNode())
            return;

        for (auto* p : sliders)
        {
            // Knobs that got a cable in the earlier passes are skipped, so this must run after
            // them.
            if (! (bool) props (p->getParameterTree())[Keys::Automated] || withCable.contains (p) || p->getParameter() == nullptr)
                continue;

            const auto connection = p->getParameter()->findShownIncomingConnection();

            // A source below the shown root is inside the view but hidden, for example by a fold.
            // It has its dot, and a cable from a breadcrumb would point to the wrong place.
            if (! connection.isValid() || isBelow (connection, root->getValueTree()))
                continue;

            for (auto* b : owner.breadcrumbs)
            {
                auto* n = b->getNode();

                if (n == nullptr || ! isBelow (connection, n->getValueTree()))
                    continue;

                cable (getBreadcrumbCableColour (*p, connection), plugGrey, false, getCableEndArea (b, false), endOf (p, true), defaultAlpha);
                // One cable per knob: the first breadcrumb whose node holds the connection is
                // used.
                break;
            }
        }
    }

    // Picks the colour by the kind of source, judged by the tree two levels above the connection:
    // a macro parameter, one output of a node, or else the node that encloses the connection,
    // whose stored colour is taken.
    juce::Colour getBreadcrumbCableColour (ParameterSlider& p, const juce::ValueTree& connection) const
    {
        const auto source = parentOf (parentOf (connection));

        if (source.hasType (Keys::Parameter))
            return getHeaderColourOrWhite (&p);

        if (source.hasType (Keys::SwitchTarget))
        {
            const auto siblings = EditorHelpers::getShownChildren (relay(), parentOf (source));
            return getMultiOutputColour (siblings.indexOf (source), siblings.size());
        }

        auto n = connection;

        while (n.isValid() && ! n.hasType (Keys::Node))
            n = parentOf (n);

        return juce::Colour (norvo::getColourValueFromVar (props (n)[Keys::NodeColour]));
    }

    void paintDraggedCable()
    {
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();

        // Here the component under the mouse is taken as the one the drag began on, so without it
        // there is no start to draw from.
        if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || under == nullptr)
            return;

        juce::Rectangle<float> start;
        juce::var description;

        if (auto* handle = dynamic_cast<ModulationSourceBaseComponent*> (under); handle != nullptr && mouse.isDragging())
        {
            start = getCableEndArea (handle, false);
            description = handle->createDragDescription();
        }
        else if (dynamic_cast<MultiOutputDragSource*> (under) != nullptr && mouse.isDragging())
        {
            start = getCableEndArea (under, false);
        }
        else if (auto* dragger = dynamic_cast<MacroParameterSlider::Dragger*> (under))
        {
            // A macro is asked whether it is dragging a connection, because moving the mouse on
            // its dragger is not enough to tell.
            auto* macro = dragger->findParentComponentOfClass<MacroParameterSlider>();

            if (macro == nullptr || ! macro->isDraggingConnection())
                return;

            start = getCableEndArea (&macro->getSlider(), true);
            description = macro->createDragDescription();
        }
        else
        {
            return;
        }

        const auto m = owner.getLocalPoint (nullptr, mouse.getScreenPosition()).toFloat();
        // The possible target is looked up by position, since the variable under refers to the
        // start of the drag.
        auto* target = owner.getComponentAt (m.toInt());

        auto colour = juce::Colours::white;
        auto alpha = 0.3f;
        auto hanging = false;
        // Over empty canvas the cable ends at the mouse, in an area as large as its start.
        auto end = start.withCentre (m);
        auto targetPoint = m;

        if (auto* slider = findSelfOrParent<ParameterSlider> (target))
        {
            const juce::DragAndDropTarget::SourceDetails details (description, under, {});

            // Asks the knob through the ordinary drag and drop test, so the colour shown agrees
            // with the knob's own answer. An accepted cable snaps to the knob's end point; a
            // refused one stays at the mouse and turns red.
            if (slider->isInterestedInDragSource (details))
            {
                colour = acceptGreen;
                end = getCableEndArea (slider, true);
                targetPoint = end.getCentre();
                hanging = true;
            }
            else
            {
                colour = refuseRed;
            }

            alpha = 1.0f;
        }

        // The sway must be computed before the last point is updated, since it is the lag between
        // the two. From 100 to a resting target at 200 the difference is 100, limited to 20; the
        // stored point becomes 40 + 120 = 160, then 184, so the sway fades over the following
        // paints.
        norvo::paintCable (g, colour, colour, false, hanging, start, end, alpha, DspNetworkGraph::getCableSway (targetPoint, owner.lastCableMousePoint));
        owner.lastCableMousePoint = owner.lastCableMousePoint * 0.4f + targetPoint * 0.6f;
    }

    // The trees as the network's relay holds them (see EditorHelpers::getShownProperties).
    const TreeRelay* relay() const noexcept { return network.getTreeRelay().get(); }
    juce::ValueTree props (const juce::ValueTree& t) const { return EditorHelpers::getShownProperties (relay(), t); }
    juce::ValueTree parentOf (const juce::ValueTree& t) const { return EditorHelpers::getShownParent (relay(), t); }

    // Strictly below the ancestor.
    bool isBelow (const juce::ValueTree& t, const juce::ValueTree& ancestor) const
    {
        // Equality is ruled out explicitly, so a tree never counts as lying below itself.
        if (t == ancestor)
            return false;

        return EditorHelpers::isShownInside (relay(), t, ancestor);
    }

    DspNetworkGraph& owner;
    juce::Graphics& g;
    DspNetwork& network;
    // Owned by the canvas; the references below point into it, so nothing during the paint may
    // replace it.
    DspNetworkGraph::CableCache& cache;
    const juce::Array<ParameterSlider*>& sliders;
    const juce::Array<ModulationSourceBaseComponent*>& handles;
    const juce::Array<NodeComponent::Header*>& headers;
    const juce::Array<OutputEnd>& outputs;
    const juce::Rectangle<float> clip;
    juce::Component* under = nullptr;
    float defaultAlpha = 1.0f, activeAlpha = 0.5f;
    bool profiling = false;

    juce::Array<juce::Component*> hoveredMacros, hoveredHandles;
    juce::Array<OutputKey> hoveredOutputs;
    // Knobs whose source is on screen, which need no dot, and knobs that have a cable, which need
    // none from a breadcrumb.
    juce::Array<ParameterSlider*> withSource, withCable;
};

void DspNetworkGraph::paintOverChildren (juce::Graphics& g)
{
    // Drawn before the test below, so the bar also shows while the compiled form is active.
    paintSubRootBar (g);

    auto* n = network.get();

    // The compiled form runs instead of these nodes: their connections mean nothing now.
    if (n == nullptr || n->getProjectNodeHolder().isActive())
        return;

    CablePainter (*this, g).paint();
}

void DspNetworkGraph::paintSubRootBar (juce::Graphics& g)
{
    if (network == nullptr || getCurrentRootNode() == network->getRootNode())
        return;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    // Leaves 2 pixels on each side and covers at most the top 60: a canvas of 800 by 500 gets a
    // bar of 796 by 56. The lower limit of zero keeps a tiny canvas from giving negative sizes.
    g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, juce::jmin (getHeight(), 60) - 4), 3.0f);
}

// Limits each axis on its own, so a difference of (50, -7) becomes (20, -7) and the direction may
// change along with the length.
juce::Point<float> DspNetworkGraph::getCableSway (juce::Point<float> target, juce::Point<float> last)
{
    const auto delta = target - last;
    return { juce::jlimit (-maxSway, maxSway, delta.x), juce::jlimit (-maxSway, maxSway, delta.y) };
}
} // namespace patchgraph
