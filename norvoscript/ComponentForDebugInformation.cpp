/*
 * Finds debug objects again by text: by instance or debug name for the engine's look-up, and by
 * insert text for an open view whose object a recompile replaced. The view keeps only weak
 * references to its object and holder; refreshObject fills an empty one by searching the holder's
 * entries depth first under the read side of the list lock. Reading the object afterwards takes
 * that same lock through getObjectLock.
 */
#include "norvoscript/ComponentForDebugInformation.h"

namespace norvo
{
DebugListHolder::~DebugListHolder()
{
    // Cleared while the lock and the updater still exist: a view then gets null from its weak
    // reference and turns to its own fallback lock.
    masterReference.clear();
}

DebugableObjectBase* DebugListHolder::getDebugObject (const juce::String& token) const
{
    // An object without an instance name would otherwise match the empty token.
    if (token.isEmpty())
        return nullptr;

    for (int i = 0; i < getNumDebugListEntries(); ++i)
    {
        auto entry = getDebugListEntry (i);
        auto* o = entry != nullptr ? entry->getViewedObject() : nullptr;

        if (o == nullptr || o->isHiddenFromLookup())
            continue;

        if (o->getInstanceName().toString() == token || o->getDebugName() == token)
            return o;
    }

    return nullptr;
}

void DebugListHolder::RepaintUpdater::repaintViews()
{
    for (auto& v : views)
        if (auto* c = v.getComponent())
            c->repaint();
}

ComponentForDebugInformation::ComponentForDebugInformation (DebugableObjectBase* o, DebugListHolder* h)
    : expression (o != nullptr ? o->getLastExpression() : juce::String()), holder (h), object (o)
{
}

ComponentForDebugInformation::~ComponentForDebugInformation() = default;

juce::ReadWriteLock& ComponentForDebugInformation::getObjectLock() const
{
    auto* h = holder.get();
    return h != nullptr ? h->getDebugListLock() : fallbackLock;
}

void ComponentForDebugInformation::refreshObject()
{
    auto* h = holder.get();

    if (object != nullptr || h == nullptr || expression.isEmpty())
        return;

    // A compile holds the list for writing until it ends: this tick skips, a later one finds it.
    const juce::ScopedTryReadLock sl (h->getDebugListLock());

    if (! sl.isLocked())
        return;

    // The entry pointer is returned by value and lives until the full expression ends, which keeps
    // the entry alive for the whole search below it.
    for (int i = 0; i < h->getNumDebugListEntries(); ++i)
        if (findObjectRecursive (h->getDebugListEntry (i).get(), 0))
            return;
}

bool ComponentForDebugInformation::findObjectRecursive (DebugInformationBase* entry, int depth)
{
    // objects that hold themselves would make the tree endless
    if (entry == nullptr || depth > maxSearchDepth)
        return false;

    if (entry->getInsertText() == expression)
    {
        object = entry->getViewedObject();
        onObjectRefreshed();
        return true;
    }

    for (int i = 0; i < entry->getNumChildElements(); ++i)
        if (findObjectRecursive (entry->getChildElement (i).get(), depth + 1))
            return true;

    return false;
}
} // namespace norvo
