#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** The stack blur: each channel averaged with a triangular weight over radius pixels to each
    side, first along the rows, then along the columns; edge pixels repeat past the edges.
    Works on ARGB, RGB and single-channel images in place. Any thread, one image at a time. */
struct StackBlur
{
    static void apply (juce::Image& image, int radius);
};
} // namespace norvo
