/*
 * Keeps a lock-guarded copy of a ValueTree's structure and properties, so that one thread can read
 * it while another edits the tree. The tree's callbacks reach Watch on the editing thread, which
 * updates the copy and queues a numbered Change under the same lock. A posted message then runs
 * deliver on the message thread, which hands the changes to the listeners in order. The classes in
 * relayed build on this: they join a relay, filter its changes and read values from the copy.
 * Edits go the other way, through runEdit, and leaveTree ends the exchange.
 */
#include "patchgraph/core/TreeRelay.h"

#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace patchgraph
{
// The relay has to be owned by a shared_ptr, because queue posts its message with weak_from_this.
std::shared_ptr<TreeRelay> TreeRelay::make (juce::ValueTree root)
{
    return std::shared_ptr<TreeRelay> (new TreeRelay (std::move (root)));
}

TreeRelay::TreeRelay (juce::ValueTree r) : root (std::move (r))
{
    // With an invalid root the copy stays empty and nothing is listened to, so lookups find
    // nothing.
    if (! root.isValid())
        return;

    {
        const juce::ScopedLock sl (lock);
        addSubtree (root, {});
    }

    // Attached after the copy is filled, so that the first callback finds its entries. An edit
    // between the two steps would be missed, so the relay must be made where no other thread is
    // editing the tree.
    root.addListener (&watch);
    joined = true;
}

TreeRelay::~TreeRelay()
{
    leaveTree();
}

void TreeRelay::leaveTree()
{
    // Leaving the tree first stops new changes from being queued behind the cleared list. The
    // exchange lets the destructor call this again after an explicit leave.
    if (std::exchange (joined, false))
        root.removeListener (&watch);

    // Declared outside the locked block, so that the trees and values they take over are destroyed
    // after the lock is released.
    std::vector<Change> dropped;
    std::unordered_map<const void*, Entry> copy;

    {
        const juce::ScopedLock sl (lock);
        dropped.swap (pending);
        copy.swap (entries);
        // A later readOutside then runs its read directly. The edit runner stays, so runEdit still
        // goes through it.
        outsideReader = nullptr;
    }

    root = {};

    // A delivery under way on the message thread holds the changes it took, and trees with them:
    // those holds end before the leave does, so that no tree ends there while its listeners on
    // this side leave it. Not on the message thread itself, nor while this thread holds that
    // thread's lock, when no delivery runs on.
    if (! juce::MessageManager::existsAndIsCurrentThread() && ! norvo::WorkerMessageLock::isHeldByThisThread())
        while (deliveriesUnderWay.load() > 0)
            std::this_thread::yield();
}

void TreeRelay::setEditRunner (EditRunner r)
{
    const juce::ScopedLock sl (lock);
    editRunner = std::move (r);
}

void TreeRelay::runEdit (std::function<void()> edit) const
{
    EditRunner runner;

    {
        const juce::ScopedLock sl (lock);
        // Copied so that the runner is called without the lock. If it passed the edit to another
        // thread and waited, that thread's Watch callback would need this lock and both would
        // hang.
        runner = editRunner;
    }

    if (runner)
        runner (std::move (edit));
    else if (edit)
        edit();
}

void TreeRelay::setOutsideReader (OutsideReader r)
{
    const juce::ScopedLock sl (lock);
    outsideReader = std::move (r);
}

// With a reader installed, the result is whatever that reader returns; without one, the read runs
// here and counts as done. The function must not be empty, since it is called unchecked.
bool TreeRelay::readOutside (const std::function<void()>& read) const
{
    OutsideReader reader;

    {
        const juce::ScopedLock sl (lock);
        reader = outsideReader;
    }

    if (reader)
        return reader (read);

    read();
    return true;
}

// Handles to the same tree give the same key, and an invalid handle gives null. The entry holds a
// handle of its own, so the object's address can't be reused for another tree while the entry
// exists.
const void* TreeRelay::keyOf (const juce::ValueTree& t) noexcept
{
    // A handle is the counted pointer to its shared object followed by its own listeners; the
    // pointer stays the same for the object's life, so it keys the copy without a search.
    static_assert (sizeof (juce::ValueTree) >= sizeof (void*));
    const void* key = nullptr;
    std::memcpy (&key, reinterpret_cast<const unsigned char*> (&t), sizeof (key));
    return key;
}

// Call with the lock held, and use the pointer only while it is held: a Watch callback may erase
// the entry afterwards. Adding other entries does not move it, as unordered_map keeps its elements
// in place.
TreeRelay::Entry* TreeRelay::find (const juce::ValueTree& t)
{
    const auto found = entries.find (keyOf (t));
    return found != entries.end() ? &found->second : nullptr;
}

const TreeRelay::Entry* TreeRelay::find (const juce::ValueTree& t) const
{
    const auto found = entries.find (keyOf (t));
    return found != entries.end() ? &found->second : nullptr;
}

void TreeRelay::addSubtree (const juce::ValueTree& t, const juce::ValueTree& parent)
{
    // Read on the writing side, where the tree holds still.
    Entry e;
    e.tree = t;
    e.parent = parent;

    for (int i = 0; i < t.getNumProperties(); ++i)
    {
        const auto id = t.getPropertyName (i);
        e.properties.set (id, t.getProperty (id));
    }

    for (const auto& c : t)
        e.children.add (c);

    // Replaces an entry the tree may already have, so its properties, children and parent come
    // from this one reading.
    entries.insert_or_assign (keyOf (t), std::move (e));

    for (const auto& c : t)
        addSubtree (c, t);
}

// Follows the children recorded in the copy, not the live ones, so it clears what was entered even
// if the subtree has changed since. A tree without an entry ends the walk.
void TreeRelay::removeSubtree (const juce::ValueTree& t)
{
    const auto* e = find (t);

    if (e == nullptr)
        return;

    const auto children = e->children;

    for (const auto& c : children)
        removeSubtree (c);

    entries.erase (keyOf (t));
}

// Call with the lock held, so that the order of the numbers is the order in the list.
void TreeRelay::queue (Change c)
{
    c.sequence = ++sequence;
    pending.push_back (std::move (c));

    // One message serves a whole burst: three edits before the message thread gets to run post
    // once and are delivered together.
    if (! deliveryPosted.exchange (true))
        juce::MessageManager::callAsync ([weak = weak_from_this()] {
            // The shared pointer keeps the relay alive through the delivery, even if a listener
            // lets go of the last other one. A message that comes after the relay is gone does
            // nothing.
            if (auto r = weak.lock())
                r->deliver();
        });
}

void TreeRelay::Watch::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id)
{
    const juce::ScopedLock sl (relay.lock);

    if (auto* e = relay.find (t))
    {
        // A null pointer means the property was removed, which fires the same callback as a change
        // of value.
        if (const auto* v = t.getPropertyPointer (id))
            e->properties.set (id, *v);
        else
            e->properties.remove (id);
    }

    relay.queue ({ Change::Kind::Property, t, {}, id });
}

