#include "patchgraph/core/TreeRelay.h"

#include <gtest/gtest.h>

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
} // namespace patchgraph::test
