#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/tests/RemovalRace.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTile.h"
#include "panels/InterfaceContentPanel.h"
#include "panels/PanelTypes.h"
#include "ui/toolkit/VisitComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
class InterfaceContentPanelTest : public ContentViewTest
{
protected:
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

    JavascriptMidiProcessor& addFrontInterface (const juce::String& onInit = {})
    {
        auto& script = addInterface ("Content.makeFrontInterface(300, 200);\n" + onInit);
        script.setFrontInterface (true);
        interfaceModule = &script;
        return script;
    }

    // The views and the interface panels in the component and below it.
    static std::pair<int, juce::Array<InterfaceContentPanel*>> viewsAndPanelsIn (juce::Component& c)
    {
        int numViews = 0;
        juce::Array<InterfaceContentPanel*> panels;

        visitComponentsRecursively (&c, [&] (juce::Component* child) {
            numViews += dynamic_cast<ScriptContentComponent*> (child) != nullptr ? 1 : 0;

            if (auto* p = dynamic_cast<InterfaceContentPanel*> (child))
                panels.add (p);

            return false;
        });

        return { numViews, panels };
    }

    // The rows of the panel's picture that hold a light pixel.
    static juce::SparseSet<int> rowsWithText (InterfaceContentPanel& panel)
    {
        auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        juce::SparseSet<int> rows;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f && image.getPixelAt (x, y).getAlpha() > 128)
                {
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
    refresh->triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel.getContentView() != nullptr; }));

    EXPECT_EQ (panel.getContentView()->getModule(), &script);
    EXPECT_EQ (panel.getContentView()->getBounds(), panel.getLocalBounds());
    EXPECT_FALSE (refresh->isVisible());
    EXPECT_EQ (refresh->getParentComponent(), &panel);
}

TEST_F (InterfaceContentPanelTest, TheMessageFitsAPanelLowerThanItsStrip)
{
    auto tile = makeTile (400, 48);
    auto& panel = panelOf (*tile);
    panel.setSize (400, 30);
    panel.getRefreshButton()->setVisible (false);

    const auto rows = rowsWithText (panel);
    ASSERT_FALSE (rows.isEmpty());
    // Centred in 30 pixels rather than in 40.
    EXPECT_NEAR ((rows.getTotalRange().getStart() + rows.getTotalRange().getEnd()) / 2, 15, 2);
}

TEST_F (InterfaceContentPanelTest, EveryPresetLoadMakesANewViewAndARecompileKeepsIt)
{
    auto& script = addFrontInterface();
    auto tile = makeTile (300, 200);
    auto& panel = panelOf (*tile);

    // Connected when made: no button, ever.
    EXPECT_EQ (panel.getRefreshButton(), nullptr);
    juce::Component::SafePointer<juce::Component> first (panel.getContentView());
    ASSERT_NE (first.getComponent(), nullptr);

    ScriptChainTest::compile (script);
    deliverUpdates();
    EXPECT_EQ (first.getComponent(), panel.getContentView());

    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    EXPECT_EQ (first.getComponent(), panel.getContentView()) << "replaced once the message thread is free";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return first.getComponent() == nullptr; }));
    ASSERT_NE (panel.getContentView(), nullptr);
    EXPECT_EQ (panel.getContentView()->getModule(), &script);
    EXPECT_EQ (panel.getContentView()->getBounds(), panel.getLocalBounds());

    // A preset without an interface leaves only the message.
    script.setFrontInterface (false);
    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel.getContentView() == nullptr; }));
    EXPECT_EQ (panel.getRefreshButton(), nullptr);
    EXPECT_FALSE (rowsWithText (panel).isEmpty());
}

