/*
 * Drives a table editor with synthetic mouse events and checks the resulting curve through the
 * table itself, through undo, through listener calls and through rendered images. The shared
 * fixture holds one table, one undo manager and one editor of 200 x 100 pixels, so a pixel (px,
 * py) stands for x = px / 200 and y = 1 - py / 100. A gesture is built as press, optional drag,
 * release, and a test that adds a point at pixel (100, 50) gets it at (0.5, 0.5), between the two
 * end points of a reset table. Tests that loop over cases on the fixture's table put it back to a
 * known curve first where earlier edits would change the result.
 */
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "tests/support/CountedStep.h"

#include <atomic>
#include <limits>

namespace norvo::test
{
namespace
{
using Mods = juce::ModifierKeys;
// A plain int, so that it can be combined with other flags by | before a Mods is made from it.
constexpr int left = Mods::leftButtonModifier;

// A 200 x 100 editor of a real table with an undo manager.
class TableEditorTest : public ::testing::Test
{
protected:
    // The size must be set before any mouse event, since the expected values all come from
    // dividing pixels by 200 and 100.
    TableEditorTest() { editor.setBounds (0, 0, 200, 100); }

    void down (juce::Point<float> at, int mods = left, int clicks = 1)
    {
        editor.mouseDown (mouseEvent (editor, at, Mods (mods), at, clicks));
    }

    // The release carries no buttons or modifiers, but it does carry the place of the press, which
    // differs from the release point after a drag.
    void up (juce::Point<float> at, juce::Point<float> from) { editor.mouseUp (mouseEvent (editor, at, Mods(), from)); }

    void clickAt (juce::Point<float> at, int mods = left)
    {
        down (at, mods);
        up (at, at);
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to, int mods = left)
    {
        down (from, mods);
        editor.mouseDrag (mouseEvent (editor, to, Mods (mods), from));
        up (to, from);
    }

    // Replays the whole sequence of a double click: a complete first click, a second press with a
    // click count of 2, the double-click call, then the release. The first click therefore acts on
    // its own, and on empty space it would add a point before the double click arrives.
    void doubleClickAt (juce::Point<float> at)
    {
        clickAt (at);
        down (at, left, 2);
        editor.mouseDoubleClick (mouseEvent (editor, at, Mods (left), at, 2));
        up (at, at);
    }

    // Returns a fresh copy of the curve, so a result kept in a variable does not follow later
    // edits.
    juce::Array<Table::GraphPoint> points() const { return table->getGraphPoints(); }

