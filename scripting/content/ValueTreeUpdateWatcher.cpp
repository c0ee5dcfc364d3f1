/*
 * Boils the changes of a value tree down to treeChanged calls: added, removed and reordered
 * children and changed id or parent properties pass through changed, which drops them while
 * suspended and keeps one pending mark while delayed.
 */
#include "scripting/content/ValueTreeUpdateWatcher.h"

#include "scripting/content/ContentKeys.h"

namespace norvo
{
ValueTreeUpdateWatcher::ValueTreeUpdateWatcher (const juce::ValueTree& v, Listener* l) : tree (v), listener (l)
{
    tree.addListener (this);
}

ValueTreeUpdateWatcher::~ValueTreeUpdateWatcher()
{
    tree.removeListener (this);
}

void ValueTreeUpdateWatcher::setDelayed (bool shouldBeDelayed)
{
    delayed = shouldBeDelayed;

    if (! delayed && pending && ! suspended)
        tell();
}

void ValueTreeUpdateWatcher::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id)
{
    // The listener's own renames are not owed to it later either.
    if (telling)
        return;

    if (id == ContentKeys::id || id == ContentKeys::parentComponent)
        changed();
}

void ValueTreeUpdateWatcher::changed()
{
    if (suspended)
        return;

    if (delayed)
    {
        pending = true;
        return;
    }

    tell();
}

void ValueTreeUpdateWatcher::tell()
{
    pending = false;

    if (telling)
        return;

    // A listener that edits the tree sets off these callbacks again; the flag stops them from
    // calling it recursively.
    const juce::ScopedValueSetter<bool> guard (telling, true);

    if (auto* l = listener.get())
        l->treeChanged();
}
} // namespace norvo
