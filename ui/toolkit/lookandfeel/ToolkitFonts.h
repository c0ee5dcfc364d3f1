#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo::ToolkitFonts
{
// The compiled-in interface faces at a height, horizontal scale 1.
juce::Font latoBold (float height);
juce::Font latoRegular (float height);

// The compiled-in code face, which stands for the system monospaced font ("Menlo") the text
// asks for, so code and values look the same on every system.
juce::Font code (float height);
} // namespace norvo::ToolkitFonts
