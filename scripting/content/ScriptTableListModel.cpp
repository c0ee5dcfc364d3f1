/*
 * Serves a script-defined table: the script sets columns, rows and callbacks, and a table view on
 * the message thread asks for cells, has them painted and reports clicks, keys, edits and sort
 * changes. The rows are held twice, in the order given and in the order shown, behind one
 * read-write lock. Columns, callbacks and the clicked and hovered cells share a spin lock, held
 * just long enough to copy or swap, so that no script code runs under it. User events go through
 * sendCallback to deliverEvent, which builds an event object and calls the script's function.
 * Message thread edits and sorts run as kept calls with a limited wait for the script lock.
 */
#include "scripting/content/ScriptTableListModel.h"
#include "scripting/api/WholeWalk.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/LockWithin.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/util/CheckedClone.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/content/TableModelKeys.h"
#include "ui/toolkit/ScreenLimits.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/interpreter/RootObject.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace norvo
{
namespace
{
namespace TK = TableModelKeys;

// Each name sits at the number of its EventType, and valueCallbackNames below is ordered the same
// way. An event type added to the enum needs an entry at the same place in both tables.
const char* const eventNames[] = { "Slider", "Button", "ComboBox", "Selection", "Click", "DoubleClick", "ReturnKey", "SpaceKey", "SetValue", "Undo", "DeleteRow" };
// cellTypeOf turns the position of a name straight into a CellType, so the order here has to
// follow the enum.
const char* const cellTypeNames[] = { "Text", "Button", "Image", "Slider", "ComboBox", "Hidden" };
const char* const rangeIdSetNames[] = { "patchgraph", "ScriptComponent", "MidiAutomation", "MidiAutomationFull" };

// The names setEventTypesForValueCallback takes; null where an event cannot be named there.
const char* const valueCallbackNames[] = { "SliderCallback", "ButtonCallback", nullptr, "Selection", "SingleClick", "DoubleClick", "ReturnKey", nullptr, "SetValue", "Undo", "DeleteRow" };

// var's own [] reads past the end of its array: this gives void outside it.
juce::var elementAt (const juce::var& list, int index)
{
    // getArray() is null for a var that holds no array, so a void list gives void as well. The
    // element is returned as a copy and does not depend on the list staying alive.
    const auto* a = list.getArray();
    return a != nullptr && juce::isPositiveAndBelow (index, a->size()) ? a->getReference (index) : juce::var();
}

// Bools count as numbers, texts do not, not even "12". A sort function may therefore answer true,
// which reads as 1, but an answer given as text counts as no answer.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

// NaN fails both comparisons and gives 0, so a sort function that answers NaN calls the two values
// equal.
int signOf (double d)
{
    return d < 0.0 ? -1 : (d > 0.0 ? 1 : 0);
}

// A column without a type shows text, while a type name that is not in the table gives Unknown.
// The comparison is case-sensitive: "Slider" is found, "slider" is Unknown.
ScriptTableListModel::CellType cellTypeOf (const juce::var& column)
{
    const auto name = column.getProperty (TK::Type, juce::String()).toString();

    if (name.isEmpty())
        return ScriptTableListModel::CellType::Text;

    for (int i = 0; i < (int) std::size (cellTypeNames); ++i)
        if (name == cellTypeNames[i])
            return (ScriptTableListModel::CellType) i;

    return ScriptTableListModel::CellType::Unknown;
}
} // namespace

juce::String ScriptTableListModel::getEventName (EventType type)
{
    const auto index = (int) type;
    return juce::isPositiveAndBelow (index, (int) std::size (eventNames)) ? juce::String (eventNames[index]) : juce::String();
}

ScriptTableListModel::ColumnSize ScriptTableListModel::getColumnSize (const juce::var& column)
{
    // The header adds the widths up in an int.
    const auto pixels = [] (const juce::var& v, int fallback) { return juce::jmin (toInt (v, fallback), (int) maxScreenPixels); };

    // The minimum wins over the maximum. Width 50 with MinWidth 80 and no MaxWidth gives 80; with
    // MaxWidth 60 the upper limit is raised to 80 first, because jlimit needs its lower bound to
    // be no larger than its upper one, and the width is again 80. A missing MinWidth counts as 1,
    // so no column gets a width of 0.
    ColumnSize s;
    s.width = pixels (column.getProperty (TK::Width, 0), 0);
    s.minWidth = juce::jmax (1, pixels (column.getProperty (TK::MinWidth, 0), 0));
    s.maxWidth = pixels (column.getProperty (TK::MaxWidth, -1), -1);

    if (s.maxWidth == -1)
        s.width = juce::jmax (s.width, s.minWidth);
    else
        s.width = juce::jlimit (s.minWidth, juce::jmax (s.maxWidth, s.minWidth), s.width);

    return s;
}

// Takes numbers, bools and texts; other values give the fallback. A text is read by var's own
// conversion, so "30" gives 30, and one that holds no number gives 0 rather than the fallback.
int ScriptTableListModel::toInt (const juce::var& v, int fallback)
{
    if (! isNumber (v) && ! v.isString())
        return fallback;

    const auto d = (double) v;
    // Limited while still a double, because casting a double that an int cannot hold is undefined:
    // 5e12 becomes 1000000000, and 2.7 is cut to 2. Infinity and NaN cannot be limited usefully
    // and give the fallback.
    return std::isfinite (d) ? (int) juce::jlimit (-1.0e9, 1.0e9, d) : fallback;
}

int ScriptTableListModel::getRangeIdSetIndex (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (rangeIdSetNames); ++i)
        if (name == rangeIdSetNames[i])
            return i;

    // An unknown name gives the same index as "patchgraph", the first entry.
    return 0;
}

