#include "ui/toolkit/panels/MidiFileDragAndDropper.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/panels/PanelColourIds.h"

namespace norvo
{
MidiFileDragAndDropper::MidiFileDragAndDropper() : font (ToolkitFonts::latoBold (14.0f))
{
    setColour (PanelColourIds::bgColour, juce::Colour (0x11000000));
    setColour (PanelColourIds::itemColour3, juce::Colours::white);
    setColour (PanelColourIds::textColour, juce::Colours::white);
}

void MidiFileDragAndDropper::LookAndFeelMethods::drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area,
                                                                  const juce::String& text, MidiFileDragAndDropper& dropper)
{
    g.fillAll (dropper.findColour (PanelColourIds::bgColour));

    if (dropper.isHovered())
    {
        g.setColour (dropper.findColour (PanelColourIds::itemColour3));
        g.drawRect (area, 3.0f);
    }

    g.setFont (dropper.getFont());
    g.setColour (dropper.findColour (PanelColourIds::textColour));
    g.drawText (text, area, juce::Justification::centred, true);
}
} // namespace norvo
