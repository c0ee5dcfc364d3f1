/*
 * Builds tile layouts from JSON text, drives their tab containers and compares the outcome with
 * the tab captions, the tile order, the current index or a key's return value. The small helpers
 * above the first test write the layout, find the container in a tile and read the captions back,
 * and the later fixtures add a sortable panel type and a desktop window that knows a key command.
 * Menu items are performed directly and keys are handed to the root tile, so their results can be
 * checked at once. Clicks and mouse presses take effect later, so those tests run the message loop
 * until the expected state appears.
 */
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "engine/modules/tests/EffectTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTabComponent.h"
#include "panels/ProcessorConnection.h"
#include "panels/SpacerPanel.h"
#include "panels/tests/PanelTestSupport.h"
#include "tests/support/WindowInput.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// Gives null when the tile's current panel is not a tab container, so it suits tiles whose layout
// has Tabs as its own type.
FloatingTabComponent* tabsOf (FloatingTile& t)
{
    return dynamic_cast<FloatingTabComponent*> (t.getCurrentFloatingPanel());
}

// The extra text goes in unescaped right after the type, so it has to begin with a comma: two
// spacers with ,"CurrentTab":1 give a Tabs object with that property and the children T0 and T1.
// The children are written as folded, which the reading test relies on.
juce::String spacers (int n, const char* extra = "")
{
    juce::StringArray items;

    for (int i = 0; i < n; ++i)
        items.add ("{\"Type\":\"Spacer\",\"Title\":\"T" + juce::String (i) + "\",\"LayoutData\":{\"Folded\":1}}");

    return "{\"Type\":\"Tabs\"" + juce::String (extra) + ",\"Content\":[" + items.joinIntoString (",") + "]}";
}

// Reads the buttons and not the tiles, so a test that also looks at getComponent can tell whether
// the two lists still agree.
juce::StringArray captions (FloatingTabComponent& tabs)
{
    juce::StringArray names;

    for (int i = 0; i < tabs.getNumTabs(); ++i)
        names.add (tabs.getTabbedButtonBar().getTabButton (i)->getButtonText());

    return names;
}

struct RootTile
{
    // The size is set once the layout has been read, so the container has a real area to lay out
    // its bar and buttons in.
    explicit RootTile (const juce::String& json) : tile (nullptr, nullptr, juce::JSON::parse (json)) { tile.setBounds (0, 0, 400, 300); }
    FloatingTile tile;
};
} // namespace

TEST (TabContainerTest, ANewOneHasOneTabAndItsAddButtonBesideIt)
{
    FloatingTile root (nullptr, nullptr);
    root.setBounds (0, 0, 400, 300);
    FloatingTile tile (nullptr, nullptr, juce::JSON::parse (R"({"Type":"Spacer"})"));
    root.addAndMakeVisible (tile);
    tile.setBounds (0, 0, 400, 300);

    // Declared after the tile it points to, so it is destroyed before that tile.
    FloatingTabComponent tabs (&tile);
    tile.addAndMakeVisible (tabs);
    tabs.setBounds (0, 0, 400, 300);
    ASSERT_EQ (tabs.getNumTabs(), 1);
    EXPECT_EQ (captions (tabs), juce::StringArray ({ "Empty" }));

    auto* button = tabs.getTabbedButtonBar().getTabButton (0);
    // With one tab the add button starts 4 pixels right of it. The bar begins at x 0 here, so the
    // button's own right edge can be used without an offset.
    EXPECT_EQ (tabs.getAddButton().getBounds(), juce::Rectangle<int> (button->getRight() + 4, 2, 16, 16));
    EXPECT_NE (button->getExtraComponent(), nullptr);
    // The bar takes the top 24 pixels, which leaves 276 of the 300 for the content.
    EXPECT_EQ (tabs.getContainerBounds(), juce::Rectangle<int> (0, 24, 400, 276));

    // The cross of an empty tab closes it without asking.
    dynamic_cast<juce::Button*> (button->getExtraComponent())->triggerClick();
    // triggerClick only posts the click, so the tab is still there until the message loop has run.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return tabs.getNumComponents() == 0; }));
    EXPECT_EQ (tabs.getNumTabs(), 0);
}

