/*
 * Runs one list of changes over a single tree and, after each, compares ChildTypeIndex::find with
 * getChildWithName for every type in the table. The changes build on each other, so their order is
 * part of the test.
 */
#include "base/ChildTypeIndex.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvo
{
namespace
{
// The index is built from the tree, and members are initialised in the order they are declared, so
// tree has to stay first.
struct Holder
{
    juce::ValueTree tree { "Values" };
    ChildTypeIndex index { tree };
};

const juce::Identifier types[] = { "A", "B", "C" };

// The tag tells children of the same type apart.
juce::ValueTree child (const juce::Identifier& type, int tag)
{
    juce::ValueTree t (type);
    t.setProperty ("tag", tag, nullptr);
    return t;
}
} // namespace

// After each change the index answers what a search of the children answers.
TEST (ChildTypeIndexTest, FindsWhatASearchOfTheChildrenFinds)
{
    // By the time of the grandchild the tags run 4, 1, 2, 3, and C sits only inside child 1, so a
    // search for C must still find nothing. Removing the first makes 1 the answer for A, and the
    // move then makes it 2.
    const std::pair<const char*, std::function<void (juce::ValueTree&)>> changes[] = {
        { "add at the end", [] (juce::ValueTree& t) { t.appendChild (child ("A", 1), nullptr); } },
        { "a second of a type at the end", [] (juce::ValueTree& t) { t.appendChild (child ("A", 2), nullptr); } },
        { "another type", [] (juce::ValueTree& t) { t.appendChild (child ("B", 3), nullptr); } },
        { "one before the others", [] (juce::ValueTree& t) { t.addChild (child ("A", 4), 0, nullptr); } },
        { "a grandchild", [] (juce::ValueTree& t) { t.getChild (1).appendChild (child ("C", 5), nullptr); } },
        { "the first removed", [] (juce::ValueTree& t) { t.removeChild (0, nullptr); } },
        { "moved", [] (juce::ValueTree& t) { t.moveChild (0, 1, nullptr); } },
        { "the tree replaced", [] (juce::ValueTree& t) { t = juce::ValueTree ("Values"); t.appendChild (child ("C", 6), nullptr); } },
        { "all removed", [] (juce::ValueTree& t) { t.removeAllChildren (nullptr); } },
        { "added again", [] (juce::ValueTree& t) { t.appendChild (child ("B", 7), nullptr); } },
    };

    Holder h;

    for (const auto& [what, change] : changes)
    {
        // Asked before each change as well, so that the index is current when the change comes.
        for (const auto& type : types)
            h.index.find (type);

        change (h.tree);

        for (const auto& type : types)
        {
            // The first direct child of the type, or an invalid tree if there is none. Two invalid
            // trees compare equal, so absent types are checked here too.
            const auto expected = h.tree.getChildWithName (type);
            const auto found = h.index.find (type);
            EXPECT_EQ (found, expected) << what << ": " << type.toString();
            EXPECT_EQ (found.getProperty ("tag"), expected.getProperty ("tag")) << what << ": " << type.toString();
        }
    }
}
} // namespace norvo
