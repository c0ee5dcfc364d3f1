/*
 * Draws buttons, message icons, progress bars and slider bars into small off-screen images and
 * judges them by their pixels. The tests call the drawing methods directly; a widget passed in is
 * never shown on screen and just supplies colours, text, size or range. Checks are made at chosen
 * pixels or on the extent of what was drawn, with tolerances where antialiasing or rounding
 * matters, so a change of margins or sizes in the looks can move the expected numbers.
 */
#include "ui/toolkit/dialogs/MessageWithIcon.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"
#include "tests/support/ImageCompare.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
TEST (AlertWindowLookTest, ButtonsTakeABackgroundColourOnlyFromThemselves)
{
    GlobalNorvoLookAndFeel laf;
    juce::Component parent;
    juce::TextButton b ("OK");
    parent.addAndMakeVisible (b);
    b.setSize (60, 24);

    // Renders anew on each call, so a colour set between two calls takes effect. The base colour
    // handed in is red, which makes any blue in the result come from a colour that was set.
    const auto paint = [&] {
        return render (60, 24, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, b, juce::Colours::red, false, false); });
    };

    const auto plain = paint();
    parent.setColour (buttonBackgroundColourId, juce::Colours::blue);
    EXPECT_TRUE (brindle::test::samePixels (paint(), plain)) << "a parent's colour is not the button's";

    b.setColour (buttonBackgroundColourId, juce::Colours::blue);
    const auto own = paint().getPixelAt (30, 12);
    EXPECT_GT (own.getBlue(), own.getRed());
    // 0.9 of 255 is 229.5, which rounds to 230, or 0xE6; the tolerance of 1 allows for either
    // rounding.
    EXPECT_NEAR (own.getAlpha(), 0xE6, 1) << "enabled: 0.9 of the colour's alpha";
}

// Each message icon in its own colour: an error's "X" reads red, never as the green of a note.
TEST (AlertWindowLookTest, EachMessageIconHasTheColourOfItsKind)
{
    // Overrides nothing, so the base class's own createIcon is what gets tested.
    struct Methods : public MessageWithIcon::LookAndFeelMethods
    {
    } methods;

    // The icon's fullest pixel: the glyph's fill.
    const auto fill = [&] (int type) {
        const auto icon = methods.createIcon (type);
        // Starts fully transparent, and just a higher alpha replaces it. An icon with nothing
        // drawn therefore returns transparent black, which fails the comparisons below.
        juce::Colour strongest;

        for (int y = 0; y < icon.getHeight(); ++y)
            for (int x = 0; x < icon.getWidth(); ++x)
                if (const auto p = icon.getPixelAt (x, y); p.getAlpha() > strongest.getAlpha())
                    strongest = p;

        return strongest;
    };

    const auto information = fill (MessageWithIcon::information), warning = fill (MessageWithIcon::warning), error = fill (MessageWithIcon::error);
    EXPECT_GT (information.getGreen(), information.getRed()) << "a note stays green";
    // The margin of 60 levels asks for a clear red, not a grey with a slight tint.
    EXPECT_GT (error.getRed(), error.getGreen() + 60) << error.toDisplayString (true);
    EXPECT_GT (warning.getRed(), warning.getBlue() + 60) << warning.toDisplayString (true);
    EXPECT_NE (error, information);
}

// A button drawn by the property look uses the font set for all, as the rows beside it do.
TEST (PropertyPanelLookTest, AButtonsTextTakesTheFontSetForAll)
{
    juce::TextButton b ("Normal");
    b.setSize (120, 24);

    // The width of the text's ink.
    const auto inkWidth = [&] (NvPropertyPanelLookAndFeel& laf) {
        const auto image = render (120, 24, [&] (juce::Graphics& g) { laf.drawButtonText (g, b, false, false); });
        // Start values that any ink pixel replaces. An image without ink gives -1 - 120 + 1 =
        // -120, which can't pass for a text width.
        int left = image.getWidth(), right = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        return right - left + 1;
    };

    // Two heights, so that the drawn width is seen to follow the font that was set.
    for (const float height : { 11.0f, 13.0f })
    {
        SCOPED_TRACE (height);
        NvPropertyPanelLookAndFeel laf;
        const auto font = ToolkitFonts::latoRegular (height);
        laf.setFontForAll (font);
        // The font's width includes the space beside the outer letters and the ink does not, hence
        // the 3 pixels of tolerance.
        EXPECT_NEAR (inkWidth (laf), font.getStringWidthFloat ("Normal"), 3.0);
    }
}