// Unwraps nested cell objects: { Value: { Value: 5 } } takes two steps and gives 5. An object
// without that property gives void, and so does one that is still an object after 64 steps.
juce::var ScriptTableListModel::resolveCellValue (const juce::var& cellValue)
{
    auto v = cellValue;

    // A bounded walk: an object can hold itself as its own "Value".
    for (int depth = 0; v.getDynamicObject() != nullptr && depth < 64; ++depth)
        v = v.getProperty (TK::Value, juce::var());

    return v.getDynamicObject() != nullptr ? juce::var() : v;
}

// Two texts compare as text, so "10" comes before "9". If just one side is a text it is converted
// to a number, so 5 comes before "7". Void, objects and arrays count as equal to everything, which
// leaves their place to the sort.
int ScriptTableListModel::compareByDefault (const juce::var& a, const juce::var& b)
{
    const auto comparable = [] (const juce::var& v) { return isNumber (v) || v.isString(); };

    if (! comparable (a) || ! comparable (b))
        return 0;

    if (a.isString() && b.isString())
        return juce::jlimit (-1, 1, a.toString().compare (b.toString()));

    const auto da = (double) a;
    const auto db = (double) b;
    return da < db ? -1 : (da > db ? 1 : 0);
}

//==============================================================================
void ScriptTableListModel::LookAndFeelMethods::drawTableRowBackground (juce::Graphics& g, const LookAndFeelData& d, int row, int, int, bool rowIsSelected, bool)
{
    g.fillAll (d.bgColour);

    // Both greys are nearly transparent, with an alpha of 13 and 26 out of 255, so they add up: a
    // selected even row shows the stripe and the selection over the background colour.
    if (row % 2 == 0)
        g.fillAll (juce::Colour (0x0D808080));

    if (rowIsSelected)
        g.fillAll (juce::Colour (0x1A808080));
}

void ScriptTableListModel::LookAndFeelMethods::drawTableCell (juce::Graphics& g, const LookAndFeelData& d, const juce::String& text, int, int,
                                                              int width, int height, bool, bool, bool)
{
    g.setColour (d.textColour);
    g.setFont (d.font);
    // The text keeps 3 pixels free on each side. In a cell narrower than 6 pixels the width would
    // turn negative, so it stops at 0.
    g.drawText (text, juce::Rectangle<int> (3, 3, juce::jmax (0, width - 6), juce::jmax (0, height - 6)), d.justification, true);
}

//==============================================================================
ScriptTableListModel::ScriptTableListModel (Processor* owner, MainController* mc, const juce::var& metadata)
    : PooledUIUpdater::SimpleTimer (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr, false),
      processor (owner),
      mainController (mc),
      tableMetadata (metadata)
{
    // made by a run of the owner's engine, which stands meanwhile
    if (auto* engine = ScriptingObjects::getScriptEngineOf (owner))
        engineKeepers = engine->getValueKeepers();

    // Read once, here. The row height, the header height and the multi-column mode are looked up
    // in the metadata at each call instead.
    processSpaceKey = (bool) tableMetadata.getProperty (TK::ProcessSpaceKey, false);

    if (tableMetadata.hasProperty (TK::SliderRangeIdSet))
        sliderRangeIdSet = getRangeIdSetIndex (tableMetadata.getProperty (TK::SliderRangeIdSet, "patchgraph").toString());
}

ScriptTableListModel::~ScriptTableListModel()
{
    // The script lets go of its table on its own thread: a kept edit, a posted click and a tick
    // inside the repaints end first.
    messageThreadTarget.clear();
    leave();
    // The target is cleared and the timer left by now, so the rows can be dropped without taking
    // rowLock.
    dropScriptValue (originalRowData, engineKeepers);
    dropScriptValue (rowData, engineKeepers);
}

void ScriptTableListModel::reportError (const juce::String& text) const
{
    // Reached from a sort on the message thread: a script's builder may delete the module meanwhile.
    const ModuleJobGate::ScopedJob job (processor);

    if (mainController != nullptr)
        mainController->postConsoleMessage (text, ProcessorModelHost::ConsoleLevel::Normal, job.getModule());
}

// Gives null when the value holds no function to call. The callers treat that differently:
// setTableCallback keeps the callback it had, while setTableSortFunction stores the null, which
// brings compareByDefault back.
std::unique_ptr<WeakCallbackHolder> ScriptTableListModel::makeHolder (const juce::var& function, int numArguments)
{
    auto holder = std::make_unique<WeakCallbackHolder> (processor.get(), ScriptingObjects::getScriptEngineOf (processor.get()), function, numArguments);

    if (holder->isEmpty())
        return {};

    holder->keepCountedReference();
    return holder;
}