void TreeRelay::Watch::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    const juce::ScopedLock sl (relay.lock);

    if (auto* e = relay.find (parent))
    {
        e->children.insert (parent.indexOf (child), child);
        // Clears whatever the copy still holds for this subtree, including descendants it no
        // longer has, before it is read anew.
        relay.removeSubtree (child);
        relay.addSubtree (child, parent);
    }

    relay.queue ({ Change::Kind::ChildAdded, parent, child, {} });
}

void TreeRelay::Watch::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    const juce::ScopedLock sl (relay.lock);

    // Searched by identity, as two ValueTree handles are equal when they refer to the same object,
    // so the index isn't needed.
    if (auto* e = relay.find (parent))
        e->children.removeFirstMatchingValue (child);

    relay.removeSubtree (child);
    // The change holds a handle to the child, so listeners still get it although the copy has
    // already dropped it.
    relay.queue ({ Change::Kind::ChildRemoved, parent, child, {} });
}

void TreeRelay::Watch::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    const juce::ScopedLock sl (relay.lock);

    if (auto* e = relay.find (parent))
    {
        // The list is read again in full, which gives the live order without replaying the move.
        e->children.clearQuick();

        for (const auto& c : parent)
            e->children.add (c);
    }

    relay.queue ({ Change::Kind::ChildOrder, parent, {}, {} });
}

void TreeRelay::addListener (Listener& l)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto joinedAt = getSequence();

    if (std::none_of (listeners.begin(), listeners.end(), [&l] (const Listed& x) { return x.listener == &l; }))
        listeners.push_back ({ &l, joinedAt });
}

void TreeRelay::removeListener (Listener& l)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [&l] (const Listed& x) { return x.listener == &l; }), listeners.end());
}

// Delivers without waiting for the posted message. That message still arrives later and returns
// early if nothing new is pending.
void TreeRelay::deliverNow()
{
    deliver();
}

