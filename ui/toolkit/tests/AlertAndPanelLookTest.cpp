#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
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

    const auto paint = [&] {
        return render (60, 24, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, b, juce::Colours::red, false, false); });
    };

    const auto plain = paint();
    parent.setColour (buttonBackgroundColourId, juce::Colours::blue);
    EXPECT_TRUE (brindle::test::samePixels (paint(), plain)) << "a parent's colour is not the button's";

    b.setColour (buttonBackgroundColourId, juce::Colours::blue);
    const auto own = paint().getPixelAt (30, 12);
    EXPECT_GT (own.getBlue(), own.getRed());
    EXPECT_NEAR (own.getAlpha(), 0xE6, 1) << "enabled: 0.9 of the colour's alpha";
}

TEST (AlertWindowLookTest, ProgressBarsOutsideTheRunningRangeDrawOnlyTheirFill)
{
    GlobalNorvoLookAndFeel laf;
    double progress = 0.0;
    juce::ProgressBar bar (progress);

    const auto paint = [&] (double p) {
        return render (100, 20, [&] (juce::Graphics& g) { laf.drawProgressBar (g, bar, 100, 20, p, {}); });
    };

    const juce::Colour dark (0xFF252525), bright (0xFFAAAAAA);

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
        s.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
        s.setColour (juce::Slider::thumbColourId, juce::Colours::white);

        const auto image = render (102, 20, [&] (juce::Graphics& g) {
            laf.drawLinearSlider (g, 0, 0, 102, 20, 0.0f, 0.0f, 0.0f, juce::Slider::LinearBar, s);
        });
        const auto drawn = opaqueBounds (image, 0);
        EXPECT_EQ (juce::Range<int> (drawn.getX(), drawn.getRight()), c.bar) << c.start << " " << c.end << " " << c.value;
    }
}
} // namespace norvo::test
