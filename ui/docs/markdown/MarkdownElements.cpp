/*
 * Measures, draws, searches and exports to HTML the blocks of a parsed markdown page. Blocks with
 * styled text lay it out in getHeightForWidth, keep the result for that width and place their link
 * areas; draw calls it first, so a new width lays out again. searchInContent works from the last
 * layout, so one must come before it; it fills searchResults, which drawHighlights paints at the
 * next draw. Links stay in text order, since layout runs and HTML placeholders are matched to them
 * by walking both in step. Code blocks leave the drawing to a child component made on first use.
 */
#include "ui/docs/markdown/MarkdownElements.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/WorkerMessageLock.h"

#include "ui/docs/markdown/MarkdownCodeComponent.h"

#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/css/Selector.h"
#include "ui/toolkit/UrlSlug.h"

namespace norvo
{
// The element starts with its own list of the links the parser holds at this moment, so the parser
// has to gather a block's links before it constructs the element.
MarkdownParser::Element::Element (MarkdownParser* p, int line) : hyperLinks (p->currentLinks), parent (p), lineNumber (line) {}

void MarkdownParser::Element::resolveLinks()
{
    auto* holder = parent->getDatabaseHolder();

    if (holder == nullptr)
        return;

    getHeightForWidth (850.0f);
    auto* database = dynamic_cast<MarkdownDataBase*> (holder->getDatabase());

    // Links are replaced one by one: when one fails, those before it already hold their new
    // targets. The exception is a juce::String by value, so a handler has to catch that type.
    for (auto& h : hyperLinks)
    {
        const auto before = h.url.toString (DocumentationLink::PathAnchor);
        auto l = database != nullptr ? database->getLink (before) : DocumentationLink ({}, before);

        // Each resolver gets the result of the one before, so their order in the parser's list
        // matters. Only what the last one returns is tested, so a link the database leaves
        // unresolved can still be settled here.
        for (auto* r : parent->linkResolvers)
            l = r->resolveURL (l);

        if (l.type == DocumentationLink::Unresolved)
            throw "Can't resolve link `" + before + "`";

        h.url = l;
    }
}

// The attributes go in as they are; attribute() builds one with its value escaped. Content "x"
// with tag "p" and no attributes gives "<p>x</p>" and a line feed, for inline tags such as "b"
// too.
juce::String MarkdownParser::Element::surroundWithTag (const juce::String& content, const juce::String& tag, const juce::String& attributes)
{
    juce::String s;
    s << "<" << tag;

    if (attributes.isNotEmpty())
        s << " " << attributes;

    s << ">" << content << "</" << tag << ">\n";
    return s;
}

juce::String MarkdownParser::Element::attribute (const juce::String& name, const juce::String& value)
{
    return name + "=\"" + escapeHtml (value) + "\"";
}

juce::String MarkdownParser::Element::styledTextToHtml (const juce::AttributedString& text, const juce::Array<HyperLink>& links, int& linkIndex)
{
    // Links that touch share one run of their font, so each link's range, not the run, makes an
    // "a". The runs and the links follow each other, so one pointer walks the text and one index
    // the links, and the parts are joined once.
    auto position = text.getText().getCharPointer();
    int index = 0;
    int link = 0;
    juce::MemoryOutputStream html;

    // One tag per part, the first match wins: link, bold, italic, code. The style name is split
    // into words, so "Bold Italic" becomes just "b", and a bold link just "a". A negative
    // placeholder means the part lies in no link.
    const auto write = [&html] (const juce::String& part, const juce::Font& font, int placeholder) {
        const auto style = juce::StringArray::fromTokens (font.getTypefaceStyle().toLowerCase(), " ", "");

        if (placeholder >= 0)
            html << surroundWithTag (part, "a", "href=\"{LINK" + juce::String (placeholder) + "}\"");
        else if (style.contains ("bold"))
            html << surroundWithTag (part, "b", {});
        else if (style.contains ("italic") || style.contains ("oblique"))
            html << surroundWithTag (part, "i", {});
        else if (MarkdownLayout::isCodeFont (font))
            html << surroundWithTag (part, "code", {});
        else
            html << part;
    };

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute (i);
        // Moves on by the distance from the last position, as a character pointer can't jump to an
        // index in variable-width text. This relies on the attributes being in ascending order.
        position += a.range.getStart() - index;
        index = a.range.getStart();

        // Cuts the run at link borders. An underlined run 0 to 10 with links 0 to 4 and 4 to 10
        // gives two parts: the first ends at 4, then the first link is passed over and the second
        // covers 4 to 10. With a single link 3 to 6 the parts are 0 to 3, 3 to 6 and 6 to 10, the
        // outer two without "a".
        while (index < a.range.getEnd())
        {
            while (link < links.size() && links.getReference (link).urlRange.getEnd() <= index)
                ++link;

            // Without an underlined font the run is never cut or linked, even where a link's range
            // covers it.
            const auto* h = a.font.isUnderlined() && link < links.size() ? &links.getReference (link) : nullptr;
            const auto inLink = h != nullptr && h->urlRange.getStart() <= index;
            auto partEnd = a.range.getEnd();

            if (h != nullptr)
                partEnd = juce::jmin (partEnd, inLink ? h->urlRange.getEnd() : h->urlRange.getStart());

            auto end = position;
            end += partEnd - index;
            write (escapeHtml (juce::String (position, end), true), a.font, inLink ? linkIndex + link : -1);
            position = end;
            index = partEnd;
        }
    }

