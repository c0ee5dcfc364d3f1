#include "scripting/content/ScriptedViewport.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/api/tests/NetworkEndUnderScriptLock.h"

#include "tests/support/MessageLoop.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

#include <functional>
#include <set>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Viewport = ScriptingApi::Content::ScriptedViewport;
using Model = ScriptTableListModel;
using ET = Model::EventType;

// Six rows; row 3 has no "b", so its cell in that column is empty.
const char* const rowsScript = "const rows = [{\"a\": \"r0\", \"b\": 0}, {\"a\": \"r1\", \"b\": 1}, {\"a\": \"r2\", \"b\": 2},\n"
                               "              {\"a\": \"r3\"}, {\"a\": \"r4\", \"b\": 4}, {\"a\": \"r5\", \"b\": 5}];\n";

class TableModelTest : public ContentTest
{
protected:
    // A table of columns "a" and "b" over the rows, with the metadata; with the callback every
    // event lands in Globals.events.
    JavascriptMidiProcessor& table (const juce::String& metadata, bool withCallback)
    {
        juce::String script (rowsScript);
        script << "const V = Content.addViewport(\"V\", 0, 0);\n"
               << "V.setTableMode(" << metadata << ");\n"
               << "V.setTableColumns([{\"ID\": \"a\"}, {\"ID\": \"b\"}]);\n"
               << "V.setTableRowData(rows);\n"
               << "Globals.events = [];\n";

        if (withCallback)
            script << "V.setTableCallback(function(e) { Globals.events.push(e); });\n";

        return addScript ({ { CB::onInit, script } });
    }

    static Viewport* viewport (JavascriptMidiProcessor& p) { return dynamic_cast<Viewport*> (component (p, "V")); }
    static Model& model (JavascriptMidiProcessor& p) { return *viewport (p)->getTableModel(); }

    int numEvents() { return global ("events").size(); }
    juce::var event (int index) { return global ("events")[index]; }

    bool waitForEvents (int n)
    {
        return brindle::test::runMessageLoopUntil ([&] { return numEvents() >= n; });
    }

    // A mouse event as the table hands its model.
    juce::MouseEvent mouse() { return click (clicked, {}); }

    juce::Component clicked;
};
} // namespace

// Only onInit makes a table; without one the table methods report and change nothing, and the
// original row index is -1, never a row that exists.
TEST_F (TableModelTest, WithoutATableTheMethodsReportAndFindNoRow)
{
    auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n" } });
    auto* v = viewport (p);

    execute (p, "V.setTableMode({});", "0");
    EXPECT_EQ (v->getTableModel(), nullptr);
    EXPECT_EQ (v->getViewMode(), Viewport::ViewMode::Plain);
    EXPECT_TRUE (consoleShows ("V: Table Metadata must be set in the onInit callback"));

    execute (p, "V.setTableRowData([{\"a\": 1}]);", "0");
    EXPECT_EQ (v->getTableModel(), nullptr);
    EXPECT_TRUE (consoleShows ("V: You need to call setTableMode first"));
    EXPECT_EQ ((int) eval (p, "V.getOriginalRowIndex(0)"), -1);
}

// Metadata, columns and rows of the wrong shape give the defaults and a report.
TEST_F (TableModelTest, BadMetadataColumnsAndRowsGiveTheDefaults)
{
    auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n"
                                         "V.setTableMode(\"multi\");\n"
                                         "V.setTableColumns(5);\n"
                                         "V.setTableRowData({\"a\": 1});\n" } });
    auto& m = model (p);
    EXPECT_FALSE (m.isMultiColumnMode());
    EXPECT_TRUE (m.shouldCallbackOnSliderDrag());
    EXPECT_EQ (m.getTableMetadata().toString(), "multi") << "kept as the script gave it";
    EXPECT_EQ (m.getNumColumns(), 0);
    EXPECT_EQ (m.getNumRows(), 0);

    for (const auto* report : { "the table metadata is not an object", "the table columns are not an array", "the table rows are not an array" })
        EXPECT_TRUE (consoleShows (report)) << report;
}

