/*
 * Keeps a scrollable control's state for its views and gives its script the table calls. The
 * script's changes enter through the property setter, which caches the item lines and broadcasts
 * the scroll position before the base class stores the property; a user's scrolling comes back
 * through setPositionFromScrollBar and is stored without a message. setTableMode builds a table
 * model and publishes it under a spin lock, and the other table methods and the views fetch a
 * counted reference to it. A cell chosen in the table returns as a [column, row] value through
 * setValue, which fires the model's callback by way of an undoable step and then stores the value.
 */
#include "scripting/content/ScriptedViewport.h"
#include "scripting/api/WholeWalk.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/content/ComponentMethods.h"
#include "scripting/content/TableModelKeys.h"
#include "scripting/content/graphics/GraphicsConverters.h"

#include <cmath>
#include <optional>

namespace norvo
{
namespace ScriptingApi
{
namespace
{
using namespace ComponentMethods;
using Model = ScriptTableListModel;

const char* const needsTableMode = "You need to call setTableMode first";
const char* const needsOnInit = "Table Metadata must be set in the onInit callback";

// A position that is no number stays one: the views leave that axis where it is.
double positionOf (const juce::var& v)
{
    return (double) v;
}
} // namespace

// The table methods: the onInit-only ones check where the script runs, the others only that
// the table exists. Errors go to the console and the call does nothing.
struct Content::ScriptedViewport::TableMethods
{
    // Prefixes the message with the control's name so the console shows which viewport it came
    // from. Once the content is gone there is nowhere to report to and the message is dropped.
    static void report (ScriptedViewport& v, const juce::String& text)
    {
        if (auto* c = v.getContent())
            c->reportScriptError (v.getName().toString() + ": " + text);
    }

    // Reads the flag that also permits adding components: prepareForRecompile sets it and
    // endInitialisation clears it. A viewport whose content is gone counts as outside onInit, so
    // the guarded calls are refused.
    static bool inOnInit (ScriptedViewport& v)
    {
        auto* c = v.getContent();
        return c != nullptr && c->allowComponentCreation;
    }

    // Turns a model's refusal into a console message; a successful result prints nothing.
    static void reportFailure (ScriptedViewport& v, const juce::Result& r)
    {
        if (r.failed())
            report (v, r.getErrorMessage());
    }

