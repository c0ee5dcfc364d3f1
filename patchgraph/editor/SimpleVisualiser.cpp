/*
 * Turns the paths a subclass supplies into a small display. Each timer tick clears the three
 * paths, has rebuildPath fill them, scales them to the component and asks for a repaint; paint
 * only draws what the last tick left. Node, parameter values and colour are looked up through the
 * parent component on each call, so they give their fallbacks while the display is outside a node
 * component.
 */
#include "patchgraph/editor/SimpleVisualiser.h"

#include "patchgraph/core/Parameter.h"
#include "patchgraph/editor/NodeComponent.h"

#include <cmath>

namespace patchgraph
{
namespace
{
// A flat path keeps its own coordinates: scaling it would divide by zero.
bool fitInto (juce::Path& p, juce::Rectangle<float> area)
{
    const auto b = p.getBounds();

    // Written as a negation so that NaN bounds are turned away too.
    if (! (b.getWidth() > 0.0f && b.getHeight() > 0.0f))
        return false;

    const auto sx = area.getWidth() / b.getWidth();
    const auto sy = area.getHeight() / b.getHeight();
    // Maps the path's bounds exactly onto the area without flipping y: for y from -1 to 1 and an
    // area from 4 to 56, -1 lands on 4 and 1 on 56.
    p.applyTransform (juce::AffineTransform (sx, 0.0f, area.getX() - b.getX() * sx, 0.0f, sy, area.getY() - b.getY() * sy));
    return true;
}
} // namespace

simple_visualiser::simple_visualiser (NodeBase* node, norvo::PooledUIUpdater* uiUpdater) : PatchgraphExtraComponent<NodeBase> (node, uiUpdater)
{
    setSize (defaultWidth, defaultHeight);
}

NodeBase* simple_visualiser::getNodeFromParent() const
{
    auto* nc = NodeComponent::findFor (getParentComponent());
    return nc != nullptr ? nc->getNode() : nullptr;
}

double simple_visualiser::getParameterValue (int index) const
{
    auto* node = getNodeFromParent();

    if (node == nullptr || index < 0 || index >= node->getNumParameters())
        return 0.0;

    return node->getParameterFromIndex (index)->getValue();
}

juce::Colour simple_visualiser::getNodeColour() const
{
    // Transparent black stands for no custom colour.
    if (auto* nc = NodeComponent::findFor (getParentComponent()))
        if (const auto c = nc->getCustomColour(); c != juce::Colours::transparentBlack)
            return c;

    return juce::Colour (0xffaaaaaa);
}

void simple_visualiser::timerCallback()
{
    mainPath.clear();
    dashedPath.clear();
    guidePath.clear();

    rebuildPath (mainPath);

    const auto area = juce::Rectangle<float> (4.0f, 4.0f, (float) juce::jmax (0, getWidth() - 8), (float) juce::jmax (0, getHeight() - 8));
    // Each path is scaled by its own bounds, so main, guide and dashed paths line up only if the
    // subclass gives them the same extent.
    fitInto (mainPath, area);
    fitInto (guidePath, area);

    if (fitInto (dashedPath, area))
    {
        const float dashes[] = { 2.0f, 2.0f };
        juce::Path dashed;
        // Dashing comes after the fit, so the dashes stay 2 long whatever range the subclass used.
        // The result is an outline, which paint fills instead of stroking.
        juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, dashedPath, dashes, 2);
        dashedPath = std::move (dashed);
    }

    repaint();
}

void simple_visualiser::paint (juce::Graphics& g)
{
    if (drawBackground)
    {
        g.fillAll (juce::Colour (0xff262626));
        g.setColour (juce::Colour (0xff060609));
        g.drawRect (getLocalBounds(), 1);
    }

    if (! guidePath.isEmpty())
    {
        // Whole device pixels keep the grid sharp at any zoom.
        const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
        // At a scale of 2.5 this gives 0.8, exactly 2 device pixels. Below 1 the floor is 0, and
        // the width falls back to 1.
        auto width = s > 0.0f ? std::floor (s) / s : 1.0f;

        if (width <= 0.0f)
            width = 1.0f;

        g.setColour (juce::Colour (0x80000000));
        g.strokePath (guidePath, juce::PathStrokeType (width));
    }

    const auto colour = getNodeColour();
    g.setColour (colour);

    if (! g.isClipEmpty() && ! dashedPath.isEmpty())
        g.fillPath (dashedPath);

    g.strokePath (mainPath, juce::PathStrokeType (lineThickness));
}
} // namespace patchgraph
