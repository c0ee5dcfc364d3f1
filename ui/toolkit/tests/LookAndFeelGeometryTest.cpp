/*
 * Checks the numbers that looks and drawing helpers compute for layout: menu item sizes, label and
 * editor bounds, popup target areas, fitted paths and pixel ranges. All but the last test walk
 * through a table of cases and compare a computed value with a literal one. The last test draws
 * instead, and compares a slider's pixels with those of plain text.
 */
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "tests/support/ImageCompare.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/toolkit/views/DrawingHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo::test
{
namespace
{
struct FontSizedLookAndFeel : public PopupLookAndFeel
{
    explicit FontSizedLookAndFeel (float height) { font = font.withHeight (height); }
};

struct Row : public juce::PropertyComponent
{
    Row (int w, int h) : juce::PropertyComponent ("row", h) { setSize (w, h); }
    void refresh() override {}
};
} // namespace

TEST (LookAndFeelGeometryTest, PopupItemsAreAtLeastEighteenHigh)
{
    struct Case
    {
        float fontHeight;
        int standard;
        bool separator;
        int expectedHeight;
    };

    // The heights fit 1.3 times the font height, rounded (14 gives 18.2 and so 18, 20 gives 26),
    // raised to the standard height where that is larger, as with 24. A separator takes half the
    // standard height, 24 to 12, or 10 when the standard is 0.
    const Case cases[] = {
        { 14.0f, 12, false, 18 },
        { 14.0f, 0, false, 18 },
        { 20.0f, 0, false, 26 },
        { 14.0f, 24, false, 24 },
        { 14.0f, 24, true, 12 },
        { 14.0f, 0, true, 10 },
    };

    for (const auto& c : cases)
    {
        FontSizedLookAndFeel laf (c.fontHeight);
        int w = 0, h = 0;
        laf.getIdealPopupMenuItemSize ("Item", c.separator, c.standard, w, h);
        EXPECT_EQ (h, c.expectedHeight) << c.fontHeight << " " << c.standard << " " << c.separator;
        EXPECT_GT (w, c.separator ? 49 : 2 * h);
    }
}

TEST (LookAndFeelGeometryTest, ComboBoxLabelsSitByTheBoxHeight)
{
    GlobalNorvoLookAndFeel laf;

    // The inset above and below changes at a box height of 20: 19 leaves 19 - 2 * 2 = 15 for the
    // label, 20 leaves 20 - 2 * 5 = 10. Across, the label ends at 5 + 75 = 80 in each case, 20
    // pixels before the right edge.
    for (const auto& [height, expected] : { std::pair { 19, juce::Rectangle<int> (5, 2, 75, 15) },
                                            std::pair { 20, juce::Rectangle<int> (5, 5, 75, 10) },
                                            std::pair { 30, juce::Rectangle<int> (5, 5, 75, 20) } })
    {
        juce::ComboBox box;
        box.setSize (100, height);
        juce::Label label;
        laf.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), expected) << height;
    }
}

