#pragma once

#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

namespace norvo
{
/** The look of table headers (pool, MIDI-learn and macro tables): flat columns with their names
    and no header background. Message thread. */
class TableHeaderLookAndFeel : public PopupLookAndFeel
{
public:
    void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& name, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    /** The font of the column titles. */
    void setTitleFont (const juce::Font& f) { font = f; }

    juce::Colour bgColour { 0xFF474747 };
    juce::Colour textColour { 0xA2FFFFFF };
};

/** The look of plain text buttons and tick-box toggles of panels and dialogs. Message thread. */
class BlackTextButtonLookAndFeel : public juce::LookAndFeel_V3
{
public:
    BlackTextButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& colour, bool isMouseOver,
                               bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool isButtonDown) override;

    juce::Colour textColour { juce::Colours::white };
    juce::Font font;

private:
    juce::Image tickOnImage, tickOffImage;
};

/** The look of the rounded combo boxes of node and data editors. Message thread. */
class PatchgraphComboBoxLookAndFeel : public PopupLookAndFeel
{
public:
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
};
} // namespace norvo
