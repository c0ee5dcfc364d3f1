/*
 * Drives a FullEditor without a window through typing, deletion, caret navigation, completion and
 * undo, and compares the resulting text, carets and parameter selections with exact values. Most
 * tests build an Editor, whose text sits in the CodeDocument that the TextDocument and the
 * TextEditor both work on, so an edit made through one is read back through the others. Positions
 * are points with the row in x and the column in y, both from zero. Completion tests open a popup
 * with showAutocomplete and then call closeAutocomplete, which inserts the text and sets up the
 * parameter selections. The remaining tests cover text insertion from outside, undoable actions
 * used on their own and listeners that leave while being told.
 */
#include "ui/docs/editor/FullEditor.h"

#include "tests/support/HeardByName.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace mcl
{
namespace
{
using P = juce::Point<int>;

// An editor over a text, sized so that it lays out and scrolls as on screen.
struct Editor
{
    explicit Editor (const juce::String& text)
    {
        fe.codeDocument.replaceAllContent (text);
        // Loading the text goes through the code document like an edit, so its history is dropped
        // here. An undo in a test can then go back to the starting text but not to an empty
        // document.
        fe.codeDocument.clearUndoHistory();
        fe.setSize (600, 400);
    }

    juce::String text() const { return fe.codeDocument.getAllContent(); }

    // Replaces the whole selection list with one empty selection per point. The order given is the
    // order kept, so a test may list carets out of text order and still compare them index by
    // index with heads().
    void setCarets (std::initializer_list<P> carets)
    {
        juce::Array<Selection> s;

        for (auto c : carets)
            s.add (Selection (c));

        fe.document.replaceSelections (s);
    }

    std::vector<P> heads() const
    {
        std::vector<P> h;

        for (const auto& s : fe.document.getSelections())
            h.push_back (s.head);

        return h;
    }

    // Has to stay the first member: the two references below bind to parts of it, and members are
    // initialised in the order they are declared.
    FullEditor fe;
    TextEditor& ed = fe.editor;
    TextDocument& doc = fe.document;
};

// Positions count characters within the completion text and the end is exclusive, so { 4, 5 } in
// "max(a, b)" covers just the "a".
juce::Array<juce::Range<int>> ranges (std::initializer_list<juce::Range<int>> r)
{
    return juce::Array<juce::Range<int>> (r);
}

// The array holds a counted reference to the new range. A test can therefore change the range
// through the array, for instance to fold it, before handing the array to the document. Both rows
// belong to the range: 1 to 3 in "a\nb {\nc\n}\nd" runs from "b {" to "}".
juce::ReferenceCountedArray<FoldableLineRange> foldOf (const juce::CodeDocument& code, int start, int end)
{
    juce::ReferenceCountedArray<FoldableLineRange> r;
    r.add (new FoldableLineRange (code, start, end));
    return r;
}
} // namespace

TEST (CodeEditorEditingTest, InsertingAtThreeCaretsIsOneUndoStepAndLeavesEachCaretAfterItsText)
{
    Editor e ("abcdefgh\nsecond");
    e.setCarets ({ { 0, 1 }, { 0, 3 }, { 0, 5 } });

    // Opens a fresh undo step, so the single undo below has to take back all three insertions
    // together.
    e.fe.codeDocument.newTransaction();
    e.ed.insert ("X");

    EXPECT_EQ (e.text(), "aXbcXdeXfgh\nsecond");
    // Each caret moves by its own insertion and by those before it on the row: 1 + 1 = 2, 3 + 2 =
    // 5 and 5 + 3 = 8.
    EXPECT_EQ (e.heads(), std::vector<P> ({ { 0, 2 }, { 0, 5 }, { 0, 8 } }));

    e.fe.codeDocument.undo();
    EXPECT_EQ (e.text(), "abcdefgh\nsecond");

    e.fe.codeDocument.redo();
    EXPECT_EQ (e.text(), "aXbcXdeXfgh\nsecond");
}

TEST (CodeEditorEditingTest, AMultiLineEditMovesOnlyTheCaretsAtOrAfterIt)
{
    // Every caret keeps the character it stood before, so a caret after the edit on its row
    // moves onto the new last line and one before it stays where it was.
    Editor e ("r0\nr1\n0123456789\nr3\nr4");
    // One caret at the edit, one after it on the same row, one before it and one on a later row.
    // The third is out of text order on purpose of the check: the result must keep the list order.
    e.setCarets ({ { 2, 5 }, { 2, 8 }, { 2, 1 }, { 4, 0 } });

    Transaction t;
    t.selection = Selection (P (2, 5));
    t.content = "X\nab";
    const auto r = e.doc.apply (t);

    EXPECT_EQ (e.text(), "r0\nr1\n01234X\nab56789\nr3\nr4");
    // The insertion ends at row 3, column 2. The caret at column 8 stood 3 columns after the edit,
    // so it lands at 2 + 3 = 5. The caret two rows down moves by the one added row and keeps its
    // column.
    EXPECT_EQ (e.heads(), std::vector<P> ({ { 3, 2 }, { 3, 5 }, { 2, 1 }, { 5, 0 } }));
    EXPECT_EQ (e.doc.getLine (3)[5], '8');

    // apply() returns the transaction that undoes it: its selection covers the inserted text, from
    // (2, 5) to (3, 2), and its content is empty because nothing was replaced.
    EXPECT_EQ (r.direction, Transaction::Direction::reverse);
    EXPECT_EQ (r.selection, Selection (P (2, 5), P (3, 2)));
    EXPECT_EQ (r.content, "");

    // The reciprocal undoes the edit and brings the carets back.
    e.doc.apply (r);
    EXPECT_EQ (e.text(), "r0\nr1\n0123456789\nr3\nr4");
    EXPECT_EQ (e.heads(), std::vector<P> ({ { 2, 5 }, { 2, 8 }, { 2, 1 }, { 4, 0 } }));
}

TEST (CodeEditorEditingTest, DeletionMarkersAndReplacedRanges)
{
    // Deletion reaches insert() as a one-character string holding a marker, which is acted on and
    // does not end up in the text.
    const auto bs = juce::String::charToString (Transaction::backspaceKey);
    const auto del = juce::String::charToString (Transaction::forwardDeleteKey);

    struct Case
    {
        const char* name;
        Selection selection;
        juce::String content;
        juce::String expected;
        P caret;
    };

    // Declared ahead of the table because the two cases at the document's edges expect exactly
    // this text back.
    const juce::String text ("l0\nl1\nabcdef\nl3\nl4\nxyzuvw");

    // With a range selected, backspace removes the range and no further character: from (2, 3) to
    // (5, 3) leaves "abc" joined to "uvw". With a bare caret at column 0 it removes the line break
    // before it, so the caret ends at column 2, the old length of row 0.
    const Case cases[] = {
        { "range replaced", Selection (P (2, 1), P (2, 3)), "Z", "l0\nl1\naZdef\nl3\nl4\nxyzuvw", { 2, 2 } },
        { "range deleted by backspace", Selection (P (2, 3), P (5, 3)), bs, "l0\nl1\nabcuvw", { 2, 3 } },
        { "backspace at the start", Selection (P (0, 0)), bs, text, { 0, 0 } },
        { "backspace joins rows", Selection (P (1, 0)), bs, "l0l1\nabcdef\nl3\nl4\nxyzuvw", { 0, 2 } },
        { "forward delete at the end", Selection (P (5, 6)), del, text, { 5, 6 } },
        { "forward delete", Selection (P (2, 0)), del, "l0\nl1\nbcdef\nl3\nl4\nxyzuvw", { 2, 0 } },
    };

    for (const auto& c : cases)
    {
        Editor e (text);
        e.doc.replaceSelections ({ c.selection });
        e.ed.insert (c.content);
        EXPECT_EQ (e.text(), c.expected) << c.name;
        EXPECT_EQ (e.heads()[0], c.caret) << c.name;
    }
}

TEST (CodeEditorEditingTest, AnEmptyInsertWithoutAPopupStopsTheTimerAndChangesNothing)
{
    // The timer is started first so that the check below can tell a stopped timer from one that
    // never ran.
    Editor e ("abc");
    e.ed.startCaretTimer();
    e.ed.insert ({});
    EXPECT_FALSE (e.ed.isCaretTimerRunning());
    EXPECT_EQ (e.text(), "abc");
}

TEST (CodeEditorEditingTest, InsertingIntoAFoldedLineUnfoldsIt)
{
    Editor e ("a\nb {\nc\n}\nd");
    auto folds = foldOf (e.fe.codeDocument, 1, 3);
    // Folded before the document receives the ranges, so row 2 is hidden from the start; the
    // ASSERT makes sure there is something to unfold.
    folds[0]->folded = true;
    e.doc.setFoldRanges (folds);
    ASSERT_TRUE (e.doc.isLineHidden (2));

    e.setCarets ({ { 2, 1 } });
    e.ed.insert ("!");
    EXPECT_FALSE (e.doc.isLineHidden (2));
    EXPECT_EQ (e.doc.getLine (2), "c!");
}

TEST (CodeEditorEditingTest, NavigatesBackwardsByTarget)
{
    Editor e ("    abc\nfour\n    \n\txyz\n  ab cd");
    // One type per character of "  ab cd", which has 7. Token navigation depends on where these
    // values change.
    e.doc.setTokenTypes (4, { 0, 0, 1, 1, 0, 2, 2 });

    using T = TextDocument::Target;

    struct Case
    {
        T target;
        P from, to;
    };

    // Token moves stop at the first column of another type: from 6 over the two 2s to column 4,
    // from 3 over the two 1s to column 1, and from 7, past the last type, at once to 6. For
    // firstNonWhitespace the start matters: on row 0, column 7 goes to 4, but column 5 goes on to
    // 0.
    const Case cases[] = {
        { T::line, { 3, 0 }, { 3, 0 } },
        { T::line, { 0, 5 }, { 0, 0 } },
        { T::line, { 3, 4 }, { 3, 0 } },
        { T::firstNonWhitespace, { 0, 7 }, { 0, 4 } },
        { T::firstNonWhitespace, { 2, 4 }, { 2, 0 } },
        { T::firstNonWhitespace, { 0, 5 }, { 0, 0 } },
        { T::firstNonWhitespace, { 3, 4 }, { 3, 1 } },
        { T::visualLine, { 3, 4 }, { 3, 1 } },
        { T::token, { 4, 7 }, { 4, 6 } },
        { T::token, { 4, 6 }, { 4, 4 } },
        { T::token, { 4, 3 }, { 4, 1 } },
    };

    for (const auto& c : cases)
    {
        auto p = c.from;
        e.doc.navigate (p, c.target, TextDocument::Direction::backwardColumn);
        EXPECT_EQ (p, c.to) << (int) c.target << " from " << c.from.x << "," << c.from.y;
    }
}

TEST (CodeEditorEditingTest, VisualLineNavigationGoesToTheStartOfTheWrappedRow)
{
    Editor e ("alpha beta gamma delta epsilon zeta eta theta");
    e.ed.setLineBreakEnabled (true);
    e.doc.setMaxLineWidth ((int) (e.doc.getCharacterCell().getWidth() * 12.0f));
    ASSERT_TRUE (e.doc.isLineWrapped (0));

    // Starts behind the last character. That position has no character of its own, so the row to
    // compare with is taken from the cell one column earlier.
    auto p = P (0, e.doc.getNumColumns (0));
    e.doc.navigate (p, TextDocument::Target::visualLine, TextDocument::Direction::backwardColumn);

    const auto top = [&] (P q) { return e.doc.getBoundsOnRow (q.x, { q.y, q.y + 1 }, 1).getFirst().getY(); };
    EXPECT_GT (p.y, 0);
    EXPECT_EQ (top (p), top (P (0, e.doc.getNumColumns (0) - 1)));
    // The character before the result sits on another visual row, which proves that the result is
    // the first column of its row and not just somewhere on it.
    EXPECT_NE (top (P (0, p.y - 1)), top (p));
}

TEST (CodeEditorCompletionTest, TheNamespacePrefixIsDroppedAndTheFirstParameterSelected)
{
    struct Case
    {
        juce::String header;
        juce::String expectedLine;
        juce::String selected;
    };

    // The prefix is dropped when the first line of the surrounding fold reads exactly "namespace
    // Synth"; with " {" after the name the completion goes in whole.
    const Case cases[] = {
        { "namespace Synth", "    call(gain, time)", "gain" },
        { "namespace Synth {", "    Synth.call(gain, time)", "gain" },
    };

    for (const auto& c : cases)
    {
        Editor e (c.header + "\n    \n}");
        e.doc.setFoldRanges (foldOf (e.fe.codeDocument, 0, 2));

        const juce::String completion ("Synth.call(gain, time)");
        e.ed.showAutocomplete (std::make_unique<juce::Component>(), Selection (P (1, 4)));
        // The ranges refer to the completion as passed in. In the first case the 6 characters of
        // "Synth." are cut, so "gain" moves from 11 to 5 within the inserted text, and the
        // selection must move with it.
        e.ed.closeAutocomplete (false, completion, ranges ({ { 11, 15 }, { 17, 21 } }));

        EXPECT_EQ (e.doc.getLine (1), c.expectedLine) << c.header;
        ASSERT_EQ (e.ed.getParameterSelections().size(), 2) << c.header;
        ASSERT_NE (e.ed.getCurrentParameterSelection(), nullptr);
        EXPECT_EQ (e.doc.getSelectionContent (e.doc.getSelection (0)), c.selected) << c.header;
        EXPECT_EQ (e.ed.getParameterSelections()[1]->text, "time");
    }
}

TEST (CodeEditorCompletionTest, AMultiLineCompletionTakesTheLineIndentationOrKeepsItsParameters)
{
    struct Case
    {
        juce::String line;
        juce::String expected;
        int parameters;
    };

    // The three characters of "foo" are replaced in both cases. When the line starts with a tab,
    // the later rows of the completion get that tab too and the parameter is given up; without
    // indentation the text goes in unchanged and the range over "a" is kept.
    const Case cases[] = {
        { "\tfoo", "\tif (a)\n\t{\n\t}", 0 },
        { "foo", "if (a)\n{\n}", 1 },
    };

    for (const auto& c : cases)
    {
        Editor e (c.line);
        const auto end = c.line.length();
        e.ed.showAutocomplete (std::make_unique<juce::Component>(), Selection (P (0, end), P (0, end - 3)));
        e.ed.closeAutocomplete (false, "if (a)\n{\n}", ranges ({ { 4, 5 } }));

        EXPECT_EQ (e.text(), c.expected) << c.line;
        EXPECT_EQ (e.ed.getParameterSelections().size(), c.parameters) << c.line;
    }
}

TEST (CodeEditorCompletionTest, ParameterSelectionsAreUndoneWithTheTextAndSurviveANestedCompletion)
{
    Editor e ("x = ");
    e.fe.codeDocument.newTransaction();
    e.ed.showAutocomplete (std::make_unique<juce::Component>(), Selection (P (0, 4)));
    e.ed.closeAutocomplete (false, "max(a, b)", ranges ({ { 4, 5 }, { 7, 8 } }));

    ASSERT_EQ (e.ed.getParameterSelections().size(), 2);
    auto* first = e.ed.getCurrentParameterSelection();
    ASSERT_NE (first, nullptr);
    // The insertion starts at column 4 and the first parameter at 4 within it, hence columns 8 to
    // 9.
    EXPECT_EQ (e.doc.getSelection (0), Selection (P (0, 8), P (0, 9)));

    // A completion inside the current parameter grows it and keeps parameter mode.
    e.fe.codeDocument.newTransaction();
    e.ed.showAutocomplete (std::make_unique<juce::Component>(), e.doc.getSelection (0));
    e.ed.closeAutocomplete (false, "min(c, d)", ranges ({ { 4, 5 } }));

    EXPECT_EQ (e.text(), "x = max(min(c, d), b)");
    // Compares the object itself: the nested completion widens the existing parameter from "a" to
    // "min(c, d)" and does not start a list of its own, although it brings a range.
    EXPECT_EQ (e.ed.getCurrentParameterSelection(), first);
    EXPECT_EQ (e.ed.getParameterSelections().size(), 2);
    EXPECT_EQ (e.doc.getSelectionContent (e.doc.getSelection (0)), "min(c, d)");

    e.fe.codeDocument.undo();
    EXPECT_EQ (e.text(), "x = max(a, b)");

    // The second step back removes the outer completion, and the parameter selections it made go
    // with it. The redo further down has to bring both back.
    e.fe.codeDocument.undo();
    EXPECT_EQ (e.text(), "x = ");
    EXPECT_TRUE (e.ed.getParameterSelections().isEmpty());
    EXPECT_EQ (e.ed.getCurrentParameterSelection(), nullptr);

    e.fe.codeDocument.redo();
    EXPECT_EQ (e.text(), "x = max(a, b)");
    EXPECT_EQ (e.ed.getParameterSelections().size(), 2);
    EXPECT_NE (e.ed.getCurrentParameterSelection(), nullptr);
}

TEST (CodeEditorCompletionTest, ClosingDeletesThePopupEvenWithNothingToInsert)
{
    // Reports its own deletion through a flag of the test, since the popup cannot be asked once it
    // is gone.
    struct Popup : juce::Component
    {
        explicit Popup (bool& f) : flag (f) {}
        ~Popup() override { flag = true; }
        bool& flag;
    };

    for (const auto async : { false, true })
    {
        Editor e ("abc");
        auto deleted = false;
        e.ed.closeAutocompleteOnViewChange = false;
        e.ed.showAutocomplete (std::make_unique<Popup> (deleted), Selection (P (0, 3)));
        auto* popup = e.ed.getAutocompletePopup();
        ASSERT_EQ (popup->getParentComponent(), &e.ed);

        e.ed.closeAutocomplete (async, {}, {});

        if (async)
        {
            // The asynchronous close does its work from the message loop, so the test has to run
            // the loop before the popup can be deleted.
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return deleted; }));
        }

        EXPECT_TRUE (deleted);
        EXPECT_EQ (e.ed.getAutocompletePopup(), nullptr);
        EXPECT_EQ (e.ed.getNumChildComponents(), 2);
        EXPECT_EQ (e.text(), "abc");
    }

    // A closing job whose editor is gone does nothing.
    auto e = std::make_unique<Editor> ("abc");
    e->ed.closeAutocomplete (true, "x", {});
    // Destroyed before the loop runs, so the queued job meets a missing editor. Running the loop
    // afterwards gives the job its turn; there is no value to compare, the test just has to get
    // through it.
    e.reset();
    brindle::test::runMessageLoopFor (50);
}