// Metadata and columns that hold themselves are refused with the error: the table takes its
// defaults and keeps the columns it had.
TEST_F (TableModelTest, MetadataAndColumnsThatHoldThemselvesAreRefused)
{
    auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n"
                                         "var m = {\"MultiColumnMode\": true};\nm.me = m;\nV.setTableMode(m);\n"
                                         "var c = [{\"ID\": \"a\"}];\nc.push(c);\nV.setTableColumns(c);\n" } });
    auto& m = model (p);
    EXPECT_FALSE (m.isMultiColumnMode());
    EXPECT_TRUE (m.getTableMetadata().isVoid());
    EXPECT_EQ (m.getNumColumns(), 0);
    EXPECT_TRUE (consoleShows ("V: the table metadata refers to itself: the table takes its defaults"));
    EXPECT_TRUE (consoleShows ("V: the column list refers to itself"));
}

// Cell types follow the column's "Type"; a column that is no object keeps its place; periodic
// columns start the timer and their ids reach the views.
TEST_F (TableModelTest, ColumnsGiveCellTypesAndPeriodicRepaints)
{
    auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n"
                                         "V.setTableMode({\"SliderRangeIdSet\": \"MidiAutomation\", \"ProcessSpaceKey\": true});\n"
                                         "V.setTableColumns([{\"ID\": \"a\"}, {\"ID\": \"b\", \"Type\": \"Slider\", \"PeriodicRepaint\": true},\n"
                                         "                   {\"ID\": \"c\", \"Type\": \"Knob\"}, 7, {\"ID\": \"e\", \"Type\": \"ComboBox\"}]);\n" } });
    auto& m = model (p);

    const Model::CellType expected[] = { Model::CellType::Text, Model::CellType::Slider, Model::CellType::Unknown, Model::CellType::Unknown, Model::CellType::ComboBox };

    for (int i = 0; i < (int) std::size (expected); ++i)
        EXPECT_EQ (m.getCellType (i), expected[i]) << i;

    EXPECT_EQ (m.getSliderRangeIdSet(), 2);
    EXPECT_TRUE (m.processesSpaceKey());
    EXPECT_EQ (m.getPeriodicRepaintColumns(), juce::Array<int> { 2 });
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return m.isTimerRunning(); }));

    struct Receiver
    {
        juce::Array<int> columns;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Receiver)
    } receiver;

    m.columnRepaintBroadcaster.addListener (
        receiver, [] (Receiver& r, int column) { r.columns.add (column); }, false);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return receiver.columns.size() >= 2; }));
    EXPECT_FALSE (receiver.columns.contains (1));
}

// A script makes and lets go of tables on its own thread while the message thread ticks their
// periodic repaints: no tick is inside a model once it went, and the model that stays repaints
// its column on.
TEST_F (TableModelTest, ModelsLetGoOfOnTheScriptsThreadWhileTheirRepaintsTickLeaveTheLastingOneRepainting)
{
    struct Receiver
    {
        int calls = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Receiver)
    } passing, lasting;

    const auto count = [] (Receiver& r, int) { ++r.calls; };
    const auto columns = juce::JSON::parse (R"([{"ID": "a", "PeriodicRepaint": true}])");
    auto& updater = *mc.getGlobalUIUpdater();

    Model::Ptr kept (new Model (nullptr, &mc, {}));
    kept->columnRepaintBroadcaster.addListener (lasting, count, false);
    ASSERT_TRUE (kept->setTableColumns (columns).wasOk());
    std::atomic<bool> done { false };

    std::thread script ([&] {
        for (int i = 0; i < 200; ++i)
        {
            Model::Ptr passingModel (new Model (nullptr, &mc, {}));
            passingModel->columnRepaintBroadcaster.addListener (passing, count, false);
            passingModel->setTableColumns (columns);

            // The start is carried out on the message thread, which ticks all along.
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            while (! passingModel->isTimerRunning() && juce::Time::getMillisecondCounter() < end)
                std::this_thread::yield();

            std::this_thread::yield();
        }

        done = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            updater.timerCallback();
            return done.load();
        },
        20000));
    script.join();

    const int before = lasting.calls;
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        updater.timerCallback();
        return lasting.calls > before;
    }));
}

