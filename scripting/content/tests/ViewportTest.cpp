#include "engine/core/controller/ControlUndo.h"
#include "scripting/content/ScriptedViewport.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Viewport = ScriptingApi::Content::ScriptedViewport;

class ViewportTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }

    static Viewport* viewport (JavascriptMidiProcessor& p) { return dynamic_cast<Viewport*> (component (p, "V")); }

    // The events the table callback got, as "Type:row:columnID".
    juce::StringArray eventTexts()
    {
        juce::StringArray texts;

        for (const auto& e : *global ("events").getArray())
            texts.add (e.toString());

        return texts;
    }

    static constexpr const char* tableScript = "const V = Content.addViewport(\"V\", 0, 0);\n"
                                               "V.setTableMode({});\n"
                                               "V.setTableColumns([{\"ID\": \"a\"}, {\"ID\": \"b\"}, {\"ID\": \"c\"}]);\n"
                                               "V.setTableRowData([{\"a\": 0}, {\"a\": 1}, {\"a\": 2}, {\"a\": 3}, {\"a\": 4}, {\"a\": 5}]);\n"
                                               "Globals.events = [];\n"
                                               "V.setTableCallback(function(e) { Globals.events.push(e.Type + \":\" + e.rowIndex + \":\" + e.columnID); });\n";
};
} // namespace

// A new viewport's size, mode, position and the properties it hides; "useList" and a table
// change the mode its next view shows.
TEST_F (ViewportTest, StartsAsAPlainAreaOf200By100AtPositionZero)
{
    auto& p = init ("const V = Content.addViewport(\"V\", 5, 6);\n"
                    "const L = Content.addViewport(\"L\", 0, 0);\nL.set(\"useList\", true);\n"
                    "const T = Content.addViewport(\"T\", 0, 0);\nT.set(\"useList\", true);\nT.setTableMode({});\n");
    auto* v = viewport (p);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->getObjectName().toString(), "ScriptedViewport");

    const std::pair<const juce::Identifier*, juce::var> expected[] = {
        { &ContentKeys::x, 5 },
        { &ContentKeys::y, 6 },
        { &ContentKeys::width, 200 },
        { &ContentKeys::height, 100 },
        { &ContentKeys::viewPositionX, 0.0 },
        { &ContentKeys::viewPositionY, 0.0 },
        { &ContentKeys::scrollBarThickness, 16.0 },
        { &ContentKeys::fontName, "Arial" },
        { &ContentKeys::alignment, "centred" },
    };

    for (const auto& [id, value] : expected)
    {
        const auto stored = v->getScriptObjectProperty (*id);
        EXPECT_TRUE (stored.equalsWithSameType (value)) << id->toString() << ": " << stored.toString();
    }

    for (const auto* id : { &ContentKeys::isPluginParameter, &ContentKeys::macroControl, &ContentKeys::max, &ContentKeys::min })
        EXPECT_TRUE (v->isPropertyDeactivated (*id)) << id->toString();

    const auto fonts = v->getOptionsFor (ContentKeys::fontName);
    EXPECT_EQ (juce::StringArray (fonts.begin(), 3).joinIntoString ("|"), "Default|Oxygen|Source Code Pro");
    EXPECT_EQ (v->getOptionsFor (ContentKeys::alignment).joinIntoString (","), "left,right,top,bottom,centred,centredTop,centredBottom,topLeft,topRight,bottomLeft,bottomRight");

    juce::StringArray linked;

    for (const auto& l : v->getLinkProperties())
        linked.add (l.id.toString());

    EXPECT_TRUE (linked.contains ("items") && linked.contains ("useList")) << linked.joinIntoString (",");

    EXPECT_EQ (v->getViewMode(), Viewport::ViewMode::Plain);
    EXPECT_EQ (dynamic_cast<Viewport*> (component (p, "L"))->getViewMode(), Viewport::ViewMode::List);
    EXPECT_EQ (dynamic_cast<Viewport*> (component (p, "T"))->getViewMode(), Viewport::ViewMode::Table) << "a table wins over the list";
}

// Every line of "items" is a list row; the host's options leave the blank ones out.
TEST_F (ViewportTest, ItemsGiveARowPerLineAndAnOptionPerLineWithText)
{
    struct Case
    {
        const char* items;
        int rows;
        const char* options;
    };

    const Case cases[] = {
        { "a\n\nb", 3, "a|b" },
        { "one", 1, "one" },
        { "x\r\n  \ny\nz", 4, "x|y|z" },
        { "", 0, "" },
    };

    auto& p = init ("const V = Content.addViewport(\"V\", 0, 0);\n");
    auto* v = viewport (p);

    for (const auto& c : cases)
    {
        v->setScriptObjectPropertyWithChangeMessage (ContentKeys::items, juce::String (c.items));
        EXPECT_EQ (v->getCurrentItems().size(), c.rows) << c.items;

        const auto converter = v->getValueToTextConverter();
        EXPECT_TRUE (converter.active);
        EXPECT_EQ (converter.itemList.joinIntoString ("|"), c.options) << c.items;
    }
}

