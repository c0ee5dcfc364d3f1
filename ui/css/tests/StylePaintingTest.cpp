/*
 * Paints into software images and checks single pixels against geometry worked out by hand. Some
 * tests draw a sheet directly through StylePainter, some call the draw methods of
 * StyleSheetLookAndFeel, and some let a whole component paint itself. Rules are set on a TestRoot
 * and reach a component only while it lies under that root. A look given to a component has to
 * outlive that use, so it is taken off again before the test ends. The rest covers BorderPanel,
 * the image component, cached shadows, and values too large or too odd to draw.
 */
#include "ui/css/FlexboxComponent.h"
#include "ui/css/StyleSheetLookAndFeel.h"
#include "ui/css/tests/CssTestSupport.h"
#include "ui/css/widgets/BorderPanel.h"
#include "ui/css/widgets/ImageComponentWithMouseCallback.h"
#include "ui/toolkit/dataeditors/SliderPack.h"

#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// Alpha is in the top byte. The last one is fully transparent, which is what an untouched pixel of
// blank() reads as.
constexpr juce::uint32 red = 0xFFFF0000u, green = 0xFF00FF00u, clear = 0u;

// The rasteriser leaves the last pixel of an edge a few steps short of full coverage.
bool nearly (juce::uint32 a, juce::uint32 b)
{
    // Compares the four 8-bit channels separately: 0xFC against 0xFF differs by 3 and passes, 0xFB
    // fails. Comparing the whole numbers would let a small difference in alpha outweigh everything
    // else.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs ((int) ((a >> shift) & 0xFF) - (int) ((b >> shift) & 0xFF)) > 3)
            return false;

    return true;
}

juce::Image blank (int w, int h)
{
    // The flag clears the pixels, which the checks for untouched areas rely on. The software type
    // keeps the image in plain memory, independent of the platform's own image format.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

juce::Image paintOf (juce::Component& c)
{
    auto image = blank (c.getWidth(), c.getHeight());
    juce::Graphics g (image);
    // Paints the children too and ignores the component's own alpha. The component needs no
    // window, but it must have a size, because the image is made from it.
    c.paintEntireComponent (g, true);
    return image;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (argbAt (image, x, y) != clear)
                return false;

    return true;
}

juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> at)
{
    // The same point serves as the current and as the mouse-down position, and the event is marked
    // as not dragged: a single plain click, in the coordinates of the component.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false };
}
} // namespace

TEST (StylePainterTest, ABorderStrokesHalfInsideAndBorderBoxFillsInsideTheBorder)
{
    TestRoot root;

    // With content-box the fill runs under the transparent border, so the corner is red. With
    // border-box it starts inside the border and the corner stays clear. Pixel (1, 1) is the first
    // one inside a 1 px border and is red both ways.
    for (const auto& [sizing, corner, inner] : { std::tuple { "content-box", red, red }, { "border-box", clear, red } })
    {
        // A transparent border shows what the fill covers under it.
        auto sheet = rule ("div", { { "background-color", "0xFFFF0000" }, { "border-width", "1px" }, { "border-color", "0x00000000" }, { "box-sizing", sizing } });
        auto image = blank (20, 20);
        {
            juce::Graphics g (image);
            StylePainter painter (root, nullptr);
            painter.drawBackground (g, sheet, PseudoElementType::None, { 20.0f, 20.0f });
        }
        EXPECT_TRUE (nearly (argbAt (image, 0, 0), corner)) << sizing;
        EXPECT_TRUE (nearly (argbAt (image, 19, 10), corner)) << sizing;
        EXPECT_EQ (argbAt (image, 1, 1), inner) << sizing;
        // The far end of the inside: a 20 px box with a 1 px border has its inner pixels from 1 to
        // 18.
        EXPECT_EQ (argbAt (image, 18, 18), inner) << sizing;
    }

    auto stroked = rule ("div", { { "border-width", "1px" }, { "border-color", "0xFF00FF00" } });
    auto image = blank (20, 20);
    {
        juce::Graphics g (image);
        StylePainter painter (root, nullptr);
        painter.drawBackground (g, stroked, PseudoElementType::None, { 20.0f, 20.0f });
    }
    // The 1 px stroke of the 19 × 19 outline at 0.5 covers exactly the outer pixel ring.
    EXPECT_TRUE (nearly (argbAt (image, 0, 0), green));
    EXPECT_TRUE (nearly (argbAt (image, 19, 19), green));
    // The rule has no background colour, so the inside of the ring must stay untouched.
    EXPECT_EQ (argbAt (image, 1, 1), clear);
}

// The transform of a box stays on the graphics after its background, so the text drawn next
// follows it: a pressed button's scale shrinks its label with its box.
TEST (StylePainterTest, ATransformStaysAppliedSoTheLabelFollowsTheBox)
{
    TestRoot root;
    StyleSheetLookAndFeel laf (root);
    juce::TextButton button ("MMMM");
    button.setLookAndFeel (&laf);
    root.addAndMakeVisible (button);
    button.setBounds (0, 0, 200, 60);

    auto inkWidth = [&] (const char* transform) {
        // Replaces all sheets of the root before each painting, so the two measurements differ
        // only in the transform.
        root.setStyleSheets ({ rule ("button", { { "color", "0xFF00FF00" }, { "font-size", "40px" }, { "transform", transform } }) });
        const auto image = paintOf (button);
        // Start values that the first ink pixel replaces on both sides. Without ink the result is
        // -1 - 200 + 1 = -200, which the ASSERT_GT below rejects.
        int left = image.getWidth(), right = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getGreen() > 128)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        return right - left + 1;
    };

    const auto full = inkWidth ("none");
    const auto half = inkWidth ("scale(0.5)");
    // Makes sure there is a label to measure; without it, two empty or tiny results could agree by
    // chance.
    ASSERT_GT (full, 40);
    EXPECT_NEAR (half, full / 2, 4);
    button.setLookAndFeel (nullptr);

    auto sheet = rule ("div", { { "background-color", "0xFFFF0000" }, { "transform", "translate(10px, 10px)" } });
    auto image = blank (40, 40);
    juce::Graphics g (image);
    {
        StylePainter painter (root, nullptr);
        // The 10 × 10 box lands on 10 to 20. The painter is gone after this block, but the
        // Graphics keeps the shift, so the 4 × 4 fill at the origin that follows covers 10 to 14
        // and leaves (2, 2) empty.
        painter.drawBackground (g, sheet, PseudoElementType::None, { 0.0f, 0.0f, 10.0f, 10.0f });
    }
    g.setColour (juce::Colours::lime);
    g.fillRect (0, 0, 4, 4);
    EXPECT_EQ (argbAt (image, 12, 12), green) << "a fill after the box is moved by its transform";
    EXPECT_EQ (argbAt (image, 2, 2), clear);
}

