#include "base/ChildTypeIndex.h"

namespace norvo
{
ChildTypeIndex::ChildTypeIndex (juce::ValueTree& t) : tree (t)
{
    tree.addListener (this);
}

ChildTypeIndex::~ChildTypeIndex()
{
    tree.removeListener (this);
}

juce::ValueTree ChildTypeIndex::find (const juce::Identifier& type)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (! current)
    {
        byType.clear();

        for (const auto& child : tree)
            byType.emplace (keyOf (child.getType()), child);

        current = true;
    }

    const auto it = byType.find (keyOf (type));
    return it != byType.end() ? it->second : juce::ValueTree();
}

void ChildTypeIndex::invalidate()
{
    const std::lock_guard<std::mutex> sl (lock);
    current = false;
    byType.clear();
}

void ChildTypeIndex::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != tree)
        return;

    // One added before others of its type may come first now.
    if (parent.indexOf (child) != parent.getNumChildren() - 1)
        return invalidate();

    const std::lock_guard<std::mutex> sl (lock);

    if (current)
        byType.emplace (keyOf (child.getType()), child);
}

void ChildTypeIndex::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == tree)
        invalidate();
}

void ChildTypeIndex::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == tree)
        invalidate();
}
} // namespace norvo
