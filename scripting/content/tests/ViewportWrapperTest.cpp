/*
 * Runs small interface scripts and checks the native views that show them: a viewport in its
 * plain, list and table forms, and the scaling of a web view. Each test builds its script, hands
 * it to showInterface and calls deliverUpdates before it looks up a wrapper by the component's
 * name. From there it drives either side, the script through eval or execute, the view through
 * direct calls on JUCE components, and compares what the other side then holds. Changes that cross
 * over later are awaited by running the message loop until a condition holds, so the order of act,
 * wait and compare matters.
 */
#include "scripting/content/tests/ViewTestSupport.h"

#include "scripting/content/ScriptedViewport.h"
#include "scripting/content/views/ViewportWrapper.h"
#include "scripting/content/views/WebViewWrapper.h"
#include "ui/toolkit/ScreenLimits.h"
#include "ui/toolkit/views/ZoomableViewport.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using ScriptCreatedComponentWrappers::ViewportWrapper;

class ViewportWrapperTest : public ContentViewTest
{
protected:
    // Gives null when the named wrapper is of another kind, so a test can assert the kind and the
    // presence of the view in one step.
    ViewportWrapper* viewport (const char* name) { return dynamic_cast<ViewportWrapper*> (wrapper (name)); }

    // Both the cast and the table model are dereferenced unchecked: the name must belong to a
    // viewport whose script has called setTableMode.
    ScriptTableListModel& model (const char* name)
    {
        auto* vp = dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (shownContent().getComponentWithName (name));
        return *vp->getTableModel();
    }

    // The events the script's table callback received, as "Type row column" texts.
    juce::String events() { return eval (module(), "events.join(\",\")").toString(); }

    // The callback runs some time after the action that caused it, so the loop is run until at
    // least n events are in. A surplus event doesn't fail the wait; a test that must rule one out
    // runs the loop a little longer and compares the whole of events().
    bool waitForEvents (int n)
    {
        return brindle::test::runMessageLoopUntil ([&] { return (int) eval (module(), "events.length") >= n; });
    }

    // Makes a single click without drag or modifier keys. The component is both receiver and
    // originator, so the position must be in its own coordinates.
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, where, now, 1, false);
    }

    // Declares the names the rest of a table script builds on: v for the viewport and events for
    // the log that events() and waitForEvents() read.
    static constexpr const char* tableScript = "Content.makeFrontInterface(400, 300);\n"
                                               "var events = [];\n"
                                               "const v = Content.addViewport(\"V\", 0, 0);\n"
                                               "v.set(\"width\", 400); v.set(\"height\", 200);\n";

    // The three arguments are script literals pasted in as they stand. A click on row 1 of column
    // b is logged as "Click 1 b"; an event without a column leaves nothing behind the last space,
    // as in "DeleteRow 0 ".
    static juce::String tableWith (const juce::String& metadata, const juce::String& columns, const juce::String& rows)
    {
        return juce::String (tableScript) + "v.setTableMode(" + metadata + ");\n" + "v.setTableColumns(" + columns + ");\n" + "v.setTableRowData(" + rows + ");\n"
               + "v.setTableCallback(function(e) { events.push(e.Type + \" \" + e.rowIndex + \" \" + e.columnID); });\n";
    }
};
} // namespace

// The plain face scrolls a placeholder; a scroll bar moved to the end writes its position
// without a message; a script's position scrolls it.
TEST_F (ViewportWrapperTest, PlainViewportScrollsAndWritesThePositionSilently)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const v = Content.addViewport(\"V\", 0, 0);\n"
                   "v.set(\"width\", 200); v.set(\"height\", 100);\n");
    deliverUpdates();

    auto* w = viewport ("V");
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getMode(), ViewportWrapper::Mode::Plain);
    auto* sv = w->getScrollViewport();
    ASSERT_NE (sv, nullptr);
    ASSERT_NE (dynamic_cast<ViewportWrapper::DummyComponent*> (sv->getViewedComponent()), nullptr);
    // The width of the placeholder is the base for the pixel positions expected further down.
    EXPECT_EQ (sv->getViewedComponent()->getWidth(), 4000);

    auto* sc = wrapper ("V")->getScriptComponent();
    auto& bar = sv->getVerticalScrollBar();
    // The start of a bar's range can go no further than the limit less the visible part. That
    // start counts as position 1.0.
    bar.setCurrentRangeStart (bar.getMaximumRangeLimit() - bar.getCurrentRangeSize());
    // A JUCE scroll bar tells its listeners of a move asynchronously. Calling the listener by hand
    // lets the written position be checked at once.
    w->scrollBarMoved (&bar, bar.getCurrentRangeStart());
    EXPECT_DOUBLE_EQ ((double) sc->getScriptObjectProperty (ContentKeys::viewPositionY), 1.0);
    EXPECT_DOUBLE_EQ ((double) sc->getScriptObjectProperty (ContentKeys::viewPositionX), 0.0) << "the other direction stays";

    // Half of what lies outside the view: with a view 200 wide, (4000 - 200) / 2 = 1900 pixels.
    eval (module(), "v.set(\"viewPositionX\", 0.5)");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sv->getViewPositionX() == (4000 - sv->getWidth()) / 2; }));
}