TEST (StylePainterTest, FitsImagesAndDrawsOnlyDecorationsForAnImageWithoutPixels)
{
    TestRoot root;
    StyleSheetLookAndFeel laf (root);
    ImageComponentWithMouseCallback view;
    view.setLookAndFeel (&laf);
    root.addAndMakeVisible (view);
    view.setBounds (0, 0, 100, 100);
    view.image = blank (200, 100);
    view.image.clear (view.image.getBounds(), juce::Colours::lime);

    struct Case
    {
        const char* fit;
        // The fitted image is centred, so the colour expected at y = 10 also holds at 90, and the
        // one at 30 also at 70.
        juce::uint32 at10, at30;
    };

    // 200 × 100 into 100 × 100: contain and scale-down (0, 25, 100, 50), cover the whole box.
    for (const auto& c : { Case { "contain", clear, green }, Case { "scale-down", clear, green }, Case { "cover", green, green } })
    {
        root.setStyleSheets ({ rule ("img", { { "object-fit", c.fit } }) });
        const auto image = paintOf (view);
        EXPECT_EQ (argbAt (image, 50, 10), c.at10) << c.fit;
        EXPECT_EQ (argbAt (image, 50, 30), c.at30) << c.fit;
        EXPECT_EQ (argbAt (image, 50, 70), c.at30) << c.fit;
        EXPECT_EQ (argbAt (image, 50, 90), c.at10) << c.fit;
    }

    root.setStyleSheets ({ rule ("img", { { "object-fit", "contain" }, { "border-width", "2px" }, { "border-color", "0xFFFF0000" } }) });
    auto image = blank (100, 100);
    {
        juce::Graphics g (image);
        StylePainter painter (root, &view);
        // A default-constructed juce::Image has no pixels. The sheet's border must be drawn all
        // the same, and nothing in the middle.
        painter.drawImage (g, juce::Image(), root.css.getForSelector (&view, Selector (ElementType::Image)), { 100.0f, 100.0f }, true);
    }
    EXPECT_EQ (argbAt (image, 0, 50), red) << "the border runs round the whole area";
    EXPECT_EQ (argbAt (image, 50, 50), clear);
    view.setLookAndFeel (nullptr);
}

TEST (StylePainterTest, HiddenBoxesPseudoBoxesThickBordersAndUnwatchedShadowsDrawAsTheirSheetSays)
{
    TestRoot root;
    juce::Component unwatched;
    root.addAndMakeVisible (unwatched);

    // Gives a sheet a green 10 × 10 ::before box. A null position leaves the property out, so the
    // box stays in the flow. The empty content is set on purpose: the box shows although there is
    // no text in it.
    auto withBefore = [] (std::initializer_list<std::pair<const char*, const char*>> own, const char* position) {
        auto s = rule ("div", own);
        for (auto [name, text] : { std::pair { "content", "" }, { "width", "10px" }, { "height", "10px" }, { "background-color", "0xFF00FF00" } })
            s->setPropertyValue ({ name, { 0, PseudoElementType::Before } }, text);
        if (position != nullptr)
            s->setPropertyValue ({ "position", { 0, PseudoElementType::Before } }, position);
        return s;
    };

    // Moves the shadow 15 px to the left. For the box at (15, 10) with a size of 20 × 20 it covers
    // x from 0 to 20, so (5, 20) is in the shadow but outside the box.
    const auto shadow = "t:outer;c:ff00ff00;p:[ -15px 0px 0px 0px ]|";

    struct Case
    {
        const char* what;
        StyleSheet::Ptr sheet;
        juce::Component* component;
        juce::Point<int> at;
        juce::uint32 expected;
    };

    // With margins of 10 the flowing box covers 10 to 20 and is read at (15, 15); the absolute one
    // covers 0 to 10 and is read at (5, 5). A 20 px border on both sides of a 40 px box leaves 40
    // - 2 * 20 = 0 px to fill.
    const Case cases[] = {
        { "display none hides the ::before box too", withBefore ({ { "display", "none" }, { "margin-left", "10px" }, { "margin-top", "10px" } }, nullptr), nullptr, { 15, 15 }, clear },
        { "a ::before box lies inside the margin", withBefore ({ { "margin-left", "10px" }, { "margin-top", "10px" } }, nullptr), nullptr, { 15, 15 }, green },
        { "an absolute ::before box lies in the area before the margin", withBefore ({ { "margin-left", "10px" }, { "margin-top", "10px" } }, "absolute"), nullptr, { 5, 5 }, green },
        { "a border of half the box leaves no fill", rule ("div", { { "background-color", "0xFFFF0000" }, { "border-width", "20px" }, { "border-color", "0x00000000" }, { "box-sizing", "border-box" } }), nullptr, { 20, 20 }, clear },
        { "without a component the watcher's own renderer shadows", rule ("div", { { "box-shadow", shadow } }), nullptr, { 5, 20 }, green },
        { "a component the watcher does not know gets no shadow", rule ("div", { { "box-shadow", shadow } }), &unwatched, { 5, 20 }, clear },
    };

    for (const auto& c : cases)
    {
        auto image = blank (40, 40);
        {
            juce::Graphics g (image);
            StylePainter painter (root, c.component);
            painter.useFixedState = true;
            // Shadow cases get a smaller box, which leaves room in the image for the shadow beside
            // it. The others use the full 40 × 40 image.
            painter.drawBackground (g, c.sheet, PseudoElementType::None, c.sheet->hasProperty (PseudoElementType::None, "box-shadow") ? juce::Rectangle<float> (15.0f, 10.0f, 20.0f, 20.0f) : juce::Rectangle<float> (40.0f, 40.0f));
        }
        EXPECT_EQ (argbAt (image, c.at.x, c.at.y), c.expected) << c.what;
    }
}

