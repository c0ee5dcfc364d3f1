/*
 * Paints a node's descriptive segments as styled text in a bordered box under the normal node
 * drawing. The text is built again from the node in each paint, so nothing here has to be kept in
 * sync.
 */
#include "patchgraph/editor/displays/SpecNodeComponent.h"

#include "patchgraph/editor/EditorHelpers.h"

namespace patchgraph::analyse
{
juce::Rectangle<int> SpecNodeComponent::getTextBox() const
{
    // At 200 x 150 with a 30 high header the box is 180 x 100 at (10, 40). The clamps keep a
    // component smaller than its margins from giving negative sizes.
    const auto h = juce::jmin (getHeader().getHeight(), getHeight());
    return { 10, h + 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - h - 20) };
}

juce::AttributedString SpecNodeComponent::createText() const
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);

    // If the node is gone or of another type the cast gives null and the text stays empty, leaving
    // just the box.
    if (auto* spec = dynamic_cast<SpecNode*> (getNode()))
    {
        const auto labelFont = EditorHelpers::getBoldFont (14.0f);
        const auto valueFont = EditorHelpers::getCodeFont (14.0f);

        for (const auto& segment : spec->getBodySegments())
        {
            text.append (segment.label, labelFont, juce::Colours::white.withAlpha ((juce::uint8) 0x99));
            text.append (segment.value, valueFont, juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
        }
    }

    return text;
}

void SpecNodeComponent::paint (juce::Graphics& g)
{
    NodeComponent::paint (g);

    const auto box = getTextBox().toFloat();
    g.setColour (juce::Colour (0xff262626));
    g.fillRect (box);
    g.setColour (juce::Colour (0xff060609));
    g.drawRect (box, 1.0f);

    createText().draw (g, box.reduced (10.0f).withWidth (juce::jmax (0.0f, box.getWidth() - 20.0f)).withHeight (juce::jmax (0.0f, box.getHeight() - 20.0f)));
}
} // namespace patchgraph::analyse
