/*
 * Drives the markdown parser, the renderer and the scrolling viewport through GoogleTest cases.
 * The HTML cases turn markdown into a string with one helper and, except for the length checks,
 * read it back with juce::XmlDocument, so text that was not escaped shows up as a parse error or
 * as wrong content. The renderer cases lay the page out at a width before they hit-test, paint or
 * compare heights, because link areas and element positions belong to a layout. Scroll requests
 * reach their listeners through the message loop, so a case has to run that loop before it checks
 * that one arrived or stayed away.
 */
#include "tests/support/MessageLoop.h"
#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/docs/markdown/MarkdownTable.h"
#include "ui/docs/markdown/ViewportWithScrollCallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace norvo
{
namespace
{
// Serves named pages; counts what it was asked for.
struct PageResolver : public MarkdownParser::LinkResolver
{
    int getPriority() const override { return 10; }
    juce::Identifier getId() const override { return "Pages"; }

    // Notes the path before the lookup and keeps repeats, so a test can check how often and in
    // which order pages were asked for.
    juce::String getContent (const DocumentationLink& link) override
    {
        asked.add (link.toString (DocumentationLink::Path));
        // std::map's operator[] adds an empty string for a path that is not there, so an unknown
        // page comes back as empty text and not as an error.
        return pages[link.toString (DocumentationLink::Path)];
    }

    // Keyed by the link's Path form, for example "/second".
    std::map<juce::String, juce::String> pages;
    juce::StringArray asked;
};

// Keeps every call in the order it came, so a listener that is told twice shows up as an
// additional entry.
struct ScrollListener : public MarkdownRenderer::Listener
{
    void markdownWasParsed (const juce::Result& r) override { results.add (r.wasOk()); }
    void scrollToPosition (float y) override { positions.add (y); }

    juce::Array<bool> results;
    juce::Array<float> positions;
};

// A single click without modifiers or drag: p is both the current and the mouse-down position, and
// c is both the event's component and its originator.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// The centre of the element's first link, in page coordinates at the layout width.
juce::Point<float> firstLinkCentre (MarkdownRenderer& r, int elementIndex)
{
    // Needs a finished layout, since the heights are asked for at getLayoutWidth(). Each element
    // before the wanted one adds its top margin and its height; for index 0 the sum stays 0.
    float y = 0.0f;

    for (int i = 0; i < elementIndex; ++i)
        y += r.getElements()[i]->getTopMargin() + r.getElements()[i]->getHeightForWidth (r.getLayoutWidth());

    auto* e = r.getElements()[elementIndex];
    // Link areas count from below the element's own top margin, so that margin is added on top of
    // y. The element must have at least one link.
    return e->hyperLinks[0].area.getCentre().translated (0.0f, y + e->getTopMargin());
}

// Joins the HTML of the elements without a root around them, so markdown that gives several
// elements needs a wrapper before it can be read as one XML document.
juce::String htmlOf (const juce::String& markdown)
{
    MarkdownParser p (markdown);
    p.parse();
    juce::String html;

    for (auto* e : p.getElements())
        html << e->generateHtml();

    return html;
}
} // namespace

TEST (MarkdownHtmlTest, EveryElementWritesWellFormedHtmlWithItsTextEscaped)
{
    const auto html = htmlOf ("# My Headline\n\nA paragraph with a < b & c and a [link](/other).\n\n"
                              "> A comment with \"quotes\"\n\n- one\n- two\n\n1. first\n2. second\n\n"
                              "```cpp\nif (a < b && c > d) {}\n```\n\n");

    // XML allows one top-level element; the headline, paragraphs, lists and code block would be
    // several.
    juce::XmlDocument doc ("<root>" + html + "</root>");
    auto xml = doc.getDocumentElement();
    ASSERT_NE (xml, nullptr) << doc.getLastParseError() << "\n"
                             << html;

    auto* h1 = xml->getChildByName ("h1");
    ASSERT_NE (h1, nullptr);
    // The id comes from the headline's text: lower case, with a hyphen for the blank.
    EXPECT_EQ (h1->getStringAttribute ("id"), "my-headline");

    // getChildByName returns the first match, which is the plain paragraph; the comment further
    // down is a "p" as well.
    auto* p = xml->getChildByName ("p");
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->getAllSubText().contains ("a < b & c")) << p->getAllSubText();
    auto* a = p->getChildByName ("a");
    ASSERT_NE (a, nullptr);
    // The element writes a numbered placeholder here and not the link's own "/other".
    EXPECT_EQ (a->getStringAttribute ("href"), "{LINK0}");

    // A comment differs from a paragraph by its class alone, so all "p" children are searched.
    bool foundComment = false;

    for (auto* c : xml->getChildWithTagNameIterator ("p"))
        if (c->getStringAttribute ("class") == "comment")
            foundComment = c->getAllSubText().contains ("\"quotes\"");

    EXPECT_TRUE (foundComment);

    auto* ul = xml->getChildByName ("ul");
    auto* ol = xml->getChildByName ("ol");
    ASSERT_TRUE (ul != nullptr && ol != nullptr);
    EXPECT_EQ (ul->getNumChildElements(), 2);
    EXPECT_EQ (ol->getChildElement (1)->getAllSubText().trim(), "second");

    auto* pre = xml->getChildByName ("pre");
    ASSERT_NE (pre, nullptr);
    auto* code = pre->getChildByName ("code");
    ASSERT_NE (code, nullptr);
    EXPECT_EQ (code->getStringAttribute ("class"), "language-clike line-numbers");
    // The XML reader undoes the escaping, so getting the source text back shows it was escaped
    // exactly once.
    EXPECT_TRUE (code->getAllSubText().contains ("if (a < b && c > d) {}"));
}