    // The order matters: the editor is built from the two members above it, and as members are
    // destroyed in reverse it goes first, while the table and the undo manager still exist.
    juce::UndoManager undo;
    SampleLookupTable::Ptr table { new SampleLookupTable() };
    TableEditor editor { &undo, table.get() };
};

// One drag and the point expected after it. The index counts from the left: with one added point,
// 0 is the start point, 1 the added one and 2 the end point.
struct PointCase
{
    const char* what;
    juce::Point<float> from;
    juce::Point<float> to;
    int mods;
    int index;
    float x;
    float y;
};
} // namespace

TEST_F (TableEditorTest, ClicksAddPointsThatSnapWithinTenPixels)
{
    editor.setSnapValues ({ 0.5f });

    // x 95 lies 5 pixels from the snap position at 100, x 89 lies 11 pixels from it.
    const struct
    {
        float clickX;
        float x;
    } cases[] = { { 95.0f, 0.5f }, { 89.0f, 0.445f }, { 109.0f, 0.5f }, { 111.0f, 0.555f } };

    for (const auto& c : cases)
    {
        // Each case starts from the two end points again. Setting null in between makes the second
        // call a real change of table, so the editor takes up the reset curve instead of keeping
        // what it held from the case before.
        table->reset();
        editor.setEditedTable (nullptr);
        editor.setEditedTable (table.get());
        clickAt ({ c.clickX, 50.0f });

        const auto p = points();
        // Three points are the two ends and the new one. The assertion stops the test here,
        // because the lines below index into the array.
        ASSERT_EQ (p.size(), 3) << c.clickX;
        EXPECT_FLOAT_EQ (p[1].x, c.x) << c.clickX;
        EXPECT_FLOAT_EQ (p[1].y, 0.5f) << c.clickX;
        EXPECT_FLOAT_EQ (p[1].curve, 0.5f) << c.clickX;
    }
}

TEST_F (TableEditorTest, DraggedPointsStayInsideAndEndPointsKeepTheirX)
{
    // An inner point stops one pixel short of the ends: 1 / 200 = 0.005 on the left and 199 / 200
    // = 0.995 on the right, so the order of the points holds. Vertically the full range is open,
    // so a drag to pixel -30 gives 1.0. The end points are grabbed 5 pixels away from their place
    // at (200, 0) and (0, 100), and follow the mouse in y only: pixel 40 gives 1 - 0.4 = 0.6.
    const PointCase cases[] = {
        { "past the right edge", { 100, 50 }, { 250, 30 }, left, 1, 0.995f, 0.7f },
        { "past the left edge and the top", { 100, 50 }, { -40, -30 }, left, 1, 0.005f, 1.0f },
        { "shift keeps x", { 100, 50 }, { 150, 20 }, left | Mods::shiftModifier, 1, 0.5f, 0.8f },
        { "the end point", { 195, 5 }, { 150, 40 }, left, 2, 1.0f, 0.6f },
        { "the start point", { 5, 95 }, { 60, 70 }, left, 0, 0.0f, 0.3f },
    };

    for (const auto& c : cases)
    {
        table->reset();
        editor.setEditedTable (nullptr);
        editor.setEditedTable (table.get());
        clickAt ({ 100.0f, 50.0f });
        dragFromTo (c.from, c.to, c.mods);

        const auto p = points();
        ASSERT_EQ (p.size(), 3) << c.what;
        EXPECT_FLOAT_EQ (p[c.index].x, c.x) << c.what;
        EXPECT_FLOAT_EQ (p[c.index].y, c.y) << c.what;
    }
}

TEST_F (TableEditorTest, SecondaryAndCommandClicksDeleteOnlyInnerPoints)
{
    clickAt ({ 100.0f, 50.0f });

    // These clicks land near the end points but not exactly on them. A count that stays at 3 shows
    // both that no end point went and that a miss did not add a point instead.
    clickAt ({ 195.0f, 5.0f }, Mods::commandModifier | left);
    clickAt ({ 5.0f, 95.0f }, Mods::commandModifier | left);
    clickAt ({ 195.0f, 5.0f }, Mods::rightButtonModifier);
    EXPECT_EQ (points().size(), 3);

    clickAt ({ 100.0f, 50.0f }, Mods::rightButtonModifier);
    EXPECT_EQ (points().size(), 2);
}

TEST_F (TableEditorTest, RightDragUpBendsARisingSegmentUpAndAFallingOneDown)
{
    // Dragging 20 pixels up on a 100-pixel editor bends by 0.1 * 4 * 20 / 100.
    const struct
    {
        // The curve value belongs to the point at the right end of its segment, hence index 1
        // below. 0.5 is the straight line; the drag moves it by 0.08, to 0.58 on the rising line
        // and to 0.42 on the falling one.
        float startY;
        float endY;
        float curve;
    } cases[] = { { 0.0f, 1.0f, 0.58f }, { 1.0f, 0.0f, 0.42f } };

    for (const auto& c : cases)
    {
        juce::Array<Table::GraphPoint> line;
        line.add (Table::GraphPoint { 0.0f, c.startY, 0.5f }, Table::GraphPoint { 1.0f, c.endY, 0.5f });
        table->setGraphPoints (line, -1, true);
        editor.setEditedTable (nullptr);
        editor.setEditedTable (table.get());

        // The press is 30 pixels below the line's middle and far from both points, so it takes
        // hold of the segment and not of a point.
        dragFromTo ({ 100.0f, 80.0f }, { 100.0f, 60.0f }, Mods::rightButtonModifier);
        EXPECT_FLOAT_EQ (points()[1].curve, c.curve) << c.startY;

        // The line was set directly on the table, without the undo manager, so a single undo takes
        // back the bend alone and leaves the line in place.
        undo.undo();
        EXPECT_FLOAT_EQ (points()[1].curve, 0.5f) << c.startY;
    }
}

// An edit made through an editor that has since closed, or that edits another table now, is
// still taken back and made again on its own table, and no step fails, so the history keeps the
// step before it; the other table is left alone.
TEST_F (TableEditorTest, EditsOutliveTheirEditorAndStayOnTheirTable)
{
    const struct
    {
        const char* name;
        bool editorCloses;
        bool editorMoves;
    } cases[] = { { "the editor still open (control)", false, false },
                  { "the editor closed", true, false },
                  { "the editor moved to another table", false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        table->reset();
        // The loops below run the history to its very ends, so steps left from the case before
        // would be replayed too.
        undo.clearUndoHistory();
        std::atomic<int> before { 0 };
        // A marker step: its counter is 1 once performed, 0 when undone and 1 again when redone.
        // The new transaction after it keeps it apart from the editor's edits.
        undo.perform (new brindle::test::CountedStep (before));
        undo.beginNewTransaction();

        SampleLookupTable::Ptr otherTable (new SampleLookupTable());
        // A second editor on the same table and undo manager, held by pointer so that a case can
        // destroy it while its steps are still in the history.
        auto other = std::make_unique<TableEditor> (&undo, table.get());
        other->setBounds (0, 0, 200, 100);
        // A click adds a point in the middle, a drag moves it to a quarter across, three up.
        const juce::Point<float> middle (100.0f, 50.0f), moved (50.0f, 25.0f);
        other->mouseDown (mouseEvent (*other, middle, Mods (left), middle, 1));
        other->mouseUp (mouseEvent (*other, middle, Mods(), middle));
        other->mouseDown (mouseEvent (*other, middle, Mods (left), middle, 1));
        other->mouseDrag (mouseEvent (*other, moved, Mods (left), middle));
        other->mouseUp (mouseEvent (*other, moved, Mods(), middle));
        ASSERT_EQ (points().size(), 3);

        if (c.editorCloses)
            other.reset();

        if (c.editorMoves)
            other->setEditedTable (otherTable.get());

        // The manager answers true though a step failed, and drops its history then.
        while (undo.canUndo() && undo.undo())
            ;

        // Had an editor step failed, the history would be cleared before the marker was reached,
        // and the counter would still be 1.
        EXPECT_EQ (before.load(), 0) << "the history dropped the step before the editor's";
        EXPECT_EQ (points().size(), 2);
        EXPECT_EQ (otherTable->getGraphPoints().size(), 2);

        while (undo.canRedo() && undo.redo())
            ;

        EXPECT_EQ (before.load(), 1);
        ASSERT_EQ (points().size(), 3);
        // The redo has to bring back both the addition and the drag: pixel (50, 25) is 50 / 200 =
        // 0.25 across and 1 - 25 / 100 = 0.75 up.
        EXPECT_FLOAT_EQ (points()[1].x, 0.25f);
        EXPECT_FLOAT_EQ (points()[1].y, 0.75f);
        EXPECT_EQ (otherTable->getGraphPoints().size(), 2);
    }
}

TEST_F (TableEditorTest, UndoTakesBackADragAnAdditionAndADoubleClickDeletionOneGestureEach)
{
    // Three gestures give three undo steps: the addition at (0.5, 0.5), the move to (0.75, 0.8)
    // and the move to (0.2, 0.1). Each undo below must land exactly on the state before it,
    // although the two drags follow each other on the same point.
    clickAt ({ 100.0f, 50.0f });
    dragFromTo ({ 100.0f, 50.0f }, { 150.0f, 20.0f });
    dragFromTo ({ 150.0f, 20.0f }, { 40.0f, 90.0f });
    ASSERT_FLOAT_EQ (points()[1].x, 0.2f);

    undo.undo();
    EXPECT_FLOAT_EQ (points()[1].x, 0.75f);
    EXPECT_FLOAT_EQ (points()[1].y, 0.8f);

    undo.undo();
    EXPECT_FLOAT_EQ (points()[1].x, 0.5f);
    EXPECT_FLOAT_EQ (points()[1].y, 0.5f);

    undo.undo();
    EXPECT_EQ (points().size(), 2);

    undo.redo();
    ASSERT_EQ (points().size(), 3);

    // The redo put the point back at pixel (100, 50), so the first click of the pair hits it and
    // adds nothing. One undo afterwards restores the point, which shows that the clicks leading up
    // to the deletion left no step of their own on top.
    doubleClickAt ({ 100.0f, 50.0f });
    EXPECT_EQ (points().size(), 2);

    undo.undo();
    ASSERT_EQ (points().size(), 3);
    EXPECT_FLOAT_EQ (points()[1].x, 0.5f);
    EXPECT_FLOAT_EQ (points()[1].y, 0.5f);

    // The table's own rebuilds, posted while the edits ran, keep what the edits left.
    deliverMessages();
    EXPECT_EQ (points().size(), 3);
}

TEST_F (TableEditorTest, DoubleClickingAnEndPointDeletesNothing)
{
    // Both clicks are within reach of an end point. The count of 2 rules out a deletion as well as
    // a point added by the first click.
    doubleClickAt ({ 195.0f, 5.0f });
    doubleClickAt ({ 5.0f, 95.0f });
    EXPECT_EQ (points().size(), 2);
}

TEST_F (TableEditorTest, ATableOfOnePointKeepsItAndTakesNewOnes)
{
    // Only a damaged text form leaves a table with a single point.
    juce::Array<Table::GraphPoint> single;
    single.add (Table::GraphPoint { 0.0f, 0.3f, 0.5f });
    table->setGraphPoints (single, -1, true);
    editor.setEditedTable (nullptr);
    editor.setEditedTable (table.get());

    // The point (0, 0.3) lies at pixel (0, 70). Being the first point it keeps x at 0, so the drag
    // to (80, 10) changes only y, to 0.9; the double click then aims at its new place, (0, 10),
    // and must not empty the table.
    dragFromTo ({ 0.0f, 70.0f }, { 80.0f, 10.0f });
    doubleClickAt ({ 0.0f, 10.0f });
    ASSERT_EQ (points().size(), 1);
    EXPECT_FLOAT_EQ (points()[0].x, 0.0f);
    EXPECT_FLOAT_EQ (points()[0].y, 0.9f);

    clickAt ({ 100.0f, 50.0f });
    EXPECT_EQ (points().size(), 2);
}

TEST_F (TableEditorTest, APastedCurveReachesAnotherTablesEditor)
{
    clickAt ({ 60.0f, 30.0f });
    clickAt ({ 140.0f, 90.0f });
    editor.copyAction();

    SampleLookupTable::Ptr other (new SampleLookupTable());
    // This editor has no undo manager, so the paste also has to work without one. Nothing is
    // passed from one editor to the other here; the curve travels through what the copy left
    // behind.
    TableEditor otherEditor (nullptr, other.get());
    otherEditor.setBounds (0, 0, 200, 100);
    otherEditor.pasteAction();

    EXPECT_EQ (otherEditor.getObjectTypeName(), "Table Data");
    EXPECT_EQ (other->exportAsBase64(), table->exportAsBase64());
    // The two end points and the two clicked ones: pixel (60, 30) gives x = 0.3 at index 1, and
    // pixel (140, 90) gives y = 0.1 at index 2.
    ASSERT_EQ (other->getNumGraphPoints(), 4);
    EXPECT_FLOAT_EQ (other->getGraphPoints()[1].x, 0.3f);
    EXPECT_FLOAT_EQ (other->getGraphPoints()[2].y, 0.1f);
}

TEST_F (TableEditorTest, TellsItsListenersAboutADragAndLabelsThePointWithTheAxisTexts)
{
    struct Recorder : public TableEditor::EditListener
    {
        void dragStarted (juce::Point<int>, float x, float) override { events.add ("start " + juce::String (x)); }
        void pointDragged (juce::Point<int>, float x, float y) override { events.add ("drag " + juce::String (x) + " " + juce::String (y)); }
        void dragEnded() override { events.add ("end"); }
        juce::StringArray events;
    } recorder;

    editor.addEditListener (&recorder);
    clickAt ({ 100.0f, 50.0f });
    dragFromTo ({ 100.0f, 50.0f }, { 150.0f, 75.0f });
    // The recorder is a local and is gone before the fixture's editor, so it must leave the
    // listener list first.
    editor.removeEditListener (&recorder);

    // The leading "end" comes from the click that adds the point: it is released without a start
    // being reported. The start of the drag gives the point's x before the move, and the drag
    // gives the new values, 150 / 200 and 1 - 75 / 100.
    EXPECT_EQ (recorder.events.joinIntoString (", "), "end, start 0.5, drag 0.75 0.25, end");
    EXPECT_EQ (editor.getPointText (0.5f, 0.25f), "50% | 25%");

    // An empty converter makes the x part fall back to a plain number with two decimals, while the
    // y part keeps its own text.
    table->setXTextConverter ({});
    EXPECT_EQ (editor.getPointText (0.5f, 0.25f), "0.50 | 25%");
}

// A listener told of a drag may let go of the editor, as an interface rebuilt from a script's
// callback does: the editor then touches nothing of itself, its listener list and lock included.
TEST_F (TableEditorTest, AnEditorDeletedByItsListenerInsideADragCallTouchesNothingOfItselfAfter)
{
    struct DeletingListener : public TableEditor::EditListener
    {
        void dragStarted (juce::Point<int>, float, float) override { gone (0); }
        void pointDragged (juce::Point<int>, float, float) override { gone (1); }
        void dragEnded() override { gone (2); }

        // Runs inside a call made by the editor, so resetting the owner destroys the editor while
        // its mouse handler is still on the stack.
        void gone (int call)
        {
            if (call == deleteAt)
                owner.reset();
        }

        int deleteAt = 0;
        std::unique_ptr<TableEditor> owner;
    };

    const juce::Point<float> at (100.0f, 50.0f), to (150.0f, 75.0f);

    for (int deleteAt : { 0, 1, 2 })
    {
        SCOPED_TRACE (deleteAt);
        // The second listener owns nothing and, with -1, matches no call. It gives the list
        // another entry, so that the notification has more than the deleting listener to go
        // through.
        DeletingListener first, second;
        first.owner = std::make_unique<TableEditor> (&undo, table.get());
        auto& e = *first.owner;
        e.setBounds (0, 0, 200, 100);
        // This click makes sure a point lies under the mouse: it adds one, or hits the one left by
        // the round before. It comes before the listeners are added because its release would
        // already report an end and, with deleteAt 2, destroy the editor too early.
        e.mouseDown (mouseEvent (e, at, Mods (left), at));
        e.mouseUp (mouseEvent (e, at, Mods(), at));
        first.deleteAt = deleteAt;
        second.deleteAt = -1;
        e.addEditListener (&first);
        e.addEditListener (&second);

        e.mouseDown (mouseEvent (e, at, Mods (left), at));

        // Once the owner is empty, e refers to a destroyed editor, so the owner is asked before
        // each further event.
        if (first.owner != nullptr)
            e.mouseDrag (mouseEvent (e, to, Mods (left), at));

        if (first.owner != nullptr)
            e.mouseUp (mouseEvent (e, to, Mods(), at));

        EXPECT_EQ (first.owner, nullptr);
    }
}

TEST_F (TableEditorTest, TheValueLabelStaysInsideTheEditor)
{
    // Stands in for the label drawing and keeps the text and box it is given, so the placement can
    // be checked without reading pixels.
    struct LabelRecorder : public TableEditor::NorvoTableLookAndFeel
    {
        void drawTableValueLabel (juce::Graphics&, TableEditor&, juce::Font, const juce::String& text, juce::Rectangle<int> box) override
        {
            labels.add (text);
            boxes.add (box);
        }

        juce::StringArray labels;
        juce::Array<juce::Rectangle<int>> boxes;
    } laf;

    editor.setEditorLookAndFeel (&laf, false);
    clickAt ({ 100.0f, 50.0f });

    for (auto corner : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (200.0f, 0.0f), juce::Point<float> (100.0f, 100.0f) })
    {
        const juce::Point<float> at (100.0f, 50.0f);
        down (at);
        editor.mouseDrag (mouseEvent (editor, corner, Mods (left), at));
        // Painted between the drag and the release, while the point is still held and its label is
        // showing. Each round paints once, which is why exactly three boxes are expected.
        render (200, 100, [this] (juce::Graphics& g) { editor.paintEntireComponent (g, false); });
        up (corner, at);
        dragFromTo (corner, at);
    }

    ASSERT_EQ (laf.boxes.size(), 3);

    for (auto& b : laf.boxes)
        EXPECT_TRUE (editor.getLocalBounds().contains (b)) << b.toString();

    // The third drag ends at pixel (100, 100), the middle of the bottom edge: x = 0.5 and y = 0.
    EXPECT_EQ (laf.labels[2], "50% | 0%");
    // The recorder is a local, so the editor has to let go of it before the test ends.
    editor.setEditorLookAndFeel (nullptr, false);
}

TEST_F (TableEditorTest, ALookWithoutTableDrawingLeavesTheDefaultOneAndADeletedTableSaysSo)
{
    juce::LookAndFeel_V4 plain;
    editor.setEditorLookAndFeel (&plain, false);
    EXPECT_NE (dynamic_cast<TableEditor::NorvoTableLookAndFeel*> (&editor.getTableLookAndFeel()), nullptr);
    editor.setEditorLookAndFeel (nullptr, false);

    SampleLookupTable::Ptr gone (new SampleLookupTable());
    TableEditor orphan (nullptr, gone.get());
    orphan.setBounds (0, 0, 200, 100);
    // Drops the test's own reference. The editor does not keep the table alive, so from here on it
    // has to paint without one.
    gone = nullptr;

    const auto image = render (200, 100, [&orphan] (juce::Graphics& g) { orphan.paintEntireComponent (g, false); });
    const auto text = opaqueBounds (image, 0);

    // Half-transparent white text, centred.
    EXPECT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getCentreX(), 100, 3);
    EXPECT_NEAR (text.getCentreY(), 50, 3);

