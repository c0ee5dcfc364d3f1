/*
 * Turns a modulation output into a handle that can be dragged onto a parameter or right-clicked to
 * edit its targets. Both gestures and the painting first look up the source node through the
 * enclosing node component, and without a source the gestures start nothing. The static drag
 * functions take any component inside a network graph, so other handles can share them. A drag
 * start must be paired with the end call on mouse up, which switches the graph's overlay off
 * again.
 */
#include "patchgraph/editor/ModulationSourceBaseComponent.h"

#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/MacroPropertyEditor.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

ModulationSourceBaseComponent::ModulationSourceBaseComponent (norvo::PooledUIUpdater* uiUpdater) : SimpleTimer (uiUpdater, true)
{
    NodeComponentFactory f;
    dragPath = f.createPath ("drag");
    ParameterSlider::ParameterIcons icons;
    unscaledPath = icons.createPath ("unscaled");

    setRepaintsOnMouseActivity (true);
    setMouseCursor (EditorHelpers::createCableDragCursor());
    // Comes after both paths are made, because setSize calls resized(), which scales them to the
    // pill.
    setSize (defaultWidth, defaultHeight);
}

ModulationSourceBaseComponent::~ModulationSourceBaseComponent()
{
    // Weak references to this handle read null from here on, before the members and base classes
    // are torn down.
    masterReference.clear();
}

// The result is cached weakly, so a deleted source reads as null and the search runs again. A
// failed search is not remembered either, which lets a handle that is not yet inside a node
// component find its source later.
ModulationSourceNode* ModulationSourceBaseComponent::getSourceNodeFromParent() const
{
    if (auto* cached = dynamic_cast<ModulationSourceNode*> (sourceNode.get()))
        return cached;

    auto* nc = NodeComponent::findFor (getParentComponent());
    auto* n = nc != nullptr ? nc->getNode() : nullptr;

    if (n == nullptr)
        return nullptr;

    ModulationSourceNode* found = nullptr;

    if (auto* container = dynamic_cast<NodeContainer*> (n))
    {
        auto* network = n->getRootNetwork();

        for (auto child : container->getNodeTree())
        {
            if (child[Keys::FactoryPath].toString().replace (".", "::").contains ("locked_mod") && network != nullptr)
            {
                found = dynamic_cast<ModulationSourceNode*> (network->getNodeForValueTree (child));
                // The first matching child decides, even when it has no node or its node is not a
                // modulation source; the result is then null.
                break;
            }
        }
    }
    else
    {
        found = dynamic_cast<ModulationSourceNode*> (n);
    }

    sourceNode = found;
    return found;
}

juce::var ModulationSourceBaseComponent::createDragDescription() const
{
    auto* source = getSourceNodeFromParent();

    // Without a source the description is a void var rather than an object with an empty id.
    if (source == nullptr)
        return {};

    auto* obj = new juce::DynamicObject();
    obj->setProperty (Keys::ID, source->getId());
    obj->setProperty (Keys::Automated, true);
    return juce::var (obj);
}

void ModulationSourceBaseComponent::mouseDown (const juce::MouseEvent& e)
{
    auto* source = getSourceNodeFromParent();

    if (source == nullptr || ! e.mods.isRightButtonDown())
        return;

    auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

    if (viewport == nullptr)
        return;

    auto* editor = new MacroPropertyEditor (source, source->getValueTree(), Keys::ModulationTargets);
    editor->setName ("Edit Modulation Targets");
    // getBounds() is relative to the parent, so the area is converted from the parent's
    // coordinates, not from this component's own.
    viewport->showFloatingComponent (editor, viewport->getLocalArea (getParentComponent(), getBounds()));
}

void ModulationSourceBaseComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The right button belongs to the target editor opened in mouseDown, so moving with it held
    // must not start a cable.
    if (getSourceNodeFromParent() == nullptr || e.mods.isRightButtonDown())
        return;

    startConnectionDrag (*this, createDragDescription(), e);
}

void ModulationSourceBaseComponent::mouseUp (const juce::MouseEvent& e)
{
    endConnectionDrag (*this, e);
}