// A script tile whose layout names the interface panel would build the interface inside itself
// without end: the panel inside its own interface shows the message and no view.
TEST_F (InterfaceContentPanelTest, AnInterfacePanelInsideItsOwnInterfaceShowsNoView)
{
    const char* layouts[] = {
        R"({"Type": "InterfacePanel"})",
        R"({"Type": "Tabs", "CurrentTab": 1, "Content": [{"Type": "Spacer"}, {"Type": "InterfacePanel"}]})",
        R"({"Type": "VerticalTile", "Content": [{"Type": "Spacer"}, {"Type": "HorizontalTile", "Content": [{"Type": "InterfacePanel"}]}]})",
    };

    for (const auto* layout : layouts)
    {
        SCOPED_TRACE (layout);
        addFrontInterface (juce::String ("const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
                                         "t.set(\"width\", 300); t.set(\"height\", 200);\n"
                                         "t.setContentData(")
                           + layout + ");\n");

        // Shown by the editor's interface panel: the one view, and the inner panel refused.
        {
            auto tile = makeTile (300, 200);
            deliverUpdates();
            const auto [numViews, panels] = viewsAndPanelsIn (*tile);
            EXPECT_EQ (numViews, 1);
            ASSERT_EQ (panels.size(), 2);
            EXPECT_NE (panels[0]->getContentView(), nullptr);
            EXPECT_EQ (panels[1]->getContentView(), nullptr);
            EXPECT_TRUE (panels[1]->isInsideOwnInterface());
            EXPECT_FALSE (panels[0]->isInsideOwnInterface());
            EXPECT_EQ (panels[1]->getRefreshButton(), nullptr);

            // Filling the script tile, it says why it shows nothing.
            if (layout == layouts[0])
            {
                EXPECT_FALSE (rowsWithText (*panels[1]).isEmpty());
            }
        }

        // Shown by a view of its own: the panel in it shows no second view once it is placed.
        contentView = std::make_unique<ScriptContentComponent> (interfaceModule);
        contentView->setSize (300, 200);
        deliverUpdates();
        const auto [numViews, panels] = viewsAndPanelsIn (*contentView);
        EXPECT_EQ (numViews, 1);

        ASSERT_EQ (panels.size(), 1);
        EXPECT_EQ (panels[0]->getContentView(), nullptr);
        EXPECT_TRUE (panels[0]->isInsideOwnInterface());

        contentView.reset();
        interfaceModule->setFrontInterface (false);
    }
}

TEST_F (InterfaceContentPanelTest, AnInterfacePanelPastedIntoATabOfItsOwnInterfaceShowsNoView)
{
    addFrontInterface ("const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
                       "t.set(\"width\", 300); t.set(\"height\", 200);\n"
                       "t.setContentData({\"Type\": \"Tabs\", \"CurrentTab\": 0, \"Content\": [{\"Type\": \"Spacer\"}]});\n");
    auto tile = makeTile (300, 200);
    deliverUpdates();

    FloatingTabComponent* tabs = nullptr;
    visitComponentsRecursively (tile.get(), [&tabs] (juce::Component* c) { return (tabs = dynamic_cast<FloatingTabComponent*> (c)) != nullptr; });
    ASSERT_NE (tabs, nullptr);
    EXPECT_TRUE (tabs->replaceTabWithJson (0, R"({"Type": "InterfacePanel"})"));
    deliverUpdates();

    auto* pasted = dynamic_cast<InterfaceContentPanel*> (tabs->getComponent (0)->getCurrentFloatingPanel());
    ASSERT_NE (pasted, nullptr);
    EXPECT_EQ (pasted->getContentView(), nullptr);
    EXPECT_TRUE (pasted->isInsideOwnInterface());
    EXPECT_EQ (viewsAndPanelsIn (*tile).first, 1);
}

// A script's builder deletes the front interface on its own thread: it announces the deletion
// under the message manager's lock, then takes the module out of the tree and deletes it there. A
// panel made between the two shows the interface that stays, and nothing of the one going, so
// its view does not outlive that one unheard.
TEST_F (InterfaceContentPanelTest, APanelMadeWhileABuilderDeletesTheInterfaceElsewhereShowsTheOneThatStays)
{
    auto* doomed = &addFrontInterface();
    auto& stays = addFrontInterface();
    interfaceModule = nullptr;
    const juce::WeakReference<Processor> weak (doomed);

    std::atomic<bool> announced { false }, panelMade { false }, gone { false };
    std::thread builder ([&] {
        {
            const WorkerMessageLock mm;
            doomed->setMarkedForDeletion();
            doomed->sendDeleteMessage();
        }

        announced = true;

        // A builder's thread slower than the message thread from here on.
        while (! panelMade.load())
            std::this_thread::yield();

        mc.chain->getMidiProcessorChain().getHandler()->remove (doomed, true);
        gone = true;
    });

    const bool wasAnnounced = brindle::test::runMessageLoopUntil ([&] { return announced.load(); });
    auto tile = wasAnnounced ? makeTile (300, 200) : nullptr;
    panelMade = true;
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gone.load(); }));
    builder.join();
    ASSERT_TRUE (wasAnnounced);
    ASSERT_TRUE (isDeleted (weak));

    auto& panel = panelOf (*tile);
    ASSERT_NE (panel.getContentView(), nullptr);
    EXPECT_EQ (panel.getContentView()->getModule(), &stays);
    EXPECT_EQ (panel.getContentView()->getShownContent(), stays.getScriptingContent());
}
} // namespace norvo::test