// The view's scroll bars move when the script's position scrolls it: the script reads back the
// position it set, and only a move of the user's own is written back.
TEST_F (ViewportWrapperTest, AScriptsPositionReadsBackAsSetAndAUsersScrollAsScrolled)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const v = Content.addViewport(\"V\", 0, 0);\n"
                   "v.set(\"width\", 200); v.set(\"height\", 100);\n");
    deliverUpdates();

    auto* w = viewport ("V");
    auto* sv = w->getScrollViewport();
    ASSERT_NE (sv, nullptr);

    // Two fractions set in one run, so that a write-back along either axis would show up in the
    // values read below.
    ScriptChainTest::execute (module(), "v.set(\"viewPositionX\", 0.25); v.set(\"viewPositionY\", 0.5);", "0");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sv->getViewPositionY() > 0; }));
    // Late notifications from the scroll bars get time to arrive. Without this pause the
    // comparison could pass before a write-back had happened.
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ ((double) eval (module(), "v.get(\"viewPositionX\")"), 0.25);
    EXPECT_EQ ((double) eval (module(), "v.get(\"viewPositionY\")"), 0.5);

    // The user drags the vertical bar to its end and back to where the script had put it.
    auto& bar = sv->getVerticalScrollBar();
    // The bar measures its way by the visible part of the view, while a script's position is
    // scaled by the whole view. Written back as a user's move, the same start therefore reads
    // scriptsStart / range, which need not be the 0.5 the script had set.
    const auto scriptsStart = bar.getCurrentRangeStart();
    const auto range = bar.getMaximumRangeLimit() - bar.getCurrentRangeSize();

    // The end comes first, so the second step is a real move back to the script's own start. It
    // must be written like any other move and not be taken for the script's scroll.
    for (const auto& [start, expected] : { std::pair (range, 1.0), std::pair (scriptsStart, scriptsStart / range) })
    {
        bar.setCurrentRangeStart (start);
        w->scrollBarMoved (&bar, start);
        EXPECT_DOUBLE_EQ ((double) eval (module(), "v.get(\"viewPositionY\")"), expected) << start;
    }
}

// A view built for a viewport that has a position shows it once it has its size, and leaves
// the stored position as it was.
TEST_F (ViewportWrapperTest, ANewViewShowsTheStoredPositionAndKeepsIt)
{
    // The position is set in the same run as the size, before a view exists that could scroll.
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const v = Content.addViewport(\"V\", 0, 0);\n"
                   "v.set(\"width\", 200); v.set(\"height\", 100);\n"
                   "v.set(\"viewPositionX\", 0.5); v.set(\"viewPositionY\", 0.25);\n");
    deliverUpdates();
    brindle::test::runMessageLoopFor (100);

    auto* sv = viewport ("V")->getScrollViewport();
    ASSERT_NE (sv, nullptr);
    const auto* content = sv->getViewedComponent();
    // With the placeholder 4000 wide, x is 0.5 * (4000 - 200) = 1900. The stored fractions are
    // then compared exactly, so a value recomputed from rounded pixels would be noticed if it
    // differed.
    EXPECT_EQ (sv->getViewPosition(), juce::Point<int> (juce::roundToInt (0.5 * (content->getWidth() - 200)), juce::roundToInt (0.25 * (content->getHeight() - 100))));
    EXPECT_EQ ((double) eval (module(), "v.get(\"viewPositionX\")"), 0.5);
    EXPECT_EQ ((double) eval (module(), "v.get(\"viewPositionY\")"), 0.25);
}

