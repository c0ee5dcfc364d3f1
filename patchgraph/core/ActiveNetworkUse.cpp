/*
 * Keeps a per-thread chain of the network locks this thread reads, and builds the scoped accesses
 * to a holder's networks on it. HolderRead looks in the chain first, takes the lock only when it
 * is not there, and then marks it for calls nested inside.
 */
#include "patchgraph/core/ActiveNetworkUse.h"

namespace patchgraph
{
namespace
{
// The reads this thread holds, innermost first.
thread_local const NetworkLockRead* innermostRead = nullptr;
} // namespace

NetworkLockRead::NetworkLockRead (const norvo::SpinReadWriteLock* lockRead) noexcept : lock (lockRead)
{
    if (lock == nullptr)
        return;

    // The marks form a stack linked through the objects themselves, so they must end in reverse
    // order on the thread that made them.
    outer = innermostRead;
    innermostRead = this;
}

NetworkLockRead::~NetworkLockRead()
{
    if (lock != nullptr)
        innermostRead = outer;
}

bool NetworkLockRead::isReadHere (const norvo::SpinReadWriteLock& l) noexcept
{
    for (auto* r = innermostRead; r != nullptr; r = r->outer)
        if (r->lock == &l)
            return true;

    return false;
}

//==============================================================================
HolderRead::HolderRead (DspNetwork::Holder* holder, bool mayWait) noexcept
{
    if (holder == nullptr)
        return;

    auto& lock = holder->getNetworkLock();

    // Neither a scope nor a mark is made here: the outer read covers this one and outlives it.
    if (NetworkLockRead::isReadHere (lock))
        return;

    if (mayWait)
    {
        reader.emplace (lock);
    }
    else
    {
        tryReader.emplace (lock);
        access = tryReader->hasReadAccess();

        if (! access)
            return;
    }

    // Marked only once the read is held. As the last scope member it is destroyed first, before
    // the lock is released.
    mark.emplace (&lock);
}

//==============================================================================
ActiveNetworkUse::ActiveNetworkUse (DspNetwork::Holder& holder, bool mayWait) noexcept : read (&holder, mayWait)
{
    if (read.hasAccess())
        network = holder.getActiveNetwork();
}

//==============================================================================
void forEachListedNetwork (DspNetwork::Holder& holder, const std::function<void (DspNetwork&)>& f, bool embeddedToo)
{
    const HolderRead read (&holder, true);

    for (auto* n : holder.getNetworks())
        f (*n);

    if (embeddedToo)
        for (auto* n : holder.getEmbeddedNetworks())
            f (*n);
}

//==============================================================================
ActiveNetworkWrite::ActiveNetworkWrite (DspNetwork::Holder& holder) noexcept : writer (holder.getNetworkLock())
{
    network = holder.getActiveNetwork();
}
} // namespace patchgraph
