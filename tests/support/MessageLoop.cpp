/*
 * Waits on the message thread by dispatching messages in slices of 5 ms and testing a condition
 * between them. A marker and the call it posts share one reference-counted state: the call sets a
 * flag there, the wait polls it, and the destructor closes it under a lock.
 */
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

namespace brindle::test
{
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * waitCeilingScale);

    while (! predicate())
    {
        // The slice just run may have made the predicate true, so it is asked once more before
        // giving up.
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

struct PostedMarker::Shared
{
    // Held while the posted call runs, and while the marker goes: the caller's `first` never runs
    // once its frame may be gone.
    std::mutex lock;
    bool markerGone = false;
    std::atomic<bool> ran { false };
};

namespace
{
std::function<void()> markerCall (std::shared_ptr<PostedMarker::Shared> s, std::function<void()> first)
{
    return [s = std::move (s), first = std::move (first)] {
        // The destructor takes this same lock, so `first` must not destroy the marker that posted
        // it.
        const std::lock_guard<std::mutex> sl (s->lock);

        if (s->markerGone)
            return;

        if (first)
            first();

        // Set after `first`, so a thread that reads true also sees what `first` wrote.
        s->ran = true;
    };
}
} // namespace

PostedMarker::PostedMarker() : shared (std::make_shared<Shared>()) {}

PostedMarker::~PostedMarker()
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    shared->markerGone = true;
}

void PostedMarker::post (std::function<void()> first)
{
    juce::MessageManager::callAsync (markerCall (shared, std::move (first)));
}

void PostedMarker::postAfterDelay (int milliseconds, std::function<void()> first)
{
    juce::Timer::callAfterDelay (milliseconds, markerCall (shared, std::move (first)));
}

bool PostedMarker::hasRun() const
{
    return shared->ran.load();
}

bool PostedMarker::runLoopUntilRun (int timeoutMs) const
{
    return runMessageLoopUntil ([s = shared] { return s->ran.load(); }, timeoutMs);
}

bool deliverPostedMessages (int timeoutMs)
{
    PostedMarker marker;
    marker.post();
    return marker.runLoopUntilRun (timeoutMs);
}
} // namespace brindle::test