// A position far past either end stops the view at that end, as one just past it does; a
// position that is no number leaves the view where it is along that axis.
TEST_F (ViewportWrapperTest, APositionFarPastAnEndStopsTheViewThere)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const v = Content.addViewport(\"V\", 0, 0);\n"
                   "v.set(\"width\", 200); v.set(\"height\", 100);\n");
    deliverUpdates();

    auto* sv = viewport ("V")->getScrollViewport();
    ASSERT_NE (sv, nullptr);
    const auto* content = sv->getViewedComponent();
    ASSERT_NE (content, nullptr);

    // The furthest the view scrolls, and where each case starts from.
    const juce::Point<int> end (content->getWidth() - sv->getViewWidth(), content->getHeight() - sv->getViewHeight());
    // Fractions are scaled by the content less the whole view, whereas the end above counts the
    // visible area without the scroll bars. Position 1.0 and the furthest scroll can thus differ
    // by a bar's thickness, which is why the two are worked out separately.
    const juce::Point<int> start (juce::roundToInt (0.25 * (content->getWidth() - sv->getWidth())), juce::roundToInt (0.5 * (content->getHeight() - sv->getHeight())));
    // Marks "the end of this axis" in the table. The pixel positions listed there are never
    // negative, so -1 can't be mistaken for one.
    constexpr int toEnd = -1;

    struct Case
    {
        const char* statement;
        int x, y;
    };

    // The sizes climb through different number ranges. Over 3800 pixels of travel, 1000 gives
    // 3,800,000, which an int holds; 1e6 gives 3,800,000,000, which it doesn't; Math.pow(10, 400)
    // is infinite in a double. Math.sqrt(-1) is no number, and is paired with a valid y to show
    // that one axis doesn't hold up the other.
    const Case cases[] = {
        { "v.set(\"viewPositionX\", 1000);", toEnd, start.y },
        { "v.set(\"viewPositionX\", 1e6);", toEnd, start.y },
        { "v.set(\"viewPositionY\", 1e6);", start.x, toEnd },
        { "v.set(\"viewPositionX\", 1e300); v.set(\"viewPositionY\", 1e300);", toEnd, toEnd },
        { "v.set(\"viewPositionX\", Math.pow(10, 400));", toEnd, start.y },
        { "v.set(\"viewPositionX\", -1e6);", 0, start.y },
        { "v.set(\"viewPositionY\", -1e300);", start.x, 0 },
        { "v.set(\"viewPositionX\", Math.sqrt(-1)); v.set(\"viewPositionY\", 1e6);", start.x, toEnd },
        { "v.set(\"viewPositionX\", 0.5);", juce::roundToInt (0.5 * (content->getWidth() - sv->getWidth())), start.y },
    };

    for (const auto& c : cases)
    {
        // Puts the view back to the same start before each case. An axis the statement leaves
        // alone is expected at this start, so a position left over from the case before would
        // spoil the comparison.
        ScriptChainTest::execute (module(), "v.set(\"viewPositionX\", 0.25); v.set(\"viewPositionY\", 0.5);", "0");
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sv->getViewPosition() == start; })) << sv->getViewPosition().toString();

        // Replaces the marker by the real end, axis by axis.
        const juce::Point<int> expected (c.x == toEnd ? end.x : c.x, c.y == toEnd ? end.y : c.y);
        ScriptChainTest::execute (module(), c.statement, "0");
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sv->getViewPosition() == expected; }))
            << c.statement << " gives " << sv->getViewPosition().toString() << ", not " << expected.toString();
    }
}

