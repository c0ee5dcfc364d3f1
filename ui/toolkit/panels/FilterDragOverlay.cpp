#include "ui/toolkit/panels/FilterDragOverlay.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>

namespace norvo
{
FilterDragOverlay::FilterDragOverlay() : font (ToolkitFonts::latoBold (11.0f)) {}

void FilterDragOverlay::LookAndFeelMethods::drawFilterDragHandle (juce::Graphics& g, FilterDragOverlay& overlay, int index,
                                                                  juce::Rectangle<float> handleBounds, const HandleState& state)
{
    const auto area = handleBounds.reduced (6.0f);
    const auto c = overlay.findColour (handleColourId);

    // The box stands out against the handle colour: dark under a light one, light under a dark one.
    const float r = c.getFloatRed(), gr = c.getFloatGreen(), b = c.getFloatBlue();
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
    g.setColour ((brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (area, 3.0f);

    g.setColour (c.withAlpha ((juce::uint8) (state.enabled ? 0xff : 0x4c)));
    g.drawRoundedRectangle (area, 3.0f, state.selected ? 2.0f : 1.0f);

    g.setFont (overlay.getFont());
    g.drawText (juce::String (index), handleBounds, juce::Justification::centred, false);
}
} // namespace norvo
