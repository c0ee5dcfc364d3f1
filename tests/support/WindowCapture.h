#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle::test
{
// What the display shows of a component's desktop window, read from the X server (so an OpenGL
// context's frames are included); an invalid image without a window or display.
juce::Image captureWindow (juce::Component& windowComponent);

// What the display shows in an area of the screen, whichever windows (of any program) show it;
// an invalid image without a display.
juce::Image captureScreen (juce::Rectangle<int> area);

// The share of pixels (0 to 1) of two equal-sized images whose channels differ by more than
// the tolerance; 1 when the sizes differ.
double shareOfDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance);
} // namespace brindle::test