TEST (MarkdownHtmlTest, CodeBlocksNameTheirLanguageClassAndKeepTheirCodeAsText)
{
    struct Case
    {
        const char* fence;
        const char* codeClass;
    };

    // Empty fence, "snippet" and "lisp" all give the JavaScript class; "cpp" and "xml" give their
    // own.
    const Case cases[] = { { "cpp", "language-clike line-numbers" }, { "xml", "language-xml line-numbers" }, { "", "language-javascript line-numbers" }, { "snippet", "language-javascript line-numbers" }, { "lisp", "language-javascript line-numbers" } };

    for (const auto& c : cases)
    {
        // The code already holds an entity. Its "&" has to be escaped again, giving "&amp;amp;",
        // or the reader would return a bare "&" in place of "&amp;".
        const auto html = htmlOf (juce::String ("```") + c.fence + "\n<a href=\"x\">&amp;</a>\n```\n\n");
        juce::XmlDocument doc (html);
        auto pre = doc.getDocumentElement();
        ASSERT_NE (pre, nullptr) << c.fence << ": " << doc.getLastParseError() << "\n"
                                 << html;
        auto* code = pre->getChildByName ("code");
        ASSERT_NE (code, nullptr) << html;
        EXPECT_EQ (code->getStringAttribute ("class"), c.codeClass) << c.fence;
        EXPECT_EQ (code->getAllSubText().trim(), "<a href=\"x\">&amp;</a>") << c.fence;
    }
}

TEST (MarkdownHtmlTest, LinkPlaceholdersCountThroughATableAndHeaderImagesAreWritten)
{
    // Covers an image in a header cell, a link after plain text, and an empty cell. The links
    // stand in reading order: /1, /1b, /2.
    const auto html = htmlOf ("| ![icon](/images/a.png) | Head |\n|---|---|\n| [one](/1) | x < y [also](/1b) |\n| [two](/2) | |\n\n");

    juce::XmlDocument doc (html);
    auto xml = doc.getDocumentElement();
    ASSERT_NE (xml, nullptr) << doc.getLastParseError() << "\n"
                             << html;
    ASSERT_EQ (xml->getTagName(), "table");

    auto* head = xml->getChildByName ("thead");
    ASSERT_NE (head, nullptr);
    // The first child of "thead" is taken as the cell itself, with no row element between them.
    auto* img = head->getChildElement (0)->getChildByName ("img");
    ASSERT_NE (img, nullptr) << html;
    EXPECT_TRUE (img->getStringAttribute ("src").contains ("a.png"));

    juce::StringArray hrefs;

    // Goes over the header as well as the rows; the header has no link and adds nothing. Taking
    // the first "a" of a cell is enough, as no cell here has two.
    for (auto* e = xml->getFirstChildElement(); e != nullptr; e = e->getNextElement())
        for (auto* td : e->getChildIterator())
            if (auto* link = td->getChildByName ("a"))
                hrefs.add (link->getStringAttribute ("href"));

    EXPECT_EQ (hrefs.joinIntoString (","), "{LINK0},{LINK1},{LINK2}") << html;
    EXPECT_TRUE (html.contains ("also</a>")) << html;
    EXPECT_TRUE (xml->getAllSubText().contains ("x < y"));
}

