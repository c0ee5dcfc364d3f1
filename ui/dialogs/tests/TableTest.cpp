/*
 * Builds small dialogs from JSON, each holding one table, and drives that table by direct calls:
 * rebuilding it, clicking its cells and reading back rows, selection, stored value and reported
 * events. A script function is bound on the dialog's state under the name used in the page's
 * "Code" or "FilterFunction". Binding happens after the dialog is built, so tests that filter call
 * postInit again to have the rows read through the bound function. Selection changes at once, but
 * events are posted, so the message loop has to run before a test can look at them. Shown row and
 * row in Items are kept apart throughout, since a filter makes them differ.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/KeptAnswer.h"
#include "ui/dialogs/elements/Table.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopFor;
namespace F = multipage::factory;
namespace PC = simple_css::PseudoClass;

// The properties text is pasted straight after "ID": "tab", so it has to be empty or start with a
// comma. The globalState text must be a complete JSON object. The table ends up at Children[0],
// Children[0] of the page, the path by which the export is read below.
juce::var tablePage (const juce::String& properties, const juce::String& globalState = "{}")
{
    return juce::JSON::parse (R"({"GlobalState": )" + globalState + R"(, "Children": [{"Type": "List", "Children": [{"Type": "Table", "ID": "tab")"
                              + properties + "}]}]}");
}

// Records each call of the script function "f" as an ID and an event text under the same index.
struct Events
{
    // The bound function keeps a pointer to this object, so it must not be copied or moved to
    // another place while the state can still call "f".
    void bind (multipage::State& s)
    {
        s.bindFunction ("f", [this] (const juce::var::NativeFunctionArgs& a) {
            ids.add (a.arguments[0].toString());
            // The event is kept as JSON on a single line, so the tests can compare it with one
            // string; the order of its properties therefore counts too.
            events.add (juce::JSON::toString (a.arguments[1], true));
            return juce::var();
        });
    }

    juce::StringArray ids, events;
};

// Takes the row first, while JUCE's getCellComponent takes the column id first. Rows count from 0
// and column ids from 1. The result is null when the list has no component for that cell yet or it
// is of another type, so callers run the message loop first and check it.
F::Table::CellComponent* cellAt (F::Table& t, int row, int columnId)
{
    return dynamic_cast<F::Table::CellComponent*> (t.table.getCellComponent (columnId, row));
}

// Press position and current position are the same and the drag flag is false, so the event reads
// as a plain single click near the top left corner of the component.
juce::MouseEvent mouseOn (juce::Component& c, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { 2.0f, 2.0f }, now, 1, false };
}

// The table's handler hears of events once the list is through: this runs what was posted so far.
void deliverPostedEvents()
{
    // A fatal assertion in a helper returns from the helper alone: the calling test is marked as
    // failed but goes on.
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
}

// Press and release go directly to the cell, with no real mouse. The row is selected when this
// returns, while its event still waits for deliverPostedEvents.
void clickCell (F::Table::CellComponent& cell)
{
    cell.mouseDown (mouseOn (cell, juce::ModifierKeys::leftButtonModifier));
    cell.mouseUp (mouseOn (cell));
}
} // namespace

// Percentages are taken of a table width of 400, so 50% gives 200. The cases show widths held
// between 10 and 1000, with 100 as the default width and 30 as the default minimum.
TEST (TableTest, AColumnLineGivesItsNameAndSizesLimitedAndPercentOfTheTableWidth)
{
    struct Case
    {
        const char* line;
        const char* name;
        // A maxWidth of -1 means no upper limit, as in JUCE's table header; a negative max-width
        // in the line ends up as this too.
        int width, minWidth, maxWidth;
    };

    // A width that is not a number ends at the lower limit of 10, not at the default of 100.
    // Quotes protect a semicolon in a name and are then removed, and an unknown key such as colour
    // is passed over. In the last case 2000000000% of 400 is 8000000000, more than a 32-bit int
    // can hold, so the limit has to be applied before the conversion.
    const Case cases[] = {
        { "name:First;width:50%", "First", 200, 30, -1 },
        { "width: 5", "", 10, 30, -1 },
        { "width:5000", "", 1000, 30, -1 },
        { "min-width:-3;max-width:-3", "", 100, 0, -1 },
        { "max-width:2000;min-width: 40", "", 100, 40, 1000 },
        { "name:'a;b' ;width:abc;colour:red", "a;b", 10, 30, -1 },
        { "name: \"Quoted\"", "Quoted", 100, 30, -1 },
        // A percentage past what a width can be is the largest width, never a wrapped one.
        { "width:2000000000%;max-width:2000000000%;min-width:-2000000000%", "", 1000, 0, 1000 },
    };

    for (const auto& c : cases)
    {
        const auto info = F::Table::parseColumn (c.line, 400);
        EXPECT_EQ (info.name, c.name) << c.line;
        EXPECT_EQ (info.width, c.width) << c.line;
        EXPECT_EQ (info.minWidth, c.minWidth) << c.line;
        EXPECT_EQ (info.maxWidth, c.maxWidth) << c.line;
    }
}

TEST (TableTest, ColumnsAndRowsComeFromTheDescriptionAndValueModeIsAddedForTheExport)
{
    // Inside the raw string \n is still a JSON escape, and the parser turns it into a line break.
    // Both texts end with one, which gives an empty third column and an empty third row.
    ShownDialog d (tablePage (R"(, "Columns": "name:Name\nname:Size\n", "Items": "Kick | 12\n'a|b' | 3\n", "EmptyText": "Nothing")"));
    auto* t = d.find<F::Table> ("tab");
    ASSERT_NE (t, nullptr);

    // It fills the page it is on, and the list fills it.
    EXPECT_GE (t->getX(), 0);
    EXPECT_LE (t->getRight(), t->getParentWidth());
    EXPECT_GT (t->getWidth(), t->getParentWidth() / 2);
    EXPECT_EQ (t->table.getWidth(), t->getWidth());

    auto& header = t->table.getHeader();
    ASSERT_EQ (header.getNumColumns (true), 3);
    EXPECT_EQ (header.getColumnName (1), "Name");
    EXPECT_EQ (header.getColumnName (3), "");

    ASSERT_EQ (t->getNumRows(), 3);
    // getCellText takes the column id, from 1, and then the row, from 0. Spaces around the bar are
    // trimmed. Quotes keep a bar inside a cell but, unlike those of a column name, stay in the
    // text. A missing cell or a row past the end gives empty text.
    EXPECT_EQ (t->getCellText (1, 0), "Kick");
    EXPECT_EQ (t->getCellText (2, 0), "12");
    EXPECT_EQ (t->getCellText (1, 1), "'a|b'");
    EXPECT_EQ (t->getCellText (1, 2), "");
    EXPECT_EQ (t->getCellText (3, 0), "");
    EXPECT_EQ (t->getCellText (1, 7), "");
    // The description has no ValueMode, so the "Row" found here was written into it by the table.
    EXPECT_EQ (d.dialog->exportAsJSON()["Children"][0]["Children"][0]["ValueMode"].toString(), "Row");

    // The first and last shown cells of a row carry first-child and last-child.
    t->table.updateContent();
    runMessageLoopFor (50);
    auto* first = cellAt (*t, 0, 1);
    auto* last = cellAt (*t, 0, 3);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (last, nullptr);
    EXPECT_TRUE ((bool) first->getProperties()["first-child"]);
    EXPECT_FALSE ((bool) first->getProperties()["last-child"]);
    EXPECT_TRUE ((bool) last->getProperties()["last-child"]);

    // A script's new text is read again when the element is updated.
    t->infoObject.getDynamicObject()->setProperty (multipage::DialogKeys::Items, "Snare | 9");
    t->postInit();
    ASSERT_EQ (t->getNumRows(), 1);
    EXPECT_EQ (t->getCellText (1, 0), "Snare");

    // An array of rows is taken as it is.
    ShownDialog a (tablePage (R"(, "Columns": "name:A", "Items": [["x", 1], "not a row"])"));
    auto* ta = a.find<F::Table> ("tab");
    // The entry that is not an array still counts as a row, with empty cells, so the rows after
    // such an entry would keep their index in Items.
    ASSERT_EQ (ta->getNumRows(), 2);
    EXPECT_EQ (ta->getCellText (1, 0), "x");
    EXPECT_EQ (ta->getCellText (1, 1), "");
}

TEST (TableTest, AFilteredSelectionStoresTheRowInItemsAndTheCheckedMarkFollowsItWhenTheFilterChanges)
{
    ShownDialog d (tablePage (R"(, "Columns": "name:A", "Items": "zero\none\ntwo", "SelectOnClick": true,
                                 "FilterFunction": "{BIND::filter}", "Code": "{BIND::f}")"));
    Events events;
    events.bind (*d.state);
    bool hideFirst = true;
    // The first argument is the row's index in Items and true keeps the row. With hideFirst set,
    // index 0 gives false and drops "zero", while 1 and 2 pass. The flag is captured by reference,
    // so changing it takes effect at the next postInit.
    d.state->bindFunction ("filter", [&] (const juce::var::NativeFunctionArgs& a) { return juce::var (! hideFirst || (int) a.arguments[0] != 0); });

    auto* t = d.find<F::Table> ("tab");
    ASSERT_NE (t, nullptr);
    t->postInit();
    ASSERT_EQ (t->getNumRows(), 2);
    EXPECT_EQ (t->getCellText (1, 0), "one");

    runMessageLoopFor (50);
    auto* cell = cellAt (*t, 0, 1);
    ASSERT_NE (cell, nullptr);
    clickCell (*cell);
    deliverPostedEvents();

    // The click was on shown row 0, but "one" is at index 1 in Items, and that index is what gets
    // stored. The event carries both numbers; its column is -1 because a selection concerns the
    // whole row.
    EXPECT_EQ ((int) d.state->getGlobalState()["tab"], 1);
    ASSERT_EQ (events.events.size(), 1);
    EXPECT_EQ (events.ids[0], "tab");
    EXPECT_EQ (events.events[0], R"({"eventType": "select", "row": 0, "originalRow": 1, "column": -1})");
    EXPECT_EQ (t->getRowState (0) & PC::Checked, PC::Checked);

    // The same row clicked again sends nothing.
    clickCell (*cell);
    deliverPostedEvents();
    EXPECT_EQ (events.events.size(), 1);

    // Without the filter, "one" is the second row: the mark and the selection move with it,
    // and the moved selection is reported like any other, once the rebuild is through.
    hideFirst = false;
    t->postInit();
    ASSERT_EQ (t->getNumRows(), 3);
    EXPECT_EQ (t->getRowState (0) & PC::Checked, 0);
    EXPECT_EQ (t->getRowState (1) & PC::Checked, PC::Checked);
    EXPECT_TRUE (t->table.isRowSelected (1));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return events.events.size() == 2; }));
    EXPECT_EQ (events.events[1], R"({"eventType": "select", "row": 1, "originalRow": 1, "column": -1})");

    // A rebuild that leaves the selection where it was has nothing to report.
    t->postInit();
    EXPECT_TRUE (t->table.isRowSelected (1));
    deliverPostedEvents();
    EXPECT_EQ (events.events.size(), 2);
}

TEST (TableTest, DoubleClickReturnAndBackgroundClicksSendTheirEventsAndWriteAsTheModeSays)
{
    struct Case
    {
        const char* properties;
        // An empty list means the events are not compared, except in the "Cells" case, where none
        // may arrive.
        juce::StringArray events;
        // The JSON text of the stored value; an empty string means that the global state must have
        // no "tab" property.
        const char* stored;
    };

    // The clicked cell has column id 2, and the double click reports it as column 1, counted from
    // 0. The background click deselects, which is reported as row -1. With SelectOnClick that -1
    // replaces the stored value; without it the 1 stays.
    const Case cases[] = {
        { "", { R"({"eventType": "select", "row": 1, "originalRow": 1, "column": -1})", R"({"eventType": "dblclick", "row": 1, "originalRow": 1, "column": 1})", R"({"eventType": "keydown", "row": 1, "originalRow": 1, "column": -1})", R"({"eventType": "select", "row": -1, "originalRow": -1, "column": -1})" }, "1" },
        { R"(, "SelectOnClick": true)", {}, "-1" },
        { R"(, "ValueMode": "Cells")", {}, "" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (tablePage (R"(, "Columns": "name:A\nname:B", "Items": "a|1\nb|2", "Code": "{BIND::f}")" + juce::String (c.properties)));
        Events events;
        events.bind (*d.state);
        auto* t = d.find<F::Table> ("tab");
        ASSERT_NE (t, nullptr);
        runMessageLoopFor (50);

        auto* cell = cellAt (*t, 1, 2);
        ASSERT_NE (cell, nullptr);
        clickCell (*cell);
        cell->mouseDoubleClick (mouseOn (*cell));
        // The selected row can be read here although no event has been delivered yet, because the
        // click has already changed the selection.
        t->returnKeyPressed (t->table.getLastRowSelected());
        t->backgroundClicked (mouseOn (*t));
        deliverPostedEvents();

        EXPECT_FALSE (t->table.isRowSelected (1));

        if (! c.events.isEmpty())
        {
            EXPECT_EQ (events.events, c.events);
        }
        else if (juce::String (c.properties).contains ("Cells"))
        {
            EXPECT_TRUE (events.events.isEmpty());
        }

        if (*c.stored == 0)
        {
            EXPECT_FALSE (d.state->getGlobalState().hasProperty ("tab")) << c.properties;
        }
        else
        {
            EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["tab"]), c.stored) << c.properties;
        }
    }
}

TEST (TableTest, AFilterThatIsNotBoundShowsEveryRowAndLogsNothingAndOnlyAnIntMarksARow)
{
    // The stored value starts as the string "1", which must not mark row 1; further down the int 1
    // does and the double 1.0 does not.
    ShownDialog d (tablePage (R"(, "Columns": "name:A", "Items": "a\nb", "FilterFunction": "{BIND::missing}")", R"({"tab": "1"})"));
    LogRecorder log (*d.state);
    auto* t = d.find<F::Table> ("tab");
    ASSERT_NE (t, nullptr);
    t->postInit();
    EXPECT_EQ (t->getNumRows(), 2);
    EXPECT_EQ (log.count (multipage::ActionEvent), 0);

    EXPECT_EQ (t->getRowState (1) & PC::Checked, 0);
    // The mark is worked out from the global state when getRowState is called, so no rebuild is
    // needed between these changes.
    d.state->getGlobalState().getDynamicObject()->setProperty ("tab", 1);
    EXPECT_EQ (t->getRowState (1) & PC::Checked, PC::Checked);
    d.state->getGlobalState().getDynamicObject()->setProperty ("tab", 1.0);
    EXPECT_EQ (t->getRowState (1) & PC::Checked, 0);
}

// A filter whose answer comes later (its call was kept while the script was busy) lets its row
// pass until the answer comes, and the row takes it then; answers to an earlier rebuild change
// nothing.
TEST (TableTest, AFiltersLaterAnswerPassesTheRowUntilItComesAndOnlyTheLastRebuildTakesIt)
{
    ShownDialog d (tablePage (R"(, "Columns": "name:A", "Items": "a\nb\nc", "FilterFunction": "{BIND::keep}")"));
    std::vector<multipage::KeptAnswer::Ptr> later;
    d.state->bindFunction ("keep", [&] (const juce::var::NativeFunctionArgs&) {
        later.push_back (new multipage::KeptAnswer());
        // Returning the kept answer in place of a bool tells the table that the decision is still
        // open; the test holds a reference so that it can answer later.
        return juce::var (later.back().get());
    });

    auto* t = d.find<F::Table> ("tab");
    ASSERT_NE (t, nullptr);
    t->postInit();
    ASSERT_EQ (later.size(), 3u);
    EXPECT_EQ (t->getNumRows(), 3);

    // Answering false removes "b" at once, without another postInit, and "c" moves up to row 1.
    later[1]->answer (false);
    ASSERT_EQ (t->getNumRows(), 2);
    EXPECT_EQ (t->getCellText (1, 1), "c");

    // Emptying the list lets the next size check count just the calls of the new rebuild, while
    // the old answers stay alive to be answered late.
    const auto earlier = std::exchange (later, {});
    t->postInit();
    ASSERT_EQ (later.size(), 3u);
    earlier[0]->answer (false);
    earlier[2]->answer (false);
    EXPECT_EQ (t->getNumRows(), 3);

    later[2]->answer (false);
    ASSERT_EQ (t->getNumRows(), 2);
    EXPECT_EQ (t->getCellText (1, 1), "b");
}

// A filter may change the table's rows and rebuild it, or take its page away, while the rows are
// being filtered; a selection made again as the table is rebuilt reports to a function that may
// take the page away too.
TEST (TableTest, AFilterOrSelectionHandlerThatRebuildsOrRemovesTheTableLeavesItAsTheLastRebuildMadeIt)
{
    enum class Act
    {
        rebuildSmaller,
        removePage
    };

    for (const auto act : { Act::rebuildSmaller, Act::removePage })
    {
        SCOPED_TRACE ((int) act);
        ShownDialog d (tablePage (R"(, "Columns": "name:A", "Items": "a\nb\nc", "FilterFunction": "{BIND::keep}")"));
        auto* t = d.find<F::Table> ("tab");
        ASSERT_NE (t, nullptr);
        // Becomes null when the table is deleted, so it can be checked where the plain pointer t
        // could no longer be used.
        const juce::Component::SafePointer<F::Table> table (t);
        int numCalls = 0;

        d.state->bindFunction ("keep", [&] (const juce::var::NativeFunctionArgs&) {
            // The second call comes in the middle of the first pass over three rows. The nested
            // rebuild calls this function again, but the count is then past 2, so it does not nest
            // any deeper.
            if (++numCalls == 2)
            {
                if (act == Act::rebuildSmaller)
                {
                    table->infoObject.getDynamicObject()->setProperty ("Items", "only");
                    table->postInit();
                }
                else
                {
                    // Deletes the table while its own postInit is still running further up the
                    // call stack, so that method must notice this before it touches a member
                    // again.
                    d.dialog.reset();
                }
            }

            return juce::var (true);
        });

        t->postInit();

        if (act == Act::rebuildSmaller)
        {
            ASSERT_NE (table.getComponent(), nullptr);
            // The outer pass still had rows of the old text to go through; had it stored them, "b"
            // or "c" would show up behind "only".
            EXPECT_EQ (table->getNumRows(), 1);
            EXPECT_EQ (table->getCellText (1, 0), "only");
            EXPECT_EQ (table->getCellText (1, 1), "");
        }
        else
        {
            EXPECT_EQ (table.getComponent(), nullptr);
        }
    }

    // The row is selected again as the table is rebuilt behind a new filter, and the handler of
    // that selection takes the page away.
    ShownDialog d (tablePage (R"(, "Columns": "name:A", "Items": "a\nb\nc", "FilterFunction": "{BIND::keep}", "Code": "{BIND::f}")"));
    auto* t = d.find<F::Table> ("tab");
    ASSERT_NE (t, nullptr);
    const juce::Component::SafePointer<F::Table> table (t);
    bool hideFirst = false;
    d.state->bindFunction ("keep", [&] (const juce::var::NativeFunctionArgs& a) { return juce::var (! hideFirst || (int) a.arguments[0] != 0); });
    t->postInit();
    t->table.selectRow (2);

    int numEvents = 0;
    d.state->bindFunction ("f", [&] (const juce::var::NativeFunctionArgs&) {
        ++numEvents;
        d.dialog.reset();
        return juce::var();
    });

    // Hiding "a" moves the selected "c" from row 2 to row 1, so the rebuild has to select it anew
    // and report that.
    hideFirst = true;
    t->postInit();
    ASSERT_NE (table.getComponent(), nullptr) << "the selection is reported once the rebuild is through";
    EXPECT_EQ (t->table.getLastRowSelected(), 1);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return numEvents == 1; }));
    EXPECT_EQ (table.getComponent(), nullptr);

    // A click's selection, a double click and a click on the background: the handler takes the
    // page away at the first, and hears nothing more.
    for (int action = 0; action < 3; ++action)
    {
        SCOPED_TRACE (action);
        ShownDialog shown (tablePage (R"(, "Columns": "name:A", "Items": "a\nb", "Code": "{BIND::f}")"));
        auto* tab = shown.find<F::Table> ("tab");
        ASSERT_NE (tab, nullptr);
        const juce::Component::SafePointer<F::Table> alive (tab);
        int heard = 0;
        // Clearing the selection needs a selected row first, so the background case starts
        // unarmed: the event of selectRow passes without removing the page, then the count is
        // reset and the handler armed.
        bool armed = action != 2;
        shown.state->bindFunction ("f", [&] (const juce::var::NativeFunctionArgs&) {
            ++heard;

            if (armed)
                shown.dialog.reset();

            return juce::var();
        });

        runMessageLoopFor (50);
        auto* cell = cellAt (*tab, 1, 1);
        ASSERT_NE (cell, nullptr);

        if (action == 0)
        {
            clickCell (*cell);
        }
        else if (action == 1)
        {
            cell->mouseDoubleClick (mouseOn (*cell));
        }
        else
        {
            tab->table.selectRow (1);
            deliverPostedEvents();
            heard = 0;
            armed = true;
            ASSERT_NE (alive.getComponent(), nullptr);
            tab->backgroundClicked (mouseOn (*tab));
        }

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard >= 1; }));
        // Runs whatever is still queued after the page has gone, so that a second event would show
        // up in the count.
        deliverPostedEvents();
        EXPECT_EQ (alive.getComponent(), nullptr);
        EXPECT_EQ (heard, 1);
    }
}
} // namespace norvo::test
