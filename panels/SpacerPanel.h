#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/PanelIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Only fills space in a layout with its background; clicks fall through to the tile. */
class SpacerPanel : public juce::Component, public FloatingTileContent
{
public:
    explicit SpacerPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::Spacer; }
    bool showsTitleByDefault() const override { return false; }
    void paint (juce::Graphics& g) override;
};

/** The placeholder in a tile that holds nothing else: a faint random colour, so neighbouring
    empty tiles stand apart. Clicks on it reach its tile. */
class EmptyComponent : public juce::Component, public FloatingTileContent, public juce::SettableTooltipClient
{
public:
    explicit EmptyComponent (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::Empty; }
    juce::Colour getFillColour() const noexcept { return fillColour; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::Colour fillColour;
};
} // namespace norvo
