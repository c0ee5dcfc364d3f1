/*
 * Checks how inline Markdown becomes styled text and how that text is laid out, measured and
 * drawn. Tests either parse a paragraph and look at the text, font and colour of its runs, or
 * build an attributed string by hand to control the font exactly; both kinds of string can go to a
 * layout of a chosen width. The layout keeps plain glyphs, code glyphs and link texts in separate
 * members, with boxes for code and links beside them, so a check of the whole paragraph has to
 * gather them all. The last tests send very long paragraphs and unusable font sizes down the same
 * path.
 */
#include "engine/core/CompiledTypefaces.h"
#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/docs/markdown/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
using P = MarkdownParser;

// Parses a piece of Markdown and gives access to its first element as a text block. The parser
// owns the elements, so block and the run pointers handed out below are valid only while this
// object lives.
struct Block
{
    // Setting the style parses the text.
    explicit Block (const juce::String& text, P::StyleData style = {}) : parser (text)
    {
        parser.setStyleData (style);
        // The result is null when there is no element or the first one is not a text block.
        // content() dereferences it without a check, so block must be known to be set before the
        // text is read.
        block = dynamic_cast<P::TextBlock*> (parser.getElements().getFirst());
    }

    const juce::AttributedString& content() const { return block->content; }

    // Finds the first run whose whole text equals t; a word inside a longer run gives null. A
    // lookup therefore also checks where runs begin and end, blanks included, as with " bold" and
    // " plain " below.
    const juce::AttributedString::Attribute* runWithText (const juce::String& t) const
    {
        for (int i = 0; i < content().getNumAttributes(); ++i)
        {
            const auto& a = content().getAttribute (i);

            if (content().getText().substring (a.range.getStart(), a.range.getEnd()) == t)
                return &a;
        }

        return nullptr;
    }

    P parser;
    P::TextBlock* block = nullptr;
};

bool isBold (const juce::Font& f)
{
    // Searches the style name instead of comparing it, so "Bold Italic" counts as bold too.
    return f.getTypefaceStyle().contains ("Bold");
}

juce::Rectangle<float> boundsOf (const juce::GlyphArrangement& g)
{
    // The -1 takes the glyphs up to the end, and false leaves blanks out of the box. An
    // arrangement without glyphs gives an empty rectangle, which getUnion passes over.
    return g.getNumGlyphs() > 0 ? g.getBoundingBox (0, -1, false) : juce::Rectangle<float>();
}
} // namespace

TEST (MarkdownInlineTest, TextRulesOfARun)
{
    struct Case
    {
        const char* markdown;
        const char* text;
    };

    // Two blanks make a line break, and a third one stays at the start of the new line. A pipe is
    // dropped outside code but kept inside backticks, like '*' and '['. Brackets with no target
    // after them remain plain text, and one left open at the end of the text gets its closing
    // bracket. The "button:" prefix is removed in upper or lower case.
    for (const auto& c : { Case { "a  b", "a\nb" },
                           Case { "a   b", "a\n b" },
                           Case { "a b", "a b" },
                           Case { "a|b", "ab" },
                           Case { "`*[|`", "*[|" },
                           Case { "[text] more", "[text] more" },
                           Case { "end [text", "end [text]" },
                           Case { "[button: Go](t) and [BUTTON: Go](t)", "Go and Go" } })
    {
        const Block b (c.markdown);
        ASSERT_NE (b.block, nullptr) << c.markdown;
        EXPECT_EQ (b.content().getText(), c.text) << c.markdown;
    }
}