TEST (CodeEditorEditingTest, TextGoesIntoTheNearestEditorAboveOrBesideAComponent)
{
    FullEditor fe;
    juce::Component inside;
    fe.addAndMakeVisible (inside);
    // Here the editor is the parent of the component; in the next part it is a child of the host.
    // A component with neither, or a null pointer, leaves the text as it was.
    FullEditor::insertTextIntoNearest (&inside, "a");
    EXPECT_EQ (fe.codeDocument.getAllContent(), "a");

    juce::Component host;
    juce::Component other;
    FullEditor child;
    host.addAndMakeVisible (other);
    host.addAndMakeVisible (child);
    FullEditor::insertTextIntoNearest (&host, "b");
    EXPECT_EQ (child.codeDocument.getAllContent(), "b");

    juce::Component lonely;
    FullEditor::insertTextIntoNearest (&lonely, "c");
    FullEditor::insertTextIntoNearest (nullptr, "c");
    EXPECT_EQ (fe.codeDocument.getAllContent(), "a");

    // Panels that know no editor reach it as a place to insert text.
    norvo::TextInsertionTarget& target = fe;
    target.insertText ("d");
    EXPECT_EQ (fe.codeDocument.getAllContent(), "ad");
}
} // namespace mcl

namespace mcl
{
TEST (CodeEditorEditingTest, AnUndoableTransactionHandsEachResultToItsCallbackAndUndoesItself)
{
    Editor e ("one two");
    juce::Array<Transaction> seen;

    Transaction t;
    t.selection = Selection (P (0, 4), P (0, 7));
    t.content = "three\nfour";
    // The callback keeps a reference to the list, which is therefore declared before the action.
    // No undo manager takes part: perform() and undo() are called directly.
    Transaction::Undoable u (
        e.doc, [&] (const Transaction& r) { seen.add (r); }, t);

    ASSERT_TRUE (u.perform());
    EXPECT_EQ (e.text(), "one three\nfour");
    ASSERT_EQ (seen.size(), 1);
    EXPECT_EQ (seen[0].content, "two");
    // What comes back covers the new text, from column 4 to the end of "four" on the next row, and
    // carries the replaced "two". Undoing applies it and yields the forward transaction again.
    EXPECT_EQ (seen[0].selection, Selection (P (0, 4), P (1, 4)));
    EXPECT_EQ (seen[0].direction, Transaction::Direction::reverse);

    ASSERT_TRUE (u.undo());
    EXPECT_EQ (e.text(), "one two");
    ASSERT_EQ (seen.size(), 2);
    EXPECT_EQ (seen[1].content, "three\nfour");
    EXPECT_EQ (seen[1].direction, Transaction::Direction::forward);
}

TEST (CodeEditorCompletionTest, AParameterActionOfAGoneEditorReportsFailure)
{
    auto e = std::make_unique<Editor> ("x");
    TextEditor::Action action (e->ed, {}, nullptr);
    EXPECT_TRUE (action.perform());

    e.reset();
    // The action outlives its editor and must notice that. The result matters to
    // juce::UndoManager, which clears its history when a step reports false.
    EXPECT_FALSE (action.perform());
    EXPECT_FALSE (action.undo());
}
} // namespace mcl

