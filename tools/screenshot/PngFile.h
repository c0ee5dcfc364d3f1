#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** Writes the picture as a PNG file, whose name must end in .png and be no folder's; the old
    file stays when anything fails. */
juce::Result writePng (const juce::Image& image, const juce::File& target);
} // namespace norvo
