#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace patchgraph
{
/** The one listener of a network's tree, joined on the side that writes it (the script's thread,
    a recompile, the message thread for the user's edits). The framework's tree listener lists
    are not made for threads, so the message thread never joins the tree itself: its listeners
    join the relay, which hears each change on the writing thread, takes it into a copy of the
    tree's properties and children, and posts it to the message thread. A listener reads the
    tree through that copy, so none meets a value being replaced or a child list being changed.

    Held counted: the network lets go of the tree when it goes, and a listener still holding the
    relay then only hears nothing more. */
class TreeRelay : public std::enable_shared_from_this<TreeRelay>
{
public:
    struct Change
    {
        enum class Kind
        {
            Property,
            ChildAdded,
            ChildRemoved,
            ChildOrder
        };

        Kind kind = Kind::Property;
        juce::ValueTree tree; // the changed tree, or the parent of the child
        juce::ValueTree child;
        juce::Identifier id;
        std::uint64_t sequence = 0;
    };

    /** Lives and is called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void treeChanged (const Change& c) = 0;
        // After the changes one delivery carried.
        virtual void deliveryEnded() {}
    };

    // The writing side: joins the tree.
    static std::shared_ptr<TreeRelay> make (juce::ValueTree root);
    ~TreeRelay();

    // The writing side, before the tree's owner goes: nothing is heard or delivered from then on,
    // and the relay holds no tree once it returns. Off the message thread it waits for a delivery
    // under way there, so a listener's call must never wait for the leaving thread.
    void leaveTree();

    // Message thread. A listener added during a delivery hears only the changes after it joined.
    void addListener (Listener& l);
    void removeListener (Listener& l);

    // Message thread: delivers what is queued now.
    void deliverNow();

    // Any thread, from the copy. A tree outside the relayed one reads as empty.
    juce::var getProperty (const juce::ValueTree& t, const juce::Identifier& id, const juce::var& fallback = {}) const;
    juce::NamedValueSet getProperties (const juce::ValueTree& t) const;
    juce::Array<juce::ValueTree> getChildren (const juce::ValueTree& t) const;
    juce::ValueTree getParent (const juce::ValueTree& t) const;
    // The first child of that type in the copy; invalid if there is none.
    juce::ValueTree getChildWithName (const juce::ValueTree& t, const juce::Identifier& type) const;
    bool contains (const juce::ValueTree& t) const;
    // The tree itself or one below it.
    bool isInside (const juce::ValueTree& t, const juce::ValueTree& ancestor) const;
    // The first tree at or below the one given, depth first, whose type and properties the test
    // accepts; invalid if none does. The test must not call the relay.
    juce::ValueTree findInside (const juce::ValueTree& from,
                                const std::function<bool (const juce::Identifier& type, const juce::NamedValueSet& properties)>& accepts) const;

    // The number of the last change taken into the copy.
    std::uint64_t getSequence() const;

    /** The message thread's writes through the relay (propertyAsValue's) go to the tree through
        the runner the tree's owner sets (a network runs them as user edits, see
        DspNetwork::performUserEdit); without one they run at once. Set on the writing side
        before a view joins. */
    using EditRunner = std::function<void (std::function<void()> edit)>;
    void setEditRunner (EditRunner r);
    void runEdit (std::function<void()> edit) const;

    /** A tree the copy does not hold (a node a script took out of the tree, a preview) is read
        itself, under the lock its writers hold, through the reader the tree's owner sets (a
        network takes one try of the script lock): it runs the read and returns true, or returns
        false, the read not run, while another thread holds that lock. Set on the writing side
        before a view joins; let go of at the leave. Without one, or without a relay, the read
        runs at once. Not on the audio thread. */
    using OutsideReader = std::function<bool (const std::function<void()>& read)>;
    void setOutsideReader (OutsideReader r);
    bool readOutside (const std::function<void()>& read) const;

    // The read's result, or the empty one while the writers' lock is held elsewhere.
    template <typename Read, typename Result = std::invoke_result_t<Read>>
    static Result readOutside (const TreeRelay* relay, Read&& read, Result empty)
    {
        if (relay == nullptr)
            return read();

        std::optional<Result> result;
        relay->readOutside ([&] { result.emplace (read()); });
        return result.has_value() ? std::move (*result) : std::move (empty);
    }

    // The framework gives a tree no key; this is the shared object that its == compares, the
    // same for every handle to it while the tree lives.
    static const void* keyOf (const juce::ValueTree& t) noexcept;

private:
    explicit TreeRelay (juce::ValueTree root);

    struct Watch : public juce::ValueTree::Listener
    {
        explicit Watch (TreeRelay& r) : relay (r) {}
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override;
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

        TreeRelay& relay;
    };

    struct Entry
    {
        juce::ValueTree tree, parent;
        juce::NamedValueSet properties;
        juce::Array<juce::ValueTree> children;
    };

    // Under the lock.
    Entry* find (const juce::ValueTree& t);
    const Entry* find (const juce::ValueTree& t) const;
    const Entry* findInsideLocked (const Entry& e, const std::function<bool (const juce::Identifier&, const juce::NamedValueSet&)>& accepts) const;
    void addSubtree (const juce::ValueTree& t, const juce::ValueTree& parent);
    void removeSubtree (const juce::ValueTree& t);
    void queue (Change c);

    void deliver();

    juce::ValueTree root;
    Watch watch { *this };
    bool joined = false;

    // Held only to change or read the copy and the queue, never while calling out.
    mutable juce::CriticalSection lock;
    std::unordered_map<const void*, Entry> entries;
    std::vector<Change> pending;
    std::uint64_t sequence = 0;
    std::atomic<bool> deliveryPosted { false };
    std::atomic<int> deliveriesUnderWay { 0 };
    EditRunner editRunner;
    OutsideReader outsideReader;

    // Message thread only.
    struct Listed
    {
        Listener* listener;
        std::uint64_t joinedAt;
    };

    std::vector<Listed> listeners;
};

namespace relayed
{
enum class Mode
{
    Synchronously,  // the present state is reported inside setCallback
    Asynchronously, // the present state is reported later, or at handleUpdateNowIfNeeded
    Coallescated    // a property listener reports one marker for the present state and per delivery
};

/** The common part of the message thread's listeners below: each joins a relay instead of the
    tree. Changes arrive on the message thread; the callbacks read the tree through the relay. */
class Base : public TreeRelay::Listener
{
public:
    ~Base() override;

    // Reports the present state now if it is still to be reported.
    void handleUpdateNowIfNeeded();

    // Leaves the relay: nothing is reported from then on.
    void leave();

    TreeRelay* getRelay() const noexcept { return relay.get(); }

protected:
    void join (std::shared_ptr<TreeRelay> r, Mode m);
    virtual void reportPresentState() = 0;

    std::shared_ptr<TreeRelay> relay;

private:
    bool presentStatePending = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** Watches properties of one tree (not of its children). An empty id list watches every property. */
class PropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::Identifier, juce::var)>;

    ~PropertyListener() override;
    void setCallback (std::shared_ptr<TreeRelay> r, juce::ValueTree t, juce::Array<juce::Identifier> ids, Mode m, Callback f);

    void treeChanged (const TreeRelay::Change& c) override;
    void deliveryEnded() override;

private:
    void reportPresentState() override;
    bool isWatched (const juce::Identifier& id) const { return watchedIds.isEmpty() || watchedIds.contains (id); }

    juce::ValueTree tree;
    juce::Array<juce::Identifier> watchedIds, changedIds;
    Mode mode = Mode::Synchronously;
    Callback callback;
};

/** Watches properties of a tree and of every tree below it. */
class RecursivePropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, juce::Identifier)>;

    ~RecursivePropertyListener() override;
    // The present state is no change: nothing is reported at set-up.
    void setCallback (std::shared_ptr<TreeRelay> r, juce::ValueTree t, juce::Array<juce::Identifier> ids, Callback f);

    void treeChanged (const TreeRelay::Change& c) override;

