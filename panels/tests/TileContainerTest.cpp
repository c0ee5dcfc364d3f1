#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTileContainer.h"
#include "panels/SpacerPanel.h"
#include "base/CheckedJson.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo::test
{
namespace
{
// A root tile at the size, built from the layout text.
struct Layout
{
    Layout (const juce::String& json, int width, int height) : tile (nullptr, nullptr, juce::JSON::parse (json))
    {
        tile.setBounds (0, 0, width, height);
        container()->refreshLayout();
    }

    ResizableFloatingTileContainer* container() const { return dynamic_cast<ResizableFloatingTileContainer*> (tile.getCurrentFloatingPanel()); }
    FloatingTile& child (int i) const { return *container()->getComponent (i); }

    FloatingTile tile;
};

// The root tile shows no title bar, so the tiles share the whole area.
juce::String twoTiles (const char* type, const char* first, const char* second,
                       const char* extra = ",\"LayoutData\":{\"ForceShowTitle\":1}")
{
    return juce::String ("{\"Type\":\"") + type + "\"" + extra + ",\"Content\":[{\"Type\":\"Spacer\",\"LayoutData\":" + first
           + "},{\"Type\":\"Spacer\",\"LayoutData\":" + second + "}]}";
}

void drag (ResizableFloatingTileContainer::InternalResizer& r, int distance, bool vertical)
{
    const juce::Point<float> down (1.0f, 1.0f);
    const auto to = vertical ? down.translated (0.0f, (float) distance) : down.translated ((float) distance, 0.0f);
    r.mouseDown (mouseEvent (r, down, juce::ModifierKeys::leftButtonModifier, down));
    r.mouseDrag (mouseEvent (r, to, juce::ModifierKeys::leftButtonModifier, down));
    r.mouseUp (mouseEvent (r, to, {}, down));
}
} // namespace

TEST (TileContainerTest, LaysOutItsTilesAndBarsAlongItsAxis)
{
    struct Case
    {
        const char* type;
        const char* first;
        const char* second;
        juce::Rectangle<int> firstBounds, barBounds, secondBounds;
    };

    const Case cases[] = {
        // 400 - 4 for the bar shared out by the weights.
        { "VerticalTile", R"({"Size":-0.5})", R"({"Size":-0.5})", { 0, 0, 198, 300 }, { 198, 0, 4, 300 }, { 202, 0, 198, 300 } },
        { "VerticalTile", R"({"Size":-0.25})", R"({"Size":-0.75})", { 0, 0, 99, 300 }, { 99, 0, 4, 300 }, { 103, 0, 297, 300 } },
        // Stacked: 300 - 4.
        { "HorizontalTile", R"({"Size":-0.5})", R"({"Size":-0.5})", { 0, 0, 400, 148 }, { 0, 148, 400, 4 }, { 0, 152, 400, 148 } },
        // A fixed 10 is drawn 16 wide, but the next one starts only 10 further on.
        { "VerticalTile", R"({"Size":10.0})", R"({"Size":-0.5})", { 0, 0, 16, 300 }, { 10, 0, 4, 300 }, { 14, 0, 386, 300 } },
        // A folded tile takes 16.
        { "VerticalTile", R"({"Folded":1})", R"({"Size":-0.5})", { 0, 0, 16, 300 }, { 16, 0, 4, 300 }, { 20, 0, 380, 300 } },
        // Weights of 0 share nothing out: each keeps the smallest size, nothing is undefined.
        { "VerticalTile", R"({"Size":0.0})", R"({"Size":0.0})", { 0, 0, 16, 300 }, { 16, 0, 4, 300 }, { 20, 0, 16, 300 } },
    };

    for (const auto& c : cases)
    {
        Layout layout (twoTiles (c.type, c.first, c.second), 400, 300);
        auto* container = layout.container();
        ASSERT_EQ (container->getNumComponents(), 2);
        ASSERT_EQ (container->getNumResizers(), 1);
        EXPECT_EQ (layout.child (0).getBounds(), c.firstBounds) << c.type << c.first << c.second;
        EXPECT_EQ (container->getResizer (0)->getBounds(), c.barBounds) << c.type << c.first << c.second;
        EXPECT_EQ (layout.child (1).getBounds(), c.secondBounds) << c.type << c.first << c.second;
    }
}

TEST (TileContainerTest, ANewContainerHasOneEmptyTileAndAddColumnAddsOne)
{
    FloatingTile tile (nullptr, nullptr, juce::JSON::parse (R"({"Type":"VerticalTile"})"));
    tile.setBounds (0, 0, 400, 300);
    auto* container = dynamic_cast<ResizableFloatingTileContainer*> (tile.getCurrentFloatingPanel());

    // Built from a description, the container holds only what "Content" lists.
    EXPECT_EQ (container->getNumComponents(), 0);

    FloatingTile fresh (nullptr, nullptr);
    VerticalTile made (&fresh);
    ASSERT_EQ (made.getNumComponents(), 1);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (made.getComponent (0)->getCurrentFloatingPanel()), nullptr);
    EXPECT_EQ (made.getNumResizers(), 0);

    made.getAddButton().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return made.getNumComponents() == 2; }));
    EXPECT_EQ (made.getNumResizers(), 1);
    EXPECT_EQ (made.getComponent (1)->getParentContainer(), &made);
}

