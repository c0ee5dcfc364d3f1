/*
 * Checks the measurements behind the code editor: columns and wrapped rows of a line, row
 * positions under folds and line spacing, gutter width, scrolling limits, selection shapes and the
 * scopes around the top of the view. Some tests lay out lines in a bare LineLayoutCache with a
 * chosen cell width, others use a TextDocument over a CodeDocument, and those that need a view
 * size or scrolling build a FullEditor. Expected positions are mostly written in cell widths and
 * font heights read from the document, so they hold for whatever size the font gives. In these
 * sums column 0 starts at x = 6.
 */
#include "engine/core/CompiledTypefaces.h"
#include "ui/docs/editor/FullEditor.h"

#include <gtest/gtest.h>

namespace mcl
{
namespace
{
// Uses the compiled-in face, so the measurements do not depend on the fonts installed on the
// machine.
juce::Font monoFont (float height)
{
    return juce::Font (norvo::CompiledTypefaces::getCodeRegular()).withHeight (height);
}

// A layout list with a fixed cell, as the document gives it from its font.
LineLayoutCache cacheWith (const juce::StringArray& lines, float cellWidth, int maxWidth)
{
    // Font, cell and width are filled in before any line is laid out, since the layout works from
    // them. The cell width is given by the test and not measured, which makes the column counts
    // exact.
    LineLayoutCache c;
    c.font = monoFont (16.0f);
    c.characterCell = { 0.0f, 0.0f, cellWidth, 16.0f };
    c.maxLineWidth = maxWidth;
    c.setLines (lines);

    for (int i = 0; i < lines.size(); ++i)
        c.layoutLine (i);

    return c;
}

// Joined without a line break at the end: a CodeDocument counts an empty last line after one, and
// the gutter test depends on exact counts such as 9 and 10.
juce::String lines (int n)
{
    juce::StringArray s;

    for (int i = 0; i < n; ++i)
        s.add ("line " + juce::String (i));

    return s.joinIntoString ("\n");
}
} // namespace

TEST (CodeEditorFontTest, TheEditorWritesInTheCompiledInCodeFace)
{
    FullEditor editor;
    const auto font = editor.editor.getDocument().getFont();
    // Compares typeface objects, not just names, so an installed font of the same name would not
    // pass.
    EXPECT_EQ (font.getTypefacePtr().get(), norvo::CompiledTypefaces::getCodeRegular().get());
    EXPECT_EQ (font.getTypefaceName(), "Source Code Pro");
}

TEST (CodeEditorLineLayoutTest, ColumnsCountTabsToTheNextMultipleOfFourAndWrapOnlyPastTheRoundedWidth)
{
    struct Case
    {
        juce::String text;
        int maxWidth;
        bool wrapped;
        int columnsOfFirstRow;
    };

    // 100 / 8 = 12.5 rounds to the even 12.
    const Case cases[] = {
        { "\tab", -1, false, 6 },
        { "a\tb", -1, false, 5 },
        { "", 100, false, 0 },
        { juce::String::repeatedString ("x", 12), 100, false, 12 },
        { juce::String::repeatedString ("y", 200), -1, false, 200 },
    };

    for (const auto& c : cases)
    {
        const auto cache = cacheWith ({ c.text }, 8.0f, c.maxWidth);
        const auto& e = *cache.lines[0];
        EXPECT_EQ (e.wrapped, c.wrapped) << c.text;
        ASSERT_EQ (e.rowWidths.size(), 1) << c.text;
        EXPECT_EQ (e.rowWidths[0], c.columnsOfFirstRow) << c.text;
        EXPECT_FLOAT_EQ (e.height, 16.0f) << c.text;
        // There is one token entry per character, not per column, so a tab counts once.
        EXPECT_EQ (e.tokens.size(), c.text.length());
    }

    // 4 + 1 + 3 + 1 + 4 = 13 characters, one more than the 12 columns that fit.
    const auto thirteen = cacheWith ({ "aaaa bbb cccc" }, 8.0f, 100);
    EXPECT_TRUE (thirteen.lines[0]->wrapped);
}

TEST (CodeEditorLineLayoutTest, AWrappedLineBreaksAtWordsIntoRowsThatSetItsHeight)
{
    juce::CodeDocument code;
    code.replaceAllContent ("short\nalpha beta gamma delta epsilon zeta eta theta\nend");
    TextDocument doc (code);
    doc.setFont (monoFont (16.0f));
    const auto cell = doc.getCharacterCell();
    // Room for 12 columns. The cast drops less than one pixel, which the rounding to whole columns
    // makes up for.
    doc.setMaxLineWidth ((int) (cell.getWidth() * 12.0f));

    EXPECT_FALSE (doc.isLineWrapped (0));
    ASSERT_TRUE (doc.isLineWrapped (1));

    const auto rows = juce::roundToInt (doc.getRowHeight (1) / doc.getFontHeight());
    // The line has 45 characters, and 45 / 12 needs at least 4 rows. Breaking at words can leave
    // rows partly empty, so more are allowed.
    EXPECT_GE (rows, 4);
    EXPECT_FLOAT_EQ (doc.getRowPosition (2), doc.getRowPosition (1) + (float) rows * doc.getFontHeight());

    // Cells of a wrapped line stay inside the width and move down row by row.
    float lastTop = -1.0f;

    for (int c = 0; c < doc.getNumColumns (1); ++c)
    {
        const auto cellRect = doc.getBoundsOnRow (1, { c, c + 1 }, 0).getFirst();
        EXPECT_LE (cellRect.getX(), 6.0f + cell.getWidth() * 13.0f) << c;
        EXPECT_GE (cellRect.getY(), lastTop) << c;
        lastTop = cellRect.getY();
    }

    // The loop alone would also pass if all cells shared one row, because it accepts equal tops.
    // This shows that the cells did move down.
    EXPECT_GT (lastTop, doc.getRowPosition (1));

    // Switching wrapping off lays every line out again.
    doc.setMaxLineWidth (-1);
    EXPECT_FALSE (doc.isLineWrapped (1));
    EXPECT_FLOAT_EQ (doc.getRowPosition (2), doc.getRowPosition (1) + doc.getFontHeight());
}

TEST (CodeEditorLineLayoutTest, RowPositionsSkipFoldedLinesAndAddHalfTheExtraSpacing)
{
    juce::CodeDocument code;
    code.replaceAllContent ("a\nb {\nc\nd\n}\ne");
    TextDocument doc (code);
    doc.setFont (monoFont (16.0f));
    const auto h = doc.getFontHeight();

    struct Case
    {
        float spacing;
        bool folded;
        std::vector<float> rowsInLines;
        float gap;
    };

    // Expected positions count visible lines above each row. With rows 1 to 4 folded, row 1 stays
    // visible and rows 2 to 4 take no height, so they and row 5 all start at 2. Spacing 1.5 adds
    // half of the extra 0.5 * 16 = 8, that is 4, to each line: row 5 then starts at 2 * 20 = 40.
    const Case cases[] = {
        { 1.0f, false, { 0, 1, 2, 3, 4, 5, 6 }, 0.0f },
        { 1.0f, true, { 0, 1, 2, 2, 2, 2, 3 }, 0.0f },
        { 1.5f, true, { 0, 1, 2, 2, 2, 2, 3 }, 4.0f },
    };

    for (const auto& c : cases)
    {
        auto range = new FoldableLineRange (code, 1, 4);
        // Set before the document receives the range, so the positions are worked out with the
        // fold already closed. Each pass replaces the ranges of the pass before.
        range->folded = c.folded;
        juce::ReferenceCountedArray<FoldableLineRange> ranges;
        ranges.add (range);
        doc.setFoldRanges (ranges);
        doc.setLineSpacing (c.spacing);

        // Six lines give seven positions; the last one is the bottom of the document.
        ASSERT_EQ (doc.getNumRowPositions(), 7);

        for (int i = 0; i < 7; ++i)
            EXPECT_FLOAT_EQ (doc.getRowPosition (i), c.rowsInLines[(size_t) i] * (h + c.gap)) << i << " spacing " << c.spacing;

        EXPECT_EQ (doc.isLineHidden (2), c.folded);
        EXPECT_FALSE (doc.isLineHidden (1));
    }
}

TEST (CodeEditorLineLayoutTest, ReplacingTheSelectionsTellsTheListenersThatStillExist)
{
    juce::CodeDocument code;
    code.replaceAllContent ("abc\ndef");
    TextDocument doc (code);

    struct Counter : TextDocument::Listener
    {
        void selectionChanged() override { ++count; }
        int count = 0;
    };

    Counter kept;
    auto gone = std::make_unique<Counter>();
    doc.addSelectionListener (&kept);
    doc.addSelectionListener (gone.get());
    // Destroyed without being removed from the document, which must skip it when it next tells its
    // listeners.
    gone.reset();

    // Any value other than -1 would do: replacing the selections has to forget the remembered
    // column.
    doc.cachedColumn = 7;
    // The first selection is given back to front, from (1, 2) to (0, 1). getStart() still returns
    // the earlier point, and the content reads forwards across the line break.
    doc.replaceSelections ({ Selection (1, 2, 0, 1), Selection ({ 0, 0 }) });
    EXPECT_EQ (kept.count, 1);
    EXPECT_EQ (doc.cachedColumn, -1);
    ASSERT_EQ (doc.getNumSelections(), 2);
    EXPECT_EQ (doc.getSelection (0).getStart(), juce::Point<int> (0, 1));
    EXPECT_EQ (doc.getSelectionContent (doc.getSelection (0)), "bc\nde");

    // Hands the document its own list. Both selections must survive this, and the listener is told
    // even though nothing differs.
    doc.replaceSelections (doc.getSelections());
    EXPECT_EQ (kept.count, 2);
    EXPECT_EQ (doc.getNumSelections(), 2);
}

TEST (CodeEditorGeometryTest, GutterVisualColumnsAndTheCaretCell)
{
    struct GutterCase
    {
        int lines, digits;
    };

    // The width in cells is the number of digits of the line count plus 3, so it grows between 9
    // and 10 and between 99 and 100, but not between 10 and 99.
    for (const auto c : { GutterCase { 9, 4 }, GutterCase { 10, 5 }, GutterCase { 99, 5 }, GutterCase { 100, 6 }, GutterCase { 999, 6 } })
    {
        FullEditor fe;
        fe.codeDocument.replaceAllContent (lines (c.lines));
        const auto cell = fe.document.getCharacterCell();
        EXPECT_FLOAT_EQ (fe.editor.getGutterWidth(), (float) c.digits * cell.getWidth()) << c.lines;

        fe.editor.setShowFoldMarkers (true);
        EXPECT_FLOAT_EQ (fe.editor.getGutterWidth(), (float) c.digits * cell.getWidth() + cell.getHeight() * 0.6f) << c.lines;
    }

    // Columns before character n of "\tabc": the tab alone takes 4, each letter one more. An index
    // of -1 gives the width of the whole line.
    const int expected[] = { 0, 4, 5, 6, 7 };

    for (int n = 0; n < 5; ++n)
        EXPECT_EQ (TextDocument::getVisualColumn ("\tabc", n), expected[n]) << n;

    EXPECT_EQ (TextDocument::getVisualColumn ("\tabc", -1), 7);

    juce::CodeDocument code;
    code.replaceAllContent ("abc\n\tx");
    TextDocument doc (code);
    const auto w = doc.getCharacterCell().getWidth();

    // An empty range stands for a caret and still yields one rectangle, a full cell wide.
    const auto caret = doc.getBoundsOnRow (0, { 2, 2 }, 2);
    ASSERT_EQ (caret.size(), 1);
    EXPECT_FLOAT_EQ (caret[0].getX(), 6.0f + 2.0f * w);
    EXPECT_FLOAT_EQ (caret[0].getWidth(), w);

    const auto afterTab = doc.getBoundsOnRow (1, { 1, 2 }, 0).getFirst();
    EXPECT_FLOAT_EQ (afterTab.getX(), 6.0f + 4.0f * w);

    // Row 9 does not exist. The request is answered with the last row, so callers get a usable
    // rectangle instead of an empty list.
    const auto beyond = doc.getBoundsOnRow (9, { 0, 1 }, 0);
    ASSERT_EQ (beyond.size(), 1);
    EXPECT_FLOAT_EQ (beyond[0].getX(), 6.0f);
    EXPECT_FLOAT_EQ (beyond[0].getY(), doc.getRowPosition (1));

    // The widest line decides: "\tx" has fewer characters than "abc" but takes 5 columns.
    EXPECT_FLOAT_EQ (doc.getBounds().getWidth(), 5.0f * w + 6.0f);
    EXPECT_FLOAT_EQ (doc.getBounds().getHeight(), doc.getRowPosition (1) + doc.getFontHeight());
}

TEST (CodeEditorGeometryTest, ScrollingStopsWhereTheDocumentEndsAndAShortOneDoesNotScroll)
{
    struct Case
    {
        int lines;
        bool scrolls;
    };

    for (const auto c : { Case { 200, true }, Case { 3, false } })
    {
        FullEditor fe;
        fe.codeDocument.replaceAllContent (lines (c.lines));
        fe.setSize (400, 300);
        auto& ed = fe.editor;

        // Far more than the document is tall, so the result shows the limit and not the distance
        // asked for.
        ed.translateView (-1.0e7f);
        // At the limit the last line ends at the bottom of the 300 high view: a document 1000 high
        // would stop at 300 - 1000 = -700. One that fits into the view stays at 0.
        const auto lowest = c.scrolls ? 300.0f - fe.document.getBounds().getHeight() : 0.0f;
        EXPECT_FLOAT_EQ (ed.getTranslationY(), lowest) << c.lines;

        ed.translateView (1.0e7f);
        EXPECT_FLOAT_EQ (ed.getTranslationY(), 0.0f) << c.lines;
    }
}

TEST (CodeEditorGeometryTest, TheVisibleRowsStartAtTheRowReachingIntoTheTopEdge)
{
    FullEditor fe;
    fe.codeDocument.replaceAllContent (lines (100));
    fe.setSize (400, 200);
    auto& ed = fe.editor;
    auto& doc = fe.document;

    ed.scrollToLine (40);
    EXPECT_FLOAT_EQ (ed.getTranslationY(), -doc.getRowPosition (40));
    // Row 39 ends exactly at the top edge and still counts as reaching it. One pixel further down
    // the document, below, the range starts at 40.
    EXPECT_EQ (ed.getVisibleRowRange().getStart(), 39);
    EXPECT_EQ (doc.getDisplayedRowRange(), ed.getVisibleRowRange());

    ed.translateView (-1.0f);
    EXPECT_EQ (ed.getVisibleRowRange().getStart(), 40);

    const auto shown = (int) std::ceil (200.0f / doc.getFontHeight());
    EXPECT_GE (ed.getVisibleRowRange().getEnd(), 40 + shown);

    // Far past the last line: the view stops at the end of the document. The end of the range is
    // exclusive, so 100 includes row 99.
    ed.scrollToLine (1000);
    EXPECT_EQ (ed.getVisibleRowRange().getEnd(), 100);

    // The vertical scroll bar shows the visible part of the document.
    const auto& bar = ed.getVerticalScrollBar();
    EXPECT_NEAR (bar.getCurrentRangeStart() + bar.getCurrentRangeSize(), doc.getBounds().getBottom(), 0.01);
}

TEST (CodeEditorGeometryTest, ASelectionOverThreeRowsGivesOneSegmentPerRow)
{
    juce::CodeDocument code;
    code.replaceAllContent ("abcdef\n\nxyz");
    TextDocument doc (code);
    const auto w = doc.getCharacterCell().getWidth();

    // Row 0 is covered from column 2 to its end at 6, and row 2 up to column 1. The empty row
    // between them gets a segment ending at half a cell, so the selection stays visible there.
    const auto top = doc.getSelectionRegion (Selection (0, 2, 2, 1), 0);
    ASSERT_EQ (top.size(), 3);
    EXPECT_FLOAT_EQ (top[0].getStartX(), 6.0f + 2.0f * w);
    EXPECT_FLOAT_EQ (top[0].getEndX(), 6.0f + 6.0f * w);
    EXPECT_FLOAT_EQ (top[1].getEndX(), w * 0.5f);
    EXPECT_FLOAT_EQ (top[2].getEndX(), 6.0f + w);

    // The last argument picks which edge of each row the segment follows: with 2 it lies lower
    // than with 0.
    const auto bottom = doc.getSelectionRegion (Selection (0, 2, 2, 1), 2);
    EXPECT_GT (bottom[0].getStartY(), top[0].getStartY());
}

// Cells of a wrapped line are found in one pass over its text: a selection over a line of
// 100,000 characters took seconds when each cell read its character from the line's start.
TEST (CodeEditorGeometryTest, ASelectionOverALongWrappedLineGivesOneSegmentPerRow)
{
    // 20,000 times 5 characters make 100,000. At 400 columns 80 words fill a row, which gives
    // about 250 rows; the check for 200 leaves room for the way rows break.
    const auto text = juce::String::repeatedString ("word ", 20000);
    juce::CodeDocument code;
    code.replaceAllContent (text);
    TextDocument doc (code);
    doc.setFont (monoFont (16.0f));
    const auto cell = doc.getCharacterCell();
    doc.setMaxLineWidth ((int) (cell.getWidth() * 400.0f));
    ASSERT_TRUE (doc.isLineWrapped (0));

    const auto rows = juce::roundToInt (doc.getRowHeight (0) / doc.getFontHeight());
    ASSERT_GE (rows, 200);

    for (const auto mode : { 0, 2 })
    {
        const auto segments = doc.getSelectionRegion (Selection (0, 0, 0, text.length()), mode);
        // One segment per visual row, not per cell: neighbouring cells have to be joined.
        ASSERT_EQ (segments.size(), rows) << mode;
        EXPECT_FLOAT_EQ (segments.getFirst().getStartX(), 6.0f) << mode;
        EXPECT_LE (segments.getFirst().getEndX(), 6.0f + cell.getWidth() * 401.0f) << mode;
        EXPECT_GT (segments.getLast().getStartY(), segments.getFirst().getStartY()) << mode;
    }
}
} // namespace mcl

