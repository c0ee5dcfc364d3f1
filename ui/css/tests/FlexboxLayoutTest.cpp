/*
 * Checks where a flex container puts its children by comparing pixel bounds after a layout pass
 * with literal boxes. FlexTree builds one container with three children below a root; its layOut
 * turns property lists into sheets, gives them to the root and then hands the root's collection to
 * the container, which places the children. Some tests stop short of the final bounds and read the
 * flex items, a measured height or a single sheet instead. The last two do the same for a
 * scrolling container, whose content may outgrow the view and whose sizes and edges are held
 * within a fixed limit. Each test builds its own components, so no state passes between them.
 */
#include "ui/css/FlexboxViewport.h"
#include "ui/css/tests/CssTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
using Values = std::vector<std::pair<const char*, const char*>>;

// Starts from a rule without values and sets the pairs one by one in list order. An empty list
// still gives a sheet that matches its selector but sets nothing, which the "no display flex" case
// relies on.
StyleSheet::Ptr withValues (const juce::String& selector, const Values& values)
{
    auto sheet = rule (selector, {});

    for (const auto& [name, text] : values)
        sheet->setPropertyValue ({ name }, text);

    return sheet;
}

// A container of class "box" below a real root, holding three plain children "#c0" to "#c2"
// of 100 by 50 pixels unless a case's child rules say otherwise.
struct FlexTree
{
    // The container gets its bounds only after the three children are in it, and before any sheet
    // exists. The first styled layout therefore happens in layOut, with the area already known.
    explicit FlexTree (juce::Rectangle<int> bounds)
    {
        root.setSize (600, 600);
        root.addAndMakeVisible (box);

        for (int i = 0; i < 3; ++i)
        {
            // The id is stored as the bare name "c0", while layOut selects it as "#c0".
            children[i].getProperties().set ("id", "c" + juce::String (i));
            box.addFlexItem (children[i]);
        }

        box.setBounds (bounds);
    }

    // Lays the rules in three layers: the container's, then 100px by 50px for every child, then
    // the case's own child rules. The last two share the selector "#cN", so the later one wins
    // property by property: giving child 1 only a width of 200px leaves its height at 50px.
    void layOut (Values boxValues, const std::vector<std::pair<int, Values>>& childValues)
    {
        juce::Array<StyleSheet::Ptr> sheets { withValues (".box", boxValues) };

        for (int i = 0; i < 3; ++i)
            sheets.add (rule ("#c" + juce::String (i), { { "width", "100px" }, { "height", "50px" } }));

        for (const auto& [index, values] : childValues)
            sheets.add (withValues ("#c" + juce::String (index), values));

        // The root must hold the new sheets before the container is given root.css, because setCSS
        // works from that collection.
        root.setStyleSheets (sheets);
        box.setCSS (root.css);
    }

    // Members are destroyed in reverse order, so the children go first, then the container, then
    // the root. No parent dies while a child of this tree is still attached to it.
    TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "box" } };
    juce::Component children[3];
};

// Turns a box into text so that a failed comparison prints readable numbers instead of raw bytes.
juce::String describe (const juce::Rectangle<int>& r)
{
    return r.toString();
}
} // namespace