TEST (TileContainerTest, BarDragsKeepSizesInRangeAndFinite)
{
    struct Case
    {
        const char* first;
        const char* second;
        int distance;
        double firstSize, secondSize;
    };

    const Case cases[] = {
        // Half of the 400 pixels to the right: the first takes it.
        { R"({"Size":-0.5})", R"({"Size":-0.5})", 100, -0.75, -0.25 },
        // Past the edge the drag stops there (the bar was grabbed 1 pixel right of its middle,
        // at 199), and no size leaves [-1, -0.001].
        { R"({"Size":-0.5})", R"({"Size":-0.5})", 1000, -1.0, -0.001 },
        { R"({"Size":-0.5})", R"({"Size":-0.5})", -1000, -0.0025, -0.9975 },
        // Weights that add up to 0 drag from equal shares.
        { R"({"Size":0.0})", R"({"Size":0.0})", 100, -0.75, -0.25 },
        // One side of 0 alone starts from the smallest weight.
        { R"({"Size":0.0})", R"({"Size":-0.5})", 100, -0.12625, -0.37475 },
    };

    for (const auto& c : cases)
    {
        Layout layout (twoTiles ("VerticalTile", c.first, c.second), 400, 300);
        drag (*layout.container()->getResizer (0), c.distance, false);

        const auto a = layout.child (0).getLayoutData().getCurrentSize();
        const auto b = layout.child (1).getLayoutData().getCurrentSize();
        EXPECT_TRUE (std::isfinite (a) && std::isfinite (b)) << c.first << c.second << c.distance;
        EXPECT_NEAR (a, c.firstSize, 1.0e-3) << c.first << c.second << c.distance;
        EXPECT_NEAR (b, c.secondSize, 1.0e-3) << c.first << c.second << c.distance;
        EXPECT_GE (a, -1.0);
        EXPECT_LE (a, -0.001);

        // The drag writes the sizes into the layout the tiles write.
        const auto written = layout.tile.getCurrentFloatingPanel()->toDynamicObject();
        EXPECT_EQ ((double) written["Content"][0]["LayoutData"]["Size"], a);

        for (int i = 0; i < 2; ++i)
            EXPECT_GE (layout.child (i).getWidth(), 16);
    }
}

namespace
{
// Three spacers side by side in 400 pixels, with the layouts given.
juce::var threeTiles (const char* first, const char* second, const char* third)
{
    juce::var layout;
    juce::String error;
    EXPECT_EQ (parseCheckedJson (juce::String (R"({"Type":"VerticalTile","LayoutData":{"ForceShowTitle":1},"Content":[)")
                                     + R"({"Type":"Spacer","LayoutData":)" + first + R"(},{"Type":"Spacer","LayoutData":)" + second
                                     + R"(},{"Type":"Spacer","LayoutData":)" + third + "}]}",
                                 layout, error),
               JsonFailure::none)
        << error;
    return layout;
}

const char* const weightCases[][3] = {
    { R"({"Size":-0.5})", R"({"Size":-0.25})", R"({"Size":-0.25})" },
    { R"({"Size":-2})", R"({"Size":-0.3})", R"({"Size":-0.7})" },
    { R"({"Size":-0.2})", R"({"Size":-4.0})", R"({"Size":-0.2})" },
    { R"({"Size":-1e-310,"MinSize":"20"})", R"({"Size":-0.5})", R"({"Size":"-0.5"})" },
    { R"({"Size":0})", R"({"Size":0})", R"({"Size":-0.0})" },
};
} // namespace

