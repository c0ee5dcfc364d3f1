/*
 * Draws a path in layers, from the outline and the frame around its bounds to the gradient fill
 * and the shadow, or nothing at all if one bound is unusable.
 */
#include "engine/data/DefaultPathStyle.h"

#include <cmath>

namespace norvo
{
namespace
{
bool isDrawable (float v)
{
    // isnormal() is false for zero, so zero is let through separately; 1e-40f is finite but
    // subnormal and is refused.
    return std::isfinite (v) && (v == 0.0f || std::isnormal (v));
}
} // namespace

void fillPathInDefaultStyle (juce::Graphics& g, const juce::Path& p)
{
    const auto b = p.getBounds();

    if (! isDrawable (b.getX()) || ! isDrawable (b.getY()) || ! isDrawable (b.getWidth()) || ! isDrawable (b.getHeight()))
        return;

    const juce::Colour lightGrey (0xffd3d3d3);

    g.setColour (lightGrey.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (p, juce::PathStrokeType (1.0f));

    g.setColour (lightGrey.withAlpha ((juce::uint8) 0x1a));
    g.drawRect (b.expanded (1.0f), 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x88ffffff), 0.0f, b.getY(), juce::Colour (0x11ffffff), 0.0f,
                                             b.getBottom(), false));
    g.fillPath (p);

    juce::DropShadow (juce::Colour (0x33ffffff), 5, {}).drawForPath (g, p);
}
} // namespace norvo
