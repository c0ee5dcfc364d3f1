#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/tests/EffectTestSupport.h"
#include "engine/modules/tests/MacroTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTile.h"
#include "panels/ProcessorConnection.h"
#include "panels/tests/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace norvo::test
{
namespace
{
// A module panel whose index list and index use the test chooses; its content is a plain
// component.
struct ListPanel : public PanelWithProcessorConnection
{
    using PanelWithProcessorConnection::PanelWithProcessorConnection;

    juce::Identifier getPanelTypeId() const override { return "ListPanel"; }
    juce::StringArray fillModuleList() override { return { "First", "Second" }; }
    bool usesIndexSelector() const override { return indexed; }
    juce::StringArray fillIndexList() override
    {
        if (auto f = std::exchange (whileListIsFilled, nullptr))
            f (getConnectedProcessor());

        return indices;
    }

    std::unique_ptr<juce::Component> createContentComponent (int) override { return std::make_unique<juce::Component>(); }

    bool indexed = true;
    juce::StringArray indices { "A", "B", "C" };

    // Called once, with the connected module, the next time the index list is filled.
    std::function<void (Processor*)> whileListIsFilled;
};

struct ProcessorConnectionTest : public EffectChainFixture
{
    ProcessorConnectionTest()
    {
        first = add (new AnalyserEffect (&mc, "First"));
        second = add (new AnalyserEffect (&mc, "Second"));
        panel.setSize (300, 200);
    }

    juce::var written() const { return panel.toDynamicObject(); }

    // The connection selector set to the module's entry, as a user chooses it.
    void choose (const juce::String& moduleId)
    {
        panel.refreshConnectionList();
        auto& box = panel.getConnectionSelector();

        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == moduleId)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
    }

    // The menu of the index selector: its top-level texts, a sub-menu's text followed by ":".
    juce::StringArray topLevelOfIndexMenu()
    {
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (*panel.getIndexSelector().getRootMenu()); it.next();)
            texts.add (it.getItem().text + (it.getItem().subMenu != nullptr ? ":" : ""));

        return texts;
    }

    AnalyserEffect* first = nullptr;
    AnalyserEffect* second = nullptr;
    std::atomic<int> edits { 0 };
    FloatingTile tile { &mc, nullptr };
    ListPanel panel { &tile };
};
} // namespace

TEST_F (ProcessorConnectionTest, AnIdNoModuleHasLeavesThePanelDisconnectedAndWritesNoConnection)
{
    panel.fromDynamicObject (juce::JSON::parse (R"({"ProcessorId":"Missing","Index":3,"FollowWorkspace":true})"));
    EXPECT_EQ (panel.getConnectedProcessor(), nullptr);
    EXPECT_EQ (panel.getContentComponent(), nullptr);

    const auto object = written();
    EXPECT_EQ (object["ProcessorId"], juce::var (juce::String()));
    EXPECT_EQ (object["Index"], juce::var (-1));
    EXPECT_EQ (object["FollowWorkspace"], juce::var (true));
    EXPECT_EQ (panel.getNumDefaultableProperties(), 10);
    EXPECT_EQ (panel.getDefaultablePropertyId (10), juce::Identifier());

    panel.fromDynamicObject (juce::JSON::parse (R"({"ProcessorId":"Second","Index":2})"));
    EXPECT_EQ (panel.getConnectedProcessor(), second);
    EXPECT_EQ (panel.getCurrentIndex(), 2);
    ASSERT_NE (panel.getContentComponent(), nullptr);
    EXPECT_EQ (panel.getContentComponent()->getBounds(), panel.getLocalBounds());
    EXPECT_EQ (panel.getDynamicTitle(), "ListPanel: Second");
    EXPECT_EQ (written()["ProcessorId"], juce::var ("Second"));
    EXPECT_FALSE (panel.getConnectionSelector().isVisible());
}

// An index out of every range connects at none or at the highest an index may be, and the
// panel writes that index.
TEST_F (ProcessorConnectionTest, HostileIndicesConnectWithinRange)
{
    const auto top = (double) PanelWithProcessorConnection::maxIndex;
    const double expected[] = { -1, -1, -1, top, -1, top, -1, -1 };

    for (size_t i = 0; i < hostileNumbers().size(); ++i)
    {
        SCOPED_TRACE (juce::String ((double) hostileNumbers()[i]));
        auto description = juce::JSON::parse (R"({"ProcessorId":"First"})");
        description.getDynamicObject()->setProperty ("Index", hostileNumbers()[i]);

        ListPanel fresh (&tile);
        fresh.fromDynamicObject (description);
        EXPECT_EQ (fresh.getConnectedProcessor(), first);
        EXPECT_EQ ((double) fresh.getCurrentIndex(), expected[i]);
        EXPECT_EQ ((double) fresh.toDynamicObject()["Index"], expected[i]);
    }
}

