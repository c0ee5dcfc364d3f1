#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo::test
{
// An image of the size, transparent, painted by the function.
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// The bounds of the pixels whose alpha is above the threshold.
inline juce::Rectangle<int> opaqueBounds (const juce::Image& image, int alphaThreshold)
{
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
            {
                const juce::Rectangle<int> p (x, y, 1, 1);
                bounds = any ? bounds.getUnion (p) : p;
                any = true;
            }

    return bounds;
}
} // namespace norvo::test