    // The functions capture nothing and work on the viewport handed to them. Each fetches the
    // model anew on every call, so a table replaced by a second setTableMode is the one that later
    // calls reach.
    static void add (ScriptedViewport& v)
    {
        addMethod (v, "setTableMode", [] (ScriptedViewport& s, const Args& a) {
            if (! inOnInit (s))
                report (s, needsOnInit);
            else
                s.setTableMode (arg (a, 0));

            return juce::var();
        });

        addMethod (v, "setTableColumns", [] (ScriptedViewport& s, const Args& a) {
            if (! inOnInit (s))
                report (s, needsOnInit);
            else if (auto m = s.getTableModel())
                reportFailure (s, m->setTableColumns (arg (a, 0)));
            else
                report (s, needsTableMode);

            return juce::var();
        });

        addMethod (v, "setTableRowData", [] (ScriptedViewport& s, const Args& a) {
            if (auto m = s.getTableModel())
                reportFailure (s, m->setTableRowData (arg (a, 0)));
            else
                report (s, needsTableMode);

            return juce::var();
        });

        // Checks for the table before the place of the call, so a script that never called
        // setTableMode is told of that first, even outside onInit.
        addMethod (v, "setTableCallback", [] (ScriptedViewport& s, const Args& a) {
            if (auto m = s.getTableModel(); m == nullptr)
                report (s, needsTableMode);
            else if (! inOnInit (s))
                report (s, "Table callback must be set in the onInit callback");
            else
                m->setTableCallback (arg (a, 0));

            return juce::var();
        });

        // An argument that toInt can't read becomes row -1, and -1 is also the answer when there
        // is no table, so the script gets a number in either case.
        addMethod (v, "getOriginalRowIndex", [] (ScriptedViewport& s, const Args& a) {
            if (auto m = s.getTableModel())
                return juce::var (m->getOriginalRowIndex (Model::toInt (arg (a, 0), -1)));

            report (s, needsTableMode);
            return juce::var (-1);
        });

        addMethod (v, "setTableSortFunction", [] (ScriptedViewport& s, const Args& a) {
            if (auto m = s.getTableModel())
                m->setTableSortFunction (arg (a, 0));
            else
                report (s, needsTableMode);

            return juce::var();
        });

        addMethod (v, "setEventTypesForValueCallback", [] (ScriptedViewport& s, const Args& a) {
            if (auto m = s.getTableModel())
                reportFailure (s, m->setEventTypesForValueCallback (arg (a, 0)));
            else
                report (s, needsTableMode);

            return juce::var();
        });
    }
};

// The defaults go in before anything is read back, because the item lines and the scroll position
// below are taken from the properties. The table methods are added before the connections are read
// from the tree.
Content::ScriptedViewport::ScriptedViewport (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    deactivatedProperties.addIfNotAlreadyThere (ContentKeys::macroControl);

    setDefaultProperty (ContentKeys::scrollBarThickness, 16.0);
    setDefaultProperty (ContentKeys::autoHide, true);
    setDefaultProperty (ContentKeys::useList, false);
    setDefaultProperty (ContentKeys::viewPositionX, 0.0);
    setDefaultProperty (ContentKeys::viewPositionY, 0.0);
    setDefaultProperty (ContentKeys::items, juce::String());
    setDefaultProperty (ContentKeys::fontName, "Arial");
    setDefaultProperty (ContentKeys::fontSize, 13.0);
    setDefaultProperty (ContentKeys::fontStyle, "plain");
    setDefaultProperty (ContentKeys::alignment, "centred");
    setDefaultProperty (ContentKeys::width, 200);
    setDefaultProperty (ContentKeys::height, 100);
    setDefaultProperty (ContentKeys::defaultValue, 0);

    deactivateDefaultProperties();

    // A viewport rebuilt from a stored tree shows its stored rows.
    currentItems = juce::StringArray::fromLines (getScriptObjectProperty (ContentKeys::items).toString());
    positionBroadcaster.sendMessage (juce::dontSendNotification, positionOf (getScriptObjectProperty (ContentKeys::viewPositionX)),
                                     positionOf (getScriptObjectProperty (ContentKeys::viewPositionY)));

    TableMethods::add (*this);
    initConnectionsFromTree();
}

Content::ScriptedViewport::~ScriptedViewport()
{
    // Declared ahead of the lock: locals are destroyed in reverse order, so the lock opens before
    // this reference is dropped.
    ScriptTableListModel::Ptr released;

    // Released after the lock: the last reference deletes the model.
    const juce::SpinLock::ScopedLockType sl (modelLock);
    std::swap (released, tableModel);
}

void Content::ScriptedViewport::deactivateDefaultProperties()
{
    deactivatedProperties.addIfNotAlreadyThere (ContentKeys::max);
    deactivatedProperties.addIfNotAlreadyThere (ContentKeys::min);
}

// Lines of white space are skipped, so an option's index can differ from its row in the list: "A",
// an empty line and "B" give two options but three rows. A line that is kept goes in as written,
// with its outer spaces.
ValueToTextConverter Content::ScriptedViewport::getValueToTextConverter() const
{
    ValueToTextConverter c;
    c.active = true;
    c.stepSize = 0.01;

    for (const auto& line : getCurrentItems())
        if (line.trim().isNotEmpty())
            c.itemList.add (line);

    return c;
}

// The default is passed on as a plain integer, never as an array, so a reset doesn't enter the
// cell selection branch of setValue even in table mode.
void Content::ScriptedViewport::resetValueToDefault()
{
    setValue (Model::toInt (getScriptObjectProperty (ContentKeys::defaultValue), 0));
}

// A position message carries both axes, so the axis that did not change is read from its stored
// property: setting viewPositionX to 0.5 while viewPositionY holds 0.25 sends (0.5, 0.25). The
// base class call comes last and runs for each id, since the branches only update what is derived
// from the property.
void Content::ScriptedViewport::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    if (id == ContentKeys::items)
    {
        // The text is split before the lock is taken, and the old lines, swapped into this local,
        // are freed after it opens. A reader in getCurrentItems therefore waits for no more than
        // the swap.
        auto lines = juce::StringArray::fromLines (newValue.toString());
        const juce::SpinLock::ScopedLockType sl (itemLock);
        currentItems.swapWith (lines);
    }
    else if (id == ContentKeys::viewPositionX)
        positionBroadcaster.sendMessage (juce::sendNotificationAsync, positionOf (newValue), positionOf (getScriptObjectProperty (ContentKeys::viewPositionY)));
    else if (id == ContentKeys::viewPositionY)
        positionBroadcaster.sendMessage (juce::sendNotificationAsync, positionOf (getScriptObjectProperty (ContentKeys::viewPositionX)), positionOf (newValue));

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

juce::Array<Content::ScriptComponent::LinkProperty> Content::ScriptedViewport::getLinkProperties() const
{
    auto list = ScriptComponent::getLinkProperties();
    list.add ({ ContentKeys::items, juce::var::undefined() });
    list.add ({ ContentKeys::useList, juce::var::undefined() });
    return list;
}

juce::StringArray Content::ScriptedViewport::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::fontName)
    {
        auto names = withCustomFontNames ({ "Default", "Oxygen", "Source Code Pro" });
        names.addArray (juce::Font::findAllTypefaceNames());
        return names;
    }

