#pragma once

#include "ui/css/StylePainter.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

#include <optional>

namespace norvo::simple_css
{
/** Paints toolkit widgets (buttons, labels, combo boxes, sliders, progress bars, text editors,
    scroll bars, popup menus, table headers) from the style sheets of a root, and as the global
    look-and-feel where no rule matches. Must not outlive its root. Message thread. */
class StyleSheetLookAndFeel : public GlobalNorvoLookAndFeel
{
public:
    explicit StyleSheetLookAndFeel (CSSRootComponent& root);

    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    /** Scroll bars are thumbs only: the sheets style the thumb and its track. */
    bool areScrollbarButtonsVisible() override { return false; }
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int, int, int, bool, bool, bool) override {}
    int getScrollbarButtonSize (juce::ScrollBar&) override { return 0; }
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    int getMinimumScrollbarThumbSize (juce::ScrollBar& bar) override;
    int getDefaultScrollbarWidth() override { return 13; }

    /** A sheet may give a progress bar rounded or see-through corners. */
    bool isProgressBarOpaque (juce::ProgressBar&) override { return false; }

    /** The editor's sheet draws its border with its background. */
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    juce::Font getComboBoxFont (juce::ComboBox&) override { return getPopupMenuFont(); }

    /** An empty box shows no text; its sheet gives it its look. */
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override {}

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down) override;
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& text) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options& options) override;
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& name, const juce::PopupMenu::Options& options) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options& options) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos, float maxPos,
                           juce::Slider::SliderStyle style, juce::Slider& s) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float startAngle,
                           float endAngle, juce::Slider& s) override;
    /** A knob its sheet styles keeps the text box it was given. */
    void fitRotaryTextBox (juce::Slider& s) override;
    void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& name,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int flags) override;

    /** The sheet of the class "popup-item" for an item, else "popup". */
    StyleSheet::Ptr getPopupStyleSheet (bool forItem);

    void drawPopupItemFromStyleSheet (juce::Graphics& g, int stateFlags, const juce::String& text, bool isSeparator,
                                      juce::Rectangle<float> area);

    /** The root above a component whose look-and-feel is a style-sheet one, or null. */
    static CSSRootComponent* findStyledRoot (juce::Component& c);

    /** The slider's proportion with four decimals, as var(--value) reads it; "0" for an empty
        range. */
    static juce::String getValueText (const juce::Slider& s, bool applySkew);

    ScrollbarFader::Laf scrollbarLaf;
    CSSRootComponent& root;

private:
    /** The component's sheet when it has a root above it (searched from the parent). */
    StyleSheet::Ptr getSheetWithAncestorRoot (juce::Component& c);
    /** Paints the component's box and text in its own pseudo state, or in the one given. */
    void paintStyled (juce::Graphics& g, juce::Component& c, StyleSheet::Ptr sheet, const juce::String* text,
                      bool makeRoom, std::optional<int> fixedState = {});
};
} // namespace norvo::simple_css
