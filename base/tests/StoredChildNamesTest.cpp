/*
 * Checks that a StoredChildNames object, built once on a tree, goes on giving the right names
 * after the tree changes under it. Each round builds a fresh tree with two parts, confirms the
 * names at the start, applies one change and compares again. The names object has to exist before
 * the change, or the test would show only a first read.
 */
#include "base/StoredChildNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace norvo
{
namespace
{
juce::ValueTree named (const juce::String& name)
{
    return juce::ValueTree ("Item", { { "id", name } });
}

// Callers ask for more names than there are children, so the result also shows that an index past
// the end gives an empty string.
std::vector<juce::String> namesOf (const StoredChildNames& names, int n)
{
    std::vector<juce::String> out;

    for (int i = 0; i < n; ++i)
        out.push_back (names.get (i).toString());

    return out;
}

// The names follow every change the writers make to the tree, the tree replaced whole too.
TEST (StoredChildNamesTest, TheNamesFollowTheChildrenOfTheChosenChildAsTheTreeChanges)
{
    using Names = std::vector<juce::String>;
    const std::pair<const char*, std::function<void (juce::ValueTree&)>> changes[] = {
        { "a child added in the middle", [] (juce::ValueTree& t) { t.getChild (1).addChild (named ("X"), 1, nullptr); } },
        { "a child removed", [] (juce::ValueTree& t) { t.getChild (1).removeChild (0, nullptr); } },
        { "a child renamed", [] (juce::ValueTree& t) { t.getChild (1).getChild (1).setProperty ("id", "X", nullptr); } },
        { "children moved", [] (juce::ValueTree& t) { t.getChild (1).moveChild (0, 1, nullptr); } },
        { "another child chosen", [] (juce::ValueTree& t) { t.getChild (1).setProperty ("kind", "other", nullptr); } },
        { "the tree replaced", [] (juce::ValueTree& t) {
             juce::ValueTree other ("Root");
             other.addChild (juce::ValueTree ("Part", { { "kind", "chosen" } }), -1, nullptr);
             other.getChild (0).addChild (named ("X"), -1, nullptr);
             t = other;
         } },
    };
    // Entry i belongs to changes[i], so both lists must keep the same order and length. When the
    // chosen part's kind is changed, no part matches and all three names are empty.
    const Names expected[] = { { "A", "X", "B" }, { "B", "", "" }, { "A", "X", "" }, { "B", "A", "" }, { "", "", "" }, { "X", "", "" } };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE (changes[i].first);
        juce::ValueTree tree ("Root");
        tree.addChild (juce::ValueTree ("Part", { { "kind", "other" } }), -1, nullptr);
        tree.addChild (juce::ValueTree ("Part", { { "kind", "chosen" } }), -1, nullptr);
        // This part comes first, so names taken from the first child without looking at its kind
        // would show up as "Unchosen".
        tree.getChild (0).addChild (named ("Unchosen"), -1, nullptr);
        tree.getChild (1).addChild (named ("A"), -1, nullptr);
        tree.getChild (1).addChild (named ("B"), -1, nullptr);

        const StoredChildNames names (tree, "kind", "chosen", "id");
        EXPECT_EQ (namesOf (names, 3), (Names { "A", "B", "" }));

        changes[i].second (tree);
        EXPECT_EQ (namesOf (names, 3), expected[i]);
    }
}
} // namespace
} // namespace norvo