TEST (StylePainterTest, TextGivesWayToAFlowingBeforeBoxOnly)
{
    TestRoot root;

    struct Case
    {
        const char* width;
        const char* position;
        int firstInk; // -1: no ink at all
    };

    // In an area 100 px wide, a flowing box of 20 px moves the text start to 20, an absolute one
    // takes no room, and one of 120 px leaves no width for text.
    for (const auto& c : { Case { "20px", nullptr, 20 }, Case { "20px", "absolute", 0 }, Case { "120px", nullptr, -1 } })
    {
        auto sheet = rule ("div", { { "color", "0xFF00FF00" }, { "text-align", "left" }, { "font-size", "30px" } });
        sheet->setPropertyValue ({ "content", { 0, PseudoElementType::Before } }, "");
        sheet->setPropertyValue ({ "width", { 0, PseudoElementType::Before } }, c.width);
        if (c.position != nullptr)
            sheet->setPropertyValue ({ "position", { 0, PseudoElementType::Before } }, c.position);

        auto image = blank (100, 40);
        {
            juce::Graphics g (image);
            StylePainter painter (root, nullptr);
            // A row of upright bars puts its first ink close to the left edge of the text, which
            // makes the start position measurable.
            painter.drawText (g, "|||", sheet, PseudoElementType::None, 0, { 100.0f, 40.0f }, true);
        }

        int first = -1;
        // Goes column by column, so the first hit is the leftmost ink; the outer condition ends
        // the search after that column.
        for (int x = 0; x < 100 && first < 0; ++x)
            for (int y = 0; y < 40; ++y)
                if (image.getPixelAt (x, y).getGreen() > 100)
                    first = x;

        if (c.firstInk < 0)
            EXPECT_EQ (first, -1) << c.width;
        else
            EXPECT_NEAR (first, c.firstInk, 6) << c.width << (c.position != nullptr ? " absolute" : "");
    }
}

TEST (StylePainterTest, AShorterShadowListDropsTheRenderersBeyondIt)
{
    TestRoot root;
    juce::Component box;
    root.addAndMakeVisible (box);
    // Around the box at 30 to 50 the three shadows cover 15 to 35 on the left, 45 to 65 on the
    // right and 45 to 65 below. The points read at 20, 60 and 60 each lie in just one of them.
    auto three = rule ("div", { { "box-shadow", "t:outer;c:ff00ff00;p:[ -15px 0px 0px 0px ]|t:outer;c:ff00ff00;p:[ 15px 0px 0px 0px ]|"
                                                "t:outer;c:ff00ff00;p:[ 0px 15px 0px 0px ]|" } });
    auto one = rule ("div", { { "box-shadow", "t:outer;c:ff00ff00;p:[ -15px 0px 0px 0px ]|" } });
    // The watcher has to know the component first, since one it does not know gets no shadow.
    root.stateWatcher.checkChanges (&box, -1, one, 0);

    auto paint = [&] (StyleSheet::Ptr sheet) {
        auto image = blank (80, 80);
        juce::Graphics g (image);
        StylePainter painter (root, &box);
        painter.useFixedState = true;
        painter.drawBackground (g, sheet, PseudoElementType::None, { 30.0f, 30.0f, 20.0f, 20.0f });
        return image;
    };

    // The long list has to be painted first. The renderers stay with the watcher between
    // paintings, and only then could the second and third show up again under the short list.
    auto before = paint (three);
    EXPECT_EQ (argbAt (before, 20, 40), green);
    EXPECT_EQ (argbAt (before, 60, 40), green);
    EXPECT_EQ (argbAt (before, 40, 60), green);

    auto after = paint (one);
    EXPECT_EQ (argbAt (after, 20, 40), green);
    EXPECT_EQ (argbAt (after, 60, 40), clear);
    EXPECT_EQ (argbAt (after, 40, 60), clear);
    EXPECT_EQ (root.stateWatcher.getShadowRenderer (&box, -1, StateWatcher::OuterBox)->getNumShadows(), 1);
}

TEST (StyleSheetLookAndFeelTest, WithoutARootAboveAWidgetItPaintsAsTheGlobalLook)
{
    TestRoot root;
    root.setStyleSheets ({ rule ("button", { { "background-color", "0xFFFF0000" } }) });
    StyleSheetLookAndFeel styled (root);
    GlobalNorvoLookAndFeel global;

    // A plain component without a root above it, so the styled look finds no sheets for its child.
    juce::Component outside;
    juce::TextButton a ("OK"), b ("OK");
    outside.addAndMakeVisible (a);
    outside.addAndMakeVisible (b);
    a.setBounds (0, 0, 80, 24);
    b.setBounds (0, 0, 80, 24);
    a.setLookAndFeel (&styled);
    b.setLookAndFeel (&global);

    // Both buttons have the same text and size, so any differing pixel comes from the look.
    EXPECT_TRUE (brindle::test::samePixels (paintOf (a), paintOf (b)));

    // Adding the button here takes it away from its former parent. The look stays the same; only
    // the place in the hierarchy changes.
    root.addAndMakeVisible (a);
    EXPECT_EQ (argbAt (paintOf (a), 4, 4), red) << "under the root the rule paints it";
    a.setLookAndFeel (nullptr);
    b.setLookAndFeel (nullptr);
}

