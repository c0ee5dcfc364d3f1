#pragma once

#include <atomic>
#include <thread>

namespace norvo
{
// A reader/writer lock that only ever spins, for small shared lists that are held for a few
// instructions (ticket lists, listener lists, routing matrices). The audio thread may use only
// TryReadScope, which never spins.
class SpinReadWriteLock
{
public:
    explicit SpinReadWriteLock(bool shouldBeEnabled = true) noexcept : enabled(shouldBeEnabled) {}

    SpinReadWriteLock(const SpinReadWriteLock&) = delete;
    SpinReadWriteLock& operator=(const SpinReadWriteLock&) = delete;

    // Takes the writer flag, backing off with pause instructions. Never yields, never times out.
    void acquireFlag() noexcept;

    // Waits for the readers to leave, takes the writer flag and waits again for readers that
    // slipped in before the flag was set.
    void enterWrite() noexcept;
    void exitWrite() noexcept;

    bool isEnabled() const noexcept { return enabled; }
    bool isWrittenByCurrentThread() const noexcept { return writerThread.load() == std::this_thread::get_id(); }
    int getNumReaders() const noexcept { return numReaders.load(); }

    class ReadScope
    {
    public:
        explicit ReadScope(SpinReadWriteLock& l) noexcept;
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

    class WriteScope
    {
    public:
        explicit WriteScope(SpinReadWriteLock& l) noexcept;
        ~WriteScope();
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

    // Audio thread: one attempt, no spinning. Ask hasReadAccess() to know whether it got in.
    class TryReadScope
    {
    public:
        explicit TryReadScope(SpinReadWriteLock& l) noexcept;
        ~TryReadScope();
        TryReadScope(const TryReadScope&) = delete;
        TryReadScope& operator=(const TryReadScope&) = delete;

        bool hasReadAccess() const noexcept { return holds; }

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

private:
    template <typename Condition>
    static void spinUntil(Condition&& condition) noexcept;

    std::atomic<bool> writerFlag { false };
    std::atomic<int> numReaders { 0 };
    std::atomic<std::thread::id> writerThread {};
    const bool enabled;
};
} // namespace norvo