//==============================================================================
juce::Result ScriptTableListModel::setTableColumns (const juce::var& columns)
{
    juce::Array<CellType> types;
    juce::Array<int> periodic;
    const auto* list = columns.getArray();
    // Stays an empty array when the argument is no array. It is swapped in all the same, so such a
    // call clears the columns and then returns a failure, whereas a failed copy returns before
    // anything changes.
    juce::var copy { juce::Array<juce::var>() };

    // Columns that cannot be copied leave the table as it was.
    if (list != nullptr)
        if (const auto r = cloneChecked (forWholeWalk (columns), copy, "the column list"); r.failed())
            return r;

    for (int i = 0; list != nullptr && i < list->size(); ++i)
    {
        const auto& c = list->getReference (i);

        // A column that is no object keeps its place, so the ids of those after it stay.
        types.add (c.getDynamicObject() != nullptr ? cellTypeOf (c) : CellType::Unknown);

        // Column ids count from 1, so the column at index 0 is noted as 1. That leaves 0 free to
        // mean no column, as in sortColumnId.
        if ((bool) c.getProperty (TK::PeriodicRepaint, false))
            periodic.add (i + 1);
    }

    // Asked before the swap below, after which the local array holds the former columns.
    const bool repaintsPeriodically = ! periodic.isEmpty();

    // What was there before goes after the lock.
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        std::swap (columnMetadata, copy);
        cellTypes.swapWith (types);
        periodicRepaintColumns.swapWith (periodic);
    }

    startOrStop (repaintsPeriodically);
    return list != nullptr ? juce::Result::ok() : juce::Result::fail ("the table columns are not an array");
}

juce::Result ScriptTableListModel::setTableRowData (const juce::var& rows)
{
    const auto* list = rows.getArray();
    juce::Array<juce::var> original;

    // Copies the list but not the rows: the original list, the shown list and the script all refer
    // to the same row objects. A cell edit therefore shows in both lists, and getOriginalRowIndex
    // can find a shown row among the original ones.
    if (list != nullptr)
        original = *list;

    auto shown = original;

    // Sorted before it is shown, so no view paints the rows unsorted.
    if (const int column = sortColumnId.load(); column != 0)
        shown = sortRows (original, getColumn (column - 1).getProperty (TK::ID, juce::String()).toString(), sortForwards.load());

    juce::var originalBefore (std::move (original)), shownBefore (std::move (shown));
    {
        const SpinReadWriteLock::WriteScope ws (rowLock);
        std::swap (originalRowData, originalBefore);
        std::swap (rowData, shownBefore);
    }

    // The rows given before go outside the lock, one level at a time.
    dropScriptValue (originalBefore, engineKeepers);
    dropScriptValue (shownBefore, engineKeepers);

    tableRefreshBroadcaster.sendMessage (juce::sendNotificationAsync, -1);
    // A value that is no array has emptied the table by this point; the failure just tells the
    // caller.
    return list != nullptr ? juce::Result::ok() : juce::Result::fail ("the table rows are not an array");
}

void ScriptTableListModel::setTableCallback (const juce::var& function)
{
    std::shared_ptr<WeakCallbackHolder> holder = makeHolder (function, 1);

    if (holder == nullptr)
        return;

    auto* engine = ScriptingObjects::getScriptEngineOf (processor.get());
    auto keepers = engine != nullptr ? engine->getValueKeepers() : nullptr;
    holder->registerAsSource (this, "cellCallback");
    // Declared after the locals and so released before they are destroyed: the former holder and
    // keepers, swapped into those locals, are let go outside the spin lock. The setters below rely
    // on the same order.
    const juce::SpinLock::ScopedLockType sl (stateLock);
    std::swap (eventCallback, holder);
    std::swap (eventCallbackKeepers, keepers);
}

void ScriptTableListModel::setTableSortFunction (const juce::var& function)
{
    std::shared_ptr<WeakCallbackHolder> holder = makeHolder (function, 2);
    const juce::SpinLock::ScopedLockType sl (stateLock);
    std::swap (sortCallback, holder);
}