    // Counts all links of this text, also those that produced no "a", so the numbers of the next
    // text still match its place in the element's list.
    linkIndex += links.size();
    return html.toUTF8();
}

juce::Array<juce::Range<int>> MarkdownParser::Element::findOccurrences (const juce::String& text, const juce::String& searchText, bool countLineBreaks)
{
    juce::Array<juce::Range<int>> found;
    const auto length = searchText.length();

    if (length < 2)
        return found;

    // In "a\nbc" the text "bc" is found at 1 to 3 without line breaks counted and at 2 to 4 with
    // them. Line feeds inside the search text shorten the range in the same way.
    const auto counted = [countLineBreaks] (juce::juce_wchar c) { return countLineBreaks || c != '\n' ? 1 : 0; };
    int lineBreaksInSearch = 0;

    for (auto c : searchText)
        lineBreaksInSearch += 1 - counted (c);

    auto p = text.getCharPointer();
    const auto s = searchText.getCharPointer();
    int k = 0;

    while (! p.isEmpty())
    {
        // A match is stepped over whole, so "aa" in "aaaa" gives 0 to 2 and 2 to 4, not three
        // hits. Near the end of the text the terminating null differs from the search text, so the
        // pointer can't step past the end.
        if (p.compareUpTo (s, length) == 0)
        {
            const auto counts = length - lineBreaksInSearch;
            found.add ({ k, k + counts });
            k += counts;
            p += length;
            continue;
        }

        k += counted (p.getAndAdvance());
    }

    return found;
}

void MarkdownParser::Element::searchInText (const juce::AttributedString& text, const juce::String& searchText, float width, juce::Point<float> origin)
{
    const auto ranges = findOccurrences (text.getText(), searchText, false);

    if (ranges.isEmpty())
        return;

    // Laid out again with every glyph in text order, so a range indexes the glyphs directly.
    MarkdownLayout plain (text, juce::jmax (0.0f, width), parent->getStringWidthFunction(), true);
    // A layout's top needn't be 0. Taking it off puts the first line at the origin, just as the
    // draw methods do with their translation.
    const auto offset = origin - juce::Point<float> (0.0f, plain.getTop());
    auto& glyphs = plain.normalText;

    for (const auto& r : ranges)
    {
        juce::Rectangle<float> box;

        // Glyphs without an area, such as spaces, would distort the union. A hit that wraps gets
        // one box around all its lines, and the range is cut at the number of glyphs the layout
        // really has.
        for (int i = r.getStart(); i < juce::jmin (r.getEnd(), glyphs.getNumGlyphs()); ++i)
            if (const auto b = glyphs.getGlyph (i).getBounds(); ! b.isEmpty())
                box = box.isEmpty() ? b : box.getUnion (b);

        // A hit with nothing visible is still added, as an empty box, so that the results keep one
        // entry per hit.
        searchResults.add (box.isEmpty() ? box : box + offset);
    }
}

