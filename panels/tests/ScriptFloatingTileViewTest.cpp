/*
 * Tests floating tiles that a script creates, from the script text to the panels and pixels that
 * come out. A test hands an interface script to showInterface, calls deliverUpdates and then looks
 * up the widget named "Tile" to examine its panel. Property changes are made on the script
 * component, not on the tile, and need another deliverUpdates before the tile is looked at.
 */
#include "scripting/content/ContentKeys.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "panels/FloatingTileContainer.h"
#include "panels/PanelTypes.h"
#include "panels/SampleMapBrowser.h"
#include "panels/SpacerPanel.h"
#include "panels/data/FilterGraphPanel.h"
#include "panels/data/MPEPanel.h"
#include "panels/data/PlotterPanel.h"
#include "panels/midi/MidiOverlayPanel.h"
#include "ui/toolkit/VisitComponents.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A fixed, two-tile layout: the left half red, the right half blue.
const char* twoTileInterface = "const laf = Content.createLocalLookAndFeel();\n"
                               "const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
                               "t.set(\"width\", 400);\n"
                               "t.set(\"height\", 300);\n"
                               "t.setLocalLookAndFeel(laf);\n"
                               "t.setContentData({\"Type\": \"VerticalTile\", \"Dynamic\": false, \"Content\": [\n"
                               "  {\"Type\": \"Spacer\", \"ColourData\": {\"bgColour\": \"ffff0000\"}},\n"
                               "  {\"Type\": \"Spacer\", \"ColourData\": {\"bgColour\": \"ff0000ff\"}}]});\n";

class ScriptFloatingTileViewTest : public ContentViewTest
{
protected:
    // Layouts name their panels by type string, so the types are registered before a test shows an
    // interface.
    ScriptFloatingTileViewTest() { registerPanelTypes(); }

    FloatingTile* tile() const { return dynamic_cast<FloatingTile*> (widget ("Tile")); }

    // Whether the tile and every component in it draw with the look-and-feel.
    static bool allUse (juce::Component& root, juce::LookAndFeel& laf)
    {
        // The visitor answers true for a component with a different look-and-feel, and the
        // negation turns such a find into false. Looks are compared by address, so a second
        // instance of the same class counts as different. A component without a look of its own
        // reports its parent's, so inherited looks pass.
        return ! visitComponentsRecursively (&root, [&laf] (juce::Component* c) { return &c->getLookAndFeel() != &laf; });
    }
};
} // namespace

TEST_F (ScriptFloatingTileViewTest, ATwoTileLayoutDrawsBothPanelsAtTheirBoxes)
{
    auto& v = showInterface (twoTileInterface);
    v.setSize (400, 300);
    deliverUpdates();

    auto* t = tile();
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->getComponentID(), "Tile");
    EXPECT_FALSE (t->isOpaque());
    EXPECT_EQ (t->getBounds(), juce::Rectangle<int> (400, 300));

    auto* container = dynamic_cast<VerticalTile*> (t->getCurrentFloatingPanel());
    ASSERT_NE (container, nullptr);
    ASSERT_EQ (container->getNumComponents(), 2);
    // The 400 pixels hold two tiles of 198 with a gap of 4 between them: 198 + 4 + 198 = 400, so
    // the second tile starts at 202.
    EXPECT_EQ (container->getComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 198, 300));
    EXPECT_EQ (container->getComponent (1)->getBounds(), juce::Rectangle<int> (202, 0, 198, 300));

    EXPECT_EQ (pixelAt (100, 150), juce::Colour (0xffff0000));
    EXPECT_EQ (pixelAt (300, 150), juce::Colour (0xff0000ff));

    // In a scripted interface a tile shows no close button.
    EXPECT_FALSE (container->getComponent (0)->showsCloseButton());
}