// A drag that ends where the bar was grabbed changes nothing: the layout writes what it read.
TEST (TileContainerTest, ABarDraggedBackToWhereItWasGrabbedLeavesTheLayoutAsItWas)
{
    for (const auto& c : weightCases)
    {
        FloatingTile tile (nullptr, nullptr, threeTiles (c[0], c[1], c[2]));
        tile.setBounds (0, 0, 400, 300);
        auto* container = dynamic_cast<ResizableFloatingTileContainer*> (tile.getCurrentFloatingPanel());
        const auto before = juce::JSON::toString (container->toDynamicObject(), true);

        auto& r = *container->getResizer (0);
        const auto at = r.getLocalBounds().getCentre().toFloat();
        r.mouseDown (mouseEvent (r, at, juce::ModifierKeys::leftButtonModifier, at));
        r.mouseDrag (mouseEvent (r, at.translated (60.0f, 0.0f), juce::ModifierKeys::leftButtonModifier, at));
        r.mouseDrag (mouseEvent (r, at, juce::ModifierKeys::leftButtonModifier, at));
        r.mouseUp (mouseEvent (r, at, {}, at));

        EXPECT_EQ (juce::JSON::toString (container->toDynamicObject(), true), before) << c[0] << c[1] << c[2];
    }
}

// The bar follows the mouse from where it stood, whatever weights past -1 the tiles were given
// (the first cases: weights of 0 start a drag from shares of their own).
TEST (TileContainerTest, ABarDraggedMovesByTheDistanceDraggedWhateverTheWeights)
{
    for (int k = 0; k < 3; ++k)
    {
        const auto& c = weightCases[k];
        FloatingTile tile (nullptr, nullptr, threeTiles (c[0], c[1], c[2]));
        tile.setBounds (0, 0, 400, 300);
        auto* container = dynamic_cast<ResizableFloatingTileContainer*> (tile.getCurrentFloatingPanel());
        auto& r = *container->getResizer (0);
        const auto x = r.getX();

        drag (r, 5, false);
        EXPECT_NEAR (r.getX(), x + 5, 1) << c[0] << c[1] << c[2];

        for (int i = 0; i < 3; ++i)
        {
            const auto s = container->getComponent (i)->getLayoutData().getCurrentSize();
            EXPECT_TRUE (s >= -1.0 && s <= -0.001) << s;
        }
    }
}

// A tile folded and unfolded again, or hidden and shown again, or the other way round, writes its
// layout as it read it.
TEST (TileContainerTest, ATileFoldedOrHiddenAndBackWritesItsLayoutAsItReadIt)
{
    const struct
    {
        const char* first;
        bool hide;
    } cases[] = {
        { R"({"Folded":0})", false },
        { R"({"Folded":1})", false },
        { R"({"Size":-0.5})", false },
        { R"({"Folded":"0"})", false },
        { R"({"Folded":1e-310})", false },
        { R"({"Folded":"1"})", false },
        { R"({"Folded":1.0})", false },
        { R"({"Visible":true})", true },
        { R"({"Visible":false})", true },
        { R"({"Size":-0.5})", true },
        { R"({"Visible":1})", true },
        { R"({"Visible":"0"})", true },
    };

    for (const auto& c : cases)
    {
        FloatingTile tile (nullptr, nullptr, threeTiles (c.first, R"({"Size":-0.5})", R"({"Size":-0.5})"));
        tile.setBounds (0, 0, 400, 300);
        auto* container = dynamic_cast<ResizableFloatingTileContainer*> (tile.getCurrentFloatingPanel());
        auto& t = *container->getComponent (0);
        t.setCloseTogglesVisibility (true);
        const auto before = juce::JSON::toString (container->toDynamicObject(), true);
        const auto state = [&] { return c.hide ? t.getLayoutData().isVisible() : t.isFolded(); };
        const auto toggle = [&] { c.hide ? t.closeClicked() : (void) t.toggleFold(); };
        const auto was = state();

        toggle();
        EXPECT_NE (state(), was) << c.first;
        toggle();
        EXPECT_EQ (juce::JSON::toString (container->toDynamicObject(), true), before) << c.first;
    }
}

