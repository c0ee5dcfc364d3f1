#include "engine/core/dispatch/Signal.h"

#include <juce_core/juce_core.h>

#include <chrono>

namespace norvo::dispatch::signals
{
void Deliveries::closeAndWait()
{
    closed.store (true);

    int ownCalls = 0;

    for (auto* c = Call::innermost; c != nullptr; c = c->outer)
        if (&c->deliveries == this)
            ++ownCalls;

    // Polled, so that a call ending never has to take a lock or wake anyone.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (2);

    while (inside.load() > ownCalls)
    {
        if (std::chrono::steady_clock::now() >= giveUp)
        {
            juce::Logger::writeToLog ("dispatch: a delivery on another thread is still inside a leaving listener after two "
                                      "seconds; the listener leaves without it");
            return;
        }

        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}
} // namespace norvo::dispatch::signals
