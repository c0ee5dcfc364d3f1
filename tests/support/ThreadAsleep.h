#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace brindle::test
{
/** The kernel's id of the calling thread, for waitUntilAsleep(). */
inline pid_t currentKernelThreadId() noexcept
{
    return gettid();
}

/** Waits until the thread with this kernel id sleeps (blocked on a lock, for example), for lock
    tests that need another thread parked at a known point first. False when the thread did not
    sleep within the timeout. The id 0 stands for "not yet known": the wait goes on until it is. */
inline bool waitUntilAsleep (const std::atomic<pid_t>& threadId, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (std::chrono::steady_clock::now() < end)
    {
        if (const auto id = threadId.load(); id != 0)
        {
            // A thread that ends meanwhile makes the read fail; getline then leaves the text
            // empty instead of throwing out of the wait.
            std::ifstream stat ("/proc/self/task/" + std::to_string (id) + "/stat");
            std::string text;
            std::getline (stat, text);

            // The state follows the closing bracket of the thread's name.
            if (const auto close = text.rfind (')'); close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
                return true;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return false;
}

/** Waits until some thread of the process sleeps in the kernel waiting for the lock whose futex
    word is at that address: a pthread mutex's word is its first member, so a thread waiting to
    enter a juce::CriticalSection waits on the section's own address. For lock-order tests that
    need another thread parked at a given lock, whichever locks it took before. False when no
    thread did within the timeout. */
inline bool waitUntilAThreadWaitsAt (const void* lockWord, int timeoutMs = 20000)
{
    const auto word = (std::uintptr_t) lockWord;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (std::chrono::steady_clock::now() < end)
    {
        std::error_code error;

        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
        {
            // "number first-argument ...", or "running" for a thread on a core now.
            std::ifstream call (task.path() / "syscall");
            long number = -1;
            std::string first;

            if (call >> number >> first && number == SYS_futex && std::stoull (first, nullptr, 16) == word)
                return true;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return false;
}
} // namespace brindle::test