TEST (TileContainerTest, FoldedAndFixedTilesAreNoBarsTiles)
{
    Layout layout (twoTiles ("VerticalTile", R"({"Size":50.0})", R"({"Size":-0.5})"), 400, 300);
    auto* bar = layout.container()->getResizer (0);
    EXPECT_EQ (bar->getNumPrevTiles(), 0);
    EXPECT_EQ (bar->getNumNextTiles(), 1);
    EXPECT_FALSE (bar->isDraggable());
    EXPECT_EQ (bar->getMouseCursor(), juce::MouseCursor());

    // One visible tile fills the area; the bars are disabled but shown.
    Layout single (twoTiles ("VerticalTile", R"({"Size":-0.5})", R"({"Visible":false})"), 400, 300);
    EXPECT_EQ (single.child (0).getBounds(), juce::Rectangle<int> (400, 300));
    EXPECT_FALSE (single.child (1).isVisible());
    EXPECT_FALSE (single.container()->getResizer (0)->isEnabled());
    EXPECT_TRUE (single.container()->getResizer (0)->isVisible());

    // A relative tile not above its minimum is hidden and its space stays empty.
    Layout small (twoTiles ("VerticalTile", R"({"Size":-0.5,"MinSize":300})", R"({"Size":-0.5})"), 400, 300);
    EXPECT_FALSE (small.child (0).isVisible());
    EXPECT_EQ (small.child (1).getX(), 202);
}

TEST (TileContainerTest, TitleBarsFoldButtonsAndCloseButtonsFollowTheirRules)
{
    // A root tile whose panel is no container shows neither title nor close button.
    FloatingTile root (nullptr, nullptr, juce::JSON::parse (R"({"Type":"Spacer"})"));
    root.setSize (200, 100);
    EXPECT_FALSE (root.showsTitleBar());
    EXPECT_FALSE (root.getCloseButton().isVisible());
    EXPECT_EQ (root.getContentBounds(), juce::Rectangle<int> (200, 100));

    FloatingTile forced (nullptr, nullptr, juce::JSON::parse (R"({"Type":"Spacer","LayoutData":{"ForceShowTitle":2}})"));
    forced.setSize (200, 100);
    EXPECT_TRUE (forced.showsTitleBar());
    EXPECT_EQ (forced.getContentBounds(), juce::Rectangle<int> (0, 18, 200, 82));

    // Stacked: a folded tile has a title bar unless it is forced off; nothing but 16 shows.
    Layout stacked (twoTiles ("HorizontalTile", R"({"Folded":1})", R"({"Folded":1,"ForceShowTitle":1})"), 400, 300);
    EXPECT_TRUE (stacked.child (0).showsTitleBar());
    EXPECT_FALSE (stacked.child (1).showsTitleBar());
    EXPECT_TRUE (stacked.child (0).getContentBounds().isEmpty());
    EXPECT_FALSE (stacked.child (0).getCurrentFloatingPanel()->asComponent()->isVisible());

    // Side by side: a folded tile's fold button is a column, and it shows no close button.
    Layout sideBySide (twoTiles ("VerticalTile", R"({"Folded":1})", R"({"Size":-0.5,"Folded":-1})"), 400, 300);
    auto& folded = sideBySide.child (0);
    EXPECT_FALSE (folded.showsTitleBar());
    EXPECT_TRUE (folded.getFoldButton().isVisible());
    EXPECT_EQ (folded.getFoldButton().getBounds(), juce::Rectangle<int> (0, 0, 16, 300));
    EXPECT_FALSE (folded.getCloseButton().isVisible());

    // A tile that never folds has no fold button and its fold does nothing.
    auto& unfoldable = sideBySide.child (1);
    EXPECT_FALSE (unfoldable.getFoldButton().isVisible());
    EXPECT_TRUE (unfoldable.getCloseButton().isVisible());
    EXPECT_EQ (unfoldable.getCloseButton().getBounds(), juce::Rectangle<int> (unfoldable.getWidth() - 18, 0, 16, 16));
    EXPECT_EQ (unfoldable.toggleFold(), nullptr);
    EXPECT_EQ (unfoldable.getLayoutData().getFoldState(), -1);
}

