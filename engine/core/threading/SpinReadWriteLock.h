#pragma once

#include <atomic>
#include <thread>

namespace norvo
{
/** A reader/writer lock that only ever spins, for small shared lists that are held for a few
    instructions (ticket lists, listener lists, routing matrices). The audio thread may use only
    TryReadScope, which never spins. */
class SpinReadWriteLock
{
public:
    explicit SpinReadWriteLock (bool shouldBeEnabled = true) noexcept : enabled (shouldBeEnabled) {}

    SpinReadWriteLock (const SpinReadWriteLock&) = delete;
    SpinReadWriteLock& operator= (const SpinReadWriteLock&) = delete;

    // Takes the writer flag, backing off with pause instructions. Never yields, never times out.
    void acquireFlag() noexcept;

    // Waits for the readers to leave, takes the writer flag and waits again for readers that
    // slipped in before the flag was set.
    void enterWrite() noexcept;
    void exitWrite() noexcept;

    bool isEnabled() const noexcept { return enabled; }
    bool isWrittenByCurrentThread() const noexcept { return writerThread.load() == std::this_thread::get_id(); }

    // The thread that holds the write side, or none.
    std::thread::id getWriter() const noexcept { return writerThread.load(); }
    int getNumReaders() const noexcept { return numReaders.load(); }

    // Owners raise this around changes to the guarded data that they make before the lock is in
    // use (while nothing can read concurrently yet), so such changes can be told apart.
    void setChangedWithoutLock (bool isChanging) noexcept { changedWithoutLock.store (isChanging); }
    bool isChangedWithoutLock() const noexcept { return changedWithoutLock.load(); }

    class ReadScope
    {
    public:
        explicit ReadScope (SpinReadWriteLock& l) noexcept;
        ~ReadScope();
        ReadScope (const ReadScope&) = delete;
        ReadScope& operator= (const ReadScope&) = delete;

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

    class WriteScope
    {
    public:
        explicit WriteScope (SpinReadWriteLock& l) noexcept;
        ~WriteScope();
        WriteScope (const WriteScope&) = delete;
        WriteScope& operator= (const WriteScope&) = delete;

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

    /** Audio thread: one attempt, no spinning. Ask hasReadAccess() to know whether it got in. The
        writing thread itself always gets in, without registering as a reader. */
    class TryReadScope
    {
    public:
        explicit TryReadScope (SpinReadWriteLock& l) noexcept;
        ~TryReadScope();
        TryReadScope (const TryReadScope&) = delete;
        TryReadScope& operator= (const TryReadScope&) = delete;

        bool hasReadAccess() const noexcept { return access; }

        // Leaves the read side now; the scope's end then touches the lock no more.
        void release() noexcept;

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
        bool access = false;
    };

    /** Any thread, the audio thread too: one attempt at the write side, no spinning, for data
        whose writer and readers all only try (a block handed between two render threads). Ask
        hasWriteAccess() to know whether it got in; the writing thread itself always gets in. */
    class TryWriteScope
    {
    public:
        explicit TryWriteScope (SpinReadWriteLock& l) noexcept;
        ~TryWriteScope();
        TryWriteScope (const TryWriteScope&) = delete;
        TryWriteScope& operator= (const TryWriteScope&) = delete;

        bool hasWriteAccess() const noexcept { return access; }

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
        bool access = false;
    };

    /** The write side once the data is shared (useLock), else only the change-without-lock
        marker for the duration. Either way the marker is clear when the scope ends. */
    class WriteOrMarkScope
    {
    public:
        WriteOrMarkScope (SpinReadWriteLock& l, bool useLock) noexcept;
        ~WriteOrMarkScope();
        WriteOrMarkScope (const WriteOrMarkScope&) = delete;
        WriteOrMarkScope& operator= (const WriteOrMarkScope&) = delete;

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

private:
    // Enters the write side unless the lock is disabled or already written by this thread;
    // returns whether it entered.
    bool enterWriteUnlessOwner() noexcept;

    template <typename Condition>
    static void spinUntil (Condition&& condition) noexcept;

    std::atomic<bool> writerFlag { false };
    std::atomic<int> numReaders { 0 };
    std::atomic<std::thread::id> writerThread {};
    const bool enabled;
    std::atomic<bool> changedWithoutLock { false };
};
} // namespace norvo
