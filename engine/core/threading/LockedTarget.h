#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace norvo
{
/** The target of calls posted to the message thread by an object that may go on any thread. A
    weak reference checked on the message thread races with a destructor on another thread; here
    the posted call looks its target up and works on it under a lock that the owner's `clear`
    takes, so it finds the target whole or gone, never going.

    The owner holds one, made with itself, and calls `clear` first in its destructor: that waits
    for a call inside the target on the message thread, so such a call must never wait for a
    thread that may delete the owner (it takes no script lock). */
template <typename T>
class LockedTarget
{
public:
    explicit LockedTarget (T& owner) : state (std::make_shared<State>()) { state->target = &owner; }
    ~LockedTarget() { clear(); }

    /** Any thread. Once it returns, no call is inside the target and none comes. */
    void clear()
    {
        const std::lock_guard<std::recursive_mutex> sl (state->lock);
        state->target = nullptr;
    }

    /** Any thread. Runs f on the target on the message thread, at once when the caller is there
        already, else later and only if the target is still there then. */
    void callOnMessageThread (std::function<void (T&)> f) const
    {
        if (! f)
            return;

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            state->call (f);
            return;
        }

        juce::MessageManager::callAsync ([s = state, f = std::move (f)] { s->call (f); });
    }

    /** A handle for later calls (a callback kept by a message-thread object): it holds no part of
        the owner. */
    struct Handle
    {
        /** Any thread. Runs f on the target now, if the target is still there; false if not. */
        bool call (const std::function<void (T&)>& f) const { return s != nullptr && s->call (f); }

        std::shared_ptr<typename LockedTarget::State> s;
    };

    Handle getHandle() const { return { state }; }

private:
    struct State
    {
        bool call (const std::function<void (T&)>& f)
        {
            const std::lock_guard<std::recursive_mutex> sl (lock);

            if (target == nullptr)
                return false;

            f (*target);
            return true;
        }

        // Recursive: a call may let the last reference of its own target go.
        std::recursive_mutex lock;
        T* target = nullptr;
    };

    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (LockedTarget)
};
} // namespace norvo