TEST (TileContainerTest, FoldingTheLastRelativeTileOpensAnotherAndOnlyChildrenFoldTheirParent)
{
    Layout layout (twoTiles ("VerticalTile", R"({"Folded":1})", R"({"Size":-0.5})"), 400, 300);
    EXPECT_EQ (layout.child (1).toggleFold(), &layout.child (0));
    EXPECT_TRUE (layout.child (1).isFolded());
    EXPECT_FALSE (layout.child (0).isFolded());

    // The only visible child folds the nearest foldable tile above it.
    const auto nested = R"({"Type":"HorizontalTile","Content":[{"Type":"VerticalTile","Content":[{"Type":"Spacer"}]},{"Type":"Spacer"}]})";
    Layout outer (nested, 400, 300);
    auto& inner = outer.child (0);
    auto* innerContainer = dynamic_cast<FloatingTileContainer*> (inner.getCurrentFloatingPanel());
    EXPECT_EQ (innerContainer->getComponent (0)->toggleFold(), &inner);
    EXPECT_TRUE (inner.isFolded());
    // The fold glides there.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return inner.getHeight() == 16; }));
}

TEST (TileContainerTest, ClosingClearsThePanelAndThenRemovesTheTile)
{
    Layout layout (twoTiles ("VerticalTile", R"({"ID":"a","Size":-0.3})", R"({"Size":-0.7})"), 400, 300);
    auto& first = layout.child (0);
    first.closeClicked();

    ASSERT_EQ (layout.container()->getNumComponents(), 2);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (first.getCurrentFloatingPanel()), nullptr);
    const auto written = first.getCurrentFloatingPanel()->toDynamicObject()["LayoutData"];
    EXPECT_EQ (written["ID"].toString(), "anonymous");
    EXPECT_EQ ((double) written["Size"], -0.5);
    EXPECT_EQ (written.getDynamicObject()->getProperties().size(), 9);

    first.closeClicked();
    EXPECT_EQ (layout.container()->getNumComponents(), 1);
    EXPECT_EQ (layout.container()->getNumResizers(), 0);

    // Dynamic false is written, true is not; Content always.
    const auto fixed = layout.tile.getCurrentFloatingPanel()->toDynamicObject();
    EXPECT_FALSE (fixed.hasProperty (PanelIds::Dynamic));
    layout.container()->setIsDynamic (false);
    EXPECT_FALSE ((bool) layout.tile.getCurrentFloatingPanel()->toDynamicObject()[PanelIds::Dynamic]);

    Layout empty (R"({"Type":"HorizontalTile","Content":[]})", 100, 100);
    EXPECT_TRUE (empty.tile.getCurrentFloatingPanel()->toDynamicObject()[PanelIds::Content].isArray());
}

TEST (TileContainerTest, TheTilesPaintTheirPanelsAtTheirBoxes)
{
    Layout layout (R"({"Type":"VerticalTile","Content":[{"Type":"Spacer","ColourData":{"bgColour":"ffff0000"}},)"
                   R"({"Type":"Spacer","ColourData":{"bgColour":"ff0000ff"}}]})",
                   400, 300);
    const auto image = layout.tile.createComponentSnapshot (layout.tile.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (100, 150), juce::Colour (0xffff0000));
    EXPECT_EQ (image.getPixelAt (300, 150), juce::Colour (0xff0000ff));
    EXPECT_EQ (image.getPixelAt (200, 150), juce::Colour (0xff373737));
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// A panel of fixed size that counts the notices its container sends its panels.
struct CountingPanel : public juce::Component, public FloatingTileContent
{
    CountingPanel (FloatingTile* parent, int size) : FloatingTileContent (parent), fixedSize (size) { setCustomTitle ("Counter"); }

    juce::Identifier getPanelTypeId() const override { return "Counting"; }
    void onPropertiesLoaded() override { ++loaded; }
    int getFixedSizeHint() const override { return fixedSize; }
    int getHeightHint() const override { return fixedSize; }

    const int fixedSize;
    int loaded = 0;
};
} // namespace