void ModulationSourceBaseComponent::startConnectionDrag (juce::Component& source, const juce::var& description, const juce::MouseEvent& e)
{
    auto* graph = DspNetworkGraph::findFor (&source);

    if (graph == nullptr)
        return;

    // The root component starts the drag when it is a drag-and-drop container of its own
    // (while the network's root is shown); the view does otherwise.
    auto* network = graph->getNetwork();
    auto* root = graph->getCurrentRootNode();
    juce::DragAndDropContainer* container = graph;

    if (network != nullptr && root == network->getRootNode())
        if (auto* own = dynamic_cast<juce::DragAndDropContainer*> (graph->getRootComponent()))
            container = own;

    // Drag events keep arriving while the mouse moves, so a drag already under way is not started
    // again. Scrolling and the overlay below are still refreshed on each event.
    if (! container->isDragAndDropActive())
    {
        const auto side = juce::roundToInt (28.0f * (float) EditorHelpers::getPrimaryDisplayScale());
        // The image is cleared to transparent, so nothing visible follows the mouse as the drag
        // picture. Its side grows with the display scale: 28 pixels at 1, 56 at 2.
        juce::Image img (juce::Image::ARGB, side, side, true);
        container->startDragging (description, &source, juce::ScaledImage (img, 1.0), false, nullptr, &e.source);
    }

    norvo::ZoomableViewport::scrollToShow (e.getPosition(), &source, false);

    graph->getDragOverlay().setEnabled (true);
}

// Also runs after a plain click, so it must not rely on a drag having started.
void ModulationSourceBaseComponent::endConnectionDrag (juce::Component& source, const juce::MouseEvent& e)
{
    norvo::ZoomableViewport::scrollToShow (e.getPosition(), e.eventComponent, true);

    if (auto* graph = DspNetworkGraph::findFor (&source))
        graph->getDragOverlay().setEnabled (false);
}

void ModulationSourceBaseComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto c = juce::Colour (0xFF717171);

    if (isMouseOver (true))
        c = c.withMultipliedBrightness (1.4f);

    // Multiplies on top of the hover step: pressing while hovering gives 1.4 × 1.4 = 1.96 times
    // the base brightness.
    if (isMouseButtonDown (true))
        c = c.withMultipliedBrightness (1.4f);

    g.setColour (c);
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), (h - 2.0f) / 2.0f, 1.0f);
    g.fillPath (dragPath);

    if (auto* source = getSourceNodeFromParent(); source != nullptr && ! source->isNormalisedModulation())
        g.fillPath (unscaledPath);

    const auto font = EditorHelpers::getBoldFont (14.0f);
    const auto text = getHandleText();

    // The text is left out unless it takes less than 80% of the inner width, which keeps it clear
    // of the icons at both ends. At a width of 256 the limit is 0.8 × 254 = 203.2.
    if (font.getStringWidthFloat (text) < 0.8f * (w - 2.0f))
    {
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (1.0f, 1.0f, w - 2.0f, h - 2.0f), juce::Justification::centred, true);
    }
}

void ModulationSourceBaseComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto d = juce::jmin (w, h);
    const auto fit = [] (juce::Path& p, juce::Rectangle<float> area) {
        const auto b = p.getBounds();

        // An empty path or area would make the scale factor meaningless and could ruin the path
        // for later fits, so the path keeps its last shape instead.
        if (std::isfinite (area.getWidth()) && std::isfinite (b.getWidth()) && ! area.isEmpty() && ! b.isEmpty())
            p.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), true);
    };

    fit (dragPath, { 4.0f, 4.0f, (float) juce::jmax (d - 8, 0), (float) juce::jmax (h - 8, 0) });
    // The right icon gets what the left square leaves. At 256 × 28 both squares are 28 wide and
    // the icons 20 × 20, at x 4 and x 232.
    const auto d2 = juce::jmin (w - d, h);
    fit (unscaledPath, { (float) (w - d2 + 4), 4.0f, (float) juce::jmax (d2 - 8, 0), (float) juce::jmax (h - 8, 0) });

    // The horizontal offset is the centre of the drag icon measured from the middle of the pill.
    // At 256 × 28 that is 10 + 4 - 128 = -114, with -14 - 3 = -17 vertically.
    getProperties().set ("circleOffsetX", (double) (juce::jmax (d - 8, 0) / 2 + 4 - w / 2));
    getProperties().set ("circleOffsetY", -(double) h / 2.0 - 3.0);
}
} // namespace patchgraph