// Names that cannot set the value stop the list with a report; those before them stay.
TEST_F (TableModelTest, ValueCallbackEventTypesStopAtTheFirstBadName)
{
    struct Case
    {
        const char* names;
        juce::Array<ET> kept;
        const char* report;
    };

    const Case cases[] = {
        { R"(["DoubleClick", "Undo", "Click"])", { ET::DoubleClick }, "illegal event type for value callback: Undo" },
        { R"("Click")", {}, "event type list is not an array" },
        { R"(["Selection", "Bogus", "ReturnKey"])", { ET::Selection }, "unknown event type: Bogus" },
        { R"(["SingleClick", "ReturnKey"])", { ET::Click, ET::ReturnKey }, nullptr },
        { R"(["SliderCallback"])", {}, "illegal event type for value callback: SliderCallback" },
    };

    auto& p = table ("{}", false);

    for (const auto& c : cases)
    {
        execute (p, juce::String ("V.setEventTypesForValueCallback(") + c.names + ");", "0");
        EXPECT_EQ (model (p).getEventTypesForValueCallback(), c.kept) << c.names;

        if (c.report != nullptr)
        {
            EXPECT_TRUE (consoleShows (c.report)) << c.names;
        }
    }
}

// In multi-column mode a click sets the value to [column index, row], once the table has a
// callback; one click's Selection and Click reach the script as the Click alone.
TEST_F (TableModelTest, AClickSetsTheValueOnlyInMultiColumnModeWithACallback)
{
    struct Case
    {
        const char* metadata;
        bool withCallback;
        bool valueFollows;
    };

    const Case cases[] = {
        { R"({"MultiColumnMode": true})", true, true },
        { R"({"MultiColumnMode": true})", false, false },
        { R"({})", true, false },
    };

    for (const auto& c : cases)
    {
        auto& p = table (c.metadata, c.withCallback);
        auto& m = model (p);

        m.selectedRowsChanged (4);
        m.cellClicked (4, 2, mouse());

        if (c.withCallback)
        {
            ASSERT_TRUE (waitForEvents (1)) << c.metadata;
        }

        brindle::test::runMessageLoopFor (100);
        const auto value = viewport (p)->getValue();

        if (c.valueFollows)
        {
            EXPECT_EQ (juce::JSON::toString (value, true), "[1, 4]") << c.metadata;
            EXPECT_EQ (numEvents(), 1) << "the Selection gave way to the Click";
        }
        else
        {
            EXPECT_FALSE (value.isArray()) << c.metadata << ", " << (c.withCallback ? "with" : "without") << " a callback";
        }

        if (c.withCallback)
        {
            EXPECT_EQ (event (numEvents() - 1)["Type"].toString(), "Click") << c.metadata;
        }

        EXPECT_EQ (m.getLastClickedCell(), (Model::CellPosition { 2, 4 })) << "the clicked cell follows either way";
    }
}

// What the view reports becomes event objects: background clicks and deleted rows carry no
// column, clicks on empty cells send nothing.
TEST_F (TableModelTest, ViewActionsBecomeEventObjects)
{
    struct Case
    {
        const char* action;
        std::function<void (Model&, const juce::MouseEvent&)> feed;
        const char* type;
        int row;
        const char* columnID;
    };

    const Case cases[] = {
        { "background click", [] (Model& m, const juce::MouseEvent& e) { m.backgroundClicked (e); }, "Selection", -1, nullptr },
        { "double click", [] (Model& m, const juce::MouseEvent& e) { m.cellDoubleClicked (1, 2, e); }, "DoubleClick", 1, "b" },
        { "return key", [] (Model& m, const juce::MouseEvent&) { m.returnKeyPressed (3); }, "ReturnKey", 3, "b" },
        { "delete key", [] (Model& m, const juce::MouseEvent&) { m.deleteKeyPressed (2); }, "DeleteRow", 2, nullptr },
        { "click on an empty cell", [] (Model& m, const juce::MouseEvent& e) { m.cellClicked (3, 2, e); }, nullptr, 0, nullptr },
        { "click", [] (Model& m, const juce::MouseEvent& e) { m.cellClicked (5, 1, e); }, "Click", 5, "a" },
        { "selection", [] (Model& m, const juce::MouseEvent&) { m.selectedRowsChanged (0); }, "Selection", 0, "a" },
    };

    auto& p = table ("{}", true);
    auto& m = model (p);
    int sent = 0;

    for (const auto& c : cases)
    {
        const auto e = mouse();
        c.feed (m, e);

        if (c.type == nullptr)
        {
            brindle::test::runMessageLoopFor (100);
            EXPECT_EQ (numEvents(), sent) << c.action;
            continue;
        }

        ASSERT_TRUE (waitForEvents (++sent)) << c.action;
        const auto got = event (sent - 1);
        EXPECT_EQ (got["Type"].toString(), c.type) << c.action;
        EXPECT_EQ ((int) got["rowIndex"], c.row) << c.action;
        EXPECT_EQ (got.hasProperty ("columnID"), c.columnID != nullptr) << c.action;

        if (c.columnID != nullptr)
        {
            EXPECT_EQ (got["columnID"].toString(), c.columnID) << c.action;
        }
    }

    EXPECT_EQ (juce::JSON::toString (event (0)["value"], true), "[]") << "a background click's value";
    EXPECT_EQ (event (1)["value"]["a"].toString(), "r1") << "a double click's value is the row object";
}

