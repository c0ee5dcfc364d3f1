#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace brindle::test
{
/** The display's one pointer, held by this process while a lease lives. Tests run in parallel
    share a display, and the toolkit asks the server where the pointer is between events: a test
    that moves the pointer and reads it back must not have another process move it meanwhile.
    The leases of one process share one hold, so nested ones never wait on each other. */
class PointerLease
{
public:
    PointerLease() : held (take()) {}
    ~PointerLease()
    {
        if (held)
            give();
    }

    PointerLease (const PointerLease&) = delete;
    PointerLease& operator= (const PointerLease&) = delete;

    /** False where another process kept the pointer past the cap, or there is no lock file. */
    bool isHeld() const noexcept { return held; }

private:
    struct Hold
    {
        std::mutex lock;
        int count = 0;
        int file = -1;
    };

    static Hold& hold()
    {
        static Hold h;
        return h;
    }

    static juce::String lockPath()
    {
        const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", "none").retainCharacters ("0123456789");
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brindle-pointer-" + display + ".lock").getFullPathName();
    }

    static bool take()
    {
        auto& h = hold();
        std::lock_guard<std::mutex> l (h.lock);

        if (h.count > 0)
            return ++h.count > 0;

        const auto file = ::open (lockPath().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

        if (file < 0)
            return false;

        // The other holder gives the pointer back when its test ends; the cap only ends a hang.
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes (2);

        while (::flock (file, LOCK_EX | LOCK_NB) != 0)
        {
            if (std::chrono::steady_clock::now() > giveUpAt)
            {
                ::close (file);
                return false;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        h.file = file;
        h.count = 1;
        return true;
    }

    static void give()
    {
        auto& h = hold();
        std::lock_guard<std::mutex> l (h.lock);

        if (--h.count == 0)
        {
            ::close (h.file);
            h.file = -1;
        }
    }

    const bool held;
};
} // namespace brindle::test