// A view follows the script's position on the message thread; a user's scroll is stored
// without moving any view, and a view with nothing to scroll stores nothing.
TEST_F (ViewportTest, AViewFollowsTheScriptsPositionAndAUsersScrollComesBackSilently)
{
    auto& p = init ("const V = Content.addViewport(\"V\", 0, 0);\n");
    auto* v = viewport (p);

    juce::Viewport view;
    view.setScrollBarsShown (false, false);
    view.setViewedComponent (new juce::Component(), true);
    view.getViewedComponent()->setSize (300, 500);
    view.setSize (100, 100);

    // Stands for the view's wrapper, which listens in its place.
    struct Follower
    {
        explicit Follower (juce::Viewport& v) : target (v) {}
        juce::Viewport& target;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Follower)
    } follower (view);

    v->positionBroadcaster.addListener (follower, [] (Follower& f, double x, double y) { Viewport::scrollToPosition (f.target, x, y); });

    struct Case
    {
        const char* statement;
        juce::Point<int> position;
    };

    // The content is 200 pixels wider and 400 higher than the view.
    const Case cases[] = {
        { "V.set(\"viewPositionY\", 1.0);", { 0, 400 } },
        { "V.set(\"viewPositionY\", 0.5);", { 0, 200 } },
        { "V.set(\"viewPositionX\", 0.25);", { 50, 200 } },
        { "V.set(\"viewPositionX\", -1.0);", { 0, 200 } },
    };

    for (const auto& c : cases)
    {
        execute (p, c.statement, "0");
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view.getViewPosition() == c.position; }))
            << c.statement << " gives " << view.getViewPosition().toString();
    }

    v->setPositionFromScrollBar (true, 100.0, 500.0, 100.0);
    EXPECT_EQ ((double) eval (p, "V.get(\"viewPositionY\")"), 0.25);
    EXPECT_EQ (std::get<1> (v->positionBroadcaster.getLastValue()), 0.25);
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (view.getViewPosition(), juce::Point<int> (0, 200)) << "nothing went back to the view";

    v->setPositionFromScrollBar (false, 0.0, 100.0, 100.0);
    EXPECT_EQ ((double) eval (p, "V.get(\"viewPositionX\")"), -1.0) << "a view whose content fits stores nothing";
}

// A viewport rebuilt from the interface tree shows the stored rows and hands its views the
// stored position.
TEST_F (ViewportTest, ARebuiltViewportKeepsItsRowsAndPosition)
{
    auto& p = init ("const V = Content.addViewport(\"V\", 0, 0);\nV.set(\"items\", \"a\\nb\\nc\");\n"
                    "V.set(\"viewPositionX\", 0.5);\nV.set(\"viewPositionY\", 0.75);\n");
    const ScriptingApi::Content::ScriptComponent::Ptr before = viewport (p);
    content (p).rebuildComponentsFromValueTree();
    auto* v = viewport (p);
    ASSERT_NE (v, nullptr);
    EXPECT_NE (v, before.get()) << "a new component";
    EXPECT_EQ (v->getCurrentItems().joinIntoString ("|"), "a|b|c");
    EXPECT_EQ (v->positionBroadcaster.getLastValue(), std::make_tuple (0.5, 0.75));
}

// A [column, row] value selects the cell: SetValue for it, Undo for the cell before when the
// step is undone; a plain number adds no step.
TEST_F (ViewportTest, ATableCellValueIsAnUndoableSelection)
{
    auto& p = init (juce::String (tableScript) + "V.set(\"useUndoManager\", true);\n");
    auto* v = viewport (p);
    auto* undo = mc.getControlUndoManager();

    undo->beginNewTransaction();
    eval (p, "V.setValue([2, 5])");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return eventTexts().size() == 1; }));
    EXPECT_EQ (eventTexts()[0], "SetValue:5:c");

    EXPECT_TRUE (undo->undo());
    undo->beginNewTransaction();
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (eventTexts().size(), 1) << "no cell before the first: the undo sends nothing";

    eval (p, "V.setValue([2, 5])");
    undo->beginNewTransaction();
    eval (p, "V.setValue([0, 1])");
    EXPECT_TRUE (undo->undo());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return eventTexts().size() == 3; }));
    EXPECT_EQ (eventTexts().joinIntoString (" "), "SetValue:5:c SetValue:1:a Undo:5:c")
        << "the repeated [2, 5] is the clicked cell already";

    undo->beginNewTransaction();
    eval (p, "V.setValue(3)");
    EXPECT_EQ (undo->getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ ((int) v->getValue(), 3);

    eval (p, "V.set(\"useUndoManager\", false)");
    eval (p, "V.setValue([1, 2])");
    EXPECT_EQ (undo->getNumActionsInCurrentTransaction(), 0) << "without the undo manager the step runs at once";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return eventTexts().size() == 4; }));
    EXPECT_EQ (eventTexts()[3], "SetValue:2:b");
}

