/*
 * Compares the count that TreeTypeCounter keeps with a fresh recursive walk after each of a series
 * of changes. The counter is built once on a tree that already holds a match, so both the first
 * count and the later updates are tested.
 */
#include "base/TreeTypeCounter.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvo
{
namespace
{
// Counts descendants only: the type of t itself is not looked at, so a matching root adds nothing.
int search (const juce::ValueTree& t, const juce::Identifier& type)
{
    int n = 0;

    for (const auto& c : t)
        n += (c.hasType (type) ? 1 : 0) + search (c, type);

    return n;
}

// Makes a chain with each type inside the one before. ValueTree copies share their node, so
// appending to inner also grows the tree held by top. An empty list gives an invalid tree.
juce::ValueTree nest (std::initializer_list<const char*> typesFromTheTop)
{
    juce::ValueTree top, inner;

    for (const auto* type : typesFromTheTop)
    {
        juce::ValueTree t (type);

        if (! top.isValid())
            top = t;
        else
            inner.appendChild (t, nullptr);

        inner = t;
    }

    return top;
}
} // namespace

// After each change the count is what a walk of the whole tree counts.
TEST (TreeTypeCounterTest, CountsWhatAWalkOfTheTreeCounts)
{
    // The changes run in order on one tree, and the child indices in them rely on the earlier
    // ones. The count starts at 1, is 2 after the first change and 5 after the nested three, whose
    // "Other" level adds nothing.
    const std::pair<const char*, std::function<void (juce::ValueTree&)>> changes[] = {
        { "one", [] (juce::ValueTree& t) { t.appendChild (juce::ValueTree ("Component"), nullptr); } },
        { "a nested three", [] (juce::ValueTree& t) { t.appendChild (nest ({ "Component", "Other", "Component", "Component" }), nullptr); } },
        { "one deep below", [] (juce::ValueTree& t) { t.getChild (1).getChild (0).appendChild (juce::ValueTree ("Component"), nullptr); } },
        { "another type", [] (juce::ValueTree& t) { t.appendChild (juce::ValueTree ("Other"), nullptr); } },
        { "a subtree removed", [] (juce::ValueTree& t) { t.removeChild (1, nullptr); } },
        { "the tree replaced", [] (juce::ValueTree& t) { t = nest ({ "UIData", "Component", "Component" }); } },
        { "moved", [] (juce::ValueTree& t) { t.appendChild (juce::ValueTree ("Other"), nullptr); t.moveChild (0, 1, nullptr); } },
        { "all removed", [] (juce::ValueTree& t) { t.removeAllChildren (nullptr); } },
    };

    juce::ValueTree tree ("UIData");
    tree.appendChild (nest ({ "ContentProperties", "Component" }), nullptr);
    const TreeTypeCounter counter (tree, "Component");
    EXPECT_EQ (counter.getCount(), 1) << "what the tree held at the start";

    for (const auto& [what, change] : changes)
    {
        change (tree);
        EXPECT_EQ (counter.getCount(), search (tree, "Component")) << what;
    }
}
} // namespace norvo