namespace mcl
{
TEST (CodeEditorLineLayoutTest, TheLinesFollowEveryEditOfTheCodeDocument)
{
    juce::CodeDocument code;
    code.replaceAllContent ("zero\none\ntwo\nthree");
    TextDocument doc (code);

    // The edits run in order on one document, and the offsets of the second count on the first.
    // After the insertion the text is "zero\noA\nB\nCne\ntwo\nthree"; removing positions 2 to 13
    // leaves "zetwo\nthree", so six lines become two. Later steps add an empty last line, a "\r\n"
    // break, an empty document and a complete replacement.
    const std::function<void()> edits[] = {
        [&] { code.insertText (6, "A\nB\nC"); },
        [&] { code.deleteSection (2, 14); },
        [&] { code.insertText (code.getNumCharacters(), "\n"); },
        [&] { code.insertText (0, "\r\nfirst"); },
        [&] { code.deleteSection (0, code.getNumCharacters()); },
        [&] { code.insertText (0, "x\ny"); },
        [&] { code.replaceAllContent ("one line"); },
    };

    for (size_t n = 0; n < std::size (edits); ++n)
    {
        edits[n]();
        // Stops the test on a wrong count, so the loop below does not ask for lines that are not
        // there.
        ASSERT_EQ (doc.getNumLines(), code.getNumLines()) << n;
        ASSERT_EQ (doc.getNumRowPositions(), code.getNumLines() + 1) << n;

        for (int i = 0; i < code.getNumLines(); ++i)
        {
            // CodeDocument returns a line with its line break, the TextDocument without it.
            EXPECT_EQ (doc.getLine (i), code.getLine (i).trimCharactersAtEnd ("\r\n")) << n << " line " << i;
            EXPECT_FLOAT_EQ (doc.getRowPosition (i), (float) i * doc.getFontHeight()) << n << " line " << i;
        }
    }
}
} // namespace mcl

