/*
 * Checks the character ranges a markdown search finds and that the rectangles made from them lie
 * on the drawn text. Typically a test parses a short page, lays an element out with
 * getHeightForWidth and then calls searchInContent, which leaves its hits in the element's
 * searchResults. The hits are held against pixels of a rendered image, against one another or
 * against the bounds the code view gives. Layout has to come before the search, because a page
 * without it has no hits.
 */
#include "ui/docs/markdown/MarkdownCodeComponent.h"
#include "ui/docs/markdown/MarkdownRenderer.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using P = MarkdownParser;

// Draws the element alone into an area at (20, 30), with nothing but its text visible.
juce::Image drawElement (P::Element& e, float width, float height)
{
    // The offset of (20, 30) and the same again on the far sides make up the extra 40 and 60
    // pixels, so text that strays out of the area is still recorded.
    juce::Image img (juce::Image::ARGB, (int) width + 40, (int) height + 60, true);
    juce::Graphics g (img);
    e.draw (g, { 20.0f, 30.0f, width, height });
    return img;
}
} // namespace

TEST (MarkdownSearchTest, OccurrencesAreCaseSensitiveDoNotOverlapAndSkipLineBreaksInText)
{
    struct Case
    {
        const char* text;
        const char* search;
        bool countLineBreaks;
        std::vector<juce::Range<int>> expected;
    };

    // After a hit the scan goes on behind it, so "aaaa" gives 0 to 2 and 2 to 4 but not 1 to 3. In
    // the last case "th" sits at index 8 of the raw text; with the two line breaks left out it
    // becomes 6.
    const Case cases[] = { { "aaaa", "aa", false, { { 0, 2 }, { 2, 4 } } },
                           { "ab AB ab", "ab", false, { { 0, 2 }, { 6, 8 } } },
                           { "abc", "a", false, {} },
                           { "abc", "", false, {} },
                           { "x\nab", "ab", false, { { 1, 3 } } },
                           { "x\nab", "ab", true, { { 2, 4 } } },
                           { "one\ntwo\nthree", "th", false, { { 6, 8 } } } };

    for (const auto& c : cases)
    {
        const auto found = P::Element::findOccurrences (c.text, c.search, c.countLineBreaks);
        ASSERT_EQ ((size_t) found.size(), c.expected.size()) << c.text << " / " << c.search;

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (found[(int) i], c.expected[i]) << c.text << " / " << c.search << " hit " << i;
    }
}

TEST (MarkdownSearchTest, AHitCoversTheDrawnTextOfEveryTextElement)
{
    // The whole text is searched, so its hit must cover every pixel the element draws for it.
    struct Case
    {
        const char* markdown;
        const char* search;
    };

    const Case cases[] = { { "Find this text\n\n", "Find this text" },
                           { "> Find this text\n\n", "Find this text" },
                           { "# Find this text\n\n", "Find this text" },
                           { "- first item\n- Find this text\n\n", "Find this text" },
                           { "1. first item\n2. Find this text\n\n", "Find this text" } };

    for (const auto& c : cases)
    {
        P::StyleData style;
        style.textColour = style.headlineColour = juce::Colours::white;
        style.bgColour = juce::Colours::black;
        P p ("");
        p.setStyleData (style);
        p.setNewText (c.markdown);
        ASSERT_EQ (p.getElements().size(), 1) << c.markdown;
        auto& e = *p.getElements()[0];
        const auto h = e.getHeightForWidth (500.0f);

        e.searchInContent (c.search);
        ASSERT_EQ (e.searchResults.size(), 1) << c.markdown;
        // Hits are relative to the element's own area, so they move by the offset at which
        // drawElement draws it.
        const auto hit = e.searchResults[0] + juce::Point<float> (20.0f, 30.0f);

        // The hits are cleared before drawing, or their highlight could be counted as text pixels.
        e.searchResults.clearQuick();
        const auto img = drawElement (e, 500.0f, h);

        // White text near the hit; the comment's grey box and the list markers are fainter or
        // left of it.
        int inside = 0, outside = 0;
        const auto band = hit.expanded (0.0f, 6.0f).toNearestInt();

        for (int y = juce::jmax (0, band.getY()); y < juce::jmin (img.getHeight(), band.getBottom()); ++y)
            for (int x = juce::jmax (0, (int) hit.getX() - 1); x < img.getWidth(); ++x)
            {
                const auto px = img.getPixelAt (x, y);

                if (px.getAlpha() < 0x80 || px.getBrightness() < 0.6f)
                    continue;

                (hit.expanded (1.0f).contains ((float) x + 0.5f, (float) y + 0.5f) ? inside : outside)++;
            }

        // An element that drew nothing would also have no pixel outside, so a minimum inside is
        // asked for as well.
        EXPECT_GT (inside, 20) << c.markdown;
        EXPECT_EQ (outside, 0) << c.markdown;
    }
}

