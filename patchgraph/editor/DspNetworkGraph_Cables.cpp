#include "patchgraph/editor/DspNetworkGraph.h"

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "ui/toolkit/views/DrawingHelpers.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
const juce::Colour plugGrey (0xffaaaaaa), hoverRed (0xffff0000), defaultModulationColour (0xffbe952c), defaultMacroColour (0xffc65638),
    bypassCableColour (0xcc90ffb1), inactiveGrey (0xff808080), acceptGreen (0xff90ffb1), refuseRed (0xffbb3434);

constexpr float maxSway = 20.0f;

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
    return c != nullptr && c->isMouseOver (true);
}

// The colour of the node component's header, or the default when it has no hue.
juce::Colour getSaturatedNodeColour (juce::Component* c, juce::Colour defaultColour)
{
    auto* nc = NodeComponent::findFor (c);

    if (nc == nullptr)
        return defaultColour;

    const auto colour = juce::Colour (getNodeColour (nc->getNode()));
    const auto maxChannel = juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue());
    const auto minChannel = juce::jmin (colour.getRed(), colour.getGreen(), colour.getBlue());

    if (maxChannel == 0 || maxChannel == minChannel)
        return defaultColour;

    return colour;
}

bool connectionTargetsParameter (const ParameterSlider& slider, const juce::ValueTree& connection)
{
    auto* node = slider.getNode();

    if (node == nullptr)
        return false;

    if (connection.hasType (Keys::Node))
        return connection == node->getValueTree() || node->getValueTree().isAChildOf (connection);

    return connection[Keys::NodeId].toString() == node->getId() && connection[Keys::ParameterId].toString() == slider.getParameterTree()[Keys::ID].toString();
}

bool hasConnectionTo (const juce::ValueTree& connections, const ParameterSlider& slider)
{
    for (auto c : connections)
        if (connectionTargetsParameter (slider, c))
            return true;

    return false;
}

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

// The node whose block size a cable between the two nodes runs at: their common container.
NodeBase* findCommonNode (NodeBase* source, NodeBase* target)
{
    if (source == nullptr || target == nullptr)
        return nullptr;

    if (source == target)
        return source;

    for (auto* p = source->getParentNode(); p != nullptr; p = p->getParentNode())
        if (target->getValueTree().isAChildOf (p->getValueTree()))
            return p;

    return nullptr;
}
} // namespace

void DspNetworkGraph::paintOverChildren (juce::Graphics& g)
{
    paintSubRootBar (g);

    auto* n = network.get();

    // The compiled form runs instead of these nodes: their connections mean nothing now.
    if (n == nullptr || n->getProjectNodeHolder().isActive())
        return;

    paintCables (g);
}

void DspNetworkGraph::paintSubRootBar (juce::Graphics& g)
{
    if (network == nullptr || getCurrentRootNode() == network->getRootNode())
        return;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, juce::jmin (getHeight(), 60) - 4), 3.0f);
}

