/*
 * Turns JUCE tree notifications into callbacks that run at once or in a later delivery. A listener
 * filters a notification by node, property or parent type, then calls straight away or triggers an
 * update; the property and child listeners first note the change in a pending list under a lock.
 * The shared base posts one message for a burst of triggers, and the handler empties the list
 * before it calls out. Destructors stop deliveries first, while the members a handler reads still
 * live, and then leave the tree.
 */
#include "engine/core/updates/ValueTreeListeners.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::valuetree
{
Base::~Base()
{
    stopDeliveries();
}

void Base::triggerAsyncUpdate()
{
    // The flag goes up before posting, so ten triggers before the delivery post one message.
    if (! updatePending.exchange (true))
        postToMessageThread ([] (Base& b) { b.handleUpdateNowIfNeeded(); });
}

void Base::handleUpdateNowIfNeeded()
{
    // Lowered before the handler runs, so a trigger made inside it posts anew. After an early
    // direct call the posted message finds nothing to do.
    if (updatePending.exchange (false))
        handleAsyncUpdate();
}

void Base::stopDeliveries()
{
    cancelPendingUpdate();
    deliveryTarget.clear();
}

void Base::postToMessageThread (std::function<void (Base&)> f)
{
    // The message carries a handle, not `this`, as the listener may be destroyed before the
    // message runs; stopDeliveries() clears the target behind it.
    juce::MessageManager::callAsync ([target = deliveryTarget.getHandle(), f = std::move (f)] { target.call (f); });
}

void Base::watch (juce::ValueTree& current, const juce::ValueTree& next)
{
    // JUCE keeps listeners on the ValueTree handle, not on the shared node. Leaving before the
    // assignment avoids a redirect notification, and an invalid next tree leaves this listener
    // registered nowhere.
    if (current.isValid())
        current.removeListener (this);

    current = next;

    if (current.isValid())
        current.addListener (this);
}

//==============================================================================
PropertyListener::~PropertyListener()
{
    stopDeliveries();
    tree.removeListener (this);
}

void PropertyListener::setCallback (juce::ValueTree t, juce::Array<juce::Identifier> ids, AsyncMode m, Callback f)
{
    watch (tree, t);
    watchedIds = std::move (ids);
    callback = std::move (f);
    mode = m;
    // Forgotten with the old set-up, so the first change of a watched property is reported
    // whatever its value; the initial calls below store nothing here.
    lastValues.clear();

    switch (mode)
    {
        case AsyncMode::Synchronously:
            if (! callback)
                break;

            if (watchedIds.isEmpty())
            {
                for (int i = 0; i < tree.getNumProperties(); ++i)
                {
                    const auto id = tree.getPropertyName (i);
                    callback (id, tree[id]);
                }
            }
            else
            {
                // A watched id that the tree lacks is still reported, with a void value; the
                // asynchronous mode queues only properties that exist.
                for (const auto& id : watchedIds)
                    callback (id, tree[id]);
            }
            break;

        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.clearQuick();

            for (int i = 0; i < tree.getNumProperties(); ++i)
                if (isWatched (tree.getPropertyName (i)))
                    pendingIds.add (tree.getPropertyName (i));

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pendingIds.clearQuick();
            pendingIds.add (ValueTreeKeys::Coallescated);
            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Unregistered: break;
    }
}

void PropertyListener::queue (const juce::Identifier& id)
{
    const juce::ScopedLock sl (lock);
    // Only the id is kept and the value is read at delivery: a property set to 1, 2 and 3
    // meanwhile gives one call with 3.
    pendingIds.addIfNotAlreadyThere (id);
    triggerAsyncUpdate();
}

void PropertyListener::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id)
{
    if (changed != tree || ! isWatched (id))
        return;

    const auto newValue = tree[id];

    // Drops a repeated notification with an unchanged value: 5 and 5 again reports once. A removal
    // is not dropped and stores void, so setting 5 afterwards is reported.
    if (tree.hasProperty (id) && lastValues.contains (id) && lastValues[id] == newValue)
        return;

    lastValues.set (id, newValue);

    switch (mode)
    {
        case AsyncMode::Synchronously:
            if (callback)
                callback (id, newValue);
            break;
        case AsyncMode::Asynchronously: queue (id); break;
        case AsyncMode::Coallescated: queue (ValueTreeKeys::Coallescated); break;
        case AsyncMode::Unregistered: break;
    }
}

