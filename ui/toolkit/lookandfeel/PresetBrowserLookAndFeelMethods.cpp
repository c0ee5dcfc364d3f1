/*
 * Paints the parts of the preset browser from shared settings: the background, highlight, text and
 * modal colours and one font. The drawing methods take the state of their element as arguments and
 * copy the font at the height they need. Icons are parsed from path data and fitted into place
 * where they are drawn. Dialog buttons are painted in two steps, a tint behind toggled ones and
 * then the text, and the look-and-feel class forwards both steps to the shared methods.
 */
#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"

#include "ui/toolkit/lookandfeel/icons/IconData.h"
#include "ui/toolkit/views/DrawingHelpers.h"

namespace norvo
{
namespace
{
// Turns an opacity from 0 to 1 into a byte: 0.6 gives 153. The clamp comes before the cast, so a
// value above 1 gives 255 rather than wrapping round.
juce::uint8 alphaByte (float a)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (a * 255.0f));
}

juce::Path loadIcon (const unsigned char* data, size_t size)
{
    juce::Path p;
    p.loadPathFromData (data, size);
    return p;
}
} // namespace

juce::Path PresetBrowserLookAndFeelMethods::createPresetBrowserIcons (const juce::String& name)
{
    if (name == "searchIcon")
    {
        auto p = loadIcon (IconData::search, IconData::searchSize);
        // A half turn about the origin: a point at 3, 4 goes to -3, -4. Positive coordinates end
        // up negative, so the path has to be fitted into an area before it is drawn, as the search
        // bar does.
        p.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f));
        return p;
    }

    if (name == "favorite_on")
        return loadIcon (IconData::favoriteOn, IconData::favoriteOnSize);

    if (name == "favorite_off")
        return loadIcon (IconData::favoriteOff, IconData::favoriteOffSize);

    // An unknown name gives an empty path, which draws nothing.
    return {};
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    // A fully transparent colour skips the painting and leaves what lies behind in view.
    if (backgroundColour.getAlpha() == 0)
        return;

    g.setGradientFill (juce::ColourGradient (backgroundColour.withMultipliedBrightness (1.2f), 0.0f, 0.0f, backgroundColour,
                                             0.0f, (float) browser.getHeight(), false));
    g.fillAll();
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Component&, int,
                                                                         juce::Rectangle<int> area,
                                                                         const juce::String& emptyText)
{
    g.setColour (highlightColour.withAlpha ((juce::uint8) 0x1A));
    g.drawRoundedRectangle (area.toFloat(), 2.0f, 2.0f);

    if (emptyText.isNotEmpty())
    {
        g.setFont (font);
        g.setColour (textColour.withAlpha ((juce::uint8) 0x4C));
        g.drawText (emptyText, 0, 0, area.getWidth(), area.getHeight(), juce::Justification::centred, true);
    }
}

juce::Font PresetBrowserLookAndFeelMethods::getTagFont (juce::Component&)
{
    return font.withHeight (14.0f);
}

juce::String PresetBrowserLookAndFeelMethods::getTagDisplayName (const juce::String& name)
{
    // Only the returned display text differs; the name passed in stays as it is.
    return name == "Agressive" ? juce::String ("Aggressive") : name;
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (juce::Graphics& g, juce::Component& tag, bool, bool blinking,
                                                            bool active, bool selected, const juce::String& name,
                                                            juce::Rectangle<int> area)
{
    const auto r = area.reduced (1).toFloat();

    // An active tag has an opacity of 0.4, another one 0.1, and blinking adds 0.2 to either, so an
    // active blinking tag reaches 0.6. The fill and the thin outline share this colour.
    g.setColour (highlightColour.withAlpha (alphaByte ((active ? 0.4f : 0.1f) + (blinking ? 0.2f : 0.0f))));
    g.fillRoundedRectangle (r, 2.0f);
    g.drawRoundedRectangle (r, 2.0f, 1.0f);

    g.setFont (getTagFont (tag));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (selected ? 0xE6 : 0x99)));
    g.drawText (getTagDisplayName (name), r, juce::Justification::centred, true);

    // Uses the white still set for the text, so it has to stay after the text is drawn.
    if (selected)
        g.drawRoundedRectangle (r, 2.0f, 2.0f);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (juce::Graphics& g, juce::Component&, juce::Rectangle<int> area,
                                                               juce::Rectangle<int> labelArea, const juce::String& title,
                                                               const juce::String& text)
{
    g.fillAll (modalBackgroundColour);
    g.setColour (juce::Colour (0xFA212121));
    g.fillRoundedRectangle (area.expanded (40).toFloat(), 2.0f);

    if (labelArea.getWidth() > 0 && labelArea.getHeight() > 0)
    {
        g.setColour (juce::Colour (0x228E8E8E));
        g.fillRect (labelArea);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    g.setFont (font.withHeight (18.0f));
    // The title hangs 80 pixels above the label area, so that rectangle's y counts even when it is
    // empty and was not filled: y = 150 puts the title between 70 and 100.
    g.drawText (title, area.getX(), labelArea.getY() - 80, area.getWidth(), 30, juce::Justification::centredTop, true);
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centredTop, true);
}