TEST (MarkdownHtmlTest, AListCountsItsLinkPlaceholdersThroughAllItsItems)
{
    // The export puts the element's n-th link in for "{LINKn}": a count that started again in
    // every item sent each item's first link to the first item's page.
    for (const juce::String list : { "- [a](/a)\n- [b](/b) and [c](/c)\n\n", "1. [a](/a)\n2. [b](/b) and [c](/c)\n\n" })
    {
        const auto html = htmlOf (list);
        juce::XmlDocument doc (html);
        auto xml = doc.getDocumentElement();
        ASSERT_NE (xml, nullptr) << doc.getLastParseError() << "\n"
                                 << html;

        juce::StringArray hrefs;

        // The second item has two links, so its children are walked one by one; getChildByName
        // would find just the first. The count has to run on from 0 in the first item to 1 and 2
        // in the second.
        for (auto* li : xml->getChildIterator())
            for (auto* a : li->getChildIterator())
                if (a->hasTagName ("a"))
                    hrefs.add (a->getStringAttribute ("href"));

        EXPECT_EQ (hrefs.joinIntoString (","), "{LINK0},{LINK1},{LINK2}") << html;
    }
}

// Escaping and joining the runs of a paragraph each take one pass: 40,000 ">" took seconds
// when every replaced character copied the text after it.
TEST (MarkdownHtmlTest, AParagraphOfManyRunsOrEscapesIsWrittenInOnePass)
{
    // The remaining 39,999 characters become "&gt;", four characters each: 159,996, plus 24 for
    // the tags and the line break, gives 160,020.
    const auto quotes = htmlOf (juce::String::repeatedString (">", 40000));
    // The first ">" opens the comment.
    EXPECT_EQ (quotes.length(), 39999 * 4 + (int) juce::String ("<p class=\"comment\"></p>\n").length()) << quotes.substring (0, 100);
    EXPECT_TRUE (quotes.startsWith ("<p class=\"comment\">&gt;&gt;")) << quotes.substring (0, 100);

    // Each run becomes "<i>a</i>", a line break and the blank after it: 10 characters, so 20,000
    // for 2,000 runs, plus 8 for the paragraph's tags and line break. The exact length shows a
    // lost or doubled run.
    const auto runs = htmlOf (juce::String::repeatedString ("*a* ", 2000));
    EXPECT_EQ (runs.length(), 2000 * (int) juce::String ("<i>a</i>\n ").length() + (int) juce::String ("<p></p>\n").length());
}

TEST (MarkdownRendererTest, LayoutIsCachedPerWidthAndAForcedPassAsksAgain)
{
    MarkdownRenderer r ("# Title\n\nSome text that wraps across a few lines of the page when it is narrow.\n\n---\n\n");
    r.parse();

    // The second argument forces a new layout; with false, one that fits the width may be used
    // again.
    const auto h600 = r.getHeightForWidth (600.0f, false);
    EXPECT_GT (h600, 0.0f);
    EXPECT_EQ (r.getLayoutWidth(), 600.0f);

    const auto h200 = r.getHeightForWidth (200.0f, false);
    EXPECT_GT (h200, h600);

    // Width 0 after a layout keeps the height; the same width is answered from the cache.
    EXPECT_EQ (r.getHeightForWidth (0.0f, false), h200);
    EXPECT_EQ (r.getLayoutWidth(), 200.0f);
    // A forced pass over unchanged text has to reach the same height as the cached one.
    EXPECT_EQ (r.getHeightForWidth (200.0f, true), h200);

    // A new parse makes the layout stale.
    r.setNewText ("Short.");
    // -1 stands for "no layout yet". The next call asks for 200 again, the width laid out last, so
    // a height kept from the old text would be returned there unnoticed but for the comparison.
    EXPECT_EQ (r.getLayoutWidth(), -1.0f);
    EXPECT_LT (r.getHeightForWidth (200.0f, false), h200);
}