TEST (LookAndFeelGeometryTest, PopupAlignmentMovesTheMenuByTheScaledBox)
{
    GlobalNorvoLookAndFeel laf;
    juce::Component parent;
    parent.setBounds (0, 0, 400, 400);
    juce::ComboBox box;
    parent.addAndMakeVisible (box);
    box.setBounds (50, 60, 100, 20);
    box.setTransform (juce::AffineTransform::scale (2.0f));
    juce::Label label;

    // Read before the property is set, so it is the base that the moves are added to. The box is
    // 100 by 20 at scale 2, hence steps of 200 across and 40 up.
    const auto plain = laf.getOptionsForComboBoxPopupMenu (box, label).getTargetScreenArea();

    struct Case
    {
        const char* alignment;
        juce::Point<int> move;
    };

    const Case cases[] = {
        { "", { 0, 0 } },
        { "top", { 0, -40 } },
        { "topRight", { 200, -40 } },
        { "bottomRight", { 200, 0 } },
        { "middle", { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        box.getProperties().set ("popupAlignment", c.alignment);
        const auto area = laf.getOptionsForComboBoxPopupMenu (box, label).getTargetScreenArea();
        EXPECT_EQ (area, plain + c.move) << c.alignment;
    }
}

TEST (LookAndFeelGeometryTest, PropertyRowsGiveTheirEditorWhatTheNameColumnLeaves)
{
    NvPropertyPanelLookAndFeel panel;
    GlobalNorvoLookAndFeel global;

    struct Case
    {
        juce::LookAndFeel* laf;
        int width, height;
        juce::Rectangle<int> expected;
    };

    // The name column is a third of the row, which the panel look caps at 110: 300 gives 100, but
    // 600 gives 110 and leaves 600 - 110 - 1 = 489. The global look gives the full third, 200 of
    // 600, and keeps 22 free on the right.
    const Case cases[] = {
        { &panel, 600, 25, { 110, 1, 489, 22 } },
        { &panel, 300, 25, { 100, 1, 199, 22 } },
        { &global, 600, 20, { 200, 1, 378, 17 } },
    };

    for (const auto& c : cases)
    {
        Row row (c.width, c.height);
        EXPECT_EQ (c.laf->getPropertyComponentContentPosition (row), c.expected) << c.width;
    }
}

TEST (LookAndFeelGeometryTest, PathsFitCentredOrStayWhenTheNumbersAreNoNumbers)
{
    juce::Path tall;
    tall.addRectangle (0.0f, 0.0f, 10.0f, 20.0f);
    auto fitted = tall;
    // The smaller of the two factors wins, 100 / 20 = 5 against 100 / 10 = 10, so the path becomes
    // 50 by 100 and the spare 50 across is split into 25 on either side.
    scalePathToFit (fitted, { 0.0f, 0.0f }, { 100.0f, 100.0f });
    EXPECT_EQ (fitted.getBounds(), juce::Rectangle<float> (25.0f, 0.0f, 50.0f, 100.0f));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    juce::Path broken;
    broken.startNewSubPath (0.0f, 0.0f);
    broken.lineTo (nan, 5.0f);

    struct Case
    {
        juce::Path path;
        juce::Point<float> topLeft, size;
    };

    const Case unchanged[] = {
        { tall, { 0.0f, 0.0f }, { inf, 100.0f } },
        { tall, { nan, 0.0f }, { 100.0f, 100.0f } },
        { tall, { 0.0f, 0.0f }, { 0.0f, 100.0f } },
        { broken, { 0.0f, 0.0f }, { 100.0f, 100.0f } },
    };

    for (const auto& c : unchanged)
    {
        auto p = c.path;
        scalePathToFit (p, c.topLeft, c.size);
        // Compared as text because NaN is unequal to itself, so the coordinates of the broken path
        // would not match even when untouched.
        EXPECT_EQ (p.toString(), c.path.toString());
    }
}

TEST (LookAndFeelGeometryTest, AllowedSampleRangesBecomePixelRangesOrNoConstraint)
{
    struct Case
    {
        juce::Range<int> left, right;
        double length;
        bool constrained;
        juce::Range<int> leftPixels, rightPixels;
    };

    // With 200 pixels for a length of 1000, a sample takes 0.2 pixels: 500 lands on 100, 301 on
    // 60.2 and so 60, 999 on 199.8 and so 200, and 2000 is cut to the width. Two empty ranges, or
    // a length that is not above 1 (NaN included), give no constraint.
    const Case cases[] = {
        { { 0, 500 }, { 500, 2000 }, 1000.0, true, { 0, 100 }, { 100, 200 } },
        { { 300, 301 }, { 999, 2000 }, 1000.0, true, { 60, 60 }, { 200, 200 } },
        { { 0, 0 }, { 5, 5 }, 1000.0, false, {}, {} },
        { { 0, 10 }, { 10, 20 }, 1.0, false, {}, {} },
        { { 0, 10 }, { 10, 20 }, 0.5, false, {}, {} },
        { { 0, 10 }, { 10, 20 }, std::numeric_limits<double>::quiet_NaN(), false, {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto r = getAllowedPixelRanges (c.left, c.right, c.length, 1.0, 200);
        EXPECT_EQ (r.constrained, c.constrained) << c.length;

        if (c.constrained)
        {
            EXPECT_EQ (r.leftEdge, c.leftPixels);
            EXPECT_EQ (r.rightEdge, c.rightPixels);
        }
    }
}

TEST (LookAndFeelGeometryTest, ATwoValueSliderWithoutIntervalWritesWholeNumbers)
{
    GlobalNorvoLookAndFeel laf;
    juce::Slider s (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    s.setRange (0.0, 10.0, 0.0);
    s.setMinAndMaxValues (1.25, 3.5, juce::dontSendNotification);
    s.setSize (120, 20);
    s.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);

    // Draws the reference picture. The comparison is pixel for pixel, so font, size, colour and
    // centring must all agree with the look. The values 1.25 and 3.5 round to 1 and 4.
    const auto textOnly = [&] (const juce::String& text) {
        return render (120, 20, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (ToolkitFonts::latoRegular (13.0f));
            g.drawText (text, 0, 0, 120, 20, juce::Justification::centred, false);
        });
    };

    // The bar and frame colours are transparent, so only the text is left.
    for (auto id : { juce::Slider::backgroundColourId, juce::Slider::thumbColourId, juce::Slider::trackColourId })
        s.setColour (id, juce::Colours::transparentBlack);

    const auto drawn = render (120, 20, [&] (juce::Graphics& g) {
        laf.drawLinearSlider (g, 0, 0, 120, 20, 0.0f, 10.0f, 40.0f, juce::Slider::TwoValueHorizontal, s);
    });

    EXPECT_TRUE (brindle::test::samePixels (drawn, textOnly ("1 - 4")));
}
} // namespace norvo::test