    if (id == ContentKeys::fontStyle)
        return juce::Font::findAllTypefaceStyles ("Arial");

    if (id == ContentKeys::alignment)
        return getJustificationNames();

    return ScriptComponent::getOptionsFor (id);
}

// The model is fetched first and cleared without modelLock held, so its clearCallbacks can take as
// long as it needs without a reader spinning meanwhile.
void Content::ScriptedViewport::resetCallbacks()
{
    if (auto m = getTableModel())
        m->clearCallbacks();

    ScriptComponent::resetCallbacks();
}

// The event for the cell goes out before the base class stores the value. Without a table, or with
// a value that is not an array of exactly two, only the storing happens.
void Content::ScriptedViewport::setValue (const juce::var& newValue)
{
    const auto model = getTableModel();

    if (model != nullptr && newValue.isArray() && newValue.size() == 2)
    {
        // Must be read before the base class call at the end overwrites it, since it supplies the
        // cell that undo returns to. With [1, 4] stored and [2, 0] coming in, the step goes from
        // column 1, row 4 to column 2, row 0; a stored plain number gives -1, -1, which means no
        // cell.
        const auto current = getValue();
        const bool hadCell = current.isArray() && current.size() >= 2;
        UndoableTableSelection step (*this, hadCell ? Model::toInt (current[0], -1) : -1, hadCell ? Model::toInt (current[1], -1) : -1,
                                     Model::toInt (newValue[0], -1), Model::toInt (newValue[1], -1));
        // The view's clicks come on the message thread, the script's values on its own; there a
        // builder may delete the module, and its engine, meanwhile.
        const HeldContent c (*this);
        auto* mc = c ? c->getMainController() : nullptr;
        std::optional<ScopedControlUndo> history;

        if (mc != nullptr && (bool) getScriptObjectProperty (ContentKeys::useUndoManager))
            history.emplace (*mc);

        // The undo history takes ownership of what it performs, so it gets a copy on the heap.
        // Without a history the local step runs once and is gone at the end of the block.
        if (history.has_value() && history->get() != nullptr)
            (*history)->perform (new UndoableTableSelection (step));
        else
            step.perform();
    }

    ScriptComponent::setValue (newValue);
}

// A table model wins over the "useList" property, so a script that sets both gets the table.
Content::ScriptedViewport::ViewMode Content::ScriptedViewport::getViewMode() const
{
    if (getTableModel() != nullptr)
        return ViewMode::Table;

    return (bool) getScriptObjectProperty (ContentKeys::useList) ? ViewMode::List : ViewMode::Plain;
}

juce::StringArray Content::ScriptedViewport::getCurrentItems() const
{
    const juce::SpinLock::ScopedLockType sl (itemLock);
    return currentItems;
}

// The reference is counted while the lock is held, so a caller can go on using the model after
// setTableMode has put another in its place.
ScriptTableListModel::Ptr Content::ScriptedViewport::getTableModel() const
{
    const juce::SpinLock::ScopedLockType sl (modelLock);
    return tableModel;
}

// The model gets its metadata, tooltip and value function before it is published at the end, so a
// view never meets one that is half set up. Bad metadata is reported but does not stop the call: a
// table is made with defaults, and the viewport is in table mode afterwards.
void Content::ScriptedViewport::setTableMode (const juce::var& metadata)
{
    auto* c = getContent();

    if (c == nullptr)
        return;

    if (! metadata.isObject())
        TableMethods::report (*this, "the table metadata is not an object: the table takes its defaults");

    // The model's own copy: the script may change its object while the views read the model's.
    juce::var copy;

    if (const auto r = cloneChecked (forWholeWalk (metadata), copy, "the table metadata"); r.failed())
        TableMethods::report (*this, r.getErrorMessage() + ": the table takes its defaults");

    ScriptTableListModel::Ptr model = new ScriptTableListModel (c->getProcessor(), c->getMainController(), copy);
    model->setTooltip (getScriptObjectProperty (ContentKeys::tooltip).toString());

    if (model->isMultiColumnMode())
    {
        auto* engine = ScriptingObjects::getScriptEngineOf (c->getProcessor());
        auto keepers = engine != nullptr ? engine->getValueKeepers() : nullptr;

        // A recompile lets the viewport go with the old engine's values, on the script's thread:
        // the message thread counts it where that release waits, and sets the value outside.
        model->setTableValueFunction ([weak = juce::WeakReference<ScriptComponent> (this), keepers] (int column, int row) {
            // Stays null when there are no keepers, when the engine is already gone or when the
            // viewport was deleted; the selection is then dropped. Otherwise this reference keeps
            // the viewport alive through the setValue below.
            ScriptComponent::Ptr v;

            if (keepers != nullptr)
                keepers->whileEngineLives ([&] { v = weak.get(); });

            if (v != nullptr)
                v->setValue (juce::Array<juce::var> { column, row });
        });
    }

    // The replaced model, if there was one, lands in the local, which was declared before the lock
    // and so lets go of it after the lock has opened.
    const juce::SpinLock::ScopedLockType sl (modelLock);
    std::swap (tableModel, model);
}

