/*
 * Lays out, draws and copies the elements of a parsed markdown page and compares heights, link
 * areas and single pixels with worked-out values. A test parses a short text, fetches an element
 * with nth and calls getHeightForWidth, which fills in the areas that drawing and links rely on.
 * Drawing goes into a cleared image whose pixels are read once the Graphics object is gone.
 * Pictures come from small providers of known size, so heights don't depend on files. The code
 * block tests also click real buttons and run the message loop.
 */
#include "tests/support/MessageLoop.h"
#include "ui/css/Selector.h"
#include "ui/docs/markdown/MarkdownActionButton.h"
#include "ui/docs/markdown/MarkdownCodeComponent.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/docs/markdown/MarkdownTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace norvo
{
namespace
{
using P = MarkdownParser;

// Counts from 0 and counts just the elements that are an E or derived from it, so index 1 for
// headlines is the second headline whatever stands between. Gives null when there are fewer. The
// parser keeps owning the element.
template <typename E>
E* nth (const P& p, int index)
{
    int i = 0;

    for (auto* e : p.getElements())
        if (auto* t = dynamic_cast<E*> (e))
            if (i++ == index)
                return t;

    return nullptr;
}

// Builds a fenced block of exactly n lines. The blank line at the end lets two blocks be joined
// into one page.
juce::String codeOfLines (int n)
{
    juce::String s = "```cpp\n";

    for (int i = 0; i < n; ++i)
        s << "int x" << i << " = " << i << ";\n";

    return s + "```\n\n";
}

// Serves transparent pictures as high as the number in the file name, counting the requests.
struct HeightProvider : public P::ImageProvider
{
    explicit HeightProvider (P* p) : ImageProvider (p) {}
    int getPriority() const override { return 5; }
    juce::Identifier getId() const override { return "Heights"; }

    // "14.png" gives a picture 14 pixels high, at half the offered width but at least one pixel
    // wide. As the height ignores the width, a table of such pictures is as high at 500 as at 600.
    juce::Image getImage (const DocumentationLink& link, float width) override
    {
        ++numRequests;
        const auto h = link.toString (DocumentationLink::LastPathSegment).getIntValue();
        return juce::Image (juce::Image::ARGB, juce::jmax (1, (int) width / 2), h, true);
    }

    int numRequests = 0;
};
} // namespace

TEST (MarkdownTableLayoutTest, ColumnsShareTheWidthByWeightAndFixedOnesKeepTheirPixels)
{
    struct Case
    {
        const char* markdown;
        // Dashes are weights: 2 and 4 share 600 pixels as 200 and 400. A fixed column is not taken
        // off first, so beside one of 150 the single weighted column still gets the full 600 and
        // the row is wider than the table.
        float expected[2];
    };

    const Case cases[] = { { "| a | b |\n|---|---|\n| 1 | 2 |\n", { 300.0f, 300.0f } },
                           { "| a | b |\n|--|----|\n| 1 | 2 |\n", { 200.0f, 400.0f } },
                           { "| a | b |\n|---:150|---|\n| 1 | 2 |\n", { 150.0f, 600.0f } } };

    for (const auto& c : cases)
    {
        P p (c.markdown);
        p.parse();
        auto* t = nth<P::MarkdownTable> (p, 0);
        ASSERT_NE (t, nullptr) << c.markdown;
        // The column areas are empty until a layout has run; the returned height is not needed
        // here.
        t->getHeightForWidth (600.0f);

        for (int i = 0; i < 2; ++i)
            EXPECT_FLOAT_EQ (t->rows[0].columns[(size_t) i].area.getWidth(), c.expected[i]) << c.markdown << " column " << i;
    }
}

TEST (MarkdownTableLayoutTest, RowsAreTheirTallestCellAndASecondLayoutAtTheSameWidthDoesNothing)
{
    P p ("| ![a](/images/14.png) | ![b](/images/4.png) |\n|---|---|\n| ![c](/images/4.png) | ![d](/images/24.png) |\n| ![e](/images/24.png) | x |\n");
    auto provider = std::make_unique<HeightProvider> (&p);
    // The parser takes over the provider, so this plain pointer is kept to read the counter and
    // holds as long as p keeps that provider.
    auto* heights = provider.get();
    p.setImageProvider (std::move (provider));
    p.parse();
    auto* t = nth<P::MarkdownTable> (p, 0);
    ASSERT_NE (t, nullptr);

    // A cell is its picture plus 16 pixels, so the rows are 14 + 16 = 30, 24 + 16 = 40 and 40
    // again. The table adds 10 above and 10 below: 110 + 20 = 130.
    EXPECT_FLOAT_EQ (t->getHeightForWidth (600.0f), 130.0f);
    const auto asked = heights->numRequests;
    // One request for each of the five pictures. The count stays the same after the second call at
    // the same width, which shows that the earlier layout was reused.
    EXPECT_EQ (asked, 5);
    EXPECT_FLOAT_EQ (t->getHeightForWidth (600.0f), 130.0f);
    EXPECT_EQ (heights->numRequests, asked);

    struct Case
    {
        const P::MarkdownTable::Row& row;
        float rowHeight, firstCellHeight, secondCellHeight;
    };

    // A cell records the row height reached when it was laid out.
    const Case cases[] = { { t->headers, 30.0f, 30.0f, 30.0f }, { t->rows[0], 40.0f, 20.0f, 40.0f }, { t->rows[1], 40.0f, 40.0f, 40.0f } };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.row.totalHeight, c.rowHeight);
        EXPECT_FLOAT_EQ (c.row.columns[0].area.getHeight(), c.firstCellHeight);
        EXPECT_FLOAT_EQ (c.row.columns[1].area.getHeight(), c.secondCellHeight);
    }

    EXPECT_FLOAT_EQ (t->getHeightForWidth (500.0f), 130.0f);
    // A new width has to ask for all five pictures again, because their size depends on it.
    EXPECT_EQ (heights->numRequests, asked + 5);
}

