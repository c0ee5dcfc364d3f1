/*
 * Checks that flexbox containers size, place, show and paint their children as the sheets of a
 * root's collection say, and that they do not repeat that work needlessly. Components get their
 * class through their properties, rules are installed on a root, and setCSS() makes a container
 * fetch the sheets and lay out; the bounds are then compared with numbers worked out from the
 * rules. Children may join before or after setCSS(), and both ways have to end in the same layout.
 * The last test counts layouts and height queries in deeply nested containers, so that the cost
 * cannot grow unnoticed.
 */
#include "ui/css/FlexboxViewport.h"
#include "ui/css/HeightForWidth.h"
#include "ui/css/tests/CssTestSupport.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace norvo::simple_css::test
{
TEST (FlexboxContainerTest, ABaseStyleNeverReplacesAStyleAndDropsTheCachedSheetWhenSet)
{
    TestRoot root;
    juce::Component styled, plain;
    root.addAndMakeVisible (styled);
    root.addAndMakeVisible (plain);
    root.setStyleSheets ({ rule ("div", { { "width", "1px" } }) });
    styled.getProperties().set ("style", "width: 3px;");

    // Both sheets are fetched before the base styles are set, so that the pointers can show
    // afterwards which look-up changed its answer.
    const auto styledSheet = root.css.getForComponent (&styled);
    const auto plainSheet = root.css.getForComponent (&plain);
    // This component already has a style, so the call must leave both the text and the sheet
    // alone. Dropping the sheet here would only force the same one to be built again.
    setBaseStyle (styled, "width: 5px;");
    setBaseStyle (plain, "width: 5px;");

    EXPECT_EQ (styled.getProperties()["style"].toString(), "width: 3px;");
    EXPECT_EQ (root.css.getForComponent (&styled), styledSheet) << "the cached sheet stays";
    EXPECT_EQ (plain.getProperties()["style"].toString(), "width: 5px;");
    // The look-up must take in the new style, and a sheet from before the call cannot contain it.
    EXPECT_NE (root.css.getForComponent (&plain), plainSheet) << "the cached sheet was dropped";
}

TEST (FlexboxContainerTest, ChildrenTakeTheirCursorAndVisibilityFromTheirSheetsAndTheOverrides)
{
    TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "box" } };
    juce::Component pointer, unknown, forcedVisible, forcedHidden;
    root.addAndMakeVisible (box);

    // The two forced children get a display value that says the opposite of their override, so the
    // result shows which of the two decides.
    const std::pair<juce::Component*, const char*> classes[] = {
        { &pointer, "pointer" }, { &unknown, "unknown" }, { &forcedVisible, "none" }, { &forcedHidden, "flex" }
    };

    for (auto [c, name] : classes)
    {
        c->getProperties().set ("class", name);
        box.addFlexItem (*c);
    }

    // The first flag forces a child visible and the second forces it hidden. They are set before
    // setCSS() and must still hold once the sheets have been applied.
    box.setChildVisibility (forcedVisible, { true, false, false });
    box.setChildVisibility (forcedHidden, { false, true, false });
    root.setStyleSheets ({ rule (".box", { { "display", "flex" } }), rule (".pointer", { { "cursor", "pointer" } }),
                           rule (".unknown", { { "cursor", "grab-me" } }), rule (".none", { { "display", "none" } }),
                           rule (".flex", { { "display", "flex" } }) });
    box.setBounds (0, 0, 300, 100);
    box.setCSS (root.css);

    EXPECT_EQ (pointer.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // A cursor name that is not known falls back to the normal cursor.
    EXPECT_EQ (unknown.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_TRUE (forcedVisible.isVisible()) << "forced visible despite display none";
    EXPECT_FALSE (forcedHidden.isVisible()) << "forced hidden despite display flex";
}

TEST (FlexboxContainerTest, TextAndButtonChildrenAreSizedToTheirText)
{
    TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "box" } };
    juce::TextButton button ("Press");
    button.getProperties().set ("class", "b");
    root.addAndMakeVisible (box);
    box.addFlexItem (button);
    auto& text = box.addTextElement ({ ".note" }, "Hello");
    // Without flex-start the children could be stretched to the 100 px of the box, and their
    // heights would say nothing about their text.
    root.setStyleSheets ({ rule (".box", { { "display", "flex" }, { "align-items", "flex-start" } }),
                           rule (".b", { { "font-size", "20px" }, { "padding-left", "3px" }, { "margin-right", "2px" } }),
                           rule (".note", { { "font-size", "16px" } }) });
    box.setBounds (0, 0, 400, 100);
    box.setCSS (root.css);

    // The margin counts as well as the padding, because a component's bounds include its own
    // margin.
    const auto buttonWidth = ToolkitFonts::latoRegular (20.0f).getStringWidthFloat ("Press") + 3.0f + 2.0f;
    // A text element gets 4 px more than the width of its string. The checks allow 1 px because
    // bounds are whole numbers and string widths are not.
    const auto textWidth = ToolkitFonts::latoRegular (16.0f).getStringWidthFloat ("Hello") + 4.0f;
    EXPECT_NEAR (button.getWidth(), buttonWidth, 1.0);
    // With no padding or margin above or below, the height is just the font size.
    EXPECT_EQ (button.getHeight(), 20);
    EXPECT_NEAR (text.getWidth(), textWidth, 1.0);
    EXPECT_EQ (text.getHeight(), 16);
    EXPECT_EQ (text.text, "Hello");
}

