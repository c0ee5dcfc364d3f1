/*
 * Turns the lines of a markdown table into one element that measures, draws and exports itself.
 * parseTable reads an optional header row, the divider line and the body rows, in that order, and
 * hands finished rows to the MarkdownTable constructor. getHeightForWidth runs layoutRow over the
 * rows, which sets the widths, text layouts, pictures and link places that drawRow reads, so draw
 * asks for the height first. Links, pictures and HTML all follow one cell order, the header first
 * and then the body row by row. A malformed table leaves parseTable as a thrown juce::String,
 * before an element is added.
 */
#include "ui/docs/markdown/MarkdownTable.h"

#include "ui/docs/markdown/MarkdownImage.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
// A fixed width is written after a ':' and stored above 100000; a page may write any number
// there, so it stays at 0 or above and the stored value within an int.
int fixedWidthValue (const juce::String& number)
{
    // Must equal the limit that getCellWidth and layoutRow compare with: ":250" is stored as
    // 100250 and read back as 250 pixels.
    constexpr auto base = 100000;
    const auto pixels = saturatingCast<int> (doubleFromText (number));
    return base + juce::jlimit (0, std::numeric_limits<int>::max() - base, pixels);
}

juce::String tooManyColumns()
{
    return "A table row has more than " + juce::String (MarkdownParser::maxTableColumns) + " columns";
}

// Holds a parsed cell until its column width is known, because the header cells are read before
// the divider line that carries the widths.
struct RawCell
{
    // Stays empty for a picture cell, which is how layoutRow tells the two kinds apart.
    juce::AttributedString content;
    DocumentationLink image;
    juce::Array<MarkdownParser::HyperLink> links;
};
} // namespace

