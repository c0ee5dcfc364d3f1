#include "base/CheckedJson.h"
#include "panels/FloatingTabComponent.h"
#include "panels/JSONEditor.h"
#include "panels/SpacerPanel.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A layout in layout mode: a stacking container of the given tiles.
struct EditedLayout
{
    explicit EditedLayout (const juce::String& contentJson)
        : tile (&mc, nullptr, juce::JSON::parse (R"({"Type":"HorizontalTile","Content":[)" + contentJson + "]}"))
    {
        tile.setBounds (0, 0, 300, 420);
        tile.setLayoutModeEnabled (true);
    }

    FloatingTileContainer& container() { return *dynamic_cast<FloatingTileContainer*> (tile.getCurrentFloatingPanel()); }
    FloatingTile& child (int i) { return *container().getComponent (i); }

    MessageCountingController mc;
    FloatingTile tile;
};

juce::String titled (const char* type, const char* title)
{
    return juce::String ("{\"Type\":\"") + type + "\",\"Title\":\"" + title + "\"}";
}
} // namespace

TEST (LayoutEditingTest, LayoutModeShowsTheMoveAndResizeButtons)
{
    EditedLayout layout (titled ("Spacer", "a") + "," + titled ("Spacer", "b"));
    auto& a = layout.child (0);
    EXPECT_TRUE (a.layoutEditingActive());
    EXPECT_TRUE (a.showsResizeButton());
    EXPECT_TRUE (a.getMoveButton().isVisible());
    EXPECT_TRUE (a.getResizeButton().isVisible());

    // A panel that is no container has two items in its move menu; a container has the types.
    EXPECT_EQ (a.createMoveMenu().getNumItems(), 2);
    EXPECT_EQ (layout.tile.createMoveMenu().getNumItems(), 3);

    a.setLocked (true);
    EXPECT_FALSE (a.layoutEditingActive());
    EXPECT_FALSE (a.getResizeButton().isVisible());
}

TEST (LayoutEditingTest, SwappingExchangesPanelsButNotAParentWithItsChild)
{
    EditedLayout layout (titled ("Spacer", "a") + "," + titled ("Spacer", "b") + R"(,{"Type":"VerticalTile","Content":[{"Type":"Spacer"}]})");
    auto& a = layout.child (0);
    auto& b = layout.child (1);
    auto* panelA = a.getCurrentFloatingPanel();
    auto* panelB = b.getCurrentFloatingPanel();

    a.performMoveMenuItem (FloatingTile::swapPosition);
    EXPECT_TRUE (layout.tile.isInSwapMode());
    EXPECT_TRUE (b.isInSwapMode());

    b.mouseDown (click (b, { 5.0f, 5.0f }));
    EXPECT_EQ (a.getCurrentFloatingPanel(), panelB);
    EXPECT_EQ (b.getCurrentFloatingPanel(), panelA);
    EXPECT_EQ (panelA->getParentShell(), &b);
    EXPECT_EQ (panelA->asComponent()->getParentComponent(), &b);
    EXPECT_FALSE (a.isInSwapMode());
    EXPECT_FALSE (layout.tile.isInSwapMode());

    // Clicking the source itself only ends the swap.
    a.performMoveMenuItem (FloatingTile::swapPosition);
    a.mouseDown (click (a, { 5.0f, 5.0f }));
    EXPECT_EQ (a.getCurrentFloatingPanel(), panelB);
    EXPECT_FALSE (a.isInSwapMode());

    // A container and a tile inside it: refused with a message, swap mode ends.
    auto& outer = layout.child (2);
    auto* inner = dynamic_cast<FloatingTileContainer*> (outer.getCurrentFloatingPanel())->getComponent (0);
    auto* outerPanel = outer.getCurrentFloatingPanel();
    outer.performMoveMenuItem (FloatingTile::swapPosition);
    inner->mouseDown (click (*inner, { 5.0f, 5.0f }));
    EXPECT_EQ (outer.getCurrentFloatingPanel(), outerPanel);
    EXPECT_EQ (layout.mc.messages, juce::StringArray ({ "Error: Can't swap parents with their children" }));
    EXPECT_FALSE (inner->isInSwapMode());
}