juce::Result ScriptTableListModel::setEventTypesForValueCallback (const juce::var& names)
{
    // The names are taken in order up to the first bad one, and what was accepted replaces the
    // former list even on failure. ["Selection", "Foo", "ReturnKey"] leaves just Selection set and
    // returns a failure that names "Foo". A value that is no array leaves the list empty.
    juce::Array<EventType> accepted;
    auto result = juce::Result::ok();

    juce::Array<juce::var> ordered;

    if (const auto* list = names.getArray())
    {
        for (const auto& n : SharedArrays::forWalk (*list, ordered))
        {
            const auto name = n.toString();
            const auto found = std::find_if (std::begin (valueCallbackNames), std::end (valueCallbackNames),
                                             [&name] (const char* known) { return known != nullptr && name == known; });

            if (found == std::end (valueCallbackNames))
            {
                result = juce::Result::fail ("unknown event type: " + name);
                break;
            }

            // The position is the event type. "SingleClick" stands at index 4, which is the event
            // that eventNames calls "Click".
            const auto type = (EventType) std::distance (std::begin (valueCallbackNames), found);

            // These come from the script or from cell widgets: the viewport's value does not follow them.
            if (type == EventType::Slider || type == EventType::Button || type == EventType::SetValue
                || type == EventType::Undo || type == EventType::DeleteRow)
            {
                result = juce::Result::fail ("illegal event type for value callback: " + name);
                break;
            }

            accepted.add (type);
        }
    }
    else
        result = juce::Result::fail ("event type list is not an array");

    const juce::SpinLock::ScopedLockType sl (stateLock);
    eventTypesForValueCallback.swapWith (accepted);
    return result;
}

// Searches the rows as given for the one shown at this place. With A, B, C given and C, A, B
// shown, row 0 gives 2. Row objects compare by identity, so rows with equal contents are told
// apart; an object given twice yields its first index. Without a match, or for a row outside the
// table, the answer is -1.
int ScriptTableListModel::getOriginalRowIndex (int displayedRow) const
{
    const auto shown = getRowData();
    const auto* original = getOriginalRowData().getArray();

    if (original == nullptr || shown.getArray() == nullptr || ! juce::isPositiveAndBelow (displayedRow, shown.size()))
        return -1;

    const auto& row = shown.getArray()->getReference (displayedRow);

    for (int i = 0; i < original->size(); ++i)
        if (original->getReference (i) == row)
            return i;

    return -1;
}

void ScriptTableListModel::setTableValueFunction (std::function<void (int, int)> f)
{
    // An empty function is stored as null, which is what deliverEvent tests for. It is shared so
    // that a delivery under way can finish with its own copy while another function is set.
    auto shared = f ? std::make_shared<std::function<void (int, int)>> (std::move (f)) : nullptr;
    const juce::SpinLock::ScopedLockType sl (stateLock);
    std::swap (tableValueFunction, shared);
}

void ScriptTableListModel::setTooltip (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    tooltip = text;
}

void ScriptTableListModel::clearCallbacks()
{
    // A delivery or sort that has already copied a holder keeps it alive and runs to its end;
    // later ones find null.
    std::shared_ptr<WeakCallbackHolder> event, sort;
    std::shared_ptr<ScriptValueKeepers> keepers;
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        event.swap (eventCallback);
        sort.swap (sortCallback);
        keepers.swap (eventCallbackKeepers);
    }
}

//==============================================================================
bool ScriptTableListModel::isMultiColumnMode() const
{
    return (bool) tableMetadata.getProperty (TK::MultiColumnMode, false);
}

bool ScriptTableListModel::shouldCallbackOnSliderDrag() const
{
    return (bool) tableMetadata.getProperty (TK::CallbackOnSliderDrag, true);
}

// The copy shares its array with the model. That is sound without the lock because setTableColumns
// swaps in a new array and does not alter the old one, so a reader keeps a consistent list.
// getRowData and getOriginalRowData work the same way, though the row objects inside can still
// change.
juce::var ScriptTableListModel::getColumnMetadata() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return columnMetadata;
}

juce::var ScriptTableListModel::getColumn (int columnIndex) const
{
    return elementAt (getColumnMetadata(), columnIndex);
}

int ScriptTableListModel::getNumColumns() const
{
    return getColumnMetadata().size();
}

ScriptTableListModel::CellType ScriptTableListModel::getCellType (int columnIndex) const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return juce::isPositiveAndBelow (columnIndex, cellTypes.size()) ? cellTypes[columnIndex] : CellType::Unknown;
}

juce::Array<int> ScriptTableListModel::getPeriodicRepaintColumns() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return periodicRepaintColumns;
}

juce::Array<ScriptTableListModel::EventType> ScriptTableListModel::getEventTypesForValueCallback() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return eventTypesForValueCallback;
}

juce::var ScriptTableListModel::getRowData() const
{
    const SpinReadWriteLock::ReadScope rs (rowLock);
    return rowData;
}

juce::var ScriptTableListModel::getOriginalRowData() const
{
    const SpinReadWriteLock::ReadScope rs (rowLock);
    return originalRowData;
}

juce::var ScriptTableListModel::getRow (int row) const
{
    return elementAt (getRowData(), row);
}

juce::var ScriptTableListModel::getCellValue (int row, int columnIndex) const
{
    const auto id = getColumn (columnIndex).getProperty (TK::ID, juce::String()).toString();

    // Void stands for a column without an ID, a row outside the table or a row without that
    // property. paintCell and cellClicked both take it as a cell that is not there.
    if (id.isEmpty())
        return {};

    return getRow (row).getProperty (id, juce::var());
}

ScriptTableListModel::CellPosition ScriptTableListModel::getLastClickedCell() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return lastClickedCell;
}

ScriptTableListModel::CellPosition ScriptTableListModel::getHoverCell() const
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return hoverCell;
}

