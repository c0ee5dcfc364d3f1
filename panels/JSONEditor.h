#pragma once

#include "panels/ObjectWithDefaultProperties.h"
#include "ui/toolkit/JavascriptTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace norvo
{
/** Shows a value as JSON text in a code editor and applies the edited text: to a callback, or
    back into the panel it was made for (whose tile then lays the tree out again). F5 and the
    Apply button apply; text that is no JSON shows "JSON Parser Error" and changes nothing. It
    lives in a tile popup. Message thread. */
class JSONEditor : public juce::Component, public juce::Button::Listener, public juce::CodeDocument::Listener
{
public:
    /** A read-only viewer of the value. */
    explicit JSONEditor (const juce::var& value);

    /** An editor of the panel's properties (the panel must be a component). */
    explicit JSONEditor (ObjectWithDefaultProperties* panel);

    ~JSONEditor() override;

    void setEditable (bool shouldBeEditable);
    void setCallback (std::function<void (const juce::var&)> f) { callback = std::move (f); }

    /** Parses the text and hands the value to the callback; false on a parse error. */
    bool executeCallback();

    /** Applies through the callback, or into the panel; false when there is nothing to apply
        to. */
    bool apply();

    juce::CodeDocument& getDocument() noexcept { return document; }
    juce::CodeEditorComponent& getCodeEditor() noexcept { return *editor; }
    juce::Label& getStatusLabel() noexcept { return status; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }

    static constexpr int bottomStripHeight = 24;
    static constexpr int applyButtonWidth = 50;
    static constexpr juce::uint32 hintDelayMs = 1000;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* b) override;
    void codeDocumentTextInserted (const juce::String& text, int insertIndex) override;
    void codeDocumentTextDeleted (int startIndex, int endIndex) override;

private:
    void setup (const juce::String& text, bool editable);
    void showChangeHint();
    bool parse (juce::var& result);
    void applyToPanel (const juce::var& value);

    JavascriptTokeniser tokeniser;
    juce::CodeDocument document;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    juce::Label status;
    juce::TextButton applyButton { "Apply" };
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };

    const juce::uint32 createdAt;
    std::function<void (const juce::var&)> callback;
    juce::Component::SafePointer<juce::Component> editedPanel;
};
} // namespace norvo