TEST (MarkdownRendererTest, OnlyVisibleElementsDrawAfterTheFirstPaint)
{
    juce::String text;

    for (int i = 0; i < 40; ++i)
        text << "Paragraph " << i << " of the page.\n\n";

    MarkdownRenderer r (text);
    r.parse();
    const auto h = r.getHeightForWidth (400.0f, false);
    // One element per paragraph, which lets the counts below be read as paragraphs.
    ASSERT_EQ (r.getElements().size(), 40);

    juce::Image img (juce::Image::ARGB, 400, 200, true);
    juce::Graphics g (img);
    // Where the whole page lies; the last argument of draw() is the part of it being viewed.
    const juce::Rectangle<float> total (0.0f, 0.0f, 400.0f, h);

    // The first paint draws all 40 elements even though the viewed area is just 100 high; the
    // limit to visible ones starts with the second.
    r.draw (g, total, { 0, 0, 400, 100 });
    EXPECT_EQ (r.getNumElementsDrawn(), 40);

    r.draw (g, total, { 0, 0, 400, 100 });
    const auto visible = r.getNumElementsDrawn();
    EXPECT_GT (visible, 0);
    EXPECT_LT (visible, 10);

    // An empty viewed area counts as the whole page.
    r.draw (g, total, {});
    EXPECT_EQ (r.getNumElementsDrawn(), 40);
}

// Texts outside the clip are skipped; whatever the transform, every thin strip that is shown
// must come out as a paint of the whole page draws it.
TEST (MarkdownRendererTest, APaintClippedToAStripDrawsThereWhatAFullPaintDraws)
{
    juce::String text = "# Title\n\n";

    for (int i = 0; i < 6; ++i)
        text << "Paragraph " << i << " with **bold**, *slanted* and `code` words and a [link](/p" << i << ") that wrap.\n\n"
             << "- an item\n- another *item*\n\n| A | B |\n|---|---|\n| one | two |\n\n> a comment\n\n";

    MarkdownRenderer r (text);
    r.parse();
    const auto h = r.getHeightForWidth (400.0f, false);

    for (const auto scale : { 1.0f, 1.5f })
    {
        // Rounded up so that a scaled page with a fractional size still fits: h = 100.2 at scale
        // 1.5 is 150.3 and gives 151 rows.
        const auto w = (int) std::ceil (400.0f * scale);
        const auto hi = (int) std::ceil (h * scale);
        constexpr int stripHeight = 2;

        // Paints the page with image row `top` moved to row 0. The origin is set before the scale,
        // so `top` counts image pixels; the other way round it would be multiplied by the scale.
        const auto paint = [&] (int top, int height) {
            juce::Image img (juce::Image::ARGB, w, height, true);
            juce::Graphics g (img);
            g.setOrigin (0, -top);
            g.addTransform (juce::AffineTransform::scale (scale));
            // The empty viewed area stands for the whole page, so the image's clip alone decides
            // what may be left out.
            r.draw (g, { 0.0f, 0.0f, 400.0f, h }, {});
            return img;
        };

        // A glyph placed far down the page may round its sub-pixel position a little apart
        // from the same glyph placed near the top; a glyph left out differs by far more.
        const auto farApart = [] (juce::Colour a, juce::Colour b) {
            // The 8-bit channels are widened to int before the subtraction, so a negative
            // difference reaches std::abs intact.
            return std::abs (a.getAlpha() - b.getAlpha()) > 64 || std::abs (a.getRed() - b.getRed()) > 64 || std::abs (a.getGreen() - b.getGreen()) > 64
                   || std::abs (a.getBlue() - b.getBlue()) > 64;
        };

        const auto full = paint (0, hi);
        int differing = 0, drawn = 0;

        // The bound keeps top + y inside the full image: with hi = 101 the last strip starts at
        // 98.
        for (int top = 0; top + stripHeight <= hi; top += stripHeight)
        {
            const auto strip = paint (top, stripHeight);

            for (int y = 0; y < stripHeight; ++y)
                for (int x = 0; x < w; ++x)
                {
                    differing += farApart (strip.getPixelAt (x, y), full.getPixelAt (x, top + y)) ? 1 : 0;
                    drawn += strip.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                }
        }

        // Two blank images would also agree, so the comparison counts only if enough pixels were
        // painted.
        EXPECT_GT (drawn, 1000) << scale;
        EXPECT_EQ (differing, 0) << scale;
    }
}