TEST (StyleSheetLookAndFeelTest, WritesProgressAndSliderValuesForTheSheet)
{
    TestRoot root;
    root.setStyleSheets ({ rule ("progress", { { "background-color", "0xFF000000" } }),
                           rule (".knob", { { "background-color", "0xFF000000" } }) });
    StyleSheetLookAndFeel laf (root);

    double progress = 1.0 / 3.0;
    juce::ProgressBar bar (progress);
    root.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 100, 20);
    auto image = blank (100, 20);
    juce::Graphics g (image);
    // The draw method is called directly, because writing the variable is a side effect of
    // drawing. A third is written as a percentage with four decimals.
    laf.drawProgressBar (g, bar, 100, 20, progress, {});
    EXPECT_EQ (root.css.getForComponent (&bar)->getVariables()->getProperty ("progress").toString(), "33.3333%");

    struct Case
    {
        juce::Slider::SliderStyle style;
        double min, max, value, skew;
        const char* expected;
    };

    // A linear slider writes its skewed position: 0.5 to the power 0.5 is 0.7071. A rotary one
    // writes the plain share of the range, 0.5. A range from 2 to 2 has no length to divide by and
    // gives 0.
    for (const auto& c : { Case { juce::Slider::LinearHorizontal, 0.0, 1.0, 0.5, 0.5, "0.7071" },
                           Case { juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 1.0, 0.5, 0.5, "0.5000" },
                           Case { juce::Slider::LinearHorizontal, 2.0, 2.0, 2.0, 1.0, "0" } })
    {
        juce::Slider s;
        s.getProperties().set ("class", "knob");
        s.setSliderStyle (c.style);
        s.setRange (c.min, c.max);
        s.setValue (c.value, juce::dontSendNotification);
        s.setSkewFactor (c.skew);
        root.addAndMakeVisible (s);
        s.setBounds (0, 0, 60, 60);

        // The positions passed in are 0 throughout, so the expected values can come only from the
        // slider itself.
        if (c.style == juce::Slider::LinearHorizontal)
            laf.drawLinearSlider (g, 0, 0, 60, 60, 0.0f, 0.0f, 0.0f, c.style, s);
        else
            laf.drawRotarySlider (g, 0, 0, 60, 60, 0.0f, 0.0f, 1.0f, s);

        EXPECT_EQ (root.css.getForComponent (&s)->getVariables()->getProperty ("value").toString(), c.expected) << c.expected;
        // The slider ends with this round, and the next may stand at the same address, so what is
        // cached for this one is dropped first.
        root.css.clearCache (&s);
    }
}

TEST (StyleSheetLookAndFeelTest, PopupItemsAndHeaderColumnsPaintTheStatesTheyStandIn)
{
    constexpr juce::uint32 blue = 0xFF0000FFu, white = 0xFFFFFFFFu, grey = 0xFF808080u;
    TestRoot root;
    // Each state has a background of its own, so the pixel read tells which state the look chose:
    // ticked is Active, an item with a submenu is Root, a disabled item is Disabled, a section
    // header is Focus, and the last table column is Last.
    root.setStyleSheets ({ rule (".popup-item", { { "color", "0xFFFF0000" } }),
                           rule (".popup-item", { { "background-color", "0xFF00FF00" } }, PseudoClass::Focus),
                           rule (".popup-item", { { "background-color", "0xFFFF0000" } }, PseudoClass::Active),
                           rule (".popup-item", { { "background-color", "0xFF0000FF" } }, PseudoClass::Root),
                           rule (".popup-item", { { "background-color", "0xFFFFFFFF" } }, PseudoClass::Disabled),
                           rule ("th", { { "background-color", "0xFF808080" } }, PseudoClass::Last) });
    StyleSheetLookAndFeel laf (root);
    const juce::PopupMenu::Options options;

    auto paintItem = [&] (std::function<void (juce::PopupMenu::Item&)> setUp) {
        juce::PopupMenu::Item item ("x");
        setUp (item);
        auto image = blank (20, 11);
        juce::Graphics g (image);
        // Passed as not highlighted, so the state comes from the item's own flags alone.
        laf.drawPopupMenuItemWithOptions (g, { 20, 11 }, false, item, options);
        return image;
    };

    EXPECT_EQ (argbAt (paintItem ([] (auto& i) { i.isTicked = true; }), 1, 1), red);
    EXPECT_EQ (argbAt (paintItem ([] (auto& i) { i.subMenu = std::make_unique<juce::PopupMenu>(); }), 1, 1), blue);
    EXPECT_EQ (argbAt (paintItem ([] (auto& i) { i.isEnabled = false; }), 1, 1), white);

    // At a height of 11 the centred 1 px line falls on row 5, and row 3 stays empty.
    const auto separator = paintItem ([] (auto& i) { i.isSeparator = true; });
    EXPECT_EQ (argbAt (separator, 10, 5), red) << "a 1 px line in the text colour, centred";
    EXPECT_EQ (argbAt (separator, 10, 3), clear);

    auto header = blank (20, 11);
    {
        juce::Graphics g (header);
        laf.drawPopupMenuSectionHeaderWithOptions (g, { 20, 11 }, "x", options);
    }
    EXPECT_EQ (argbAt (header, 1, 1), green) << "a section header stands in the focus state";

    juce::TableHeaderComponent columns;
    root.addAndMakeVisible (columns);
    columns.addColumn ("a", 1, 50);
    columns.addColumn ("b", 2, 50);

    // Only the rule for the last column exists, so column 1 paints no background and column 2
    // paints grey.
    for (const auto& [id, expected] : { std::pair { 1, clear }, { 2, grey } })
    {
        auto image = blank (50, 20);
        juce::Graphics g (image);
        laf.drawTableHeaderColumn (g, columns, {}, id, 50, 20, false, false, 0);
        EXPECT_EQ (argbAt (image, 1, 1), expected) << "column " << id;
    }
}

TEST (StyleSheetLookAndFeelTest, APopupItemsSizePastAnIntIsHeldToWhatAMenuCanTake)
{
    for (const auto* size : { "1e30px", "-1e30px", "3e9px" })
    {
        TestRoot root;
        root.setStyleSheets ({ rule (".popup-item", { { "height", size }, { "padding-left", size } }) });
        StyleSheetLookAndFeel laf (root);
        // Starting at -1 makes an output that is never written fail the check for at least 0.
        int w = -1, h = -1;
        laf.getIdealPopupMenuItemSizeWithOptions ("x", false, 20, w, h, {});

        for (const int side : { w, h })
        {
            EXPECT_GE (side, 0) << size;
            EXPECT_LE (side, FlexboxComponent::maxLayoutSize) << size;
        }
    }
}

