#include "scripting/api/MessageThreadTicker.h"

#include "engine/core/threading/MessageThreadDeleter.h"

namespace norvo
{
std::shared_ptr<MessageThreadTicker> MessageThreadTicker::create (Tick tick)
{
    return std::shared_ptr<MessageThreadTicker> (new MessageThreadTicker (std::move (tick)), MessageThreadDeleter());
}

void MessageThreadTicker::leave()
{
    {
        const juce::ScopedLock sl (lock);
        left = true;
    }

    stopTimer();
}

void MessageThreadTicker::timerCallback()
{
    // After the lock is left: an object that goes inside its tick lets go of this.
    const auto self = weak_from_this().lock();

    if (self == nullptr)
        return;

    std::function<void()> after;

    {
        const juce::ScopedLock sl (lock);

        if (left)
        {
            stopTimer();
            return;
        }

        after = tick();
    }

    if (after != nullptr)
        after();
}
} // namespace norvo