//==============================================================================
void ScriptTableListModel::sendCallback (int row, int columnId, const juce::var& value, EventType type, juce::NotificationType notification)
{
    // While an edit or a sort is kept, later events of the message thread queue behind it; sent
    // directly, a click could reach the script before the edit that came first. Other threads
    // deliver at once.
    if (! juce::MessageManager::existsAndIsCurrentThread() || ! keptEdits->hasKept())
    {
        deliverEvent (row, columnId, value, type, notification);
        return;
    }

    keptEdits->run (
        [target = messageThreadTarget.getHandle(), row, columnId, value, type, notification] (int) {
            target.call ([&] (ScriptTableListModel& m) { m.deliverEvent (row, columnId, value, type, notification); });
            return true;
        },
        0);
}

void ScriptTableListModel::deliverEvent (int row, int columnId, const juce::var& value, EventType type, juce::NotificationType notification)
{
    std::shared_ptr<WeakCallbackHolder> callback;
    std::shared_ptr<ScriptValueKeepers> keepers;
    std::shared_ptr<std::function<void (int, int)>> valueFunction;
    bool followsValue = false;
    {
        // The script's function may call back into this model, and a setter would then wait for a
        // spin lock its own thread already holds. So everything needed is copied here and used
        // after the lock.
        const juce::SpinLock::ScopedLockType sl (stateLock);
        callback = eventCallback;
        keepers = eventCallbackKeepers;
        valueFunction = tableValueFunction;
        followsValue = eventTypesForValueCallback.contains (type);
    }

    // A recompile on the script's thread replaces the module's engine, and the old engine deletes
    // the function as it goes: the function is asked for only while that engine lives, and a
    // module being deleted hears nothing.
    const auto isLive = [&] {
        bool live = false;

        if (callback != nullptr && keepers != nullptr)
            keepers->whileEngineLives ([&] { live = ! callback->isEmpty(); });

        return live && ModuleJobGate::peek (processor) != nullptr;
    };

    // With no live script callback the event ends here: the value function is not called and the
    // clicked cell stays as it is.
    if (! isLive())
        return;

    // One mouse click brings a Selection and a Click: the script hears only the last.
    if (isMultiColumnMode() && (type == EventType::Selection || type == EventType::Click) && notification == juce::sendNotificationAsync)
    {
        {
            const juce::SpinLock::ScopedLockType sl (stateLock);
            pendingEvent = { row, columnId, value, type };
        }

        // Through the target: the model may go on the script's thread, which waits for a delivery
        // inside it, and one that comes later finds it gone.
        juce::MessageManager::callAsync ([target = messageThreadTarget.getHandle()] {
            target.call ([] (ScriptTableListModel& m) { m.deliverPendingEvent(); });
        });
        return;
    }

    auto eventValue = value;

    if (type == EventType::SetValue || type == EventType::Undo)
    {
        {
            const juce::SpinLock::ScopedLockType sl (stateLock);

            if (lastClickedCell == CellPosition { columnId, row })
                return;

            // The column comes first in a CellPosition, but the row comes first in a PendingEvent.
            // A SetValue or Undo for the cell that is already the clicked one has returned above,
            // so the script does not hear it twice.
            lastClickedCell = { columnId, row };
        }

        const auto rows = getRowData();

        // These two events carry the whole row, as clicks do. For a row outside the table the
        // value passed in is kept.
        if (rows.isArray() && juce::isPositiveAndBelow (row, rows.size()))
            eventValue = elementAt (rows, row);
    }

    auto* event = new juce::DynamicObject();
    event->setProperty (TK::Type, getEventName (type));
    event->setProperty (TK::rowIndex, row);

    // Ids count from 1, so id 2 reads the column at index 1. An event with column 0 or -1, such as
    // a deleted row or a click on the background, goes out without this property.
    if (const auto columns = getColumnMetadata(); columnId >= 1 && columnId <= columns.size())
        event->setProperty (TK::columnID, elementAt (columns, columnId - 1).getProperty (TK::ID, juce::var()));

    event->setProperty (TK::value, eventValue);
    callback->callWithSingleArgument (juce::var (event));

    // Called after the script has had the event, with the column's index first and counted from 0:
    // column id 3 in row 5 arrives as (2, 5).
    if (followsValue && valueFunction != nullptr)
        (*valueFunction) (columnId - 1, row);
}

void ScriptTableListModel::deliverPendingEvent()
{
    PendingEvent e;
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        // Each event posts one call but they share one slot. After a Selection and a Click the
        // slot holds the Click; the first call takes it and leaves an empty event, and the second
        // finds type None and does nothing.
        std::swap (e, pendingEvent);
    }

    // Sent as sync because deliverEvent puts async selections and clicks back into the slot, which
    // would post them again without end.
    if (e.type != EventType::None)
        sendCallback (e.row, e.columnId, e.value, e.type, juce::sendNotificationSync);
}

void ScriptTableListModel::timerCallback()
{
    if (columnRepaintBroadcaster.getNumListeners() == 0)
        return;

    for (const auto column : getPeriodicRepaintColumns())
        columnRepaintBroadcaster.sendMessage (juce::sendNotificationSync, column);
}

