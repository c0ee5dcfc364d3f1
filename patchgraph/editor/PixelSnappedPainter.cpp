/*
 * Rounds a point by taking it into the top-level component's coordinates, moving it to a multiple
 * of unitInTop there and bringing it back. Lines and outlines are drawn from corners snapped this
 * way. The constructor measures the grid once, so a painter fits only the context and transforms
 * it was built with.
 */
#include "patchgraph/editor/PixelSnappedPainter.h"

#include <cmath>

namespace patchgraph
{
namespace
{
juce::Component& topLevelOf (juce::Component& c)
{
    auto* top = &c;

    while (auto* parent = top->getParentComponent())
        top = parent;

    return *top;
}

bool isFinite (juce::Point<float> p)
{
    return std::isfinite (p.x) && std::isfinite (p.y);
}
} // namespace

// unitInTop is computed from pixel, so pixel must stay declared before it. With a zoom of 1.5 and
// a context scale of 3, pixel is 1/3 and unitInTop 0.5, so 10.3 in the top-level component snaps
// to 10.5.
PixelSnappedPainter::PixelSnappedPainter (juce::Graphics& graphics, juce::Component& c)
    : g (graphics), component (c), top (topLevelOf (c)), pixel (getPhysicalPixel (graphics)),
      unitInTop (getZoomFactor (&c) * pixel)
{
}

float PixelSnappedPainter::getZoomFactor (const juce::Component* c)
{
    float z = 1.0f;

    for (; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
        {
            const auto t = c->getTransform();
            z *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
        }

    return z;
}

float PixelSnappedPainter::getPhysicalPixel (juce::Graphics& graphics)
{
    const auto scale = graphics.getInternalContext().getPhysicalPixelScaleFactor();
    const auto p = scale > 0.0f ? 1.0f / scale : 0.0f;
    return p > 0.0f && std::isfinite (p) ? p : 1.0f;
}

juce::Point<float> PixelSnappedPainter::snap (juce::Point<float> p) const
{
    const auto round = [this] (juce::Point<float> q) {
        return juce::Point<float> (std::nearbyint (q.x / unitInTop) * unitInTop, std::nearbyint (q.y / unitInTop) * unitInTop);
    };

    if (&top == &component)
        return round (p);

    return component.getLocalPoint (&top, round (top.getLocalPoint (&component, p)));
}

void PixelSnappedPainter::drawLine (juce::Point<float> start, juce::Point<float> end) const
{
    const auto a = snap (start), b = snap (end);

    // Exactly equal x values mean a vertical line; anything else is drawn horizontally at the
    // start point's height.
    if (start.x == end.x)
        g.fillRect (juce::Rectangle<float> (a.x, juce::jmin (a.y, b.y), pixel, std::abs (b.y - a.y)));
    else
        g.fillRect (juce::Rectangle<float> (juce::jmin (a.x, b.x), a.y, std::abs (b.x - a.x), pixel));
}

void PixelSnappedPainter::drawRect (juce::Rectangle<float> area) const
{
    const auto a = snap (area.getTopLeft()), b = snap (area.getBottomRight());

    // A zoom factor of 0 makes unitInTop 0, and the division in snap() then gives no finite
    // number.
    if (! isFinite (a) || ! isFinite (b))
    {
        g.drawRect (area, 1.0f);
        return;
    }

    g.drawRect (juce::Rectangle<float> (a, b), pixel);
}
} // namespace patchgraph