namespace mcl
{
TEST (CodeEditorEditingTest, ASelectionListenerLeavingInsideItsCallLeavesTheOthersHearingIt)
{
    struct Hearing : public TextDocument::Listener, public brindle::test::HeardByName
    {
        using HeardByName::HeardByName;
        void selectionChanged() override { hear(); }
        void displayedRowRangeChanged (juce::Range<int>) override { hear(); }
    };

    struct Case
    {
        const char* what;
        bool removesItself;
        bool viaTheRowRange;
        const char* expected;
    };

    // The first listener changes the list while it is being told. If it leaves, the other two
    // still hear the call; if it removes the second, that one is not told any more, but the third
    // is. Both kinds of notification must behave alike.
    for (const auto& c : { Case { "leaves itself, selection", true, false, "a b c" }, Case { "leaves itself, rows", true, true, "a b c" },
                           Case { "removes the next, selection", false, false, "a c" }, Case { "removes the next, rows", false, true, "a c" } })
    {
        SCOPED_TRACE (c.what);
        juce::CodeDocument code;
        code.replaceAllContent ("one\ntwo\n");
        TextDocument doc (code);
        juce::StringArray heard;
        Hearing a ("a", heard), b ("b", heard), cc ("c", heard);

        for (auto* l : { &a, &b, &cc })
            doc.addSelectionListener (l);

        a.inside = [&] {
            doc.removeSelectionListener (c.removesItself ? static_cast<TextDocument::Listener*> (&a) : &b);
        };

        if (c.viaTheRowRange)
            doc.setDisplayedRowRange ({ 1, 2 });
        else
            doc.sendSelectionChange();

        EXPECT_EQ (heard.joinIntoString (" "), juce::String (c.expected));
    }
}
} // namespace mcl