// A page placed past what the drawing code holds lies outside every image: nothing of it is drawn.
TEST (MarkdownRendererTest, APagePlacedBeyondTheDrawnRangeDrawsNothing)
{
    MarkdownRenderer r ("# Title\n\nA paragraph with **bold** words.\n\n## Second\n\n- an item\n- another\n\n```\ncode\n```\n\n### Third\n");
    r.parse();
    const auto h = r.getHeightForWidth (400.0f, false);
    const auto inf = std::numeric_limits<float>::infinity();

    // The first row is the control that must draw; each other row moves one axis far off.
    // 2147483648 is one past the largest 32-bit int, and NaN makes every ordered comparison false,
    // so a plain "greater than the limit" test lets it through.
    const struct
    {
        float x, y;
        bool drawn;
    } cases[] = {
        { 0.0f, 0.0f, true },
        { 0.0f, 2.1e9f, false },
        { 0.0f, -2.1e9f, false },
        { 2.1e9f, 0.0f, false },
        { -1.0e7f, 0.0f, false },
        { 0.0f, 2147483648.0f, false },
        { 0.0f, 3.0e38f, false },
        { 0.0f, inf, false },
        { -inf, 0.0f, false },
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        juce::Image img (juce::Image::ARGB, 400, 200, true);
        {
            // The inner scope ends the Graphics object before the pixels are read, so its drawing
            // into the image is finished by then.
            juce::Graphics g (img);
            r.draw (g, { c.x, c.y, 400.0f, h }, {});

            // Headlines are drawn once more directly, past any decision r.draw() takes, so the
            // element itself has to cope with the position.
            for (auto* e : r.getElements())
                if (dynamic_cast<MarkdownParser::Headline*> (e) != nullptr)
                    e->draw (g, { c.x, c.y, 400.0f, 40.0f });
        }

        int painted = 0;

        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                painted += img.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        EXPECT_EQ (painted > 0, c.drawn) << c.x << ", " << c.y;
        EXPECT_EQ (r.getNumElementsDrawn() > 0, c.drawn) << c.x << ", " << c.y;
    }
}

TEST (MarkdownRendererTest, FollowingALinkThenUndoShowsThePageAgainAtItsPosition)
{
    juce::Component c;
    MarkdownRenderer r ("Start page with a [link](/second) to follow.\n\n");
    // The renderer takes ownership below; the raw pointer is kept to read `asked` later.
    auto* resolver = new PageResolver();
    resolver->pages["/second"] = "# Second page\n\nThe second text.\n\n";
    r.setLinkResolver (std::unique_ptr<MarkdownParser::LinkResolver> (resolver));

    ScrollListener listener;
    r.addListener (&listener);
    // A second registration of the same listener must not lead to a second call; the size check
    // after the undo depends on it.
    r.addListener (&listener);
    r.parse();
    r.getHeightForWidth (500.0f, false);
    // Reports a view that starts at y = 40, the position the undo has to bring back.
    r.scrolled ({ 0, 40, 500, 300 });

    const juce::Rectangle<float> page (0.0f, 0.0f, 500.0f, r.getTotalHeight());
    const auto at = firstLinkCentre (r, 0);
    ASSERT_TRUE (r.findLinkAt (mouseAt (c, at), page).isValid());

    r.followLinkAt (mouseAt (c, at), {}, page);
    EXPECT_TRUE (r.getText().contains ("The second text."));
    // Following the link asks the resolver for the page once.
    EXPECT_EQ (resolver->asked.joinIntoString (","), "/second");

    ASSERT_TRUE (r.navigationHistory.canUndo());
    // Drops what came before, so that the positions checked next stem from the undo.
    listener.positions.clearQuick();
    // The text is back as soon as undo() returns; the scroll request follows through the message
    // loop.
    r.navigationHistory.undo();
    EXPECT_TRUE (r.getText().startsWith ("Start page"));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.positions.contains (40.0f); }));

    // One registration, one call per request.
    EXPECT_EQ (listener.positions.size(), 1);

    r.navigationHistory.redo();
    EXPECT_TRUE (r.getText().contains ("The second text."));
}

