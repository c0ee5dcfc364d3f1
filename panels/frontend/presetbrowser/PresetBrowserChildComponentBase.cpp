/*
 * Gives the browser's parts a checked way back to their browser and its look, and adapts JUCE's
 * label for editing inside it. The lookup runs on each call, so a part never holds on to a browser
 * that has been deleted.
 */
#include "panels/frontend/presetbrowser/PresetBrowserChildComponentBase.h"

#include "panels/frontend/presetbrowser/PresetBrowser.h"

namespace norvo
{
PresetBrowserChildComponentBase::PresetBrowserChildComponentBase (PresetBrowser* b) : browserComponent (b) {}

PresetBrowser* PresetBrowserChildComponentBase::getPresetBrowser() const
{
    return dynamic_cast<PresetBrowser*> (browserComponent.getComponent());
}

PresetBrowserLookAndFeelMethods& PresetBrowserChildComponentBase::getPresetBrowserLookAndFeel() const
{
    if (auto* b = getPresetBrowser())
        return b->getLookAndFeelInEffect();

    // A function-local static, because the caller gets a reference that has to outlive this call.
    static DefaultPresetBrowserLookAndFeel fallback;
    return fallback;
}

juce::TextEditor* NiceLabel::createEditorComponent()
{
    auto* e = juce::Label::createEditorComponent();
    e->setIndents (4, 7);
    return e;
}

void NiceLabel::textEditorReturnKeyPressed (juce::TextEditor& e)
{
    // JUCE's own handler notifies only when the text changed. The unchanged case therefore closes
    // the editor with nothing to keep and sends both notifications itself.
    if (e.getText() != getText())
    {
        juce::Label::textEditorReturnKeyPressed (e);
        return;
    }

    hideEditor (true);
    textWasEdited();
    callChangeListeners();
}

void BetterLabel::optionsChanged()
{
    auto& laf = getPresetBrowserLookAndFeel();
    // 0x1A is 26 of 255, about a tenth opaque.
    setColour (juce::Label::backgroundColourId, laf.highlightColour.withAlpha ((juce::uint8) 0x1A));
    setFont (laf.font);
}

void BetterLabel::setUpAsBrowserField()
{
    setEditable (true, true, false);
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}
} // namespace norvo