TEST (StyleSheetLookAndFeelTest, EditorsAndLabelsPaintByTheirRootAndEditingState)
{
    TestRoot root;
    root.setStyleSheets ({ rule (".name", { { "color", "0xFFFF0000" }, { "font-size", "30px" } }),
                           rule (".name", { { "background-color", "0xFF00FF00" } }, PseudoClass::Focus) });
    StyleSheetLookAndFeel laf (root);

    // Both editors have the same blue background and differ only in whether a root lies above
    // them.
    juce::TextEditor outside, inside;
    outside.setColour (juce::TextEditor::backgroundColourId, juce::Colours::blue);
    inside.setColour (juce::TextEditor::backgroundColourId, juce::Colours::blue);
    root.addAndMakeVisible (inside);

    for (auto* editor : { &outside, &inside })
    {
        editor->setSize (40, 20);
        auto image = blank (40, 20);
        juce::Graphics g (image);
        laf.fillTextEditorBackground (g, 40, 20, *editor);
        EXPECT_EQ (argbAt (image, 20, 10), editor == &inside ? 0xFF0000FFu : clear)
            << (editor == &inside ? "a root without a rule: the plain background" : "no root: nothing");
    }

    juce::Label label ({}, "MMMM");
    label.getProperties().set ("class", "name");
    label.setEditable (true);
    root.addAndMakeVisible (label);
    label.setBounds (0, 0, 120, 40);

    // Counts strongly red pixels with little green, so neither the green box of the focus state
    // nor an empty pixel is taken for text.
    auto redPixels = [] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getGreen() < 100 ? 1 : 0;
        return n;
    };

    auto paintLabel = [&] {
        auto image = blank (120, 40);
        juce::Graphics g (image);
        laf.drawLabel (g, label);
        return image;
    };

    const auto idle = paintLabel();
    EXPECT_GT (redPixels (idle), 0);
    EXPECT_EQ (argbAt (idle, 1, 1), clear);

    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    // drawLabel() paints only the label and not the editor lying on it as a child, so the missing
    // text is the decision of the look and not something covered up.
    const auto editing = paintLabel();
    EXPECT_EQ (redPixels (editing), 0) << "no text while the editor is open";
    EXPECT_EQ (argbAt (editing, 1, 1), green) << "the box in the focus state";
    // Closes the editor and discards its contents, so the label is not destroyed in the middle of
    // an edit.
    label.hideEditor (true);
}

TEST (StyleSheetLookAndFeelTest, WithoutAnItemRuleASubMenuOfDisabledItemsStillShowsItsArrow)
{
    TestRoot root;
    StyleSheetLookAndFeel laf (root);

    // Both pictures come from the same parent item; only the enabled flag of the one child in its
    // submenu differs.
    auto paintWith = [&] (bool enabledChild) {
        juce::PopupMenu sub;
        sub.addItem (1, "child", enabledChild);
        juce::PopupMenu::Item item ("parent");
        item.itemID = 5;
        item.subMenu = std::make_unique<juce::PopupMenu> (sub);
        auto image = blank (120, 24);
        juce::Graphics g (image);
        laf.drawPopupMenuItemWithOptions (g, { 120, 24 }, false, item, {});
        return image;
    };

    const auto enabled = paintWith (true), disabled = paintWith (false);

    for (int x = 90; x < 120; ++x)
        for (int y = 0; y < 24; ++y)
            ASSERT_EQ (argbAt (disabled, x, y), argbAt (enabled, x, y)) << x << ", " << y;
}

// A pack's sliders never hold the mouse themselves: the pack says which one is hovered or dragged.
TEST (StyleSheetLookAndFeelTest, ASliderInAPackTakesItsHoverAndActiveStateFromThePack)
{
    TestRoot root;
    root.setStyleSheets ({ rule (".bar", { { "background-color", "0xFF000000" } }),
                           rule (".bar", { { "background-color", "0xFF00FF00" } }, PseudoClass::Hover),
                           rule (".bar", { { "background-color", "0xFFFF0000" } }, PseudoClass::Hover | PseudoClass::Active) });
    StyleSheetLookAndFeel laf (root);
    SliderPack pack;
    root.addAndMakeVisible (pack);
    // Four pixels for each of 128 sliders, so x = 6 falls in slider 1, from 4 to 8, and x = 10 in
    // slider 2, from 8 to 12.
    pack.setBounds (0, 0, 128 * 4, 100);

    // The rules match by class, which is read from the component's properties, so each slider
    // needs it before it is drawn.
    for (int i = 0; i < pack.getNumSliders(); ++i)
        pack.getSlider (i)->getProperties().set ("class", "bar");

    // Draws one slider into an image of its own, away from the pack, so the colour depends only on
    // the state found for that slider.
    auto colourOf = [&] (int index) {
        auto image = blank (4, 100);
        juce::Graphics g (image);
        laf.drawLinearSlider (g, 0, 0, 4, 100, 0.0f, 0.0f, 0.0f, juce::Slider::LinearBarVertical, *pack.getSlider (index));
        return argbAt (image, 2, 2);
    };

    pack.mouseMove (mouseEventOn (pack, { 6.0f, 50.0f }));
    EXPECT_EQ (colourOf (1), green) << "the slider under the mouse";
    EXPECT_EQ (colourOf (0), 0xFF000000u);

    // While slider 2 is dragged, slider 1 goes back to its plain colour although the last mouse
    // move was over it.
    pack.mouseDown (mouseEventOn (pack, { 10.0f, 50.0f }));
    EXPECT_EQ (colourOf (2), red) << "the slider being dragged";
    EXPECT_EQ (colourOf (1), 0xFF000000u) << "hovered but not dragged";
    pack.mouseUp (mouseEventOn (pack, { 10.0f, 50.0f }));
}

