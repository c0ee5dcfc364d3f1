#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** The names of the children of one child of a tree (the first whose `key` is `value`), kept as
    identifiers beside the tree: the writing threads make them as the tree changes, so a reader on
    any thread, the audio thread too, takes a name without the name pool and without the tree. */
class StoredChildNames : private juce::ValueTree::Listener
{
public:
    StoredChildNames (juce::ValueTree& tree, const juce::Identifier& key, const juce::var& value, const juce::Identifier& nameKey);
    ~StoredChildNames() override;

    /** The name of the child at the index, or a null identifier. Any thread: allocates nothing,
        under a spin lock held for one copy. */
    juce::Identifier get (int index) const noexcept;

private:
    void rebuild();
    void publish (juce::Array<juce::Identifier> next);
    juce::Identifier nameOf (const juce::ValueTree& child) const;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree& tree;
    const juce::Identifier key;
    const juce::var value;
    const juce::Identifier nameKey;

    // Written only by the tree's writers.
    juce::ValueTree named;
    juce::Array<juce::Identifier> written;

    mutable juce::SpinLock lock;
    juce::Array<juce::Identifier> names;
};
} // namespace norvo