// The position is a share of the hidden part, not of the whole content: with content 1000 wide in
// a view of 200, 0.5 scrolls to 400 and 1 to 800. Content smaller than the view gives a negative
// product, which is raised to 0.
void Content::ScriptedViewport::scrollToPosition (juce::Viewport& viewport, double x, double y)
{
    auto* viewed = viewport.getViewedComponent();

    if (viewed == nullptr)
        return;

    // Far past either end saturates there, so the viewport stops at its end; the product of a
    // large position and the range would wrap as an int.
    const auto along = [] (double normalised, int content, int visible, int current) {
        if (std::isnan (normalised))
            return current;

        return juce::jmax (0, saturatingRound<int> (normalised * (double) (content - visible)));
    };

    viewport.setViewPosition (along (x, viewed->getWidth(), viewport.getWidth(), viewport.getViewPositionX()),
                              along (y, viewed->getHeight(), viewport.getHeight(), viewport.getViewPositionY()));
}

// Converts the bar's range back to a share of the hidden part: a start of 150 in a total of 500
// with 200 visible gives 150 / 300 = 0.5.
void Content::ScriptedViewport::setPositionFromScrollBar (bool isVertical, double rangeStart, double totalLength, double visibleLength)
{
    // Guards the division below against a zero or negative divisor. Written as a negation so that
    // a length that is NaN is turned away as well.
    if (! (totalLength > visibleLength))
        return;

    const auto p = juce::jlimit (0.0, 1.0, rangeStart / (totalLength - visibleLength));
    auto x = positionOf (getScriptObjectProperty (ContentKeys::viewPositionX));
    auto y = positionOf (getScriptObjectProperty (ContentKeys::viewPositionY));
    (isVertical ? y : x) = p;

    positionBroadcaster.sendMessage (juce::dontSendNotification, x, y);
    // Uses the plain setter on purpose: the one with a change message would broadcast the position
    // back to the views that have just scrolled. Only the moved axis is written.
    setScriptObjectProperty (isVertical ? ContentKeys::viewPositionY : ContentKeys::viewPositionX, p);
}
} // namespace ScriptingApi

//==============================================================================
UndoableTableSelection::UndoableTableSelection (ScriptingApi::Content::ScriptedViewport& v, int oldC, int oldR, int newC, int newR)
    : oldColumn (oldC), oldRow (oldR), newColumn (newC), newRow (newR), viewport (&v)
{
}

// Asks the viewport on each use instead of keeping the model, so a step that has waited in the
// history acts on the table the viewport has now. The cast holds because the constructor accepts
// nothing but a ScriptedViewport.
ScriptTableListModel::Ptr UndoableTableSelection::getModel() const
{
    return static_cast<ScriptingApi::Content::ScriptedViewport&> (*viewport).getTableModel();
}

// Answering false tells juce's UndoManager that the step did not happen, and it doesn't keep it.
bool UndoableTableSelection::perform()
{
    auto model = getModel();

    if (model == nullptr)
        return false;

    // The callback counts columns from one higher than the step does: column 0 is sent as 1. The
    // same shift applies in undo.
    model->sendCallback (newRow, newColumn + 1, true, ScriptTableListModel::EventType::SetValue, juce::sendNotificationAsync);
    return true;
}

// Answers true even when there is nothing to send or the table is gone, because juce's UndoManager
// clears its whole history when an undo fails.
bool UndoableTableSelection::undo()
{
    if (oldColumn == -1 && oldRow == -1)
        return true;

    if (auto model = getModel())
        model->sendCallback (oldRow, oldColumn + 1, true, ScriptTableListModel::EventType::Undo, juce::sendNotificationAsync);

    return true;
}
} // namespace norvo