void TreeRelay::deliver()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Counted until the changes it took are let go (see leaveTree).
    struct UnderWay
    {
        explicit UnderWay (std::atomic<int>& c) : count (c) { ++count; }
        ~UnderWay() { --count; }
        std::atomic<int>& count;
    };

    // Must stay above the list of changes: locals are destroyed in reverse order, so the changes
    // and their trees go before the count drops and leaveTree stops waiting.
    const UnderWay underWay (deliveriesUnderWay);
    std::vector<Change> changes;

    {
        const juce::ScopedLock sl (lock);
        // Reset under the same lock as the swap. A change queued after it posts a new message, and
        // one queued before it is in the list taken here, so none is left waiting.
        deliveryPosted = false;
        changes.swap (pending);
    }

    if (changes.empty())
        return;

    // A listener may add or remove others, itself too, from inside its call: each is looked up
    // again before it is called.
    const auto isListed = [this] (Listener* l, std::uint64_t& joinedAt) {
        for (const auto& x : listeners)
            if (x.listener == l)
            {
                joinedAt = x.joinedAt;
                return true;
            }

        return false;
    };

    std::vector<Listener*> told;

    for (const auto& c : changes)
    {
        // The loop runs over a copy, since a callback that adds or removes listeners would
        // invalidate iterators into the member.
        const auto snapshot = listeners;

        for (const auto& s : snapshot)
        {
            std::uint64_t joinedAt = 0;

            // A listener added during this delivery gets only changes with a higher number than at
            // its joining; the earlier ones are already in the copy it can read.
            if (! isListed (s.listener, joinedAt) || c.sequence <= joinedAt)
                continue;

            if (std::find (told.begin(), told.end(), s.listener) == told.end())
                told.push_back (s.listener);

            s.listener->treeChanged (c);
        }
    }

    // Each listener that got at least one change hears once that the batch is over, which lets it
    // gather changes and act on them together.
    for (auto* l : told)
    {
        std::uint64_t joinedAt = 0;

        if (isListed (l, joinedAt))
            l->deliveryEnded();
    }
}

// The fallback is returned both for a tree the copy doesn't know and for a property it lacks.
juce::var TreeRelay::getProperty (const juce::ValueTree& t, const juce::Identifier& id, const juce::var& fallback) const
{
    const juce::ScopedLock sl (lock);

    if (const auto* e = find (t))
        if (const auto* v = e->properties.getVarPointer (id))
            return *v;

    return fallback;
}

// Returns a copy of the set, so the caller can go through it without the lock while edits go on.
juce::NamedValueSet TreeRelay::getProperties (const juce::ValueTree& t) const
{
    const juce::ScopedLock sl (lock);
    const auto* e = find (t);
    return e != nullptr ? e->properties : juce::NamedValueSet();
}

juce::Array<juce::ValueTree> TreeRelay::getChildren (const juce::ValueTree& t) const
{
    const juce::ScopedLock sl (lock);
    const auto* e = find (t);
    return e != nullptr ? e->children : juce::Array<juce::ValueTree>();
}

juce::ValueTree TreeRelay::getParent (const juce::ValueTree& t) const
{
    const juce::ScopedLock sl (lock);
    const auto* e = find (t);
    return e != nullptr ? e->parent : juce::ValueTree();
}

juce::ValueTree TreeRelay::getChildWithName (const juce::ValueTree& t, const juce::Identifier& type) const
{
    const juce::ScopedLock sl (lock);

    if (const auto* e = find (t))
        for (const auto& c : e->children)
            if (c.hasType (type))
                return c;

    return {};
}

bool TreeRelay::contains (const juce::ValueTree& t) const
{
    const juce::ScopedLock sl (lock);
    return find (t) != nullptr;
}

// Climbs the recorded parents, starting with the tree itself, so a tree counts as inside itself.
// The root's recorded parent is invalid and has no entry, which ends the climb.
bool TreeRelay::isInside (const juce::ValueTree& t, const juce::ValueTree& ancestor) const
{
    const juce::ScopedLock sl (lock);

    for (const auto* e = find (t); e != nullptr; e = find (e->parent))
        if (e->tree == ancestor)
            return true;

    return false;
}

// The predicate runs with the lock held, so it must be short and must not wait for a thread that
// edits the tree.
juce::ValueTree TreeRelay::findInside (const juce::ValueTree& from,
                                       const std::function<bool (const juce::Identifier&, const juce::NamedValueSet&)>& accepts) const
{
    const juce::ScopedLock sl (lock);
    const auto* e = find (from);
    const auto* found = e != nullptr ? findInsideLocked (*e, accepts) : nullptr;
    return found != nullptr ? found->tree : juce::ValueTree();
}

