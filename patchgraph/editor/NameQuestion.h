#pragma once

#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace patchgraph
{
/** Asks for a name in a quasi-modal dialog over the window that holds the origin: a message, a
    text field with a suggestion, OK and Cancel. A plug-in has no modal loop, so the answer
    arrives through the callback once the user chose: the typed name, or an empty text for
    Cancel. Without a window the answer is an empty text, given at once. Message thread. */
class NameQuestion : public juce::Component,
                     public norvo::QuasiModalComponent,
                     private juce::TextEditor::Listener
{
public:
    using Callback = std::function<void (const juce::String& answer)>;

    static void ask (juce::Component* origin, const juce::String& title, const juce::String& message,
                     const juce::String& suggestion, Callback onAnswer);

    /** Ends the question with this answer (empty for Cancel) and closes the dialog. */
    void answer (const juce::String& text);

    juce::TextEditor& getTextField() noexcept { return textField; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    NameQuestion (const juce::String& title, const juce::String& message, const juce::String& suggestion, Callback onAnswer);

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    juce::String title, message;
    juce::TextEditor textField;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
    Callback callback;
};
} // namespace patchgraph
