/*
 * Lets the user shape a table's curve with point components laid over a drawn path. Mouse handlers
 * turn pixels into normalised positions and call the edit methods, which, when a history exists,
 * wrap themselves in a TableAction that calls the same method again with useUndo false. The direct
 * edit changes the points, updateTable sorts them and writes them to the table, and refreshGraph
 * then rebuilds the path from the table, so these two run in that order. A change from the table's
 * side replaces the point components, so undo steps find points by index or position, not by
 * pointer.
 */
#include "ui/toolkit/dataeditors/TableEditor.h"

#include "ui/toolkit/WeakListeners.h"
#include "engine/core/controller/ControlUndo.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <algorithm>

namespace norvo
{
// One point of the curve. Its normalised x and y are the truth; its pixel bounds are derived from
// them by updateDragPointBounds and are only as fine as whole pixels.
class TableEditor::DragPoint : public juce::Component
{
public:
    DragPoint (TableEditor& e, float x_, float y_, float curve_, bool start, bool end)
        : editor (e), isStart (start), isEnd (end), x (x_), y (y_), curve (juce::jlimit (0.0f, 1.0f, curve_))
    {
        // The editor finds the point under the mouse itself, so that it sees every click once.
        setInterceptsMouseClicks (false, false);
        setSize (getSide(), getSide());
    }

    // This is also the size of the clickable area, since findPointUnderMouse tests the component's
    // bounds.
    int getSide() const noexcept { return isEdge() ? 20 : 14; }
    bool isEdge() const noexcept { return isStart || isEnd; }

    // mouseMove calls this for every point on each movement, so only a real change causes a
    // repaint.
    void setHover (bool shouldHover)
    {
        if (hover != shouldHover)
        {
            hover = shouldHover;
            repaint();
        }
    }

    void paint (juce::Graphics& g) override
    {
        editor.getTableLookAndFeel().drawTablePoint (g, editor, getLocalBounds().toFloat(), isEdge(), hover, false);
    }

    TableEditor& editor;
    const bool isStart;
    const bool isEnd;
    bool hover = false;
    // Normalised to 0..1 over the editor's width; y below is normalised too but runs upwards,
    // against the pixel direction.
    float x;
    float y;
    // Bends the segment that ends at this point, the one to its left. The first point's value
    // therefore belongs to no segment the mouse can bend.
    float curve;
};

// The display position, drawn over the curve and the points. It covers the whole editor, so its
// coordinates match the editor's and the editor's bounds can serve as its drawing area.
class TableEditor::Ruler : public juce::Component
{
public:
    explicit Ruler (TableEditor& e) : editor (e)
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
    }

    void paint (juce::Graphics& g) override
    {
        editor.getTableLookAndFeel().drawTableRuler (g, editor, editor.getLocalBounds().toFloat(), editor.getLineThickness(),
                                                     (double) value.load());
    }

    TableEditor& editor;

    // Written from the thread that moves the table's display position.
    std::atomic<float> value { 0.0f };
};

// Positions are normalised, so an edit undoes correctly after the editor was resized.
class TableEditor::TableAction : public juce::UndoableAction
{
public:
    // Add and Remove are looked up by position, Move and Bend by index.
    enum class Kind
    {
        Add,
        Remove,
        Move,
        Bend
    };

    // Add, Remove and Bend leave some of the positions unused, and Move both curves; callers pass
    // empty or equal values there.
    TableAction (TableEditor& e, Kind k, int i, juce::Point<float> p, juce::Point<float> old, float c, float oldC)
        : editor (&e), table (e.editedTable.get()), kind (k), index (i), position (p), oldPosition (old), curve (c), oldCurve (oldC)
    {
    }

