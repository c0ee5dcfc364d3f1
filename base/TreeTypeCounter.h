#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace norvo
{
/** How many trees of one type a tree holds at every depth, kept in step with its changes, so
    that asking costs nothing however often it is asked. It listens to the very tree object it
    is given (an owner's member), which may be assigned a new tree. The count may be read on any
    thread; the tree changes on one at a time. */
class TreeTypeCounter : private juce::ValueTree::Listener
{
public:
    TreeTypeCounter (juce::ValueTree& tree, const juce::Identifier& type);
    ~TreeTypeCounter() override;

    int getCount() const noexcept { return count.load (std::memory_order_relaxed); }

private:
    int countIn (const juce::ValueTree& t) const;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree& tree;
    const juce::Identifier type;
    std::atomic<int> count { 0 };
};
} // namespace norvo
