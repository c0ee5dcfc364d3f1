#pragma once

#include "engine/data/Table.h"
#include "ui/toolkit/widgets/CopyPasteTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class MainController;

/** The on-screen editor of a table's curve: a click adds a point, a drag moves it, a secondary
    click or a double click deletes it and a right-button drag bends the segment under the mouse.
    The editor keeps its own drag points and writes them back to the table after each change; the
    table's changes made elsewhere rebuild them. Edits go through the table's undo manager, one
    undo step per gesture. Drawing goes through TableEditor::LookAndFeelMethods.
    Message thread; the table's events may come from any thread and are handed over to it. */
class TableEditor : public juce::Component,
                    public juce::SettableTooltipClient,
                    public CopyPasteTarget,
                    public Table::Listener,
                    public ComplexDataUIBase::EditorBase
{
public:
    enum ColourIds
    {
        bgColour = 0x400,
        lineColour,
        fillColour,
        rulerColour,
        labelTextColour,
        labelBackgroundColour
    };

    /** The drawing of the editor, its points and its ruler. Any look-and-feel may implement it; one
        that does not leaves the editor with its own default look. The defaults come in two styles,
        chosen by the editor's flat-design flag. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual bool shouldClosePath() { return true; }
        virtual void drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, double rulerPosition);
        virtual void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness);
        virtual void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> tablePoint, bool isEdge, bool isHover,
                                     bool isDragged);
        virtual void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                                     double rulerPosition);
        virtual void drawTableValueLabel (juce::Graphics& g, TableEditor& te, juce::Font f, const juce::String& text,
                                          juce::Rectangle<int> textBox);
    };

    /** The editor's own look: the framework's plus the default table drawing. */
    class NorvoTableLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    };

    /** Told about point drags; script components pass them on to their callbacks. */
    class EditListener
    {
    public:
        virtual ~EditListener() = default;

        virtual void dragStarted (juce::Point<int> position, float x, float y) {}
        virtual void dragEnded() {}
        virtual void pointDragged (juce::Point<int> position, float x, float y) {}
        virtual void curveChanged (juce::Point<int> position, float curveValue) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (EditListener)
    };

    /** Without a table the editor edits one of its own; an undo manager given here becomes the
        edited table's. */
    explicit TableEditor (juce::UndoManager* undoManager = nullptr, Table* table = nullptr);

    /** The editor's undo steps go into the instance's control history, under the script lock
        that history is kept under (ScopedControlUndo), instead of the edited table's undo
        manager. The controller outlives the editor. */
    void useControlHistoryOf (MainController* mc) noexcept { controlHistory = mc; }
    ~TableEditor() override;

    void setEditedTable (Table* newTable);
    // Null for a table nobody but this editor holds any longer.
    Table* getEditedTable() const { return isHeldOnlyHere() ? nullptr : editedTable.get(); }

    /** Only a table is taken; another kind of object changes nothing. */
    void setEditedObject (ComplexDataUIBase* object) override;

    void addEditListener (EditListener* l);
    void removeEditListener (EditListener* l);

    /** Normalised x positions that new and dragged points snap to from within 10 pixels. */
    void setSnapValues (const juce::Array<float>& newSnapValues) { snapValues = newSnapValues; }

    void setUseFlatDesign (bool shouldUseFlatDesign);
    bool isUsingFlatDesign() const noexcept { return flatDesign; }

    void setLineThickness (float newThickness);
    float getLineThickness() const noexcept { return lineThickness; }

    void setShowValueLabel (bool shouldShow) noexcept { showValueLabel = shouldShow; }
    bool isShowingValueLabel() const noexcept { return showValueLabel; }

    /** The dragged point's label: the table's axis texts, " | " between them. */
    juce::String getPointText (float x, float y) const;

    double getRulerPosition() const noexcept;
    const juce::Path& getDrawnPath() const noexcept { return drawnPath; }

    /** The span between the two points around the mouse, over the full height; empty while the
        mouse is away or over a point. */
    juce::Rectangle<int> getHoveredSegment() const noexcept { return hoveredSegment; }

    /** The look-and-feel's drawing, or the editor's own when it has none. */
    LookAndFeelMethods& getTableLookAndFeel();

    juce::String getObjectTypeName() override { return "Table Data"; }
    void copyAction() override;
    void pasteAction() override;

    void displayIndexChanged (float newIndex) override;
    void graphHasChanged (int pointIndex) override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    class DragPoint;
    class Ruler;
    class TableAction;

    bool isHeldOnlyHere() const { return editedTable != nullptr && editedTable != ownTable.get() && editedTable->getReferenceCount() == 1; }
    void createDragPoints();
    void refreshGraph();

    // Positions are normalised, y upwards; edits with undo go through the table's undo manager.
    DragPoint* insertDragPoint (float x, float y, float curve, bool isStart, bool isEnd);
    void addPoint (juce::Point<float> position, float curve, bool useUndo);
    void removeDragPoint (DragPoint* dp, bool useUndo);

    // The point's index once the points are sorted again; -1 for an index outside the points.
    int moveDragPoint (int index, juce::Point<float> position, bool useUndo);
    void setPointCurve (int index, float curve, bool useUndo);

    // The index of the right point of the segment whose points' left edges enclose x; -1 for none.
    int findSegmentAt (int x) const;

    // The inner point at the position, the one added last when several are there.
    DragPoint* findInnerPointAt (juce::Point<float> position) const;
    DragPoint* findPointUnderMouse (juce::Point<int> position) const;

    juce::Point<float> toNormalised (juce::Point<int> position) const;
    void updateDragPointBounds (DragPoint& dp);
    void updateTable (bool refreshLookupTable);
    void setRulerPosition (float newPosition);
    int snapX (int x) const;
    bool ignoresMouse (const juce::MouseEvent& e) const;
    juce::UndoManager* getUndoManager() const;
    // Runs f with the history the editor's steps go into, under its lock; false without one.
    bool withUndoManager (const std::function<void (juce::UndoManager&)>& f) const;
    // False when a listener deleted the editor inside its call: the caller touches it no more.
    bool sendToListeners (const std::function<void (EditListener&)>& f);

    NorvoTableLookAndFeel ownLookAndFeel;
    // Shared with a call under way, which a listener may end by deleting the editor.
    std::shared_ptr<juce::CriticalSection> listenerLock = std::make_shared<juce::CriticalSection>();
    juce::Array<juce::WeakReference<EditListener>> editListeners;
    // Held while shown: a script's builder or a data slot may let go of it on another thread
    // while this reads it. A table only the editor still holds is let go at the next paint.
    Table::Ptr editedTable;
    MainController* controlHistory = nullptr;
    SampleLookupTable::Ptr ownTable;
    float lastCurveDragY = 0.0f;
    juce::Font labelFont;
    juce::Path drawnPath;
    juce::Rectangle<int> hoveredSegment;
    juce::OwnedArray<DragPoint> dragPoints;
    juce::Component::SafePointer<DragPoint> draggedPoint;
    std::unique_ptr<Ruler> ruler;
    bool flatDesign = false;
    bool showValueLabel = true;
    float lineThickness = 2.0f;
    juce::Array<float> snapValues;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TableEditor)
};
} // namespace norvo