//==============================================================================
void ScriptTableListModel::cellValueEdited (int row, int columnId, const juce::var& newValue, EventType type)
{
    // The row object and the column's ID are fetched at the time of the edit. If the write is kept
    // and the table is sorted meanwhile, it still reaches the row the user edited, not whichever
    // row has moved to that number.
    const auto id = getColumn (columnId - 1).getProperty (TK::ID, juce::String()).toString();
    const auto rowValue = elementAt (getRowData(), row);

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        writeEditedCell (rowValue, id, row, columnId, newValue, type, -1);
        return;
    }

    // The message thread waits for the script lock only briefly: a script's thread that holds it
    // may wait for the message thread. The wait inside the target is bounded, so a model going
    // on the script's thread meanwhile waits for it at most that long.
    keptEdits->run (
        [target = messageThreadTarget.getHandle(), rowValue, id, row, columnId, newValue, type] (int waitMs) {
            // Starts as true so that a model that is already gone counts as done. It becomes false
            // when the script lock was not had in time, which asks for another try.
            bool written = true;
            target.call ([&] (ScriptTableListModel& m) { written = m.writeEditedCell (rowValue, id, row, columnId, newValue, type, waitMs); });
            return written;
        },
        KeptCalls::gestureWaitMs);
}

// A row that is no object, or a column without an ID, is not written, but its event is still sent.
bool ScriptTableListModel::writeEditedCell (const juce::var& rowValue, const juce::String& id, int row, int columnId, const juce::var& newValue, EventType type, int waitMs)
{
    if (auto* rowObject = rowValue.getDynamicObject(); rowObject != nullptr && id.isNotEmpty())
    {
        // The object is the script's: it is written where the script runs nothing at the time.
        const ModuleJobGate::ScopedJob job (processor);
        std::optional<LockWithin> scriptLock;

        if (mainController != nullptr)
        {
            scriptLock.emplace (*mainController, LockHelpers::Type::ScriptLock, waitMs);

            // Nothing has been written or sent yet, so a later try can repeat the whole method
            // without the script hearing the edit twice.
            if (! scriptLock->mayGoOn())
                return false;
        }

        const ScriptingObjects::ScopedScriptValueChange change (mainController, job.getModule());
        rowObject->setProperty (id, newValue);
    }

    // The script lock and the module job ended with the block above, so the event is delivered
    // without this method holding either.
    deliverEvent (row, columnId, newValue, type, juce::sendNotificationAsync);
    return true;
}

bool ScriptTableListModel::spaceKeyPressed()
{
    if (! processSpaceKey)
        return false;

    const auto clicked = getLastClickedCell();
    sendCallback (clicked.row, clicked.columnId, getRow (clicked.row), EventType::SpaceKey, juce::sendNotificationAsync);
    return true;
}

// Walks from the clicked column in the direction of step to the next one that takes the focus.
// With column 2 of three set to Focus false, step 1 goes from 1 to 3. It does not wrap: with no
// such column left the clicked one stays. A step of 0 has to skip the loop, which would not end
// otherwise.
int ScriptTableListModel::moveClickedColumn (int step)
{
    const auto columns = getColumnMetadata();
    const auto clicked = getLastClickedCell();
    auto column = clicked.columnId;

    for (int id = clicked.columnId + step; step != 0 && id >= 1 && id <= columns.size(); id += step)
    {
        if ((bool) elementAt (columns, id - 1).getProperty (TK::Focus, true))
        {
            column = id;
            break;
        }
    }

    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        // The row is set to -1 so that selectedRowsChanged sees a change; it puts the real row
        // back and sends the Selection. If no row was clicked, -1 equals -1 and just the column
        // moves.
        lastClickedCell = { column, -1 };
    }

    // The row counts as newly selected, so the script hears the new column.
    selectedRowsChanged (clicked.row);
    return clicked.row;
}

bool ScriptTableListModel::setHoverCell (CellPosition newHover)
{
    // Outside multi-column mode a whole row is hovered as one. With the column folded to 0, moving
    // sideways within a row is no change and returns false.
    if (! isMultiColumnMode())
        newHover.columnId = 0;

    const juce::SpinLock::ScopedLockType sl (stateLock);

    if (hoverCell == newHover)
        return false;

    hoverCell = newHover;
    return true;
}

void ScriptTableListModel::takeHoverCellAsClicked()
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    lastClickedCell = hoverCell;
}

// The sort column and direction are filled in from the live values at each call, so those passed
// to setLookAndFeelData have no effect.
ScriptTableListModel::LookAndFeelData ScriptTableListModel::getLookAndFeelData() const
{
    auto d = lookAndFeelData;
    d.sortColumnId = sortColumnId.load();
    d.sortForwards = sortForwards.load();
    return d;
}

void ScriptTableListModel::setLookAndFeelData (const LookAndFeelData& d)
{
    lookAndFeelData = d;
}

ScriptTableListModel::LookAndFeelMethods& ScriptTableListModel::getDrawing()
{
    auto* l = currentLookAndFeel.get();
    return l != nullptr ? *l : defaultLookAndFeel;
}