TEST_F (ProcessorConnectionTest, ChoosingAModuleConnectsWithIndexZeroOrNoneAsThePanelUsesIndices)
{
    choose ("Second");
    EXPECT_EQ (panel.getConnectedProcessor(), second);
    EXPECT_EQ (panel.getCurrentIndex(), 0);

    panel.indexed = false;
    choose ("First");
    EXPECT_EQ (panel.getConnectedProcessor(), first);
    EXPECT_EQ (panel.getCurrentIndex(), -1);
    EXPECT_NE (panel.getContentComponent(), nullptr);

    panel.getConnectionSelector().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.getConnectedProcessor(), nullptr);
    EXPECT_EQ (panel.getContentComponent(), nullptr);
}

TEST_F (ProcessorConnectionTest, ChangesAreUndoneUntilTheModuleTheyCameFromIsGone)
{
    auto& undo = *mc.getControlUndoManager();
    panel.setContentWithUndo (first, 1);
    undo.beginNewTransaction();
    panel.setContentWithUndo (second, 2);
    undo.beginNewTransaction();

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (panel.getConnectedProcessor(), first);
    EXPECT_EQ (panel.getCurrentIndex(), 1);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (panel.getConnectedProcessor(), second);

    // The module deleted while it is shown: the content goes, the title and the layout follow.
    juce::Component::SafePointer<juce::Component> content (panel.getContentComponent());
    mc.getGlobalAsyncModuleHandler().removeAsync (second, [this] { fx().getHandler()->remove (second, false); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return panel.getConnectedProcessor() == nullptr; }));
    EXPECT_EQ (content.getComponent(), nullptr);
    EXPECT_EQ (panel.getDynamicTitle(), "ListPanel");
    EXPECT_EQ (written()["ProcessorId"], juce::var (juce::String()));

    // The deletion left no step: the undo takes back the change before it, to the module alive.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (panel.getConnectedProcessor(), first);
    EXPECT_EQ (panel.getCurrentIndex(), 1);

    // Redoing the change to the deleted module connects to nothing, and undoing it again still
    // goes back.
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (panel.getConnectedProcessor(), nullptr);
    EXPECT_EQ (panel.getContentComponent(), nullptr);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (panel.getConnectedProcessor(), first);

    // An action of a panel that is gone changes nothing either way, and does not fail.
    auto gone = std::make_unique<ListPanel> (&tile);
    PanelWithProcessorConnection::ProcessorConnection action (*gone, first, 0, {});
    ASSERT_TRUE (action.perform());
    gone.reset();
    EXPECT_TRUE (action.undo());
    EXPECT_TRUE (action.perform());
}

// Whatever went after the panel's changes (the module it shows, the one it came from, the panel
// itself), each of them and the user's edit before them undo and redo: no step fails, so the
// history never drops the user's edits. Undoing the first connection goes back to no module.
TEST_F (ProcessorConnectionTest, ThePanelsStepsNeverFailSoTheUsersEarlierEditsStayUndoable)
{
    struct Case
    {
        const char* name;
        // The module the panel shows when the user makes the edit ("" for none).
        const char* startsAt;
        // The panel's changes and what goes after them.
        std::function<void()> afterTheEdit;
        // The module the panel shows once everything is undone.
        const char* endsUndoneAt;
    };

    const auto change = [this] (Processor* p) {
        panel.setContentWithUndo (p, 2);
        mc.getControlUndoManager()->beginNewTransaction();
    };

    const auto deleteSecond = [this] {
        mc.getGlobalAsyncModuleHandler().removeAsync (second, [this] { fx().getHandler()->remove (second, false); });
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return findFirstProcessorWithId (mc.getMainSynthChain(), "Second") == nullptr; }));
        second = nullptr;
        flushMessages();
    };

    const Case cases[] = {
        { "a switch between modules alive (control)", "First", [&] { change (second); }, "First" },
        { "the shown module deleted", "First",
          [&] {
              change (second);
              deleteSecond();
          },
          "First" },
        { "the module switched from deleted", "Second",
          [&] {
              change (first);
              deleteSecond();
          },
          "" },
        { "the panel's first connection", "", [&] { change (first); }, "" },
        { "the panel deleted", "First",
          [&] {
              auto other = std::make_unique<ListPanel> (&tile);
              other->setContentWithUndo (first, 1);
              mc.getControlUndoManager()->beginNewTransaction();
          },
          "First" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& undo = *mc.getControlUndoManager();

        if (second == nullptr)
            second = add (new AnalyserEffect (&mc, "Second"));

        panel.setContentWithUndo (findFirstProcessorWithId (mc.getMainSynthChain(), c.startsAt), 1);
        edits = 0;
        undo.clearUndoHistory();
        undo.perform (new CountedStep (edits));
        undo.beginNewTransaction();
        c.afterTheEdit();
        const auto connectedAtTheEnd = panel.getConnectedProcessorId();

        int steps = 0;

        // The manager answers true though a step failed, and drops its history then.
        while (undo.canUndo() && undo.undo())
            ++steps;

        EXPECT_EQ (edits.load(), 0) << "the user's edit was dropped with the history";
        EXPECT_EQ (panel.getConnectedProcessorId(), juce::String (c.endsUndoneAt));
        EXPECT_EQ (panel.getContentComponent() != nullptr, juce::String (c.endsUndoneAt).isNotEmpty());

        for (int i = 0; i < steps; ++i)
        {
            const bool redone = undo.redo();
            EXPECT_TRUE (redone) << "step " << i;

            if (! redone)
                break;
        }

        EXPECT_EQ (edits.load(), 1);
        EXPECT_EQ (panel.getConnectedProcessorId(), connectedAtTheEnd);
    }
}