    // The edges of the glyphs are blended and have lower alpha, so the highest value over all
    // pixels is taken as the alpha of the text; 0x80 is 128 of 255, about a half.
    int maxAlpha = 0;

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());

    EXPECT_NEAR (maxAlpha, 0x80, 1);
}

TEST_F (TableEditorTest, TheStandardRulerBandIsHalvedAtTheLeftEdge)
{
    // The band is 10 pixels wide, centred on position * 200, and cut off by the image. 0.5 gives
    // 95 to 105; 0 gives -5 to 5, of which 5 pixels remain; -0.01 is centred on -2 and spans -7 to
    // 3, so 3 remain. The largest float times 200 no longer fits in a float, so such a position
    // must not wrap round into the visible area.
    const struct
    {
        double position;
        juce::Rectangle<int> band;
    } cases[] = { { 0.0, { 0, 0, 5, 100 } },
                  { 0.5, { 95, 0, 10, 100 } },
                  // A position past the curve's ends, as a script may show one, draws nothing here.
                  { 5.0, {} },
                  { (double) std::numeric_limits<float>::max(), {} },
                  { -1e30, {} },
                  { -0.01, { 0, 0, 3, 100 } } };

    for (const auto& c : cases)
    {
        const auto image = render (200, 100, [this, &c] (juce::Graphics& g) {
            editor.getTableLookAndFeel().drawTableRuler (g, editor, { 0.0f, 0.0f, 200.0f, 100.0f }, 2.0f, c.position);
        });

        EXPECT_EQ (opaqueBounds (image, 0), c.band) << c.position;
    }
}
} // namespace norvo::test