TEST (TabContainerTest, WithAFoldButtonTheBarMovesRightAndAFixedOneHasNoCrosses)
{
    RootTile folding (spacers (2, R"(,"LayoutData":{"ForceFoldButton":1})"));
    auto* tabs = tabsOf (folding.tile);
    ASSERT_TRUE (folding.tile.showsFoldButton());
    tabs->resized();
    EXPECT_EQ (tabs->getTabbedButtonBar().getX(), 16);
    auto* last = tabs->getTabbedButtonBar().getTabButton (1);
    // The tab's right edge is measured inside the bar while the add button is placed in the
    // container, so the bar's shift of 16 has to be added.
    EXPECT_EQ (tabs->getAddButton().getX(), 16 + last->getRight() + 4);

    RootTile fixed (spacers (2, R"(,"Dynamic":false)"));
    auto* fixedTabs = tabsOf (fixed.tile);
    fixedTabs->resized();
    EXPECT_FALSE (fixedTabs->getAddButton().isVisible());

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (fixedTabs->getTabbedButtonBar().getTabButton (i)->getExtraComponent(), nullptr);
}

TEST (TabContainerTest, ReadingUnfoldsEveryTabAndWritingKeepsTheCurrentTabAndCycleKey)
{
    RootTile root (spacers (3, R"(,"CurrentTab":1)"));
    auto* tabs = tabsOf (root.tile);
    ASSERT_EQ (tabs->getNumComponents(), 3);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);
    EXPECT_EQ (captions (*tabs), juce::StringArray ({ "T0", "T1", "T2" }));

    // The layout wrote Folded as 1 for these tiles, so an unfolded state can only come from the
    // container having changed it while reading.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (tabs->getComponent (i)->isFolded());

    const auto written = tabs->toDynamicObject();
    EXPECT_EQ ((int) written["CurrentTab"], 1);
    // The layout named no cycle key, yet the property is written out.
    EXPECT_TRUE (written.hasProperty ("CycleKeyPress"));
    EXPECT_EQ ((int) written["Content"][0]["LayoutData"]["Folded"], 0);

    // An index no tab has selects none, also one that only a cut to 32 bits would bring in range.
    for (const char* index : { "7", "4294967297", "-4294967295", "1e300" })
    {
        // With two tabs, 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1, and both become the
        // valid index 1 if cut to 32 bits. The temporary string behind toRawUTF8 lives until the
        // end of this statement, long enough for spacers to copy it.
        RootTile none (spacers (2, (juce::String (R"(,"CurrentTab":)") + index).toRawUTF8()));
        EXPECT_EQ (tabsOf (none.tile)->getCurrentTabIndex(), -1) << index;
    }
}

TEST (TabContainerTest, CloseOthersAndMoveToFrontKeepTabsAndTilesInStep)
{
    RootTile root (spacers (4));
    auto* tabs = tabsOf (root.tile);
    // Taken before any move, so the later comparison shows that the same tile object survived and
    // not just an equal caption.
    auto* third = tabs->getComponent (2);

    tabs->performMenuItem (FloatingTabComponent::moveToFront, 3);
    EXPECT_EQ (captions (*tabs), juce::StringArray ({ "T3", "T0", "T1", "T2" }));

    // Index 3 was T3 a moment ago, but moving that tab to the front pushed T2 there, so T2 is the
    // one kept.
    tabs->performMenuItem (FloatingTabComponent::closeOtherTabs, 3);
    ASSERT_EQ (tabs->getNumComponents(), 1);
    EXPECT_EQ (tabs->getComponent (0), third);
    EXPECT_EQ (captions (*tabs), juce::StringArray ({ "T2" }));

    tabs->performMenuItem (FloatingTabComponent::closeAllTabs, 0);
    EXPECT_EQ (tabs->getNumTabs(), 0);
    EXPECT_EQ (tabs->getNumComponents(), 0);
}

