#include "engine/core/updates/ListenerCalls.h"

#include <algorithm>
#include <chrono>

namespace norvo
{
ListenerCalls::Call::Call (ListenerCalls& calls, const void* l, bool isListed) : listener (l)
{
    if (! isListed)
        return;

    const std::lock_guard<std::mutex> sl (calls.lock);
    calls.calls.emplace_back (listener, std::this_thread::get_id());
    owner = &calls;
}

ListenerCalls::Call::~Call()
{
    if (owner == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (owner->lock);
        auto& list = owner->calls;
        list.erase (std::find (list.begin(), list.end(), std::make_pair (listener, std::this_thread::get_id())));
    }

    owner->callEnded.notify_all();
}

void ListenerCalls::waitUntilLeft (const void* listener, const char* broadcaster)
{
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> sl (lock);

    const auto left = [&] { return std::none_of (calls.begin(), calls.end(), [&] (const auto& c) { return c.first == listener && c.second != me; }); };

    if (! callEnded.wait_for (sl, std::chrono::seconds (2), left))
        juce::Logger::writeToLog (juce::String (broadcaster)
                                  + ": a call on another thread is still inside a removed listener after two seconds; the removal returns without it");
}
} // namespace norvo