TEST (TileContainerTest, NewContentReplacesThePanelAndTellsTheContainer)
{
    Layout layout (twoTiles ("VerticalTile", R"({"Size":-0.5})", R"({"Size":-0.5})"), 400, 300);
    auto& first = layout.child (0);
    auto& second = layout.child (1);

    auto sibling = std::make_unique<CountingPanel> (&second, 0);
    auto* siblingPanel = sibling.get();
    second.setNewContent (std::move (sibling));

    juce::Component::SafePointer<juce::Component> old (first.getCurrentFloatingPanel()->asComponent());
    auto panel = std::make_unique<CountingPanel> (&first, 120);
    auto* added = panel.get();
    const auto loadedBefore = siblingPanel->loaded;
    first.setNewContent (std::move (panel));

    EXPECT_EQ (old.getComponent(), nullptr) << "the old panel is deleted";
    EXPECT_EQ (first.getCurrentFloatingPanel(), added);
    EXPECT_EQ (added->getParentComponent(), &first);
    EXPECT_TRUE (added->isVisible());
    EXPECT_EQ (added->getParentShell(), &first);
    EXPECT_EQ (first.getLayoutData().getCurrentSize(), 120.0) << "the tile takes the panel's fixed size";
    EXPECT_EQ (first.getWidth(), 120) << "and the container lays out with it";
    EXPECT_GT (siblingPanel->loaded, loadedBefore);
    EXPECT_EQ (first.getCloseButton().getTooltip(), "Delete Counter");

    // Handed the panel it holds, the tile keeps it; handed none, it shows an empty panel.
    first.setNewContent (std::unique_ptr<FloatingTileContent> (added));
    EXPECT_EQ (first.getCurrentFloatingPanel(), added);

    juce::Component::SafePointer<juce::Component> kept (added);
    first.setNewContent (nullptr);
    EXPECT_EQ (kept.getComponent(), nullptr);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (first.getCurrentFloatingPanel()), nullptr);
}

TEST (TileContainerTest, TabComponentsAreCollectedDepthFirst)
{
    Layout layout (R"({"Type":"VerticalTile","Content":[{"Type":"Spacer"},)"
                   R"({"Type":"HorizontalTile","Content":[{"Type":"Tabs","Content":[{"Type":"Tabs","Content":[]}]}]},)"
                   R"({"Type":"Tabs","Content":[]}]})",
                   600, 300);

    const auto found = layout.tile.collectTabComponents();
    ASSERT_EQ (found.size(), 3);

    auto* nested = dynamic_cast<FloatingTileContainer*> (layout.child (1).getCurrentFloatingPanel());
    ASSERT_NE (nested, nullptr);
    auto* outerTabs = dynamic_cast<FloatingTabComponent*> (nested->getComponent (0)->getCurrentFloatingPanel());
    ASSERT_NE (outerTabs, nullptr);

    EXPECT_EQ (found[0], outerTabs);
    EXPECT_EQ (found[1], dynamic_cast<FloatingTabComponent*> (outerTabs->getComponent (0)->getCurrentFloatingPanel()));
    EXPECT_EQ (found[2], dynamic_cast<FloatingTabComponent*> (layout.child (2).getCurrentFloatingPanel()));
    EXPECT_TRUE (layout.child (0).collectTabComponents().isEmpty());
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// A chain of containers of the three kinds in turn, each the only tile of the one above, with a
// spacer at the bottom. The levels are taken apart one by one: a value that deep would recurse
// once per level while it is destroyed.
class NestedLayout
{
public:
    explicit NestedLayout (int numContainers, const juce::Identifier& onlyKind = {})
    {
        const juce::Identifier kinds[] = { PanelIds::VerticalTile, PanelIds::HorizontalTile, PanelIds::Tabs };

        for (int i = 0; i <= numContainers; ++i)
        {
            juce::DynamicObject::Ptr level (new juce::DynamicObject());
            level->setProperty (PanelIds::Type, (i == numContainers ? PanelIds::Spacer : onlyKind.isValid() ? onlyKind
                                                                                                            : kinds[i % 3])
                                                    .toString());

            if (! levels.isEmpty())
                levels.getLast()->setProperty (PanelIds::Content, juce::Array<juce::var> { juce::var (level.get()) });

            levels.add (level);
        }
    }

    ~NestedLayout()
    {
        for (int i = levels.size(); --i >= 0;)
            levels[i]->removeProperty (PanelIds::Content);
    }

    juce::var get() const { return juce::var (levels.getFirst().get()); }

private:
    juce::ReferenceCountedArray<juce::DynamicObject> levels;
};

// The containers from the root down along the first tiles, and the tile below the last.
std::pair<int, FloatingTile*> containerChain (FloatingTile& root)
{
    int n = 0;
    auto* tile = &root;

    while (auto* c = dynamic_cast<FloatingTileContainer*> (tile->getCurrentFloatingPanel()))
    {
        if (c->getNumComponents() == 0)
            break;

        ++n;
        tile = c->getComponent (0);
    }

    return { n, tile };
}

int containerDepthOf (const juce::var& written)
{
    int n = 0;

    for (auto v = written; v[PanelIds::Content].size() > 0; v = v[PanelIds::Content][0])
        ++n;

    return n;
}

// A container that counts how often it is laid out again with all it holds.
struct LayoutCountingContainer : public VerticalTile
{
    using VerticalTile::VerticalTile;
    juce::Identifier getPanelTypeId() const override { return "Plotter"; }

    void refreshLayout() override
    {
        ++numLayouts;
        VerticalTile::refreshLayout();
    }

    int numLayouts = 0;
};

} // namespace

