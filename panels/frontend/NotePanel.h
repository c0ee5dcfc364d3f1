/*
 * Holds a text editor in a tile and carries its text to and from the stored layout, by the same
 * index, key and default value scheme as the inherited tile properties.
 */
#pragma once

#include "panels/FloatingTileContent.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** "Note": a free multi-line text kept in the layout. Message thread. */
class Note : public juce::Component, public FloatingTileContent
{
public:
    enum NotePropertyId
    {
        // Starts where the inherited indexes end, so one index range covers both sets and the
        // closing enumerator counts the inherited ones too.
        Text = FloatingTileContent::numPropertyIds,
        numNotePropertyIds
    };

    explicit Note (FloatingTile* parent);
    ~Note() override;

    /** "Text" only when there is some. */
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numNotePropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::Identifier getPanelTypeId() const override { return PanelIds::Note; }
    int getHeightHint() const override { return 150; }

    juce::TextEditor& getEditor() noexcept { return editor; }

    void resized() override;

private:
    // Declared before the editor and so destroyed after it; keep this order for an editor that
    // draws with it.
    PopupLookAndFeel laf;
    juce::TextEditor editor;
};
} // namespace norvo