// The tab menu stays open while the tabs may change (a script, a closed tab, a layout load): its
// choice belongs to the tab it opened on, wherever that tab is by then, and to none once it is gone.
TEST (TabContainerTest, ATabMenuActsOnTheTabItOpenedOnAfterTheTabsChanged)
{
    const auto closeFirst = [] (FloatingTabComponent& t) { t.removeFloatingTile (t.getComponent (0)); };
    const auto closeItself = [] (FloatingTabComponent& t) { t.removeFloatingTile (t.getComponent (1)); };

    // The change runs between creating the menu callback and calling it with the item. The
    // expected text is the remaining captions joined by commas.
    struct Case
    {
        const char* what;
        std::function<void (FloatingTabComponent&)> whileOpen;
        int item;
        const char* expected;
    };

    // Cases start from T0 to T3 with the menu opened on T1. When T0 closes, T1 slides to index 0,
    // and a callback that remembered index 1 would keep T2 instead. Closing all concerns the
    // container and not one tab, so it still empties it after T1 has gone.
    const Case cases[] = {
        { "unchanged", [] (FloatingTabComponent&) {}, FloatingTabComponent::closeOtherTabs, "T1" },
        { "the tab before it closed", closeFirst, FloatingTabComponent::closeOtherTabs, "T1" },
        { "the tab itself closed", closeItself, FloatingTabComponent::closeOtherTabs, "T0,T2,T3" },
        { "moved to the front", [] (FloatingTabComponent& t) { t.performMenuItem (FloatingTabComponent::moveToFront, 1); },
          FloatingTabComponent::closeOtherTabs, "T1" },
        { "the tab before it closed, then moved to the front", closeFirst, FloatingTabComponent::moveToFront, "T1,T2,T3" },
        { "the tab itself closed, then all closed", closeItself, FloatingTabComponent::closeAllTabs, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RootTile root (spacers (4));
        auto* tabs = tabsOf (root.tile);
        auto choose = tabs->createTabMenuCallback (1);
        c.whileOpen (*tabs);
        choose (c.item);
        EXPECT_EQ (captions (*tabs).joinIntoString (","), c.expected);
    }

    // A container that went while its menu was open is left alone.
    auto root = std::make_unique<RootTile> (spacers (2));
    auto choose = tabsOf (root->tile)->createTabMenuCallback (0);
    root = nullptr;
    // No expectation follows because the call only has to return without touching the destroyed
    // container.
    choose (FloatingTabComponent::closeAllTabs);
}

TEST (TabContainerTest, ReplacingATabFromJsonChecksTheWholeTextFirst)
{
    RootTile root (spacers (2));
    auto* tabs = tabsOf (root.tile);
    auto* before = tabs->getComponent (1)->getCurrentFloatingPanel();

    // In the last text the outer tile and its first child are valid and only the second child
    // lacks a type, so the check has to reach nested content before anything is replaced.
    const char* refused[] = {
        "{ not json",
        "[1, 2]",
        R"({"Title":"no type"})",
        R"({"Type":"VerticalTile","Content":[{"Type":"Spacer"},{"Title":"child without type"}]})",
    };

    for (auto* text : refused)
    {
        EXPECT_FALSE (tabs->replaceTabWithJson (1, text)) << text;
        // An unchanged panel pointer shows that the refused text did not cost the tab its old
        // content.
        EXPECT_EQ (tabs->getComponent (1)->getCurrentFloatingPanel(), before) << text;
    }

    // The replace item reads its JSON from the system clipboard, so the text has to be there
    // before the item is performed.
    juce::SystemClipboard::copyTextToClipboard (R"({"Type":"HorizontalTile","Title":"Pasted","Content":[{"Type":"Spacer"}]})");
    tabs->performMenuItem (FloatingTabComponent::replaceTab, 1);
    EXPECT_NE (dynamic_cast<HorizontalTile*> (tabs->getComponent (1)->getCurrentFloatingPanel()), nullptr);
    EXPECT_EQ (captions (*tabs)[1], "Pasted");

    tabs->performMenuItem (FloatingTabComponent::exportTab, 1);
    EXPECT_EQ (juce::JSON::parse (juce::SystemClipboard::getTextFromClipboard())["Title"].toString(), "Pasted");
}

TEST (TabContainerTest, APastedTabNestedPastTheReadersLimitIsRefusedWithItsError)
{
    // Declared before the tile that is given its address, so it outlives that tile.
    MessageCountingController mc;
    FloatingTile root (&mc, nullptr, juce::JSON::parse (spacers (2)));
    root.setBounds (0, 0, 400, 300);
    auto* tabs = tabsOf (root);
    auto* before = tabs->getComponent (1)->getCurrentFloatingPanel();

    // The text is 100000 opening brackets. The refusal has to come back as false plus one message
    // to the controller, with the tab left as it was.
    EXPECT_FALSE (tabs->replaceTabWithJson (1, juce::String::repeatedString ("[", 100000)));
    EXPECT_EQ (tabs->getComponent (1)->getCurrentFloatingPanel(), before);
    ASSERT_EQ (mc.messages.size(), 1);
    EXPECT_TRUE (mc.messages[0].startsWith ("JSON Parser Error: ")) << mc.messages[0];
    EXPECT_TRUE (mc.messages[0].contains ("nests deeper than")) << mc.messages[0];
}

namespace
{
// A module panel whose index is its sort key.
struct IndexedPanel : public PanelWithProcessorConnection
{
    using PanelWithProcessorConnection::PanelWithProcessorConnection;

    // Has to match the name registered with the panel factory and the Type used in the layout, or
    // the tabs would not hold this panel.
    juce::Identifier getPanelTypeId() const override { return "Plotter"; }
    juce::StringArray fillModuleList() override { return {}; }
    // No content is created, as sorting needs just the connection and the index.
    std::unique_ptr<juce::Component> createContentComponent (int) override { return nullptr; }
};

// Registers the panel type before the test body reads its layout and clears the entry afterwards,
// because the factory is shared beyond one test.
struct SortTest : public EffectChainFixture
{
    SortTest()
    {
        FloatingTileContent::PanelFactory::setCreateFunction ("Plotter", [] (FloatingTile* t) { return new IndexedPanel (t); });
    }

    ~SortTest() override { FloatingTileContent::PanelFactory::setCreateFunction ("Plotter", nullptr); }
};
} // namespace

TEST_F (SortTest, SortingOrdersModulePanelsByTheirIndexAndLeavesOthers)
{
    RootTile root (R"({"Type":"Tabs","Content":[{"Type":"Plotter","Title":"three"},{"Type":"Plotter","Title":"minus one"},)"
                   R"({"Type":"Spacer","Title":"plain"},{"Type":"Plotter","Title":"two"}]})");
    auto* tabs = tabsOf (root.tile);
    // In tab order. The -100 stands at the spacer's position and is never applied, because the
    // cast below gives null for that panel.
    const int indices[] = { 3, -1, -100, 2 };

    for (int i = 0; i < 4; ++i)
    {
        if (auto* p = dynamic_cast<IndexedPanel*> (tabs->getComponent (i)->getCurrentFloatingPanel()))
        {
            p->setContentWithUndo (mc.chain.get(), indices[i]);
            ASSERT_EQ (p->getConnectedProcessor(), mc.chain.get());
        }
    }

    // The indices 3, -1 and 2 sort to -1, 2, 3, and the spacer, having no index, ends up last.
    tabs->performMenuItem (FloatingTabComponent::sortTabs, 0);
    EXPECT_EQ (captions (*tabs), juce::StringArray ({ "minus one", "two", "three", "plain" }));

    // Sorting has to reorder the tab bar and the child tiles together, or a tab would show another
    // tab's tile.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tabs->getTabContentComponent (i), tabs->getComponent (i));
}

namespace
{
// A window on the display that names one key command, as the editor's windows do.
struct KeyWindow : public juce::Component, public TopLevelWindowWithKeyMappings
{
    // The command has to be registered under the same name that the layout uses, since the tiles
    // below find the key through this window.
    KeyWindow (const juce::Identifier& command, const juce::KeyPress& key)
    {
        setBounds (0, 0, 400, 300);
        addKeyCommand (command, key);
        addToDesktop (0);
        setVisible (true);
    }

    // Leaves the desktop while the object is still whole, before the base class destructors run.
    ~KeyWindow() override { removeFromDesktop(); }
};
} // namespace

TEST (TabContainerTest, TheCycleKeyAndTheFocusKeyAreTheRootTilesKeys)
{
    KeyWindow window ("NextTab", juce::KeyPress ('t', juce::ModifierKeys::ctrlModifier, 0));

    // CycleKeyPress holds the command's name and not a key, so it works through the window that
    // maps NextTab to ctrl+T.
    FloatingTile root (nullptr, nullptr, juce::JSON::parse (spacers (3, R"(,"CycleKeyPress":"NextTab","CurrentTab":2)")));
    window.addAndMakeVisible (root);
    root.setBounds (0, 0, 400, 300);
    auto* tabs = tabsOf (root);

    const juce::KeyPress next ('t', juce::ModifierKeys::ctrlModifier, 0);
    EXPECT_TRUE (root.keyPressed (next));
    // The last of three tabs was current, so one step wraps round from 2 to 0.
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    EXPECT_FALSE (root.keyPressed (juce::KeyPress ('t')));
    // The child tile itself declines the key, even though the same press worked on the root.
    EXPECT_FALSE (tabs->getComponent (0)->keyPressed (next));

    tabs->performMenuItem (FloatingTabComponent::closeAllTabs, 0);
    // With no tabs left there is nothing to step through, so the key counts as unhandled.
    EXPECT_FALSE (root.keyPressed (next));
    window.removeChildComponent (&root);
}

// A tab container with a cycle key is still a tile with its own fold and focus keys: a key that is
// not the cycle key goes on to them.
TEST (TabContainerTest, AKeyThatIsNotTheCycleKeyReachesTheTabTilesFoldAndFocusKeys)
{
    KeyWindow window ("NextTab", juce::KeyPress ('t', juce::ModifierKeys::ctrlModifier, 0));

    const auto tabs = spacers (2, R"(,"CycleKeyPress":"NextTab","CurrentTab":0,"LayoutData":{"FoldKeyPress":"F3","FocusKeyPress":"F4"})");
    // The tab container sits one level down beside a spacer, so keys given to the root have to
    // travel through the horizontal tile to reach it.
    FloatingTile root (nullptr, nullptr, juce::JSON::parse (R"({"Type":"HorizontalTile","Content":[)" + tabs + R"(,{"Type":"Spacer"}]})"));
    window.addAndMakeVisible (root);
    root.setBounds (0, 0, 400, 300);
    auto* container = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
    ASSERT_NE (container, nullptr);
    auto* tabTile = container->getComponent (0);
    auto* tabPanel = tabsOf (*tabTile);
    ASSERT_NE (tabPanel, nullptr);

    EXPECT_TRUE (root.keyPressed (juce::KeyPress ('t', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (tabPanel->getCurrentTabIndex(), 1);

    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F4Key))) << "the focus key";
    // F5 belongs to neither the cycle, fold nor focus key, so it must come back unhandled and not
    // be swallowed on the way.
    EXPECT_FALSE (root.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));

    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F3Key)));
    EXPECT_TRUE (tabTile->isFolded());
    window.removeChildComponent (&root);
}

