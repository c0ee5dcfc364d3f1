#pragma once

#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class PresetBrowser;

/** A piece of the preset browser: it reaches its browser (which may be gone) and draws with the
    look-and-feel in force there. Message thread. */
class PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserChildComponentBase (PresetBrowser* browser);
    virtual ~PresetBrowserChildComponentBase() = default;

    /** The browser applied new view options. */
    virtual void optionsChanged() {}

    PresetBrowser* getPresetBrowser() const;

    /** The browser's look-and-feel when it draws the browser, else the browser's own default;
        without a browser a shared default. */
    PresetBrowserLookAndFeelMethods& getPresetBrowserLookAndFeel() const;

private:
    juce::Component::SafePointer<juce::Component> browserComponent;
};

/** A label whose editor sits with the browser's indents and whose Return always notifies, even
    when the text did not change (so Return in the search field searches again). */
class NiceLabel : public juce::Label
{
public:
    NiceLabel() : juce::Label ({}, {}) {}

    void textEditorReturnKeyPressed (juce::TextEditor& e) override;

protected:
    juce::TextEditor* createEditorComponent() override;
};

/** The browser's editable label (notes, search field, the dialog's input). */
class BetterLabel : public NiceLabel, public PresetBrowserChildComponentBase
{
public:
    explicit BetterLabel (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser) {}

    /** Background and font from the browser's look-and-feel. */
    void optionsChanged() override;

    /** Editable on single and double click, edits kept on focus loss, white text and caret,
        no outlines. */
    void setUpAsBrowserField();
};
} // namespace norvo