TEST (MarkdownTableLayoutTest, TheHeaderIsOutlinedAndColumnLinesRunThroughTheBodyOnly)
{
    P::StyleData style;
    // Text is made invisible, so that any coloured pixel found later is a line or a fill.
    style.textColour = style.codeColour = style.linkColour = juce::Colours::transparentBlack;
    style.tableBgColour = juce::Colour (0xFF000040);
    style.tableHeaderBgColour = juce::Colour (0xFF004000);
    style.tableLineColour = juce::Colour (0xFFFF0000);

    P p ("");
    p.setStyleData (style);
    // setNewText parses straight away, so no call to parse follows. The style is set before it, so
    // the elements are made with these colours.
    p.setNewText ("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n");
    auto* t = nth<P::MarkdownTable> (p, 0);
    ASSERT_NE (t, nullptr);

    const auto h = t->getHeightForWidth (200.0f);
    juce::Image img (juce::Image::ARGB, 200, (int) h, true);
    {
        // The scope ends the Graphics object before pixels are read, so that drawing into the
        // image is finished.
        juce::Graphics g (img);
        t->draw (g, { 0.0f, 0.0f, 200.0f, h });
    }

    // The table starts 10 pixels below the top of its element, so the other positions are counted
    // from there.
    const auto headerBottom = 10 + (int) t->headers.totalHeight;
    const auto headerMid = 10 + (int) t->headers.totalHeight / 2;
    const auto firstRowBottom = headerBottom + (int) t->rows[0].totalHeight;
    const auto bodyMid = headerBottom + (int) t->rows[0].totalHeight / 2;
    const auto red = style.tableLineColour, bg = style.tableBgColour, header = style.tableHeaderBgColour;

    struct Case
    {
        int x, y;
        juce::Colour expected;
        const char* what;
    };

    // Two equal columns in 200 pixels meet at x = 100, and x = 199 is the last pixel of the right
    // edge. The same x is checked in the header and in the body, where only the body may show the
    // line.
    const Case cases[] = { { 100, 5, juce::Colours::transparentBlack, "the space above the table" },
                           { 0, headerMid, red, "the header's left outline" },
                           { 199, headerMid, red, "the header's right outline" },
                           { 100, 10, red, "the header's top outline" },
                           { 100, headerMid, header, "no column line in the header" },
                           { 50, headerMid, header, "the header's fill" },
                           { 0, bodyMid, red, "the body's left line" },
                           { 100, bodyMid, red, "the column line" },
                           { 199, bodyMid, red, "the body's right line" },
                           { 50, bodyMid, bg, "a body cell" },
                           { 50, firstRowBottom, red, "the line under the first row" },
                           { 100, (int) h - 5, juce::Colours::transparentBlack, "the space below the table" } };

    for (const auto& c : cases)
        EXPECT_EQ (img.getPixelAt (c.x, c.y), c.expected) << c.what << " at " << c.x << ", " << c.y;
}

