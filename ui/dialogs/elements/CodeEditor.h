#pragma once

#include "ui/dialogs/elements/LabelledComponent.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace norvo::multipage::factory
{
/** A code text with its syntax name, edited in a code editor that fills the component. */
class EditorType : public juce::Component
{
public:
    EditorType();

    void resized() override { editor.setBounds (getLocalBounds()); }

    juce::String syntax;
    juce::CodeDocument document;
    juce::CodeEditorComponent editor { document, nullptr };
};

/** A code text under the "ID", 360 pixels high: loaded into its editor and written back when
    the page is checked. Message thread. */
class CodeEditor : public LabelledComponent
{
public:
    CodeEditor (Dialog& dialog, int width, const juce::var& infoObject);

    void postInit() override;
    juce::Result checkGlobalState (juce::var) override;

    EditorType& getEditor() const { return getComponent<EditorType>(); }
};
} // namespace norvo::multipage::factory
