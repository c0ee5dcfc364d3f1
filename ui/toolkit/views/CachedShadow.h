#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** A drop or inner shadow of a text or a path, blurred once and kept: a later render with the
    same shape, parameters and physical scale only draws the kept image, without allocating.
    The blur is the stack blur at the radius times the physical scale, so the shadow looks the
    same at every scale. Drawing it leaves the graphics' state as it was. Message thread (or one
    thread at a time). */
class CachedShadow
{
public:
    struct Parameters
    {
        juce::Colour colour { 0xFF000000 };
        int radius = 0;
        juce::Point<int> offset;
        int spread = 0;
        bool inner = false;

        bool operator== (const Parameters& o) const noexcept
        {
            return colour == o.colour && radius == o.radius && offset == o.offset && spread == o.spread && inner == o.inner;
        }
    };

    CachedShadow() = default;
    explicit CachedShadow (Parameters p) : parameters (p) {}

    const Parameters& getParameters() const noexcept { return parameters; }

    /** The shadow of the text laid out in the area with the graphics' current font. */
    void renderForText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

    /** The shadow of the path, in the graphics' coordinates. */
    void renderForPath (juce::Graphics& g, const juce::Path& path);

    /** How many times the blurred image was made; a kept image is not counted again. */
    int getNumRenders() const noexcept { return numRenders; }

private:
    void renderShape (juce::Graphics& g, const juce::Path& shape, float scale);
    void draw (juce::Graphics& g) const;

    // A shadow too large for its image was made for the visible part only, so another clip
    // needs it made again.
    bool madeForAnotherClip (juce::Graphics& g) const { return clipped && g.getClipBounds() != madeForClip; }

    Parameters parameters;

    // What the kept image was made from.
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    int justificationFlags = 0;
    bool madeForText = false;
    float madeAtScale = 0.0f;
    bool clipped = false;
    juce::Rectangle<int> madeForClip;

    juce::Image image;
    juce::Point<float> origin;
    float imageScale = 1.0f;
    int numRenders = 0;
};
} // namespace norvo
