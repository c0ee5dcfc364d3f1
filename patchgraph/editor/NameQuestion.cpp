/*
 * Asks for a line of text in a modal dialog and hands the trimmed answer to a callback. OK and
 * Return send the field's text, while Cancel and Escape send an empty string, as does a dialog
 * that could not be shown. Callers therefore treat an empty answer as a refusal.
 */
#include "patchgraph/editor/NameQuestion.h"

#include "patchgraph/editor/EditorHelpers.h"

namespace patchgraph
{
NameQuestion::NameQuestion (const juce::String& t, const juce::String& m, const juce::String& suggestion, Callback onAnswer)
    : title (t), message (m), callback (std::move (onAnswer))
{
    showDarkBackdrop = true;

    addAndMakeVisible (textField);
    // Set without a change notification, and selected next so that typing replaces the suggestion.
    textField.setText (suggestion, false);
    textField.selectAll();
    textField.addListener (this);
    textField.setFont (EditorHelpers::getRegularFont (15.0f));
    textField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (EditorHelpers::highlightColour));

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    okButton.onClick = [this] { answer (textField.getText()); };
    cancelButton.onClick = [this] { answer ({}); };

    setSize (420, 150);
}

void NameQuestion::ask (juce::Component* origin, const juce::String& title, const juce::String& message,
                        const juce::String& suggestion, Callback onAnswer)
{
    auto question = std::unique_ptr<NameQuestion> (new NameQuestion (title, message, suggestion, std::move (onAnswer)));
    question->showInModalBaseWindow (origin);

    if (question->isShownQuasiModally())
    {
        question->textField.grabKeyboardFocus();
        question.release(); // the window owns it now
        return;
    }

    // The dialog did not open, so the caller is answered here and the question is deleted on
    // return.
    auto callback = std::move (question->callback);

    if (callback)
        callback ({});
}

// Only locals are used after destroy(), since the dialog and its members may be gone by then. Text
// made of spaces trims to empty and so counts as cancelled.
void NameQuestion::answer (const juce::String& text)
{
    // The dialog goes first: the callback may open the next one.
    auto f = std::move (callback);
    const auto trimmed = text.trim();
    destroy();

    if (f)
        f (trimmed);
}

void NameQuestion::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF333333));
    g.setColour (juce::Colours::white);
    g.setFont (EditorHelpers::getBoldFont (16.0f));
    g.drawText (title, getLocalBounds().removeFromTop (36).reduced (12, 0), juce::Justification::centredLeft, true);
    g.setFont (EditorHelpers::getRegularFont (14.0f));
    g.drawFittedText (message, getLocalBounds().withTrimmedTop (36).removeFromTop (40).reduced (12, 0), juce::Justification::topLeft, 2);
}

void NameQuestion::resized()
{
    auto b = getLocalBounds().reduced (12);
    // Together with the margin of 12 this puts the field at y 76, just where the painted title
    // (36) and message (40) end. Change these heights together with those in paint().
    b.removeFromTop (64);
    textField.setBounds (b.removeFromTop (26));
    b.removeFromTop (10);
    cancelButton.setBounds (b.removeFromRight (80));
    b.removeFromRight (10);
    okButton.setBounds (b.removeFromRight (80));
}

void NameQuestion::textEditorReturnKeyPressed (juce::TextEditor&)
{
    answer (textField.getText());
}

void NameQuestion::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    answer ({});
}
} // namespace patchgraph