private:
    void reportPresentState() override {}

    juce::ValueTree tree;
    juce::Array<juce::Identifier> watchedIds;
    Callback callback;
};

/** Reports children added to or removed from a tree, and, at set-up, the children it has. With
    watched types, every tree of those types below it at set-up (itself too, at once), then the
    children added to or removed from any tree of those types below it. */
class ChildListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, bool)>;

    ~ChildListener() override;

    // Call before setCallback.
    void setAcceptDescendants (bool shouldAccept) noexcept { acceptDescendants = shouldAccept; }
    void setTypesToWatch (juce::Array<juce::Identifier> types)
    {
        watchedTypes = std::move (types);
        acceptDescendants = true;
    }

    void setCallback (std::shared_ptr<TreeRelay> r, juce::ValueTree t, Mode m, Callback f);

    void treeChanged (const TreeRelay::Change& c) override;

private:
    void reportPresentState() override;
    void reportSubtree (const juce::ValueTree& t);

    bool acceptDescendants = false;
    Mode mode = Mode::Synchronously;
    juce::Array<juce::Identifier> watchedTypes;
    juce::ValueTree tree;
    Callback callback;
};

/** A value that reads one property from the relay's copy, writes it into the tree and hears of
    its changes from the relay, instead of joining the tree as the tree's own does. Message thread;
    without a relay, the tree's own. */
juce::Value propertyAsValue (std::shared_ptr<TreeRelay> r, juce::ValueTree t, const juce::Identifier& id, juce::UndoManager* um,
                             bool updateSynchronously);
} // namespace relayed
} // namespace patchgraph
