/*
 * Checks the panel that shows the front interface of the loaded preset inside a floating tile.
 * Each test makes the tile from a layout, takes the panel out of it and looks at its content view,
 * its refresh button and the message it paints when there is no interface. Clicks and preset loads
 * take effect later on the message thread, so the tests run the message loop until the result
 * shows.
 */
#include "engine/core/controller/LockFreeDispatcher.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "ui/panels/FloatingTile.h"
#include "ui/panels/InterfaceContentPanel.h"
#include "ui/panels/PanelTypes.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
class InterfaceContentPanelTest : public ContentViewTest
{
protected:
    // The panel types must be known before a layout can name one.
    InterfaceContentPanelTest() { registerPanelTypes(); }

    // A tile made from a layout that names the panel, at the size.
    std::unique_ptr<FloatingTile> makeTile (int width, int height)
    {
        auto tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type":"InterfacePanel"})"));
        tile->setSize (width, height);
        return tile;
    }

    static InterfaceContentPanel& panelOf (FloatingTile& tile)
    {
        auto* panel = dynamic_cast<InterfaceContentPanel*> (tile.getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    // Adds a script and marks it as the front interface, which a panel can then connect to.
    JavascriptMidiProcessor& addFrontInterface()
    {
        auto& script = addInterface ("Content.makeFrontInterface(300, 200);\n");
        script.setFrontInterface (true);
        interfaceModule = &script;
        return script;
    }

    // The rows of the panel's picture that hold a light pixel.
    static juce::SparseSet<int> rowsWithText (InterfaceContentPanel& panel)
    {
        // Finds the message without reading its text: a row counts once a single pixel in it is
        // both bright and more than half opaque.
        auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        juce::SparseSet<int> rows;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f && image.getPixelAt (x, y).getAlpha() > 128)
                {
                    // The range excludes its end, so this adds row y alone.
                    rows.addRange ({ y, y + 1 });
                    break;
                }

        return rows;
    }
};
} // namespace

TEST_F (InterfaceContentPanelTest, WithoutAFrontInterfaceItSaysSoAndRefreshConnectsOnceThereIsOne)
{
    auto tile = makeTile (400, 300);
    auto& panel = panelOf (*tile);
    ASSERT_EQ (panel.getContentView(), nullptr);

    auto* refresh = panel.getRefreshButton();
    ASSERT_NE (refresh, nullptr);
    EXPECT_EQ (refresh->getButtonText(), "Refresh");
    EXPECT_TRUE (refresh->isVisible());
    EXPECT_EQ (refresh->getBounds().getCentre(), panel.getLocalBounds().getCentre());
    EXPECT_EQ (refresh->getBounds().getWidth(), 200);
    EXPECT_EQ (refresh->getBounds().getHeight(), 30);

    // The message stands in the top 40 pixels, the button below it.
    refresh->setVisible (false);
    const auto rows = rowsWithText (panel);
    ASSERT_FALSE (rows.isEmpty());
    EXPECT_LT (rows.getTotalRange().getEnd(), 40);
    refresh->setVisible (true);

    auto& script = addFrontInterface();
    // The click is delivered through the message queue, so the view appears only once the loop has
    // run.
    refresh->triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel.getContentView() != nullptr; }));

    EXPECT_EQ (panel.getContentView()->getModule(), &script);
    EXPECT_EQ (panel.getContentView()->getBounds(), panel.getLocalBounds());
    // The button is hidden but stays a child of the panel.
    EXPECT_FALSE (refresh->isVisible());
    EXPECT_EQ (refresh->getParentComponent(), &panel);
}

TEST_F (InterfaceContentPanelTest, TheMessageFitsAPanelLowerThanItsStrip)
{
    auto tile = makeTile (400, 48);
    auto& panel = panelOf (*tile);
    // Sets the panel itself, below the height its tile gave it.
    panel.setSize (400, 30);
    panel.getRefreshButton()->setVisible (false);

    const auto rows = rowsWithText (panel);
    ASSERT_FALSE (rows.isEmpty());
    // Centred in 30 pixels rather than in 40.
    EXPECT_NEAR ((rows.getTotalRange().getStart() + rows.getTotalRange().getEnd()) / 2, 15, 2);
}

TEST_F (InterfaceContentPanelTest, EveryPresetLoadMakesANewViewAndARecompileKeepsIt)
{
    // Added before the tile, so the panel finds it while it is being made.
    auto& script = addFrontInterface();
    auto tile = makeTile (300, 200);
    auto& panel = panelOf (*tile);

    // Connected when made: no button, ever.
    EXPECT_EQ (panel.getRefreshButton(), nullptr);
    // Turns null when the view is deleted, which tells a replaced view from a kept one even if a
    // new view got the same address.
    juce::Component::SafePointer<juce::Component> first (panel.getContentView());
    ASSERT_NE (first.getComponent(), nullptr);

    // A recompile updates the existing view, so the pointer must still name the panel's current
    // one.
    ScriptChainTest::compile (script);
    deliverUpdates();
    EXPECT_EQ (first.getComponent(), panel.getContentView());

    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    EXPECT_EQ (first.getComponent(), panel.getContentView()) << "replaced once the message thread is free";
    // The old view is gone; the checks below show that a new one for the same module took its
    // place.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return first.getComponent() == nullptr; }));
    ASSERT_NE (panel.getContentView(), nullptr);
    EXPECT_EQ (panel.getContentView()->getModule(), &script);
    EXPECT_EQ (panel.getContentView()->getBounds(), panel.getLocalBounds());

    // A preset without an interface leaves only the message.
    script.setFrontInterface (false);
    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel.getContentView() == nullptr; }));
    // The panel found an interface when it was made, so it has no refresh button to bring back
    // now.
    EXPECT_EQ (panel.getRefreshButton(), nullptr);
    EXPECT_FALSE (rowsWithText (panel).isEmpty());
}
} // namespace norvo::test