// The view's clicks set a cell value on the message thread while the script adds its own steps
// to the same history on its thread: the history keeps every step of both, and undoing it all
// takes back each of the script's.
TEST_F (ViewportTest, CellValuesAndScriptStepsShareTheHistoryFromTwoThreads)
{
    // Without a table callback: the clicks take no lock of the script's on their way.
    auto& p = init ("const V = Content.addViewport(\"V\", 0, 0);\n"
                    "V.setTableMode({});\n"
                    "V.setTableColumns([{\"ID\": \"a\"}, {\"ID\": \"b\"}, {\"ID\": \"c\"}]);\n"
                    "V.setTableRowData([{\"a\": 0}, {\"a\": 1}]);\n"
                    "V.set(\"useUndoManager\", true);\n"
                    "Globals.steps = 0;\n");
    auto* v = viewport (p);
    ASSERT_NE (v, nullptr);
    ScopedControlUndo (mc)->beginNewTransaction();

    constexpr int rounds = 100;
    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const juce::ScopedLock sl (mc.getScriptLock());
            eval (p, "Engine.performUndoAction({}, function(isUndo) { Globals.steps += isUndo ? -1 : 1; })");
        }

        done = true;
    });

    int clicks = 0;
    const bool ended = brindle::test::runMessageLoopUntil (
        [&] {
            if (clicks < rounds)
            {
                v->setValue (juce::Array<juce::var> { clicks % 3, clicks % 2 });
                ++clicks;
            }

            return done.load() && clicks == rounds;
        },
        20000);
    script.join();
    ASSERT_TRUE (ended);
    EXPECT_EQ (v->getValue(), juce::var (juce::Array<juce::var> { (rounds - 1) % 3, (rounds - 1) % 2 }));

    // The script's step functions run on later messages when performed off its engine's threads.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "Globals.steps") == rounds; }));

    // The history cuts its transactions on a timer: all of them are undone.
    {
        ScopedControlUndo history (mc);

        for (int i = 0; i < 2 * rounds && history->canUndo(); ++i)
            ASSERT_TRUE (history->undo());

        EXPECT_FALSE (history->canUndo());
    }

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "Globals.steps") == 0; })) << "the history kept every step of the script";
}

// A column's header width is held between its minimum (at least 1) and its maximum, none of
// them past what a screen shows.
TEST (ViewportColumnTest, AColumnsWidthStaysBetweenItsMinimumAndMaximum)
{
    struct Case
    {
        const char* column;
        int width, minWidth, maxWidth;
    };

    const Case cases[] = {
        { R"({"Width": 50, "MinWidth": 80})", 80, 80, -1 },
        { R"({"Width": 50, "MinWidth": 0})", 50, 1, -1 },
        { R"({})", 1, 1, -1 },
        { R"({"Width": 300, "MinWidth": 10, "MaxWidth": 200})", 200, 10, 200 },
        { R"({"Width": 5, "MinWidth": 10, "MaxWidth": 200})", 10, 10, 200 },
        { R"({"Width": 50, "MinWidth": 80, "MaxWidth": 60})", 80, 80, 60 },
        { R"({"Width": "wide", "MinWidth": 1})", 1, 1, -1 },
        { R"({"Width": 1e9, "MinWidth": 1e9, "MaxWidth": 1e9})", 65536, 65536, 65536 },
        { R"({"Width": 1e9, "MaxWidth": -5})", 1, 1, -5 },
    };

    for (const auto& c : cases)
    {
        const auto size = ScriptTableListModel::getColumnSize (juce::JSON::parse (c.column));
        EXPECT_EQ (size.width, c.width) << c.column;
        EXPECT_EQ (size.minWidth, c.minWidth) << c.column;
        EXPECT_EQ (size.maxWidth, c.maxWidth) << c.column;
    }
}
} // namespace norvo::test