namespace mcl
{
TEST (CodeEditorGeometryTest, ACaretHasNoOutlineAndThreeRowsHaveOneClosedRoundedOne)
{
    FullEditor fe;
    fe.codeDocument.replaceAllContent ("abcdef\nghijkl\nmnopqr\nstu");
    fe.setSize (400, 300);
    auto& doc = fe.document;

    // A bare caret and a range over three rows, so each kind of selection has its outline at a
    // known index.
    doc.replaceSelections ({ Selection ({ 1, 1 }), Selection (0, 2, 2, 3) });
    const auto& outlines = fe.editor.getSelectionOutlines();
    ASSERT_EQ (outlines.size(), 2);
    EXPECT_TRUE (outlines[0].isEmpty());

    const auto& p = outlines[1];
    ASSERT_FALSE (p.isEmpty());

    int subPaths = 0, curves = 0;
    bool endsClosed = false;

    for (juce::Path::Iterator it (p); it.next();)
    {
        subPaths += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
        curves += it.elementType == juce::Path::Iterator::quadraticTo ? 1 : 0;
        // Overwritten for every element, so after the loop it tells whether the last one closed
        // the path.
        endsClosed = it.elementType == juce::Path::Iterator::closePath;
    }

    EXPECT_EQ (subPaths, 1);
    EXPECT_GT (curves, 0);
    EXPECT_TRUE (endsClosed);

    // It reaches from the first row's top to below the third row's start, over the full width
    // of the middle row.
    const auto w = doc.getCharacterCell().getWidth();
    const auto b = p.getBounds();
    EXPECT_NEAR (b.getY(), 0.0f, 0.5f);
    EXPECT_GT (b.getBottom(), doc.getRowPosition (2));
    EXPECT_NEAR (b.getX(), 6.0f, 0.5f);
    // The first row starts at column 2 and the last ends at column 3, so the full width from
    // column 0 to 6 can come from the middle row alone.
    EXPECT_NEAR (b.getRight(), 6.0f + 6.0f * w, 0.5f);
}
} // namespace mcl

