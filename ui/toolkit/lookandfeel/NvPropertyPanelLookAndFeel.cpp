/*
 * Draws the parts of a property panel: section headers, row backgrounds, labels, value bars and
 * buttons. Each row is split by getPropertyComponentContentPosition(), which places the editor and
 * also tells the label painter where its column ends. The fonts are stored members that the
 * framework's font queries return, while panel colours come partly from the look's colour table
 * and partly from constants in the paint methods.
 */
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"

#include "ui/toolkit/lookandfeel/SliderProportion.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>

namespace norvo
{
NvPropertyPanelLookAndFeel::NvPropertyPanelLookAndFeel()
{
    setFontForAll (ToolkitFonts::latoRegular (13.0f));

    // Until a font is set for all, a button's text stands out from the rows' labels.
    textButtonFont = ToolkitFonts::latoBold (14.0f);

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFF999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF333333));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xFF999999));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090FFB1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFF90FFB1));
}

// Replaces the button font too, so calling this after construction removes the bold button text.
// Nothing is repainted here.
void NvPropertyPanelLookAndFeel::setFontForAll (const juce::Font& f)
{
    comboBoxFont = textButtonFont = labelFont = popupMenuFont = f;
}

void NvPropertyPanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                       bool isMouseOver, bool isButtonDown)
{
    const auto r = b.getLocalBounds().toFloat();

    if (b.getToggleState())
    {
        g.setColour (juce::Colour (0x6690FFB1));
        g.fillRoundedRectangle (r, 2.0f);
    }

    // Hover and press each add a layer of the same faint white, so a button pressed under the
    // mouse is brighter than one merely hovered, and a toggled one keeps its green beneath.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));

    if (isMouseOver)
        g.fillRoundedRectangle (r, 2.0f);

    if (isButtonDown)
        g.fillRoundedRectangle (r, 2.0f);
}

juce::Font NvPropertyPanelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return textButtonFont;
}

void NvPropertyPanelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setFont (textButtonFont);
    g.setColour (b.getToggleState() ? juce::Colours::black : juce::Colours::white);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void NvPropertyPanelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

juce::Font NvPropertyPanelLookAndFeel::getPopupMenuFont()
{
    return popupMenuFont;
}

juce::Font NvPropertyPanelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return comboBoxFont;
}

juce::Font NvPropertyPanelLookAndFeel::getLabelFont (juce::Label&)
{
    return labelFont;
}

void NvPropertyPanelLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                                   juce::Slider::SliderStyle, juce::Slider& s)
{
    g.fillAll (s.findColour (juce::Slider::backgroundColourId));

    const float available = (float) (width - 2);
    const double start = s.getMinimum(), end = s.getMaximum();
    float barX = 2.0f, barWidth = 0.0f;

    // A range with zero inside it draws its bar from the middle of the track. With -1 to 1 and a
    // width of 202, a value of 0.5 gives m = 0.75, so the bar starts at 102 and is 50 wide; -0.5
    // gives a start of 52 and the same width. This branch uses the plain linear proportion, the
    // other the skewed one.
    if (start < 0.0 && end > 0.0)
    {
        const auto m = (float) juce::jlimit (0.0, 1.0, (s.getValue() - start) / (end - start));
        barX = juce::jmin (m, 0.5f) * available + 2.0f;
        barWidth = std::abs (0.5f - m) * available;
    }
    else
    {
        barWidth = available * (float) getSkewedProportion (s);
    }

    // Written as a negation so that a width that is not a number, as well as an empty bar, ends
    // the drawing here.
    if (! (barWidth > 0.0f))
        return;

    g.setColour (s.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (s.isEnabled() ? 0.8f : 0.4f));
    g.fillRect (barX, 2.0f, barWidth, (float) (height - 2));
}

void NvPropertyPanelLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                                 int width, int height)
{
    g.setColour (juce::Colour (0xFF1B1B1B));
    g.fillRect (0, 0, width, height);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x06FFFFFF), 0.0f, 0.0f, juce::Colour (0x10000000), 0.0f,
                                             (float) height, false));
    g.fillRect (0, 0, width, height);

    if (width >= 1)
    {
        g.setColour (juce::Colour (0x10FFFFFF));
        g.fillRect (0, 0, width, 1);
        g.setColour (juce::Colour (0x58000000));
        g.fillRect (0, height - 1, width, 1);
    }

    // A header 20 pixels high gets a 15-pixel box indented by 2.5, and its text starts at 5 + 15 +
    // 2 = 22.
    const float buttonSize = 0.75f * (float) height;
    const float buttonIndent = ((float) height - buttonSize) * 0.5f;
    drawTreeviewPlusMinusBox (g, { buttonIndent, buttonIndent, buttonSize, buttonSize }, juce::Colours::black, isOpen, false);

    const int textX = (int) (2.0f * buttonIndent + buttonSize + 2.0f);
    g.setColour (juce::Colour (0xFFA2A2A2));
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void NvPropertyPanelLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                                                  juce::PropertyComponent&)
{
    g.fillAll (propertyBgColour);

    if (width >= 1)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
        g.fillRect (0, 0, width, 1);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0D));
        g.fillRect (0, height - 1, width, 1);
    }
}

void NvPropertyPanelLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& c)
{
    g.setColour (juce::Colour (c.isEnabled() ? 0xFFDDDDDD : 0x99DDDDDD));
    g.setFont (labelFont);

    // The passed size is ignored: the label takes its height and right limit from the same
    // rectangle that places the editor, so the two stay aligned.
    const auto r = getPropertyComponentContentPosition (c);

    // The text spans from 3 to 5 pixels before the editor. A column of 8 pixels or less has no
    // room left and stays blank.
    if (r.getX() > 8)
        g.drawFittedText (c.getName(), 3, r.getY(), r.getX() - 8, r.getHeight(), juce::Justification::centredRight, 2);
}

juce::Rectangle<int> NvPropertyPanelLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& c)
{
    // The name gets a third of the row up to labelWidth: with the default of 110, a row 300 wide
    // gives 100 and one 400 wide gives 110. The content then ends one pixel before the right edge
    // and two above the bottom, clear of the separator line.
    const int textW = juce::jmin (labelWidth, c.getWidth() / 3);
    return { textW, 1, c.getWidth() - textW - 1, c.getHeight() - 3 };
}
} // namespace norvo