TEST (FlexboxContainerTest, AWrappingTextChildTakesTheHeightItsWidthNeeds)
{
    struct Text : public juce::Component, public HeightForWidth
    {
        // The container calls this with the width it has settled on for the child. The same text
        // therefore gives 16 at 300 px, but 32 at 50 px, where it breaks at the blank.
        float getHeightForWidth (float width) override
        {
            return getPlainTextHeight ("Two words", ToolkitFonts::latoRegular (16.0f), width);
        }
    };

    TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "box" } };
    Text wide, narrow;
    wide.getProperties().set ("class", "wide");
    narrow.getProperties().set ("class", "narrow");
    root.addAndMakeVisible (box);
    box.addFlexItem (wide);
    box.addFlexItem (narrow);
    // flex-start again keeps the children at the height they ask for instead of that of the box.
    root.setStyleSheets ({ rule (".box", { { "display", "flex" }, { "align-items", "flex-start" } }),
                           rule (".wide", { { "width", "300px" } }), rule (".narrow", { { "width", "50px" } }) });
    box.setBounds (0, 0, 400, 100);
    box.setCSS (root.css);

    EXPECT_EQ (wide.getHeight(), 16) << "one line of the 16 px font";
    EXPECT_EQ (narrow.getHeight(), 32) << "two lines";
}

