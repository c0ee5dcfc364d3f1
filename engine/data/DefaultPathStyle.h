#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
// The path style that the default look-and-feels of the data editors share: outline, bounds,
// gradient fill and a soft white shadow. Paths with broken bounds are not drawn.
void fillPathInDefaultStyle (juce::Graphics& g, const juce::Path& p);
} // namespace norvo