// A list shows the items in rows of the font's height plus 15; a click sets the value.
TEST_F (ViewportWrapperTest, ListRowsFollowTheFontAndAClickSetsTheValue)
{
    // The clicked variable starts at -1, which is no row, so a callback that never ran can't look
    // like a click on the first item.
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "var clicked = -1;\n"
                   "const v = Content.addViewport(\"V\", 0, 0);\n"
                   "v.set(\"useList\", true);\n"
                   "v.set(\"items\", \"one\\ntwo\\nthree\\nfour\");\n"
                   "v.set(\"fontSize\", 20);\n"
                   "v.setControlCallback(function(c, value) { clicked = value; });\n");
    deliverUpdates();

    auto* w = viewport ("V");
    ASSERT_NE (w, nullptr);
    ASSERT_EQ (w->getMode(), ViewportWrapper::Mode::List);
    auto* list = dynamic_cast<juce::ListBox*> (w->getComponent());
    ASSERT_NE (list, nullptr);
    // The font size of 20 gives 20 + 15 = 35.
    EXPECT_EQ (list->getRowHeight(), 35);
    EXPECT_EQ (w->getListModel()->items, juce::StringArray ({ "one", "two", "three", "four" }));

    // Rows count from 0, so this is "three", and the row number itself is the value the control
    // callback receives. The callback runs later, hence the wait.
    w->getListModel()->listBoxItemClicked (2, mouseAt (*list, {}));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (module(), "clicked") == 2; }));

    // The opposite direction: a value given to the wrapper selects the row of that number.
    w->updateValue (3);
    EXPECT_EQ (list->getSelectedRow(), 3);
}

// Column sizes: the width within the minimum and maximum, the minimum winning.
TEST_F (ViewportWrapperTest, TableColumnsTakeTheirSizes)
{
    // Column a asks for 300 and is cut to its maximum of 100. Column b asks for 50 with a maximum
    // of 100 below its minimum of 150, and ends at 150. Column c has no limits and shows its Label
    // in place of its ID.
    showInterface (tableWith ("{}", "[{ID: \"a\", Width: 300, MaxWidth: 100}, {ID: \"b\", MinWidth: 150, MaxWidth: 100, Width: 50}, {ID: \"c\", Label: \"C!\", Width: 40}]",
                              "[{a: 1, b: 2, c: 3}]"));
    deliverUpdates();

    auto* table = dynamic_cast<juce::TableListBox*> (viewport ("V")->getComponent());
    ASSERT_NE (table, nullptr);
    auto& header = table->getHeader();
    // The header's column ids count from 1 in the order the script lists the columns.
    EXPECT_EQ (header.getColumnWidth (1), 100);
    EXPECT_EQ (header.getColumnWidth (2), 150);
    EXPECT_EQ (header.getColumnName (3), "C!");
    EXPECT_EQ (table->getNumRows(), 1);
}

