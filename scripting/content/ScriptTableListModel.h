#pragma once

#include "engine/core/threading/KeptCalls.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "norvoscript/DebugableObjectBase.h"
#include "norvoscript/ScriptValueKeepers.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo
{
class MainController;
class Processor;

/** The data behind a viewport in table mode: the script's metadata, columns and rows, the
    events the table sends the script, sorting and the default drawing of rows and cells. The
    viewport and each of its table views hold it by counted reference.

    Threads: the script's setters run on the scripting thread (columns and callbacks only in
    onInit); the table's calls (painting, clicks, keys, header sorting), the timer and the
    deferred events run on the message thread. The metadata and columns are copies, so the
    script's later changes to its objects race no reader. The row arrays are never changed in place:
    setTableRowData and sorting swap in new arrays under the row lock, so a reader's copy stays
    whole. Columns, callbacks and the clicked cell sit under a spin lock, read as copies. The
    rows' objects are the script's own, so a cell edit reaches the script's data; the edit is
    written under the script lock. */
class ScriptTableListModel : public juce::TableListBoxModel,
                             public juce::ReferenceCountedObject,
                             public DebugableObjectBase,
                             public PooledUIUpdater::SimpleTimer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptTableListModel>;

    enum class CellType
    {
        Unknown = -1,
        Text,
        Button,
        Image,
        Slider,
        ComboBox,
        Hidden
    };

    /** The events of the table; the names are the "Type" texts the script receives. */
    enum class EventType
    {
        Slider,
        Button,
        ComboBox,
        Selection,
        Click,
        DoubleClick,
        ReturnKey,
        SpaceKey,
        SetValue,
        Undo,
        DeleteRow,
        None
    };

    static juce::String getEventName (EventType type);

    /** A column id (from 1; 0 for none) and a row (-1 for none). */
    struct CellPosition
    {
        int columnId = 0;
        int row = 0;

        bool operator== (const CellPosition& other) const noexcept { return columnId == other.columnId && row == other.row; }
        bool operator!= (const CellPosition& other) const noexcept { return ! (*this == other); }
    };

    /** What the drawing methods receive; the view sets the font, justification and colours
        from the viewport's properties. */
    struct LookAndFeelData
    {
        int sortColumnId = 0;
        bool sortForwards = true;
        juce::Font font { 14.0f, juce::Font::bold };
        juce::Justification justification { juce::Justification::centredLeft };
        juce::Colour textColour { 0x00000000 }, bgColour { 0x00000000 }, itemColour1 { 0x00000000 }, itemColour2 { 0x00000000 };
    };

    /** How rows and cells are drawn. A view's look-and-feel that offers these draws the table;
        the defaults fill rows and write the cell text. Message thread. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawTableRowBackground (juce::Graphics& g, const LookAndFeelData& d, int row, int width, int height, bool rowIsSelected, bool rowIsHovered);
        virtual void drawTableCell (juce::Graphics& g, const LookAndFeelData& d, const juce::String& text, int row, int columnIndex,
                                    int width, int height, bool rowIsSelected, bool cellIsClicked, bool cellIsHovered);

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (LookAndFeelMethods)
    };

    /** The keyboard and mouse of one table on the model: hover and clicked cells, the space and
        left and right arrow keys. The wrapper adds it to its table, the model owns it; it leaves
        the table when the model goes first. Message thread. */
    class TableRepainter : public juce::MouseListener,
                           public juce::KeyListener
    {
    public:
        TableRepainter (juce::TableListBox& table, ScriptTableListModel& model);
        ~TableRepainter() override;

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    private:
        void repaintRow (int row);

        juce::Component::SafePointer<juce::TableListBox> table;
        ScriptTableListModel& model;
    };

    /** The table's look-and-feel when the script gives none. */
    class DefaultLookAndFeel : public juce::LookAndFeel_V4,
                               public LookAndFeelMethods
    {
    };

    /** A column's header sizes: the width held between the minimum (at least 1) and, when set,
        the maximum (-1 for none). None is past what a screen shows (maxScreenPixels). */
    struct ColumnSize
    {
        int width = 0;
        int minWidth = 1;
        int maxWidth = -1;
    };

    static ColumnSize getColumnSize (const juce::var& column);

    /** The most pixels a list or table lays out along one axis. Its rows or columns, each at most
        maxScreenPixels, add up in an int: held to this, the sum and any position added to it stay
        far inside one. */
    static constexpr int maxLaidOutPixels = 1 << 30;

    /** How many of the rows a list lays out at that row height. */
    static int rowsThatFit (int numRows, int rowHeight) noexcept { return juce::jmin (numRows, maxLaidOutPixels / juce::jmax (1, rowHeight)); }

    /** The key set slider cells read their ranges with: 0 "patchgraph", 1 "ScriptComponent",
        2 "MidiAutomation", 3 "MidiAutomationFull". */
    static int getRangeIdSetIndex (const juce::String& name);

    /** A script number as an int; NaN, infinities and what is no number give the fallback. */
    static int toInt (const juce::var& v, int fallback);

    /** A cell value that is an object stands for its "Value", followed while it is one. */
    static juce::var resolveCellValue (const juce::var& cellValue);

    /** The comparison of two cell values without a script's: numbers by value, two texts as
        text; anything else compares equal. */
    static int compareByDefault (const juce::var& a, const juce::var& b);

    /** The metadata is the model's own, which nothing else changes. */
    ScriptTableListModel (Processor* owner, MainController* mc, const juce::var& metadata);
    ~ScriptTableListModel() override;

    //==============================================================================
    // What the viewport's script methods set. A failed result names what was wrong.

    juce::Result setTableColumns (const juce::var& columns);

    /** Shows the script's rows (the same objects), sorted again when a column sorts. */
    juce::Result setTableRowData (const juce::var& rows);

    /** A function of one argument hears every event; anything else changes nothing. */
    void setTableCallback (const juce::var& function);

    /** A function of two cell values returning below 0 when the first goes first; anything
        else brings the default comparison back. */
    void setTableSortFunction (const juce::var& function);

    /** Which events also set the viewport's value in multi-column mode. The names accepted
        before a bad one stay. */
    juce::Result setEventTypesForValueCallback (const juce::var& names);

    /** The position in the rows as given of the row shown at the index; -1 when there is none. */
    int getOriginalRowIndex (int displayedRow) const;

    /** Called with (column index from 0, row) for the events that set the viewport's value. */
    void setTableValueFunction (std::function<void (int, int)> f);

    void setTooltip (const juce::String& text);

    /** Drops the script functions before the script is compiled again. */
    void clearCallbacks();

    //==============================================================================
    const juce::var& getTableMetadata() const noexcept { return tableMetadata; }

    /** The metadata's "RowHeight" (from 1) and "HeaderHeight" (from 0), at most maxScreenPixels. */
    int getRowHeight() const;
    int getHeaderHeight() const;

    bool isMultiColumnMode() const;
    bool shouldCallbackOnSliderDrag() const;
    bool processesSpaceKey() const noexcept { return processSpaceKey; }
    int getSliderRangeIdSet() const noexcept { return sliderRangeIdSet; }

    juce::var getColumnMetadata() const;
    int getNumColumns() const;
    CellType getCellType (int columnIndex) const;
    juce::Array<int> getPeriodicRepaintColumns() const;
    juce::Array<EventType> getEventTypesForValueCallback() const;

    /** The rows in the order shown, and in the order the script gave them. */
    juce::var getRowData() const;
    juce::var getOriginalRowData() const;

    /** The row object's property that the column names; void outside the rows and columns. */
    juce::var getCellValue (int row, int columnIndex) const;

    CellPosition getLastClickedCell() const;
    CellPosition getHoverCell() const;

    /** Sends an event to the table callback: nothing without a live one. In multi-column mode
        asynchronous Selection and Click events wait for the message thread, where the last one
        is sent. The events the value callback hears then also set the viewport's value. */
    void sendCallback (int row, int columnId, const juce::var& value, EventType type, juce::NotificationType notification);

    //==============================================================================
    // What a table view reports besides the table's own calls. Message thread.

    /** A cell widget's new value: written into the row object, then sent as its event. While a
        script's thread holds the script lock past a brief wait, the edit is kept and written
        once the lock is free, and the events after it wait behind it. */
    void cellValueEdited (int row, int columnId, const juce::var& newValue, EventType type);

    /** The space key: a SpaceKey event for the clicked cell; false when the metadata does not
        ask for it, so the table gets the key. */
    bool spaceKeyPressed();

    /** Moves the clicked column by the step to the nearest column whose "Focus" holds and sends
        the row's Selection; the row to repaint. */
    int moveClickedColumn (int step);

    /** Whether the hover cell changed (the rows of both to repaint); outside multi-column mode
        only the row counts. */
    bool setHoverCell (CellPosition newHover);

    /** A press that no cell widget takes makes the hover cell the clicked one. */
    void takeHoverCellAsClicked();

    LookAndFeelData getLookAndFeelData() const;
    void setLookAndFeelData (const LookAndFeelData& d);

    /** The view's drawing, held weakly; the default drawing while it is null or gone. */
    void setCurrentLookAndFeel (LookAndFeelMethods* l) { currentLookAndFeel = l; }
    DefaultLookAndFeel& getDefaultLookAndFeel() noexcept { return defaultLookAndFeel; }

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    /** The cell widget of button, slider and combo-box columns: made once per shown cell, then
        reused with the row's value; none for text, image and hidden columns and empty cells.
        The widget writes its value into the row object and sends its event. */
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected, juce::Component* existing) override;

    /** How a combo-box column reads and writes its value: 0 "ID", 1 "Index", 2 "Text"; -1 for
        another name. */
    int getValueMode (int columnIndex) const;

    /** Gives the table a repainter, which the model keeps. */
    void addRepainter (juce::TableListBox& table);
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    juce::Identifier getObjectName() const override { return "TableModel"; }

    /** Tells the views which periodic columns to repaint. */
    void timerCallback() override;

    /** The views update their content when the rows change. */
    LambdaBroadcaster<int> tableRefreshBroadcaster;

    /** Carries the id of a column whose cells the views repaint. */
    LambdaBroadcaster<int> columnRepaintBroadcaster;