TEST (MarkdownTableLayoutTest, HeaderCellsKeepTheirLinks)
{
    MarkdownRenderer r ("| [Manual](/manual) | B |\n|---|---|\n| [Start](/start) | 2 |\n");
    r.parse();
    auto* t = nth<P::MarkdownTable> (r, 0);
    ASSERT_NE (t, nullptr);
    t->getHeightForWidth (600.0f);

    // Header links come first in the list, followed by those of the body, and the {LINKn} numbers
    // in the HTML below follow the same order.
    ASSERT_EQ (t->hyperLinks.size(), 2);
    EXPECT_EQ (t->hyperLinks[0].displayString, "Manual");
    EXPECT_EQ (t->hyperLinks[1].displayString, "Start");

    const auto header = t->hyperLinks[0].area;
    ASSERT_FALSE (header.isEmpty());
    // Link areas are relative to the element, whose first 10 pixels are the space above the table.
    EXPECT_GE (header.getY(), 10.0f);
    EXPECT_LE (header.getBottom(), 10.0f + t->headers.totalHeight);
    EXPECT_GT (t->hyperLinks[1].area.getY(), header.getBottom());

    // Still bold, and a link for the page and the HTML alike.
    const auto& run = t->headers.columns[0].content.getAttribute (0);
    EXPECT_TRUE (run.font.isUnderlined());
    EXPECT_TRUE (run.font.getTypefaceStyle().contains ("Bold"));

    const auto html = t->generateHtml();
    EXPECT_TRUE (html.contains ("<thead><td><a href=\"{LINK0}\">Manual</a>")) << html;
    EXPECT_TRUE (html.contains ("<a href=\"{LINK1}\">Start</a>")) << html;

    // The page needs a layout of its own before a position on it can be matched to an element.
    r.getHeightForWidth (600.0f, false);
    // Turns the area from the table's coordinates into the page's. The table is the first element,
    // so its top margin is all that lies above it.
    const auto c = header.getCentre() + juce::Point<float> (0.0f, t->getTopMargin());
    juce::Component page;
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), c, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &page, &page, juce::Time(), c, juce::Time(), 1, false);
    EXPECT_EQ (r.findHyperLinkAt (e, { 0.0f, 0.0f, 600.0f, r.getTotalHeight() }).displayString, "Manual");
}

TEST (MarkdownTableLayoutTest, ARowWiderThanTheTableIsCutAtItsEdge)
{
    P p ("| a | b |\n|---:500|---:500|\n| wide | beyond the table edge text |\n");
    p.parse();
    auto* t = nth<P::MarkdownTable> (p, 0);
    ASSERT_NE (t, nullptr);
    t->styleData.tableBgColour = juce::Colours::red;

    const auto h = t->getHeightForWidth (600.0f);
    // Two columns of 500 need 1000 pixels in a table of 600. The image is 1100 wide so that
    // anything drawn past the edge would show up in it.
    juce::Image img (juce::Image::ARGB, 1100, (int) h + 10, true);
    {
        juce::Graphics g (img);
        t->draw (g, { 0.0f, 0.0f, 600.0f, h });
    }

    int outside = 0, inside = 0;

    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            (x >= 600 ? outside : inside) += img.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    // Makes sure that something was drawn at all; otherwise an empty image would pass the check
    // for the outside.
    EXPECT_GT (inside, 1000);
    EXPECT_EQ (outside, 0);
}