void DspNetworkGraph::paintCables (juce::Graphics& g)
{
    auto* n = network.get();

    juce::Array<ParameterSlider*> sliders;
    juce::Array<ModulationSourceBaseComponent*> handles;
    juce::Array<NodeComponent::Header*> headers;
    collectVisibleComponents<ParameterSlider> (sliders, *this);
    collectVisibleComponents<ModulationSourceBaseComponent> (handles, *this);
    collectVisibleComponents<NodeComponent::Header> (headers, *this);

    if (dragOverlay.alpha > 0.0f)
    {
        juce::Graphics::ScopedSaveState ss (g);

        for (auto* s : sliders)
            g.excludeClipRegion (getLocalArea (s->getParentComponent(), s->getBounds()).reduced (1));

        const auto a = std::pow (dragOverlay.alpha, 1.5f) * 0.4f;
        g.setColour (juce::Colour (backgroundColour).withAlpha (juce::jlimit (0.0f, 1.0f, a)));
        g.fillAll();
    }

    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    auto* under = mouse.getComponentUnderMouse();

    if (under != nullptr && under != this && ! isParentOf (under))
        under = nullptr;

    const auto defaultAlpha = showCables ? 1.0f : 0.1f;
    const auto activeAlpha = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ? 0.6f : 0.5f;

    juce::Array<juce::Component*> hoveredMacros, hoveredHandles;

    if (! showCables && under != nullptr)
    {
        if (auto* m = findSelfOrParent<MacroParameterSlider> (under))
            hoveredMacros.add (m);

        if (dynamic_cast<ModulationSourceBaseComponent*> (under) != nullptr)
            hoveredHandles.add (under);
    }

    juce::Array<ParameterSlider*> withSource;

    // Macro cables: a container's knob to the knobs its connections name.
    for (auto* s : sliders)
    {
        auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (s->getParameter());

        if (macro == nullptr)
            continue;

        auto* macroSlider = s->findParentComponentOfClass<MacroParameterSlider>();
        const auto hovered = macroSlider != nullptr && hoveredMacros.contains (macroSlider);
        const auto connections = s->getParameterTree().getChildWithName (Keys::Connections);

        for (auto* t : sliders)
        {
            if (t == s || t->getParameter() == nullptr || ! isVisibleNode (t->getNode()) || ! hasConnectionTo (connections, *t))
                continue;

            withSource.addIfNotAlreadyThere (t);

            auto* tc = NodeComponent::findFor (t);
            auto colour = tc != nullptr ? juce::Colour (getNodeColour (tc->getNode())) : getSaturatedNodeColour (s, defaultMacroColour);

            if (tc != nullptr && colour.getAlpha() == 0)
                colour = juce::Colours::white;

            auto alpha = hovered ? activeAlpha : defaultAlpha;

            if (hovered)
                if (auto* nested = t->findParentComponentOfClass<MacroParameterSlider>())
                    hoveredMacros.addIfNotAlreadyThere (nested);

            if (! showCables && isMouseOverComponent (t))
                alpha = activeAlpha;

            norvo::paintCable (g, colour, isMouseOverComponent (t) ? hoverRed : plugGrey, false, true, getCableEndArea (s, true), getCableEndArea (t, true),
                               alpha, {});
        }
    }

    // Modulation cables: a source's handle to the knobs of its targets.
    for (auto* m : handles)
    {
        auto alpha = showCables ? defaultAlpha : (hoveredHandles.contains (m) ? activeAlpha : defaultAlpha);
        const auto colour = getSaturatedNodeColour (m, defaultModulationColour);
        auto* source = m->getSourceNodeFromParent();

        if (source == nullptr || ! isVisibleNode (source))
            continue;

        for (auto target : source->getModulationTargetTree())
        {
            for (auto* t : sliders)
            {
                auto* tn = t->getNode();

                if (t->getParameter() == nullptr || ! isVisibleNode (tn) || tn->getId() != target[Keys::NodeId].toString()
                    || t->getParameterTree()[Keys::ID].toString() != target[Keys::ParameterId].toString())
                    continue;

                withSource.addIfNotAlreadyThere (t);

                if (! showCables && isMouseOverComponent (t))
                    alpha = activeAlpha;

                const auto mid = norvo::paintCable (g, colour, isMouseOverComponent (t) ? hoverRed : plugGrey, n->isCpuProfilingEnabled(), true,
                                                    getCableEndArea (m, false), getCableEndArea (t, true), alpha, {});

                if (! mid.isOrigin())
                    drawBlockSizeLabel (g, colour, findCommonNode (source, tn), mid, alpha);

                break;
            }
        }
    }

    // Bypass cables: a macro knob that switches a node on and off, to its header.
    for (auto* h : headers)
    {
        auto* nc = NodeComponent::findFor (h);
        auto* node = nc != nullptr ? nc->getNode() : nullptr;

        if (! isVisibleNode (node))
            continue;

        const auto sourceText = node->getDynamicBypassSource();

        if (sourceText.isEmpty() || sourceText.contains ("["))
            continue;

        const auto nodeId = sourceText.upToFirstOccurrenceOf (".", false, false);
        const auto parameterId = sourceText.fromFirstOccurrenceOf (".", false, false);
        const auto end = getCableEndArea (h, true).translated (0.0f, -60.0f);
        const auto defaultColour = node->isBypassed() ? inactiveGrey : bypassCableColour;

        for (auto* s : sliders)
        {
            if (s->getParameter() == nullptr || ! isVisibleNode (s->getNode()) || s->getNode()->getId() != nodeId
                || s->getParameterTree()[Keys::ID].toString() != parameterId)
                continue;

            norvo::paintCable (g, getSaturatedNodeColour (s, defaultColour), isMouseOverComponent (h) ? hoverRed : plugGrey, false, true,
                               getCableEndArea (s, true), end, defaultAlpha, {});
            break;
        }
    }

    // An automated knob whose source is not on screen gets a dot where its cable would end.
    for (auto* p : sliders)
    {
        const auto tree = p->getParameterTree();

        if (! (bool) tree[Keys::Automated] || withSource.contains (p) || (bool) tree.getParent().getParent()[Keys::Folded])
            continue;

        g.setColour (isMouseOverComponent (p) ? hoverRed : juce::Colours::white);
        g.fillEllipse (getCableEndArea (p, true));
    }

    // The connection being dragged from a modulation handle.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && under != nullptr)
    {
        auto* handle = dynamic_cast<ModulationSourceBaseComponent*> (under);

        if (handle != nullptr && mouse.isDragging())
        {
            const auto start = getCableEndArea (handle, false);
            const auto m = getLocalPoint (nullptr, mouse.getScreenPosition()).toFloat();
            auto* target = getComponentAt (m.toInt());

            auto colour = juce::Colours::white;
            auto alpha = 0.3f;
            auto hanging = false;
            auto end = start.withCentre (m);
            auto targetPoint = m;

            if (auto* slider = findSelfOrParent<ParameterSlider> (target))
            {
                const juce::DragAndDropTarget::SourceDetails details (handle->createDragDescription(), handle, {});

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

            norvo::paintCable (g, colour, colour, false, hanging, start, end, alpha, getCableSway (targetPoint, lastCableMousePoint));
            lastCableMousePoint = lastCableMousePoint * 0.4f + targetPoint * 0.6f;
        }
    }
}

juce::Point<float> DspNetworkGraph::getCableSway (juce::Point<float> target, juce::Point<float> last)
{
    const auto delta = target - last;
    return { juce::jlimit (-maxSway, maxSway, delta.x), juce::jlimit (-maxSway, maxSway, delta.y) };
}
} // namespace patchgraph