TEST (FlexboxContainerTest, ANestedContainerOfUnchangedSizeLaysOutAgainAfterARebuild)
{
    TestRoot root;
    FlexboxComponent outer { { SelectorType::Class, "outer" } };
    FlexboxComponent inner { { SelectorType::Class, "inner" } };
    juce::Component leaf;
    leaf.getProperties().set ("class", "leaf");
    root.addAndMakeVisible (outer);
    outer.addFlexItem (inner);
    inner.addFlexItem (leaf);
    // The outer container places its child at the top, but the inner one sets no align-items and
    // centres its leaf: (100 - 20) / 2 = 40.
    root.setStyleSheets ({ rule (".outer", { { "display", "flex" }, { "align-items", "flex-start" } }),
                           rule (".inner", { { "display", "flex" }, { "width", "200px" }, { "height", "100px" } }),
                           rule (".leaf", { { "width", "50px" }, { "height", "20px" } }) });
    outer.setBounds (0, 0, 400, 300);
    outer.setCSS (root.css);
    ASSERT_EQ (leaf.getBounds(), juce::Rectangle<int> (0, 40, 50, 20));

    // Puts the leaf in a wrong place while the inner container keeps its size. JUCE calls
    // resized() only when a size changes, so rebuildLayout() has to reach the inner container by
    // itself or the leaf would stay here.
    leaf.setBounds (7, 7, 1, 1);
    outer.rebuildLayout();
    EXPECT_EQ (inner.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (leaf.getBounds(), juce::Rectangle<int> (0, 40, 50, 20));
}

TEST (FlexboxContainerTest, AChildAddedWithoutARootGetsItsSheetOnTheNextSetCss)
{
    FlexboxComponent box { { SelectorType::Class, "box" } };
    juce::Component child;
    child.getProperties().set ("class", "pointer");
    box.addFlexItem (child);
    // Without a root there is no collection to ask, so the child is kept with a null sheet until
    // setCSS() catches up on it.
    EXPECT_EQ (box.getChildSheet (&child), nullptr);

    TestRoot root;
    root.addAndMakeVisible (box);
    root.setStyleSheets ({ rule (".box", { { "display", "flex" } }), rule (".pointer", { { "cursor", "pointer" } }) });
    box.setCSS (root.css);
    EXPECT_NE (box.getChildSheet (&child), nullptr);
    EXPECT_EQ (child.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (FlexboxContainerTest, RowsAreLaidOutAlikeWhetherTheSheetsCameBeforeOrAfterTheTreeWasBuilt)
{
    // The three ways a tree can come about: sheets last, each row joining empty and then filled,
    // or each row filled before it joins. In the last case the cells are added while their row has
    // no root yet.
    enum class Order
    {
        treeThenSheets,
        sheetsThenRowsThenCells,
        sheetsThenFilledRows
    };

    for (const auto order : { Order::treeThenSheets, Order::sheetsThenRowsThenCells, Order::sheetsThenFilledRows })
    {
        SCOPED_TRACE ((int) order);
        TestRoot root;
        FlexboxComponent top { { SelectorType::Class, "top" } };
        root.addAndMakeVisible (top);
        // Rows and cells are held by pointer, so references to them stay valid while the vectors
        // grow. Declared after top, they are destroyed before it.
        std::vector<std::unique_ptr<FlexboxComponent>> rows;
        std::vector<std::unique_ptr<juce::Component>> cells;

        // Run either before or after the rows are built; what it does is the same, so only the
        // order differs between the cases.
        auto setSheets = [&] {
            root.setStyleSheets ({ rule (".top", { { "display", "flex" }, { "flex-direction", "column" }, { "gap", "4px" }, { "padding-top", "8px" } }),
                                   rule (".row", { { "display", "flex" }, { "width", "100%" }, { "height", "40px" }, { "gap", "2px" }, { "padding-top", "4px" }, { "padding-bottom", "4px" }, { "padding-left", "6px" }, { "padding-right", "6px" }, { "box-sizing", "border-box" }, { "align-items", "stretch" }, { "justify-content", "space-between" }, { "flex-shrink", "0" } }),
                                   rule (".cell", { { "width", "50px" }, { "flex-grow", "1" } }) });
            top.setBounds (root.getLocalBounds());
            top.setCSS (root.css);
        };

        auto addCells = [&] (FlexboxComponent& row) {
            for (int i = 0; i < 3; ++i)
            {
                auto* cell = cells.emplace_back (std::make_unique<juce::Component>()).get();
                cell->getProperties().set ("class", "cell");
                row.addFlexItem (*cell);
            }
        };

        if (order != Order::treeThenSheets)
            setSheets();

        for (int r = 0; r < 2; ++r)
        {
            auto& row = *rows.emplace_back (std::make_unique<FlexboxComponent> (Selector (SelectorType::Class, "row")));

            if (order == Order::sheetsThenFilledRows)
                addCells (row);

            // A row that is already filled brings its cells along here, so joining has to fetch
            // sheets for them as well as for the row.
            top.addFlexItem (row);

            if (order != Order::sheetsThenFilledRows)
                addCells (row);
        }

        if (order == Order::treeThenSheets)
            setSheets();

        // a new width lays the tree out again, at either width; a cell keeps half the gap above
        // and below it
        for (const int width : { 310, 400 })
        {
            // Setting the bounds is all that happens here: the new size alone must carry the
            // layout down through the rows to the cells.
            top.setBounds (0, 0, width, 300);
            // The second row starts below the top padding, the first row and the gap: 8 + 40 + 4 =
            // 52.
            EXPECT_EQ (rows[1]->getBounds(), juce::Rectangle<int> (0, 52, width, 40));
            // cells[3] is the first cell of the second row. The row loses 12 px to its side
            // padding and 4 px to two gaps, which leaves 98 px a cell at 310 and 128 at 400, both
            // without rounding. The height is 40 - 8 - 2 = 30, and the top is 4 + 1 = 5.
            EXPECT_EQ (cells[3]->getBounds(), juce::Rectangle<int> (6, 5, (width - 16) / 3, 30));
            EXPECT_EQ (cells[5]->getRight(), width - 6);
        }
    }
}

TEST (FlexboxContainerTest, WithoutASheetNothingMovesAndTheHeightIsTheTallestStyledChild)
{
    TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "unstyled" } };
    juce::Component tall, unstyled;
    tall.getProperties().set ("class", "tall");
    root.addAndMakeVisible (box);
    box.addFlexItem (tall);
    box.addFlexItem (unstyled);
    // Bounds that no layout would produce, so any move shows.
    tall.setBounds (3, 4, 5, 6);
    unstyled.setBounds (10, 10, 10, 300);
    root.setStyleSheets ({ rule (".tall", { { "height", "70px" } }) });
    box.setBounds (0, 0, 300, 100);
    box.setCSS (root.css);
    // Called directly, since a container without a sheet must leave its children alone even when
    // it is asked to lay out.
    box.resized();

    EXPECT_EQ (tall.getBounds(), juce::Rectangle<int> (3, 4, 5, 6));
    // The 70 comes from the sheet of the tall child, not from its actual height of 6. The other
    // child has no sheet, so its 300 px do not count.
    EXPECT_FLOAT_EQ (box.getAutoHeightForWidth (300.0f), 70.0f);
}

TEST (FlexboxContainerTest, AFrameGivesItsBodyItsWholeArea)
{
    for (bool useViewport : { false, true })
    {
        HeaderContentFooter frame (useViewport);
        frame.setStyleSheets ({ rule ("body", { { "display", "flex" }, { "flex-direction", "column" } }) });
        // The sheets are handed over while the frame has no size yet; the setSize() that follows
        // has to lay out the body.
        frame.body.setCSS (frame.css);
        frame.setSize (400, 300);

        EXPECT_EQ (frame.body.getBounds(), juce::Rectangle<int> (0, 0, 400, 300)) << useViewport;
        // Only a frame that was asked for a viewport may have one as its content. In both cases
        // the body holds three children.
        EXPECT_EQ (dynamic_cast<FlexboxViewport*> (frame.content.get()) != nullptr, useViewport);
        EXPECT_EQ (frame.body.getNumChildComponents(), 3);
    }
}

TEST (FlexboxContainerTest, PaintsItsBoxInsideItsOwnMarginAndItsTextElements)
{
    TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "box" } };
    root.addAndMakeVisible (box);
    box.addTextElement ({ ".note" }, "MMMM");
    // flex-end moves the text to the right and flex-start to the top, which keeps it away from the
    // two pixels that are checked for margin and background.
    root.setStyleSheets ({ rule (".box", { { "display", "flex" }, { "background-color", "#ff0000" }, { "margin-left", "10px" }, { "align-items", "flex-start" }, { "justify-content", "flex-end" } }),
                           rule (".note", { { "color", "#0000ff" }, { "font-size", "30px" } }) });
    box.setBounds (0, 0, 200, 40);
    box.setCSS (root.css);

    // The image starts out cleared, so a pixel that nothing paints reads as 0.
    juce::Image canvas (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (canvas);
        box.paintEntireComponent (g, true);
    }

    EXPECT_EQ (argbAt (canvas, 5, 20), 0u) << "the margin lies inside the bounds, unpainted";
    EXPECT_EQ (argbAt (canvas, 15, 35), 0xffff0000u);

    int blue = 0;

    // Counts nearly pure blue in the right half only, leaving out edge pixels mixed with the red
    // behind them. The limit of 50 is low because the exact number depends on how the font is
    // drawn.
    for (int x = 100; x < 200; ++x)
        for (int y = 0; y < 40; ++y)
            if (canvas.getPixelAt (x, y).getBlue() > 200 && canvas.getPixelAt (x, y).getRed() < 50)
                ++blue;

    EXPECT_GT (blue, 50) << "the text element painted its text at the end of the row";
}