// Depth first: a tree is tested before its children, and the first match in child order wins.
// Needs the lock, as the returned pointer leads into the copy.
const TreeRelay::Entry* TreeRelay::findInsideLocked (const Entry& e,
                                                     const std::function<bool (const juce::Identifier&, const juce::NamedValueSet&)>& accepts) const
{
    if (accepts (e.tree.getType(), e.properties))
        return &e;

    for (const auto& c : e.children)
        if (const auto* child = find (c))
            if (const auto* found = findInsideLocked (*child, accepts))
                return found;

    return nullptr;
}

std::uint64_t TreeRelay::getSequence() const
{
    const juce::ScopedLock sl (lock);
    return sequence;
}

//==============================================================================
namespace relayed
{
Base::~Base()
{
    leave();
}

// Clearing the flag also cancels a report of the present state that is still posted.
void Base::leave()
{
    if (relay != nullptr)
        relay->removeListener (*this);

    relay = nullptr;
    presentStatePending = false;
}

void Base::join (std::shared_ptr<TreeRelay> r, Mode m)
{
    // Lets a listener be set up again: it leaves its old relay before it takes the new one.
    leave();
    relay = std::move (r);

    if (relay == nullptr)
        return;

    // Joined before the present state is read, so an edit from another thread in between may be
    // reported twice but is not lost.
    relay->addListener (*this);

    if (m == Mode::Synchronously)
    {
        reportPresentState();
        return;
    }

    presentStatePending = true;
    // The listener may be destroyed before the message runs; the weak pointer is checked before it
    // is touched.
    juce::MessageManager::callAsync ([this, weakAlive = std::weak_ptr<bool> (alive)] {
        if (weakAlive.lock() != nullptr)
            handleUpdateNowIfNeeded();
    });
}

// The exchange makes the report happen once. If this is called early, the posted message finds the
// flag cleared and does nothing.
void Base::handleUpdateNowIfNeeded()
{
    if (std::exchange (presentStatePending, false) && relay != nullptr)
        reportPresentState();
}

//==============================================================================
PropertyListener::~PropertyListener()
{
    leave();
}

// The fields are set before join, because a synchronous join calls back from inside it. Ids
// gathered for the former tree are dropped, so they are not reported for the new one.
void PropertyListener::setCallback (std::shared_ptr<TreeRelay> r, juce::ValueTree t, juce::Array<juce::Identifier> ids, Mode m, Callback f)
{
    tree = std::move (t);
    watchedIds = std::move (ids);
    callback = std::move (f);
    mode = m;
    changedIds.clearQuick();
    // Only the joining is asynchronous here; the mode field keeps the coalesced form for the later
    // reports.
    join (std::move (r), m == Mode::Coallescated ? Mode::Asynchronously : m);
}

void PropertyListener::reportPresentState()
{
    if (! callback)
        return;

    if (mode == Mode::Coallescated)
    {
        // Stands for all properties at once, so it carries no value.
        callback (norvo::ValueTreeKeys::Coallescated, {});
        return;
    }

    const auto present = relay->getProperties (tree);

    if (watchedIds.isEmpty())
    {
        for (const auto& p : present)
            callback (p.name, p.value);
        return;
    }

    // With two watched ids of which only one is present, synchronous mode makes two calls, the
    // second with a void value; asynchronous mode makes one.
    for (const auto& id : watchedIds)
        if (present.contains (id) || mode == Mode::Synchronously)
            callback (id, present[id]);
}

// Only notes the id. Three writes to one property within a delivery thus lead to one callback,
// made in deliveryEnded with the value the copy holds by then.
void PropertyListener::treeChanged (const TreeRelay::Change& c)
{
    if (c.kind == TreeRelay::Change::Kind::Property && c.tree == tree && isWatched (c.id))
        changedIds.addIfNotAlreadyThere (mode == Mode::Coallescated ? norvo::ValueTreeKeys::Coallescated : c.id);
}

void PropertyListener::deliveryEnded()
{
    // Taken out first: a callback may set the listener up again.
    const auto ids = std::move (changedIds);
    changedIds.clearQuick();

    if (! callback || relay == nullptr)
        return;

    for (const auto& id : ids)
        callback (id, id == norvo::ValueTreeKeys::Coallescated ? juce::var() : relay->getProperty (tree, id));
}

//==============================================================================
RecursivePropertyListener::~RecursivePropertyListener()
{
    leave();
}

void RecursivePropertyListener::setCallback (std::shared_ptr<TreeRelay> r, juce::ValueTree t, juce::Array<juce::Identifier> ids, Callback f)
{
    tree = std::move (t);
    watchedIds = std::move (ids);
    callback = std::move (f);
    join (std::move (r), Mode::Synchronously);
}

// Calls back at once for each matching change, without merging repeats. An empty id list matches
// nothing here.
void RecursivePropertyListener::treeChanged (const TreeRelay::Change& c)
{
    if (c.kind != TreeRelay::Change::Kind::Property || ! watchedIds.contains (c.id) || ! callback || relay == nullptr)
        return;

    // Asks the copy as it is now, so a change in a subtree that has been taken out since is not
    // reported.
    if (relay->isInside (c.tree, tree))
        callback (c.tree, c.id);
}

//==============================================================================
ChildListener::~ChildListener()
{
    leave();
}

void ChildListener::setCallback (std::shared_ptr<TreeRelay> r, juce::ValueTree t, Mode m, Callback f)
{
    tree = std::move (t);
    callback = std::move (f);
    mode = m;
    join (std::move (r), m);
}

void ChildListener::reportPresentState()
{
    if (! callback)
        return;

    // Set up at once, a typed listener reports the whole subtree, the tree itself too.
    if (! watchedTypes.isEmpty() && mode == Mode::Synchronously)
    {
        reportSubtree (tree);
        return;
    }

    for (const auto& c : relay->getChildren (tree))
        callback (c, true);
}

// Reports a parent before its children. getChildren returns a copy, so the callback runs without
// the relay's lock.
void ChildListener::reportSubtree (const juce::ValueTree& t)
{
    if (watchedTypes.contains (t.getType()))
        callback (t, true);

    for (const auto& c : relay->getChildren (t))
        reportSubtree (c);
}

void ChildListener::treeChanged (const TreeRelay::Change& c)
{
    using Kind = TreeRelay::Change::Kind;

    if ((c.kind != Kind::ChildAdded && c.kind != Kind::ChildRemoved) || ! callback || relay == nullptr)
        return;

    // A tree's type never changes, so it is read without the copy.
    if (! watchedTypes.isEmpty() && ! watchedTypes.contains (c.tree.getType()))
        return;

    // Tests the parent, not the child: a removed child is no longer in the copy and could not be
    // found inside anything.
    if (c.tree != tree && ! (acceptDescendants && relay->isInside (c.tree, tree)))
        return;

    callback (c.child, c.kind == Kind::ChildAdded);
}

//==============================================================================
namespace
{
// Links a juce::Value to one property: reads come from the copy, writes go out through runEdit,
// and a delivered change notifies the Value. If the runner defers the edit, getValue returns the
// old value until the edit has run. It has to be created and destroyed on the message thread,
// where the relay's listeners are managed.
struct PropertyValueSource final : public juce::Value::ValueSource, private TreeRelay::Listener
{
    PropertyValueSource (std::shared_ptr<TreeRelay> r, juce::ValueTree t, const juce::Identifier& i, juce::UndoManager* um, bool sync)
        : relay (std::move (r)), tree (std::move (t)), id (i), undoManager (um), synchronous (sync)
    {
        relay->addListener (*this);
    }