namespace norvo::test
{
// The segment under the mouse spans the two points around it over the full height; over a point,
// and after the mouse left, there is none.
TEST_F (TableEditorTest, TheHoveredSegmentSpansThePointsAroundTheMouse)
{
    clickAt ({ 100.0f, 50.0f });
    ASSERT_EQ (points().size(), 3);

    const auto moveTo = [this] (juce::Point<float> at) { editor.mouseMove (mouseEvent (editor, at, Mods(), at)); };

    // Inside this struct, left is a pixel position and hides the mouse button constant of the same
    // name.
    struct Case
    {
        float mouseX;
        int left, right;
    };

    for (const auto& c : { Case { 150.0f, 100, 200 }, Case { 30.0f, 0, 100 } })
    {
        // The height of the mouse does not matter as long as it is clear of the points: at x = 150
        // the curve runs at pixel 25, far above the mouse at 80, and the segment still counts as
        // hovered.
        moveTo ({ c.mouseX, 80.0f });
        const auto segment = editor.getHoveredSegment();
        EXPECT_NEAR (segment.getX(), c.left, 5) << c.mouseX;
        EXPECT_NEAR (segment.getRight(), c.right, 5) << c.mouseX;
        EXPECT_EQ (segment.getY(), 0);
        EXPECT_EQ (segment.getHeight(), 100);
    }

    moveTo ({ 100.0f, 50.0f });
    EXPECT_TRUE (editor.getHoveredSegment().isEmpty()) << "over the point";

    // Hovers a segment again first, so that the exit has something to clear; the move before it
    // had already left the segment empty.
    moveTo ({ 150.0f, 80.0f });
    editor.mouseExit (mouseEvent (editor, { 250.0f, 80.0f }, Mods(), { 250.0f, 80.0f }));
    EXPECT_TRUE (editor.getHoveredSegment().isEmpty());
}
} // namespace norvo::test
