#pragma once

#include "engine/core/dispatch/DispatchTypes.h"
#include "engine/core/dispatch/ListedWalk.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace norvo
{
class PooledUIUpdater;
}

namespace norvo::dispatch
{
class SourceManager;

/** The root of one instance's notification tree: it holds the source managers and pushes
    states (running, suspended, shut down) down to them. */
class RootObject
{
public:
    /** Every object of the tree (managers, sources, listeners); the root counts them. */
    class Child
    {
    public:
        explicit Child (RootObject& r);
        virtual ~Child();

        Child (const Child&) = delete;
        Child& operator= (const Child&) = delete;

        virtual HashedName getDispatchId() const = 0;
        virtual bool matchesPath (const HashedPath&) const { return false; }

        RootObject& getRootObject() const noexcept { return root; }

    protected:
        RootObject& root;
    };

    explicit RootObject (PooledUIUpdater* updater);
    ~RootObject();

    RootObject (const RootObject&) = delete;
    RootObject& operator= (const RootObject&) = delete;

    // Only source managers are stored; other children are ignored.
    void addChild (Child* c);
    void removeChild (Child* c);

    // Any thread. Shutdown also becomes the root's own state, for good.
    void setState (const HashedPath& path, State newState);

    State getState() const noexcept { return (State) state.load(); }
    void setOwnState (State newState) noexcept { state.store ((int) newState); }

    PooledUIUpdater* getUpdater() const noexcept { return updater; }
    int getNumChildren() const noexcept { return numChildren.load(); }
    int getNumSourceManagers() const;

private:
    friend class ScopedGlobalSuspender;

    std::atomic<int> state { (int) State::Running };
    PooledUIUpdater* updater;
    std::atomic<int> numChildren { 0 };
    std::vector<Listed<SourceManager>> sourceManagers;
    juce::ReadWriteLock managerLock;

    // The suspenders alive on every thread, and the state the last one to end brings back.
    std::mutex suspenderLock;
    int numSuspenders = 0;
    State stateBeforeSuspension = State::Running;
};

/** The common base of listeners and of the tree objects that take states. */
class Queueable : public RootObject::Child
{
public:
    using Child::Child;
};

/** A tree object that takes states pushed from above. */
class Suspendable : public Queueable
{
public:
    Suspendable (RootObject& r, Suspendable* parentToUse) : Queueable (r), parent (parentToUse) {}

    virtual void setState (const HashedPath& path, State newState) = 0;

    virtual State getParentState() const { return parent != nullptr ? parent->getParentState() : State::Running; }

protected:
    Suspendable* parent;
};

/** Suspends the whole tree while it lives. Nested suspenders act only at the outermost level. */
class ScopedGlobalSuspender
{
public:
    ScopedGlobalSuspender (RootObject& r, const juce::String& reason);
    ~ScopedGlobalSuspender();

    ScopedGlobalSuspender (const ScopedGlobalSuspender&) = delete;
    ScopedGlobalSuspender& operator= (const ScopedGlobalSuspender&) = delete;

    bool isActive() const noexcept { return active; }

private:
    RootObject& root;
    State previousState;
    bool active = false;
};

/** Marker base of the classes that own sources; every source names its owner. */
class SourceOwner
{
public:
    virtual ~SourceOwner() = default;
};

/** Marker base of the classes that own listeners; every listener names its owner. */
class ListenerOwner
{
public:
    virtual ~ListenerOwner() = default;
};
} // namespace norvo::dispatch