namespace
{
// The tiles below the root, at every level.
int tilesBelow (juce::Component& c)
{
    int n = 0;

    for (auto* child : c.getChildren())
        n += (dynamic_cast<FloatingTile*> (child) != nullptr ? 1 : 0) + tilesBelow (*child);

    return n;
}
} // namespace

// A layout holds the root and at most maxTiles - 1 tiles below it; one description placed
// twice in each container above it, 13 levels deep, stands for 16,382 tiles below the root.
TEST (TileDepthTest, ALayoutBuildsNoMoreTilesThanItMayHold)
{
    const auto flat = [] (int numChildren) {
        auto* o = new juce::DynamicObject();
        o->setProperty (PanelIds::Type, "HorizontalTile");
        juce::Array<juce::var> children;

        for (int i = 0; i < numChildren; ++i)
            children.add (juce::JSON::parse (R"({"Type": "Empty"})"));

        o->setProperty (PanelIds::Content, children);
        return juce::var (o);
    };

    const auto shared = [] {
        auto v = juce::JSON::parse (R"({"Type": "Empty"})");

        for (int i = 0; i < 13; ++i)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty (PanelIds::Type, i % 2 == 0 ? "HorizontalTile" : "VerticalTile");
            o->setProperty (PanelIds::Content, juce::Array<juce::var> { v, v });
            v = juce::var (o);
        }

        return v;
    };

    struct Case
    {
        const char* name;
        juce::var description;
        bool reported;
    };

    const Case cases[] = { { "at the bound", flat (FloatingTile::maxTiles - 1), false },
                           { "one past it", flat (FloatingTile::maxTiles), true },
                           { "shared description", shared(), true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MessageCountingController mc;
        FloatingTile root (&mc, nullptr, c.description);
        root.setBounds (0, 0, 800, 600);

        EXPECT_EQ (tilesBelow (root), FloatingTile::maxTiles - 1);
        EXPECT_EQ (consoleHas (mc, "The layout holds more than " + juce::String (FloatingTile::maxTiles) + " tiles"), c.reported);
    }

    // The tiles of a layout that goes no longer count in the next one.
    MessageCountingController mc;
    FloatingTile root (&mc, nullptr, flat (FloatingTile::maxTiles));
    root.setContent (flat (FloatingTile::maxTiles - 1));
    EXPECT_EQ (tilesBelow (root), FloatingTile::maxTiles - 1);
}

TEST (TileDepthTest, ALayoutNestedPastTheLimitStopsThereWithALoadError)
{
    MessageCountingController mc;
    NestedLayout layout (5000);
    FloatingTile root (&mc, nullptr, layout.get());
    root.setBounds (0, 0, 800, 600);

    // The tile at the deepest level holds no container, so no tile lies below it.
    const auto [numContainers, deepest] = containerChain (root);
    EXPECT_EQ (numContainers, FloatingTile::maxDepth);
    EXPECT_EQ (deepest->getDepth(), FloatingTile::maxDepth);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (deepest->getCurrentFloatingPanel()), nullptr);
    EXPECT_TRUE (consoleHas (mc, "The layout nests deeper than " + juce::String (FloatingTile::maxDepth) + " tiles"));

    const auto written = root.getCurrentFloatingPanel()->toDynamicObject();
    EXPECT_EQ (containerDepthOf (written), FloatingTile::maxDepth);
}

