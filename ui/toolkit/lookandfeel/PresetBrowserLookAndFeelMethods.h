#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The drawing of the preset browser, element by element, so that a script or a style sheet can
    replace each one. The owner sets the colours and the font. Message thread. */
class PresetBrowserLookAndFeelMethods
{
public:
    virtual ~PresetBrowserLookAndFeelMethods() = default;

    /** "searchIcon", "favorite_on" and "favorite_off"; any other name gives an empty path. */
    virtual juce::Path createPresetBrowserIcons (const juce::String& name);
    virtual void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser);
    virtual void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Component& column, int columnIndex,
                                                    juce::Rectangle<int> area, const juce::String& emptyText);
    virtual juce::Font getTagFont (juce::Component& tag);
    virtual void drawPresetBrowserTag (juce::Graphics& g, juce::Component& tag, bool hover, bool blinking, bool active,
                                       bool selected, const juce::String& name, juce::Rectangle<int> area);
    virtual void drawPresetBrowserDialog (juce::Graphics& g, juce::Component& browser, juce::Rectangle<int> area,
                                          juce::Rectangle<int> labelArea, const juce::String& title, const juce::String& text);
    virtual void drawPresetBrowserListItem (juce::Graphics& g, juce::Component& column, int columnIndex, int rowIndex,
                                            const juce::String& itemName, juce::Rectangle<int> area, bool selected,
                                            bool deleteMode, bool hover);
    virtual void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Component& searchBar, juce::Rectangle<int> area);

    /** The text of the browser's buttons. */
    void drawDialogButton (juce::Graphics& g, juce::Button& b, bool isMouseOver, bool isButtonDown);

    /** The background of the browser's buttons: only a toggled-on button gets one, a faint
        highlight inset by 3 and 1 pixels. */
    void drawDialogButtonBackground (juce::Graphics& g, juce::Button& b);

    /** The tag text shown for a tag name: one old misspelling reads right. */
    static juce::String getTagDisplayName (const juce::String& name);

    /** Where a list item's text goes in its area. */
    static juce::Rectangle<int> getListItemTextArea (int columnIndex, juce::Rectangle<int> area, bool deleteMode);

    juce::Colour backgroundColour { 0x00000000 };
    juce::Colour highlightColour { 0xFFFFA8A8 };
    juce::Colour textColour { 0xE6FFFFFF };
    juce::Colour modalBackgroundColour { 0xB2000000 };
    juce::Font font;
};

/** The preset browser's own look: the default drawing of every element. */
class DefaultPresetBrowserLookAndFeel : public juce::LookAndFeel_V3, public PresetBrowserLookAndFeelMethods
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& background, bool isMouseOver,
                               bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;
};
} // namespace norvo