// Sizes the script gives a table or its scroll bars are held to what the table lays out: the
// header's total is the sum of its columns, the row area holds every row it shows at the row
// height, and neither runs past the int that holds it.
TEST_F (ViewportWrapperTest, TableSizesStayWithinWhatItsLayoutHolds)
{
    // Held in 64 bits so that the products and sums below are exact even where an int would
    // overflow.
    constexpr auto most = (juce::int64) maxScreenPixels;

    struct Case
    {
        const char* name;
        const char* metadata;
        const char* columns;
        int numRows;
        const char* scrollBarThickness;
        // The expected layout, per column and per row. Where the script asks for more than the
        // layout takes, the expected value is the limit itself.
        juce::int64 columnWidth, rowHeight, headerHeight, barThickness;
    };

    // Three columns of 1e9 would add up to 3,000,000,000, past the 2,147,483,647 an int holds, and
    // the minimum widths could reach the same sum by another way. The 40,000 tall rows do the like
    // for the height of the row area.
    const Case cases[] = {
        { "plain sizes", "{RowHeight: 20}", "[{ID: \"a\", Width: 100}, {ID: \"b\", Width: 100}, {ID: \"c\", Width: 100}]", 3, "16", 100, 20, 24, 16 },
        { "wide columns", "{}", "[{ID: \"a\", Width: 1e9}, {ID: \"b\", Width: 1e9}, {ID: \"c\", Width: 1e9}]", 3, "16", most, 20, 24, 16 },
        { "wide minimums", "{}", "[{ID: \"a\", MinWidth: 1e9}, {ID: \"b\", MinWidth: 1e9}, {ID: \"c\", MinWidth: 1e9, MaxWidth: 1e9}]", 3, "16", most, 20, 24, 16 },
        { "tall rows and header", "{RowHeight: 1e9, HeaderHeight: 1e9}", "[{ID: \"a\", Width: 100}]", 3, "16", 100, most, most, 16 },
        { "many tall rows", "{RowHeight: 1e9}", "[{ID: \"a\", Width: 100}]", 40000, "16", 100, most, 24, 16 },
        { "thick scroll bars", "{}", "[{ID: \"a\", Width: 100}]", 3, "2147483647", 100, 20, 24, most },
    };

    juce::String script = "Content.makeFrontInterface(400, 300);\n";

    // One script holds a viewport per case, named T0, T1 and so on. The second loop finds them
    // again by the same index.
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto t = "t" + juce::String (i);
        script << "const " << t << " = Content.addViewport(\"T" << i << "\", 0, 0);\n"
               << t << ".set(\"width\", 400); " << t << ".set(\"height\", 200); " << t << ".set(\"scrollBarThickness\", " << cases[i].scrollBarThickness << ");\n"
               << t << ".setTableMode(" << cases[i].metadata << ");\n"
               << t << ".setTableColumns(" << cases[i].columns << ");\n"
               << "var rows" << i << " = [];\nfor (i = 0; i < " << cases[i].numRows << "; i++) rows" << i << ".push({a: i});\n"
               << t << ".setTableRowData(rows" << i << ");\n";
    }

    showInterface (script);
    deliverUpdates();

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        // The temporary text lives to the end of the full expression, long enough for the lookup
        // to read its characters.
        auto* table = dynamic_cast<juce::TableListBox*> (viewport (("T" + juce::String (i)).toRawUTF8())->getComponent());
        ASSERT_NE (table, nullptr);
        // Makes the table take in its row count and lay out its row area before the sizes are
        // read.
        table->updateContent();
        auto& header = table->getHeader();
        juce::int64 sum = 0;

        // Walks the columns by id, which works because the ids run from 1 without gaps and no
        // column here is hidden.
        for (int column = 1; column <= header.getNumColumns (true); ++column)
        {
            EXPECT_EQ (header.getColumnWidth (column), c.columnWidth) << column;
            sum += header.getColumnWidth (column);
        }

        // The header keeps its total in an int. An overflow there would show as a difference from
        // the 64-bit sum.
        EXPECT_EQ ((juce::int64) header.getTotalWidth(), sum);
        EXPECT_EQ (table->getRowHeight(), c.rowHeight);
        EXPECT_EQ (table->getHeaderHeight(), c.headerHeight);

        const auto* rows = table->getViewport()->getViewedComponent();
        ASSERT_NE (rows, nullptr);
        EXPECT_GE ((juce::int64) rows->getWidth(), sum) << "the row area is as wide as the header";

        // A table shows as many rows as fit its layout, each at the row height.
        const auto shown = (juce::int64) table->getModel()->getNumRows();
        EXPECT_GT (shown, 0);
        EXPECT_LE (shown, c.numRows);
        EXPECT_EQ ((juce::int64) rows->getHeight(), shown * c.rowHeight);
        EXPECT_EQ (table->getViewport()->getScrollBarThickness(), c.barThickness);

        // Showing fewer rows is accepted only for layouts of 1,073,741,824 pixels or more. Three
        // rows of 20 need 60 pixels, so all three must be there.
        if (c.numRows * c.rowHeight < (1 << 30))
        {
            EXPECT_EQ (shown, c.numRows);
        }
    }
}