// The left and right keys move the clicked column to the nearest column that takes the focus,
// and the row's Selection names it; the space key sends only when the metadata asks for it.
TEST_F (TableModelTest, KeysMoveTheClickedColumnToColumnsThatTakeTheFocus)
{
    auto& p = addScript ({ { CB::onInit, juce::String (rowsScript) + "const V = Content.addViewport(\"V\", 0, 0);\n"
                                                                     "V.setTableMode({\"ProcessSpaceKey\": true});\n"
                                                                     "V.setTableColumns([{\"ID\": \"a\"}, {\"ID\": \"b\", \"Focus\": false}, {\"ID\": \"c\"}]);\n"
                                                                     "V.setTableRowData(rows);\nGlobals.events = [];\n"
                                                                     "V.setTableCallback(function(e) { Globals.events.push(e); });\n" } });
    auto& m = model (p);
    m.cellClicked (2, 1, mouse());
    ASSERT_TRUE (waitForEvents (1));

    struct Case
    {
        int step;
        int column;
        const char* columnID;
    };

    const Case cases[] = { { 1, 3, "c" }, { 1, 3, "c" }, { -1, 1, "a" }, { -1, 1, "a" } };
    int sent = 1;

    for (const auto& c : cases)
    {
        EXPECT_EQ (m.moveClickedColumn (c.step), 2);
        EXPECT_EQ (m.getLastClickedCell(), (Model::CellPosition { c.column, 2 })) << c.step;
        ASSERT_TRUE (waitForEvents (++sent));
        EXPECT_EQ (event (sent - 1)["Type"].toString(), "Selection");
        EXPECT_EQ (event (sent - 1)["columnID"].toString(), c.columnID) << "step " << c.step << " to " << c.column;
    }

    EXPECT_TRUE (m.spaceKeyPressed());
    ASSERT_TRUE (waitForEvents (++sent));
    EXPECT_EQ (event (sent - 1)["Type"].toString(), "SpaceKey");
    EXPECT_EQ ((int) event (sent - 1)["rowIndex"], 2);

    auto& plain = table ("{}", true);
    EXPECT_FALSE (model (plain).spaceKeyPressed()) << "the table keeps the key";
}