// Expects the iterator on the '|' that opens the first line and leaves it after the last row.
void MarkdownParser::parseTable()
{
    // Taken before anything is consumed, so the element carries the table's first line.
    const auto line = it.getLine();

    // One line of cells, from its first '|' to its end. A cell without a closing '|' ends the row.
    const auto readRow = [this] (bool isHeader) {
        juce::Array<RawCell> cells;
        it.next();

        for (;;)
        {
            const auto c = it.peek();

            // After a closing '|' the line end is consumed here without adding a cell, so "| a | b
            // |" gives two cells and not three.
            if (c == 0 || c == '\n' || c == '\r')
            {
                it.next();
                break;
            }

            // Tested only when another cell is about to start, so a row of exactly maxTableColumns
            // cells passes.
            if (cells.size() == maxTableColumns)
                throw tooManyColumns();

            it.advanceIfNext (' ');
            // Header cells are bold from the start, so their links and code keep their own fonts.
            blockFont = isHeader ? getBoldTextFont() : getNormalFont();
            // Font, colour and block are parser state shared by all cells; without this reset,
            // styling from one cell could run on into the next.
            currentFont = blockFont;
            currentColour = styleData.textColour;
            resetCurrentBlock();

            RawCell cell;
            juce::juce_wchar end = 0;

            if (it.restStartsWith ("!["))
            {
                // The element serves only to read the picture's URL and is deleted at the end of
                // this block. The cast relies on parseImage making an ImageElement.
                std::unique_ptr<Element> image (parseImage());
                cell.image = static_cast<ImageElement*> (image.get())->imageURL;

                // Text behind the picture is dropped up to the end of the cell.
                while ((end = it.next()) != 0 && end != '|' && end != '\n' && end != '\r')
                {
                }
            }
            else
            {
                end = parseText();
                cell.content = currentlyParsedBlock.get();
                cell.links = currentLinks;
            }

            cells.add (cell);

            // The line end went with the cell, so another round would read the next line into this
            // row.
            if (end != '|')
                break;
        }

        return cells;
    };

    juce::Array<RawCell> headerCells;
    {
        // Looks past the '|' and one space, then goes back to the saved position. A first line
        // that starts with '-' or '=' is already the divider, and the table then has no header
        // cells.
        auto lineStart = it;
        it.next();
        it.advanceIfNext (' ');
        const auto isDivider = it.peek() == '-' || it.peek() == '=';
        it = lineStart;

        if (! isDivider)
        {
            headerCells = readRow (true);

            if (it.isAtEnd())
                throw juce::String ("Table lines needed");
        }
    }

    juce::Array<int> columnWidths;
    // "| --- | ------ |" splits into four tokens; the empty ones at both ends are removed, which
    // leaves two columns with the weights 3 and 6.
    auto segments = juce::StringArray::fromTokens (it.readLine(), "|", "");

    if (! segments.isEmpty() && segments[0].trim().isEmpty())
        segments.remove (0);

    if (! segments.isEmpty() && segments[segments.size() - 1].isEmpty())
        segments.remove (segments.size() - 1);

    if (segments.size() > maxTableColumns)
        throw tooManyColumns();

    for (const auto& s : segments)
    {
        const auto t = s.trim();

        // A colon anywhere makes the column fixed, from the number behind it; otherwise the weight
        // is the count of characters in the trimmed segment.
        if (t.containsChar (':'))
            columnWidths.add (fixedWidthValue (s.fromFirstOccurrenceOf (":", false, false)));
        else if (t.containsOnly ("-=_ "))
            columnWidths.add (t.length());
        else
            throw "Table lines illegal text: " + s;
    }

    if (it.isAtEnd())
        throw juce::String ("No table rows defined");

    const auto makeRow = [&columnWidths] (const juce::Array<RawCell>& raw, int rowIndex) {
        MarkdownTable::Row row;
        row.rowIndex = rowIndex;

        for (int i = 0; i < raw.size(); ++i)
        {
            MarkdownTable::Cell cell;
            cell.content = raw[i].content;
            cell.imageURL = raw[i].image;
            cell.cellLinks = raw[i].links;
            cell.index = i;
            // juce::Array returns 0 for an index past its end, so a cell beyond the divider's
            // columns gets no width instead of reading out of range.
            cell.widthValue = columnWidths[i];
            row.columns.push_back (std::move (cell));
        }

        return row;
    };

    auto headerRow = makeRow (headerCells, -1);
    std::vector<MarkdownTable::Row> body;

    // The first line that doesn't open with '|' ends the table. Each round consumes at least that
    // '|', so the loop moves on.
    while (it.peek() == '|')
    {
        if (body.size() == (size_t) maxTableRows)
            throw "A table has more than " + juce::String (maxTableRows) + " rows";

        body.push_back (makeRow (readRow (false), (int) body.size()));
    }

    elements.add (new MarkdownTable (this, line, std::move (headerRow), std::move (body)));
}

//==============================================================================
MarkdownParser::MarkdownTable::MarkdownTable (MarkdownParser* p, int line, Row header, std::vector<Row> body)
    : Element (p, line), headers (std::move (header)), rows (std::move (body)), styleData (p->getStyleData())
{
    // The element's links are its cells' links in order from the start, not only once laid out.
    hyperLinks.clearQuick();
    forEachCell ([this] (const Cell& c) { hyperLinks.addArray (c.cellLinks); });
}

// Needs the row's sumOfRelativeWidths, which layoutRow sets beforehand. Weights 3 and 6 add up to
// 9 and take 300 and 600 pixels of a table 900 wide. A sum of 0 gives 0 instead of a division by
// zero.
float MarkdownParser::MarkdownTable::getCellWidth (const Row& row, const Cell& cell, float tableWidth)
{
    if (cell.widthValue > 100000)
        return (float) (cell.widthValue - 100000);

    return row.sumOfRelativeWidths < 1 ? 0.0f : (float) cell.widthValue / (float) row.sumOfRelativeWidths * tableWidth;
}