// Expected boxes are those a browser gives; where this layout departs on purpose the case says so.
TEST (FlexboxLayoutTest, PlacesChildrenAsTheContainersSheetSays)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> container;
        Values box;
        // Pairs a child's index with the values laid over its default size. A child that is not
        // listed keeps 100 by 50.
        std::vector<std::pair<int, Values>> children;
        // Indexed by child, not by place on screen: in "row-reverse" the first entry is child 0 at
        // x 200. The numbers come from rounding edges rather than widths. Three equal shares of
        // 100 have edges at 33.3 and 66.7, which round to 33 and 67, so the widths are 33, 34 and
        // 33 and leave no hole.
        juce::Rectangle<int> expected[3];
    };

    // A 50px child centred in 200px sits at (200 - 50) / 2 = 75, the y of most rows. With
    // space-around, 120px of free width gives each child 20px on both sides, hence 20, 160 and
    // 300. Shrinking weighs factor by size: 400px of children in 300px must lose 100. Weights 100,
    // 200, 100 take 25, 50, 25; with factor 2 on child 0 they are 200, 200, 100 and take 40, 40,
    // 20.
    const std::vector<Case> cases = {
        // Departure: a flex container without align-items centres on the cross axis.
        { "row", { 0, 0, 300, 200 }, { { "display", "flex" } }, {}, { { 0, 75, 100, 50 }, { 100, 75, 100, 50 }, { 200, 75, 100, 50 } } },
        { "row-reverse", { 0, 0, 300, 200 }, { { "display", "flex" }, { "flex-direction", "row-reverse" } }, {}, { { 200, 75, 100, 50 }, { 100, 75, 100, 50 }, { 0, 75, 100, 50 } } },
        { "column", { 0, 0, 300, 200 }, { { "display", "flex" }, { "flex-direction", "column" } }, {}, { { 100, 0, 100, 50 }, { 100, 50, 100, 50 }, { 100, 100, 100, 50 } } },
        { "column-reverse", { 0, 0, 300, 200 }, { { "display", "flex" }, { "flex-direction", "column-reverse" } }, {}, { { 100, 150, 100, 50 }, { 100, 100, 100, 50 }, { 100, 50, 100, 50 } } },
        { "justify flex-start", { 0, 0, 420, 200 }, { { "display", "flex" }, { "justify-content", "flex-start" } }, {}, { { 0, 75, 100, 50 }, { 100, 75, 100, 50 }, { 200, 75, 100, 50 } } },
        { "justify flex-end", { 0, 0, 420, 200 }, { { "display", "flex" }, { "justify-content", "flex-end" } }, {}, { { 120, 75, 100, 50 }, { 220, 75, 100, 50 }, { 320, 75, 100, 50 } } },
        { "justify center", { 0, 0, 420, 200 }, { { "display", "flex" }, { "justify-content", "center" } }, {}, { { 60, 75, 100, 50 }, { 160, 75, 100, 50 }, { 260, 75, 100, 50 } } },
        { "justify space-between", { 0, 0, 420, 200 }, { { "display", "flex" }, { "justify-content", "space-between" } }, {}, { { 0, 75, 100, 50 }, { 160, 75, 100, 50 }, { 320, 75, 100, 50 } } },
        { "justify space-around", { 0, 0, 420, 200 }, { { "display", "flex" }, { "justify-content", "space-around" } }, {}, { { 20, 75, 100, 50 }, { 160, 75, 100, 50 }, { 300, 75, 100, 50 } } },
        { "align flex-start", { 0, 0, 420, 200 }, { { "display", "flex" }, { "align-items", "flex-start" } }, {}, { { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, { 200, 0, 100, 50 } } },
        { "align flex-end", { 0, 0, 420, 200 }, { { "display", "flex" }, { "align-items", "flex-end" } }, {}, { { 0, 150, 100, 50 }, { 100, 150, 100, 50 }, { 200, 150, 100, 50 } } },
        { "align center", { 0, 0, 420, 200 }, { { "display", "flex" }, { "align-items", "center" } }, {}, { { 0, 75, 100, 50 }, { 100, 75, 100, 50 }, { 200, 75, 100, 50 } } },
        { "align stretch, one child without height", { 0, 0, 420, 200 }, { { "display", "flex" }, { "align-items", "stretch" } }, { { 1, { { "height", "default" } } } }, { { 0, 0, 100, 50 }, { 100, 0, 100, 200 }, { 200, 0, 100, 50 } } },
        // Departure: align-content space-between is not a keyword and falls back to center.
        { "wrap", { 0, 0, 250, 200 }, { { "display", "flex" }, { "flex-wrap", "wrap" }, { "align-items", "flex-start" }, { "align-content", "flex-start" } }, {}, { { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, { 0, 50, 100, 50 } } },
        { "align-content space-between centres", { 0, 0, 250, 200 }, { { "display", "flex" }, { "flex-wrap", "wrap" }, { "align-items", "flex-start" }, { "align-content", "space-between" } }, {}, { { 0, 50, 100, 50 }, { 100, 50, 100, 50 }, { 0, 100, 100, 50 } } },
        { "order", { 0, 0, 420, 200 }, { { "display", "flex" } }, { { 0, { { "order", "2" } } }, { 2, { { "order", "1" } } } }, { { 200, 75, 100, 50 }, { 0, 75, 100, 50 }, { 100, 75, 100, 50 } } },
        { "grow", { 0, 0, 420, 200 }, { { "display", "flex" } }, { { 1, { { "flex-grow", "1" } } } }, { { 0, 75, 100, 50 }, { 100, 75, 220, 50 }, { 320, 75, 100, 50 } } },
        { "absolute child", { 0, 0, 420, 200 }, { { "display", "flex" } }, { { 1, { { "position", "absolute" }, { "left", "10px" }, { "top", "20.4px" } } } }, { { 0, 75, 100, 50 }, { 10, 20, 100, 50 }, { 100, 75, 100, 50 } } },
        { "padding", { 0, 0, 420, 200 }, { { "display", "flex" }, { "padding-left", "10px" }, { "padding-top", "10px" }, { "padding-right", "10px" }, { "padding-bottom", "10px" }, { "align-items", "flex-start" } }, {}, { { 10, 10, 100, 50 }, { 110, 10, 100, 50 }, { 210, 10, 100, 50 } } },
        { "gap", { 0, 0, 420, 200 }, { { "display", "flex" }, { "gap", "10px" } }, {}, { { 0, 75, 100, 50 }, { 110, 75, 100, 50 }, { 220, 75, 100, 50 } } },
        { "shrink weighted by size", { 0, 0, 300, 200 }, { { "display", "flex" } }, { { 1, { { "width", "200px" } } } }, { { 0, 75, 75, 50 }, { 75, 75, 150, 50 }, { 225, 75, 75, 50 } } },
        { "shrink weighted by factor and size", { 0, 0, 300, 200 }, { { "display", "flex" } }, { { 0, { { "flex-shrink", "2" } } }, { 1, { { "width", "200px" } } } }, { { 0, 75, 60, 50 }, { 60, 75, 160, 50 }, { 220, 75, 80, 50 } } },
        { "edges rounded", { 0, 0, 100, 200 }, { { "display", "flex" } }, { { 0, { { "width", "0px" }, { "flex-grow", "1" } } }, { 1, { { "width", "0px" }, { "flex-grow", "1" } } }, { 2, { { "width", "0px" }, { "flex-grow", "1" } } } }, { { 0, 75, 33, 50 }, { 33, 75, 34, 50 }, { 67, 75, 33, 50 } } },
        { "sizes past any screen are held", { 0, 0, 420, 200 }, { { "display", "flex" }, { "align-items", "flex-start" } }, { { 1, { { "height", "1e30px" } } } }, { { 0, 0, 100, 50 }, { 100, 0, 100, FlexboxComponent::maxLayoutSize }, { 200, 0, 100, 50 } } },
        { "an item without width takes none", { 0, 0, 300, 200 }, { { "display", "flex" } }, { { 0, { { "width", "default" } } } }, { { 0, 75, 0, 50 }, { 0, 75, 100, 50 }, { 100, 75, 100, 50 } } },
        // Departure: without display flex the items stretch, and explicit heights hold.
        { "no display flex", { 0, 0, 420, 200 }, {}, {}, { { 0, 0, 100, 50 }, { 100, 0, 100, 50 }, { 200, 0, 100, 50 } } },
    };

    for (const auto& c : cases)
    {
        // A new tree for each case, so that no sheet or child bounds from the case before can
        // influence this one.
        FlexTree t (c.container);
        t.layOut (c.box, c.children);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (describe (t.children[i].getBounds()), describe (c.expected[i])) << c.name << ", child " << i;
    }
}

// Tells two ways of hiding apart by where child 2 ends up: at 100 when child 1 has left the flow,
// at 200 when its 100px are still reserved.
TEST (FlexboxLayoutTest, ADisplayNoneChildIsHiddenAndLeavesNoGapUnlessKeptInTheLayout)
{
    FlexTree t ({ 0, 0, 420, 200 });
    t.layOut ({ { "display", "flex" } }, { { 1, { { "display", "none" } } } });
    EXPECT_FALSE (t.children[1].isVisible());
    EXPECT_EQ (t.children[2].getX(), 100);

    FlexTree forced ({ 0, 0, 420, 200 });
    // No rule hides this child, so its invisibility comes from this call alone. It is made before
    // layOut so that the styled layout pass already sees it.
    forced.box.setChildVisibility (forced.children[1], { false, true, true });
    forced.layOut ({ { "display", "flex" } }, {});
    EXPECT_FALSE (forced.children[1].isVisible()) << "forced hidden";
    EXPECT_EQ (forced.children[2].getX(), 200) << "kept in the layout, it keeps its place";
}

// A 10px gap is split into 5px on each side of an item. Along the row the first item drops its
// left half and the last its right half, so neighbours are 5 + 5 apart and the ends touch the
// container. The halves across the row, top and bottom, stay on all items.
TEST (FlexboxLayoutTest, HalfGapsBecomeMarginsAndTheEndsLoseThem)
{
    struct Margins
    {
        float left, right, top, bottom;
    };

    FlexTree t ({ 0, 0, 420, 200 });
    t.layOut ({ { "display", "flex" }, { "gap", "10px" } }, {});
    const auto layout = t.box.createFlexLayout();
    // An ASSERT rather than an EXPECT, because the loop below indexes three items.
    ASSERT_EQ (layout.flexBox.items.size(), 3);

    const Margins expected[] = { { 0, 5, 5, 5 }, { 5, 5, 5, 5 }, { 5, 0, 5, 5 } };

    for (int i = 0; i < 3; ++i)
    {
        const auto& m = layout.flexBox.items[i].margin;
        EXPECT_EQ (m.left, expected[i].left) << i;
        EXPECT_EQ (m.right, expected[i].right) << i;
        EXPECT_EQ (m.top, expected[i].top) << i;
        EXPECT_EQ (m.bottom, expected[i].bottom) << i;
    }

    // Hidden children give no flex item, so the one left is first and last at once and loses both
    // its left and right halves. Its top and bottom halves stay at 5.
    t.children[1].setVisible (false);
    t.children[2].setVisible (false);
    const auto single = t.box.createFlexLayout();
    ASSERT_EQ (single.flexBox.items.size(), 1);
    const auto& m = single.flexBox.items[0].margin;
    EXPECT_EQ (std::vector<float> ({ m.left, m.right, m.top, m.bottom }), std::vector<float> ({ 0, 0, 5, 5 }))
        << "a single child loses both ends";

    // The marks are stored as properties on the components. Child 2 still carries "last-child"
    // although it is hidden by now. A property that was not set reads as an empty var, which
    // converts to false.
    EXPECT_TRUE ((bool) t.children[0].getProperties()["first-child"]);
    EXPECT_TRUE ((bool) t.children[2].getProperties()["last-child"]);
    EXPECT_FALSE ((bool) t.children[1].getProperties()["first-child"]);
}

// First and last follow the sorted order, and children with equal orders keep the sequence in
// which they were added. With orders 3, 3 and -1 the sequence is child 2, child 0, child 1, so the
// first is 2 and the last is 1.
TEST (FlexboxLayoutTest, EqualOrdersKeepChildOrderForFirstAndLast)
{
    struct Case
    {
        // Given as sheet text. "default" ranks like an unset order, below 1, so orders 2, default,
        // 1 put child 1 first and child 0 last.
        const char* orders[3];
        int first, last;
    };

    const Case cases[] = {
        { { "1", "1", "1" }, 0, 2 },
        { { "0", "0", "0" }, 0, 2 },
        { { "2", "default", "1" }, 1, 0 },
        { { "3", "3", "-1" }, 2, 1 },
    };

    for (const auto& c : cases)
    {
        FlexTree t ({ 0, 0, 420, 200 });
        std::vector<std::pair<int, Values>> children;

        for (int i = 0; i < 3; ++i)
            children.push_back ({ i, { { "order", c.orders[i] } } });

        t.layOut ({ { "display", "flex" } }, children);
        const auto [first, last] = t.box.getFirstAndLastChild();

        // Compares addresses: the layout must name the very components of this tree.
        EXPECT_EQ (first, &t.children[c.first]) << c.orders[0] << c.orders[1] << c.orders[2];
        EXPECT_EQ (last, &t.children[c.last]) << c.orders[0] << c.orders[1] << c.orders[2];
    }
}

// Each layout pass keeps what it read from a child's sheet; whatever changes the sheet or the area
// the child is measured against shows on the next pass.
TEST (FlexboxLayoutTest, ALayoutPassReadsAChildsSheetAgainOnceItOrTheAreaChanged)
{
    FlexTree t ({ 0, 0, 420, 200 });
    // The percentage is taken from the container's width: 25% of 420 is 105.
    t.layOut ({ { "display", "flex" }, { "align-items", "flex-start" } }, { { 1, { { "width", "25%" } } } });
    EXPECT_EQ (t.children[1].getWidth(), 105);

    // Edits on a sheet leave the container's size as it was, so no resize would follow by itself.
    // The flag goes up first and resized() is then called directly to run the pass.
    auto relayOut = [&t] {
        t.box.needsRelayout = true;
        t.box.resized();
    };

    // Needs no relayOut, since a real change of size makes JUCE call resized().
    t.box.setSize (400, 200);
    EXPECT_EQ (t.children[1].getWidth(), 100) << "a percentage of the new width";

    // This is the sheet the container itself uses for the child, so the edits below reach the
    // layout without another setCSS. They also add up: each step starts from the values that the
    // steps before it left.
    auto sheet = t.box.getChildSheet (&t.children[1]);
    sheet->setPropertyValue ({ "width" }, "150px");
    relayOut();
    EXPECT_EQ (t.children[1].getWidth(), 150) << "a value set on the sheet in place";
    EXPECT_EQ (t.children[2].getX(), 250);

    // From here the width is only a reference. The next change touches the variable alone, so the
    // text of the width property stays the same while its result moves from 60 to 70.
    sheet->setPropertyValue ({ "width" }, "var(--w)");
    sheet->setPropertyVariable ("w", "60px");
    relayOut();
    EXPECT_EQ (t.children[1].getWidth(), 60) << "a variable";

    sheet->setPropertyVariable ("w", "70px");
    relayOut();
    EXPECT_EQ (t.children[1].getWidth(), 70) << "the variable changed";

    sheet->setPropertyValue ({ "order" }, "-2");
    relayOut();
    EXPECT_EQ (t.children[1].getX(), 0) << "an order";
    EXPECT_EQ (t.box.getFirstAndLastChild().first, &t.children[1]);

    // Taking child 1 out of the flow lets child 2 close up to child 0, at x 100. The order of -2
    // set above no longer shifts the others.
    sheet->setPropertyValue ({ "position" }, "absolute");
    sheet->setPropertyValue ({ "left" }, "300px");
    relayOut();
    EXPECT_EQ (t.children[1].getX(), 300) << "positioned";
    EXPECT_EQ (t.children[2].getX(), 100);
}

TEST (FlexboxLayoutTest, AnAutoWidthRowMeasuresItsChildrenBothHalfGapsAndItsPadding)
{
    TestRoot root;
    FlexboxComponent outer { { SelectorType::Class, "outer" } };
    FlexboxComponent inner { { SelectorType::Class, "inner" } };
    juce::Component kids[3];
    root.addAndMakeVisible (outer);
    outer.addFlexItem (inner);

    for (auto& k : kids)
    {
        // All three share one class, so a single ".kid" rule sizes them.
        k.getProperties().set ("class", "kid");
        inner.addFlexItem (k);
    }

    root.setStyleSheets ({ rule (".outer", { { "display", "flex" }, { "align-items", "flex-start" } }),
                           rule (".inner", { { "display", "flex" }, { "width", "auto" }, { "height", "60px" }, { "gap", "10px" }, { "padding-left", "4px" }, { "padding-right", "6px" } }),
                           rule (".kid", { { "width", "100px" }, { "height", "50px" } }) });
    // At 500 the outer row has more room than the 330 the inner one asks for, so nothing shrinks
    // and the measured width shows unchanged.
    outer.setBounds (0, 0, 500, 100);
    outer.setCSS (root.css);

    // 3 x 100 + 5 + 10 + 5 from the half gaps, + 10 of padding.
    EXPECT_EQ (inner.getWidth(), 330);
    // The right padding of 6 lies beyond the last child: 330 - 6 = 324.
    EXPECT_EQ (kids[2].getRight(), 324) << "the last child keeps its width inside the padding";
    EXPECT_EQ (kids[2].getWidth(), 100);
}

// Three children of 50px do not fit the height of 120, so the column would wrap at its present
// size. The measurement must still report the unwrapped 150. The container sits at 10, 20 rather
// than at the origin, so a position lost while measuring would show as well as a lost size.
TEST (FlexboxLayoutTest, MeasuringAWrappingColumnGivesItsBoundsBack)
{
    FlexTree t ({ 10, 20, 300, 120 });
    t.layOut ({ { "display", "flex" }, { "flex-direction", "column" }, { "flex-wrap", "wrap" }, { "align-items", "flex-start" } }, {});

    EXPECT_FLOAT_EQ (t.box.getAutoHeightForWidth (300.0f), 150.0f);
    EXPECT_EQ (t.box.getBounds(), juce::Rectangle<int> (10, 20, 300, 120));
}

TEST (FlexboxLayoutTest, FlexItemsReadBasisAsAFractionAndColumnsSumTheirGaps)
{
    FlexTree t ({ 0, 0, 420, 200 });
    t.layOut ({ { "display", "flex" }, { "flex-direction", "column" }, { "gap", "10px" }, { "padding-top", "3px" } },
              { { 0, { { "flex-basis", "50%" }, { "flex-shrink", "2" } } } });

    // Reads the item straight from the child's sheet, without the container's margins or the final
    // placement.
    const auto item = t.root.css.getForComponent (&t.children[0])->getFlexItem (&t.children[0], { 0, 0, 420, 200 });
    EXPECT_FLOAT_EQ (item.flexBasis, 0.5f) << "departure: a percentage basis is a fraction of one pixel";
    EXPECT_FLOAT_EQ (item.flexShrink, 2.0f);
    // No min-width is set, and -1 is the number JUCE's FlexItem uses for "not assigned".
    EXPECT_FLOAT_EQ (item.minWidth, -1.0f);
    // Counts two gaps for three children and the top padding once: 150 + 20 + 3 = 173. Child 0
    // adds its height of 50, not its basis.
    EXPECT_FLOAT_EQ (t.box.getAutoHeightForWidth (420.0f), 3 * 50.0f + 2 * 10.0f + 3.0f);
}

TEST (FlexboxLayoutTest, GrowingByNegativeBoxSidesNeverTurnsTheBoxInsideOut)
{
    struct Case
    {
        const char *left, *right;
        juce::Rectangle<float> expected;
    };

    // The left side moves x the other way and both sides add to the width: 4 and 6 turn x 10,
    // width 100 into x 6, width 110. Sides of -30 and -90 would leave 100 - 120 = -20, so the
    // width is held at 0 while x still moves to 40. Top and bottom are unset, so y and height
    // stay.
    const Case cases[] = {
        { "4px", "6px", { 6, 20, 110, 30 } },
        { "-30px", "-90px", { 40, 20, 0, 30 } },
        { "-20px", "-10px", { 30, 20, 70, 30 } },
    };

    for (const auto& c : cases)
    {
        const auto sheet = rule ("div", { { "padding-left", c.left }, { "padding-right", c.right } });
        EXPECT_EQ (sheet->expandArea ({ 10, 20, 100, 30 }, { "padding" }), c.expected) << c.left << " " << c.right;
    }
}

TEST (FlexboxViewportTest, ContentTakesItsHeightAndLosesTheScrollBarsWidthOnlyWhenItScrolls)
{
    struct Case
    {
        const char* contentHeight;
        // The content's size. The view is 200 by 300, so content of 500 scrolls and gives up 13px
        // of width to the bar, while content of 250 fits and keeps all 200.
        int width, height;
    };

    // A height no component can take is held to the largest one that can, rather than wrapping.
    for (const auto& c : { Case { "500px", 187, 500 }, Case { "250px", 200, 250 },
                           Case { "1e30px", 187, FlexboxViewport::maxContentSize } })
    {
        TestRoot root;
        FlexboxViewport viewport { { SelectorType::Class, "pages" } };
        juce::Component page;
        page.getProperties().set ("class", "page");
        root.addAndMakeVisible (viewport);
        viewport.addFlexItem (page);
        root.setStyleSheets ({ rule (".pages", { { "display", "flex" }, { "flex-direction", "column" } }),
                               rule (".page", { { "width", "100%" }, { "height", c.contentHeight } }) });
        viewport.setBounds (0, 0, 200, 300);
        viewport.setCSS (root.css);
        // Called explicitly so that the content's size is settled before it is read.
        viewport.rebuildLayout();

        EXPECT_EQ (viewport.content.getWidth(), c.width) << c.contentHeight;
        EXPECT_EQ (viewport.content.getHeight(), c.height) << c.contentHeight;
        // The scroll bar takes its room from the content only; the view fills the container in
        // each case.
        EXPECT_EQ (viewport.viewport.getBounds(), juce::Rectangle<int> (0, 0, 200, 300));
    }
}
TEST (FlexboxViewportTest, AMarginPastAnIntLeavesTheViewWithinWhatAComponentCanTake)
{
    constexpr int most = FlexboxViewport::maxContentSize;

    // Both values lie beyond the range of an int, one vastly and one only just, as an int ends
    // near -2.1e9. Holding the value back has to happen before it is converted to a whole number.
    for (const auto* margin : { "-1e30px", "-3e9px" })
    {
        TestRoot root;
        FlexboxViewport viewport { { SelectorType::Class, "pages" } };
        root.addAndMakeVisible (viewport);
        root.setStyleSheets ({ rule (".pages", { { "display", "flex" }, { "margin-left", margin }, { "margin-bottom", margin } }) });
        viewport.setBounds (0, 0, 200, 300);
        viewport.setCSS (root.css);
        viewport.rebuildLayout();

        const auto b = viewport.viewport.getBounds();

        // Right and bottom are sums of position and size, so they can leave the range even when
        // both parts are within it. That is why all four edges are checked.
        for (const int edge : { b.getX(), b.getY(), b.getRight(), b.getBottom() })
        {
            EXPECT_GE (edge, -most) << margin;
            EXPECT_LE (edge, most) << margin;
        }
    }
}
} // namespace norvo::simple_css::test