// A header sort shows the rows in a new order; the original index finds each row's place in
// the array the script gave, before and after the script's own comparison.
TEST_F (TableModelTest, TheOriginalRowIndexFollowsADescendingSort)
{
    auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n"
                                         "V.setTableMode({\"Sortable\": true});\n"
                                         "V.setTableColumns([{\"ID\": \"n\"}]);\n" } });
    auto& m = model (p);
    EXPECT_EQ ((int) eval (p, "V.getOriginalRowIndex(0)"), -1) << "before any rows";

    execute (p, "V.setTableRowData([{\"n\": 2}, {\"n\": 9}, {\"n\": 5}, {\"n\": 1}]);", "0");
    m.sortOrderChanged (1, false);

    // Shown 9, 5, 2, 1: found at 1, 2, 0 and 3 of the array given.
    const int expected[] = { 1, 2, 0, 3, -1, -1 };
    const int shown[] = { 0, 1, 2, 3, 4, -1 };

    for (int i = 0; i < (int) std::size (shown); ++i)
        EXPECT_EQ ((int) eval (p, "V.getOriginalRowIndex(" + juce::String (shown[i]) + ")"), expected[i]) << shown[i];

    // The script's comparison puts odd numbers first; new rows are sorted as they arrive.
    execute (p, "V.setTableSortFunction(function(a, b) { return (b % 2) - (a % 2); });\n"
                "V.setTableRowData([{\"n\": 4}, {\"n\": 7}, {\"n\": 8}, {\"n\": 3}]);",
             "0");
    m.sortOrderChanged (1, true);
    EXPECT_EQ (juce::JSON::toString (m.getRowData(), true), R"([{"n": 7}, {"n": 3}, {"n": 4}, {"n": 8}])");

    m.sortOrderChanged (1, false);
    execute (p, "V.setTableSortFunction(0);\nV.setTableRowData([{\"n\": \"a\"}, {\"n\": \"c\"}, {\"n\": \"b\"}]);", "0");
    EXPECT_EQ (juce::JSON::toString (m.getRowData(), true), R"([{"n": "c"}, {"n": "b"}, {"n": "a"}])") << "sorted on arrival, backwards";
    EXPECT_EQ ((int) eval (p, "V.getOriginalRowIndex(0)"), 1);
}

// A header sort by the script's comparison while a script's thread holds the lock and lets go
// of a network, whose end waits for the message thread: the rows are sorted once it is free.
TEST_F (TableModelTest, ASortByTheScriptsComparisonWhileAScriptsThreadEndsANetworkUnderTheLockLands)
{
    auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n"
                                         "V.setTableMode({\"Sortable\": true});\n"
                                         "V.setTableColumns([{\"ID\": \"n\"}]);\n"
                                         "V.setTableSortFunction(function(a, b) { return (b % 2) - (a % 2); });\n"
                                         "V.setTableRowData([{\"n\": 4}, {\"n\": 7}, {\"n\": 8}, {\"n\": 3}]);\n" } });
    auto& m = model (p);

    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&m] { m.sortOrderChanged (1, true); }));

    const auto sorted = [&m] { return juce::JSON::toString (m.getRowData(), true); };
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sorted() == R"([{"n": 7}, {"n": 3}, {"n": 4}, {"n": 8}])"; })) << sorted();
}

// The comparison without a script's: numbers by value, texts as text, the rest equal.
TEST (TableModelComparisonTest, NumbersAndTextsCompareTheRestIsEqual)
{
    struct Case
    {
        juce::var a, b;
        int result;
    };

    const Case cases[] = {
        { 1, 2, -1 },
        { 2.5, 2, 1 },
        { 3, 3.0, 0 },
        { "b", "a", 1 },
        { "a", "b", -1 },
        { "a", "a", 0 },
        { "10", 9, 1 },
        { juce::var(), 1, 0 },
        { juce::var (new juce::DynamicObject()), 1, 0 },
        { true, false, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Model::compareByDefault (c.a, c.b), c.result) << c.a.toString() << " against " << c.b.toString();
}

// A cell widget's edit is written into the script's own row object before the event arrives.
TEST_F (TableModelTest, CellEditsReachTheScriptsRowObjects)
{
    auto& p = table ("{}", true);
    auto& m = model (p);

    m.cellValueEdited (4, 2, 0.75, ET::Slider);
    ASSERT_TRUE (waitForEvents (1));
    EXPECT_EQ (event (0)["Type"].toString(), "Slider");
    EXPECT_EQ ((double) event (0)["value"], 0.75);
    EXPECT_EQ ((double) global ("events")[0]["value"], 0.75);
    EXPECT_EQ ((double) eval (p, "rows[4].b"), 0.75) << "the script's array holds the edit";
    EXPECT_EQ ((double) m.getCellValue (4, 1), 0.75);
}

// Edits on the message thread while a script's thread holds the lock and lets go of a network,
// whose end waits for the message thread: they are written once the lock is free, and the script
// hears them, and a key after them, in the order they came.
TEST_F (TableModelTest, CellEditsWhileAScriptsThreadEndsANetworkUnderTheLockArriveInOrder)
{
    auto& p = table ("{}", true);
    auto& m = model (p);

    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&m] {
        m.cellValueEdited (4, 2, 0.25, ET::Slider);
        m.cellValueEdited (4, 2, 0.75, ET::Slider);
        m.cellValueEdited (1, 2, true, ET::Button);
        m.returnKeyPressed (3);
    }));

    ASSERT_TRUE (waitForEvents (4));
    const struct
    {
        const char* type;
        int row;
        juce::var value;
    } expected[] = { { "Slider", 4, 0.25 }, { "Slider", 4, 0.75 }, { "Button", 1, true } };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (event (i)["Type"].toString(), expected[i].type) << i;
        EXPECT_EQ ((int) event (i)["rowIndex"], expected[i].row) << i;
        EXPECT_EQ (event (i)["value"], expected[i].value) << i;
    }

    EXPECT_EQ (event (3)["Type"].toString(), "ReturnKey");
    EXPECT_EQ ((double) eval (p, "rows[4].b"), 0.75);
    EXPECT_TRUE ((bool) eval (p, "rows[1].b"));
}

