/*
 * Keeps one entry per text line and works out its rows, glyph positions and height when layoutLine
 * is called for it. Changing the lines creates entries only for new text, and invalidating just
 * marks them, so the cost of layout falls on the lines that are asked for.
 */
#include "ui/docs/editor/LineLayoutCache.h"

#include <cmath>

namespace mcl
{
int LineLayoutCache::getColumnCount (const juce::String& text)
{
    int columns = 0;

    // A tab runs to the next multiple of 4: in "a" tab "b" the count goes 1, 4, 5.
    for (auto c : text)
        columns += c == '\t' ? 4 - columns % 4 : 1;

    return columns;
}

void LineLayoutCache::setLines (const juce::StringArray& newLines)
{
    juce::ReferenceCountedArray<Entry> updated;
    updated.ensureStorageAllocated (newLines.size());

    // Lines are matched from both ends, so an edit in the middle keeps the layouts around it.
    int front = 0;
    const auto shared = juce::jmin (lines.size(), newLines.size());

    while (front < shared && lines.getUnchecked (front)->text == newLines[front])
        ++front;

    int back = 0;

    // Stopping at shared - front keeps a line from being matched from both ends: going from two
    // equal lines to one, the front takes the match and the back gets none.
    while (back < shared - front && lines.getUnchecked (lines.size() - 1 - back)->text == newLines[newLines.size() - 1 - back])
        ++back;

    for (int i = 0; i < front; ++i)
        updated.add (lines.getUnchecked (i));

    for (int i = front; i < newLines.size() - back; ++i)
        updated.add (new Entry (newLines[i]));

    for (int i = lines.size() - back; i < lines.size(); ++i)
        updated.add (lines.getUnchecked (i));

    lines.swapWith (updated);
}

// Unlike setLines this compares no text, so each new line starts without a layout.
void LineLayoutCache::replaceLines (int start, int numOld, const juce::StringArray& newLines)
{
    lines.removeRange (start, numOld);

    for (int i = 0; i < newLines.size(); ++i)
        lines.insert (start + i, new Entry (newLines[i]));
}

void LineLayoutCache::invalidateAll()
{
    for (auto* l : lines)
        l->needsLayout = true;
}

void LineLayoutCache::layoutLine (int line)
{
    if (! juce::isPositiveAndBelow (line, lines.size()))
        return;

    auto& e = *lines.getUnchecked (line);

    if (! e.needsLayout)
        return;

    const auto n = e.text.length();
    e.tokens.resize (n);
    e.glyphs.clear();
    e.glyphsWithTrailingBlank.clear();
    e.rowWidths.clearQuick();

    const auto columns = getColumnCount (e.text);
    // The number of whole cells that fit: a width of 800 with cells 8 wide gives 100 columns, so a
    // line of 101 wraps. A maximum width of -1 turns wrapping off.
    const auto maxColumns = characterCell.getWidth() > 0.0f ? (int) std::nearbyint ((double) maxLineWidth / characterCell.getWidth()) : 0;

    e.wrapped = maxLineWidth != -1 && columns > maxColumns;
    e.characterCell = characterCell;

    if (! e.wrapped)
    {
        e.rowWidths.add (columns);
        e.positionsValid = false;
    }
    else
    {
        const auto width = (float) maxLineWidth;
        e.glyphs.addJustifiedText (font, e.text, 0.0f, 0.0f, width, juce::Justification::centredLeft, 0.0f);
        e.glyphsWithTrailingBlank.addJustifiedText (font, e.text + " ", 0.0f, 0.0f, width, juce::Justification::centredLeft, 0.0f);
        e.positions.clearQuick();
        e.positionsValid = true;

        const auto hasHeight = font.getHeight() > 0.0f;
        const auto ascent = font.getAscent();

        auto boxOf = [&] (const juce::PositionedGlyph& g) {
            if (g.getBounds().getWidth() > 0.0f && hasHeight)
                return juce::Point<float> (g.getLeft(), g.getBaselineY() - ascent);

            return juce::Point<float>();
        };

        e.origin = {};

        if (e.glyphsWithTrailingBlank.getNumGlyphs() > 0)
            e.origin = boxOf (e.glyphsWithTrailingBlank.getGlyph (0));

        const auto cellW = characterCell.getWidth() > 0.0f ? characterCell.getWidth() : 1.0f;
        const auto cellH = characterCell.getHeight() > 0.0f ? characterCell.getHeight() : 1.0f;

        for (int i = 0; i < e.glyphs.getNumGlyphs(); ++i)
        {
            const auto box = boxOf (e.glyphs.getGlyph (i));
            // In a position x is the row and y the column, both counted from the first glyph.
            // Rounding absorbs small float errors in the glyph coordinates.
            e.positions.add ({ (int) std::nearbyint ((box.y - e.origin.y) / cellH), (int) std::nearbyint ((box.x - e.origin.x) / cellW) });
        }

        // A row is as wide as its last column plus one, so a glyph in column 11 makes it 12.
        for (const auto& p : e.positions)
        {
            if (p.x < e.rowWidths.size())
                e.rowWidths.set (p.x, juce::jmax (e.rowWidths[p.x], p.y + 1));
            else if (p.x >= 0)
                e.rowWidths.add (p.y + 1);
        }

        // At least one row must remain, or the line would get a height of zero.
        if (e.rowWidths.isEmpty())
            e.rowWidths.add (0);
    }

    // Without keepLayouts the entry stays marked, so the next call lays it out afresh.
    e.needsLayout = ! keepLayouts;
    e.height = (float) e.rowWidths.size() * font.getHeight();
}
} // namespace mcl
