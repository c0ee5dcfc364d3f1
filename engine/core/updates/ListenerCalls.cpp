#include "engine/core/updates/ListenerCalls.h"

#include <algorithm>
#include <chrono>

namespace norvo
{
ListenerCalls::Call::Call (ListenerCalls& calls, const void* l, bool isListed) : listener (l)
{
    if (! isListed)
        return;

    {
        const std::lock_guard<std::mutex> sl (calls.lock);
        calls.calls.push_back (this);
    }

    owner = &calls;
    outer = innermost;
    innermost = this;
}

ListenerCalls::Call::~Call()
{
    if (innermost == this)
        innermost = outer;

    if (owner == nullptr)
        return;

    // Told under the lock: a remover that wakes may delete the record at once.
    const std::lock_guard<std::mutex> sl (owner->lock);
    auto& list = owner->calls;
    list.erase (std::find (list.begin(), list.end(), this));
    owner->callEnded.notify_all();
}

bool ListenerCalls::Call::removedBy (std::thread::id r) noexcept
{
    // No thread: a lock whose holder is not known, or a call nobody removes.
    if (r == std::thread::id())
        return false;

    for (auto* c = innermost; c != nullptr; c = c->outer)
        if (c->remover.load() == r)
            return true;

    return false;
}

void ListenerCalls::giveBackRoom()
{
    const std::lock_guard<std::mutex> sl (lock);

    if (calls.empty())
        std::vector<Call*>().swap (calls);
}

void ListenerCalls::waitUntilLeft (const void* listener, const char* broadcaster)
{
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> sl (lock);

    // Marked under the lock, which a call leaves its record under.
    for (auto* c : calls)
        if (c->listener == listener && c->thread != me)
            c->remover.store (me);

    const auto left = [&] { return std::none_of (calls.begin(), calls.end(), [&] (const Call* c) { return c->listener == listener && c->thread != me; }); };

    // Never given up: the listener may go once this returns, and a call still inside would run
    // on in what it freed.
    if (! callEnded.wait_for (sl, std::chrono::seconds (2), left))
    {
        juce::Logger::writeToLog (juce::String (broadcaster)
                                  + ": a call on another thread is still inside a removed listener after two seconds; the removal waits on for it");
        callEnded.wait (sl, left);
    }
}
} // namespace norvo