TEST (MarkdownTableLayoutTest, WidthsPastTheirRangeStayInItAndTheTableStillDraws)
{
    constexpr auto most = std::numeric_limits<int>::max();

    struct Case
    {
        const char* divider;
        // A plain divider stores its number of dashes, here 3, while a fixed width is stored as
        // 100000 plus its pixels: 200 gives 100200. Negative and unreadable widths count as 0
        // pixels and give 100000. 2147483600 would still fit an int by itself but not with 100000
        // added, so it ends at the largest int.
        std::vector<int> widthValues;
    };

    // A fixed width is never negative and never wraps past the int range, whatever the page says.
    for (const auto& c : { Case { "|:2147483600|---|", { most, 3 } },
                           Case { "|:99999999999999999999999|:1e999999999|", { most, most } },
                           Case { "|:-50|:-2147483648|", { 100000, 100000 } },
                           Case { "|:nan|:200|", { 100000, 100200 } } })
    {
        P p (juce::String ("| a | b |\n") + c.divider + "\n| 1 | 2 |\n");
        p.parse();
        auto* t = nth<P::MarkdownTable> (p, 0);
        ASSERT_NE (t, nullptr) << c.divider;
        std::vector<int> values;

        for (const auto& cell : t->rows[0].columns)
            values.push_back (cell.widthValue);

        EXPECT_EQ (values, c.widthValues) << c.divider;
    }

    // The most columns a row may have, and fixed columns far beyond any int of pixels, still lay
    // out and draw within the table; thirty thousand columns, whose weights would add up past
    // the int range, are refused.
    const auto manyColumns = [] (int n) {
        // One "|:-1" per column, each stored as 100000. With 30000 columns these add up to
        // 3000000000, past the int limit of 2147483647; with 256 they make 25600000.
        juce::String many = "| a |\n";

        for (int i = 0; i < n; ++i)
            many << "|:-1";

        many << "|\n";

        for (int i = 0; i < n; ++i)
            many << "| x ";

        return many + "|\n| ![p](/images/5) | ![q](/images/5) | ![r](/images/5) |\n";
    };

    P tooMany (manyColumns (30000));
    tooMany.parse();
    EXPECT_EQ (tooMany.getParseResult().getErrorMessage(), "A table row has more than 256 columns");
    // A refused table leaves no element behind, not even a shortened one.
    EXPECT_EQ (nth<P::MarkdownTable> (tooMany, 0), nullptr);

    // Has to outlive the loop below, which uses a plain pointer to its characters.
    const auto many = manyColumns (P::maxTableColumns);

    for (const auto* markdown : { many.toRawUTF8(), "| a | b | c |\n|:2147483000|:2147483000|---|\n| ![p](/images/5) | ![q](/images/5) | ![r](/images/5) |\n",
                                  "| a | b |\n|:9000000|---|\n| x | ![q](/images/5) |\n" })
    {
        // Pictures are never wider than the providers' largest side.
        struct SideProvider : public P::ImageProvider
        {
            explicit SideProvider (P* p) : ImageProvider (p) {}
            int getPriority() const override { return 5; }
            juce::Identifier getId() const override { return "Sides"; }
            juce::Image getImage (const DocumentationLink&, float width) override { return juce::Image (juce::Image::ARGB, juce::jmax (1, getPictureSide (width)), 5, true); }
        };

        P p (markdown);
        p.setImageProvider (std::make_unique<SideProvider> (&p));
        p.parse();
        auto* t = nth<P::MarkdownTable> (p, 0);
        ASSERT_NE (t, nullptr);

        const auto h = t->getHeightForWidth (600.0f);
        EXPECT_TRUE (std::isfinite (h));
        // A sum that had wrapped round would be negative.
        EXPECT_GE (t->rows[0].sumOfRelativeWidths, 0);

        // The height is limited just for the test image, so a very tall layout doesn't need a huge
        // one. The table still draws with its full height.
        juce::Image img (juce::Image::ARGB, 600, juce::jlimit (1, 2000, (int) h), true);
        juce::Graphics g (img);
        t->draw (g, { 0.0f, 0.0f, 600.0f, h });
    }
}

TEST (MarkdownElementsTest, EachElementCopiesItsOwnTextWithoutMarkup)
{
    P p ("Some **bold** and [a link](/x) text\n\n> A *comment*\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint x = 1;\n```\n\n![The logo](/images/logo.png)\n\n$[Open it](/y)\n");
    p.parse();
    ASSERT_TRUE (p.getParseResult().wasOk()) << p.getParseResult().getErrorMessage();

    juce::StringArray copied;

    for (auto* e : p.getElements())
        copied.add (e->getTextToCopy());

    // One entry per element in page order. A table copies as the word "Table", a picture as its
    // description and a button as its label.
    EXPECT_EQ (copied, juce::StringArray ({ "Some bold and a link text", "A comment", "Table", "int x = 1;", "The logo", "Open it" }));
}

TEST (MarkdownHeadlineTest, MarginsShrinkWithTheLevelAndTheStyleCanSetThem)
{
    P::StyleData style;
    style.fontSize = 17.0f;

    P p ("");
    p.setStyleData (style);
    p.setNewText ("# One\n\n# One again\n\n## Two\n\n### Three\n\n#### Four\n\n");
    // The first two headlines have the same level, but the one that opens the page has 20 pixels
    // less above it: 30 instead of 50. After that each deeper level takes off 5.
    const float expected[] = { 30.0f, 50.0f, 45.0f, 40.0f, 35.0f };

    for (int i = 0; i < 5; ++i)
    {
        auto* h = nth<P::Headline> (p, i);
        ASSERT_NE (h, nullptr);
        EXPECT_FLOAT_EQ (h->getTopMargin(), expected[i]) << i;
    }

    // The margin from the style replaces the one for the level, and the fixed 20 pixels are still
    // added: 7 + 20 = 27.
    style.margins[0] = { (int) simple_css::ElementType::Headline2, 7.0f, 3.0f };
    // No new text is set afterwards, so the change has to reach the elements that already exist.
    p.setStyleData (style);
    auto* h2 = nth<P::Headline> (p, 2);
    ASSERT_NE (h2, nullptr);
    EXPECT_FLOAT_EQ (h2->getTopMargin(), 27.0f);
    EXPECT_EQ (nth<P::Headline> (p, 0)->getAnchor(), "#one");
}

