#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>
#include <unordered_map>

namespace norvo
{
/** The first child of each type of a tree, found without a walk of the children. A child added
    at the end joins the index; any other change of the children has it gathered again on the
    next look-up. It listens to the very tree object it is given (an owner's member), which may
    be assigned a new tree. */
class ChildTypeIndex : private juce::ValueTree::Listener
{
public:
    explicit ChildTypeIndex (juce::ValueTree& tree);
    ~ChildTypeIndex() override;

    /** The first child of the type, or an invalid tree. */
    juce::ValueTree find (const juce::Identifier& type);

private:
    static const void* keyOf (const juce::Identifier& type) noexcept { return type.getCharPointer().getAddress(); }
    void invalidate();

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override { invalidate(); }

    juce::ValueTree& tree;
    std::mutex lock;
    std::unordered_map<const void*, juce::ValueTree> byType;
    bool current = false;
};
} // namespace norvo