TEST (MarkdownSearchTest, ASecondLineHitLiesLowerAndAnEmptySearchClearsTheHits)
{
    P p ("beta word word word word word word word word word word beta\n\n");
    p.parse();
    auto& e = *p.getElements()[0];
    // Called for its layout alone: at 200 pixels the line wraps and the second "beta" moves to a
    // lower line.
    e.getHeightForWidth (200.0f);

    e.searchInContent ("beta");
    ASSERT_EQ (e.searchResults.size(), 2);
    EXPECT_GT (e.searchResults[1].getY(), e.searchResults[0].getBottom() - 1.0f);
    EXPECT_NEAR (e.searchResults[1].getWidth(), e.searchResults[0].getWidth(), 1.0f);

    e.searchInContent ("Beta");
    EXPECT_TRUE (e.searchResults.isEmpty());

    // Hits have to exist first, or the empty search would have nothing to clear.
    e.searchInContent ("beta");
    e.searchInContent ("");
    EXPECT_TRUE (e.searchResults.isEmpty());
}

TEST (MarkdownSearchTest, TheRendererGivesPageHitsAndDrawsThemWhereTheTextIs)
{
    MarkdownRenderer r ("First paragraph\n\n# A headline\n\nThe target is here\n\n");
    r.parse();
    EXPECT_TRUE (r.searchInContent ("target").isEmpty()) << "before any layout";

    const auto h = r.getHeightForWidth (500.0f, false);
    const auto hits = r.searchInContent ("target");
    ASSERT_EQ (hits.size(), 1);
    EXPECT_GT (hits[0].getY(), h / 2.0f);
    EXPECT_LT (hits[0].getBottom(), h);

    juce::Image img (juce::Image::ARGB, 500, (int) h, true);
    {
        juce::Graphics g (img);
        r.draw (g, { 0.0f, 0.0f, 500.0f, h }, {});
    }

    // Two pixels in from the hit's left edge the highlight must show, which is told by red
    // exceeding blue by more than 40.
    const auto c = img.getPixelAt ((int) hits[0].getX() + 2, (int) hits[0].getCentreY());
    EXPECT_GT (c.getRed(), c.getBlue() + 40) << c.toDisplayString (true);

    EXPECT_TRUE (r.searchInContent ("").isEmpty());
    for (auto* e : r.getElements())
        EXPECT_TRUE (e->searchResults.isEmpty());
}

TEST (MarkdownSearchTest, CodeHitsCountLineBreaksAndSitOnTheirLine)
{
    // The first code line has 8 characters and its line break counts as one more, so the second
    // "foo" covers 9 to 12.
    P p ("```\nfoo = 1;\nfoo = 2;\n```\n\n");
    p.parse();
    auto* block = dynamic_cast<P::CodeBlock*> (p.getElements()[0]);
    ASSERT_NE (block, nullptr);
    auto* view = dynamic_cast<MarkdownCodeComponentBase*> (block->createComponent (600));
    ASSERT_NE (view, nullptr);
    const auto l = (float) view->getLineHeight();

    block->searchInContent ("foo");
    ASSERT_EQ (block->searchResults.size(), 2);
    const auto first = block->searchResults[0], second = block->searchResults[1];
    EXPECT_FLOAT_EQ (second.getY() - first.getY(), l);
    EXPECT_FLOAT_EQ (second.getX(), first.getX());
    EXPECT_FLOAT_EQ (first.getHeight(), l);
    EXPECT_GT (first.getX(), 0.0f) << "the hit starts right of the line numbers";

    // Where the code view shows the second line's "foo".
    EXPECT_EQ (second.toNearestInt(), view->getTextBounds ({ 9, 12 }).toNearestInt());

    // A single character finds nothing even though the code contains it, and the first of these
    // searches also has to remove the two hits of "foo".
    for (const auto* search : { "f", "bar", "" })
    {
        block->searchInContent (search);
        EXPECT_TRUE (block->searchResults.isEmpty()) << search;
    }
}
} // namespace norvo