TEST (MarkdownListTest, AListIsSixteenPixelsAndTenMorePerItemAboveItsText)
{
    P p ("- [first](/a)\n- second item\n- third\n\n1. one\n2. two\n\n");
    p.parse();
    const auto fontSize = p.getStyleData().fontSize;

    // Both kinds of list are handled through the same type, as they follow the same height rule.
    for (auto* list : { (P::BulletPointList*) nth<P::BulletPointList> (p, 0), (P::BulletPointList*) nth<P::EnumerationList> (p, 0) })
    {
        ASSERT_NE (list, nullptr);
        auto expected = 16.0f;

        // The text is laid out in the width left after the indent of 1.2 font sizes. Measuring at
        // the full 500 could give fewer lines than the list really has.
        for (const auto& item : list->items)
            expected += 10.0f + MarkdownLayout (item, 500.0f - 1.2f * fontSize).getHeight();

        EXPECT_FLOAT_EQ (list->getHeightForWidth (500.0f), expected) << list->getTextToCopy();
    }

    // The first item's text starts 1.2 font sizes in, below the inner margin and the gap.
    auto* bullets = nth<P::BulletPointList> (p, 0);
    ASSERT_EQ (bullets->hyperLinks.size(), 1);
    EXPECT_FLOAT_EQ (bullets->hyperLinks[0].area.getX(), 1.2f * fontSize);
    EXPECT_FLOAT_EQ (bullets->hyperLinks[0].area.getY(), 18.0f);

    // A later layout moves the link and keeps the target it was given.
    bullets->hyperLinks.getReference (0).url = DocumentationLink ({}, "/resolved");
    bullets->getHeightForWidth (300.0f);
    ASSERT_EQ (bullets->hyperLinks.size(), 1);
    EXPECT_EQ (bullets->hyperLinks[0].url.toString (DocumentationLink::Path), "/resolved");
    EXPECT_FLOAT_EQ (bullets->hyperLinks[0].area.getX(), 1.2f * fontSize);

    EXPECT_EQ (bullets->getTextToCopy(), "- first\n- second item\n- third\n");
    EXPECT_EQ (nth<P::EnumerationList> (p, 0)->getTextToCopy(), "1. one\n2. two\n");

    // With no items, just the fixed 16 pixels remain.
    P::BulletPointList empty (&p, 0, {}, {});
    EXPECT_FLOAT_EQ (empty.getHeightForWidth (500.0f), 16.0f);
}

// Items and cells of many links: every link gets the area of its own run, in reading order, the
// links of a later item or cell below or right of the earlier ones, in lists and tables alike.
TEST (MarkdownListTest, EveryLinkOfAnItemOrCellOfManyLinksGetsItsOwnArea)
{
    // The names carry a prefix and a number, like a0, a1 and b0, so the first letter tells which
    // item or cell a link came from.
    const auto links = [] (const char* prefix, int n) {
        juce::String s;

        for (int i = 0; i < n; ++i)
            s << "[" << prefix << i << "](#t) ";

        return s;
    };

    const std::pair<const char*, juce::String> cases[] = {
        { "list", "- " + links ("a", 300) + "\n- " + links ("b", 3) + "\n" },
        { "table", "| x | y |\n|---|---|\n| " + links ("a", 300) + "| " + links ("b", 3) + "|\n| " + links ("c", 2) + "| z |\n" },
    };

    for (const auto& [what, page] : cases)
    {
        P p (page);
        p.parse();
        ASSERT_TRUE (p.getParseResult().wasOk()) << what;
        ASSERT_EQ (p.getElements().size(), 1) << what;
        auto* e = p.getElements()[0];
        e->getHeightForWidth (600.0f);

        const auto& found = e->hyperLinks;
        // The list holds 300 + 3 links and the table 300 + 3 + 2.
        ASSERT_EQ (found.size(), juce::String (what) == "list" ? 303 : 305) << what;

        for (int i = 0; i < found.size(); ++i)
        {
            const auto& l = found.getReference (i);
            ASSERT_FALSE (l.area.isEmpty()) << what << " link " << i << " " << l.displayString;

            // A change of the first letter means a new item or cell. Its first link may lie
            // further left or higher than the one before, so the pair is not compared here.
            if (i == 0 || l.displayString.substring (0, 1) != found.getReference (i - 1).displayString.substring (0, 1))
                continue;

            // Within one item or cell, the next link is right of the last on its line, or below it.
            const auto& before = found.getReference (i - 1).area;
            // One pixel of overlap is allowed for rounding in the text layout.
            EXPECT_TRUE (l.area.getX() >= before.getRight() - 1.0f || l.area.getY() >= before.getBottom() - 1.0f)
                << what << " link " << i << " at " << l.area.toString() << " after " << before.toString();
        }

        // Finds a link by its text. The table's two columns are equally wide, so in 600 pixels the
        // second one starts at 300, which is what the check for b0 uses.
        const auto areaOf = [&found] (const char* name) {
            for (const auto& l : found)
                if (l.displayString == name)
                    return l.area;

            return juce::Rectangle<float>();
        };

        // The later item or cell starts below the long one (list) or right of it (table).
        if (juce::String (what) == "list")
            EXPECT_GT (areaOf ("b0").getY(), areaOf ("a299").getBottom() - 1.0f) << what;
        else
            EXPECT_GE (areaOf ("b0").getX(), 300.0f - 1.0f) << what;
    }
}

