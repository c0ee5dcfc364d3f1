/*
 * Counts matching trees by recursion once, then adds or subtracts the matches inside a subtree as
 * it comes or goes, and counts afresh when the tree object is assigned another tree.
 */
#include "base/TreeTypeCounter.h"

namespace norvo
{
TreeTypeCounter::TreeTypeCounter (juce::ValueTree& t, const juce::Identifier& typeToCount) : tree (t), type (typeToCount)
{
    // The root is left out: a root of the type holding two more gives 2, not 3.
    count = countIn (tree) - (tree.hasType (type) ? 1 : 0);
    tree.addListener (this);
}

TreeTypeCounter::~TreeTypeCounter()
{
    tree.removeListener (this);
}

int TreeTypeCounter::countIn (const juce::ValueTree& t) const
{
    int n = t.hasType (type) ? 1 : 0;

    for (const auto& child : t)
        n += countIn (child);

    return n;
}

void TreeTypeCounter::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    count.fetch_add (countIn (child));
}

void TreeTypeCounter::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    count.fetch_sub (countIn (child));
}

void TreeTypeCounter::valueTreeRedirected (juce::ValueTree&)
{
    count = countIn (tree) - (tree.hasType (type) ? 1 : 0);
}
} // namespace norvo