TEST (FlexboxContainerTest, VisitingContainersStopsAtTheFirstThatAnswersTrue)
{
    juce::Component holder;
    FlexboxComponent a { { SelectorType::Class, "a" } }, b { { SelectorType::Class, "b" } }, c { { SelectorType::Class, "c" } };
    holder.addChildComponent (a);
    a.addChildComponent (b);
    holder.addChildComponent (c);

    juce::Array<FlexboxContainer*> seen;
    // A container comes before its children and those before its next sibling, so b is reached
    // through a, and c is not visited after b has answered true. The holder is no container and is
    // passed over, though its children are searched.
    EXPECT_TRUE (forEachFlexboxContainer (&holder, [&] (FlexboxContainer* f) {
        seen.add (f);
        return f == &b;
    }));
    EXPECT_EQ (seen, (juce::Array<FlexboxContainer*> { &a, &b }));
    EXPECT_FALSE (forEachFlexboxContainer (&holder, [] (FlexboxContainer*) { return false; }));
}
} // namespace norvo::simple_css::test

namespace norvo::simple_css::test
{
namespace
{
// A column of containers nested as deep as asked, each counting its layouts, around a text
// that counts how often its height is asked for.
struct NestedColumns
{
    struct Box : public FlexboxComponent
    {
        Box (int& counter) : FlexboxComponent ({ SelectorType::Class, "box" }), layouts (counter) {}