TEST (MarkdownListTest, ARulerAddsThirtyTwoPixelsAndDrawsOneLine)
{
    // The two pages differ in the ruler alone, so the difference of their heights is what it adds,
    // margins included.
    MarkdownRenderer with ("Text\n\n___\n\nMore text\n\n");
    MarkdownRenderer without ("Text\n\nMore text\n\n");
    with.parse();
    without.parse();
    EXPECT_FLOAT_EQ (with.getHeightForWidth (400.0f, false) - without.getHeightForWidth (400.0f, false), 32.0f);

    auto* ruler = nth<P::HorizontalRuler> (with, 0);
    ASSERT_NE (ruler, nullptr);
    EXPECT_EQ (ruler->getTextToCopy(), "");

    juce::Image img (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (img);
        ruler->draw (g, { 0.0f, 4.0f, 100.0f, 22.0f });
    }

    // The area starts at y = 4 and the line is drawn one pixel below that. All other rows have to
    // stay clear, so a thicker or blurred line fails.
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ (img.getPixelAt (50, y).getAlpha() > 0, y == 5) << y;

    const auto line = with.getStyleData().tableLineColour;
    EXPECT_EQ (img.getPixelAt (50, 5).getAlpha(), line.getAlpha());
    // Colours are stored multiplied by their alpha, so red may come back slightly rounded when the
    // line is partly transparent.
    EXPECT_NEAR (img.getPixelAt (50, 5).getRed(), line.getRed(), 4);
}

TEST (MarkdownHeadlineTest, LevelsOneToThreeDrawAFaintRuleUnderTheirText)
{
    P::StyleData style;
    // Hides the text, so that the rule is all that can leave a mark.
    style.headlineColour = juce::Colours::transparentBlack;
    P p ("");
    p.setStyleData (style);
    p.setNewText ("# One\n\n## Two\n\n### Three\n\n#### Four\n\n");

    for (int level = 1; level <= 4; ++level)
    {
        auto* h = nth<P::Headline> (p, level - 1);
        ASSERT_NE (h, nullptr);
        const auto height = h->getHeightForWidth (300.0f);
        juce::Image img (juce::Image::ARGB, 300, (int) height + 1, true);
        {
            juce::Graphics g (img);
            h->draw (g, { 0.0f, 0.0f, 300.0f, height });
        }

        // The rule sits where the bottom margin begins, cut to a whole pixel. The fourth level
        // must leave its image completely empty.
        const auto ruleY = (int) (height - h->bottomMargin);

        for (int y = 0; y < img.getHeight(); ++y)
            EXPECT_EQ (img.getPixelAt (150, y).getAlpha(), level < 4 && y == ruleY ? 0x33 : 0) << "level " << level << " y " << y;
    }
}

TEST (MarkdownHeadlineTest, AHeadlineCopiesItsPlainTextAndOffersItsIconToTheCache)
{
    struct Case
    {
        const char* markdown;
        const char* copied;
        // Null marks a headline without an icon, which must not offer any link.
        const char* iconPath;
    };

    const Case cases[] = {
        { "## Setup\n", "Setup", nullptr },
        { "# First steps\n", "First steps", nullptr },
        { "## ![](/images/icon_gear) Tools\n", "Tools", "/images/icon_gear" },
    };

    for (const auto& c : cases)
    {
        P p (c.markdown);
        p.parse();
        auto* h = nth<P::Headline> (p, 0);
        ASSERT_NE (h, nullptr) << c.markdown;
        EXPECT_EQ (h->getTextToCopy().trim(), c.copied) << c.markdown;

        juce::Array<DocumentationLink> links;
        // Adds to the caller's array, which is new for each case, so the counts below belong to
        // this headline alone.
        h->addImageLinks (links);

        if (c.iconPath == nullptr)
        {
            EXPECT_TRUE (links.isEmpty()) << c.markdown;
            continue;
        }

        ASSERT_EQ (links.size(), 1) << c.markdown;
        EXPECT_EQ (links[0].toString (DocumentationLink::Path), c.iconPath);
        EXPECT_EQ (links[0].type, DocumentationLink::Icon);
        // The size is not in the markdown; the headline adds it to the link it offers.
        EXPECT_EQ (links[0].extraString, "256px");
    }
}