TEST (MarkdownRendererTest, OverlappingLinksHitTheSmallerAndAPageWithoutLinksNeverHits)
{
    juce::Component c;
    MarkdownRenderer r ("A [wide](/a) link.\n\n");
    r.parse();
    r.getHeightForWidth (400.0f, false);
    const juce::Rectangle<float> page (0.0f, 0.0f, 400.0f, r.getTotalHeight());

    auto* e = r.getElements()[0];
    ASSERT_EQ (e->hyperLinks.size(), 1);
    // The parsed link serves as a template: the copies keep its other fields and change area and
    // url.
    auto big = e->hyperLinks[0];
    big.area = { 0.0f, 0.0f, 200.0f, 30.0f };
    big.url = DocumentationLink ({}, "/big");
    auto small = big;
    small.area = { 50.0f, 5.0f, 20.0f, 10.0f };
    small.url = DocumentationLink ({}, "/small");
    auto sameAsSmall = small;
    sameAsSmall.url = DocumentationLink ({}, "/later");
    // The small areas lie inside the big one and cover the same rectangle, so their order in the
    // list has to settle which of the two is hit.
    e->hyperLinks = { big, small, sameAsSmall };

    // Link areas start below the top margin, so y0 + 10 is y = 10 within them. (60, 10) lies in
    // all three and gives the first small one, (150, 10) lies in the big one alone, and x = 300 is
    // past its right edge at 200.
    const auto y0 = e->getTopMargin();
    EXPECT_EQ (r.findLinkAt (mouseAt (c, { 60.0f, y0 + 10.0f }), page).url, "/small");
    EXPECT_EQ (r.findLinkAt (mouseAt (c, { 150.0f, y0 + 10.0f }), page).url, "/big");
    EXPECT_FALSE (r.findLinkAt (mouseAt (c, { 300.0f, y0 + 10.0f }), page).isValid());

    // The bracket is never closed, so it stays text and makes no link.
    MarkdownRenderer plain ("# No links\n\nNot one [here.\n\n");
    plain.parse();
    plain.getHeightForWidth (400.0f, false);
    ASSERT_FALSE (plain.containsHyperlinks());

    // Probes a grid over the whole page, 7 apart across and 3 down.
    for (float y = 0.0f; y < plain.getTotalHeight(); y += 3.0f)
        for (float x = 0.0f; x < 400.0f; x += 7.0f)
            ASSERT_FALSE (plain.findHyperLinkAt (mouseAt (c, { x, y }), page).valid);
}

TEST (MarkdownRendererTest, AnchorJumpsAndSuppressedScrollRequests)
{
    MarkdownRenderer r ("# First\n\nText.\n\n## API: Overview\n\nMore text.\n\n");
    ScrollListener listener;
    r.addListener (&listener);
    r.parse();

    // Element 0 is the first headline and 1 its text, so 2 is the second headline. The cast gives
    // null for another element type.
    auto* h = dynamic_cast<MarkdownParser::Headline*> (r.getElements()[2]);
    ASSERT_NE (h, nullptr);
    // The colon is dropped, the blank becomes a hyphen and the letters go to lower case.
    EXPECT_EQ (h->getAnchor(), "#api-overview");

    // Before the first layout nothing is asked.
    r.setLastLink (DocumentationLink ({}, "#api-overview"));
    r.showCurrentAnchor();
    // That nothing arrives can be seen only after the loop has had time to deliver it.
    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (listener.positions.isEmpty());

    r.getHeightForWidth (500.0f, false);
    r.showCurrentAnchor();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! listener.positions.isEmpty(); }));
    EXPECT_GT (listener.positions.getLast(), 0.0f);
    EXPECT_EQ (listener.positions.getLast(), h->anchorY);

    listener.positions.clearQuick();
    // No headline has this anchor, so no request may follow. The single wait at the end covers
    // this and the suppressed scroll.
    r.setLastLink (DocumentationLink ({}, "#nothing-here"));
    r.showCurrentAnchor();

    r.suppressScrollRequests = true;
    r.scrollToY (123.0f);
    // A suppressed request does not change the stored position either.
    EXPECT_NE (r.getLastScrollY(), 123.0f);
    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (listener.positions.isEmpty());
}

TEST (MarkdownRendererTest, ScrollRequestsOfADestroyedRendererDoNothing)
{
    // Declared outside the block so that it outlives the renderer and could still be called.
    ScrollListener listener;
    {
        MarkdownRenderer r ("Text.\n\n");
        r.addListener (&listener);
        r.parse();
        // The request is still waiting when the block ends, because the loop has not run yet; it
        // must not reach the destroyed renderer.
        r.scrollToY (10.0f);
    }

    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (listener.positions.isEmpty());
}

TEST (MarkdownRendererTest, ElementComponentsMoveToANewHost)
{
    // A table's action-free renderer has no components; an image element of a gif has one.
    MarkdownRenderer r ("![anim](/a.gif)\n\n");
    r.parse();
    r.getHeightForWidth (300.0f, false);

    juce::Component first, second;
    first.setSize (300, 300);
    second.setSize (300, 300);

    r.setComponentHost (&first);
    // Setting a host attaches nothing by itself here; this call puts the element's component into
    // it.
    r.layoutElementComponents();
    ASSERT_EQ (first.getNumChildComponents(), 1);

    r.setComponentHost (&second);
    // The old host loses the component at once, before the new one is laid out.
    EXPECT_EQ (first.getNumChildComponents(), 0);
    r.layoutElementComponents();
    EXPECT_EQ (second.getNumChildComponents(), 1);
}