    // Runs once when the undo manager takes the step and again on each redo.
    bool perform() override
    {
        // The editor may have closed or moved on to another table since: the step then sets its
        // own table to what the edit left. It never fails, so the history keeps its other steps.
        auto* e = editorOfTable();

        if (e == nullptr)
        {
            restore (after);
            return true;
        }

        // The snapshots are taken on the first run only; a redo repeats the same edit and keeps
        // them.
        const auto first = ! performed;

        if (first)
            before = e->editedTable->getGraphPoints();

        // Every call passes useUndo as false: with true, the edit would record another step from
        // inside this one.
        switch (kind)
        {
            case Kind::Add: e->addPoint (position, curve, false); break;
            case Kind::Remove: e->removeDragPoint (e->findInnerPointAt (position), false); break;
            // With points at x 0, 0.3, 0.6 and 1, moving index 1 to 0.8 sorts it to index 2. That
            // 2 is kept, so undo moves index 2 back to 0.3, where it is index 1 again for a redo.
            case Kind::Move: movedIndex = e->moveDragPoint (index, position, false); break;
            case Kind::Bend: e->setPointCurve (index, curve, false); break;
        }

        if (first)
            after = e->editedTable->getGraphPoints();

        performed = true;
        return true;
    }

    bool undo() override
    {
        auto* e = editorOfTable();

        if (e == nullptr)
        {
            restore (before);
            return true;
        }

        // Each case is the opposite edit with the stored values; Remove puts the point back with
        // the curve it had.
        switch (kind)
        {
            case Kind::Add: e->removeDragPoint (e->findInnerPointAt (position), false); break;
            case Kind::Remove: e->addPoint (position, curve, false); break;
            case Kind::Move: e->moveDragPoint (movedIndex, oldPosition, false); break;
            case Kind::Bend: e->setPointCurve (index, oldCurve, false); break;
        }

        return true;
    }

private:
    // The editor while it still edits the step's table.
    TableEditor* editorOfTable() const
    {
        auto* e = editor.get();
        // All three must hold: a living editor that has switched to another table would otherwise
        // get this step's edit applied to the wrong curve.
        return e != nullptr && table != nullptr && e->editedTable.get() == table.get() ? e : nullptr;
    }

    // Writes a whole snapshot and has the lookup values refreshed, as no mouse release follows to
    // do it. A snapshot that was never taken is empty and leaves the table as it is.
    void restore (const juce::Array<Table::GraphPoint>& points)
    {
        // Counted while it is set: its owner may let go of it meanwhile.
        if (const Table::Ptr t (dynamic_cast<Table*> (table.get())); t != nullptr && ! points.isEmpty())
            t->setGraphPoints (points, -1, true);
    }

    juce::WeakReference<TableEditor> editor;
    // Not held: a table its owner let go of is gone for the step too, as for its editor.
    const juce::WeakReference<ComplexDataUIBase> table;
    // The edit is fixed at construction, so undo and redo can repeat it any number of times with
    // the same values.
    const Kind kind;
    const int index;
    const juce::Point<float> position;
    const juce::Point<float> oldPosition;
    const float curve;
    const float oldCurve;

    // A moved point may pass a neighbour, so its undo finds it at its index after the move.
    int movedIndex = -1;

    // The table's points around the edit, for when the editor has gone.
    juce::Array<Table::GraphPoint> before, after;
    // Set after the first run that found the editor on its table, which is the run that fills both
    // snapshots.
    bool performed = false;
};

// The ruler has to exist before setEditedTable runs, because that call shows or hides it and sets
// its position. The editor has no size yet, so points and path get their real places in resized.
TableEditor::TableEditor (juce::UndoManager* undoManager, Table* table)
    : ownTable (new SampleLookupTable()), labelFont (ToolkitFonts::latoBold (14.0f))
{
    setColour (bgColour, juce::Colours::transparentBlack);
    setColour (lineColour, juce::Colours::white);
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (rulerColour, juce::Colours::white);
    setColour (labelTextColour, juce::Colour (0xDD000000));
    setColour (labelBackgroundColour, juce::Colour (0xBBFFFFFF));

    ruler = std::make_unique<Ruler> (*this);
    addAndMakeVisible (*ruler);

    setEditedTable (table != nullptr ? table : ownTable.get());
    setEditorLookAndFeel (&ownLookAndFeel, false);

    // The manager goes to whichever table was chosen above, the caller's or the editor's own.
    if (undoManager != nullptr && editedTable != nullptr)
        editedTable->setUndoManager (undoManager);
}

TableEditor::~TableEditor()
{
    // Weak references to the editor turn null first, so an undo step that outlives it falls back
    // to its snapshots instead of reaching a half-destroyed object.
    masterReference.clear();
    setEditedTable (nullptr);

    // The look-and-feels go before the component base, which must not point at them then.
    setLookAndFeel (nullptr);
    // The points and the ruler hold plain references to the editor, so they are deleted while it
    // is still whole.
    dragPoints.clear();
    ruler.reset();
}