// In delete mode the row gives up a square at its right end for the cross. At column index 0, a
// row of 200 by 28 leaves 172, and the text gets 152 of it from x = 10. At column index 2 the text
// starts at 36.
juce::Rectangle<int> PresetBrowserLookAndFeelMethods::getListItemTextArea (int columnIndex, juce::Rectangle<int> area,
                                                                           bool deleteMode)
{
    if (deleteMode)
        area.removeFromRight (juce::jmin (area.getWidth(), area.getHeight()));

    return { columnIndex == 2 ? 36 : 10, 0, area.getWidth() - 20, area.getHeight() };
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (juce::Graphics& g, juce::Component&, int columnIndex, int,
                                                                 const juce::String& itemName, juce::Rectangle<int> area,
                                                                 bool selected, bool deleteMode, bool hover)
{
    // Hover adds 0.1 to the opacity at both ends of the gradient, which only the fill of a
    // selected row uses.
    const float h = hover ? 0.1f : 0.0f;
    g.setGradientFill (juce::ColourGradient (highlightColour.withAlpha (alphaByte (0.3f + h)), 0.0f, 0.0f,
                                             highlightColour.withAlpha (alphaByte (0.2f + h)), 0.0f,
                                             (float) area.getHeight(), false));

    if (selected)
        g.fillRect (area);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));

    if (deleteMode)
    {
        // The square is cut from a copy, because getListItemTextArea takes it off again and needs
        // the full row.
        auto remaining = area;
        const auto square = remaining.removeFromRight (juce::jmin (area.getWidth(), area.getHeight()));
        static const auto cross = loadIcon (IconData::close, IconData::closeSize);
        g.fillPath (getFittedCopy (cross, square.reduced (3).toFloat()));
    }

    g.setColour (textColour);
    g.setFont (font.withHeight (16.0f));
    g.drawText (itemName, getListItemTextArea (columnIndex, area, deleteMode), juce::Justification::centredLeft, true);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Component&,
                                                                  juce::Rectangle<int> area)
{
    g.setColour (highlightColour);
    g.drawRoundedRectangle (area.reduced (1).toFloat(), 2.0f, 1.0f);
    g.fillPath (getFittedCopy (createPresetBrowserIcons ("searchIcon"), { 6.0f, 5.0f, 18.0f, 18.0f }));
}

void PresetBrowserLookAndFeelMethods::drawDialogButton (juce::Graphics& g, juce::Button& b, bool isMouseOver, bool isButtonDown)
{
    const auto alpha = (juce::uint8) (isMouseOver || b.getToggleState() ? 0xFF : 0xB2);
    g.setColour (highlightColour.withAlpha (alpha));
    g.setFont (font);
    // A pressed button shows its text one pixel lower.
    g.drawText (b.getButtonText(), 0, isButtonDown ? 1 : 0, b.getWidth(), b.getHeight(), juce::Justification::centred, true);

    if (isMouseOver)
    {
        g.setColour (highlightColour.withAlpha ((juce::uint8) 0x1A));
        // The limits at 0 keep a button narrower than 6 pixels from giving a negative width.
        g.fillRoundedRectangle (3.0f, 1.0f, (float) juce::jmax (b.getWidth() - 6, 0), (float) juce::jmax (b.getHeight() - 2, 0),
                                2.0f);
    }
}

// JUCE draws a text button's background before its text. A button that is both toggled and hovered
// is tinted twice, here and again over its text in drawDialogButton.
void DefaultPresetBrowserLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool)
{
    drawDialogButtonBackground (g, b);
}

void PresetBrowserLookAndFeelMethods::drawDialogButtonBackground (juce::Graphics& g, juce::Button& b)
{
    if (! b.getToggleState())
        return;

    g.setColour (highlightColour.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (juce::Rectangle<int> (3, 1, juce::jmax (0, b.getWidth() - 6), juce::jmax (0, b.getHeight() - 2)).toFloat(),
                            2.0f);
}

void DefaultPresetBrowserLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown)
{
    drawDialogButton (g, b, isMouseOver, isButtonDown);
}
} // namespace norvo