TEST (StyleSheetLookAndFeelTest, AComboBoxWithoutASheetKeepsItsText)
{
    TestRoot root;
    StyleSheetLookAndFeel laf (root);
    juce::ComboBox box;
    box.addItem ("First", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setLookAndFeel (&laf);
    root.addAndMakeVisible (box);
    box.setBounds (0, 0, 120, 24);

    // The combo box keeps its label as a private child, so it is searched for among the children;
    // null means that there is none.
    auto labelOf = [&box]() -> juce::Label* {
        for (auto* c : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                return l;
        return nullptr;
    };

    ASSERT_NE (labelOf(), nullptr);
    EXPECT_TRUE (labelOf()->isVisible());

    root.setStyleSheets ({ rule ("select", { { "background-color", "0xFF000000" } }) });
    // The look places the label when the box is laid out, so the layout is run again by hand to
    // take up the new sheet.
    box.resized();
    EXPECT_FALSE (labelOf()->isVisible()) << "with a sheet the text is drawn by the look";
    box.setLookAndFeel (nullptr);
}

TEST (StyleSheetLookAndFeelTest, LeavesScrollButtonsOutlinesAndEmptyComboTextToTheSheets)
{
    TestRoot root;
    StyleSheetLookAndFeel laf (root);
    juce::ScrollBar bar (true);
    bar.setBounds (0, 0, 10, 80);
    double progress = 0.5;
    juce::ProgressBar progressBar (progress);

    EXPECT_FALSE (laf.areScrollbarButtonsVisible());
    EXPECT_EQ (laf.getScrollbarButtonSize (bar), 0);
    EXPECT_EQ (laf.getScrollbarEffect(), nullptr);
    EXPECT_EQ (laf.getDefaultScrollbarWidth(), 13);
    EXPECT_FALSE (laf.isProgressBarOpaque (progressBar));

    // The smallest thumb is twice the shorter side of the bar: 10 gives 20 and 6 gives 12,
    // whichever way the bar lies.
    for (const auto& [w, h, minimum] : { std::tuple { 10, 80, 20 }, { 80, 6, 12 } })
    {
        bar.setSize (w, h);
        EXPECT_EQ (laf.getMinimumScrollbarThumbSize (bar), minimum) << w << " x " << h;
    }

    juce::ComboBox box;
    box.setTextWhenNothingSelected ("Choose one");
    box.setBounds (0, 0, 120, 24);
    juce::Label label;
    juce::TextEditor editor;
    editor.setBounds (0, 0, 40, 20);

    // No sheet is set at this point. Each of these hooks has to leave the image untouched and not
    // fall back on a built-in drawing.
    const std::vector<std::pair<const char*, std::function<void (juce::Graphics&)>>> drawings {
        { "scroll-bar button", [&] (juce::Graphics& g) { laf.drawScrollbarButton (g, bar, 20, 20, 0, true, true, true); } },
        { "text-editor outline", [&] (juce::Graphics& g) { laf.drawTextEditorOutline (g, 40, 20, editor); } },
        { "nothing-selected text", [&] (juce::Graphics& g) { laf.drawComboBoxTextWhenNothingSelected (g, box, label); } },
    };

    for (const auto& [what, draw] : drawings)
    {
        auto image = blank (120, 24);
        {
            juce::Graphics g (image);
            draw (g);
        }
        EXPECT_TRUE (isBlank (image)) << what;
    }

    // The combo box takes the font of the popup menu, both without a rule and with one for the
    // items.
    EXPECT_EQ (laf.getComboBoxFont (box).toString(), laf.getPopupMenuFont().toString());
    root.setStyleSheets ({ rule (".popup-item", { { "font-size", "23px" } }) });
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), laf.getPopupMenuFont().getHeight());
}

TEST (BorderPanelTest, APopupsCloseButtonSitsTopRightAndCallsItsCallbackOnce)
{
    BorderPanel panel (nullptr);
    panel.isPopupPanel = true;
    panel.setSize (200, 100);
    panel.resized();
    // 200 - 24 = 176: the button sits flush with the top and right edges.
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (176, 0, 24, 24));

    int calls = 0;
    panel.onClose = [&calls] { ++calls; };
    const auto at = panel.closeButton.getLocalBounds().getCentre().toFloat();
    // Goes through the base class because there the mouse handlers are public. A press followed by
    // a release inside the button makes one click.
    juce::Component& button = panel.closeButton;
    button.mouseDown (mouseEventOn (button, at));
    button.mouseUp (mouseEventOn (button, at));
    EXPECT_EQ (calls, 1);

    panel.isPopupPanel = false;
    // Changing the flag alone does not hide the button in this test; the layout is run again after
    // it.
    panel.resized();
    EXPECT_FALSE (panel.closeButton.isVisible());
}

TEST (BorderPanelTest, PaintsItsPlainLookWithTheGradientOverTheWholeHeight)
{
    BorderPanel panel (nullptr);
    panel.setSize (40, 40);
    panel.borderSize = 0.0f;
    // Both ends of the gradient are the same red, so the colour is known at each point and the two
    // corners show that the fill spans the full height.
    panel.colour1 = juce::Colours::red;
    panel.colour2 = juce::Colours::red;
    const auto flat = paintOf (panel);
    EXPECT_EQ (argbAt (flat, 0, 0), red);
    EXPECT_EQ (argbAt (flat, 39, 39), red);

    panel.borderSize = 2.0f;
    panel.borderColour = juce::Colours::lime;
    const auto bordered = paintOf (panel);
    // x = 1 lies within the 2 px border, and (20, 20) well inside the fill.
    EXPECT_EQ (argbAt (bordered, 1, 20), green);
    EXPECT_EQ (argbAt (bordered, 20, 20), red);
}

// A popup keeps 12 pixels free around a bordered fill, not around a fill of the whole clip, and
// one too small for its margin paints nothing; a paint routine that recorded nothing leaves an
// opaque panel black.
TEST (BorderPanelTest, APopupsMarginAndAnEmptyPaintRoutine)
{
    // A width of 24 minus two margins of 12 leaves nothing. At 40 × 40 the bordered fill keeps 12
    // to 28, so 20 is red and 5 is clear. A width of 30 leaves 6 px, too little for a border of
    // 10.
    const struct
    {
        int w, h;
        float border;
        juce::Point<int> at;
        juce::uint32 expected;
    } cases[] = {
        { 40, 40, 0.0f, { 0, 39 }, red },
        { 24, 40, 0.0f, { 5, 30 }, clear },
        { 40, 40, 2.0f, { 20, 20 }, red },
        { 40, 40, 2.0f, { 5, 20 }, clear },
        { 30, 60, 10.0f, { 15, 30 }, clear },
    };

    for (const auto& c : cases)
    {
        BorderPanel panel (nullptr);
        panel.isPopupPanel = true;
        panel.borderSize = c.border;
        // Fill and border share one colour, so the check asks only whether a pixel was painted and
        // not by which of the two.
        panel.colour1 = panel.colour2 = panel.borderColour = juce::Colours::red;
        panel.setSize (c.w, c.h);
        EXPECT_EQ (argbAt (paintOf (panel), c.at.x, c.at.y), c.expected) << c.w << " " << c.border << " " << c.at.toString();
        EXPECT_TRUE (panel.closeButton.isVisible());
    }

    DrawActions::Handler nothingRecorded;
    // Flushed without any recorded action, so the panel has a handler but nothing to draw from it.
    // The handler is declared outside the loop because the panels use its address.
    nothingRecorded.flush();

    for (const auto opaque : { true, false })
    {
        BorderPanel panel (&nothingRecorded);
        panel.isUsingCustomPaintRoutine = true;
        panel.setOpaque (opaque);
        panel.setSize (20, 20);
        EXPECT_EQ (argbAt (paintOf (panel), 10, 10), opaque ? 0xFF000000u : clear) << opaque;
    }
}