void MarkdownParser::Element::drawHighlights (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (selected)
    {
        const auto bg = parent->getStyleData().bgColour;
        const auto r = bg.getFloatRed(), gr = bg.getFloatGreen(), b = bg.getFloatBlue();
        // Perceived brightness, with weights that add up to 1: white gives 1 and gets a black
        // veil, a grey of 0.2 gives 0.2 and gets a white one. The veil thus shows on light and
        // dark pages alike.
        const auto brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);

        g.setColour ((brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha (0.05f));
        // Reaches 6 pixels above and below the area, hence 12 more in height; negative sizes are
        // cut to 0.
        g.fillRoundedRectangle ({ area.getX(), area.getY() - 6.0f, juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight() + 12.0f) }, 3.0f);
    }

    for (const auto& hit : searchResults)
    {
        const auto r = hit + area.getPosition();
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRoundedRectangle (r, 3.0f);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

void MarkdownParser::Element::updateLinkAreas (const MarkdownLayout& layout, juce::Point<float> offset)
{
    placeLinks (hyperLinks.begin(), hyperLinks.size(), layout, offset);
}

void MarkdownParser::Element::placeLinks (HyperLink* links, int numLinks, const MarkdownLayout& layout, juce::Point<float> offset)
{
    // Both lists are in text order: one walk pairs each link with its run.
    const auto& runs = layout.hyperlinkRectangles;
    int r = 0;

    for (int k = 0; k < numLinks; ++k)
    {
        auto& h = links[k];

        // The run index only moves forward, which is why links and runs both have to be in
        // ascending order. A link out of order would find its run already passed.
        while (r < runs.size() && runs.getReference (r).range.getStart() < h.urlRange.getStart())
            ++r;

        // Looks ahead with its own index, so the next link still sees the runs that start here.
        // Only an equal range counts; a link without such a run keeps the area it had.
        for (int i = r; i < runs.size() && runs.getReference (i).range.getStart() == h.urlRange.getStart(); ++i)
            if (runs.getReference (i).range == h.urlRange)
                h.area = runs.getReference (i).area + offset;
    }
}

MarkdownLayout MarkdownParser::Element::makeLayout (const juce::AttributedString& s, float width) const
{
    // The width is cut to 0, as callers subtract margins and a narrow page could make it negative.
    MarkdownLayout l (s, juce::jmax (0.0f, width), parent->getStringWidthFunction());
    l.styleData = parent->getStyleData();
    return l;
}

//==============================================================================
MarkdownParser::TextBlock::TextBlock (MarkdownParser* p, int line, const juce::AttributedString& s)
    : Element (p, line), content (s), l (s, 0.0f, p->getStringWidthFunction())
{
}

float MarkdownParser::TextBlock::getHeightForWidth (float width)
{
    // A width of 110 leaves 100 for the text with a padding of 5, and the height is the text's
    // plus 10. The cached width starts at -1, so the first call with a real width always lays out.
    // Changed content or style at the same width doesn't lay out again.
    if (width != lastWidth)
    {
        l = makeLayout (content, width - 2.0f * padding);
        lastWidth = width;
        lastHeight = l.getHeight() + 2.0f * padding;
        updateLinkAreas (l, { padding, padding - l.getTop() });
    }

    return lastHeight;
}

void MarkdownParser::TextBlock::searchInContent (const juce::String& searchText)
{
    searchResults.clearQuick();
    // Width and origin have to equal those of getHeightForWidth, or lines would break elsewhere
    // and the boxes would miss the drawn words.
    searchInText (content, searchText, lastWidth - 2.0f * padding, { padding, padding });
}

void MarkdownParser::TextBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    drawHighlights (g, area);
    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::translation (area.getX() + padding, area.getY() + padding - l.getTop()));
    l.draw (g);
}