TEST (MarkdownCommentTest, TheMarginGrowsWithTheFontSize)
{
    P::StyleData style;
    style.fontSize = 17.0f;
    P p ("");
    p.setStyleData (style);
    p.setNewText ("> A comment\n\n");
    auto* c = nth<P::Comment> (p, 0);
    ASSERT_NE (c, nullptr);
    // The margin is proportional: 12 at a font size of 17 gives 24 at 34. The second value is read
    // after setStyleData alone, without parsing the text again.
    EXPECT_FLOAT_EQ (c->getTopMargin(), 12.0f);

    style.fontSize = 34.0f;
    p.setStyleData (style);
    EXPECT_FLOAT_EQ (nth<P::Comment> (p, 0)->getTopMargin(), 24.0f);
}

TEST (MarkdownCodeBlockTest, LongCodeStartsCollapsedAndExpandsThePage)
{
    // Twenty lines are the most that start open; with 21 the block starts collapsed.
    MarkdownRenderer r (codeOfLines (20) + codeOfLines (21));
    r.parse();
    // Taken while the long block is still collapsed, as the base for the growth checked at the
    // end.
    const auto before = r.getHeightForWidth (600.0f, false);

    auto* shortBlock = nth<P::CodeBlock> (r, 0);
    auto* longBlock = nth<P::CodeBlock> (r, 1);
    ASSERT_TRUE (shortBlock != nullptr && longBlock != nullptr);

    auto* shortView = dynamic_cast<MarkdownCodeComponentBase*> (shortBlock->createComponent (600));
    auto* longView = dynamic_cast<MarkdownCodeComponentBase*> (longBlock->createComponent (600));
    ASSERT_TRUE (shortView != nullptr && longView != nullptr);
    // Asking again, even at another width, returns the component that already exists, so pointers
    // to it can be kept.
    EXPECT_EQ (shortBlock->createComponent (300), shortView);

    const auto l = shortView->getLineHeight();
    ASSERT_GT (l, 0);
    // An open block is its lines plus two more line heights, and a collapsed one is those two
    // alone. Expanding 21 lines therefore goes from 2 to 23 line heights, and the page grows by
    // the same 21.
    EXPECT_EQ (shortView->getPreferredHeight(), (20 + 2) * l);
    EXPECT_FALSE (shortView->getOverlay().isVisible());
    EXPECT_EQ (longView->getPreferredHeight(), 2 * l);
    EXPECT_EQ (longView->getExpandButton().getButtonText(), "Expand this code");

    longBlock->createComponent (600);
    ASSERT_TRUE (longView->getOverlay().isVisible());
    // The overlay leaves the line number gutter free on the left and reaches to the right edge.
    EXPECT_GT (longView->getOverlay().getX(), 0);
    EXPECT_EQ (longView->getOverlay().getRight(), 600);
    EXPECT_EQ (longView->getExpandButton().getBounds().getCentreX(), longView->getOverlay().getBounds().getCentreX());

    longView->getExpandButton().triggerClick();
    // triggerClick only posts the click, so nothing has changed until the message loop has run.
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (longView->getPreferredHeight(), (21 + 2) * l);
    EXPECT_FLOAT_EQ (r.getTotalHeight(), before + (float) (21 * l));
    EXPECT_FALSE (longView->getOverlay().isVisible());
}