private:
    /** Message thread, inside the target: sends the event that multi-column mode held back. */
    void deliverPendingEvent();

    struct PendingEvent
    {
        int row = -1;
        int columnId = -1;
        juce::var value;
        EventType type = EventType::None;
    };

    juce::var getColumn (int columnIndex) const;
    juce::var getRow (int row) const;
    LookAndFeelMethods& getDrawing();
    std::unique_ptr<WeakCallbackHolder> makeHolder (const juce::var& function, int numArguments);
    // The rows sorted by the column's property; a script comparison runs under the script lock.
    juce::Array<juce::var> sortRows (const juce::Array<juce::var>& rows, const juce::String& id, bool forwards) const;
    void reportError (const juce::String& text) const;
    void deliverEvent (int row, int columnId, const juce::var& value, EventType type, juce::NotificationType notification);
    // Writes the edit into the row object under the script lock, had within the wait, and sends
    // its event; false when the lock was not had.
    bool writeEditedCell (const juce::var& rowValue, const juce::String& id, int row, int columnId, const juce::var& newValue, EventType type, int waitMs);
    // Sorts the shown rows, under the script lock had within the wait when the script compares;
    // false when the lock was not had.
    bool sortShownRows (int columnId, bool forwards, int waitMs);

    juce::WeakReference<Processor> processor;
    MainController* mainController = nullptr;
    const juce::var tableMetadata;
    int sliderRangeIdSet = 0;
    bool processSpaceKey = false;

    mutable SpinReadWriteLock rowLock;
    juce::var rowData, originalRowData;

    mutable juce::SpinLock stateLock;
    juce::var columnMetadata;
    juce::Array<CellType> cellTypes;
    juce::Array<int> periodicRepaintColumns;
    juce::Array<EventType> eventTypesForValueCallback { EventType::Click, EventType::DoubleClick, EventType::ReturnKey, EventType::SpaceKey };
    std::shared_ptr<WeakCallbackHolder> eventCallback, sortCallback;
    // The event callback's engine's list, which says whether that engine still lives.
    std::shared_ptr<ScriptValueKeepers> eventCallbackKeepers;
    // The keepers of the engine that made the model: its rows are dropped beside that engine's runs.
    std::shared_ptr<ScriptValueKeepers> engineKeepers;
    std::shared_ptr<std::function<void (int, int)>> tableValueFunction;
    juce::String tooltip;
    CellPosition lastClickedCell { 0, 0 };
    CellPosition hoverCell { 0, -1 };
    PendingEvent pendingEvent;
    std::atomic<int> sortColumnId { 0 };
    std::atomic<bool> sortForwards { true };

    LookAndFeelData lookAndFeelData;
    DefaultLookAndFeel defaultLookAndFeel;
    juce::OwnedArray<TableRepainter> repainters;
    juce::WeakReference<LookAndFeelMethods> currentLookAndFeel;

    // The cell edits and sorts kept for the script lock and the events behind them; they find the model
    // through the target, cleared first when it goes, which may be on the script's thread.
    const std::shared_ptr<KeptCalls> keptEdits = KeptCalls::create();
    LockedTarget<ScriptTableListModel> messageThreadTarget { *this };

    JUCE_DECLARE_NON_COPYABLE (ScriptTableListModel)
};
} // namespace norvo
