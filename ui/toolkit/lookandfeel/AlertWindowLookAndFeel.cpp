/*
 * Gives dialogs, their buttons, progress bars and popup menus a common look based on one dark and
 * one bright colour. The constructor copies the pair into the popup menu colour ids, while the
 * button, alert box and progress bar methods read the two members directly at each paint. Colours
 * set on a single button take precedence over the pair.
 */
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo
{
AlertWindowLookAndFeel::AlertWindowLookAndFeel()
{
    // These calls store copies. A subclass that assigns new values to the two members later
    // changes what is painted from them, but must set these ids again for the menus to follow.
    setColour (juce::PopupMenu::backgroundColourId, darkColour);
    setColour (juce::PopupMenu::textColourId, brightColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, brightColour);
    setColour (juce::PopupMenu::highlightedTextColourId, darkColour);
    setColour (juce::PopupMenu::headerTextColourId, darkColour);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090FFB1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFF90FFB1));
}

void AlertWindowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                   bool isMouseOver, bool isButtonDown)
{
    // Only a colour set on the button itself counts here; otherwise the bright colour is used.
    auto c = b.isColourSpecified (buttonBackgroundColourId) ? b.findColour (buttonBackgroundColourId) : brightColour;
    // Keyboard focus shows through saturation, so it is visible on tinted buttons only: the
    // default bright colour is a pure grey with no saturation to multiply.
    c = c.withMultipliedSaturation (b.hasKeyboardFocus (true) ? 1.3f : 0.9f)
            .withMultipliedAlpha (b.isEnabled() ? 0.9f : 0.5f);

    // Being pressed wins over hovering and shifts the colour twice as far.
    if (isButtonDown || isMouseOver)
        c = c.contrasting (isButtonDown ? 0.2f : 0.1f);

    g.setColour (c);
    g.fillRoundedRectangle (b.getLocalBounds().toFloat(), 3.0f);
}

juce::Font AlertWindowLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getAlertWindowFont();
}

void AlertWindowLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    // The font comes through the virtual method, so a subclass that overrides it also changes the
    // indents computed below.
    const auto f = getTextButtonFont (b, b.getHeight());
    g.setFont (f);

    const auto c = b.isColourSpecified (widgetTextColourId) ? b.findColour (widgetTextColourId) : darkColour;
    g.setColour (c.withMultipliedAlpha (b.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = juce::jmin (4, juce::roundToInt ((float) b.getHeight() * 0.3f));
    const int corner = juce::jmin (b.getWidth(), b.getHeight()) / 2;
    const int fontHeight = juce::roundToInt (f.getHeight() * 0.6f);
    // The side indent is the smaller of 60 percent of the font height and a share of the corner
    // size. For a 100 by 30 button and a font height of 14 that is the smaller of 8 and 9, so 8.
    // An edge joined to another button uses a quarter of the corner instead of half, which gives
    // 5.
    const int leftIndent = juce::jmin (fontHeight, 2 + corner / (b.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + corner / (b.isConnectedOnRight() ? 4 : 2));

    g.drawFittedText (b.getButtonText(), leftIndent, yIndent, b.getWidth() - leftIndent - rightIndent,
                      b.getHeight() - 2 * yIndent, juce::Justification::centred, 2);
}

void AlertWindowLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& w, const juce::Rectangle<int>& textArea,
                                           juce::TextLayout& layout)
{
    g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (1.4f), 0.0f, 0.0f, darkColour, 0.0f,
                                             (float) w.getHeight(), false));
    g.fillAll();

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    // A faint white strip over the top 37 pixels, laid on the gradient before the text so that it
    // does not veil it.
    g.fillRect (0, 0, w.getWidth(), 37);

    // The layout arrives with its colours already stored in its runs, so setting a colour on the
    // graphics context would not change them. The first run of each line is recoloured in the
    // caller's layout; a line without runs yields null and is skipped.
    for (int i = 0; i < layout.getNumLines(); ++i)
        if (auto* run = layout.getLine (i).runs.getFirst())
            run->colour = brightColour;

    layout.draw (g, textArea.toFloat());

    // Drawn last so that the strip and the text cannot cover the border.
    g.setColour (brightColour);
    g.drawRect (0, 0, w.getWidth(), w.getHeight(), 1);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowTitleFont()
{
    return ToolkitFonts::latoBold (17.0f);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowMessageFont()
{
    return ToolkitFonts::latoBold (14.0f);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowFont()
{
    // getTextButtonFont() returns this font as well, so a change here also reaches the dialog's
    // buttons.
    return ToolkitFonts::latoBold (14.0f);
}

void AlertWindowLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                                              const juce::String& text)
{
    g.fillAll (darkColour);

    // A progress outside this range, such as the negative value JUCE uses for an unknown duration,
    // draws no bar, only the background and the text.
    if (progress >= 0.0 && progress < 1.0)
    {
        g.setColour (brightColour);
        g.drawRect (0, 0, width, height, 1);
        g.setGradientFill (juce::ColourGradient (brightColour, 0.0f, 0.0f, brightColour.withAlpha ((juce::uint8) 0x99), 0.0f,
                                                 (float) height, false));
        // The bar keeps 2 pixels from the frame on each side: a width of 104 at 0.5 fills 50
        // pixels.
        g.fillRect (2, 2, (int) ((double) (width - 4) * progress), height - 4);
    }

    if (text.isNotEmpty())
    {
        // The text crosses both the filled and the empty part, so its colour is chosen to stand
        // out from both.
        g.setColour (juce::Colour::contrasting (brightColour, darkColour));
        g.setFont (ToolkitFonts::latoRegular (13.0f));
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void AlertWindowLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Read from the colour id, not from the dark member, so setColour() on this look-and-feel
    // takes effect.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

juce::Font AlertWindowLookAndFeel::getPopupMenuFont()
{
    return ToolkitFonts::latoBold (14.0f);
}

juce::Font AlertWindowLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return ToolkitFonts::latoRegular (13.0f);
}
} // namespace norvo