void PropertyListener::handleAsyncUpdate()
{
    // Held through the callbacks, so a change queued on another thread waits until they end.
    // JUCE's CriticalSection is re-entrant, which lets a callback change this tree itself.
    const juce::ScopedLock sl (lock);

    // Taken out first: a change that a callback makes is queued for the next delivery.
    const auto ids = std::move (pendingIds);
    pendingIds.clearQuick();

    if (callback)
        for (const auto& id : ids)
            callback (id, tree[id]);
}

//==============================================================================
RecursivePropertyListener::~RecursivePropertyListener()
{
    stopDeliveries();
    tree.removeListener (this);
}

void RecursivePropertyListener::setCallback (juce::ValueTree t, juce::Array<juce::Identifier> ids, AsyncMode m, Callback f)
{
    watch (tree, t);
    watchedIds = std::move (ids);
    callback = std::move (f);
    mode = m;
}

void RecursivePropertyListener::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id)
{
    // The changed node isn't compared with the tree, so descendants count too. An empty id list
    // watches nothing here.
    if (! watchedIds.contains (id) || ! callback)
        return;

    if (mode == AsyncMode::Synchronously)
    {
        callback (changed, id);
    }
    else if (mode == AsyncMode::Asynchronously)
    {
        const juce::ScopedLock sl (lock);
        // Not merged by id as in PropertyListener: two changes of one property give two calls, and
        // a callback reading the value then sees the latest both times.
        pendingChanges.push_back ({ changed, id });
        triggerAsyncUpdate();
    }
}

void RecursivePropertyListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);
    std::vector<Change> changes;
    changes.swap (pendingChanges);

    if (callback)
        for (const auto& c : changes)
            callback (c.tree, c.id);
}

//==============================================================================
ChildListener::~ChildListener()
{
    stopDeliveries();
    tree.removeListener (this);
}

void ChildListener::setCallback (juce::ValueTree t, AsyncMode m, Callback f)
{
    mode = m;
    watch (tree, t);
    callback = std::move (f);
    sendAddMessageForAllChildren();
}

void ChildListener::queueOnce (const Entry& e)
{
    const juce::ScopedLock sl (lock);

    // sendAddMessageForAllChildren() comes here with the lock already held, which a re-entrant
    // lock allows. In Coallescated mode ten additions leave one whole-tree entry.
    if (std::find (pendingChanges.begin(), pendingChanges.end(), e) == pendingChanges.end())
        pendingChanges.push_back (e);

    triggerAsyncUpdate();
}

void ChildListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! callback || (parent != tree && ! acceptDescendants))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronously:
            lastParent = parent;
            callback (child, true);
            break;
        case AsyncMode::Asynchronously: queueOnce ({ child, true }); break;
        case AsyncMode::Coallescated: queueOnce ({ tree, true }); break;
        case AsyncMode::Unregistered: break;
    }
}

void ChildListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (! callback || (parent != tree && ! acceptDescendants))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronously:
            lastRemoveIndex = index;
            lastParent = parent;
            callback (child, false);
            break;
        case AsyncMode::Asynchronously:
        // A removed child is queued itself: it is no longer among the tree's children, so the
        // whole-tree marker couldn't stand for it.
        case AsyncMode::Coallescated: queueOnce ({ child, false }); break;
        case AsyncMode::Unregistered: break;
    }
}

void ChildListener::sendAddMessageForAllChildren()
{
    switch (mode)
    {
        case AsyncMode::Synchronously:
        {
            if (! callback)
                break;

            // JUCE's tree iterator points into the child list, so the callback must not add or
            // remove children during this loop. The protector listens to the tree until the scope
            // ends.
            IterationProtector protector (tree);

            for (auto c : tree)
                callback (c, true);
            break;
        }

        case AsyncMode::Asynchronously:
        {
            // Covers both the clearing and the refill, so a change queued on another thread can't
            // land between them.
            const juce::ScopedLock sl (lock);
            pendingChanges.clear();

            for (auto c : tree)
                queueOnce ({ c, true });

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coallescated:
        {
            const juce::ScopedLock sl (lock);
            pendingChanges.clear();
            queueOnce ({ tree, true });
            break;
        }

        case AsyncMode::Unregistered: break;
    }
}

void ChildListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);
    std::vector<Entry> entries;
    entries.swap (pendingChanges);

    if (callback)
    {
        for (const auto& e : entries)
        {
            // The whole-tree marker stands for every child the tree has now.
            if (e.tree == tree)
            {
                // With three children the callback runs three times, also for children it was told
                // of earlier, so it must accept repeats.
                for (auto c : tree)
                    callback (c, e.wasAdded);
            }
            else
            {
                callback (e.tree, e.wasAdded);
            }
        }
    }
}