//==============================================================================
int ScriptTableListModel::getRowHeight() const
{
    // A row is at least 1 pixel high, so 0 or -5 become 1, while the header below may have a
    // height of 0.
    return juce::jlimit (1, (int) maxScreenPixels, toInt (tableMetadata.getProperty (TK::RowHeight, 20), 20));
}

int ScriptTableListModel::getHeaderHeight() const
{
    return juce::jlimit (0, (int) maxScreenPixels, toInt (tableMetadata.getProperty (TK::HeaderHeight, 24), 24));
}

int ScriptTableListModel::getNumRows()
{
    const auto rows = getRowData();
    return rows.isArray() ? rowsThatFit (rows.size(), getRowHeight()) : 0;
}

void ScriptTableListModel::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected)
{
    getDrawing().drawTableRowBackground (g, getLookAndFeelData(), row, width, height, rowIsSelected, row == getHoverCell().row);
}

void ScriptTableListModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    const auto v = getCellValue (row, columnId - 1);

    if (v.isVoid() || v.isUndefined())
        return;

    const auto hover = getHoverCell();
    const bool clicked = getLastClickedCell() == CellPosition { columnId, row };
    const bool hovered = row == hover.row && (columnId == hover.columnId || ! isMultiColumnMode());
    // The drawing gets the column's index, counted from 0, while the comparisons above use the id,
    // counted from 1.
    getDrawing().drawTableCell (g, getLookAndFeelData(), resolveCellValue (v).toString(), row, columnId - 1, width, height, rowIsSelected, clicked, hovered);
}

void ScriptTableListModel::cellClicked (int row, int columnId, const juce::MouseEvent&)
{
    const auto v = getCellValue (row, columnId - 1);

    if (v.isVoid() || v.isUndefined())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        // Set before the event goes out. A selectedRowsChanged that follows for the same row then
        // finds it unchanged and sends no Selection of its own.
        lastClickedCell = { columnId, row };
    }

    sendCallback (row, columnId, getRow (row), EventType::Click, juce::sendNotificationAsync);
}

void ScriptTableListModel::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        lastClickedCell = { columnId, row };
    }

    sendCallback (row, columnId, getRow (row), EventType::DoubleClick, juce::sendNotificationAsync);
}

void ScriptTableListModel::backgroundClicked (const juce::MouseEvent&)
{
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        lastClickedCell = { 0, 0 };
    }

    // Row -1 and an empty array tell the script that no row is meant.
    sendCallback (-1, -1, juce::var (juce::Array<juce::var>()), EventType::Selection, juce::sendNotificationAsync);
}

void ScriptTableListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Stored before the sort, which may be kept for later: rows set in the meantime are already
    // sorted by the new column in setTableRowData.
    sortColumnId = newSortColumnId;
    sortForwards = isForwards;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        sortShownRows (newSortColumnId, isForwards, -1);
        return;
    }

    // A script's comparison runs under the script lock, waited for only briefly here, as a cell
    // edit's write is.
    keptEdits->run (
        [target = messageThreadTarget.getHandle(), newSortColumnId, isForwards] (int waitMs) {
            bool sorted = true;
            target.call ([&] (ScriptTableListModel& m) { sorted = m.sortShownRows (newSortColumnId, isForwards, waitMs); });
            return sorted;
        },
        KeptCalls::gestureWaitMs);
}

bool ScriptTableListModel::sortShownRows (int columnId, bool forwards, int waitMs)
{
    // The script's comparison may clear the content, and this model with it: what follows the
    // sort reaches the model through its target, and drops beside its engine's runs through a copy.
    const auto target = messageThreadTarget.getHandle();
    const auto keepers = engineKeepers;
    const auto id = getColumn (columnId - 1).getProperty (TK::ID, juce::String()).toString();
    const auto rows = getRowData();

    // Rows that are no array have size 0 and leave here too, so rows.getArray() is not null
    // further down.
    if (rows.size() < 2)
        return true;

    bool byScript = false;
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        byScript = sortCallback != nullptr;
    }

    // Declared outside the block so that the script lock is released before rowLock is taken; the
    // two are not held together here.
    juce::var sorted;
    {
        std::optional<LockWithin> scriptLock;

        // sortRows asks for the script lock without a time limit, so the limited wait has to
        // succeed here first. The default comparison runs no script and needs no lock.
        if (byScript && mainController != nullptr)
        {
            scriptLock.emplace (*mainController, LockHelpers::Type::ScriptLock, waitMs);

            if (! scriptLock->mayGoOn())
                return false;
        }

        sorted = sortRows (*rows.getArray(), id, forwards);
    }

    // Equal array pointers mean unchanged rows: the local copy still holds the sorted-from array,
    // so no new array can have its address. Afterwards the local result is either the former list
    // or an unused one, and is dropped below outside the lock.
    target.call ([&] (ScriptTableListModel& m) {
        const SpinReadWriteLock::WriteScope ws (m.rowLock);

        // Rows the script set while this sorted are kept; the next sort takes them.
        if (m.rowData.getArray() == rows.getArray())
            std::swap (m.rowData, sorted);
    });

    dropScriptValue (sorted, keepers);
    return true;
}