// A panel swapped into a tile is held to the tile's container as a panel read into it is: the
// layout written after the swap reads back as the same.
TEST (LayoutEditingTest, ALayoutWrittenAfterASwapReadsBackTheSame)
{
    for (const char* moved : { "Spacer", "Note" })
    {
        EditedLayout layout (juce::String (R"({"Type":")") + moved + R"("},{"Type":"Spacer","LayoutData":{"Size":1e-310,"MinSize":"20"}})");
        layout.child (0).performMoveMenuItem (FloatingTile::swapPosition);
        layout.child (1).mouseDown (click (layout.child (1), { 5.0f, 5.0f }));
        ASSERT_EQ (layout.child (1).getCurrentFloatingPanel()->getPanelTypeId().toString(), moved);

        const auto written = juce::JSON::toString (layout.container().toDynamicObject(), false, 8);
        juce::var readBack;
        juce::String error;
        ASSERT_EQ (parseCheckedJson (written, readBack, error), JsonFailure::none);
        FloatingTile again (&layout.mc, nullptr, readBack);
        EXPECT_EQ (juce::JSON::toString (again.getCurrentFloatingPanel()->toDynamicObject(), false, 8), written) << moved;
    }
}

namespace
{
// A spacer inside the given number of nested containers.
juce::String nested (int levels)
{
    auto json = titled ("Spacer", "leaf");

    for (int i = 0; i < levels; ++i)
        json = R"({"Type":"VerticalTile","Content":[)" + json + "]}";

    return json;
}

FloatingTile& firstLeaf (FloatingTile& tile)
{
    auto* t = &tile;

    while (auto* c = dynamic_cast<FloatingTileContainer*> (t->getCurrentFloatingPanel()))
        t = c->getComponent (0);

    return *t;
}
} // namespace

// A subtree of three container levels swapped with a spacer deep in the other branch, in either
// order: at the depth limit it moves, one level past it the swap is refused and nothing moves.
TEST (LayoutEditingTest, ASwapMovesNoSubtreePastTheDepthLimit)
{
    constexpr int subtreeLevels = 3;

    struct Case
    {
        int spacerDepth;
        bool subtreeStarts;
        bool swaps;
    };

    // The tiles of the root's container sit at depth 1; the deepest tile of the moved subtree
    // ends at the spacer's depth plus its levels.
    const Case cases[] = { { FloatingTile::maxDepth - subtreeLevels, true, true },
                           { FloatingTile::maxDepth - subtreeLevels, false, true },
                           { FloatingTile::maxDepth - subtreeLevels + 1, true, false },
                           { FloatingTile::maxDepth - subtreeLevels + 1, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.spacerDepth) + (c.subtreeStarts ? ", subtree first" : ", spacer first"));
        EditedLayout layout (nested (c.spacerDepth - 1) + "," + nested (subtreeLevels));
        auto& spacer = firstLeaf (layout.child (0));
        auto& subtree = layout.child (1);
        ASSERT_EQ (spacer.getDepth(), c.spacerDepth);

        auto* spacerPanel = spacer.getCurrentFloatingPanel();
        auto* subtreePanel = subtree.getCurrentFloatingPanel();
        auto& source = c.subtreeStarts ? subtree : spacer;
        auto& target = c.subtreeStarts ? spacer : subtree;

        source.performMoveMenuItem (FloatingTile::swapPosition);
        target.mouseDown (click (target, { 5.0f, 5.0f }));

        EXPECT_EQ (spacer.getCurrentFloatingPanel(), c.swaps ? subtreePanel : spacerPanel);
        EXPECT_EQ (subtree.getCurrentFloatingPanel(), c.swaps ? spacerPanel : subtreePanel);
        EXPECT_FALSE (layout.tile.isInSwapMode());

        if (c.swaps)
        {
            EXPECT_EQ (firstLeaf (spacer).getDepth(), FloatingTile::maxDepth);
            EXPECT_TRUE (layout.mc.messages.isEmpty());
        }
        else
        {
            EXPECT_EQ (layout.mc.messages, juce::StringArray ({ "Error: Can't swap: the layout would nest deeper than "
                                                                + juce::String (FloatingTile::maxDepth) + " tiles" }));
        }
    }
}