// An edit kept while a script's thread holds the lock, then the model's last hold ends on the
// message thread or on the script's thread (as a recompile lets go of it) before the lock frees:
// the kept edit is dropped, and neither the row nor the script's callback hears it.
TEST_F (TableModelTest, AnEditKeptAsTheModelGoesIsDropped)
{
    auto& p = addScript ({ { CB::onInit, juce::String (rowsScript) + "Globals.events = [];\n"
                                                                     "function heard(e) { Globals.events.push(e); }\n" } });
    const auto row = eval (p, "rows[4]");

    for (const bool lastHoldOnScriptsThread : { false, true })
    {
        SCOPED_TRACE (lastHoldOnScriptsThread ? "the model goes on the script's thread" : "the model goes on the message thread");
        Model::Ptr owner (new Model (&p, &mc, {}));
        ASSERT_TRUE (owner->setTableColumns (juce::JSON::parse (R"([{"ID": "a"}, {"ID": "b"}])")).wasOk());
        ASSERT_TRUE (owner->setTableRowData (eval (p, "rows")).wasOk());
        owner->setTableCallback (eval (p, "heard"));

        ASSERT_TRUE (whileAScriptsThreadHoldsTheLock (mc, { { false, [&] { owner->cellValueEdited (4, 2, 0.75, ET::Slider); } },
                                                            { lastHoldOnScriptsThread, [&] {
                                                                 EXPECT_EQ ((double) row["b"], 4.0) << "kept, not written";
                                                                 owner = nullptr;
                                                             } } }));

        EXPECT_TRUE (earlierKeptCallsHadTheirTurn());
        EXPECT_EQ ((double) row["b"], 4.0);
        EXPECT_EQ (numEvents(), 0);
    }
}
} // namespace norvo::test

