/*
 * Loads a text from the dialog's state into a code editor and stores the whole text again when the
 * page is checked; edits made in between stay in the editor's document.
 */
#include "ui/dialogs/elements/CodeEditor.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

EditorType::EditorType()
{
    editor.setLineNumbersShown (true);
    addAndMakeVisible (editor);
}

CodeEditor::CodeEditor (Dialog& dialog, int width, const juce::var& description) : LabelledComponent (dialog, width, description, new EditorType())
{
    writeInlineStyle (&getEditor(), "height: 360px;");
    setSize (width, 360);
}

void CodeEditor::postInit()
{
    LabelledComponent::postInit();
    auto& editor = getEditor();
    editor.syntax = infoObject.getProperty (D::Syntax, {}).toString();
    editor.document.replaceAllContent (getValueFromStateObject().toString());
    // Replacing the content is itself an undoable step; without this, the user's first undo could
    // wipe out the loaded text.
    editor.document.clearUndoHistory();
}

juce::Result CodeEditor::checkGlobalState (juce::var)
{
    writeState (getEditor().document.getAllContent());
    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
