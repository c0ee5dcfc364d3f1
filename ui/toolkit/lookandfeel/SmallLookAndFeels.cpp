/*
 * Paints table headers, text buttons, tick-box toggles and rounded combo boxes with fixed shapes
 * and a few settable colours. The methods are called by JUCE while a widget paints or builds its
 * parts, and take size and state from the widget or the arguments. Nothing is kept between calls
 * except colours, fonts and the two tick images, which are loaded once at construction.
 */
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/icons/IconData.h"
#include "ui/toolkit/views/DrawingHelpers.h"

namespace norvo
{
void TableHeaderLookAndFeel::drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) {}

void TableHeaderLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& name,
                                                    int, int width, int height, bool, bool, int)
{
    if (width <= 0)
        return;

    // The fill stops one pixel short of the column's right edge, so neighbouring columns are
    // parted by a thin gap without a line being drawn.
    g.setColour (bgColour);
    g.fillRect (0, 0, width - 1, height);
    g.setFont (font);
    g.setColour (textColour);
    g.drawText (name, 3, 0, width - 3, height, juce::Justification::centredLeft, true);
}

//==============================================================================
BlackTextButtonLookAndFeel::BlackTextButtonLookAndFeel()
    : font (ToolkitFonts::latoBold (14.0f)),
      tickOnImage (juce::ImageCache::getFromMemory (IconData::tickOn, (int) IconData::tickOnSize)),
      tickOffImage (juce::ImageCache::getFromMemory (IconData::tickOff, (int) IconData::tickOffSize))
{
}

void BlackTextButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                       bool isMouseOver, bool isButtonDown)
{
    const float w = (float) b.getWidth(), h = (float) b.getHeight();

    if (b.getToggleState())
    {
        g.setColour (textColour);
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 4.0f, 1.0f);
    }

    // The value is the alpha at the bottom edge, and the top is 0.1 stronger. A pressed button
    // under the mouse gets 0.3 + 0.1 = 0.4 below and 0.5 above; a disabled one stays at 0.1 and
    // 0.2 whatever the mouse does.
    float a = isButtonDown ? 0.3f : 0.2f;

    if (! b.isEnabled())
        a = 0.1f;
    else if (isMouseOver)
        a += 0.1f;

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (a + 0.1f), 0.0f, 0.0f,
                                             juce::Colours::white.withAlpha (a), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
}

void BlackTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setColour (textColour.withMultipliedAlpha (b.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void BlackTextButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool)
{
    const auto& tick = b.getToggleState() ? tickOnImage : tickOffImage;

    if (tick.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (tick, 0, 3);

    g.setColour (textColour);
    g.setFont (font);
    // The text starts at 24 to clear the tick image drawn at the left edge, and the width less 26
    // leaves 2 pixels free on the right.
    g.drawFittedText (b.getButtonText(), 24, 4, b.getWidth() - 26, b.getHeight() - 8, juce::Justification::centredLeft, 10);

    // A one pixel line along the bottom edge underlines the toggle over its full width.
    if (b.getWidth() >= 1)
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x33));
        g.fillRect (0, b.getHeight() - 1, b.getWidth(), 1);
    }
}

//==============================================================================
void PatchgraphComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = box.getLocalBounds().toFloat();
    const float w = r.getWidth(), h = r.getHeight();

    g.setColour (juce::Colour (0xFF262626));
    g.fillRoundedRectangle (r, h * 0.5f);
    g.setColour (juce::Colour (0xFF060609));
    g.drawRoundedRectangle (r.reduced (0.5f), h * 0.5f, 1.0f);

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f);

    // The arrow sits in a square as high as the box at its right end, inset by a third of the
    // height. A box of 120 by 30 gives x = 120 - 30 + 10 = 100, y = 10 and a size of 10 by 10; the
    // jmax calls keep very narrow boxes from getting a negative size.
    const float s = juce::jmin (w, h);
    const juce::Rectangle<float> square (w - s + h / 3.0f, h / 3.0f, juce::jmax (s - 2.0f * h / 3.0f, 0.0f),
                                         juce::jmax (h - 2.0f * h / 3.0f, 0.0f));
    g.setColour (box.findColour (juce::ComboBox::textColourId, false));
    g.fillPath (getFittedCopy (arrow, square));
}

juce::Font PatchgraphComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return ToolkitFonts::latoBold (14.0f);
}

juce::Label* PatchgraphComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    // This look draws in the box's own colour, not the panel's.
    auto* l = juce::LookAndFeel_V3::createComboBoxTextBox (box);
    // The base class builds the label and only its text colour is replaced; the arrow takes its
    // colour from the box instead.
    l->setColour (juce::Label::textColourId, juce::Colour (0xFFAAAAAA));
    return l;
}
} // namespace norvo