// A plain viewport's scroll bars and a list's rows are held to what their layout holds.
TEST_F (ViewportWrapperTest, PlainAndListSizesStayWithinWhatTheirLayoutHolds)
{
    // The script text and the thickness it must lead to: one ordinary value, the largest int, and
    // a number far beyond an int.
    const std::pair<const char*, int> cases[] = { { "20", 20 }, { "2147483647", (int) maxScreenPixels }, { "1e300", (int) maxScreenPixels } };
    juce::String script = "Content.makeFrontInterface(300, 200);\n";

    for (int i = 0; i < (int) std::size (cases); ++i)
        script << "const v" << i << " = Content.addViewport(\"V" << i << "\", 100, 0);\n"
               << "v" << i << ".set(\"width\", 200); v" << i << ".set(\"height\", 100); v" << i << ".set(\"scrollBarThickness\", " << cases[i].first << ");\n";

    // Lists of 250,000 rows in a small font and in the largest (the font holds its height to 10,000).
    const char* fontSizes[] = { "13", "1e9" };
    // At font size 13 a row is 13 + 15 = 28 high and the list needs 7,000,000 pixels, so it shows
    // every item. At 10,000 a row is 10,015 high and the list would need 2,503,750,000, more than
    // an int holds.
    constexpr int numItems = 250000;

    for (int i = 0; i < (int) std::size (fontSizes); ++i)
        script << "const l" << i << " = Content.addViewport(\"L" << i << "\", 0, 0);\n"
               << "l" << i << ".set(\"useList\", true);\nl" << i << ".set(\"fontSize\", " << fontSizes[i] << ");\n"
               << "var items" << i << " = [];\nfor (i = 0; i < " << numItems << "; i++) items" << i << ".push(\"row\");\n"
               << "l" << i << ".set(\"items\", items" << i << ".join(\"\\n\"));\n";

    showInterface (script);
    deliverUpdates();

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        auto* sv = viewport (("V" + juce::String (i)).toRawUTF8())->getScrollViewport();
        ASSERT_NE (sv, nullptr);
        EXPECT_EQ (sv->getScrollBarThickness(), cases[i].second) << cases[i].first;
    }

    for (int i = 0; i < (int) std::size (fontSizes); ++i)
    {
        const auto name = "L" + juce::String (i);
        auto* list = dynamic_cast<juce::ListBox*> (viewport (name.toRawUTF8())->getComponent());
        ASSERT_NE (list, nullptr);
        // The rows the model reports may be fewer than the items. The height of the row area must
        // match this number, not the number of items.
        const auto shown = (juce::int64) list->getModel()->getNumRows();
        EXPECT_GT (shown, 0) << name;
        EXPECT_EQ ((juce::int64) list->getViewport()->getViewedComponent()->getHeight(), shown * list->getRowHeight()) << name;

        // The cast comes before the multiplication; as ints, the product for the large font would
        // overflow.
        if (numItems * (juce::int64) list->getRowHeight() < (1 << 30))
        {
            EXPECT_EQ (shown, numItems) << name;
        }
    }
}

// In multi-column mode one click on a new row reaches the script once; the right arrow on the
// last focusable column still sends the row's Selection; DeleteRow names no column.
TEST_F (ViewportWrapperTest, TableEventsFromClicksAndKeys)
{
    showInterface (tableWith ("{MultiColumnMode: true, RowHeight: 20}", "[{ID: \"a\", Width: 100}, {ID: \"b\", Width: 100}, {ID: \"c\", Width: 100, Focus: false}]",
                              "[{a: 1, b: 2, c: 3}, {a: 4, b: 5, c: 6}]"));
    // The view gets its size before the updates, and the table fixed bounds after them, so that
    // the cells have places a click can hit.
    view().setBounds (0, 0, 400, 300);
    deliverUpdates();

    auto* table = dynamic_cast<juce::TableListBox*> (viewport ("V")->getComponent());
    ASSERT_NE (table, nullptr);
    table->setBounds (0, 0, 400, 200);
    table->updateContent();
    brindle::test::runMessageLoopFor (20);

    auto& m = model ("V");
    // The column is given by its id, counted from 1, and the row by its index, counted from 0:
    // this is column b in the second row.
    const juce::Point<int> cell = table->getCellPosition (2, 1, true).getCentre();
    auto* row = table->getComponentAt (cell);
    ASSERT_NE (row, nullptr);
    // The row takes the mouse in its own coordinates, so the point is carried over from the
    // table's.
    const auto inRow = row->getLocalPoint (table, cell).toFloat();
    ScriptTableListModel::TableRepainter repainter (*table, m);
    // The pointer's move goes to the repainter, the press and release to the row, in the order a
    // real click brings them.
    repainter.mouseMove (mouseAt (*row, inRow));
    row->mouseDown (mouseAt (*row, inRow));
    row->mouseUp (mouseAt (*row, inRow));
    ASSERT_TRUE (waitForEvents (1));
    // A second event would come a moment after the first. The extra time lets it arrive, so the
    // comparison can tell one event from two.
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (events(), "Click 1 b") << "of Selection and Click only the last";

    // Emptied so that the next wait counts from zero again.
    eval (module(), "events = []");
    EXPECT_TRUE (repainter.keyPressed (juce::KeyPress (juce::KeyPress::rightKey), table));
    ASSERT_TRUE (waitForEvents (1));
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (events(), "Selection 1 b") << "c takes no focus: b stays, the Selection goes out";

    eval (module(), "events = []");
    // Called with row 0 although the click was on row 1, so the event's row is seen to come from
    // the argument.
    m.deleteKeyPressed (0);
    ASSERT_TRUE (waitForEvents (1));
    EXPECT_EQ (events(), "DeleteRow 0 ") << "no columnID";
}

