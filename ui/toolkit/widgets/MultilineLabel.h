#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The label behind a script label: its inline editor spans several lines when multiline is
    set, takes the label's justification and look, and registers with the style-sheet root above
    it. Message thread. */
class MultilineLabel : public juce::Label
{
public:
    explicit MultilineLabel (const juce::String& name);
    ~MultilineLabel() override;

    void setMultiline (bool shouldBeMultiline) { multiline = shouldBeMultiline; }
    bool isMultiline() const noexcept { return multiline; }

    /** While set, the closed label shows one "*" per character of its text. */
    void setShowsPassword (bool shouldShowPassword);
    bool showsPassword() const noexcept { return passwordDisplay; }

    juce::TextEditor* createEditorComponent() override;
    void paint (juce::Graphics& g) override;

    int justification = juce::Justification::centred;

private:
    bool multiline = false;
    bool passwordDisplay = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultilineLabel)
};
} // namespace norvo
