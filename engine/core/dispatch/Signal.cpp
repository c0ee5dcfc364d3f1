#include "engine/core/dispatch/Signal.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace norvo::dispatch::signals
{
bool Deliveries::Call::leftBy (std::thread::id l) noexcept
{
    // Any call, not only the innermost: a call nested in one that is being left holds that one up.
    for (auto* c = innermost; c != nullptr; c = c->outer)
        if (c->deliveries.closed.load() && c->deliveries.leaver.load() == l)
            return true;

    return false;
}

void Deliveries::closeAndWait()
{
    leaver.store (std::this_thread::get_id());
    closed.store (true);

    int ownCalls = 0;

    for (auto* c = Call::innermost; c != nullptr; c = c->outer)
        if (&c->deliveries == this)
            ++ownCalls;

    // Polled, so that a call ending never has to take a lock or wake anyone. Never given up: the
    // owner goes once this returns, and a call still inside would run on in what it freed.
    const auto logAt = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    bool logged = false;

    while (inside.load() > ownCalls)
    {
        if (! logged && std::chrono::steady_clock::now() >= logAt)
        {
            juce::Logger::writeToLog ("dispatch: a delivery on another thread is still inside a leaving listener after two "
                                      "seconds; the listener waits on for it");
            logged = true;
        }

        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}
} // namespace norvo::dispatch::signals