// Each container laid its whole subtree out again once its tiles stood, so the deepest one was
// laid out once per level above it, and the build took the cube of the depth.
TEST (TileDepthTest, TheDeepestContainerIsLaidOutAFewTimesWhateverTheDepth)
{
    FloatingTileContent::PanelFactory::setCreateFunction ("Plotter", [] (FloatingTile* t) { return new LayoutCountingContainer (t); });
    NestedLayout layout (FloatingTile::maxDepth, "Plotter");
    FloatingTile root (nullptr, nullptr, layout.get());
    root.setBounds (0, 0, 800, 600);

    auto* bottom = containerChain (root).second;
    auto* deepest = dynamic_cast<LayoutCountingContainer*> (bottom->getParentContainer());
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (bottom->getDepth(), FloatingTile::maxDepth);
    EXPECT_LE (deepest->numLayouts, 4);
    FloatingTileContent::PanelFactory::setCreateFunction ("Plotter", nullptr);
}

TEST (TileDepthTest, ALayoutAtTheLimitBuildsWholeAndWritesBackWhole)
{
    MessageCountingController mc;
    NestedLayout layout (FloatingTile::maxDepth);
    FloatingTile root (&mc, nullptr, layout.get());
    root.setBounds (0, 0, 800, 600);

    juce::Image image (juce::Image::ARGB, 800, 600, true);
    juce::Graphics g (image);
    root.paintEntireComponent (g, false);

    const auto [numContainers, deepest] = containerChain (root);
    EXPECT_EQ (numContainers, FloatingTile::maxDepth);
    EXPECT_NE (dynamic_cast<SpacerPanel*> (deepest->getCurrentFloatingPanel()), nullptr);

    // What it writes, the layout's reader reads again, whole.
    juce::var readBack;
    juce::String error;
    ASSERT_EQ (parseCheckedJson (juce::JSON::toString (root.getCurrentFloatingPanel()->toDynamicObject()), readBack, error), JsonFailure::none)
        << error;
    EXPECT_EQ (containerDepthOf (readBack), FloatingTile::maxDepth);

    mc.getConsoleHandler().handleAsyncUpdate();
    EXPECT_TRUE (mc.getConsoleHandler().getHistory().empty());
}
} // namespace norvo::test

namespace norvo::test
{
// Sizes at the ends of the int range lay the tiles out one after the other along the axis, within
// the bounds a component takes, and a minimum size past every size hides its tile.
TEST (TileContainerTest, SizesNearTheIntRangeKeepTheTilesInOrder)
{
    struct Case
    {
        const char* key;
        juce::var value;
        bool firstVisible;
    };

    const Case cases[] = {
        { "Size", std::numeric_limits<int>::max(), true },
        { "Size", 2147483000.0, true },
        { "Size", 1e308, true },
        { "Size", -1e308, true },
        { "Size", std::numeric_limits<double>::quiet_NaN(), true },
        { "Size", std::numeric_limits<int>::min(), true },
        { "MinSize", 1e308, false },
        { "MinSize", std::numeric_limits<int>::max(), false },
        { "MinSize", std::numeric_limits<double>::quiet_NaN(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + juce::String ((double) c.value));
        auto description = juce::JSON::parse (twoTiles ("VerticalTile", R"({"Size":100.0})", R"({"Size":100.0})"));
        description["Content"][0]["LayoutData"].getDynamicObject()->setProperty (c.key, c.value);

        FloatingTile tile (nullptr, nullptr, description);
        tile.setBounds (0, 0, 400, 300);
        auto* container = dynamic_cast<ResizableFloatingTileContainer*> (tile.getCurrentFloatingPanel());
        ASSERT_NE (container, nullptr);
        ASSERT_EQ (container->getNumResizers(), 1);

        const auto first = container->getComponent (0)->getBounds();
        const auto bar = container->getResizer (0)->getBounds();
        const auto second = container->getComponent (1)->getBounds();
        EXPECT_EQ (first.getX(), 0);
        EXPECT_GE (first.getWidth(), 0);
        EXPECT_GE (bar.getX(), first.getX());
        EXPECT_EQ (second.getX(), bar.getRight());
        EXPECT_LE (second.getRight(), FloatingTile::LayoutData::maxSize * 2 + ResizableFloatingTileContainer::resizerSize);
        EXPECT_EQ (container->getComponent (0)->isVisible(), c.firstVisible);
    }
}
} // namespace norvo::test