// A script's builder announces a module's deletion, then deletes it on its own thread, while a
// job on it elsewhere keeps it until that job ends: neither the undo back to it nor a change to
// it connects the panel to the module about to go.
// The user switches the panel's module on the message thread while another thread adds steps of
// its own to the same history, as a script does: the history keeps every step of both, and
// undoing it all takes back each of the other thread's.
TEST_F (ProcessorConnectionTest, ChangesShareTheHistoryWithStepsAddedOnAnotherThread)
{
    constexpr int rounds = 100;
    std::atomic<int> count { 0 };
    std::atomic<bool> done { false };

    // Connected first: a change from no module has nothing to go back to.
    panel.setContentWithUndo (first, 0);
    ScopedControlUndo (mc)->clearUndoHistory();
    std::thread other ([&] {
        for (int i = 0; i < rounds; ++i)
            ScopedControlUndo (mc)->perform (new CountedStep (count));

        done = true;
    });

    int changes = 0;
    const bool ended = brindle::test::runMessageLoopUntil (
        [&] {
            if (changes < rounds)
            {
                panel.setContentWithUndo (changes % 2 == 0 ? first : second, changes % 3);
                ++changes;
            }

            return done.load() && changes == rounds;
        },
        20000);
    other.join();
    ASSERT_TRUE (ended);
    EXPECT_EQ (count.load(), rounds);
    EXPECT_EQ (panel.getConnectedProcessor(), second);

    {
        ScopedControlUndo history (mc);

        for (int i = 0; i < 2 * rounds && history->canUndo(); ++i)
            ASSERT_TRUE (history->undo());
    }

    EXPECT_EQ (count.load(), 0) << "the history kept every step of the other thread";
}

TEST_F (ProcessorConnectionTest, ChangesToAModuleBeingDeletedOnAnotherThreadLeaveThePanelDisconnected)
{
    auto& undo = *mc.getControlUndoManager();
    panel.setContentWithUndo (first, 1);
    undo.beginNewTransaction();
    panel.setContentWithUndo (second, 2);
    undo.beginNewTransaction();
    PanelWithProcessorConnection::ProcessorConnection forward (panel, second, 0, {});

    // A change away from the module, made by code before it goes: its undo goes back to it.
    PanelWithProcessorConnection::ProcessorConnection away (panel, first, 0, {});

    const auto job = jobOnAnotherThread (*second);
    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        {
            const WorkerMessageLock mm;
            second->sendDeleteMessage();
        }

        fx().getHandler()->remove (second, true);
        removed = true;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return removed.load(); }));
    builder.join();
    ASSERT_EQ (panel.getConnectedProcessor(), nullptr);

    EXPECT_TRUE (away.undo());
    EXPECT_EQ (panel.getConnectedProcessor(), nullptr) << "the undo went back to the module being deleted";
    EXPECT_EQ (panel.getContentComponent(), nullptr);

    EXPECT_TRUE (forward.perform());
    EXPECT_EQ (panel.getConnectedProcessor(), nullptr) << "the change went to the module being deleted";
    EXPECT_EQ (panel.getContentComponent(), nullptr);

    job->release();
    second = nullptr;
    panel.setContentWithUndo (first, 0);
    EXPECT_EQ (panel.getConnectedProcessor(), first);
    EXPECT_NE (panel.getContentComponent(), nullptr);
}