juce::String MarkdownParser::TextBlock::generateHtml() const
{
    int linkIndex = 0;
    return surroundWithTag (styledTextToHtml (content, hyperLinks, linkIndex), "p", {});
}

//==============================================================================
MarkdownParser::Headline::Headline (MarkdownParser* p, int line, int lvl, const juce::String& image, const juce::AttributedString& s, bool first)
    : Element (p, line), content (s), imageURL (image), anchor ("#" + createUrlSlug (s.getText().trim())), level (lvl), isFirst (first), l (s, 0.0f, p->getStringWidthFunction())
{
    const auto& style = p->getStyleData();
    // Margin entries are keyed by element type, with the headline types taken as consecutive from
    // Headline1. Levels outside 1 to 4 use the nearest one. The first entry that matches wins.
    const auto type = (int) simple_css::ElementType::Headline1 + juce::jlimit (1, 4, level) - 1;
    auto found = false;

    for (const auto& m : style.margins)
        if (m.elementType == type)
        {
            topMargin = m.topMargin;
            bottomMargin = m.bottomMargin;
            found = true;
            break;
        }

    // At font size 17, level 1 gets 3 * 5 + 15 = 30 and level 4 gets 15. The bottom margin stays
    // at its default of 10. The 20 for headlines further down the page are added to a margin from
    // the style as well.
    if (! found)
        topMargin = style.fontSize / 17.0f * (float) (4 - level) * 5.0f + 15.0f;

    if (! isFirst)
        topMargin += 20.0f;
}

float MarkdownParser::Headline::getHeightForWidth (float width)
{
    if (width != lastWidth)
    {
        l = makeLayout (content, width);

        // Headlines draw all their runs in the headline colour, on faint boxes.
        auto& style = l.styleData;
        style.textColour = style.codeColour = style.linkColour = style.headlineColour;
        style.codeBgColour = style.linkBgColour = juce::Colours::white.withAlpha ((juce::uint8) 0x1A);

        // The placeholder box would stand in for an icon nobody has: no icon then.
        icon = imageURL.isNotEmpty() ? parent->getImage (DocumentationLink ({}, imageURL), l.getHeight(), false) : juce::Image();

        lastWidth = width;
        lastHeight = l.getHeight() + bottomMargin;
        // Comes after the icon is fetched: getTextX depends on the icon's width, and links placed
        // earlier would lie too far left.
        updateLinkAreas (l, { getTextX(), -l.getTop() });
    }

    return lastHeight;
}

float MarkdownParser::Headline::getTextX() const
{
    return icon.isValid() ? iconX + (float) icon.getWidth() + iconGap : 0.0f;
}

void MarkdownParser::Headline::searchInContent (const juce::String& searchText)
{
    searchResults.clearQuick();
    searchInText (content, searchText, lastWidth, { getTextX(), 0.0f });
}

void MarkdownParser::Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Beyond the drawn range it lies outside every image, and the renderer's integer rules break.
    if (! isDrawnArea (area))
        return;

    getHeightForWidth (area.getWidth());
    // The bottom margin counts as part of the element's height but not of the text area, so the
    // rule runs directly under the text, with the margin below it.
    auto text = area.withTrimmedBottom (juce::jmin (bottomMargin, area.getHeight()));
    auto ruleOffset = 0.0f;

    if (icon.isValid())
    {
        g.drawImageAt (icon, juce::roundToInt (area.getX() + iconX), (int) area.getY());
        text.removeFromLeft (juce::jmin (text.getWidth(), getTextX()));
        ruleOffset = 15.0f;
    }

    drawHighlights (g, area);

    if (level <= 3 && text.getRight() > text.getX() + ruleOffset)
    {
        g.setColour (juce::Colour (0x33808080));
        // The position is cut to a whole pixel, so the one-pixel rule isn't smeared over two rows.
        // Behind an icon it starts 15 pixels further right than the text.
        g.fillRect (text.getX() + ruleOffset, (float) (int) text.getBottom(), text.getRight() - text.getX() - ruleOffset, 1.0f);
    }

    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::translation (text.getX(), area.getY() - l.getTop()));
    l.draw (g);
}