// y comes in as the row's top, counted from the top of the grid, and goes out as the top of the
// next row.
void MarkdownParser::MarkdownTable::layoutRow (Row& row, float& y, float width)
{
    row.totalHeight = 0.0f;

    // Thousands of columns add up past an int.
    juce::int64 sum = 0;

    for (const auto& c : row.columns)
        if (c.widthValue <= 100000)
            sum += c.widthValue;

    row.sumOfRelativeWidths = (int) juce::jmin (sum, (juce::int64) std::numeric_limits<int>::max());

    float x = 0.0f;

    for (auto& c : row.columns)
    {
        const auto cellWidth = getCellWidth (row, c, width);
        // Can fall below 0: a cell 10 wide with a padding of 8 leaves -6, so the text layout gets
        // 0 instead.
        const auto innerWidth = cellWidth - 2.0f * row.cellPadding;
        c.l = makeLayout (c.content, juce::jmax (0.0f, innerWidth));

        float contentHeight = 0.0f;

        if (c.content.getText().isEmpty())
        {
            c.img = c.imageURL.isValid() ? parent->getImage (c.imageURL, innerWidth - 4.0f) : juce::Image();
            contentHeight = c.img.isValid() ? (float) c.img.getHeight() : 0.0f;
        }
        else
        {
            contentHeight = c.l.getHeight();
        }

        // The tallest cell sets the height: a text 20 high beside a picture 50 high makes a row of
        // 66.
        row.totalHeight = juce::jmax (row.totalHeight, contentHeight + 2.0f * row.cellPadding);

        // Link places count from the element's top, so they add the tableInset that y leaves out.
        // Subtracting the layout's top matches drawRow and keeps the links on their drawn text.
        placeLinks (c.cellLinks.begin(), c.cellLinks.size(), c.l, { x + row.cellPadding, tableInset + y + row.cellPadding - c.l.getTop() });

        // Drawing uses the x and width from here but takes the height from the row area.
        c.area = { x, 0.0f, cellWidth, row.totalHeight };
        x += cellWidth;
    }

    y += row.totalHeight;
}

// An unchanged width returns at once, so draw can call this every time.
float MarkdownParser::MarkdownTable::getHeightForWidth (float width)
{
    if (width == lastWidth)
        return totalHeight;

    lastWidth = width;
    hyperLinks.clearQuick();
    float y = 0.0f;

    layoutRow (headers, y, width);

    for (auto& r : rows)
        layoutRow (r, y, width);

    // hyperLinks holds copies, so it is filled again once the cells' own links have been placed.
    forEachCell ([this] (const Cell& c) { hyperLinks.addArray (c.cellLinks); });

    // The 20 is tableInset above and below the grid.
    totalHeight = y + 20.0f;
    return totalHeight;
}

void MarkdownParser::MarkdownTable::drawRow (juce::Graphics& g, const Row& row, juce::Rectangle<float> rowArea) const
{
    const auto clip = g.getClipBounds().toFloat();

    for (const auto& c : row.columns)
    {
        // Fixed columns may lie far beyond the table, where no transform reaches.
        const auto left = rowArea.getX() + c.area.getX();

        if (left > clip.getRight() || left + c.area.getWidth() < clip.getX())
            continue;

        // Pictures are centred in the cell, while text starts at the padding.
        if (c.img.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            ImageElement::drawAt (g, c.img, rowArea.getX() + c.area.getX() + (c.area.getWidth() - (float) c.img.getWidth()) * 0.5f,
                                  rowArea.getY() + c.area.getY() + (rowArea.getHeight() - (float) c.img.getHeight()) * 0.5f);
            continue;
        }

        juce::Graphics::ScopedSaveState s (g);
        g.addTransform (juce::AffineTransform::translation (rowArea.getX() + c.area.getX() + row.cellPadding, rowArea.getY() + row.cellPadding - c.l.getTop()));
        c.l.draw (g);
    }
}

