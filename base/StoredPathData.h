#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** The largest coordinate a drawn shape may have: the bounds of a shape past it reach infinity
    once scaled, and no call that makes a path makes one. */
constexpr float largestStoredPathCoordinate = 16777216.0f;

/** Why binary path data (the dependency's stored path form) cannot be loaded, or an empty text:
    each command byte must be followed by its finite coordinates within the drawn range, up to
    the end marker or the end of the data. The dependency's reader skips unknown bytes and reads
    zeros past the end, so data from outside is checked here first. */
juce::String whyPathDataCannotBeLoaded (const void* data, size_t size);

/** Whether every point of the path is a finite number within the drawn range. */
bool holdsDrawnCoordinatesOnly (const juce::Path& p);

/** Loads the data into the path, which is cleared first: why it was refused (the path is then
    left empty), or an empty text. */
juce::String loadCheckedPathData (juce::Path& p, const void* data, size_t size);

/** The same for the base-64 text of the data; a text that is not well formed is refused too. */
juce::String loadCheckedPathText (juce::Path& p, const juce::String& base64);
} // namespace norvo