TEST (MarkdownCodeBlockTest, ExpandedCodeTallerThanAnyComponentKeepsAHeightThatIsNoLessThanItsCollapsedOne)
{
    // At the largest font a long block, expanded, would be taller than an int of pixels.
    P::StyleData style;
    style.fontSize = 10000.0f;
    // 220000 lines of 10000 pixels make 2200000000, which is more than the largest int,
    // 2147483647. The button and the picture after the block get positions beyond that.
    MarkdownRenderer r ("```\n" + juce::String::repeatedString ("x\n", 220000) + "```\n\n$[Go](/go)\n\n![p](/images/5)\n");
    r.setStyleData (style);
    r.setImageProvider (std::make_unique<HeightProvider> (&r));
    r.parse();

    auto* block = nth<P::CodeBlock> (r, 0);
    ASSERT_NE (block, nullptr);
    auto* view = dynamic_cast<MarkdownCodeComponentBase*> (block->createComponent (600));
    ASSERT_NE (view, nullptr);
    const auto collapsed = view->getPreferredHeight();
    ASSERT_GT (collapsed, 0);

    view->getExpandButton().triggerClick();
    brindle::test::runMessageLoopFor (50);

    // A height that wrapped round would be negative or smaller than the collapsed one.
    EXPECT_GE (view->getPreferredHeight(), collapsed);
    EXPECT_GT (block->getHeightForWidth (600.0f), 0.0f);
    EXPECT_GT (r.getHeightForWidth (600.0f, true), 0.0f);

    // The button below it lies further down than an int reaches, and stays below the block.
    juce::Component host;
    host.setSize (600, 400);
    r.setComponentHost (&host);
    r.layoutElementComponents();
    auto* button = nth<P::ActionButton> (r, 0);
    ASSERT_NE (button, nullptr);
    auto* c = button->createComponent (600);
    ASSERT_NE (c, nullptr);
    // A position that wrapped round would put the button above the block.
    EXPECT_GE (c->getY(), view->getY());
    // The host is declared after the renderer and destroyed before it, so the renderer has to let
    // go of it first.
    r.setComponentHost (nullptr);

    // The first draw after a layout draws every element, the picture below the block too.
    juce::Image img (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (img);
    r.draw (g, { 0.0f, 0.0f, 600.0f, r.getTotalHeight() }, { 0, 0, 600, 400 });
}

TEST (MarkdownCodeBlockTest, AViewNarrowerThanItsGutterPutsTheOverlayAtItsEdge)
{
    MarkdownRenderer r (codeOfLines (21));
    r.parse();
    r.getHeightForWidth (600.0f, false);
    auto* block = nth<P::CodeBlock> (r, 0);
    ASSERT_NE (block, nullptr);
    auto* view = dynamic_cast<MarkdownCodeComponentBase*> (block->createComponent (600));
    ASSERT_NE (view, nullptr);

    view->setSize (600, view->getPreferredHeight());
    // At a normal width the overlay starts where the gutter ends, which gives the gutter's width.
    const auto gutter = view->getOverlay().getX();
    // Half of it must still be at least one pixel, or the view below would have no width.
    ASSERT_GT (gutter, 1);

    view->setSize (gutter / 2, view->getPreferredHeight());
    EXPECT_TRUE (view->getOverlay().isVisible());
    // The start is limited to the view's own width, so the overlay's width becomes 0 and not
    // negative.
    EXPECT_EQ (view->getOverlay().getX(), gutter / 2);
    EXPECT_EQ (view->getOverlay().getWidth(), 0);
}

TEST (MarkdownCodeBlockTest, SnippetLinesTakeTheContentColourFromTheirBraceOn)
{
    struct Case
    {
        const char* line;
        const char* types; // one letter per character, the line feed too: n normal, c content
    };

    // In "a {b}" the first two characters are normal, and from the opening brace on all is
    // content, the closing brace and the line feed included. A closing brace alone changes
    // nothing, as "x}{" shows.
    const Case cases[] = { { "a {b}\n", "nncccc" }, { "plain line\n", "nnnnnnnnnnn" }, { "{x\n", "ccc" }, { "x}{\n", "nncc" } };

    for (const auto& c : cases)
    {
        juce::CodeDocument doc;
        doc.replaceAllContent (c.line);
        P::SnippetTokeniser tokeniser;
        juce::CodeDocument::Iterator it (doc);
        juce::String types;

        while (! it.isEOF())
        {
            const auto start = it.getPosition();
            const auto type = tokeniser.readNextToken (it);

            // A token may cover several characters, so its letter is repeated for each one and the
            // result doesn't depend on how the line was cut into tokens.
            for (int i = start; i < it.getPosition(); ++i)
                types << (type == P::SnippetTokeniser::content ? "c" : "n");
        }

        EXPECT_EQ (types, c.types) << c.line;
    }

    const auto scheme = P::SnippetTokeniser().getDefaultColourScheme();
    ASSERT_EQ (scheme.types.size(), 2);
    // Token types are used as positions in the scheme, so its entries have to keep the order of
    // the type numbers.
    EXPECT_EQ (scheme.types[P::SnippetTokeniser::normal].colour, juce::Colour (0xFFAAAAAA));
    EXPECT_EQ (scheme.types[P::SnippetTokeniser::content].colour, juce::Colour (0xFF555555));
}
} // namespace norvo
