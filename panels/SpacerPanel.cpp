/*
 * Draws two fillers for tiles: one paints its style background over the tile's content bounds, the
 * other a fill colour picked once when it is built.
 */
#include "panels/SpacerPanel.h"

#include "panels/FloatingTile.h"

namespace norvo
{
SpacerPanel::SpacerPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setInterceptsMouseClicks (false, false);
}

void SpacerPanel::paint (juce::Graphics& g)
{
    if (auto* tile = getParentShell())
    {
        g.setColour (getStyleColour (ColourHolder::bgColour));
        g.fillRect (tile->getContentBounds());
    }
}

EmptyComponent::EmptyComponent (FloatingTile* parent) : FloatingTileContent (parent)
{
    juce::Random r;
    r.setSeedRandomly();
    // The mask keeps 24 random colour bits and the OR sets alpha to 0x1a, 26 of 255 or about 10 %.
    fillColour = juce::Colour ((r.nextInt() & 0x00ffffff) | 0x1a000000);
    setTooltip ("Right click to create a Panel");
    setInterceptsMouseClicks (false, true);
}

void EmptyComponent::paint (juce::Graphics& g)
{
    g.fillAll (fillColour);
}

void EmptyComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* tile = getParentShell())
        tile->mouseDown (e.getEventRelativeTo (tile));
}
} // namespace norvo