TEST (LayoutEditingTest, SwitchingTheContainerTypeReversesItsTilesAndSharesTheSpace)
{
    EditedLayout layout (R"({"Type":"VerticalTile","Content":[)" + titled ("Spacer", "first") + "," + titled ("Spacer", "second") + ","
                         + titled ("Spacer", "third") + "]}");
    auto& holder = layout.child (0);
    dynamic_cast<FloatingTileContainer*> (holder.getCurrentFloatingPanel())->getComponent (0)->getLayoutData().setSize (-0.2);

    holder.performMoveMenuItem (FloatingTile::horizontalTile);
    auto* switched = dynamic_cast<HorizontalTile*> (holder.getCurrentFloatingPanel());
    ASSERT_NE (switched, nullptr);
    ASSERT_EQ (switched->getNumComponents(), 3);

    const char* order[] = { "third", "second", "first" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (switched->getComponent (i)->getCurrentFloatingPanel()->getCustomTitle(), order[i]);
        EXPECT_EQ (switched->getComponent (i)->getLayoutData().getCurrentSize(), -0.5);
    }

    holder.performMoveMenuItem (FloatingTile::tabs);
    EXPECT_NE (dynamic_cast<FloatingTabComponent*> (holder.getCurrentFloatingPanel()), nullptr);
}

TEST (LayoutEditingTest, TheSizeTogglesBetweenPixelsAndAWeight)
{
    EditedLayout layout (R"({"Type":"Spacer","LayoutData":{"Size":-0.5}},{"Type":"Spacer","LayoutData":{"Size":-0.5}})");
    auto& a = layout.child (0);
    const auto axis = layout.container().getContainerBounds().getHeight();
    const auto height = a.getHeight();

    a.toggleAbsoluteSize();
    EXPECT_EQ (a.getLayoutData().getCurrentSize(), (double) height);

    // Back to the weight it had beside the other's: no tile moves.
    a.toggleAbsoluteSize();
    EXPECT_DOUBLE_EQ (a.getLayoutData().getCurrentSize(), -0.5);
    EXPECT_EQ (a.getHeight(), height);
    EXPECT_LT (height, axis);
}

// The size switched to the other kind and back, with nothing resized between, is the size the
// layout held: the pixels a tile below the smallest size shows, or a weight computed back from
// whole pixels, were written in its place.
TEST (LayoutEditingTest, TheSizeToggledAndBackWritesItsLayoutAsItReadIt)
{
    for (const char* size : { "120.0", "10.0", "0.0", "\"120\"", "-0.3", "-0.5" })
    {
        EditedLayout layout (juce::String (R"({"Type":"Spacer","LayoutData":{"Size":)") + size
                             + R"(}},{"Type":"Spacer","LayoutData":{"Size":-0.5}},{"Type":"Spacer","LayoutData":{"Size":-0.7}})");
        const auto before = juce::JSON::toString (layout.container().toDynamicObject(), true);
        const auto wasAbsolute = layout.child (0).getLayoutData().isAbsolute();

        layout.child (0).toggleAbsoluteSize();
        EXPECT_NE (layout.child (0).getLayoutData().isAbsolute(), wasAbsolute) << size;
        layout.child (0).toggleAbsoluteSize();
        EXPECT_EQ (juce::JSON::toString (layout.container().toDynamicObject(), true), before) << size;
    }
}

TEST (LayoutEditingTest, EditJsonOpensTheEditorInTheRootTilesPopup)
{
    EditedLayout layout (titled ("Spacer", "a"));
    auto& a = layout.child (0);
    a.performMoveMenuItem (FloatingTile::editJson);

    auto* popup = layout.tile.getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    auto* editor = dynamic_cast<JSONEditor*> (popup->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds().getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_EQ (juce::JSON::parse (editor->getDocument().getAllContent())["Title"].toString(), "a");
    layout.tile.showComponentAsPopup (nullptr, nullptr, {});
}
} // namespace norvo::test