TEST (TabContainerTest, TheMouseSideButtonsStepThroughTheTabsOnlyOverTheContainerItself)
{
    RootTile one (spacers (1, R"(,"CurrentTab":0)"));
    RootTile three (spacers (3, R"(,"CurrentTab":0)"));

    for (auto* root : { &one, &three })
    {
        // The simulated presses are sent to a window, so both tiles have to be on the desktop and
        // visible first.
        root->tile.addToDesktop (0);
        root->tile.setVisible (true);
        tabsOf (root->tile)->resized();
    }

    auto& tabs = *tabsOf (three.tile);
    ASSERT_EQ (tabs.getNumTabs(), 3);
    ASSERT_EQ (tabs.getCurrentTabIndex(), 0);

    // the strip right of the tabs belongs to the container: the bar takes no clicks of its own
    const auto onStrip = three.tile.getLocalPoint (&tabs, juce::Point<int> (tabs.getWidth() - 10, 10));
    ASSERT_EQ (three.tile.getComponentAt (onStrip), &tabs);
    auto* firstTab = tabs.getTabbedButtonBar().getTabButton (0);
    const auto onTab = three.tile.getLocalPoint (firstTab, firstTab->getLocalBounds().getCentre());
    ASSERT_EQ (three.tile.getComponentAt (onTab), firstTab);

    // The point is in the root tile's coordinates. Button 9 steps forward and 8 steps back, and
    // the last value is the tab expected to be current afterwards.
    struct Step
    {
        juce::Point<int> at;
        unsigned int button;
        int tab;
    };

    // a press over a tab button does nothing: the next press shows it moved by one step only
    for (const auto& [at, button, tab] : { Step { onStrip, 9, 1 }, Step { onStrip, 9, 2 }, Step { onStrip, 9, 0 }, Step { onStrip, 8, 2 },
                                           Step { onTab, 9, 2 }, Step { onStrip, 8, 1 } })
    {
        SCOPED_TRACE (juce::String (button) + " to " + juce::String (tab));
        ASSERT_TRUE (brindle::test::clickXButton (three.tile, at, button));

        // A press that changes nothing gives no state to wait for, so the next step checks it.
        // From tab 2, button 8 leads to 1, but had the press over the tab counted, the index would
        // have wrapped to 0 and button 8 would lead back to 2.
        if (at != onTab)
        {
            // The expected tab is copied into the capture under a new name because a structured
            // binding cannot be captured by reference before C++20.
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&, want = tab] { return tabs.getCurrentTabIndex() == want; }));
        }
    }

    auto& single = *tabsOf (one.tile);
    const auto onSingleStrip = one.tile.getLocalPoint (&single, juce::Point<int> (single.getWidth() - 10, 10));
    ASSERT_TRUE (brindle::test::clickXButton (one.tile, onSingleStrip, 9));
    // Sent after the press on the single tab, whose lack of effect cannot be waited for. Once this
    // one has moved the other container from 1 to 2, the single one is checked.
    ASSERT_TRUE (brindle::test::clickXButton (three.tile, onStrip, 9));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return tabs.getCurrentTabIndex() == 2; }));
    EXPECT_EQ (single.getCurrentTabIndex(), 0) << "one tab has nowhere to go";

    for (auto* root : { &one, &three })
        root->tile.removeFromDesktop();
}