TEST_F (ScriptFloatingTileViewTest, FontSizeReloadsThePanelWithTheScriptLookAndItemColour3Neither)
{
    showInterface (twoTileInterface);
    deliverUpdates();

    auto* t = tile();
    ASSERT_NE (t, nullptr);
    auto& laf = t->getLookAndFeel();
    ASSERT_NE (dynamic_cast<ScriptingObjects::LafBase*> (&laf), nullptr);
    EXPECT_TRUE (allUse (*t, laf));

    auto* sc = component (module(), "Tile");
    auto* before = t->getCurrentFloatingPanel();
    // A SafePointer turns null when its component is deleted, so this child tells later whether
    // the panel was rebuilt.
    juce::Component::SafePointer<juce::Component> someChild (dynamic_cast<FloatingTileContainer*> (before)->getComponent (1));
    juce::LookAndFeel_V4 other;
    // A look set by hand lasts as long as nothing rebuilds the tree or hands out the script's look
    // again. The FontSize change below deletes the child before this local look goes out of scope.
    someChild->setLookAndFeel (&other);

    // The cast picks the 64-bit form of the var: as a signed 32-bit number 0xff00ff00 would be
    // negative.
    sc->setScriptObjectPropertyWithChangeMessage (ContentKeys::itemColour3, (juce::int64) 0xff00ff00);
    deliverUpdates();
    EXPECT_EQ (t->getCurrentFloatingPanel(), before);
    EXPECT_EQ (&someChild->getLookAndFeel(), &other);

    sc->setScriptObjectPropertyWithChangeMessage (ContentKeys::FontSize, 20.0);
    deliverUpdates();
    auto* after = t->getCurrentFloatingPanel();
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getFontSize(), 20.0f);
    ASSERT_EQ (dynamic_cast<FloatingTileContainer*> (after)->getNumComponents(), 2);
    // The deleted child proves the rebuild. Comparing the new panel pointer with the old one would
    // not, since a new object may get the address of the freed one.
    EXPECT_EQ (someChild, nullptr);
    EXPECT_TRUE (allUse (*t, laf));
}

TEST_F (ScriptFloatingTileViewTest, ATileWithoutAScriptLookKeepsItsOwn)
{
    showInterface ("const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
                   "t.setContentData({\"Type\": \"Spacer\"});\n");
    deliverUpdates();

    auto* t = tile();
    ASSERT_NE (t, nullptr);
    EXPECT_NE (dynamic_cast<SpacerPanel*> (t->getCurrentFloatingPanel()), nullptr);
    // Casting the address gives null for another class, where casting the reference itself would
    // throw.
    EXPECT_EQ (dynamic_cast<ScriptingObjects::LafBase*> (&t->getLookAndFeel()), nullptr);
    EXPECT_EQ (t->getPanelTypeName(), "Spacer");
}

TEST_F (ScriptFloatingTileViewTest, ASampleMapBrowserInTheInterfaceKnowsItsModule)
{
    showInterface ("const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
                   "t.setContentData({\"Type\": \"SampleMapBrowser\"});\n");
    deliverUpdates();

    // Built again once the tile is in the view, the panel finds the interface's module.
    component (module(), "Tile")->setScriptObjectPropertyWithChangeMessage (ContentKeys::FontSize, 16.0);
    deliverUpdates();

    auto* browser = dynamic_cast<SampleMapBrowser*> (tile()->getCurrentFloatingPanel());
    ASSERT_NE (browser, nullptr);
    // Compared by address: the panel must point at the very module that runs the interface.
    EXPECT_EQ (browser->getScriptProcessor(), &module());
}

TEST_F (ScriptFloatingTileViewTest, TheModuleDataPanelsShowInScriptTiles)
{
    struct Case
    {
        const char* type;
        // A table can't hold a type, so each case brings a function that casts to the expected
        // class.
        std::function<bool (FloatingTileContent*)> is;
    };

    const Case cases[] = {
        { "FilterDisplay", [] (FloatingTileContent* p) { return dynamic_cast<FilterGraph::Panel*> (p) != nullptr; } },
        { "Plotter", [] (FloatingTileContent* p) { return dynamic_cast<PlotterPanel*> (p) != nullptr; } },
        { "MidiOverlayPanel", [] (FloatingTileContent* p) { return dynamic_cast<MidiOverlayPanel*> (p) != nullptr; } },
        { "MPEPanel", [] (FloatingTileContent* p) { return dynamic_cast<MPEPanel*> (p) != nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        // Each case shows a new interface, so the tile is looked up again afterwards and not kept
        // from one pass to the next.
        showInterface (juce::String ("const t = Content.addFloatingTile(\"Tile\", 0, 0);\n") + "t.setContentData({\"Type\": \"" + c.type
                       + "\"});\n");
        deliverUpdates();

        auto* t = tile();
        ASSERT_NE (t, nullptr);
        EXPECT_TRUE (c.is (t->getCurrentFloatingPanel()));
        EXPECT_EQ (t->getPanelTypeName(), c.type);
    }
}
} // namespace norvo::test
