#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/threading/PauseBriefly.h"

namespace norvo
{
namespace
{
inline void pause (int times) noexcept
{
    for (int i = 0; i < times; ++i)
        pauseBriefly();
}
} // namespace

// Six attempts back to back, ten after one pause each, then ten pauses per attempt.
template <typename Condition>
void SpinReadWriteLock::spinUntil (Condition&& condition) noexcept
{
    for (int i = 0; i < 6; ++i)
        if (condition())
            return;

    for (int i = 0; i < 10; ++i)
    {
        pauseBriefly();

        if (condition())
            return;
    }

    for (;;)
    {
        pause (10);

        if (condition())
            return;
    }
}

void SpinReadWriteLock::acquireFlag() noexcept
{
    spinUntil ([this] { return ! writerFlag.exchange (true, std::memory_order_acquire); });
}

void SpinReadWriteLock::enterWrite() noexcept
{
    while (numReaders.load (std::memory_order_acquire) != 0)
        pause (2);

    acquireFlag();

    // Named before the last wait for the readers: a try that counted itself in first is waited
    // for, one that comes later sees the writer and stays out.
    writerThread.store (std::this_thread::get_id());
    spinUntil ([this] { return numReaders.load() == 0; });
}

void SpinReadWriteLock::exitWrite() noexcept
{
    writerThread.exchange ({});
    writerFlag.store (false, std::memory_order_release);
}

SpinReadWriteLock::ReadScope::ReadScope (SpinReadWriteLock& l) noexcept : lock (l)
{
    if (lock.enabled && ! lock.isWrittenByCurrentThread())
    {
        lock.acquireFlag();
        lock.numReaders.fetch_add (1, std::memory_order_acq_rel);
        lock.writerFlag.store (false, std::memory_order_release);
        holds = true;
    }
}

SpinReadWriteLock::ReadScope::~ReadScope()
{
    if (holds)
        lock.numReaders.fetch_sub (1, std::memory_order_acq_rel);
}

bool SpinReadWriteLock::enterWriteUnlessOwner() noexcept
{
    if (! enabled || isWrittenByCurrentThread())
        return false;

    enterWrite();
    writerThread.store (std::this_thread::get_id());
    return true;
}

SpinReadWriteLock::WriteScope::WriteScope (SpinReadWriteLock& l) noexcept : lock (l), holds (l.enterWriteUnlessOwner())
{
}

SpinReadWriteLock::WriteScope::~WriteScope()
{
    if (holds)
        lock.exitWrite();
}

// Counts itself in and then looks for a writer, without the flag that blocking readers and
// writers take: two tries at once never keep each other out.
SpinReadWriteLock::TryReadScope::TryReadScope (SpinReadWriteLock& l) noexcept : lock (l)
{
    if (lock.isWrittenByCurrentThread())
    {
        access = true;
        return;
    }

    lock.numReaders.fetch_add (1);

    if (lock.writerThread.load() != std::thread::id())
    {
        lock.numReaders.fetch_sub (1, std::memory_order_acq_rel);
        return;
    }

    holds = true;
    access = true;
}

SpinReadWriteLock::TryReadScope::~TryReadScope()
{
    release();
}

void SpinReadWriteLock::TryReadScope::release() noexcept
{
    if (holds)
        lock.numReaders.fetch_sub (1, std::memory_order_acq_rel);

    holds = false;
    access = false;
}

// Names itself and then looks for readers, as a try of the read side counts itself in and then
// looks for a writer: of a try of each at once, at least one stays out.
SpinReadWriteLock::TryWriteScope::TryWriteScope (SpinReadWriteLock& l) noexcept : lock (l)
{
    if (lock.isWrittenByCurrentThread())
    {
        access = true;
        return;
    }

    if (lock.writerFlag.exchange (true, std::memory_order_acquire))
        return;

    lock.writerThread.store (std::this_thread::get_id());

    if (lock.numReaders.load() != 0)
    {
        lock.exitWrite();
        return;
    }

    holds = true;
    access = true;
}

SpinReadWriteLock::TryWriteScope::~TryWriteScope()
{
    if (holds)
        lock.exitWrite();
}

SpinReadWriteLock::WriteOrMarkScope::WriteOrMarkScope (SpinReadWriteLock& l, bool useLock) noexcept : lock (l)
{
    if (! useLock)
    {
        lock.setChangedWithoutLock (true);
        return;
    }

    holds = lock.enterWriteUnlessOwner();
}

SpinReadWriteLock::WriteOrMarkScope::~WriteOrMarkScope()
{
    lock.setChangedWithoutLock (false);

    if (holds)
        lock.exitWrite();
}
} // namespace norvo
