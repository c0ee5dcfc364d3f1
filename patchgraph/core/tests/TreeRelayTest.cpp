#include "patchgraph/core/TreeRelay.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
const juce::Identifier nodeType ("Node"), paramType ("Parameter"), idKey ("ID"), valueKey ("Value");

juce::ValueTree makeRoot (int numNodes)
{
    juce::ValueTree root (nodeType);
    root.setProperty (idKey, "root", nullptr);

    for (int i = 0; i < numNodes; ++i)
    {
        juce::ValueTree node (nodeType);
        node.setProperty (idKey, "n" + juce::String (i), nullptr);
        juce::ValueTree p (paramType);
        p.setProperty (valueKey, i, nullptr);
        node.appendChild (p, nullptr);
        root.appendChild (node, nullptr);
    }

    return root;
}
} // namespace

// Every handle to a tree reads its copy, a tree equal to it but not it reads as outside, and the
// copy follows additions, removals, moves and property changes made on the writing side.
TEST (TreeRelayTest, ATreeIsFoundThroughAnyHandleToItAndNeverThroughAnEqualOne)
{
    auto root = makeRoot (3000);
    auto relay = TreeRelay::make (root);

    for (int i : { 0, 1, 1499, 2999 })
    {
        const auto param = root.getChild (i).getChild (0);
        EXPECT_EQ ((int) relay->getProperty (param, valueKey, -1), i);
        EXPECT_EQ (relay->getParent (param), root.getChild (i));
        EXPECT_TRUE (relay->isInside (param, root));
        EXPECT_FALSE (relay->contains (param.createCopy()));
    }

    auto moved = root.getChild (10);
    const auto movedParam = moved.getChild (0);
    auto target = root.getChild (20);
    root.removeChild (moved, nullptr);
    EXPECT_FALSE (relay->contains (moved));
    EXPECT_FALSE (relay->contains (movedParam)) << "the subtree of a removed child stays in the copy";

    target.appendChild (moved, nullptr);
    EXPECT_EQ (relay->getParent (moved), target);
    EXPECT_TRUE (relay->isInside (movedParam, target));

    juce::ValueTree fresh (nodeType);
    fresh.setProperty (idKey, "fresh", nullptr);
    root.appendChild (fresh, nullptr);
    fresh.setProperty (idKey, "renamed", nullptr);
    EXPECT_EQ (relay->getProperty (fresh, idKey).toString(), "renamed");
    EXPECT_EQ (relay->getChildren (root).size(), 3000);

    const auto found = relay->findInside (root, [] (const juce::Identifier& type, const juce::NamedValueSet& props) {
        return type == paramType && (int) props[valueKey] == 2500;
    });
    EXPECT_EQ (found, root.getChildWithProperty (idKey, "n2500").getChild (0));

    relay->leaveTree();
    EXPECT_FALSE (relay->contains (root));
}
// A relay left on the writing side (a network that goes on a script's thread) while the message
// thread delivers a change it took: the relay's holds of the trees end before the leave returns,
// so a tree whose last other hold goes right after ends on the writing side. Ended on the message
// thread, it would walk the listener lists of the trees below it there while their owners leave
// them on the writing side.
TEST (TreeRelayTest, ATreeLeftWhileItsChangeIsDeliveredEndsOnTheWritingSide)
{
    struct ParentWatch : public juce::ValueTree::Listener
    {
        void valueTreeParentChanged (juce::ValueTree&) override
        {
            ++heard;

            if (juce::MessageManager::existsAndIsCurrentThread())
                ++heardOnTheMessageThread;
        }

        std::atomic<int> heard { 0 }, heardOnTheMessageThread { 0 };
    };

    // Held inside the delivery until the writing side began to leave, and then for as long as
    // the leave lets it, up to a bound.
    struct HoldingListener : public TreeRelay::Listener
    {
        void treeChanged (const TreeRelay::Change&) override
        {
            inside = true;

            while (! leaving.load())
                std::this_thread::yield();

            for (int i = 0; i < 20000 && ! left.load(); ++i)
                std::this_thread::yield();
        }

        std::atomic<bool> inside { false }, leaving { false }, left { false };
    };

    auto root = makeRoot (2);
    auto child = root.getChild (0);
    ParentWatch watch;
    child.addListener (&watch);
    HoldingListener holding;
    auto relay = TreeRelay::make (root);
    relay->addListener (holding);

    std::thread writer ([&relay, &holding, tree = std::move (root)]() mutable {
        tree.setProperty (valueKey, 1, nullptr);

        while (! holding.inside.load())
            std::this_thread::yield();

        holding.leaving = true;
        relay->leaveTree();
        tree = {};
        holding.left = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return holding.left.load(); }, 10000));
    writer.join();
    relay->removeListener (holding);
    relay = nullptr;

    EXPECT_EQ (watch.heard.load(), 1);
    EXPECT_EQ (watch.heardOnTheMessageThread.load(), 0);
    child.removeListener (&watch);
}
} // namespace patchgraph::test
