#include "scripting/api/TreeWriteLock.h"

#include <vector>

namespace norvo
{
namespace
{
struct ThisThreadsWrites
{
    int depth = 0;
    std::vector<std::function<void()>> handedOver;
};

thread_local ThisThreadsWrites writes;

void runHandedOver()
{
    // A call may write a tree again; what that write hands over runs at its own end, before the
    // rest of these, as it would have inside the write.
    while (! writes.handedOver.empty())
    {
        auto calls = std::move (writes.handedOver);
        writes.handedOver.clear();

        for (auto& c : calls)
            c();
    }
}
} // namespace

TreeWriteLock::Scope::Scope (TreeWriteLock* lockToTake) : lock (lockToTake)
{
    if (lock != nullptr)
        lock->lock.enter();

    ++writes.depth;
}

TreeWriteLock::Scope::~Scope()
{
    if (lock != nullptr)
        lock->lock.exit();

    if (--writes.depth == 0)
        runHandedOver();
}

bool TreeWriteLock::isInsideWrite() noexcept
{
    return writes.depth > 0;
}

void TreeWriteLock::callAfterWrite (std::function<void()> call)
{
    if (writes.depth > 0)
        writes.handedOver.push_back (std::move (call));
    else
        call();
}
} // namespace norvo