juce::String MarkdownParser::Headline::getTextToCopy() const
{
    return content.getText();
}

void MarkdownParser::Headline::addImageLinks (juce::Array<DocumentationLink>& links)
{
    DocumentationLink iconLink ({}, imageURL);

    if (! iconLink.isValid())
        return;

    iconLink.extraString = "256px";
    links.add (iconLink);
}

juce::String MarkdownParser::Headline::generateHtml() const
{
    int linkIndex = 0;
    juce::String html;

    if (imageURL.isNotEmpty())
        html << surroundWithTag ({}, "img", attribute ("src", DocumentationLink ({}, imageURL).toString (DocumentationLink::HtmlPath)));

    html << styledTextToHtml (content, hyperLinks, linkIndex);
    // The anchor is stored with a leading "#"; an id has to go without it for a link's fragment to
    // find it.
    return surroundWithTag (html, "h" + juce::String (level), attribute ("id", anchor.substring (1)));
}

//==============================================================================
MarkdownParser::BulletPointList::BulletPointList (MarkdownParser* p, int line, const juce::Array<juce::AttributedString>& i, const juce::Array<juce::Array<HyperLink>>& links)
    : Element (p, line), items (i), itemLinks (links)
{
    // The base constructor copied the parser's current links. They are replaced by the items'
    // links joined in item order, the order that layout and HTML export count in.
    hyperLinks.clearQuick();

    for (const auto& list : itemLinks)
        hyperLinks.addArray (list);
}

float MarkdownParser::BulletPointList::getIndent() const
{
    return parent->getStyleData().fontSize * 1.2f;
}

float MarkdownParser::BulletPointList::getHeightForWidth (float width)
{
    if (width == lastWidth)
        return lastHeight;

    const auto indent = getIndent();
    layouts.clear();
    itemTops.clearQuick();
    // With the margin of 8, the gap of 10 and two items 20 high, the items start at 18 and 48 and
    // the list is 68 + 8 = 76 high. draw takes the same steps off its area, so both have to change
    // together.
    auto y = innerMargin;
    int linkIndex = 0;

    for (int i = 0; i < items.size(); ++i)
    {
        y += itemGap;
        layouts.push_back (makeLayout (items[i], width - indent));
        const auto& l = layouts.back();
        itemTops.add (y);

        // The element's links are the items' links in order; moved in place, they keep the
        // targets that resolving gave them.
        const auto numItemLinks = juce::jmin (itemLinks[i].size(), hyperLinks.size() - linkIndex);
        placeLinks (hyperLinks.begin() + linkIndex, numItemLinks, l, { indent, y - l.getTop() });
        linkIndex += numItemLinks;

        y += l.getHeight();
    }

    lastWidth = width;
    lastHeight = y + innerMargin;
    return lastHeight;
}

void MarkdownParser::BulletPointList::searchInContent (const juce::String& searchText)
{
    searchResults.clearQuick();
    const auto indent = getIndent();

    // The tops exist only after a layout; before that the loop ends at once and nothing is found.
    for (int i = 0; i < items.size() && i < itemTops.size(); ++i)
        searchInText (items[i], searchText, lastWidth - indent, { indent, itemTops[i] });
}

void MarkdownParser::BulletPointList::drawMarker (juce::Graphics& g, int, juce::Rectangle<float> row) const
{
    const auto& style = parent->getStyleData();
    g.setColour (style.textColour);
    g.setFont (style.normalFont.withHeight (style.fontSize));
    g.drawText (juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2022) + " ", row, juce::Justification::topLeft, true);
}

void MarkdownParser::EnumerationList::drawMarker (juce::Graphics& g, int index, juce::Rectangle<float> row) const
{
    const auto& style = parent->getStyleData();
    g.setColour (style.textColour.withMultipliedAlpha (0.8f));
    g.setFont (style.useSpecialBoldFont ? style.boldFont : getBoldFont (style.normalFont.withHeight (style.fontSize)));
    // The index counts from 0 and the shown number from 1, as in getCopyPrefix. The trim is
    // limited to the row's width.
    g.drawText (juce::String (index + 1) + ".", row.withTrimmedLeft (juce::jmin (5.0f, row.getWidth())), juce::Justification::topLeft, true);
}

