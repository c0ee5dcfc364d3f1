#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo::ToolkitFonts
{
// The compiled-in interface faces at a height, horizontal scale 1.
juce::Font latoBold (float height);
juce::Font latoRegular (float height);
} // namespace norvo::ToolkitFonts