TEST (TileKeysTest, FocusAndFoldKeysNamedByAMappingWorkOnlyBelowAWindowThatKnowsThem)
{
    KeyWindow window ("Fold", juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0));

    // The dollar sign marks a command name in place of a literal key. The window knows Fold but
    // has no command called Unknown.
    const auto layout = juce::JSON::parse (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer","LayoutData":{"FoldKeyPress":"$Fold"}},)"
                                           R"({"Type":"Spacer","LayoutData":{"FocusKeyPress":"$Unknown"}}]})");
    FloatingTile root (nullptr, nullptr, layout);
    window.addAndMakeVisible (root);
    root.setBounds (0, 0, 400, 300);
    auto* container = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
    auto* first = container->getComponent (0);

    const juce::KeyPress fold ('f', juce::ModifierKeys::ctrlModifier, 0);
    EXPECT_TRUE (root.keyPressed (fold));
    EXPECT_TRUE (first->isFolded());
    // The unknown name yields no key, so an ordinary letter is not taken for it.
    EXPECT_FALSE (root.keyPressed (juce::KeyPress ('u')));

    // Outside the window the name means nothing.
    window.removeChildComponent (&root);
    // The same tile and key worked a moment ago, so the meaning of the name depends on the window
    // above and is not fixed when the layout is read.
    EXPECT_FALSE (root.keyPressed (fold));
}

TEST (TileKeysTest, TheTileMenuLookSizesItsItems)
{
    FloatingTile::TilePopupLookAndFeel laf;
    int w = 0, h = 0;
    // The flag marks a separator, which gets half the standard height in whole numbers: 25 / 2 =
    // 12.
    laf.getIdealPopupMenuItemSize ({}, true, 25, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 12);
    // A standard height of 0 gives nothing to halve, and the separator falls back to 10.
    laf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (h, 10);

    for (const auto* text : { "A", "A much longer item text" })
    {
        laf.getIdealPopupMenuItemSize (text, false, 25, w, h);
        EXPECT_EQ (h, 26) << text;
        // Even a single letter has to come out wider than 52, so the padding alone keeps short
        // items from collapsing.
        EXPECT_GT (w, 52) << text;
    }
}
} // namespace norvo::test