void MarkdownParser::BulletPointList::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    drawHighlights (g, area);
    const auto indent = getIndent();

    if (! layouts.empty())
        area.removeFromTop (juce::jmin (innerMargin, area.getHeight()));

    for (size_t i = 0; i < layouts.size(); ++i)
    {
        // Each cut is limited to the height that is left, so an area shorter than the list ends in
        // empty rows, never negative ones.
        area.removeFromTop (juce::jmin (itemGap, area.getHeight()));
        const auto row = area.removeFromTop (juce::jmin (area.getHeight(), layouts[i].getHeight()));
        drawMarker (g, (int) i, row);

        juce::Graphics::ScopedSaveState s (g);
        g.addTransform (juce::AffineTransform::translation (row.getX() + indent, row.getY() - layouts[i].getTop()));
        layouts[i].draw (g);
    }
}

juce::String MarkdownParser::BulletPointList::getTextToCopy() const
{
    juce::String s;

    for (int i = 0; i < items.size(); ++i)
        s << getCopyPrefix (i) << items[i].getText() << "\n";

    return s;
}

juce::String MarkdownParser::BulletPointList::generateHtml() const
{
    juce::MemoryOutputStream html;

    // The placeholders count the element's links, which run through all its items.
    int linkIndex = 0;

    for (int i = 0; i < items.size(); ++i)
        html << surroundWithTag (styledTextToHtml (items.getReference (i), itemLinks[i], linkIndex), "li", {});

    return surroundWithTag (html.toUTF8(), getListTag(), {});
}

//==============================================================================
MarkdownParser::Comment::Comment (MarkdownParser* p, int line, const juce::AttributedString& s)
    : Element (p, line), content (s), l (s, 0.0f, p->getStringWidthFunction())
{
}

float MarkdownParser::Comment::getMargin() const
{
    return parent->getStyleData().fontSize / 17.0f * marginFactor;
}

float MarkdownParser::Comment::getHeightForWidth (float width)
{
    const auto m = getMargin();
    const auto innerWidth = width - 2.0f * m;

    // Compares the width inside the margins, not the one passed in. The margin follows the font
    // size, so a new font size lays the text out again even at the same page width.
    if (innerWidth != lastWidth)
    {
        l = makeLayout (content, innerWidth - m);
        lastWidth = innerWidth;
        // At font size 17 the margin is 12: a width of 200 gives 176 inside and 164 for the text,
        // and the height is 36 more than the text's. One margin stands above the text, the other
        // two stay free below the box.
        lastHeight = 3.0f * m + l.getHeight();
        updateLinkAreas (l, { m, m - l.getTop() });
    }

    return lastHeight;
}

void MarkdownParser::Comment::searchInContent (const juce::String& searchText)
{
    searchResults.clearQuick();
    const auto m = getMargin();
    searchInText (content, searchText, lastWidth - m, { m, m });
}

void MarkdownParser::Comment::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());
    const auto m = getMargin();
    const auto inner = area.withTrimmedBottom (juce::jmin (2.0f * m, area.getHeight()));
    // Drawn before the translucent box, which therefore tints the highlights too.
    drawHighlights (g, inner);

    // The bar at the left edge is drawn twice over, so it shows darker than the box.
    g.setColour (juce::Colour (0xFF808080).withAlpha (0.2f));
    g.fillRect (inner);
    g.fillRect (inner.withWidth (juce::jmax (0.0f, parent->getStyleData().fontSize / 17.0f * 3.0f)));

    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::translation (area.getX() + m, area.getY() + m - l.getTop()));
    l.draw (g);
}

juce::String MarkdownParser::Comment::generateHtml() const
{
    int linkIndex = 0;
    return surroundWithTag (styledTextToHtml (content, hyperLinks, linkIndex), "p", attribute ("class", "comment"));
}

//==============================================================================
MarkdownParser::CodeBlock::CodeBlock (MarkdownParser* p, int line, const juce::String& c, int kind)
    : Element (p, line), code (c), languageKind (kind)
{
}

