#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brindle::test
{
/** Holds the chosen thread the first time it passes holdHere(), until release(): for tests that
    make one call wait at a given point while another thread changes the same object. Other
    threads, and later passes, go straight through. */
class HeldOnce
{
public:
    /** On the thread to hold, before its call. */
    void chooseThisThread() noexcept { chosen = std::this_thread::get_id(); }

    /** Inside the call: waits for release() (a minute at most) on the chosen thread's first pass. */
    void holdHere()
    {
        if (std::this_thread::get_id() != chosen.load() || passed.exchange (true))
            return;

        std::unique_lock<std::mutex> sl (lock);
        inside = true;
        changed.notify_all();
        changed.wait_for (sl, std::chrono::minutes (1), [this] { return released; });
    }

    /** False when the chosen thread came to no hold within a minute. */
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::minutes (1), [this] { return inside; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> sl (lock);
        released = true;
        changed.notify_all();
    }

private:
    std::atomic<std::thread::id> chosen {};
    std::atomic<bool> passed { false };
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, released = false;
};
} // namespace brindle::test