void MarkdownParser::MarkdownTable::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    getHeightForWidth (area.getWidth());

    // Fixed column widths can add up to more than the table: what lies beyond is cut off.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());

    // Fixed columns may reach past any int of pixels.
    const auto whole = [] (float v) { return std::trunc (v); };

    auto table = area;
    // Limited to what is left, so an area lower than both insets ends up empty.
    table.removeFromTop (juce::jmin (tableInset, table.getHeight()));
    table.removeFromBottom (juce::jmin (tableInset, table.getHeight()));

    g.setColour (styleData.tableBgColour);
    g.fillRect (table);

    auto body = table;
    // Without header cells the header's height is 0 and the body starts at the table's top.
    const auto header = body.removeFromTop (juce::jmin (table.getHeight(), headers.totalHeight));

    g.setColour (styleData.tableHeaderBgColour);
    g.fillRect (header.reduced (juce::jmin (1.0f, header.getWidth() * 0.5f), juce::jmin (1.0f, header.getHeight() * 0.5f)));

    g.setColour (styleData.tableLineColour);
    g.drawRect (header, 1.0f);

    // The column lines run through the body only: the header shows its outline.
    if (body.getHeight() > 0.0f)
    {
        g.fillRect (whole (table.getX()), body.getY(), 1.0f, body.getHeight());

        // The header cells give the column lines for the whole body. The last one is left out
        // because the table's right edge is drawn separately.
        if (! headers.columns.empty())
            for (const auto& c : headers.columns)
                if (c.index != headers.columns.back().index)
                    g.fillRect (whole (table.getX() + c.area.getRight()), body.getY(), 1.0f, body.getHeight());

        g.fillRect (whole (table.getRight()) - 1.0f, body.getY(), 1.0f, body.getHeight());
    }

    drawRow (g, headers, header);

    // Without a header outline this line closes the top of the body.
    if (headers.columns.empty() && table.getWidth() > 0.0f)
        g.fillRect (table.getX(), whole (body.getY()), table.getWidth(), 1.0f);

    for (const auto& r : rows)
    {
        const auto rowArea = body.removeFromTop (juce::jmin (r.totalHeight, body.getHeight()));
        drawRow (g, r, rowArea);
        g.setColour (styleData.tableLineColour);

        if (table.getWidth() > 0.0f)
            g.fillRect (table.getX(), whole (rowArea.getBottom()), table.getWidth(), 1.0f);
    }
}

juce::String MarkdownParser::MarkdownTable::generateHtml() const
{
    // One counter runs through all cells, so the head has to be built before the rows to keep the
    // order of hyperLinks.
    int linkIndex = 0;

    const auto cellHtml = [&linkIndex] (const Cell& c) {
        if (c.imageURL.isValid())
            return surroundWithTag (surroundWithTag ({}, "img", attribute ("src", c.imageURL.toString (DocumentationLink::HtmlPath))), "td", {});

        return surroundWithTag (styledTextToHtml (c.content, c.cellLinks, linkIndex), "td", {});
    };

    juce::String head;

    for (const auto& c : headers.columns)
        head << cellHtml (c);

    juce::MemoryOutputStream html;
    html << surroundWithTag (head, "thead", {});

    for (const auto& r : rows)
    {
        juce::String row;

        for (const auto& c : r.columns)
            row << cellHtml (c);

        html << surroundWithTag (row, "tr", {});
    }

    return surroundWithTag (html.toUTF8(), "table", {});
}

// A picture used in two cells is listed twice.
void MarkdownParser::MarkdownTable::addImageLinks (juce::Array<DocumentationLink>& links)
{
    for (const auto& c : headers.columns)
        if (c.imageURL.isValid())
            links.add (c.imageURL);

    for (const auto& r : rows)
        for (const auto& c : r.columns)
            if (c.imageURL.isValid())
                links.add (c.imageURL);
}
} // namespace norvo