namespace mcl
{
TEST (CodeEditorGeometryTest, TheScopesAroundTheTopOfTheViewAreCollectedOutermostFirst)
{
    FullEditor fe;
    juce::StringArray text;

    for (int i = 0; i < 60; ++i)
        text.add ("line " + juce::String (i));

    fe.codeDocument.replaceAllContent (text.joinIntoString ("\n"));
    fe.setSize (400, 200);

    juce::ReferenceCountedArray<FoldableLineRange> ranges;
    // Added out of order on purpose of the nesting: 2 to 50 contains 5 to 10 and 30 to 40, which
    // in turn contains 32 to 36. That makes one outermost entry with two children.
    ranges.add (new FoldableLineRange (fe.codeDocument, 30, 40));
    ranges.add (new FoldableLineRange (fe.codeDocument, 2, 50));
    ranges.add (new FoldableLineRange (fe.codeDocument, 5, 10));
    ranges.add (new FoldableLineRange (fe.codeDocument, 32, 36));
    fe.document.setFoldRanges (ranges);
    fe.rebuildFoldEntries();

    ASSERT_EQ (fe.getFoldEntries().size(), 1u);
    EXPECT_EQ (fe.getFoldEntries()[0].children.size(), 2u);

    // Switched on before any scrolling below, since the lines are gathered as the view moves.
    fe.editor.collectScopeLines = true;

    struct Case
    {
        int topLine;
        juce::Array<int> scopes;
    };

    // The row after the one reaching into the top edge counts: scrolled to line n, that is n.
    const Case cases[] = {
        { 33, { 2, 30, 32 } },
        { 7, { 2, 5 } },
        { 45, { 2 } },
        { 0, {} },
    };

    for (const auto& c : cases)
    {
        fe.editor.scrollToLine (c.topLine);
        EXPECT_EQ (fe.editor.getScopeLines(), c.scopes) << c.topLine;
    }

    fe.editor.collectScopeLines = false;
    fe.editor.scrollToLine (33);
    EXPECT_TRUE (fe.editor.getScopeLines().isEmpty());
}
} // namespace mcl
