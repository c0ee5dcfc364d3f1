/*
 * Wraps a multi-line text editor as a tile whose text is saved and restored with the tile's
 * properties. The editor holds the text itself, so toDynamicObject reads it from there and
 * fromDynamicObject writes it back.
 */
#include "panels/frontend/NotePanel.h"

#include "panels/frontend/SmallPanelIds.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo
{
Note::Note (FloatingTile* parent) : FloatingTileContent (parent)
{
    addAndMakeVisible (editor);
    editor.setFont (ToolkitFonts::latoBold (14.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xccffffff));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x80ffffff));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    editor.setMultiLine (true, true);
    // Without this the return key would be reported to listeners instead of breaking the line.
    editor.setReturnKeyStartsNewLine (true);
    editor.setLookAndFeel (&laf);
}

Note::~Note()
{
    // A component must not be left pointing at a look and feel that is being destroyed.
    editor.setLookAndFeel (nullptr);
}

juce::var Note::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, Text, editor.getText(), juce::String());
    return object;
}

void Note::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    editor.setText (getPropertyWithDefault (object, Text).toString(), juce::sendNotification);
}

juce::var Note::getDefaultProperty (int index) const
{
    return index == Text ? juce::var (juce::String()) : FloatingTileContent::getDefaultProperty (index);
}

juce::Identifier Note::getDefaultablePropertyId (int index) const
{
    return index == Text ? PanelIds::NoteKeys::Text : FloatingTileContent::getDefaultablePropertyId (index);
}

// A 200 x 100 tile gives the editor 200 x 84 at y 16; below 16 high its height is 0, not negative.
void Note::resized()
{
    // The top strip stays free for the tile's own title and buttons.
    editor.setBounds (0, 16, getWidth(), juce::jmax (0, getHeight() - 16));
}
} // namespace norvo