// Swaps the table and rebuilds everything derived from it. Null is allowed and leaves an empty
// editor.
void TableEditor::setEditedTable (Table* newTable)
{
    // Setting the same table again would needlessly rebuild the points and end a drag. Null goes
    // on even when there is no table, which clears the points and path again.
    if (newTable == editedTable.get() && newTable != nullptr)
        return;

    // The listener goes first: the assignment below may drop the last reference and delete the old
    // table.
    if (auto* old = editedTable.get())
        old->removeEventListener (this);

    editedTable = newTable;

    // Without a table there is no display position to show.
    ruler->setVisible (newTable != nullptr);

    if (newTable != nullptr)
    {
        newTable->addEventListener (this);
        createDragPoints();
        refreshGraph();
        // Takes over the table's last position at once, rather than showing the previous table's
        // until the next event.
        displayIndexChanged (newTable->getLastDisplayValue());
    }
    else
    {
        dragPoints.clear();
        draggedPoint = nullptr;
        refreshGraph();
    }
}

void TableEditor::setEditedObject (ComplexDataUIBase* object)
{
    if (object == nullptr)
        setEditedTable (nullptr);
    else if (auto* t = dynamic_cast<Table*> (object))
        setEditedTable (t);
}

void TableEditor::addEditListener (EditListener* l)
{
    const juce::ScopedLock sl (*listenerLock);
    editListeners.addIfNotAlreadyThere (l);
}

void TableEditor::removeEditListener (EditListener* l)
{
    const juce::ScopedLock sl (*listenerLock);
    editListeners.removeAllInstancesOf (l);
}

bool TableEditor::sendToListeners (const std::function<void (EditListener&)>& f)
{
    // This copy keeps the lock alive if a listener deletes the editor. It is declared before the
    // scoped lock, so it is destroyed after the unlock.
    const auto lock = listenerLock;
    const juce::ScopedLock sl (*lock);

    return callStillListedListeners (editListeners, *this, f);
}

void TableEditor::setUseFlatDesign (bool shouldUseFlatDesign)
{
    flatDesign = shouldUseFlatDesign;
    repaint();
}

void TableEditor::setLineThickness (float newThickness)
{
    lineThickness = newThickness;
    repaint();
}

// Falls back to two decimals for an axis without a converter: 0.5 and 0.25 give "0.50 | 0.25".
juce::String TableEditor::getPointText (float x, float y) const
{
    auto* t = editedTable.get();
    const auto xConverter = t != nullptr ? t->getXTextConverter() : Table::ValueTextConverter();
    const auto yConverter = t != nullptr ? t->getYTextConverter() : Table::ValueTextConverter();
    const auto xText = xConverter ? xConverter (x) : juce::String (x, 2);
    const auto yText = yConverter ? yConverter (y) : juce::String (y, 2);
    return xText + " | " + yText;
}

double TableEditor::getRulerPosition() const noexcept
{
    return (double) ruler->value.load();
}

TableEditor::LookAndFeelMethods& TableEditor::getTableLookAndFeel()
{
    // The drawing methods are a separate interface, not part of the framework's look-and-feel
    // class, so a cast has to find out whether the current one implements them.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getEditorLookAndFeel()))
        return *m;

    return ownLookAndFeel;
}

void TableEditor::copyAction()
{
    if (auto* t = editedTable.get())
        juce::SystemClipboard::copyTextToClipboard (t->exportAsBase64());
}

void TableEditor::pasteAction()
{
    // Text the table does not accept leaves the points and the path as they are.
    if (auto* t = editedTable.get(); t != nullptr && t->restoreFromBase64 (juce::SystemClipboard::getTextFromClipboard()))
    {
        createDragPoints();
        refreshGraph();
    }
}

void TableEditor::displayIndexChanged (float newIndex)
{
    setRulerPosition (newIndex);
}

void TableEditor::setRulerPosition (float newPosition)
{
    // The exchange stores and compares in one step, so a position that did not change costs no
    // repaint, whichever thread reports it.
    if (ruler->value.exchange (newPosition) != newPosition)
        SafeAsyncCall::repaint<juce::Component> (ruler.get());
}

