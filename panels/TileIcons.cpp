/*
 * Builds a title font and plain vector shapes anew on each call, holding no state.
 */
#include "panels/TileIcons.h"

#include "engine/core/CompiledTypefaces.h"

namespace norvo::TileIcons
{
juce::Font getTitleFont()
{
    return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
}

juce::Path stroke (const juce::Path& p, float thickness)
{
    juce::Path stroked;
    juce::PathStrokeType (thickness).createStrokedPath (stroked, p);
    return stroked;
}

juce::Path createCrossLines()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.startNewSubPath (1.0f, 0.0f);
    p.lineTo (0.0f, 1.0f);
    return p;
}

juce::Path createPlus()
{
    juce::Path p;
    // Each bar starts at 0.4 and is 0.2 thick, so it ends at 0.6 and sits centred on 0.5.
    p.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
    p.addRectangle (0.4f, 0.0f, 0.2f, 1.0f);
    return p;
}
} // namespace norvo::TileIcons