// Sorts row numbers by their keys and then picks the rows in that order. Keys 30, 10, 20 start as
// order 0, 1, 2 and end as 1, 2, 0. Without a column ID all keys are void and compare as equal by
// default.
juce::Array<juce::var> ScriptTableListModel::sortRows (const juce::Array<juce::var>& rows, const juce::String& id, bool forwards) const
{
    const auto target = messageThreadTarget.getHandle();
    std::shared_ptr<WeakCallbackHolder> callback;
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);
        callback = sortCallback;
    }

    // Each key is read once, before the first comparison, so a sort function that changes cells
    // while it runs does not change the values being compared.
    std::vector<juce::var> keys;
    keys.reserve ((size_t) rows.size());
    juce::Array<juce::var> order;
    order.ensureStorageAllocated (rows.size());

    for (int i = 0; i < rows.size(); ++i)
    {
        keys.push_back (id.isNotEmpty() ? rows.getReference (i).getProperty (id, juce::var()) : juce::var());
        order.add (i);
    }

    std::optional<LockHelpers::SafeLock> scriptLock;

    if (callback != nullptr && mainController != nullptr)
        scriptLock.emplace (*mainController, LockHelpers::Type::ScriptLock);

    juce::String firstError;

    // Captures locals and not the model, which a script's comparison may delete. The local holder
    // keeps the function's wrapper alive even if the sort function is replaced meanwhile.
    const auto compare = [&callback, &firstError] (const juce::var& a, const juce::var& b) {
        if (callback == nullptr)
            return compareByDefault (a, b);

        const juce::var args[2] = { a, b };
        juce::var result;

        // The sort goes on after a failed call, so just the first message is kept; otherwise one
        // broken function could report an error for each comparison.
        if (const auto r = callback->callSync (args, 2, &result); r.failed() && firstError.isEmpty())
            firstError = r.getErrorMessage();

        // The sign is taken from the double, so an answer of 0.5 still means greater; a cast to
        // int would make it 0. An answer that is no number counts as equal.
        return isNumber (result) ? signOf ((double) result) : 0;
    };

    // The row numbers are sorted by a merge that checks every index against its run, so a script
    // comparison that answers inconsistently still gives each row exactly once.
    script::mergeSort (order, [&compare, &keys, forwards] (const juce::var& a, const juce::var& b) {
        const auto& keyA = keys[(size_t) (int) a];
        const auto& keyB = keys[(size_t) (int) b];
        // Sorting backwards swaps the arguments instead of negating the answer. Two equal keys are
        // then not less than each other in either direction, as the merge expects.
        return forwards ? compare (keyA, keyB) < 0 : compare (keyB, keyA) < 0;
    });

    if (firstError.isNotEmpty())
        target.call ([&firstError] (ScriptTableListModel& m) { m.reportError ("The table's sort function failed: " + firstError); });

    juce::Array<juce::var> sorted;
    sorted.ensureStorageAllocated (rows.size());

    for (const auto& index : order)
        sorted.add (rows.getReference ((int) index));

    return sorted;
}

int ScriptTableListModel::getColumnAutoSizeWidth (int columnId)
{
    // Without a MaxWidth the limit is 10000, cut to maxScreenPixels. In getColumnSize the missing
    // value is -1 instead and stands for no limit.
    return juce::jmin (toInt (getColumn (columnId - 1).getProperty (TK::MaxWidth, 10000), 10000), (int) maxScreenPixels);
}

juce::String ScriptTableListModel::getCellTooltip (int, int)
{
    const juce::SpinLock::ScopedLockType sl (stateLock);
    return tooltip;
}

void ScriptTableListModel::selectedRowsChanged (int lastRowSelected)
{
    CellPosition clicked;
    {
        const juce::SpinLock::ScopedLockType sl (stateLock);

        if (lastRowSelected == lastClickedCell.row)
            return;

        // Just the row is replaced; the column stays that of the last click and goes out with the
        // event, since a selection has no column of its own.
        lastClickedCell.row = lastRowSelected;
        clicked = lastClickedCell;
    }

    // A cleared selection is remembered but not sent. Selecting row 4, clearing it and selecting
    // row 4 again therefore sends two events, as the -1 in between makes the row new.
    if (lastRowSelected == -1)
        return;

    sendCallback (lastRowSelected, clicked.columnId, getRow (lastRowSelected), EventType::Selection, juce::sendNotificationAsync);
}

void ScriptTableListModel::deleteKeyPressed (int lastRowSelected)
{
    // The model removes nothing itself: the script gets the row and decides. Column 0 leaves the
    // event without a column ID.
    sendCallback (lastRowSelected, 0, getRow (lastRowSelected), EventType::DeleteRow, juce::sendNotificationAsync);
}

void ScriptTableListModel::returnKeyPressed (int lastRowSelected)
{
    sendCallback (lastRowSelected, getLastClickedCell().columnId, getRow (lastRowSelected), EventType::ReturnKey, juce::sendNotificationAsync);
}
} // namespace norvo