void TableEditor::graphHasChanged (int)
{
    // Scripts change points on their own thread; the points are components, so they are
    // rebuilt on the message thread, and not while the user drags one.
    juce::MessageManager::callAsync (SafeAsyncCall::SafeAsyncCaller<TableEditor> { this, [] (TableEditor& te) {
                                                                                      // A rebuild would delete the component under the
                                                                                      // user's hand.
                                                                                      if (te.draggedPoint.getComponent() == nullptr)
                                                                                      {
                                                                                          te.createDragPoints();
                                                                                          te.refreshGraph();
                                                                                      }
                                                                                  } });
}

// Replaces all point components with new ones made from the table, which also ends a drag under
// way.
void TableEditor::createDragPoints()
{
    dragPoints.clear();
    draggedPoint = nullptr;

    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    const auto points = t->getGraphPoints();

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = points.getReference (i);
        // The first and last points become the edges, which can't be deleted or moved sideways. A
        // table with a single point gives one that is both.
        insertDragPoint (p.x, p.y, p.curve, i == 0, i == points.size() - 1);
    }
}

void TableEditor::refreshGraph()
{
    if (auto* t = editedTable.get())
    {
        // The path comes from the table and not from the components, so an edit must have gone
        // through updateTable before this.
        t->buildGraphPath (drawnPath, getTableLookAndFeel().shouldClosePath(), true);

        // The path spans the unit square whatever the points, so a scale fits it to the editor.
        drawnPath.applyTransform (juce::AffineTransform::scale ((float) getWidth(), (float) getHeight()));
    }
    else
    {
        drawnPath.clear();
    }

    repaint();
}

// Adds the component at its sorted place; the array owns it. It writes nothing to the table, so
// createDragPoints can use it while reading from there.
TableEditor::DragPoint* TableEditor::insertDragPoint (float x, float y, float curve, bool isStart, bool isEnd)
{
    auto* dp = new DragPoint (*this, x, y, curve, isStart, isEnd);
    int index = 0;

    // Goes past points with an equal x, so a later one lands behind them and the table's order
    // survives a rebuild.
    while (index < dragPoints.size() && dragPoints.getUnchecked (index)->x <= x)
        ++index;

    dragPoints.insert (index, dp);
    addAndMakeVisible (dp);
    updateDragPointBounds (*dp);
    return dp;
}

void TableEditor::updateDragPointBounds (DragPoint& dp)
{
    // Pixels run downwards, hence the flip: in a 200 by 100 editor, x 0.25 and y 0.75 give the
    // centre (50, 25).
    const juce::Point<int> centre (juce::roundToInt (dp.x * (float) getWidth()), juce::roundToInt ((1.0f - dp.y) * (float) getHeight()));
    dp.setBounds (juce::Rectangle<int> (dp.getSide(), dp.getSide()).withCentre (centre));
}

juce::Point<float> TableEditor::toNormalised (juce::Point<int> position) const
{
    // The reverse of updateDragPointBounds, so (50, 25) in a 200 by 100 editor gives 0.25 and
    // 0.75. It divides by the size, so callers rule out an empty editor with ignoresMouse first.
    return { (float) position.x / (float) getWidth(), 1.0f - (float) position.y / (float) getHeight() };
}

void TableEditor::addPoint (juce::Point<float> position, float curve, bool useUndo)
{
    // With a history, perform runs the step at once and the step does the edit through this same
    // method, so nothing is left to do. Without one, withUndoManager returns false and the edit
    // happens directly below.
    if (useUndo && withUndoManager ([&] (juce::UndoManager& um) { um.perform (new TableAction (*this, TableAction::Kind::Add, -1, position, {}, curve, curve)); }))
        return;

    insertDragPoint (position.x, position.y, curve, false, false);
    updateTable (false);
    refreshGraph();
}

void TableEditor::removeDragPoint (DragPoint* dp, bool useUndo)
{
    // Takes the null of a click that hit no point. The edges stay, so the curve keeps both its
    // ends.
    if (dp == nullptr || dp->isEdge())
        return;

    // Copied before the edit, since the component is deleted with it and undo needs the place to
    // put it back.
    const juce::Point<float> position (dp->x, dp->y);

    if (useUndo && withUndoManager ([&] (juce::UndoManager& um) { um.perform (new TableAction (*this, TableAction::Kind::Remove, -1, position, position, dp->curve, dp->curve)); }))
        return;

    // Removing it from the owning array also deletes it, so dp must not be used after this.
    dragPoints.removeObject (dp);
    updateTable (true);
    refreshGraph();
}