namespace
{
// A 200 pixel high view of a 2000 pixel high page.
struct ScrollingPage
{
    ScrollingPage()
    {
        // The page has to be taller than the view, or there would be nothing to scroll; the tests
        // go as far as y = 300.
        page.setSize (300, 2000);
        // false leaves ownership with this struct, as `page` is a member and must not be deleted
        // by the viewport.
        viewport.setViewedComponent (&page, false);
        viewport.setSize (300, 200);
    }

    ViewportWithScrollCallback viewport;
    juce::Component page;
};
} // namespace

TEST (ViewportWithScrollCallbackTest, TellsLiveListenersInOrderOnceEachAndDropsTheGoneOnes)
{
    // Writes its name and the view's y into a log shared by all recorders, so "a120,b120" shows
    // order as well as position.
    struct Recorder : public ViewportWithScrollCallback::Listener
    {
        Recorder (juce::StringArray& l, const char* n) : log (l), name (n) {}
        void scrolled (juce::Rectangle<int> area) override { log.add (name + juce::String (area.getY())); }

        juce::StringArray& log;
        juce::String name;
    };

    juce::StringArray log;
    ScrollingPage scrolling;
    auto& viewport = scrolling.viewport;

    Recorder first (log, "a"), third (log, "c");
    // On the heap, so that it can be destroyed in mid-test while still registered.
    auto second = std::make_unique<Recorder> (log, "b");
    MarkdownRenderer renderer ("Text.\n\n");

    viewport.addListener (&first);
    viewport.addListener (second.get());
    viewport.addListener (&first);
    viewport.addListener (&renderer);
    viewport.addListener (&third);
    // Five calls, but `first` was added twice and counts once.
    ASSERT_EQ (viewport.getNumListeners(), 4);

    log.clearQuick();
    viewport.setViewPosition (0, 120);
    EXPECT_EQ (log.joinIntoString (","), "a120,b120,c120");
    // The renderer is a listener too; it writes no log entry, but keeps the y it was told.
    EXPECT_EQ (renderer.getLastScrollY(), 120.0f);
    EXPECT_EQ (viewport.getLastVisibleArea().getY(), 120);

    // A listener that went without a word is skipped and its entry goes at the next scroll.
    second.reset();
    log.clearQuick();
    viewport.setViewPosition (0, 300);
    EXPECT_EQ (log.joinIntoString (","), "a300,c300");
    EXPECT_EQ (viewport.getNumListeners(), 3);

    viewport.removeListener (&first);
    log.clearQuick();
    viewport.setViewPosition (0, 40);
    EXPECT_EQ (log.joinIntoString (","), "c40");
    EXPECT_EQ (renderer.getLastScrollY(), 40.0f);
}

// A listener told of a scroll may take itself or another off the list: every other one is still
// told once, and the one taken off is not told.
TEST (ViewportWithScrollCallbackTest, AListenerThatTakesItselfOrAnotherOffWhileToldLeavesTheRestToldOnce)
{
    // Logs its name and then, if given a viewport, takes `toRemove` off the list from inside the
    // callback.
    struct Remover : public ViewportWithScrollCallback::Listener
    {
        Remover (juce::StringArray& l, const char* n) : log (l), name (n) {}
        void scrolled (juce::Rectangle<int>) override
        {
            log.add (name);

            if (viewport != nullptr)
                viewport->removeListener (toRemove);
        }

        juce::StringArray& log;
        juce::String name;
        ViewportWithScrollCallback* viewport = nullptr;
        Listener* toRemove = nullptr;
    };

    juce::StringArray log;
    ScrollingPage scrolling;
    auto& viewport = scrolling.viewport;

    Remover a (log, "a"), b (log, "b"), c (log, "c"), d (log, "d");
    a.viewport = &viewport;
    // `a` takes itself off and `b` takes off `c`, which is next in line. A plain walk by index
    // would go wrong here: once `a` is gone `b` moves to index 0, and index 1 is already `c`.
    a.toRemove = &a;
    b.viewport = &viewport;
    b.toRemove = &c;

    for (auto* l : { &a, &b, &c, &d })
        viewport.addListener (l);

    viewport.setViewPosition (0, 120);
    EXPECT_EQ (log.joinIntoString (","), "a,b,d");
    // `b` and `d` remain.
    EXPECT_EQ (viewport.getNumListeners(), 2);

    log.clearQuick();
    viewport.setViewPosition (0, 300);
    // `b` asks again to remove `c`, which is no longer listed; that has to be without effect.
    EXPECT_EQ (log.joinIntoString (","), "b,d");
}

