#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** Colour and focus effects applied in place to an ARGB (premultiplied) or RGB image; other
    formats are left as they are. They work on the colour of each pixel and keep its alpha.
    Any thread, one image at a time; none allocates except the blurs and the neighbourhood
    filters, which copy one line or one image. */
struct ImageEffects
{
    /** The classic sepia matrix on each pixel's colour, limited to full intensity. */
    static void applySepia (juce::Image& image);

    /** One pass of the 3 × 3 sharpening kernel (centre 5, the four neighbours -1); edge pixels
        repeat past the edges. */
    static void applySharpen (juce::Image& image);

    /** One pass of the 3 × 3 mean; edge pixels repeat past the edges. */
    static void applySoften (juce::Image& image);

    /** Each colour channel c (0 to 1) becomes c^(1 / gamma); a gamma that is not above 0 or not
        finite changes nothing. */
    static void applyGamma (juce::Image& image, float gamma);

    /** Turns the hue by `hue` degrees, scales the saturation by `saturation` percent (100 keeps
        it) and moves the lightness by `lightness` percent towards white (above 0) or black
        (below 0). */
    static void applyHueSaturationLightness (juce::Image& image, float hue, float saturation, float lightness);

    /** Maps each pixel's luma (0.299 R + 0.587 G + 0.114 B) onto the line from the first colour
        (dark) to the second (light); the pixel's alpha scales the mapped colour's. */
    static void applyGradientMap (juce::Image& image, juce::Colour dark, juce::Colour light);

    /** Each channel replaced by the plain mean over radius pixels to each side, first along the
        rows, then along the columns; edge pixels repeat past the edges. */
    static void applyBoxBlur (juce::Image& image, int radius);

    /** Darkens the colour towards black by a radial falloff around the image's centre: nothing
        within `radius` (0 to 1 of the half diagonal), the full `amount` (0 to 1) from `radius` +
        `falloff` on, and a smooth step between. Out-of-range values are limited. */
    static void applyVignette (juce::Image& image, float amount, float radius, float falloff);
};
} // namespace norvo