// Cell widgets: a combo box by index or id, a slider through nested "Value" objects.
TEST_F (ViewportWrapperTest, CellWidgetsReadTheirValues)
{
    // Columns i and d both hold 2. With ValueMode "Index" it counts the items from 0, without it
    // from 1, so one number picks two different items.
    showInterface (tableWith ("{}",
                              "[{ID: \"i\", Type: \"ComboBox\", ValueMode: \"Index\", items: [\"x\", \"y\", \"z\"]},"
                              " {ID: \"d\", Type: \"ComboBox\", items: [\"x\", \"y\", \"z\"]},"
                              " {ID: \"s\", Type: \"Slider\"}, {ID: \"t\"}]",
                              "[{i: 2, d: 2, s: {Value: {Value: 0.5}}, t: \"text\"}]"));
    deliverUpdates();

    auto& m = model ("V");
    // Passing no existing component asks for a new one, which belongs to the caller. The unique
    // pointers free the widgets at the end of the test body.
    std::unique_ptr<juce::Component> byIndex (m.refreshComponentForCell (0, 1, false, nullptr));
    std::unique_ptr<juce::Component> byId (m.refreshComponentForCell (0, 2, false, nullptr));
    std::unique_ptr<juce::Component> slider (m.refreshComponentForCell (0, 3, false, nullptr));
    EXPECT_EQ (m.refreshComponentForCell (0, 4, false, nullptr), nullptr) << "text cells are painted";

    auto* cbIndex = dynamic_cast<juce::ComboBox*> (byIndex.get());
    auto* cbId = dynamic_cast<juce::ComboBox*> (byId.get());
    auto* s = dynamic_cast<juce::Slider*> (slider.get());
    ASSERT_NE (cbIndex, nullptr);
    ASSERT_NE (cbId, nullptr);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (cbIndex->getText(), "z") << "Index 2: the third item";
    EXPECT_EQ (cbId->getText(), "y") << "ID 2: the second item";
    EXPECT_DOUBLE_EQ (s->getValue(), 0.5);

    // A synchronous notification means the slider's listeners have run by the time the next line
    // reads the row.
    s->setValue (0.75, juce::sendNotificationSync);
    // Here the column is an index from 0, so 2 is the slider's column, which
    // refreshComponentForCell knew by its id 3.
    EXPECT_DOUBLE_EQ ((double) m.getCellValue (0, 2), 0.75) << "the widget writes the row object";
}

// The web view's host follows the zoom of the viewport above the view and the global scale:
// the last one wins.
TEST_F (ViewportWrapperTest, WebViewTakesTheLastOfZoomAndScale)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const w = Content.addWebView(\"W\");\n");
    // This viewport is local to the test and takes the fixture's view as a child for a while.
    ZoomableViewport zoom;
    zoom.setSize (300, 200);
    zoom.addChildComponent (view());
    view().setNewContent (&shownContent());
    deliverUpdates();

    auto* w = dynamic_cast<ScriptCreatedComponentWrappers::WebViewWrapper*> (wrapper ("W"));
    ASSERT_NE (w, nullptr);
    ASSERT_NE (w->getHost(), nullptr);

    // A zoom change reaches the wrapper through the message loop, hence the wait; the scale factor
    // given directly below is in force on return.
    zoom.setZoomFactor (1.5f, {});
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w->getLastScaleFactor() == 1.5f; }));
    w->scaleFactorChanged (1.25f);
    EXPECT_FLOAT_EQ (w->getLastScaleFactor(), 1.25f);

    // The view outlives the local viewport, so it is taken out before that is destroyed.
    zoom.removeChildComponent (&view());
}
} // namespace norvo::test