// A listener asked to scroll may delete the renderer that asks (its window closing); the rest are
// then not asked by a renderer that is gone.
TEST (MarkdownRendererTest, ARendererDeletedByAListenerOfItsScrollRequestAsksNoOtherListener)
{
    juce::StringArray log;

    struct Closer : public MarkdownRenderer::Listener
    {
        Closer (juce::StringArray& l, const char* n) : log (l), name (n) {}
        void markdownWasParsed (const juce::Result&) override {}

        void scrollToPosition (float) override
        {
            log.add (name);

            // `b` leaves onTold empty, and calling an empty std::function throws.
            if (onTold)
                onTold();
        }

        juce::StringArray& log;
        juce::String name;
        std::function<void()> onTold;
    };

    Closer a (log, "a"), b (log, "b");
    auto renderer = std::make_unique<MarkdownRenderer> ("# Head\n\nText.\n\n");
    renderer->addListener (&a);
    renderer->addListener (&b);
    // Destroys the renderer while it is still telling its listeners, so after this call returns it
    // may not touch its own members to go on to `b`.
    a.onTold = [&] { renderer.reset(); };

    renderer->scrollToY (40.0f);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return renderer == nullptr; }));
    // Leaves time for a late call to `b` to show up in the log.
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (log.joinIntoString (","), "a");
}

TEST (MarkdownRendererTest, AListenerWithoutAScrollHandlerOnlyHearsTheParse)
{
    // Does not override scrollToPosition, so the scroll request below ends in the base class's own
    // version.
    struct ParseOnly : public MarkdownRenderer::Listener
    {
        void markdownWasParsed (const juce::Result& r) override { results.add (r.wasOk() ? "ok" : r.getErrorMessage()); }
        juce::StringArray results;
    };

    MarkdownRenderer r ("# Head\n\n```cpp\nopen\n\n");
    ParseOnly listener;
    r.addListener (&listener);
    r.parse();
    // Layout and scrolling are still used after the failed parse, and the scroll position is kept
    // all the same.
    r.getHeightForWidth (300.0f, false);
    r.scrollToY (50.0f);
    brindle::test::runMessageLoopFor (20);

    // The unclosed code block fails the parse; the listener hears its message.
    ASSERT_FALSE (r.getParseResult().wasOk());
    ASSERT_EQ (listener.results.size(), 1);
    EXPECT_EQ (listener.results[0], r.getParseResult().getErrorMessage());
    EXPECT_EQ (r.getLastScrollY(), 50.0f);
}

TEST (MarkdownRendererTest, AFontSizeThatIsNoNumberOrPastItsRangeLaysOutAtTheNearestOneItKeeps)
{
    // A code block sizes its editor from the font: a size that is no number divided by a line
    // height of 0.
    const juce::String text = "# Head\n\nText with `code`.\n\n- one\n\n```cpp\nint x = 0;\n```\n";
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float requested, kept;
    };

    // Finite sizes are held between 1 and 1000. NaN and infinity both give 18, so infinity is not
    // treated as a large number, which would have given 1000.
    for (const auto c : { Case { nan, 18.0f }, Case { std::numeric_limits<float>::infinity(), 18.0f }, Case { 0.0f, 1.0f }, Case { -5.0f, 1.0f }, Case { 0.01f, 1.0f }, Case { 5000.0f, 1000.0f }, Case { 20.0f, 20.0f } })
    {
        MarkdownRenderer r (text);
        auto style = r.getStyleData();
        style.fontSize = c.requested;
        r.setStyleData (style);

        EXPECT_EQ (r.getStyleData().fontSize, c.kept) << c.requested;
        // Forced, so the height comes from a layout made with the new font size.
        const auto h = r.getHeightForWidth (600.0f, true);
        EXPECT_TRUE (std::isfinite (h) && h > 0.0f) << c.requested;
    }
}
} // namespace norvo