TEST_F (ProcessorConnectionTest, EightItemsOrMoreGroupTheIndexMenu)
{
    panel.setContentWithUndo (first, 0);
    panel.indices = { "onNoteOn", "Zeta", "alpha", "Group/x", "Group/y", "beta" };
    panel.setContentWithUndo (first, 0);
    EXPECT_EQ (topLevelOfIndexMenu(), juce::StringArray ({ "Disconnect", "onNoteOn", "Zeta", "alpha", "Group/x", "Group/y", "beta" }));

    panel.indices.add ("onTimer");
    panel.setContentWithUndo (first, 0);
    EXPECT_EQ (topLevelOfIndexMenu(), juce::StringArray ({ "Disconnect", "Callbacks:", "alpha", "beta", "Group:", "Zeta" }));

    // Each item carries the id of its entry, so a choice in a sub-menu picks the entry.
    juce::StringArray ids;

    for (juce::PopupMenu::MenuItemIterator it (*panel.getIndexSelector().getRootMenu(), true); it.next();)
        if (it.getItem().subMenu == nullptr)
            ids.add (it.getItem().text + "=" + juce::String (it.getItem().itemID));

    EXPECT_EQ (ids, juce::StringArray ({ "Disconnect=1", "onNoteOn=2", "onTimer=8", "alpha=4", "beta=7", "x=5", "y=6", "Zeta=3" }));
}

TEST_F (ProcessorConnectionTest, EntriesThatShareTheirLastPartShareTheFirstOnesId)
{
    panel.indices = { "a/Same", "b/Same", "c", "d", "e", "f", "g" };
    panel.setContentWithUndo (first, 0);

    juce::Array<int> sameIds;

    for (juce::PopupMenu::MenuItemIterator it (*panel.getIndexSelector().getRootMenu(), true); it.next();)
        if (it.getItem().text == "Same")
            sameIds.add (it.getItem().itemID);

    EXPECT_EQ (sameIds, juce::Array<int> ({ 2, 2 }));
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
struct DeletedWhileFillingCase
{
    const char* name;
    // Makes the panel fill its index list again, as a user or the layout does.
    std::function<void (ProcessorConnectionTest&)> refill;
    juce::String finallyConnected;
};

void PrintTo (const DeletedWhileFillingCase& c, std::ostream* os)
{
    *os << c.name;
}

struct ModuleDeletedWhilePanelFillsItsListTest : public ProcessorConnectionTest, public ::testing::WithParamInterface<DeletedWhileFillingCase>
{
};

const DeletedWhileFillingCase deletedWhileFillingCases[] = {
    { "AnIndexSetByCode", [] (ProcessorConnectionTest& t) { t.panel.setContentWithUndo (t.panel.getConnectedProcessor(), 2); }, "" },
    { "AnIndexChosenInItsSelector",
      [] (ProcessorConnectionTest& t) { t.panel.getIndexSelector().setSelectedId (3 + 1, juce::sendNotificationSync); }, "" },
    { "AnotherModuleChosen", [] (ProcessorConnectionTest& t) { t.choose ("Second"); }, "Second" },
};
} // namespace

// A script's builder deletes the connected module on its thread while the panel reads it to fill
// its index list: the module stays whole until the panel is done with it, and the panel ends on
// the module chosen, or disconnected when that was the one deleted.
TEST_P (ModuleDeletedWhilePanelFillsItsListTest, TheModuleStaysWholeWhileThePanelReadsIt)
{
    const auto& c = GetParam();
    panel.setContentWithUndo (first, 1);
    ASSERT_EQ (panel.getConnectedProcessor(), first);

    bool called = false, wholeWhileRead = false;

    panel.whileListIsFilled = [&] (Processor* p) {
        called = true;
        ASSERT_EQ (p, first);
        const juce::WeakReference<Processor> read (p);
        std::atomic<bool> removed { false };
        std::thread builder ([&] {
            fx().getHandler()->remove (p, true);
            removed = true;
        });

        // The builder does not wait for the panel; the ceiling is only for a builder that hangs.
        for (int i = 0; i < 4000 && ! removed.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        builder.join();
        ModuleJobGate::whileNoJobLooksUp ([&] { wholeWhileRead = read.get() != nullptr; });
    };

    c.refill (*this);
    first = nullptr;
    ASSERT_TRUE (called);
    EXPECT_TRUE (wholeWhileRead) << "the module was deleted while the panel read it";

    flushMessages();
    EXPECT_EQ (panel.getConnectedProcessorId(), c.finallyConnected);
    EXPECT_EQ (panel.getConnectedProcessor() != nullptr, c.finallyConnected.isNotEmpty());
}

INSTANTIATE_TEST_SUITE_P (Refills, ModuleDeletedWhilePanelFillsItsListTest, ::testing::ValuesIn (deletedWhileFillingCases),
                          [] (const ::testing::TestParamInfo<DeletedWhileFillingCase>& p) { return std::string (p.param.name); });
} // namespace norvo::test