        // Each layout of a box goes through here, so counting before handing on to the base class
        // counts them all.
        void resized() override
        {
            ++layouts;
            FlexboxComponent::resized();
        }

        // Shared by the boxes of one tree, so it holds the total and not the count of one box.
        int& layouts;
    };

    struct Text : public juce::Component, public HeightForWidth
    {
        // The same height at any width: only the number of calls matters to the test.
        float getHeightForWidth (float) override
        {
            ++queries;
            return 20.0f;
        }

        int queries = 0;
    };

    explicit NestedColumns (int depth)
    {
        root.setSize (400, 2000);
        root.setStyleSheets ({ rule (".box", { { "display", "flex" }, { "flex-direction", "column" }, { "width", "100%" }, { "height", "auto" } }),
                               rule (".text", { { "width", "100%" } }) });
        text.getProperties().set ("class", "text");

        for (int i = 0; i < depth; ++i)
            boxes.add (new Box (layouts));

        root.addAndMakeVisible (*boxes.getFirst());
        boxes.getFirst()->setBounds (0, 0, 400, 2000);

        // Joins from the outside in, so each box enters a tree that already hangs in the root.
        for (int i = 1; i < depth; ++i)
            boxes[i - 1]->addFlexItem (*boxes[i]);

        boxes.getLast()->addFlexItem (text);
    }

    ~NestedColumns()
    {
        // Takes the boxes apart from the inside out before the array deletes them. It stops at 1
        // because the first box hangs in the root and not in another box.
        for (int i = boxes.size(); --i > 0;)
            boxes[i - 1]->removeChildComponent (boxes[i]);
    }

    TestRoot root;
    // Declared before the boxes, which keep a reference to it, and so still there while they are
    // destroyed. The same order lets the text outlive the box that holds it.
    int layouts = 0;
    Text text;
    juce::OwnedArray<Box> boxes;
};
} // namespace

// New sheets for a tree of nested containers lay it out once, not once for every container
// inside, and each container's height is measured once per layout, not once for every container
// above it. Handing the same sheets to every container of the tree again, as a dialog does after
// each change, lays out nothing. (Before, 40 nested containers were laid out 820 times for new
// sheets and 11,480 times more when handed them again.)
TEST (FlexboxContainerTest, NestedContainersAreLaidOutOnceForNewSheetsAndNotAgainForTheSameOnes)
{
    // Two depths show how the cost grows. One layout for every container at or above each box
    // would be 55 at depth 10 and 820 at depth 40, far over the limits of 11 and 41.
    for (const int depth : { 10, 40 })
    {
        SCOPED_TRACE (depth);
        NestedColumns tree (depth);
        auto& top = *tree.boxes.getFirst();
        top.setCSS (tree.root.css);
        ASSERT_EQ (tree.text.getBounds(), juce::Rectangle<int> (0, 0, 400, 20));

        // Forces new sheets to be built although the rules are the same, so the containers cannot
        // take this setCSS() for a repeat.
        tree.root.css.clearCache();
        tree.layouts = tree.text.queries = 0;
        top.setCSS (tree.root.css);

        EXPECT_EQ (tree.text.getBounds(), juce::Rectangle<int> (0, 0, 400, 20));
        // The height is automatic all the way up, so the innermost box is exactly as tall as its
        // text.
        EXPECT_EQ (tree.boxes.getLast()->getHeight(), 20);
        EXPECT_LE (tree.layouts, depth + 1);
        // The limit does not depend on the depth: boxes further out must reuse the measured height
        // and not ask the text again.
        EXPECT_LE (tree.text.queries, 2);

        tree.layouts = tree.text.queries = 0;

        // Answering false keeps the visit going, so each container in the tree is handed the
        // sheets. The cache was not cleared this time, so they are the ones it already has.
        forEachFlexboxContainer (&top, [&tree] (FlexboxContainer* c) {
            c->setCSS (tree.root.css);
            return false;
        });

        EXPECT_EQ (tree.layouts, 0);
        EXPECT_EQ (tree.text.queries, 0);
        EXPECT_EQ (tree.text.getBounds(), juce::Rectangle<int> (0, 0, 400, 20));
    }
}
} // namespace norvo::simple_css::test
