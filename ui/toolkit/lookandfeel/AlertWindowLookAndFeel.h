#pragma once

#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

namespace norvo
{
/** The look of dialogs: the popup look with a dark and a bright colour, and the text buttons,
    alert boxes, progress bars and flat popup menus drawn with them. Message thread. */
class AlertWindowLookAndFeel : public PopupLookAndFeel
{
public:
    AlertWindowLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& backgroundColour, bool isMouseOver,
                               bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton& b, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& w, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& layout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& text) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

protected:
    juce::Colour darkColour { 0xFF252525 };
    juce::Colour brightColour { 0xFFAAAAAA };
};
} // namespace norvo