int TableEditor::moveDragPoint (int index, juce::Point<float> position, bool useUndo)
{
    if (! juce::isPositiveAndBelow (index, dragPoints.size()))
        return -1;

    auto* dp = dragPoints.getUnchecked (index);

    // A move keeps the component, so its pointer still finds the new index after the step has
    // sorted the points.
    if (useUndo && withUndoManager ([&] (juce::UndoManager& um) { um.perform (new TableAction (*this, TableAction::Kind::Move, index, position, { dp->x, dp->y }, 0.0f, 0.0f)); }))
        return dragPoints.indexOf (dp);

    // The end points keep their x, so the curve always spans the whole input.
    if (! dp->isEdge())
        dp->x = position.x;

    dp->y = position.y;
    updateDragPointBounds (*dp);
    updateTable (false);
    refreshGraph();
    // The sort in updateTable may have moved it past a neighbour, so the index passed in may no
    // longer be its own.
    return dragPoints.indexOf (dp);
}

void TableEditor::setPointCurve (int index, float curve, bool useUndo)
{
    if (! juce::isPositiveAndBelow (index, dragPoints.size()))
        return;

    auto* dp = dragPoints.getUnchecked (index);
    // Limited before the step is made, so the history records the value that is really set.
    curve = juce::jlimit (0.0f, 1.0f, curve);

    if (useUndo && withUndoManager ([&] (juce::UndoManager& um) { um.perform (new TableAction (*this, TableAction::Kind::Bend, index, {}, {}, curve, dp->curve)); }))
        return;

    dp->curve = curve;
    updateTable (true);
    refreshGraph();
}

// Compares left edges, not centres. With a 200 wide editor and points at x 0, 0.5 and 1, these are
// -10, 93 and 190: x 93 lies in both segments and gives the first, 1, while 195 gives -1.
int TableEditor::findSegmentAt (int x) const
{
    for (int i = 1; i < dragPoints.size(); ++i)
        if (dragPoints.getUnchecked (i - 1)->getX() <= x && x <= dragPoints.getUnchecked (i)->getX())
            return i;

    return -1;
}

TableEditor::DragPoint* TableEditor::findInnerPointAt (juce::Point<float> position) const
{
    // Compares floats exactly, which works because the step's position was copied from or into the
    // point unchanged.
    for (int i = dragPoints.size(); --i >= 0;)
        if (auto* dp = dragPoints.getUnchecked (i); ! dp->isEdge() && dp->x == position.x && dp->y == position.y)
            return dp;

    return nullptr;
}

// The cast passes over the ruler, which is a child too and covers the whole editor.
TableEditor::DragPoint* TableEditor::findPointUnderMouse (juce::Point<int> position) const
{
    // The topmost child first, as the mouse would find it.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* dp = dynamic_cast<DragPoint*> (getChildComponent (i)); dp != nullptr && dp->getBounds().contains (position))
            return dp;

    return nullptr;
}

// Writes the complete set of points to the table. Passing true also recomputes the lookup values;
// the steps of a drag pass false and leave that to mouseUp.
void TableEditor::updateTable (bool refreshLookupTable)
{
    // Stable, so points with equal x keep their order: a dragged point that snaps to the x of an
    // end stays on its inner side.
    std::stable_sort (dragPoints.begin(), dragPoints.end(), [] (const DragPoint* a, const DragPoint* b) { return a->x < b->x; });

    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    juce::Array<Table::GraphPoint> points;

    for (auto* dp : dragPoints)
        points.add ({ dp->x, dp->y, dp->curve });

    t->setGraphPoints (points, -1, refreshLookupTable);
}

// Works in pixels on both sides, with the tolerance scaled to the width. At width 200 it is 0.05,
// so with a snap value of 0.5 pixel 92 becomes 100 and pixel 115 stays.
int TableEditor::snapX (int x) const
{
    if (snapValues.isEmpty() || getWidth() <= 0)
        return x;

    const auto width = (float) getWidth();
    const float xn = (float) x / width;
    const float tolerance = 10.0f / width;

    // The first value in range wins, in list order, even if a later one is nearer.
    for (auto s : snapValues)
        if (s - tolerance <= xn && xn < s + tolerance)
            return (int) (s * width);

    return x;
}

