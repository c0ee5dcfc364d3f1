#include "engine/core/dispatch/RootObject.h"

#include "base/NeverDestroyed.h"
#include "engine/core/dispatch/ListedWalk.h"
#include "engine/core/dispatch/SourceManager.h"

namespace norvo::dispatch
{
ListenerCalls& listedWalkCalls()
{
    // Never destroyed: a root made before the first walk may go after static destruction.
    static NeverDestroyed<ListenerCalls> calls;
    static const AtEnd end { calls.get(), [] (ListenerCalls& c) { c.giveBackRoom(); } };
    return calls.get();
}

std::uint64_t nextListedNumber() noexcept
{
    static std::atomic<std::uint64_t> last { 0 };
    return ++last;
}

bool wentDuringItsWalk (const void* t) noexcept
{
    for (auto* c = detail::WalkedCall::innermost; c != nullptr; c = c->outer)
        if (c->walked == t)
            return c->went;

    return false;
}

RootObject::Child::Child (RootObject& r) : root (r)
{
    root.numChildren.fetch_add (1);
}

RootObject::Child::~Child()
{
    root.numChildren.fetch_sub (1);
}

RootObject::RootObject (PooledUIUpdater* u) : updater (u)
{
    sourceManagers.reserve (200);
}

RootObject::~RootObject()
{
    // Every manager, source and listener must be gone before the root.
    jassert (numChildren.load() == 0);
}

void RootObject::addChild (Child* c)
{
    if (auto* sm = dynamic_cast<SourceManager*> (c))
    {
        const juce::ScopedWriteLock sl (managerLock);

        if (! isListed (sourceManagers, sm))
            addListed (sourceManagers, sm);
    }
}

void RootObject::removeChild (Child* c)
{
    if (auto* sm = dynamic_cast<SourceManager*> (c))
    {
        {
            const juce::ScopedWriteLock sl (managerLock);
            removeListed (sourceManagers, sm);
        }

        waitUntilNoWalkIsInside (sm, "dispatch root");
    }
}

int RootObject::getNumSourceManagers() const
{
    const juce::ScopedReadLock sl (managerLock);
    return (int) sourceManagers.size();
}

void RootObject::setState (const HashedPath& path, State newState)
{
    if (newState == State::Shutdown)
        setOwnState (State::Shutdown);

    // A listener called from a resumed queue may make or delete a manager on this thread.
    walkStillListed (managerLock, sourceManagers, this, [&] (SourceManager& sm) { sm.setState (path, newState); });
}

// Suspenders are counted across threads: the tree stays suspended while any lives, also when
// the one that suspended it ends first. Suspending calls no listener, so it runs under the count's
// lock; resuming delivers what waited, so it runs outside it.
ScopedGlobalSuspender::ScopedGlobalSuspender (RootObject& r, const juce::String&) : root (r), previousState (r.getState())
{
    const std::lock_guard<std::mutex> sl (root.suspenderLock);

    if (root.numSuspenders++ > 0)
        return;

    // A resume under way on another thread still shows the suspended state; the state it brings
    // back stays the one to bring back.
    if (previousState != State::Suspended)
        root.stateBeforeSuspension = previousState;

    active = true;
    root.setState (HashedPath(), State::Suspended);
    root.setOwnState (State::Suspended);
}

ScopedGlobalSuspender::~ScopedGlobalSuspender()
{
    State restored;

    {
        const std::lock_guard<std::mutex> sl (root.suspenderLock);

        // A shutdown while suspended is for good.
        if (--root.numSuspenders > 0 || root.getState() == State::Shutdown)
            return;

        restored = root.stateBeforeSuspension;
    }

    root.setState (HashedPath(), restored);

    const std::lock_guard<std::mutex> sl (root.suspenderLock);

    // A suspender that began while the resume ran may have had its states overwritten by it.
    if (root.numSuspenders > 0)
        root.setState (HashedPath(), State::Suspended);
    else
        root.setOwnState (restored);
}
} // namespace norvo::dispatch