TEST (AlertWindowLookTest, ProgressBarsOutsideTheRunningRangeDrawOnlyTheirFill)
{
    GlobalNorvoLookAndFeel laf;
    // The bar keeps a reference to this variable, so it has to be declared first and outlive the
    // bar. The progress drawn is the p passed to drawProgressBar.
    double progress = 0.0;
    juce::ProgressBar bar (progress);

    const auto paint = [&] (double p) {
        return render (100, 20, [&] (juce::Graphics& g) { laf.drawProgressBar (g, bar, 100, 20, p, {}); });
    };

    const juce::Colour dark (0xFF252525), bright (0xFFAAAAAA);

    // Both values lie outside the running range: the dark corner shows that there is no outline,
    // the dark inner pixel that there is no bar.
    for (double p : { -1.0, 1.0 })
    {
        const auto image = paint (p);
        EXPECT_EQ (image.getPixelAt (0, 0), dark) << p;
        EXPECT_EQ (image.getPixelAt (10, 10), dark) << p;
    }

    const auto running = paint (0.5);
    EXPECT_EQ (running.getPixelAt (0, 0), bright) << "outline";
    // Near its top the bar's gradient is still almost the bright colour: 163 over the dark fill.
    EXPECT_NEAR (running.getPixelAt (40, 2).getRed(), 163, 2) << "the bar, 48 pixels long";
    // Columns 49 and 51 enclose the bar's right end: the first still has the gradient, the second
    // is back to the plain fill.
    EXPECT_NEAR (running.getPixelAt (49, 2).getRed(), 163, 2);
    EXPECT_EQ (running.getPixelAt (51, 2), dark);
    EXPECT_EQ (running.getPixelAt (60, 10), dark);
}

TEST (PropertyPanelLookTest, ValueBarsSpanTheirShareAndEmptyRangesDrawNone)
{
    NvPropertyPanelLookAndFeel laf;

    struct Case
    {
        double start, end, value;
        // The stretch between zero and the value, in pixels. In the range -1 to 1, zero lies at 2
        // + 50 = 52 and 0.5 at 2 + 75 = 77, so 0.5 gives 52 to 77 and -1 gives 2 to 52. A value of
        // zero has no length, and a range from 5 to 5 has no share to show.
        juce::Range<int> bar;
    };

    // Width 102 leaves 100 pixels for the bar, from x = 2.
    const Case cases[] = {
        { 0.0, 1.0, 0.25, { 2, 27 } },
        { -1.0, 1.0, -1.0, { 2, 52 } },
        { -1.0, 1.0, 0.5, { 52, 77 } },
        { -1.0, 1.0, 0.0, {} },
        { 5.0, 5.0, 5.0, {} },
        { 0.0, 1.0, 0.0, {} },
    };

    for (const auto& c : cases)
    {
        juce::Slider s;
        s.setRange (c.start, c.end, 0.0);
        s.setValue (c.value, juce::dontSendNotification);
        s.setSize (102, 20);
        // With a transparent background and a white thumb colour, the opaque pixels are those of
        // the bar.
        s.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
        s.setColour (juce::Slider::thumbColourId, juce::Colours::white);

        // The slider positions are passed as 0, so the bar has to come from the slider's own range
        // and value.
        const auto image = render (102, 20, [&] (juce::Graphics& g) {
            laf.drawLinearSlider (g, 0, 0, 102, 20, 0.0f, 0.0f, 0.0f, juce::Slider::LinearBar, s);
        });
        const auto drawn = opaqueBounds (image, 0);
        // The empty range {} runs from 0 to 0, so an image without opaque pixels has to yield
        // bounds from 0 to 0 as well.
        EXPECT_EQ (juce::Range<int> (drawn.getX(), drawn.getRight()), c.bar) << c.start << " " << c.end << " " << c.value;
    }
}
} // namespace norvo::test
