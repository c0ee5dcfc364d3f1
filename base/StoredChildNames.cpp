/*
 * Keeps the children's names of one matched child ready as a list that readers take by index under
 * a spin lock. Tree callbacks either change one entry in a copy of the writers' list or, where the
 * matched child or the order may differ, rebuild it all. Both ways end in publish, which swaps the
 * new list in.
 */
#include "base/StoredChildNames.h"

namespace norvo
{
StoredChildNames::StoredChildNames (juce::ValueTree& t, const juce::Identifier& k, const juce::var& v, const juce::Identifier& n)
    : tree (t), key (k), value (v), nameKey (n)
{
    rebuild();
    tree.addListener (this);
}

StoredChildNames::~StoredChildNames()
{
    tree.removeListener (this);
}

juce::Identifier StoredChildNames::get (int index) const noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return juce::isPositiveAndBelow (index, names.size()) ? names.getReference (index) : juce::Identifier();
}

juce::Identifier StoredChildNames::nameOf (const juce::ValueTree& child) const
{
    const auto text = child.getProperty (nameKey).toString();
    // An unnamed child still gets an entry, a null identifier, so list indices keep matching child
    // indices.
    return text.isNotEmpty() ? juce::Identifier (text) : juce::Identifier();
}

void StoredChildNames::rebuild()
{
    // Without a match this is an invalid tree, the loop finds no children and an empty list is
    // published.
    named = tree.getChildWithProperty (key, value);
    juce::Array<juce::Identifier> next;

    for (const auto& child : named)
        next.add (nameOf (child));

    publish (std::move (next));
}

void StoredChildNames::publish (juce::Array<juce::Identifier> next)
{
    written = next;

    {
        // Only the swap happens under the lock; the old array leaves with next and is freed after
        // the lock is released.
        const juce::SpinLock::ScopedLockType sl (lock);
        names.swapWith (next);
    }
}

void StoredChildNames::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree)
        return rebuild();

    if (parent != named)
        return;

    auto next = written;
    // The child is already in the tree here, so its index is its final place: b put between a and
    // c goes in at 1.
    next.insert (named.indexOf (child), nameOf (child));
    publish (std::move (next));
}

void StoredChildNames::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index)
{
    if (parent == tree)
        return rebuild();

    if (parent != named)
        return;

    auto next = written;
    next.remove (index);
    publish (std::move (next));
}

void StoredChildNames::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == named)
        rebuild();
}

void StoredChildNames::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    // A changed key can make another child the first match.
    if (property == key && t.getParent() == tree)
        return rebuild();

    if (property != nameKey || t.getParent() != named)
        return;

    auto next = written;
    next.set (named.indexOf (t), nameOf (t));
    publish (std::move (next));
}

void StoredChildNames::valueTreeRedirected (juce::ValueTree&)
{
    rebuild();
}
} // namespace norvo
