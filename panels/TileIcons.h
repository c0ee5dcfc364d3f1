#pragma once

#include <juce_graphics/juce_graphics.h>

// The built-in shapes and the title font the tiles, tabs and popups share.
namespace norvo::TileIcons
{
/** The compiled-in Lato Bold at 14 pixels, for titles and tab captions. */
juce::Font getTitleFont();

/** The outline of a path drawn with lines of the thickness. */
juce::Path stroke (const juce::Path& p, float thickness);

/** The two diagonals of the unit square, as open lines. */
juce::Path createCrossLines();

/** A horizontal and a vertical bar crossing in the unit square. */
juce::Path createPlus();
} // namespace norvo::TileIcons