namespace norvo::test
{
// Outside multi-column mode the hover is a row; a press that no cell widget takes makes the
// hover cell the clicked one.
TEST_F (TableModelTest, TheHoverIsARowOrInMultiColumnModeACell)
{
    struct Step
    {
        Model::CellPosition moveTo;
        bool changed;
        Model::CellPosition hover;
    };

    struct Case
    {
        const char* metadata;
        std::vector<Step> steps;
    };

    const Case cases[] = {
        { "{}", { { { 2, 3 }, true, { 0, 3 } }, { { 1, 3 }, false, { 0, 3 } }, { { 1, 4 }, true, { 0, 4 } }, { { 0, -1 }, true, { 0, -1 } } } },
        { R"({"MultiColumnMode": true})", { { { 2, 3 }, true, { 2, 3 } }, { { 1, 3 }, true, { 1, 3 } }, { { 1, 3 }, false, { 1, 3 } } } },
    };

    for (const auto& c : cases)
    {
        auto& m = model (table (c.metadata, false));

        for (const auto& s : c.steps)
        {
            EXPECT_EQ (m.setHoverCell (s.moveTo), s.changed) << c.metadata << " to " << s.moveTo.columnId << ", " << s.moveTo.row;
            EXPECT_EQ (m.getHoverCell(), s.hover) << c.metadata;
        }

        m.takeHoverCellAsClicked();
        EXPECT_EQ (m.getLastClickedCell(), c.steps.back().hover) << c.metadata;
    }
}

// Rows are filled with the background, even rows and selected rows a shade darker; cells
// without a value are not painted.
TEST_F (TableModelTest, TheDefaultDrawingShadesRowsAndSkipsEmptyCells)
{
    auto& m = model (table ("{}", false));
    auto d = m.getLookAndFeelData();
    d.bgColour = juce::Colours::white;
    d.textColour = juce::Colours::black;
    m.setLookAndFeelData (d);

    struct Case
    {
        int row;
        bool selected;
        int grey;
    };

    // White under grey 0x80: at alpha 13 about 255 - 127 * 13 / 255, at 26 another such step.
    const Case cases[] = { { 1, false, 255 }, { 0, false, 249 }, { 3, true, 242 }, { 2, true, 236 } };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g (image);
            m.paintRowBackground (g, c.row, 40, 20, c.selected);
        }

        EXPECT_NEAR ((int) image.getPixelAt (20, 10).getRed(), c.grey, 1) << "row " << c.row << (c.selected ? ", selected" : "");
    }

    const auto paintedPixels = [&m] (int row, int columnId) {
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        {
            juce::Graphics g (image);
            m.paintCell (g, row, columnId, 60, 20, false);
        }

        int n = 0;

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return n;
    };

    EXPECT_GT (paintedPixels (0, 1), 0) << "the text r0";
    EXPECT_EQ (paintedPixels (3, 2), 0) << "row 3 has no b";
    EXPECT_EQ (paintedPixels (9, 1), 0) << "no row 9";
}
} // namespace norvo::test

namespace norvo::test
{
// A comparison that orders nothing consistently (every row before every other, random answers,
// answers that cycle with a counter) or fails still leaves each row shown once: a sort that
// trusts the comparison for its bounds reads outside the rows with these.
TEST_F (TableModelTest, AnInconsistentOrFailingSortFunctionKeepsEveryRow)
{
    const char* const functions[] = { "function(a, b) { return -1; }",
                                      "function(a, b) { return missingFunction(a); }",
                                      "function(a, b) { return \"x\"; }",
                                      "function(a, b) { return Math.random() - 0.5; }",
                                      "function(a, b) { count += 1; return count % 3 - 1; }",
                                      "function(a, b) { count += 1; return count % 5 == 0 ? 1 : -1; }" };

    for (const auto* f : functions)
    {
        auto& p = addScript ({ { CB::onInit, "const V = Content.addViewport(\"V\", 0, 0);\n"
                                             "V.setTableMode({});\nV.setTableColumns([{\"ID\": \"n\"}]);\n"
                                             "var count = 0;\nconst rows = [];\nfor (var i = 0; i < 200; i++)\n    rows.push({\"n\": (i * 37) % 200});\n"
                                             "V.setTableRowData(rows);\n"
                                             "V.setTableSortFunction("
                                                 + juce::String (f) + ");\n" } });
        auto& m = model (p);
        m.sortOrderChanged (1, true);
        m.sortOrderChanged (1, false);

        std::set<int> found;

        for (int i = 0; i < m.getNumRows(); ++i)
            found.insert (m.getOriginalRowIndex (i));

        EXPECT_EQ (m.getNumRows(), 200) << f;
        EXPECT_EQ ((int) found.size(), 200) << f;
        EXPECT_EQ (*found.begin(), 0) << f;
        EXPECT_EQ (*found.rbegin(), 199) << f;
    }

    EXPECT_TRUE (consoleShows ("The table's sort function failed"));
}
} // namespace norvo::test

