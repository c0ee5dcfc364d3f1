#include "ui/toolkit/panels/WaterfallComponent.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/panels/PanelColourIds.h"

#include <cmath>

namespace norvo
{
WaterfallComponent::WaterfallComponent()
{
    setColour (PanelColourIds::bgColour, juce::Colour (0xff222222));
    setColour (PanelColourIds::itemColour1, juce::Colours::white);
    setColour (PanelColourIds::itemColour3, juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    setColour (PanelColourIds::textColour, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
}

void WaterfallComponent::LookAndFeelMethods::drawWavetableBackground (juce::Graphics& g, WaterfallComponent& waterfall,
                                                                      bool isEmpty)
{
    g.fillAll (waterfall.findColour (PanelColourIds::bgColour));
    g.setColour (waterfall.findColour (PanelColourIds::itemColour3));
    g.drawRect (waterfall.getLocalBounds().toFloat(), 1.0f);

    if (! isEmpty)
        return;

    const auto text = waterfall.findColour (PanelColourIds::textColour);
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.setColour (text.withMultipliedAlpha (0.1f));
    g.drawText ("No preview available", waterfall.getLocalBounds(), juce::Justification::centred, true);
}

void WaterfallComponent::LookAndFeelMethods::drawWavetablePath (juce::Graphics& g, WaterfallComponent& waterfall,
                                                                const juce::Path& path, int tableIndex, bool isStereo,
                                                                int currentTableIndex, int numTables)
{
    const bool isCurrent = tableIndex == currentTableIndex;
    float opacity = 1.0f;

    if (! isCurrent)
    {
        const float distance = numTables > 0 ? (float) std::abs (currentTableIndex - tableIndex) / (float) numTables : 0.0f;
        const float nearness = juce::jlimit (0.0f, 1.0f, 1.0f - distance);
        opacity = std::pow (0.988f, (float) tableIndex) * juce::jmax (0.5f * std::pow (nearness, 8.0f), 0.08f);
    }

    const auto bounds = path.getBounds();

    if (isCurrent && isStereo)
    {
        g.setColour (waterfall.findColour (PanelColourIds::textColour));
        g.setFont (ToolkitFonts::latoBold (14.0f));
        const auto label = juce::String ("L    R");
        const float labelWidth = (float) g.getCurrentFont().getStringWidth (label);
        g.drawText (label, juce::Rectangle<float> (bounds.getCentreX() - labelWidth * 0.5f, bounds.getY(), labelWidth, 14.0f),
                    juce::Justification::centred, true);

        const float x = (float) (int) (bounds.getX() + 0.5f * bounds.getWidth());
        g.drawVerticalLine ((int) x, bounds.getY(), bounds.getBottom());
    }

    // Only every second outline is drawn, besides the playing one.
    if (! isCurrent && tableIndex % 2 != 0)
        return;

    const auto line = waterfall.findColour (PanelColourIds::itemColour1);
    const auto alpha = (juce::uint8) juce::jmin (255, juce::roundToInt ((float) line.getAlpha() * opacity));
    g.setColour (line.withAlpha (alpha));
    g.strokePath (path, juce::PathStrokeType (isCurrent ? 2.0f : 1.0f));
}
} // namespace norvo