//==============================================================================
RecursiveTypedChildListener::RecursiveTypedChildListener()
{
    // The base class would otherwise drop parents below the watched tree; the overrides here
    // filter by the parent's type before handing on.
    acceptDescendants = true;
}

void RecursiveTypedChildListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (watchedTypes.contains (parent.getType()))
        ChildListener::valueTreeChildAdded (parent, child);
}

void RecursiveTypedChildListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (watchedTypes.contains (parent.getType()))
        ChildListener::valueTreeChildRemoved (parent, child, 0);
}

void RecursiveTypedChildListener::sendAddMessageForAllChildren()
{
    if (mode != AsyncMode::Synchronously)
    {
        ChildListener::sendAddMessageForAllChildren();
        return;
    }

    if (callback)
        reportSubtree (tree);
}

void RecursiveTypedChildListener::reportSubtree (const juce::ValueTree& t)
{
    // Set anew for each node, as the subtree of an earlier sibling leaves its own parent here.
    lastParent = t.getParent();
    lastRemoveIndex = -1;

    if (watchedTypes.contains (t.getType()))
        callback (t, true);

    for (const auto& c : t)
        reportSubtree (c);
}

//==============================================================================
RemoveListener::~RemoveListener()
{
    stopDeliveries();
    listenedTree.removeListener (this);
}

void RemoveListener::setCallback (juce::ValueTree t, AsyncMode m, bool shouldCheckParentChain, Callback f)
{
    if (listenedTree.isValid())
        listenedTree.removeListener (this);

    if (! wasSetUp)
        listenedTree = t.getParent();

    // A tree without a parent has nothing to listen to yet. The first set-up is then put off to
    // the message thread, by which time the tree may have been added; a later set-up runs at once.
    if (t.getParent().isValid() || wasSetUp)
    {
        setUp (t, m, shouldCheckParentChain, std::move (f));
        return;
    }

    postToMessageThread ([t, m, shouldCheckParentChain, f = std::move (f)] (Base& l) mutable {
        static_cast<RemoveListener&> (l).setUp (t, m, shouldCheckParentChain, std::move (f));
    });
}

void RemoveListener::setUp (juce::ValueTree t, AsyncMode m, bool shouldCheckParentChain, Callback f)
{
    wasSetUp = true;
    checkParentChain = shouldCheckParentChain;
    mode = m;
    watchedTree = t;

    auto target = checkParentChain ? t.getRoot() : t.getParent();
    watch (listenedTree, target);
    callback = std::move (f);
}

void RemoveListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    bool concerned;

    if (! checkParentChain)
    {
        concerned = parent == listenedTree && child == watchedTree;
    }
    else
    {
        const auto parentIsInside = parent == listenedTree || parent.isAChildOf (listenedTree);
        // With a root holding A, A holding B, and B watched, removing A counts: its parent was the
        // root, and B still lies inside the detached A.
        concerned = parentIsInside && (child == watchedTree || watchedTree.isAChildOf (child));
    }

    if (! concerned || ! callback)
        return;

    // Called at once, the callback gets the removed node, which may be an ancestor of the watched
    // tree. A queued call gets the watched tree, once for several removals.
    if (mode == AsyncMode::Asynchronously)
        triggerAsyncUpdate();
    else
        callback (child);
}

void RemoveListener::handleAsyncUpdate()
{
    if (callback)
        callback (watchedTree);
}

//==============================================================================
IterationProtector::IterationProtector (juce::ValueTree t) : tree (std::move (t))
{
    // Registered on its own handle, so it must leave before that handle goes: copies of a
    // ValueTree share the node but not the listeners.
    tree.addListener (this);
}

IterationProtector::~IterationProtector()
{
    tree.removeListener (this);
}
} // namespace norvo::valuetree
