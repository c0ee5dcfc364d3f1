#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/editor/CloneOptionComponent.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
class CloneOptionComponentTest : public EditorTest
{
protected:
    CloneOptionComponentTest() { registerNodeEditors(); }

    // A clone container of chains "c<i>" that each hold the gain "g<i>".
    CloneNode& loadClones (int numClones)
    {
        auto clone = container ("container.clone", "clone", {});

        for (int i = 1; i <= numClones; ++i)
            clone.getChildWithName (Keys::Nodes).appendChild (makeChain ("c" + juce::String (i), { makeNode ("core.test_gain", "g" + juce::String (i)) }), nullptr);

        network = load (makeChain ("root", { clone }));
        return *dynamic_cast<CloneNode*> (network->getNodeWithId ("clone"));
    }

    /** The container's header component, as its container hands it out. */
    std::unique_ptr<CloneOptionComponent> toolbarOf (CloneNode& clone)
    {
        std::unique_ptr<juce::Component> c (clone.createToolbarComponent());
        auto* typed = dynamic_cast<CloneOptionComponent*> (c.get());

        if (typed != nullptr)
            c.release();

        return std::unique_ptr<CloneOptionComponent> (typed);
    }

    NameQuestion* question()
    {
        deliver();
        return dynamic_cast<NameQuestion*> (window.getModalComponent());
    }

    DspNetwork* network = nullptr;
    ModalWindow window;
};
} // namespace