TEST (MarkdownInlineTest, ALinkIsUnderlinedInTheLinkColourOverItsText)
{
    P::StyleData style;
    style.linkColour = juce::Colour (0xFF123456);
    const Block b ("See [text](/target) and [BUTTON: Go](t)", style);

    const auto* run = b.runWithText ("text");
    ASSERT_NE (run, nullptr);
    EXPECT_TRUE (run->font.isUnderlined());
    EXPECT_EQ (run->colour, style.linkColour);

    ASSERT_EQ (b.block->hyperLinks.size(), 2);
    const auto& link = b.block->hyperLinks[0];
    // The range counts characters of the rendered text, not of the Markdown source: after "See "
    // the link covers 4 up to, but not including, 8.
    EXPECT_EQ (b.content().getText().substring (link.urlRange.getStart(), link.urlRange.getEnd()), "text");
    EXPECT_EQ (link.url.toString (DocumentationLink::Path), "/target");
    EXPECT_EQ (link.displayString, "text");
    EXPECT_EQ (b.block->hyperLinks[1].displayString, "Go");
    // A target written without a leading slash gets one, so "t" turns into "/t".
    EXPECT_EQ (b.block->hyperLinks[1].url.toString (DocumentationLink::Path), "/t");
    EXPECT_TRUE (b.parser.containsHyperlinks());

    // Laid out, the link's area covers the glyphs of its text.
    b.block->getHeightForWidth (600.0f);
    // Parsing alone knows no positions. The area is filled in by the layout that getHeightForWidth
    // makes, so that call has to come first.
    EXPECT_FALSE (b.block->hyperLinks[0].area.isEmpty());
}

TEST (MarkdownInlineTest, BoldSurvivesTheEndOfItalicAndCodeUsesTheCompiledCodeFace)
{
    // The runs come out as "bold ", "both", " bold", " plain " and "code". The single '*' after
    // "both" must end only the italic, leaving bold on until the "**".
    const Block b ("**bold *both* bold** plain `code`");

    ASSERT_NE (b.runWithText ("both"), nullptr);
    EXPECT_TRUE (isBold (b.runWithText ("both")->font));
    EXPECT_TRUE (b.runWithText ("both")->font.isItalic());

    ASSERT_NE (b.runWithText (" bold"), nullptr);
    EXPECT_TRUE (isBold (b.runWithText (" bold")->font));
    EXPECT_FALSE (b.runWithText (" bold")->font.isItalic());
    EXPECT_FALSE (isBold (b.runWithText (" plain ")->font));

    const auto* code = b.runWithText ("code");
    ASSERT_NE (code, nullptr);
    EXPECT_EQ (code->font.getTypefaceName(), CompiledTypefaces::getCodeRegular()->getName());
    EXPECT_TRUE (MarkdownLayout::isCodeFont (code->font));
    // A fixed-width face from elsewhere does not count: the layout sorts glyphs into code and
    // plain text by the compiled code face.
    EXPECT_FALSE (MarkdownLayout::isCodeFont (juce::Font ("Menlo", 14.0f, juce::Font::plain)));

    MarkdownLayout l (b.content(), 600.0f);
    // Only the four letters of "code" are counted, since the plain and bold glyphs are kept in
    // normalText.
    EXPECT_EQ (l.codeText.getNumGlyphs(), 4);
    EXPECT_FALSE (l.codeBoundaries.isEmpty());
}

TEST (MarkdownInlineTest, AnUnclosedBacktickKeepsCodeOnUntilTheNextOneAndTheNextParagraphStartsInTheBodyFont)
{
    // The first backtick opens the code and the one before "back" closes it, so the paragraph
    // break falls while code is still on.
    P p ("plain `code\nstill code\n\nnext *not italic* [x](y) `back *italic*\n");
    p.parse();
    ASSERT_TRUE (p.getParseResult().wasOk());

    const auto* first = dynamic_cast<P::TextBlock*> (p.getElements()[0]);
    const auto* next = dynamic_cast<P::TextBlock*> (p.getElements()[1]);
    ASSERT_TRUE (first != nullptr && next != nullptr);

    // Looks a run up by character position, which works without knowing where the run begins or
    // ends. A failed indexOf gives -1, which lies in no range, so the result is null and the
    // assertion after it stops the test.
    const auto runAt = [] (const juce::AttributedString& text, int at) -> const juce::AttributedString::Attribute* {
        for (int i = 0; i < text.getNumAttributes(); ++i)
            if (text.getAttribute (i).range.contains (at))
                return &text.getAttribute (i);

        return nullptr;
    };

    // The lines after the open backtick stay in the code face and colour within the paragraph.
    const auto* stillCode = runAt (first->content, first->content.getText().indexOf ("still code"));
    ASSERT_NE (stillCode, nullptr);
    EXPECT_TRUE (MarkdownLayout::isCodeFont (stillCode->font));
    EXPECT_EQ (stillCode->colour, P::StyleData().textColour);

    // The next paragraph starts in the body face and colour, but '*' and '[' stay as they are
    // written until the next backtick ends the code, after which '*' is italic again.
    EXPECT_EQ (next->content.getText(), "next *not italic* [x](y) back italic");
    const auto* nextRun = runAt (next->content, 0);
    ASSERT_NE (nextRun, nullptr);
    EXPECT_FALSE (MarkdownLayout::isCodeFont (nextRun->font));
    // Body text has the text colour at alpha 0xCC, which is 204 of 255 or 80 percent, while code
    // has it at full strength. This shows that the new paragraph resets the colour as well as the
    // face.
    EXPECT_EQ (nextRun->colour, P::StyleData().textColour.withAlpha ((juce::uint8) 0xCC));
    EXPECT_TRUE (next->hyperLinks.isEmpty());

    const auto* literal = runAt (next->content, next->content.getText().indexOf ("not italic"));
    // Takes the last "italic", because the word also occurs earlier in "not italic".
    const auto* italic = runAt (next->content, next->content.getText().lastIndexOf ("italic"));
    ASSERT_TRUE (literal != nullptr && italic != nullptr);
    EXPECT_FALSE (literal->font.isItalic());
    EXPECT_TRUE (italic->font.isItalic());
}

