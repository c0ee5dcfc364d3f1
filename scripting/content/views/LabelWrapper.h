#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

namespace norvo
{
class MainController;
class MultilineLabel;
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script label as a MultilineLabel and sends the user's edits back: a finished edit
    becomes the label's value and runs its control callback; with "updateEachKey" the text being
    typed does so too, at most every 300 ms while it changes, and the script's value changes are
    not written into the label meanwhile. Message thread. */
class LabelWrapper : public ScriptCreatedComponentWrapper,
                     public juce::Label::Listener,
                     public juce::TextEditor::Listener
{
public:
    LabelWrapper (ScriptContentComponent* view, int componentIndex);
    ~LabelWrapper() override;

    void updateComponent() override;
    void updateComponent (int propertyIndex, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;

    /** Opens the editor with the focus, later on the message thread; nothing for a label that
        is not editable. */
    void grabFocus() override;

    void labelTextChanged (juce::Label* labelThatHasChanged) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;

    /** Black over a light highlight, white over a dark one: the highlight is the text colour. */
    static juce::Colour getHighlightedTextColour (juce::Colour textColour);

    static constexpr int valueCheckIntervalMs = 300;

private:
    // Hands the editor's text to the label while it changes, one check per interval.
    class ValueChecker : public juce::Timer
    {
    public:
        ValueChecker (LabelWrapper& owner, juce::TextEditor& editor);
        void timerCallback() override;

    private:
        LabelWrapper& parent;
        juce::String lastText;
        juce::Component::SafePointer<juce::TextEditor> editor;
    };

    MultilineLabel* getLabel() const;
    void updateFont();
    void updateColours();
    void updateEditability();
    void sendEditedText (const juce::String& text);

    // Once per name: tells of a font the script named that neither the project nor the system has.
    void checkFontName (const juce::String& name);

    std::unique_ptr<ValueChecker> valueChecker;
    bool updateEachKey = false;
    // Made on the message thread, so that a focus request from the script only copies it.
    juce::Component::SafePointer<MultilineLabel> labelForFocus;
    juce::String checkedFontName;
};
} // namespace norvo::ScriptCreatedComponentWrappers