TEST (ImageComponentTest, AStripOffsetOf150DrawsSourceRows150To199)
{
    ImageComponentWithMouseCallback view;
    view.setSize (50, 25);
    // Counted in rows of the source image. The view is half as wide as the image, so its 25 rows
    // show 50 source rows, 150 to 199.
    view.offset = 150;
    view.image = blank (100, 300);

    // Each source row's red channel is its own row number.
    for (int y = 0; y < 300; ++y)
        view.image.clear ({ 0, y, 100, 1 }, juce::Colour ((juce::uint8) juce::jmin (255, y), 0, 0));

    const auto image = paintOf (view);
    // Each view row blends two source rows, the first one 150 and 151, hence the tolerance of 2.
    // All rows shown lie below 255, where the red channel stops counting.
    EXPECT_NEAR (image.getPixelAt (25, 0).getRed(), 151, 2);
    EXPECT_NEAR (image.getPixelAt (25, 24).getRed(), 199, 2);
}

TEST (ImageComponentTest, ItsAlphaIsHeldBetweenNothingAndOpaque)
{
    ImageComponentWithMouseCallback view;
    view.setSize (10, 10);
    view.image = blank (10, 10);
    view.image.clear (view.image.getBounds(), juce::Colours::red);

    // 1.5 is held to opaque, -0.2 to nothing, and 0.5 gives 127.5, which the tolerance of 1
    // accepts as 127 or 128.
    for (const auto& [alpha, expected] : { std::pair { 1.5f, 255 }, { -0.2f, 0 }, { 0.5f, 128 } })
    {
        view.alpha = alpha;
        EXPECT_NEAR (paintOf (view).getPixelAt (5, 5).getAlpha(), expected, 1) << alpha;
    }
}

TEST (StylePainterTest, AShadowOfAShapeTooBusyToDrawIsSkippedAndASoundOneStillDraws)
{
    // Thin bars side by side: each row of the shadow's layer crosses every bar twice.
    juce::Path busy;
    // 80000 bars at a spacing of 0.1 px make a shape about 8000 px wide and as high, with some
    // 160000 edge crossings in each row.
    for (int i = 0; i < 80000; ++i)
        busy.addRectangle ((float) i * 0.1f, 0.0f, 0.05f, 8000.0f);

    // Two more shapes that cannot be rasterised: one with a coordinate that is not a number, and
    // one reaching far beyond the range of an int.
    juce::Path noNumber, farAway;
    noNumber.addRectangle (std::nanf (""), 0.0f, 10.0f, 10.0f);
    farAway.addRectangle (-1.0e30f, 0.0f, 2.0e30f, 10.0f);

    juce::Path sound;
    sound.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);

    // One shadow without any blur, and one blurred both as an outer and as an inner shadow, so
    // that each way of drawing meets the same shapes.
    for (const auto& p : { ShadowParameters { juce::Colours::red, 0, { 0, 0 }, 0, false },
                           ShadowParameters { juce::Colours::red, 4, { 3, 3 }, 6, false },
                           ShadowParameters { juce::Colours::red, 4, { 3, 3 }, 6, true } })
    {
        auto image = blank (40, 40);
        juce::Graphics g (image);
        CachedShadow busyShadow;
        busyShadow.setShadow (0, p);
        busyShadow.render (g, busy);
        busyShadow.render (g, noNumber);
        busyShadow.render (g, farAway);

        CachedShadow soundShadow;
        soundShadow.setShadow (0, p);
        soundShadow.render (g, sound);
        // An inner shadow lies along the edges, so it is read at y = 12, just inside the top edge
        // at 10; an outer one is read in the middle of the square.
        EXPECT_GT (juce::Colour (argbAt (image, 20, p.inner ? 12 : 20)).getAlpha(), 0) << p.radius << " " << p.inner;
    }
}

TEST (StylePainterTest, TextShadowLengthsPastWhatCanBeDrawnAreHeldAndDrawn)
{
    TestRoot root;
    const juce::Rectangle<float> area (0.0f, 0.0f, 60.0f, 30.0f);

    for (const auto* lengths : { "nanpx nanpx nanpx nanpx", "infpx -infpx infpx infpx", "-1e30px -1e30px -1e30px -1e30px",
                                 "1e30px 1e30px 1e30px 1e30px", "0px 0px 1e30px 1e30px", "1e30px 0px 0px 0px" })
    {
        for (const auto* kind : { "outer", "inset" })
        {
            const auto value = juce::String ("t:") + kind + ";c:ff000000;p:[ " + lengths + " ]|";
            // rule() takes a C string, and this pointer is valid only as long as the named string
            // above is alive.
            auto sheet = rule ("div", { { "text-shadow", value.toRawUTF8() }, { "font-size", "20px" } });
            const auto shadows = sheet->getShadow (area, { "text-shadow" }, juce::String (kind) == "inset");
            ASSERT_EQ (shadows.size(), 1u) << value;

            // Each length has to be held within 8192 to either side, whether it started as huge,
            // as infinite or as not a number.
            for (const auto v : { shadows[0].radius, shadows[0].offset.x, shadows[0].offset.y, shadows[0].spread })
                EXPECT_LE (std::abs (v), 8192) << value;

            auto image = blank (60, 30);
            juce::Graphics g (image);
            StylePainter painter (root, nullptr);
            // No pixel is checked here; what counts is that drawing with the held lengths returns.
            painter.drawText (g, "text", sheet, PseudoElementType::None, 0, area, true);
        }
    }
}