TEST (MarkdownInlineTest, ALongWordWrapsOnlyAfterABlank)
{
    const auto font = juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (18.0f);
    auto word = juce::String ("w");

    // Grows the word to at least 300 pixels, three times the layout width of 100, so that it
    // cannot fit on a line.
    while (font.getStringWidthFloat (word) < 300.0f)
        word << "w";

    juce::AttributedString afterBlank;
    afterBlank.append ("a " + word, font, juce::Colours::white);
    MarkdownLayout wrapped (afterBlank, 100.0f);
    ASSERT_EQ (wrapped.normalText.getNumGlyphs(), word.length() + 2);
    EXPECT_EQ (wrapped.normalText.getGlyph (0).getBaselineY(), 0.0f);
    // Glyph 0 is the "a" and glyph 1 the blank, so glyph 2 is the first "w". Baselines are 1.5
    // font heights apart, here 1.5 x 18 = 27, and the new line starts 2 pixels in.
    EXPECT_FLOAT_EQ (wrapped.normalText.getGlyph (2).getBaselineY(), 1.5f * font.getHeight());
    EXPECT_FLOAT_EQ (wrapped.normalText.getGlyph (2).getLeft(), 2.0f);
    EXPECT_GT (boundsOf (wrapped.normalText).getRight(), 300.0f);

    juce::AttributedString atStart;
    atStart.append (word, font, juce::Colours::white);
    // With no blank before it the word has nowhere to break, so it stays on the first line, at
    // baseline 0, and runs out past the width.
    MarkdownLayout unwrapped (atStart, 100.0f);
    EXPECT_EQ (boundsOf (unwrapped.normalText).getY(), -font.getAscent());
    EXPECT_EQ (unwrapped.normalText.getGlyph (word.length() - 1).getBaselineY(), 0.0f);

    juce::AttributedString feed;
    feed.append ("a\nb", font, juce::Colours::white);
    MarkdownLayout fed (feed, 500.0f);
    // The line feed makes no glyph, unlike a blank, so "b" is glyph 1.
    ASSERT_EQ (fed.normalText.getNumGlyphs(), 2);
    EXPECT_FLOAT_EQ (fed.normalText.getGlyph (1).getBaselineY(), 1.5f * font.getHeight());

    // A width of zero gives a layout without glyphs.
    EXPECT_EQ (MarkdownLayout (afterBlank, 0.0f).normalText.getNumGlyphs(), 0);
}

