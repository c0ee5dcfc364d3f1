#pragma once

#include <functional>
#include <memory>

namespace brindle::test
{
// Runs the message loop of the calling (message) thread until the predicate holds or the
// timeout passes (longer under a sanitizer). Returns whether the predicate held.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs = 2000);

// Runs the message loop for the given time.
void runMessageLoopFor (int milliseconds);

/** A call posted to the message thread that marks it ran: once it has, everything posted before it
    has run. What it writes is shared with the posted call, so a wait that gave up may return and
    leave its frame; once the marker went, the posted call runs nothing of the caller's. */
class PostedMarker
{
public:
    PostedMarker();
    ~PostedMarker();

    PostedMarker (const PostedMarker&) = delete;
    PostedMarker& operator= (const PostedMarker&) = delete;

    // Any thread. `first` runs on the message thread before the mark, unless the marker went.
    void post (std::function<void()> first = {});

    // Message thread: as post, after the delay.
    void postAfterDelay (int milliseconds, std::function<void()> first = {});

    // Any thread.
    bool hasRun() const;

    // Message thread: runs its loop until the marker ran or the timeout passes.
    bool runLoopUntilRun (int timeoutMs = 2000) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

// Message thread: posts a marker and runs the loop until it ran, so everything posted before now
// was delivered. Returns whether it was.
bool deliverPostedMessages (int timeoutMs = 2000);
} // namespace brindle::test
