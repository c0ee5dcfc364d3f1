#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace brindle::test
{
/** Reports and ends the process when it is not disarmed within the cap: a test of two threads
    that may wait for each other's lock fails by this bound, never by hanging the run. */
class DeadlockWatchdog
{
public:
    DeadlockWatchdog (const char* what, std::chrono::seconds cap) : thread ([this, what, cap] {
                                                                        std::unique_lock<std::mutex> sl (lock);

                                                                        if (! woken.wait_for (sl, cap, [this] { return disarmed; }))
                                                                        {
                                                                            std::fprintf (stderr, "deadlock: %s did not end within %d s\n", what, (int) cap.count());
                                                                            std::fflush (stderr);
                                                                            std::abort();
                                                                        }
                                                                    })
    {
    }

    ~DeadlockWatchdog() { disarm(); }

    void disarm()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            disarmed = true;
        }

        woken.notify_all();

        if (thread.joinable())
            thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable woken;
    bool disarmed = false;
    std::thread thread;
};
} // namespace brindle::test