TEST (MarkdownInlineTest, RunsStartTwoPixelsApartAndLinkBoxesSpanTheirLines)
{
    const auto font = juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (18.0f);
    juce::AttributedString s;
    s.append ("ab", font, juce::Colours::white);
    s.append ("cd", font.boldened(), juce::Colours::white);

    MarkdownLayout l (s, 500.0f);
    ASSERT_EQ (l.normalText.getNumGlyphs(), 4);
    // The bold run begins 2 pixels after the right edge of the "b", the same inset that the first
    // run has from the left edge.
    EXPECT_NEAR (l.normalText.getGlyph (2).getLeft() - l.normalText.getGlyph (1).getRight(), 2.0f, 0.01f);
    EXPECT_NEAR (l.normalText.getGlyph (0).getLeft(), 2.0f, 0.01f);

    auto linkFont = font;
    // Underlining is all that sets this font apart from the plain one, and it is what makes the
    // layout treat the run as a link.
    linkFont.setUnderline (true);
    juce::AttributedString links;
    links.append ("x ", font, juce::Colours::white);
    links.append ("one two three four five six", linkFont, juce::Colours::white);

    MarkdownLayout oneLine (links, 1000.0f);
    ASSERT_EQ (oneLine.hyperlinkRectangles.size(), 1);
    // "x " takes characters 0 and 1, and the link text has 27 characters, so the range runs from 2
    // to 29.
    EXPECT_EQ (oneLine.hyperlinkRectangles[0].range, juce::Range<int> (2, 29));
    EXPECT_LT (oneLine.hyperlinkRectangles[0].area.getHeight(), 2.0f * font.getHeight());

    // At 60 percent of the full line's width the link has to wrap. It still counts as one link
    // with one rectangle, which grows to span both lines: more than 2 x 18 = 36 pixels, where the
    // single line stayed below that.
    MarkdownLayout twoLines (links, 0.6f * font.getStringWidthFloat ("x one two three four five six"));
    ASSERT_EQ (twoLines.hyperlinkRectangles.size(), 1);
    EXPECT_GT (twoLines.hyperlinkRectangles[0].area.getHeight(), 2.0f * font.getHeight());
    EXPECT_EQ (twoLines.linkTexts.size(), 1);
}

TEST (MarkdownInlineTest, TheBoundsHoldEveryGlyphAndBoxAndAClipOverAnyOfThemDraws)
{
    // The samples cover wrapped plain text, mixed styles, code next to a wrapping link, and a text
    // that is all code, in which the plain glyphs are empty.
    for (const auto* markdown : { "Plain words over a few lines of a narrow text.", "**Bold** and *slanted* words, *Wide W*",
                                  "Some `code run` and a [link over two lines](/a) here.", "`only code`" })
    {
        Block b (markdown);
        ASSERT_NE (b.block, nullptr) << markdown;
        MarkdownLayout l (b.content(), 120.0f);
        const auto bounds = l.getBounds();
        ASSERT_FALSE (bounds.isEmpty()) << markdown;

        // Collects the extent of everything that gets drawn, independently of getBounds(), so that
        // a part the layout forgot to include shows up.
        auto covered = boundsOf (l.normalText).getUnion (boundsOf (l.codeText));

        for (const auto& t : l.linkTexts)
            covered = covered.getUnion (boundsOf (t));

        for (const auto& boxes : { l.codeBoundaries, l.linkBoundaries })
            if (! boxes.isEmpty())
                covered = covered.getUnion (boxes.getBounds());

        // The small expansion allows for float rounding when both rectangles share an edge.
        EXPECT_TRUE (bounds.expanded (0.01f).contains (covered)) << markdown << ": " << bounds.toString() << " / " << covered.toString();

        // The image is the bounds' size; the clip lets only a strip of it through.
        const auto area = bounds.getSmallestIntegerContainer();
        const auto drawnPixelsWithClip = [&] (juce::Rectangle<int> clip) {
            juce::Image img (juce::Image::ARGB, area.getWidth() + 4, area.getHeight() + 4, true);
            {
                juce::Graphics g (img);
                // Puts the top left of the area at pixel (2, 2), leaving a border of two pixels
                // all round. First-line glyphs lie above y = 0, so an area starting at y = -17
                // needs an origin of 2 + 17 = 19.
                g.setOrigin (2 - area.getX(), 2 - area.getY());
                // Has to follow setOrigin, as the clip is given in layout coordinates.
                g.reduceClipRegion (clip);
                l.draw (g);
            }

            int n = 0;

            for (int y = 0; y < img.getHeight(); ++y)
                for (int x = 0; x < img.getWidth(); ++x)
                    n += img.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

            return n;
        };

        // Keeps just the bottom 8 rows. Something must still be drawn there, which fails if parts
        // are skipped by a wrong test against the clip.
        EXPECT_GT (drawnPixelsWithClip (area.withTrimmedTop (area.getHeight() - 8)), 0) << markdown;
        // The clip begins 10 rows below the area, while the image ends 2 rows below it, so nothing
        // is left to draw into.
        EXPECT_EQ (drawnPixelsWithClip (area.withY (area.getBottom() + 10)), 0) << markdown;
    }
}