// Defined here, where the code view's type is complete: the header only declares it, and the
// unique_ptr has to be able to delete it.
MarkdownParser::CodeBlock::~CodeBlock() = default;

juce::String MarkdownParser::CodeBlock::createCodeHtml (int language, const juce::String& code)
{
    // A tile without a "Type" has no picture link and falls through to the preformatted block.
    // There, every language but Cpp and Xml gets the JavaScript class.
    if (language == FloatingTile)
        if (const auto link = SnapshotMarkdownCodeComponent::getSnapshotLink (code); link.isValid())
            return surroundWithTag (surroundWithTag ({}, "img", attribute ("src", link.toString (DocumentationLink::HtmlPath))), "p", {});

    const auto languageClass = language == Cpp ? "language-clike" : (language == Xml ? "language-xml" : "language-javascript");
    return "<pre><code class=\"" + juce::String (languageClass) + " line-numbers\">" + escapeHtml (code) + "</code></pre>\n";
}

juce::Component* MarkdownParser::CodeBlock::createComponent (int maxWidth)
{
    // Held while the view is created and resized, since JUCE components may only be touched on the
    // message thread or under its lock.
    const norvo::WorkerMessageLock lock;

    if (component == nullptr)
    {
        const auto fontSize = parent->getStyleData().fontSize;

        // The kind of view is settled on first use; changing useSnapshot afterwards doesn't
        // replace an existing view.
        if (useSnapshot && languageKind == FloatingTile)
            component = std::make_unique<SnapshotMarkdownCodeComponent> (languageKind, code, parent, fontSize);
        else
            component = std::make_unique<MarkdownCodeComponentBase> (languageKind, code, parent, fontSize);
    }

    component->setBounds (component->getX(), component->getY(), maxWidth, component->getPreferredHeight());
    // setBounds calls resized only when the size changes, so the explicit call lays out the view's
    // children at an unchanged size too.
    component->resized();
    return component.get();
}

void MarkdownParser::CodeBlock::addImageLinks (juce::Array<DocumentationLink>& links)
{
    // Only a snapshot shows pictures: a plain block needs no view for this.
    if (useSnapshot && languageKind == FloatingTile)
    {
        // Ensures the view exists before it is asked. A view already shown is set to 800 wide as
        // well, until the next getHeightForWidth gives it the page's width again.
        createComponent (800);
        component->addImageLinks (links);
    }
}

void MarkdownParser::CodeBlock::searchInContent (const juce::String& searchText)
{
    searchResults.clearQuick();

    // A snapshot shows a picture, not the code.
    if ((useSnapshot && languageKind == FloatingTile) || ! code.contains (searchText))
        return;

    const auto ranges = findOccurrences (code, searchText, true);

    if (ranges.isEmpty())
        return;

    // A view of its own, scrolled to the top: the shown one may lie anywhere.
    MarkdownCodeComponentBase view (languageKind, code, parent, parent->getStyleData().fontSize);
    // Takes the shown view's width where there is one, so the boxes are measured at the same size,
    // and the 800 of addImageLinks otherwise.
    view.setSize (component != nullptr ? component->getWidth() : 800, view.getPreferredHeight());
    view.resized();

    for (const auto& r : ranges)
        searchResults.add (view.getTextBounds (r));
}

float MarkdownParser::CodeBlock::getHeightForWidth (float width)
{
    // Has to run first, as it makes the component the next line uses. Nothing is cached here: the
    // preferred height changes when the reader expands the code, so it is asked for each time.
    createComponent ((int) width);
    return (float) component->getPreferredHeight() + 20.0f;
}

//==============================================================================
void MarkdownParser::HorizontalRuler::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.getWidth() <= 0.0f)
        return;

    g.setColour (parent->getStyleData().tableLineColour);
    // Cut to a whole pixel so the line stays sharp: an area at 10.7 puts it at 11.
    g.fillRect (area.getX(), (float) (int) (area.getY() + 1.0f), area.getWidth(), 1.0f);
}
} // namespace norvo