// The count is asked first and nothing changes until it is answered: a cancel or a text without
// a number keeps the clones, a count makes that many equal clones of the first, and a count
// above 128 makes 128.
TEST_F (CloneOptionComponentTest, DuplicateAsksTheCountFirstAndMakesThatManyEqualClones)
{
    auto& clone = loadClones (3);
    network->getNodeWithId ("g1")->getParameterFromName ("Gain")->setValueSync (0.25);
    auto toolbar = toolbarOf (clone);
    ASSERT_NE (toolbar, nullptr);
    window.addAndMakeVisible (*toolbar);
    EXPECT_EQ (toolbar->getDuplicateButton().getBounds(), juce::Rectangle<int> (2, 2, 20, 20));
    EXPECT_EQ (toolbar->getHideButton().getBounds(), juce::Rectangle<int> (2, 26, 20, 20));
    EXPECT_EQ (toolbar->getDeleteButton().getBounds(), juce::Rectangle<int> (2, 50, 20, 20));

    struct Case
    {
        juce::String answer;
        int expectedClones;
    };

    const Case cases[] = { { {}, 3 }, { "NumClones", 3 }, { "4", 4 }, { "200", CloneNode::maxDuplicates }, { "2", 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        const auto countBefore = clone.getNodeTree().getNumChildren();
        toolbar->getDuplicateButton().triggerClick();
        auto* q = question();
        ASSERT_NE (q, nullptr);
        EXPECT_EQ (q->getTextField().getText(), "NumClones");
        EXPECT_EQ (clone.getNodeTree().getNumChildren(), countBefore) << "asked before any change";
        q->answer (c.answer);
        deliver();

        const auto nodes = clone.getNodeTree();
        ASSERT_EQ (nodes.getNumChildren(), c.expectedClones);
        juce::StringArray ids;

        for (auto child : nodes)
        {
            EXPECT_TRUE (CloneNode::sameNodeStructure (nodes.getChild (0), child));
            auto* gain = network->getNodeForValueTree (child.getChildWithName (Keys::Nodes).getChild (0));
            ASSERT_NE (gain, nullptr);
            ids.addIfNotAlreadyThere (gain->getId());
            EXPECT_EQ (gain->getParameterFromName ("Gain")->getValue(), 0.25);
        }

        EXPECT_EQ (ids.size(), c.expectedClones) << "each clone has its own ids";
    }
}

// "delete" keeps the first clone; "hide" writes its state to "ShowClones", which the network's
// undo takes back; a toolbar whose container is gone does nothing.
// Each button draws an icon: without one it would be an invisible square.
TEST (CloneOptionComponentIconsTest, EveryButtonHasAShape)
{
    CloneOptionComponent options (nullptr);

    for (const auto* name : { "duplicate", "hide", "delete" })
        EXPECT_FALSE (options.createPath (name).isEmpty()) << name;
}

TEST_F (CloneOptionComponentTest, DeleteKeepsTheFirstCloneAndHideWritesShowClones)
{
    auto& clone = loadClones (4);
    network->setUndoEnabled (true);
    auto toolbar = toolbarOf (clone);
    ASSERT_NE (toolbar, nullptr);
    EXPECT_EQ (toolbar->getHideButton().getToggleState(), (bool) clone.getValueTree()[Keys::ShowClones]);

    const auto before = (bool) clone.getValueTree()[Keys::ShowClones];
    toolbar->getHideButton().triggerClick();
    deliver();
    EXPECT_EQ ((bool) clone.getValueTree()[Keys::ShowClones], ! before);
    network->getUndoManager()->undo();
    EXPECT_EQ ((bool) clone.getValueTree()[Keys::ShowClones], before);

    toolbar->getDeleteButton().triggerClick();
    deliver();
    ASSERT_EQ (clone.getNodeTree().getNumChildren(), 1);
    EXPECT_EQ (clone.getNodeTree().getChild (0)[Keys::ID].toString(), "c1");
    deliver();
    EXPECT_EQ (network->getNodeWithId ("g2"), nullptr) << "the removed clones' nodes are released";

    CloneOptionComponent orphan (nullptr);
    orphan.buttonClicked (&orphan.getDeleteButton());
    orphan.applyCount ("4");
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread writes the root's comment again and again under the script lock, each write
// recorded into the network's history, while the message thread clicks "hide" and sets the count
// of clones, as the toolbar's buttons do, twenty times: when both are done and what was kept
// meanwhile has run, undoing every step brings the comment, "ShowClones" and the four clones
// back as they were, and redoing every step brings back the last of each.
TEST_F (CloneOptionComponentTest, ButtonsBesideAScriptsUndoableWritesLeaveTheHistoryWhole)
{
    auto& clone = loadClones (4);
    network->setUndoEnabled (true);
    auto toolbar = toolbarOf (clone);
    ASSERT_NE (toolbar, nullptr);
    auto rootTree = network->getRootNode()->getValueTree();
    const auto shownBefore = clone.getValueTree()[Keys::ShowClones];
    const auto commentBefore = rootTree[Keys::Comment];
    network->getUndoManager()->clearUndoHistory();

    // Few enough that the history keeps every step.
    constexpr int numRounds = 20;
    std::atomic<bool> roundsDone { false };
    std::atomic<int> numWrites { 0 };

    std::thread script ([&] {
        for (int i = 0; ! roundsDone.load() || i < 50; ++i)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            rootTree.setProperty (Keys::Comment, "c" + juce::String (i), network->getUndoManager());
            numWrites = i + 1;
        }
    });

    for (int r = 0; r < numRounds; ++r)
    {
        if (r % 2 == 0)
            toolbar->getHideButton().triggerClick();
        else
            toolbar->applyCount (r % 4 == 1 ? "2" : "3");

        deliver();
    }

    roundsDone = true;
    script.join();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! network->hasPendingUserEdits(); }, 20000));

    const auto lastComment = "c" + juce::String (numWrites.load() - 1);
    const auto lastShown = clone.getValueTree()[Keys::ShowClones];
    const auto lastCount = clone.getNodeTree().getNumChildren();
    EXPECT_EQ (rootTree[Keys::Comment].toString(), lastComment);
    EXPECT_EQ (lastCount, 3);

    while (network->undo())
        ;

    EXPECT_EQ (rootTree[Keys::Comment], commentBefore);
    EXPECT_EQ (clone.getValueTree()[Keys::ShowClones], shownBefore);
    EXPECT_EQ (clone.getNodeTree().getNumChildren(), 4);

    while (network->redo())
        ;

    EXPECT_EQ (rootTree[Keys::Comment].toString(), lastComment);
    EXPECT_EQ (clone.getValueTree()[Keys::ShowClones], lastShown);
    EXPECT_EQ (clone.getNodeTree().getNumChildren(), lastCount);
}
} // namespace patchgraph::test