// A moved layout keeps its shape: every glyph, box and link area, and its bounds, by the same step.
TEST (MarkdownInlineTest, TranslatingMovesEveryPartOfTheLayoutAlike)
{
    Block b ("Some `code run` and a [link over two lines](/a) here.");
    ASSERT_NE (b.block, nullptr);
    const MarkdownLayout before (b.content(), 120.0f);
    // Translating changes a layout in place, so a second one is built from the same text and width
    // to compare with.
    MarkdownLayout moved (b.content(), 120.0f);
    moved.translateVertically (30.0f);
    moved.translateHorizontally (-5.0f);
    const juce::Point<float> step (-5.0f, 30.0f);

    const auto same = [] (juce::Rectangle<float> x, juce::Rectangle<float> y) {
        return x.getPosition().getDistanceFrom (y.getPosition()) < 0.01f && std::abs (x.getWidth() - y.getWidth()) < 0.01f
               && std::abs (x.getHeight() - y.getHeight()) < 0.01f;
    };

    // Each part must hold something, or the comparisons below would only compare empty rectangles.
    ASSERT_GT (before.normalText.getNumGlyphs(), 0);
    ASSERT_GT (before.codeText.getNumGlyphs(), 0);
    ASSERT_EQ (before.linkTexts.size(), 1);
    EXPECT_TRUE (same (boundsOf (moved.normalText), boundsOf (before.normalText) + step));
    EXPECT_TRUE (same (boundsOf (moved.codeText), boundsOf (before.codeText) + step));
    EXPECT_TRUE (same (boundsOf (moved.linkTexts[0]), boundsOf (before.linkTexts[0]) + step));
    EXPECT_TRUE (same (moved.codeBoundaries.getBounds(), before.codeBoundaries.getBounds() + step));
    EXPECT_TRUE (same (moved.linkBoundaries.getBounds(), before.linkBoundaries.getBounds() + step));
    ASSERT_EQ (moved.hyperlinkRectangles.size(), 1);
    EXPECT_TRUE (same (moved.hyperlinkRectangles[0].area, before.hyperlinkRectangles[0].area + step));
    EXPECT_TRUE (same (moved.getBounds(), before.getBounds() + step));
    // The horizontal step must not touch the top, and neither step may change the height.
    EXPECT_FLOAT_EQ (moved.getTop(), before.getTop() + 30.0f);
    EXPECT_FLOAT_EQ (moved.getHeight(), before.getHeight());

    // An empty layout stays empty.
    MarkdownLayout empty (b.content(), 0.0f);
    empty.translateVertically (10.0f);
    EXPECT_TRUE (empty.getBounds().isEmpty());
}

// Each link stands on a line of its own, so one edge table over all their boxes would need
// (4 x 6,000 + 1) ints for each of more than 100,000 rows, past the int range.
TEST (MarkdownInlineTest, AParagraphOfThousandsOfLinksDrawsTheBackgroundsOfItsFirstAndLastLines)
{
    Block b (juce::String::repeatedString ("[a](/a) ", 6000));
    ASSERT_NE (b.block, nullptr);
    // At a width of 1 there is a break at every blank, which gives the 6,000 lines.
    MarkdownLayout l (b.content(), 1.0f);
    ASSERT_EQ (l.hyperlinkRectangles.size(), 6000);
    l.styleData.linkBgColour = juce::Colours::red;
    // Text and links turn transparent, so a red pixel can come only from a link background. The
    // colours are set after the layout is built, as draw reads them when it paints.
    l.styleData.linkColour = l.styleData.textColour = juce::Colours::transparentBlack;

    const auto bounds = l.getBounds().getSmallestIntegerContainer();
    ASSERT_GT (bounds.getHeight(), 100000);

    // A strip at the top and one at the bottom of the paragraph.
    for (const auto top : { bounds.getY(), bounds.getBottom() - 60 })
    {
        juce::Image img (juce::Image::ARGB, bounds.getRight() + 4, 60, true);
        {
            juce::Graphics g (img);
            // Brings the row at top to the first row of the image, so 60 rows are enough to look
            // at either end of the paragraph.
            g.setOrigin (0, -top);
            l.draw (g);
        }

        int red = 0;

        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                red += img.getPixelAt (x, y).getRed() > 128 ? 1 : 0;

        EXPECT_GT (red, 20) << "the strip at " << top;
    }
}