TEST (StylePainterTest, ATransformThatIsNoNumberOrPastWhatCanBeDrawnDrawsNothing)
{
    TestRoot root;
    const juce::Rectangle<float> area (0.0f, 0.0f, 40.0f, 40.0f);

    auto paint = [&] (const char* transform) {
        auto sheet = rule ("div", { { "background-color", "0xFF00FF00" }, { "border-width", "4px" }, { "border-top-color", "0xFFFF0000" }, { "border-left-color", "0xFF0000FF" }, { "color", "0xFFFF0000" }, { "transform", transform } });
        auto image = blank (40, 40);
        juce::Graphics g (image);
        StylePainter painter (root, nullptr);
        painter.drawBackground (g, sheet, PseudoElementType::None, area);
        painter.drawText (g, "text", sheet, PseudoElementType::None, 0, area, true);
        return image;
    };

    // Covers scales that overflow, a scale that collapses the box to nothing, values that are not
    // finite, and shifts far out of the image.
    for (const auto* transform : { "scale(1e19)", "scale(-1e19)", "scale(1e-19)", "scale(0)", "scale(nan)", "scale(inf)",
                                   "translate(1e30px, 0px)", "translate(-1e19px, -1e19px)", "skew(1e30, 0)" })
    {
        const auto image = paint (transform);
        EXPECT_EQ (argbAt (image, 20, 20), clear) << transform;
        // The first point would show the fill, this one the 4 px border at the top, so both parts
        // of the box are known to be left out.
        EXPECT_EQ (argbAt (image, 20, 1), clear) << transform;
    }

    for (const auto* width : { "-1e30px", "-1e19px", "-1e9px" })
    {
        // With border-box the fill is the area less the border on each side. A negative border
        // makes it grow: -1e9px turns 40 px into about 2000000000.
        auto sheet = rule ("div", { { "background-color", "0xFF00FF00" }, { "border-width", width }, { "box-sizing", "border-box" } });
        auto image = blank (40, 40);
        juce::Graphics g (image);
        StylePainter painter (root, nullptr);
        painter.drawBackground (g, sheet, PseudoElementType::None, area);
        EXPECT_EQ (argbAt (image, 20, 20), clear) << "a box past the drawn extent draws nothing: border " << width;
    }

    // The counterpart to the cases above: leaving out odd transforms must not stop ordinary ones.
    // At scale(0.5) the middle stays covered because the box shrinks around its centre, to 10 to
    // 30.
    EXPECT_EQ (argbAt (paint ("translate(0px, 0px)"), 20, 20), green) << "an ordinary transform still draws";
    EXPECT_EQ (argbAt (paint ("scale(0.5)"), 20, 20), green);
}

TEST (StylePainterTest, TextLaidOutPastWhatCanBeDrawnIsLeftOutAndOrdinaryTextDraws)
{
    TestRoot root;
    const juce::Rectangle<float> area (0.0f, 0.0f, 60.0f, 30.0f);
    // A thousand letters at 10000 px add up to a line millions of pixels long, although the font
    // size alone still fits an int.
    const auto longText = juce::String::repeatedString ("P", 1000);

    auto paint = [&] (const char* fontSize, const char* spacing, const juce::String& text) {
        auto sheet = rule ("div", { { "color", "0xFFFF0000" }, { "font-size", fontSize }, { "letter-spacing", spacing } });
        auto image = blank (60, 30);
        juce::Graphics g (image);
        StylePainter painter (root, nullptr);
        painter.drawText (g, text, sheet, PseudoElementType::None, 0, area, true);
        return image;
    };

    // The first two pairs go too far by font size; the last two keep a normal 12 px font and go
    // too far only by letter spacing, in both directions.
    for (const auto& [size, spacing] : { std::pair { "10000px", "0px" }, { "1e30px", "0px" }, { "12px", "1e30px" }, { "12px", "-1e30px" } })
        EXPECT_TRUE (brindle::test::samePixels (paint (size, spacing, longText), blank (60, 30))) << size << " " << spacing;

    EXPECT_FALSE (brindle::test::samePixels (paint ("20px", "0px", "PP"), blank (60, 30))) << "ordinary text still draws";
}

} // namespace norvo::simple_css::test

namespace norvo::test
{
TEST (BorderPanelTest, InsideAWindowThatPaintsThroughOpenGLItIsAClientOfItsContextWhileItLiesThere)
{
    // A minimal window that owns a context holder only on request, so the same type serves as the
    // window with OpenGL and the one without.
    struct Window : public juce::Component,
                    public TopLevelWindowWithOptionalOpenGL
    {
        explicit Window (bool withOpenGL)
        {
            setSize (200, 200);

            if (withOpenGL)
                contextHolder = std::make_unique<GlContextHolder> (*this);
        }
    };

    Window withOpenGL (true), without (false);
    // Lies between window and panel, so the panel has to find the holder further up than its
    // direct parent.
    juce::Component inner;
    withOpenGL.addAndMakeVisible (inner);
    auto& holder = *withOpenGL.getGlContextHolder();

    auto panel = std::make_unique<BorderPanel> (nullptr);
    // Without a parent there is nothing to look up, and the panel must cope with that.
    EXPECT_EQ (panel->getGlContextHolder(), nullptr);

    inner.addAndMakeVisible (*panel);
    EXPECT_EQ (panel->getGlContextHolder(), &holder);
    EXPECT_EQ (holder.getNumClients(), 1);

    // Moved to a window without OpenGL: no longer a client.
    without.addAndMakeVisible (*panel);
    EXPECT_EQ (panel->getGlContextHolder(), nullptr);
    EXPECT_EQ (holder.getNumClients(), 0);

    inner.addAndMakeVisible (*panel);
    EXPECT_EQ (holder.getNumClients(), 1);
    // Deleted while still registered. Otherwise the holder would go on counting a client that no
    // longer exists.
    panel.reset();
    EXPECT_EQ (holder.getNumClients(), 0) << "deleting the panel unregisters it";
    withOpenGL.removeAllChildren();
}
} // namespace norvo::test
