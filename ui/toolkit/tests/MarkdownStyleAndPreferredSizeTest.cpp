/*
 * Checks how a markdown style is read from and written to a dynamic object, and how components
 * that state a preferred size are laid out, measured and created. The style tests pass an object
 * to fromDynamicObject, with or without the loadNamed font loader, and look at single fields. The
 * layout tests use Box as both container and child: children are added first, some are hidden
 * after that, and then the container is laid out or measured.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/toolkit/views/ComponentWithPreferredSize.h"
#include "ui/toolkit/views/MarkdownDisplay.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo::test
{
namespace
{
juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> props)
{
    // The var takes shared ownership of the new object at once, so the object lives as long as
    // some var refers to it and needs no delete.
    auto* o = new juce::DynamicObject();
    juce::var v (o);

    for (const auto& [id, value] : props)
        o->setProperty (id, value);

    return v;
}

juce::Font loadNamed (const juce::String& name)
{
    // The height 21 differs from the 13 and 14 of the built-in faces, so the first test would
    // notice if an empty object went to the loader.
    return juce::Font (name, 21.0f, juce::Font::plain);
}
} // namespace

TEST (MarkdownStyleObjectTest, AnEmptyObjectSelectsTheCompiledFacesAndKeepsSizeAndColours)
{
    MarkdownDisplay::StyleData s;
    s.fontSize = 23.0f;
    s.textColour = juce::Colour (0xFF123456);
    // This font and the flag below are overwritten although the object has no keys: a missing font
    // key selects the built-in face, and a missing bold font also turns the flag on.
    s.normalFont = juce::Font (40.0f);
    s.useSpecialBoldFont = false;

    s.fromDynamicObject (makeObject ({}), loadNamed);

    EXPECT_EQ (s.normalFont.getTypefaceName(), "Lato");
    EXPECT_FLOAT_EQ (s.normalFont.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (s.boldFont.getHeight(), 14.0f);
    EXPECT_TRUE (s.useSpecialBoldFont);
    EXPECT_FLOAT_EQ (s.fontSize, 23.0f);
    EXPECT_EQ (s.textColour, juce::Colour (0xFF123456));
}

TEST (MarkdownStyleObjectTest, AWrittenStyleReadsBackTheSame)
{
    MarkdownDisplay::StyleData s;
    s.fontSize = 15.0f;
    s.bgColour = juce::Colour (0xFF010203);
    s.codeBgColour = juce::Colour (0x11223344);
    s.linkBgColour = juce::Colour (0x55667788);
    s.textColour = juce::Colour (0xFFFFFFFF);
    s.codeColour = juce::Colour (0x99AABBCC);
    s.linkColour = juce::Colour (0xDDEEFF00);
    s.headlineColour = juce::Colour (0x0F0E0D0C);
    s.tableBgColour = juce::Colour (0x80808080);
    s.tableHeaderBgColour = juce::Colour (0x7F000001);
    // Fully transparent but not zero: the round trip has to keep the blue 2 under an alpha of 0.
    s.tableLineColour = juce::Colour (0x00000002);

    const auto obj = s.toDynamicObject();
    // White is written as the unsigned value 0xFFFFFFFF; as a signed 32-bit number it would come
    // out as -1.
    EXPECT_EQ ((juce::int64) obj[MarkdownStyleKeys::textColour], (juce::int64) 4294967295LL);

    // Through JSON, as callers store it, and into a record that differs everywhere.
    const auto reread = juce::JSON::parse (juce::JSON::toString (obj));
    MarkdownDisplay::StyleData r;
    r.fromDynamicObject (reread, {});

    EXPECT_FLOAT_EQ (r.fontSize, 15.0f);

    for (auto field : { &MarkdownDisplay::StyleData::bgColour, &MarkdownDisplay::StyleData::codeBgColour, &MarkdownDisplay::StyleData::linkBgColour, &MarkdownDisplay::StyleData::textColour, &MarkdownDisplay::StyleData::codeColour, &MarkdownDisplay::StyleData::linkColour, &MarkdownDisplay::StyleData::headlineColour, &MarkdownDisplay::StyleData::tableBgColour, &MarkdownDisplay::StyleData::tableHeaderBgColour, &MarkdownDisplay::StyleData::tableLineColour })
        EXPECT_EQ ((r.*field).getARGB(), (s.*field).getARGB());

    const auto keys = obj.getDynamicObject()->getProperties();
    const char* order[] = { "Font", "BoldFont", "FontSize", "bgColour", "codeBgColour", "linkBgColour", "textColour", "codeColour", "linkColour", "tableHeaderBgColour", "tableLineColour", "tableBgColour", "headlineColour", "UseSpecialBoldFont" };
    // Properties keep the order in which they were set, so the names below also fix the order of
    // the keys in the stored JSON. The count is asserted first because the loop indexes 14 names.
    ASSERT_EQ (keys.size(), 14);

    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (keys.getName (i).toString(), order[i]);
}

TEST (MarkdownStyleObjectTest, HexColoursAreLowerCaseWithoutPrefixAndDecimalTextReadsAsNumber)
{
    MarkdownDisplay::StyleData s;
    s.textColour = juce::Colours::white;
    s.bgColour = juce::Colour (0x0000ABCD);
    const auto obj = s.toDynamicObject (true);
    EXPECT_EQ (obj[MarkdownStyleKeys::textColour].toString(), "ffffffff");
    // Leading zeros are dropped, so 0x0000ABCD becomes four digits and not eight.
    EXPECT_EQ (obj[MarkdownStyleKeys::bgColour].toString(), "abcd");

    MarkdownDisplay::StyleData r;
    // Text made of digits alone is decimal: 4278190335 is 0xFF000000 + 255, opaque blue.
    r.fromDynamicObject (makeObject ({ { MarkdownStyleKeys::linkColour, "4278190335" }, { MarkdownStyleKeys::textColour, "0xFF00FF00" } }), {});
    EXPECT_EQ (r.linkColour.getARGB(), 0xFF0000FFu);
    EXPECT_EQ (r.textColour.getARGB(), 0xFF00FF00u) << "hexadecimal text with its prefix";
}

TEST (MarkdownStyleObjectTest, NamedFontsGoToTheLoaderAndANamedBoldFontKeepsTheFlagAsRead)
{
    MarkdownDisplay::StyleData s;
    s.fromDynamicObject (makeObject ({ { MarkdownStyleKeys::Font, "Mono" }, { MarkdownStyleKeys::BoldFont, "Heavy" }, { MarkdownStyleKeys::UseSpecialBoldFont, false } }), loadNamed);

    EXPECT_EQ (s.normalFont.getTypefaceName(), "Mono");
    EXPECT_EQ (s.boldFont.getTypefaceName(), "Heavy");
    EXPECT_FALSE (s.useSpecialBoldFont);

    // A var that is no object changes only the fonts, never the colours.
    const auto before = s.headlineColour;
    s.fromDynamicObject (juce::var (12), loadNamed);
    EXPECT_EQ (s.headlineColour, before);
}

TEST (MarkdownStyleObjectTest, SizesAndColoursPastTheirRangeStayInIt)
{
    // Scripts and dialog descriptions hand these over; every later margin, indent and page
    // height is computed from the size.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct SizeCase
    {
        juce::var value;
        float expected;
    };

    // Values that are not finite leave the old 23 in place. Finite ones are held between 1 and
    // 1000, so -5 and 0 both become 1, and numeric text counts as a number.
    const SizeCase sizes[] = {
        { nan, 23.0f },
        { inf, 23.0f },
        { -inf, 23.0f },
        { -5.0, 1.0f },
        { 0, 1.0f },
        { 1.0e30, 1000.0f },
        { "17", 17.0f },
        { 12.5, 12.5f },
    };

    for (const auto& c : sizes)
    {
        MarkdownDisplay::StyleData s;
        s.fontSize = 23.0f;
        s.fromDynamicObject (makeObject ({ { MarkdownStyleKeys::FontSize, c.value } }), {});
        EXPECT_EQ (s.fontSize, c.expected) << c.value.toString();
    }

    struct ColourCase
    {
        juce::var value;
        juce::uint32 expected;
    };

    // The finite rows match a clamp to a signed 64-bit integer that then keeps its low 32 bits.
    // The largest such integer ends in 32 set bits, the smallest in 32 clear ones, and -1 is all
    // ones, so it reads as opaque white instead of being cut to 0.
    const ColourCase colours[] = {
        { nan, 0xFF123456u },
        { inf, 0xFF123456u },
        { 1.0e30, 0xFFFFFFFFu },
        { -1.0e30, 0x00000000u },
        { -1, 0xFFFFFFFFu },
        { 4278190335.0, 0xFF0000FFu },
    };

    for (const auto& c : colours)
    {
        MarkdownDisplay::StyleData s;
        s.textColour = juce::Colour (0xFF123456);
        s.fromDynamicObject (makeObject ({ { MarkdownStyleKeys::textColour, c.value } }), {});
        EXPECT_EQ (s.textColour.getARGB(), c.expected) << c.value.toString();
    }
}

namespace
{
// The preferred size is fixed at construction, and resizeCount lets a test see a layout call that
// leaves the bounds as they were.
struct Box : public juce::Component,
             public ComponentWithPreferredSize
{
    Box (int w, int h) : pw (w), ph (h) {}

    int getPreferredWidth() const override { return pw; }
    int getPreferredHeight() const override { return ph; }
    void resized() override { ++resizeCount; }

    int pw, ph;
    int resizeCount = 0;
};
} // namespace

TEST (ComponentWithPreferredSizeTest, StacksChildrenInsideMarginsAndClipsToTheSpaceLeft)
{
    struct Case
    {
        int direction;
        bool stretch;
        juce::Rectangle<int> expected[3];
    };

    // Inside margins of 10 the space ends at y = 90. Stacked vertically, a takes 10 to 50 and b
    // starts at 55 with only 35 of its 40 left; d would start at 95, so it is held at 90 with
    // height 0. Stretching changes only the size across the direction. The hidden child takes
    // neither space nor spacing: horizontally d sits at 10 + 2 * (30 + 5) = 80.
    const Case cases[] = {
        { ComponentWithPreferredSize::vertical, false, { { 10, 10, 30, 40 }, { 10, 55, 30, 35 }, { 10, 90, 30, 0 } } },
        { ComponentWithPreferredSize::vertical, true, { { 10, 10, 180, 40 }, { 10, 55, 180, 35 }, { 10, 90, 180, 0 } } },
        { ComponentWithPreferredSize::horizontal, false, { { 10, 10, 30, 40 }, { 45, 10, 30, 40 }, { 80, 10, 30, 40 } } },
        { ComponentWithPreferredSize::horizontal, true, { { 10, 10, 30, 80 }, { 45, 10, 30, 80 }, { 80, 10, 30, 80 } } },
    };

    for (const auto& c : cases)
    {
        Box container (0, 0);
        container.setSize (200, 100);
        container.direction = c.direction;
        container.stretch = c.stretch;
        container.spacing = 5;
        container.topMargin = container.bottomMargin = container.leftMargin = container.rightMargin = 10;

        Box a (30, 40), b (30, 40), hidden (30, 40), d (30, 40);
        for (auto* child : { &a, &b, &hidden, &d })
            container.addChildWithPreferredSize (container, child);

        // Hiding has to follow adding, since addChildWithPreferredSize makes the child visible.
        hidden.setVisible (false);
        container.layoutChildren (container);

        EXPECT_EQ (a.getBounds(), c.expected[0]) << c.direction << c.stretch;
        EXPECT_EQ (b.getBounds(), c.expected[1]) << c.direction << c.stretch;
        EXPECT_EQ (d.getBounds(), c.expected[2]) << c.direction << c.stretch;
    }
}

TEST (ComponentWithPreferredSizeTest, MarginsWiderThanTheContainerLeaveNoSpace)
{
    Box container (0, 0);
    container.setSize (50, 50);
    container.topMargin = container.leftMargin = 80;
    Box a (30, 40);
    // The container appears twice, as the object that keeps the list and as the component that
    // becomes the parent, since ComponentWithPreferredSize is not itself a component.
    container.addChildWithPreferredSize (container, &a);
    container.layoutChildren (container);
    // The left and top margins of 80 are cut to the container's 50, so the child ends up at the
    // far corner with no size instead of a negative one.
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (50, 50, 0, 0));
}

TEST (ComponentWithPreferredSizeTest, AddingAChildOfTheRightSizeStillLaysItOut)
{
    Box container (0, 0);
    Box a (30, 40);
    a.setSize (30, 40);
    const auto before = a.resizeCount;
    container.addChildWithPreferredSize (container, &a);
    // In JUCE, setting an unchanged size does not call resized(), so the one extra call has to
    // come from the adding itself.
    EXPECT_EQ (a.resizeCount, before + 1);
    EXPECT_EQ (a.getParentComponent(), &container);
    EXPECT_TRUE (a.isVisible());
    EXPECT_EQ (container.children.size(), 1);
}

TEST (ComponentWithPreferredSizeTest, AContainerAsksForItsVisibleChildrenWithSpacingAndMargins)
{
    struct Case
    {
        int direction;
        juce::Point<int> sizes[3];
        int expectedWidth, expectedHeight;
    };

    // the third child is hidden and counts for nothing
    const Case cases[] = {
        { ComponentWithPreferredSize::vertical, { { 30, 40 }, { 50, 20 }, { 500, 500 } }, 50 + 3 + 4, 40 + 5 + 20 + 1 + 2 },
        { ComponentWithPreferredSize::horizontal, { { 30, 40 }, { 50, 20 }, { 500, 500 } }, 30 + 5 + 50 + 3 + 4, 40 + 1 + 2 },
        { ComponentWithPreferredSize::vertical, { { 30, 0 }, { 50, 0 }, { 500, 500 } }, 50 + 3 + 4, 0 },
        { ComponentWithPreferredSize::horizontal, { { 0, 40 }, { 0, 20 }, { 500, 500 } }, 0, 40 + 1 + 2 },
    };

    // In the first row the height is 40 + 5 + 20 for the content and 3 for the margins, 68 in all,
    // while the width is the larger child, 50, plus 7. When the content along the direction adds
    // up to 0, spacing and margins are dropped too: heights 0 and 0 give 0, not 5 + 3 = 8.
    for (const auto& c : cases)
    {
        Box container (0, 0);
        container.direction = c.direction;
        container.spacing = 5;
        container.topMargin = 1;
        container.bottomMargin = 2;
        container.leftMargin = 3;
        container.rightMargin = 4;

        Box a (c.sizes[0].x, c.sizes[0].y), b (c.sizes[1].x, c.sizes[1].y), hidden (c.sizes[2].x, c.sizes[2].y);

        for (auto* child : { &a, &hidden, &b })
            container.addChildWithPreferredSize (container, child);

        hidden.setVisible (false);
        EXPECT_EQ (container.getPreferredWidthOfChildren(), c.expectedWidth) << c.direction;
        EXPECT_EQ (container.getPreferredHeightOfChildren(), c.expectedHeight) << c.direction;
    }
}

TEST (ComponentWithPreferredSizeTest, ABodyFactoryAsksItsCreatorsInOrderUntilOneMakesABody)
{
    ComponentWithPreferredSize::BodyFactory factory;
    EXPECT_TRUE (factory.isEmpty());
    juce::StringArray asked;

    // Both creators note that they were asked, so the list shows the order and where the search
    // stopped. The value 0.5 is a double and ends it at the first creator; text gets nullptr there
    // and goes on to the second.
    factory.registerFunction ([&] (juce::Component*, const juce::var& v) -> std::unique_ptr<ComponentWithPreferredSize> {
        asked.add ("numbers");
        return v.isDouble() ? std::make_unique<Box> (1, 1) : nullptr;
    });
    factory.registerFunction ([&] (juce::Component*, const juce::var&) -> std::unique_ptr<ComponentWithPreferredSize> {
        asked.add ("anything");
        return std::make_unique<Box> (2, 2);
    });

    EXPECT_EQ (factory.create (nullptr, 0.5)->getPreferredWidth(), 1);
    EXPECT_EQ (asked.joinIntoString (","), "numbers") << "the first body wins";

    asked.clear();
    EXPECT_EQ (factory.create (nullptr, "text")->getPreferredWidth(), 2);
    EXPECT_EQ (asked.joinIntoString (","), "numbers,anything");

    EXPECT_EQ (ComponentWithPreferredSize::BodyFactory().create (nullptr, 1.0), nullptr) << "no creator, no body";
}
} // namespace norvo::test
