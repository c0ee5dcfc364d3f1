/*
 * Lets a panel be restyled through public fonts, a row colour and a column width, which the
 * overrides read whenever the framework asks them to draw or lay out. Changing a field triggers
 * neither by itself, so the owner has to repaint, or lay the rows out again after a new
 * labelWidth.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The look of property panels (settings pages, node property editors): section headers,
    property rows and labels, buttons and value bars. Message thread. */
class NvPropertyPanelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    NvPropertyPanelLookAndFeel();

    void setFontForAll (const juce::Font& f);

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour, bool isMouseOver,
                               bool isButtonDown) override;
    // The height is ignored. drawButtonText() reads textButtonFont directly, so overriding this
    // alone does not change the text it draws.
    juce::Font getTextButtonFont (juce::TextButton& b, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& l) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s) override;
    void drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics& g, int width, int height, juce::PropertyComponent& c) override;
    void drawPropertyComponentLabel (juce::Graphics& g, int width, int height, juce::PropertyComponent& c) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& c) override;

    /** The widest the name column gets. */
    int labelWidth = 110;

    // Each font can be assigned on its own; a later setFontForAll() overwrites all four.
    juce::Font comboBoxFont, textButtonFont, labelFont, popupMenuFont;
    juce::Colour propertyBgColour { 0xFF3D3D3D };
};
} // namespace norvo
