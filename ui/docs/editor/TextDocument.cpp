/*
 * Mirrors a code document as a list of laid-out lines and derives row positions, cell rectangles,
 * selection outlines and caret targets from it. Edits enter through apply, which moves the carets
 * and then changes the code document; its listener callbacks bring the line entries up to date and
 * recompute the row positions. Edits from elsewhere arrive by the same callbacks, and there the
 * carets are clamped to the new text. Font, spacing, wrap width and fold changes skip the text and
 * recompute the positions, and each of these paths empties the cached bounds.
 */
#include "ui/docs/editor/TextDocument.h"

#include "ui/toolkit/WeakListeners.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cwctype>
#include <limits>
#include <map>
#include <utility>

namespace mcl
{
// Maintained positions are registered with the code document and shift with its edits, so a fold
// keeps to its lines while text is typed above it. The document must outlive the range, whose
// positions unregister themselves on destruction.
FoldableLineRange::FoldableLineRange (const juce::CodeDocument& doc, int startLine, int endLine)
    : start (doc, startLine, 0), end (doc, endLine, 0)
{
    start.setPositionMaintained (true);
    end.setPositionMaintained (true);
}

// The end line is included: a range from 3 to 5 holds rows 3, 4 and 5. If edits leave the end
// above the start, say start 3 and end 1, the limit becomes 3 and the range holds no row.
bool FoldableLineRange::contains (int row) const
{
    const auto s = getStartLine();
    return s <= row && row < juce::jmax (getEndLine() + 1, s);
}

// The font comes first because laying out lines needs the character cell it sets. One caret at row
// 0, column 0 is added, so the selection list does not start out empty.
TextDocument::TextDocument (juce::CodeDocument& doc) : codeDocument (doc)
{
    setFont (norvo::ToolkitFonts::code (15.0f));
    codeDocument.addListener (this);
    syncLines();
    selections.add (Selection());
}

TextDocument::~TextDocument()
{
    codeDocument.removeListener (this);
}

void TextDocument::codeDocumentTextInserted (const juce::String&, int position)
{
    syncLinesFrom (position);
}

void TextDocument::codeDocumentTextDeleted (int start, int)
{
    syncLinesFrom (start);
}

// An edit changes the line it starts in and adds or removes the lines after it, so only those
// entries are made again.
void TextDocument::syncLinesFrom (int characterPosition)
{
    const auto oldNum = layout.lines.size();
    const auto newNum = codeDocument.getNumLines();

    // An empty code document has no lines at all, so there is no entry to replace and the whole
    // list is built anew.
    if (oldNum == 0 || newNum == 0)
    {
        syncLines();
        return;
    }

    const auto first = juce::CodeDocument::Position (codeDocument, characterPosition).getLineNumber();
    // The line of the edit is always replaced, plus as many old or new lines as the count changed.
    // Going from 10 to 12 lines replaces 1 entry by 3; going from 10 to 8 replaces 3 by 1.
    const auto delta = newNum - oldNum;
    const auto numOld = 1 + juce::jmax (0, -delta);
    const auto numNew = 1 + juce::jmax (0, delta);

    // Where the computed span does not fit both the old entries and the new lines, a full
    // comparison is used instead.
    if (first + numOld > oldNum || first + numNew > newNum)
    {
        syncLines();
        return;
    }

    juce::StringArray changed;

    // The code document's lines carry their line breaks, the entries do not, so columns count only
    // the characters before the break.
    for (int i = first; i < first + numNew; ++i)
        changed.add (codeDocument.getLine (i).trimCharactersAtEnd ("\r\n"));

    layout.replaceLines (first, numOld, changed);
    linesChanged();
}

void TextDocument::syncLines()
{
    juce::StringArray lines;
    lines.ensureStorageAllocated (codeDocument.getNumLines());

    for (int i = 0; i < codeDocument.getNumLines(); ++i)
        lines.add (codeDocument.getLine (i).trimCharactersAtEnd ("\r\n"));

    layout.setLines (lines);
    linesChanged();
}

void TextDocument::linesChanged()
{
    cachedBounds = {};
    updateRowPositions();

    // An undo or an edit from elsewhere changes the text without moving the carets.
    if (! applying)
    {
        // The row is limited first because the column limit is read from that row. Without lines
        // both limits are 0 and the caret lands at the origin. This is skipped during apply, which
        // has already moved the carets to their final places while the document is still between
        // its two steps.
        auto clamp = [this] (juce::Point<int>& p) {
            p.x = juce::jlimit (0, juce::jmax (0, getNumLines() - 1), p.x);
            p.y = juce::jlimit (0, getNumColumns (p.x), p.y);
        };

        for (auto& sel : selections)
        {
            clamp (sel.head);
            clamp (sel.tail);
        }
    }
}

juce::String TextDocument::getLine (int row) const
{
    // A row outside the list reads as an empty line, so getNumColumns gives 0 for it and callers
    // need no check of their own.
    return juce::isPositiveAndBelow (row, layout.lines.size()) ? layout.lines.getUnchecked (row)->text : juce::String();
}

int TextDocument::getNumColumns (int row) const
{
    return getLine (row).length();
}

void TextDocument::setFont (const juce::Font& f)
{
    layout.font = f;
    layout.characterCell = { 0.0f, 0.0f, f.getStringWidthFloat (" "), f.getHeight() };
    layout.invalidateAll();
    cachedBounds = {};
    updateRowPositions();
}

void TextDocument::setLineSpacing (float spacing)
{
    lineSpacing = spacing;
    cachedBounds = {};
    updateRowPositions();
}

void TextDocument::setMaxLineWidth (int width)
{
    if (layout.maxLineWidth == width)
        return;

    layout.maxLineWidth = width;
    layout.invalidateAll();
    cachedBounds = {};
    updateRowPositions();
}

void TextDocument::updateRowPositions()
{
    rowPositions.clearQuick();
    rowPositions.ensureStorageAllocated (layout.lines.size() + 1);

    // Half of the extra spacing is added below each line. With a spacing of 1.5 and a cell 20 high
    // the gap is 5, so single-row lines of height 20 start at 0, 25 and 50.
    const auto gap = (lineSpacing - 1.0f) * layout.characterCell.getHeight() * 0.5f;
    float y = 0.0f;

    for (int i = 0; i < layout.lines.size(); ++i)
    {
        rowPositions.add (y);
        // Must run before the height is read, as the height is a result of the layout. Hidden
        // lines are laid out too, but y stays put, so the next row starts at the same position.
        layout.layoutLine (i);

        if (! isLineHidden (i))
            y += layout.lines.getUnchecked (i)->height + gap;
    }

    // One entry more than there are lines: the last one is the y just below the final row.
    rowPositions.add (y);
}

float TextDocument::getRowHeight (int row) const
{
    if (juce::isPositiveAndBelow (row, layout.lines.size()))
        return layout.lines.getUnchecked (row)->height;

    return getFontHeight();
}

bool TextDocument::isLineWrapped (int row) const
{
    // The height divided by the font height is rounded to a number of rows, so small differences
    // in height do not count as a wrap.
    return juce::isPositiveAndBelow (row, layout.lines.size()) && juce::roundToInt (getRowHeight (row) / getFontHeight()) >= 2;
}

// Gives the column after the first count characters, or after the whole text when count is
// negative. A tab runs to the next multiple of 4: in "a\tb" a count of 2 gives 1 + 3 = 4, and a
// count of 3 gives 5.
int TextDocument::getVisualColumn (const juce::String& text, int count)
{
    int column = 0;
    int n = 0;

    for (auto c : text)
    {
        if (count >= 0 && n++ >= count)
            break;

        column += c == '\t' ? 4 - column % 4 : 1;
    }

    return column;
}

juce::Rectangle<float> TextDocument::getBounds() const
{
    // An empty rectangle marks the cache as stale; whatever changes lines, font, spacing, width or
    // folds has to reset it.
    if (cachedBounds.getWidth() > 0.0f && cachedBounds.getHeight() > 0.0f)
        return cachedBounds;

    int maxColumns = 0;

    for (auto* l : layout.lines)
        for (auto w : l->rowWidths)
            maxColumns = juce::jmax (maxColumns, w);

    const auto cell = layout.characterCell;
    const auto lastHeight = layout.lines.isEmpty() ? cell.getHeight() : layout.lines.getLast()->height;
    const auto lastY = layout.lines.isEmpty() ? 0.0f : rowPositions[layout.lines.size() - 1];
    const auto height = lastY + (lineSpacing - 1.0f) * getFontHeight() * 0.5f + lastHeight;

    cachedBounds = { 0.0f, 0.0f, (float) maxColumns * cell.getWidth() + 6.0f, height };
    return cachedBounds;
}

// Returns at least one cell even for an empty column range, which is how a caret gets its
// rectangle. An unwrapped line gives a single rectangle for the range, a wrapped one usually a
// cell per character. The mode matters only on wrapped lines: 2 has a shortcut for whole lines,
// and all three differ in where they put columns that have no stored glyph position.
juce::Array<juce::Rectangle<float>> TextDocument::getBoundsOnRow (int row, juce::Range<int> columns, int mode) const
{
    juce::Array<juce::Rectangle<float>> result;
    const auto lineHeight = lineSpacing * getFontHeight();

    if (row >= layout.lines.size() || row < 0)
    {
        const auto y = layout.lines.isEmpty() ? 0.0f : rowPositions[layout.lines.size() - 1];
        result.add ({ 6.0f, y, layout.characterCell.getWidth(), lineHeight });
        return result;
    }

    const auto& l = *layout.lines.getUnchecked (row);
    const auto laidOut = ! l.characterCell.isEmpty();
    const auto charW = laidOut ? l.characterCell.getWidth() : layout.font.getStringWidthFloat (" ");
    const auto rowH = laidOut ? l.characterCell.getHeight() : getFontHeight();
    const auto y = rowPositions[row];
    const auto start = juce::jmax (0, columns.getStart());
    const auto end = juce::jmax (start, columns.getEnd());

    if (! l.wrapped || ! l.positionsValid)
    {
        const auto x0 = getVisualColumn (l.text, start);
        const auto x1 = getVisualColumn (l.text, end);
        // Equal visual columns mean a caret or a range past the end of the text; it still gets the
        // width of one cell.
        const auto w = x1 == x0 ? charW : (float) (x1 - x0) * charW;
        result.add ({ 6.0f + (float) x0 * charW, y, w, lineHeight });
        return result;
    }

    const auto numRows = l.rowWidths.size();
    // The last visual row takes what remains of the line's height, so the rows together fill it
    // exactly.
    const auto lastRowHeight = l.height - (float) (numRows - 1) * rowH;

    auto cellAt = [&] (int visualRow, int visualColumn, float width) {
        const auto h = visualRow == numRows - 1 ? lastRowHeight : rowH;
        return juce::Rectangle<float> (6.0f + l.origin.x + (float) visualColumn * charW, y + l.origin.y + (float) visualRow * rowH, width, h);
    };

    if (mode == 2 && start == 0 && end >= l.text.length())
    {
        for (int r = 0; r < numRows; ++r)
            result.add (cellAt (r, 0, (float) l.rowWidths[r] * charW));

        return result;
    }

    // One pointer walks the columns: indexing the text would count from its start each time.
    const auto length = l.text.length();
    auto character = l.text.getCharPointer();
    character += juce::jmin (start, length);
    // Needed when the range starts just after a tab, since mode 2 below looks at the character
    // before the current one.
    auto previous = start > 0 && start <= length ? l.text[start - 1] : juce::juce_wchar();

    for (int c = start; c < juce::jmax (start + 1, end); ++c)
    {
        const auto here = c < length ? character.getAndAdvance() : juce::juce_wchar();
        const auto before = std::exchange (previous, here);

        if (c < l.positions.size())
        {
            const auto p = l.positions[c];
            // A tab fills up to its next stop: at visual column 5 it is 4 - 1 = 3 cells wide.
            const auto width = here == '\t' ? (float) (4 - p.y % 4) * charW : charW;
            result.add (cellAt (p.x, p.y, width));
            continue;
        }

        const auto lastRow = numRows - 1;

        if (mode == 0)
        {
            auto remaining = c;
            int r = 0;

            // Takes off full rows until the column falls inside one. With rows of 10 and 4, column
            // 12 gives row 1, column 2; column 20 leaves 10 on the last row and is held at 4, just
            // after its final cell.
            while (r < lastRow && remaining >= l.rowWidths[r])
                remaining -= l.rowWidths[r++];

            result.add (cellAt (r, juce::jmin (remaining, l.rowWidths[r]), charW));
        }
        else if (mode == 1)
        {
            // Stays on the last occupied cell, so a caret at the line's end still counts as being
            // on the last visual row. navigate relies on this.
            result.add (cellAt (lastRow, juce::jmax (0, l.rowWidths[lastRow] - 1), charW));
        }
        else
        {
            auto column = l.rowWidths[lastRow];

            if (c > 0 && before == '\t')
                column = (column + 3) / 4 * 4;

            result.add (cellAt (lastRow, column, charW));
        }
    }

    return result;
}

juce::Array<juce::Line<float>> TextDocument::getSelectionRegion (const Selection& s, int mode) const
{
    juce::Array<juce::Line<float>> segments;
    const auto start = s.getStart();
    const auto end = s.getEnd();
    // Moves the segments from the top of a row towards its bottom. With a spacing of 1.5 and a
    // font height of 20 this is (30 + 20) / 2 + 2 = 27.
    const auto drop = mode == 2 ? (lineSpacing * getFontHeight() + getFontHeight()) * 0.5f + 2.0f : 0.0f;

    for (int row = start.x; row <= end.x && row < layout.lines.size(); ++row)
    {
        if (row < 0 || isLineHidden (row))
            continue;

        const auto& l = *layout.lines.getUnchecked (row);
        const auto c0 = row == start.x ? start.y : 0;
        const auto c1 = row == end.x ? end.y : l.text.length();
        const auto charW = l.characterCell.getWidth();
        const auto y = rowPositions[row] + drop;

        if (l.text.isEmpty() && ! s.isSingular())
        {
            // An empty line inside a range has no cell to cover, so it gets a short stub that
            // keeps the selection visible across it.
            segments.add ({ 0.0f, y, (l.origin.x + charW) * 0.5f, y });
            continue;
        }

        if (! l.wrapped)
        {
            const auto x0 = 6.0f + l.origin.x + (float) getVisualColumn (l.text, c0) * charW;
            const auto x1 = 6.0f + l.origin.x + (float) getVisualColumn (l.text, c1) * charW;
            segments.add ({ x0, y, x1, y });
            continue;
        }

        // One segment per visual row the range touches, from its leftmost to its rightmost cell.
        std::map<float, juce::Range<float>> byRow;

        for (const auto& cell : getBoundsOnRow (row, { c0, juce::jmax (c0 + 1, c1) }, 0))
        {
            // Keyed by the cell's top, so the ordered map later yields the segments from top to
            // bottom. A caret starts as a range of no width, because the extra cell requested for
            // it is not selected.
            auto& r = byRow[cell.getY()];
            r = r.isEmpty() ? juce::Range<float> (cell.getX(), c1 > c0 ? cell.getRight() : cell.getX()) : r.getUnionWith ({ cell.getX(), cell.getRight() });
        }

        for (const auto& [top, range] : byRow)
            segments.add ({ range.getStart(), top + drop, range.getEnd(), top + drop });
    }

    return segments;
}

void TextDocument::replaceSelections (const juce::Array<Selection>& newSelections)
{
    cachedColumn = -1;

    // getSelections hands out the member itself; passing that back only sends the notification.
    if (&newSelections != &selections)
        selections = newSelections;

    sendSelectionChange();
}

// Neither tells the listeners nor forgets the kept column, so several selections can be set before
// one call to sendSelectionChange.
void TextDocument::setSelection (int index, const Selection& s)
{
    if (juce::isPositiveAndBelow (index, selections.size()))
        selections.setUnchecked (index, s);
}

void TextDocument::addSelectionListener (Listener* l)
{
    selectionListeners.addIfNotAlreadyThere (l);
}

void TextDocument::removeSelectionListener (Listener* l)
{
    selectionListeners.removeAllInstancesOf (l);
}

void TextDocument::sendSelectionChange()
{
    norvo::callStillListedListeners (selectionListeners, [] (Listener& l) { l.selectionChanged(); });
}

void TextDocument::setDisplayedRowRange (juce::Range<int> r)
{
    if (r == displayedRows)
        return;

    // Stored before the listeners are called, so getDisplayedRowRange already gives them the new
    // range.
    displayedRows = r;

    norvo::callStillListedListeners (selectionListeners, [r] (Listener& l) { l.displayedRowRangeChanged (r); });
}

// Rows are joined by "\n" whatever break the code document holds. For the rows "abc" and "de", the
// range from (0, 1) to (1, 1) gives "bc\nd".
juce::String TextDocument::getSelectionContent (const Selection& s) const
{
    const auto start = s.getStart();
    const auto end = s.getEnd();

    if (start.x == end.x)
        return getLine (start.x).substring (start.y, end.y);

    juce::String text = getLine (start.x).substring (start.y) + "\n";

    for (int row = start.x + 1; row < end.x; ++row)
        text << getLine (row) << "\n";

    return text + getLine (end.x).substring (0, end.y);
}

int TextDocument::toCharacterPosition (juce::Point<int> p) const
{
    return juce::CodeDocument::Position (codeDocument, p.x, juce::jmax (0, p.y)).getPosition();
}

juce::Point<int> TextDocument::toPoint (const juce::CodeDocument::Position& p) const
{
    return { p.getLineNumber(), p.getIndexInLine() };
}

namespace
{
// The edit's extent: line breaks and the characters after the last one.
juce::Point<int> extentOf (const juce::String& content)
{
    // "abc" gives (0, 3) and "ab\ncd" gives (1, 2).
    int breaks = 0;
    int tail = 0;

    for (auto c : content)
    {
        if (c == '\n')
        {
            ++breaks;
            tail = 0;
        }
        else
        {
            ++tail;
        }
    }

    return { breaks, tail };
}

// A point at or after the removed range moves back by it; one inside it lands on its start. On
// the end row the remaining columns join the start row after the start column.
void pull (juce::Point<int>& p, juce::Point<int> s, juce::Point<int> e)
{
    if (Selection::isBefore (p, s))
        return;

    // Removing (2, 3) to (4, 5) takes a point at (4, 9) to (2, 7), one at (3, 0) to (2, 3) and one
    // at (6, 1) to (4, 1).
    if (Selection::isBefore (p, e))
        p = s;
    else if (p.x == e.x)
        p = { s.x, s.y + p.y - e.y };
    else
        p.x -= e.x - s.x;
}

// The inverse for an inserted text of the extent (line breaks, characters after the last one):
// a point at or after the edit position moves forward by it, one before it stays.
void push (juce::Point<int>& p, juce::Point<int> s, juce::Point<int> extent)
{
    if (Selection::isBefore (p, s))
        return;

    // Inserting an extent of (1, 4) at (2, 3) takes a point at (2, 7) to (3, 8). A point exactly
    // at the edit position moves as well, which leaves the caret behind the text just typed.
    if (p.x == s.x)
        p = { s.x + extent.x, extent.x == 0 ? p.y + extent.y : extent.y + p.y - s.y };
    else
        p.x += extent.x;
}
} // namespace

// Works in a fixed order: turn a delete key into a range, save the text to be replaced, move the
// carets, change the document, build the reciprocal. The saved text and both character positions
// must be taken before the document changes, as they describe the old text.
Transaction TextDocument::apply (const Transaction& transaction)
{
    cachedBounds = {};

    auto t = transaction;
    const auto last = t.content.getLastCharacter();

    if (last == Transaction::forwardDeleteKey || last == Transaction::backspaceKey)
    {
        // Only a bare caret is widened, by one character or across one line break; a range is
        // deleted as it is. At the very start or end of the text the caret stays singular and
        // nothing is removed.
        if (t.selection.isSingular())
        {
            auto& h = t.selection.head;

            if (last == Transaction::forwardDeleteKey)
            {
                if (h.y < getNumColumns (h.x))
                    h.y += 1;
                else if (h.x < getNumLines() - 1)
                    h = { h.x + 1, 0 };
            }
            else
            {
                if (h.y > 0)
                    h.y -= 1;
                else if (h.x > 0)
                    h = { h.x - 1, getNumColumns (h.x - 1) };
            }

            cachedColumn = -1;
        }

        // The key code is a command and must not reach the document as text.
        t.content = {};
    }

    const auto s = t.selection.getStart();
    const auto e = t.selection.getEnd();

    const auto oldSelected = getSelectionContent ({ s, e });

    const auto extent = extentOf (t.content);

    for (auto& sel : selections)
    {
        for (auto* p : { &sel.head, &sel.tail })
        {
            // Order matters: the point is first moved as if the old range were gone, then as if
            // the new text were inserted at its start.
            pull (*p, s, e);
            push (*p, s, extent);
        }
    }

    const auto startPos = toCharacterPosition (s);
    const auto endPos = toCharacterPosition (e);

    const auto wasApplying = applying;
    applying = true;

    // Inserting behind the old range first leaves startPos and endPos valid for the deletion that
    // follows. Deleting first would shift the place to insert at.
    if (t.content.isNotEmpty())
        codeDocument.insertText (endPos, t.content);

    if (startPos < endPos)
        codeDocument.deleteSection (startPos, endPos);

    applying = wasApplying;
    cachedColumn = -1;

    Transaction r;
    // Covers the text just inserted, so applying the reciprocal swaps it for the old one. From (2,
    // 3), "abc" ends at (2, 6) and "ab\ncd" at (3, 2).
    r.selection = Selection (s, { s.x + extent.x, extent.x == 0 ? s.y + extent.y : extent.y });
    r.content = oldSelected;
    r.affectedArea = { 0.0f, 0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::max() };
    r.direction = t.direction == Transaction::Direction::forward ? Transaction::Direction::reverse : Transaction::Direction::forward;
    return r;
}

juce::juce_wchar TextDocument::getCharacter (juce::Point<int> p) const
{
    if (p.x < 0 || p.y < 0)
        return 0;

    // The end of a row reads as a line break although the entries store none; a row past the last
    // one reads the same way.
    if (p.y >= getNumColumns (p.x))
        return '\n';

    return getLine (p.x)[p.y];
}

juce::juce_wchar TextDocument::getCharacterBefore (juce::Point<int> p) const
{
    if (p.y > 0)
        return getCharacter ({ p.x, p.y - 1 });

    if (p.x > 0)
        return '\n';

    // Nothing precedes the origin, so the first character itself is returned, not a break. Loops
    // that look for '\n' therefore end on the first row only when stepBack returns false.
    return getCharacter ({ 0, 0 });
}

// A line break counts as one step: from column 0 the point goes behind the last character of the
// row above. At the origin it returns false and leaves the point alone.
bool TextDocument::stepBack (juce::Point<int>& p) const
{
    if (p.y > 0)
        --p.y;
    else if (p.x > 0)
        p = { p.x - 1, getNumColumns (p.x - 1) };
    else
        return false;

    return true;
}

bool TextDocument::stepForward (juce::Point<int>& p) const
{
    if (p.y < getNumColumns (p.x))
        ++p.y;
    else if (p.x < getNumLines() - 1)
        p = { p.x + 1, 0 };
    else
        return false;

    return true;
}

int TextDocument::getTokenType (juce::Point<int> p) const
{
    if (p.x < 0 || p.x >= getNumLines())
        return -1;

    const auto& tokens = layout.lines.getUnchecked (p.x)->tokens;
    // An index past the end of a juce::Array reads as a default value, so characters not yet given
    // a type read as 0.
    return juce::isPositiveAndBelow (p.y, getNumColumns (p.x)) ? tokens[p.y] : 0;
}

void TextDocument::setTokenTypes (int row, const juce::Array<int>& types)
{
    if (! juce::isPositiveAndBelow (row, getNumLines()))
        return;

    auto& tokens = layout.lines.getUnchecked (row)->tokens;
    tokens = types;
    // Cuts surplus types or fills up with 0, keeping one type per character.
    tokens.resize (getNumColumns (row));
}

// Moves only backwards; the direction is not read. Although const, it forgets the mutable
// cachedColumn as it steps, so a later vertical move does not use an outdated column.
void TextDocument::navigate (juce::Point<int>& p, Target target, Direction) const
{
    auto isSpace = [] (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || std::iswspace ((wint_t) c) != 0; };

    auto toLineStart = [&] {
        while (getCharacterBefore (p) != '\n' && stepBack (p))
            cachedColumn = -1;
    };

    auto toFirstNonWhitespace = [&] {
        if (p.y != 0 && getCharacterBefore (p) == '\n')
            stepBack (p);

        auto sawText = false;

        while (getCharacterBefore (p) != '\n')
        {
            if (! stepBack (p))
                break;

            cachedColumn = -1;
            sawText = sawText || ! isSpace (getCharacterBefore (p));
        }

        // Without text on the way back the point stays at the line's start. In "  abc" below
        // another line, column 5 leads to column 2, and column 2 leads to column 0.
        if (! sawText)
            return;

        while (isSpace (getCharacterBefore (p)) && stepForward (p))
            ;

        // The loop stops once the character before the point is text, which is one step too far.
        stepBack (p);
    };

    switch (target)
    {
        case Target::line:
        case Target::paragraph:
            toLineStart();
            break;

        case Target::firstNonWhitespace:
            toFirstNonWhitespace();
            break;

        case Target::visualLine:
        {
            if (! isLineWrapped (p.x))
            {
                toFirstNonWhitespace();
                break;
            }

            const auto top = getBoundsOnRow (p.x, { p.y, p.y + 1 }, 1).getFirst().getY();

            while (true)
            {
                if (! stepBack (p))
                {
                    p = {};
                    break;
                }

                cachedColumn = -1;

                // A different top means the point has left its visual row, so one step forward
                // returns it to that row's first character.
                if (getBoundsOnRow (p.x, { p.y, p.y + 1 }, 1).getFirst().getY() != top)
                {
                    stepForward (p);
                    break;
                }
            }

            break;
        }

        case Target::token:
        {
            const auto type = getTokenType (p);

            while (stepBack (p))
            {
                cachedColumn = -1;

                // Empty rows hold no character to compare, so the walk crosses them.
                if (p.x >= getNumLines() || getNumColumns (p.x) == 0)
                    continue;

                // The point is left on the first character of another type, not behind it.
                if (getTokenType (p) != type)
                    break;
            }

            break;
        }
    }
}

void TextDocument::setFoldRanges (const juce::ReferenceCountedArray<FoldableLineRange>& ranges)
{
    foldRanges = ranges;
    updateFoldState();
}

void TextDocument::updateFoldState()
{
    foldedLines.clear();

    for (auto* r : foldRanges)
        if (r->folded)
            for (int line = r->getStartLine() + 1; line <= r->getEndLine(); ++line)
                foldedLines.setBit (line);

    cachedBounds = {};
    // Has to precede the notification, so that fold listeners read positions that match the new
    // state.
    updateRowPositions();

    norvo::callStillListedListeners (foldListeners, [] (FoldListener& l) { l.foldStateChanged(); });
}

void TextDocument::unfoldRow (int row)
{
    for (auto* r : foldRanges)
        if (r->contains (row))
            r->folded = false;

    updateFoldState();
}

void TextDocument::addFoldListener (FoldListener* l)
{
    foldListeners.addIfNotAlreadyThere (l);
}
} // namespace mcl