namespace norvo::test
{
// The table keeps copies of the metadata and columns, the rows are the script's own; new rows
// tell the views, and the callbacks go before a recompilation.
TEST_F (TableModelTest, KeepsCopiesOfTheDescriptionAndDropsItsCallbacksBeforeARecompile)
{
    auto& p = addScript ({ { CB::onInit, juce::String (rowsScript) + "const meta = {};\nconst columns = [{\"ID\": \"a\"}];\n"
                                                                     "const V = Content.addViewport(\"V\", 0, 0);\n"
                                                                     "V.setTableMode(meta);\nV.setTableColumns(columns);\n"
                                                                     "meta.MultiColumnMode = true;\ncolumns[0].ID = \"b\";\n"
                                                                     "Globals.events = [];\n"
                                                                     "V.setTableCallback(function(e) { Globals.events.push(e); });\n" } });
    auto& m = model (p);
    EXPECT_FALSE (m.isMultiColumnMode());
    EXPECT_EQ (m.getColumnMetadata()[0]["ID"].toString(), "a");

    struct Receiver
    {
        int refreshes = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Receiver)
    } receiver;

    m.tableRefreshBroadcaster.addListener (
        receiver, [] (Receiver& r, int value) { r.refreshes += value == -1 ? 1 : 100; }, false);
    execute (p, "V.setTableRowData(rows);\nrows[0].a = \"changed\";", "0");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return receiver.refreshes == 1; }));
    EXPECT_EQ (m.getCellValue (0, 0).toString(), "changed");

    m.cellClicked (1, 1, mouse());
    ASSERT_TRUE (waitForEvents (1));

    content (p).clearComponentCallbacks();
    m.cellClicked (2, 1, mouse());
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (numEvents(), 1) << "no callback after the reset";
}
} // namespace norvo::test

namespace norvo::test
{
// Rows set on the script's side while the message thread paints, sorts and clicks: every read
// sees one whole set of rows, sorted, and the last rows set are the ones that stay.
TEST_F (TableModelTest, RowsSetOnAnotherThreadArriveWholeWhileTheViewReads)
{
    constexpr int numRounds = 5000;
    auto& p = table ("{}", true);
    auto& m = model (p);
    m.sortOrderChanged (2, false);

    // Round r has r % 7 + 1 rows, each with "a" = r and "b" its position.
    const auto rowsOfRound = [] (int round) {
        juce::Array<juce::var> rows;

        for (int i = 0; i < round % 7 + 1; ++i)
        {
            auto* row = new juce::DynamicObject();
            row->setProperty ("a", round);
            row->setProperty ("b", i);
            rows.add (juce::var (row));
        }

        return juce::var (rows);
    };

    m.setTableRowData (rowsOfRound (0));
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int round = 1; round <= numRounds; ++round)
            m.setTableRowData (rowsOfRound (round));

        done = true;
    });

    juce::Image image (juce::Image::ARGB, 40, 20, true);
    int badReads = 0, reads = 0;

    while (! done)
    {
        const auto rows = m.getRowData();
        const int round = (int) rows[0]["a"];
        bool whole = rows.size() == round % 7 + 1;

        for (int i = 0; i < rows.size(); ++i)
            whole = whole && (int) rows[i]["a"] == round && (int) rows[i]["b"] == rows.size() - 1 - i;

        badReads += whole ? 0 : 1;

        juce::Graphics g (image);

        for (int r = 0; r < m.getNumRows(); ++r)
        {
            m.paintRowBackground (g, r, 40, 20, false);
            m.paintCell (g, r, 1, 40, 20, false);
        }

        m.sortOrderChanged (2, false);

        if (++reads % 16 == 0)
            m.cellClicked (0, 1, mouse());
    }

    writer.join();
    EXPECT_EQ (badReads, 0) << "of " << reads;

    const auto last = m.getRowData();
    ASSERT_EQ (last.size(), numRounds % 7 + 1);

    for (int i = 0; i < last.size(); ++i)
    {
        EXPECT_EQ ((int) last[i]["a"], numRounds);
        EXPECT_EQ ((int) last[i]["b"], last.size() - 1 - i) << "sorted by b, backwards";
        EXPECT_EQ (m.getOriginalRowIndex (i), last.size() - 1 - i);
    }
}
} // namespace norvo::test