// Paragraphs of tens of thousands of style switches, code spans and links: every run keeps its
// text, every link its area, and the code backgrounds cover the spans.
TEST (MarkdownInlineTest, AParagraphOfManyStyleSwitchesKeepsItsTextAndItsLinkAreas)
{
    struct Case
    {
        const char* unit;
        int repeats;
        const char* textOfOne;
        float minHeight; // one word stays on one line
    };

    // Each pass of the first unit switches both bold and italic, on in one repeat and off in the
    // next. Repeats of "*a*" put two asterisks side by side, and with no blank to break at they
    // form a single word on one line, hence the low minimum height of 10.
    for (const auto& c : { Case { "**a *b ", 30000, "a b ", 1000.0f },
                           Case { "*a*", 20000, "a", 10.0f },
                           Case { "`a` ", 20000, "a ", 1000.0f },
                           Case { "[a](/a) ", 20000, "a ", 1000.0f } })
    {
        Block b (juce::String::repeatedString (c.unit, c.repeats));
        ASSERT_NE (b.block, nullptr) << c.unit;
        EXPECT_TRUE (b.parser.getParseResult().wasOk()) << c.unit;
        EXPECT_EQ (b.content().getText(), juce::String::repeatedString (c.textOfOne, c.repeats)) << c.unit;

        const auto height = b.block->getHeightForWidth (850.0f);
        EXPECT_GT (height, c.minHeight) << c.unit;

        // The loop has nothing to visit for the units without links. ASSERT stops at the first
        // empty area instead of reporting up to 20,000 of them.
        for (const auto& link : b.block->hyperLinks)
            ASSERT_FALSE (link.area.isEmpty()) << c.unit << " at " << link.urlRange.getStart();

        // The first character picks out the code span case.
        if (c.unit[0] == '`')
        {
            MarkdownLayout l (b.content(), 850.0f);
            ASSERT_GT (l.codeText.getNumGlyphs(), 0);

            // The first and last glyphs stand for the rest: if boxes were lost or shifted along
            // the way, the last one would no longer be covered.
            for (const auto i : { 0, l.codeText.getNumGlyphs() - 1 })
                EXPECT_TRUE (l.codeBoundaries.containsRectangle (l.codeText.getGlyph (i).getBounds())) << c.unit << " glyph " << i;
        }
    }
}
} // namespace norvo

namespace norvo
{
TEST (MarkdownInlineTest, AFontSizeFromOutsideThatIsNoSizeKeepsTheLastAndAPageStillLaysOutAndDraws)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Headline, styled paragraph, list, table and button stand on one page, so each of these kinds
    // is laid out with the resulting size.
    const auto page = "# Head\n\nSome **bold** text with `code` and a [link](/a).\n\n- one\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n$[Go](/b)\n";

    // NaN compares false with any number, so a check for size <= 0 alone would let it through.
    // 1.0e30 is positive and still finite as a float, so it needs an upper limit as well.
    for (const auto size : { nan, 0.0, -12.0, std::numeric_limits<double>::infinity(), 1.0e30 })
    {
        P::StyleData style;
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("FontSize", size);
        // The style is new in each round, so the size kept after a refused value is the default
        // one.
        style.fromDynamicObject (juce::var (o.get()), {});

        // A size that is no positive number is not taken; one past any font stays a font's size.
        EXPECT_TRUE (std::isfinite (style.fontSize) && style.fontSize > 0.0f) << size;
        // Catches 1.0e30, which passes the check for a finite, positive size.
        EXPECT_LE (style.fontSize, 10000.0f) << size;

        MarkdownRenderer r (page);
        r.setStyleData (style);
        const auto h = r.getHeightForWidth (600.0f, true);
        EXPECT_TRUE (std::isfinite (h)) << size;

        juce::Image img (juce::Image::ARGB, 600, 400, true);
        juce::Graphics g (img);
        // A large font can make the page far taller than the image, so the drawn area is held
        // between 1 and the image's 400 rows.
        r.draw (g, { 0.0f, 0.0f, 600.0f, juce::jlimit (1.0f, 400.0f, h) }, {});
    }
}
} // namespace norvo