    ~PropertyValueSource() override { relay->removeListener (*this); }

    juce::var getValue() const override { return relay->getProperty (tree, id); }
    void setValue (const juce::var& v) override
    {
        // Captures its own tree handle, id and value, so the edit can still run after this source
        // is gone. The undo manager is a plain pointer and must outlive the edit.
        relay->runEdit ([t = tree, i = id, v, um = undoManager]() mutable { t.setProperty (i, v, um); });
    }

    void treeChanged (const TreeRelay::Change& c) override
    {
        if (c.kind == TreeRelay::Change::Kind::Property && c.tree == tree && c.id == id)
            sendChangeMessage (synchronous);
    }

    std::shared_ptr<TreeRelay> relay;
    juce::ValueTree tree;
    const juce::Identifier id;
    juce::UndoManager* const undoManager;
    const bool synchronous;
};
} // namespace

juce::Value propertyAsValue (std::shared_ptr<TreeRelay> r, juce::ValueTree t, const juce::Identifier& id, juce::UndoManager* um, bool updateSynchronously)
{
    // Without a relay the Value is bound directly to the tree.
    if (r == nullptr)
        return t.getPropertyAsValue (id, um, updateSynchronously);

    return juce::Value (new PropertyValueSource (std::move (r), std::move (t), id, um, updateSynchronously));
}
} // namespace relayed
} // namespace patchgraph