bool TableEditor::ignoresMouse (const juce::MouseEvent& e) const
{
    return ! isEnabled() || e.mods.isAltDown() || getWidth() <= 0 || getHeight() <= 0;
}

bool TableEditor::withUndoManager (const std::function<void (juce::UndoManager&)>& f) const
{
    // A script steps through the control history, or the instance's one a table may record
    // into, on its own thread meanwhile.
    const ScopedUndo history (controlHistory != nullptr ? controlHistory->getControlUndoManager() : getUndoManager());

    // No history is a normal case; the false tells the edit methods to make the change directly.
    if (history.get() == nullptr)
        return false;

    f (*history.get());
    return true;
}

juce::UndoManager* TableEditor::getUndoManager() const
{
    auto* t = editedTable.get();
    return t != nullptr ? t->getUndoManager() : nullptr;
}

void TableEditor::mouseMove (const juce::MouseEvent& e)
{
    // Converted first, so the position is in the editor's coordinates whichever component the
    // event came from.
    const auto position = e.getEventRelativeTo (this).getPosition();
    auto* under = findPointUnderMouse (position);

    // With nothing under the mouse this compares with null and so clears every highlight.
    for (auto* dp : dragPoints)
        dp->setHover (dp == under);

    hoveredSegment = {};

    if (under == nullptr)
        if (const auto i = findSegmentAt (position.x); i > 0)
        {
            const auto left = dragPoints.getUnchecked (i - 1)->getBounds().getCentreX();
            const auto right = dragPoints.getUnchecked (i)->getBounds().getCentreX();
            // Spans the centres of the two points, though the segment was found by their left
            // edges: with centres at 0 and 100 it starts at 0 and is 100 wide.
            hoveredSegment = { juce::jmin (left, right), 0, std::abs (right - left), getHeight() };
        }

    repaint();
}

void TableEditor::mouseExit (const juce::MouseEvent&)
{
    for (auto* dp : dragPoints)
        dp->setHover (false);

    hoveredSegment = {};

    repaint();
}

void TableEditor::mouseDown (const juce::MouseEvent& e)
{
    if (ignoresMouse (e))
        return;

    const auto position = e.getEventRelativeTo (this).getPosition();

    // Each gesture is one undo step, whatever the gestures before it left open.
    withUndoManager ([] (juce::UndoManager& um) { um.beginNewTransaction(); });

    auto* dp = findPointUnderMouse (position);

    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        removeDragPoint (dp, true);
        // A right-button drag from here bends the curve, and its first step is measured from this
        // height.
        lastCurveDragY = (float) position.y;
    }
    else if (dp != nullptr)
    {
        draggedPoint = dp;

        // A listener may have deleted the editor, so no member may be touched after a false.
        if (! sendToListeners ([dp] (EditListener& l) { l.dragStarted (dp->getPosition(), dp->x, dp->y); }))
            return;
    }
    else
    {
        // The new point starts with a curve of 0.5, the middle of the range. It does not become
        // the dragged point, so moving it takes another press.
        addPoint (toNormalised ({ snapX (position.x), position.y }), 0.5f, true);
    }

    updateTable (false);
    refreshGraph();
}

void TableEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (ignoresMouse (e))
        return;

    const auto event = e.getEventRelativeTo (this);
    const auto position = event.getPosition();

    if (auto* dp = draggedPoint.getComponent())
    {
        auto target = position;

        // Shift holds the x at which the button went down, so the point moves only up and down.
        if (e.mods.isShiftDown())
            target.x = event.getMouseDownX();

        // Keeps the point a pixel away from both sides before snapping; snapping may still put it
        // on a side. An edge ignores this x in moveDragPoint.
        target.x = snapX (juce::jlimit (1, getWidth() - 1, target.x));
        // The height itself is allowed, so y can reach exactly 0 as well as 1.
        target.y = juce::jlimit (0, getHeight(), target.y);

        // Each movement adds its own step, but all fall into the transaction that mouseDown
        // opened, so one undo takes back the whole drag.
        moveDragPoint (dragPoints.indexOf (dp), toNormalised (target), true);
        // The result can be ignored because the method returns without touching the editor again.
        sendToListeners ([dp] (EditListener& l) { l.pointDragged (dp->getPosition(), dp->x, dp->y); });
        return;
    }

    if (! e.mods.isRightButtonDown())
        return;

    // Counts from the previous event and is positive upwards. At a height of 200, moving up 10
    // pixels gives 0.2, which the factor below turns into a curve change of 0.02, so 0.5 becomes
    // 0.52 on a rising segment.
    float delta = -4.0f * ((float) position.y - lastCurveDragY) / (float) getHeight();
    lastCurveDragY = (float) position.y;

    if (const int right = findSegmentAt (position.x); right > 0)
    {
        const auto* left = dragPoints.getUnchecked (right - 1);
        const auto* rightPoint = dragPoints.getUnchecked (right);

        // Dragging up bends a rising segment up and a falling one down.
        if (left->y > rightPoint->y)
            delta = -delta;

        // The right point carries the segment's curve. The sum may leave 0..1, as setPointCurve
        // limits it.
        setPointCurve (right, rightPoint->curve + 0.1f * delta, true);
    }
}

void TableEditor::mouseUp (const juce::MouseEvent& e)
{
    if (ignoresMouse (e))
        return;

    // From here graphHasChanged may rebuild the points again.
    draggedPoint = nullptr;

    // The lookup values are recomputed once per drag, here.
    updateTable (true);
    repaint();
    // Comes last, since a listener may delete the editor in this call.
    sendToListeners ([] (EditListener& l) { l.dragEnded(); });
}

void TableEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // Opens its own transaction, so the deletion is undone apart from what the clicks before it
    // did.
    withUndoManager ([] (juce::UndoManager& um) { um.beginNewTransaction(); });

    removeDragPoint (findPointUnderMouse (e.getEventRelativeTo (this).getPosition()), true);
    updateTable (false);
    refreshGraph();
}

void TableEditor::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    // Taken, so that a parent viewport does not scroll under the curve.
}

void TableEditor::paint (juce::Graphics& g)
{
    // A reference count of one means that only this editor keeps the table alive. Dropping it
    // here, before anything is drawn, makes this same paint show the empty state; the editor's own
    // table is exempt.
    if (isHeldOnlyHere())
        setEditedTable (nullptr);

    if (editedTable == nullptr)
    {
        g.setFont (ToolkitFonts::latoBold (14.0f));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.drawText ("No table", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    auto& laf = getTableLookAndFeel();
    const auto area = getLocalBounds().toFloat();

    // Background first, then the path; the points and the ruler are children and are drawn on top
    // afterwards.
    laf.drawTableBackground (g, *this, area, getRulerPosition());
    laf.drawTablePath (g, *this, drawnPath, area, lineThickness);

    if (auto* dp = draggedPoint.getComponent())
    {
        const auto text = getPointText (dp->x, dp->y);
        const int w = labelFont.getStringWidth (text) + 10;
        const int h = juce::roundToInt (labelFont.getHeight()) + 10;
        const juce::Point<float> at (dp->x * (float) getWidth(), (1.0f - dp->y) * (float) getHeight());
        // Centred on the point, with its top 20 pixels above it: a point at (100, 50) with a 60
        // wide label puts the box at (70, 30). Near a border the call below pushes it back inside.
        const juce::Rectangle<int> box (juce::roundToInt (at.x - (float) w * 0.5f), juce::roundToInt (at.y - 20.0f), w, h);
        laf.drawTableValueLabel (g, *this, labelFont, text, box.constrainedWithin (getLocalBounds()));
    }
}

void TableEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, so the points and the ruler can't cover the outline.
    if (isSelectedForCopyAndPaste())
    {
        g.setColour (juce::Colour (0x4C90FFB1));
        g.drawRect (getLocalBounds(), 1);
    }
}

void TableEditor::resized()
{
    ruler->setBounds (getLocalBounds());

    // Without an area every point would collapse onto one line or spot, so the old layout stays
    // until there is a real size.
    if (! getLocalBounds().isEmpty())
    {
        // The table's points are normalised, so making the components anew from them places them
        // for the new size without adding up rounding errors.
        createDragPoints();
        refreshGraph();
    }
}
} // namespace norvo
