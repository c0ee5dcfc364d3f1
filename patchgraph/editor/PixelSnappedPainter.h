#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** Draws lines and outlines one physical pixel thick that stay sharp at every zoom of the
    network view: their corners are rounded to the device pixel grid of the top-level component.
    Built on the stack inside one paint routine. Message thread. */
class PixelSnappedPainter
{
public:
    PixelSnappedPainter (juce::Graphics& g, juce::Component& c);

    /** One physical pixel in the component's coordinates; 1 where the context knows no scale. */
    float getPixel() const noexcept { return pixel; }

    /** The point, in the component's coordinates, moved to the nearest physical pixel. */
    juce::Point<float> snap (juce::Point<float> p) const;

    /** A horizontal or vertical line between the two points. */
    void drawLine (juce::Point<float> start, juce::Point<float> end) const;

    /** The outline of the rectangle; unsnapped and 1 thick where snapping gives no number. */
    void drawRect (juce::Rectangle<float> area) const;

    /** The product of the mean x and y scale of the transforms of c and all its parents. */
    static float getZoomFactor (const juce::Component* c);

    /** One physical pixel of the context in its own coordinates; 1 without a usable scale. */
    static float getPhysicalPixel (juce::Graphics& g);

private:
    juce::Graphics& g;
    juce::Component& component;
    juce::Component& top;
    float pixel, unitInTop;
};
} // namespace patchgraph
