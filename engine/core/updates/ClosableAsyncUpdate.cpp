#include "engine/core/updates/ClosableAsyncUpdate.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace norvo
{
// Its last hold ends on the message thread, so it never goes while the framework delivers it.
struct ClosableAsyncUpdate::Shared : public juce::AsyncUpdater,
                                     public std::enable_shared_from_this<Shared>
{
    explicit Shared (std::function<void()> f) : callback (std::move (f)) {}

    void handleAsyncUpdate() override
    {
        // The callback may let the owner go, and with it the owner's hold on this.
        const auto keep = shared_from_this();

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (closed)
                return;

            ++running;
        }

        callback();

        {
            const std::lock_guard<std::mutex> sl (lock);
            --running;
        }

        ended.notify_all();
    }

    std::mutex lock;
    std::condition_variable ended;
    std::function<void()> callback;
    bool closed = false;
    int running = 0;
    std::atomic<bool> everTriggered { false };
};

ClosableAsyncUpdate::ClosableAsyncUpdate (std::function<void()> callback) : shared (std::make_shared<Shared> (std::move (callback))) {}

ClosableAsyncUpdate::~ClosableAsyncUpdate()
{
    close();
    waitForCallUnderWay();

    // Only a part that was ever posted can be inside the framework's delivery; one never posted
    // goes here, which allocates nothing.
    if (shared->everTriggered.load() && ! juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync ([s = std::move (shared)] {});
}

void ClosableAsyncUpdate::trigger()
{
    shared->everTriggered.store (true);
    shared->triggerAsyncUpdate();
}

void ClosableAsyncUpdate::close()
{
    shared->cancelPendingUpdate();
    const std::lock_guard<std::mutex> sl (shared->lock);
    shared->closed = true;
}

void ClosableAsyncUpdate::waitForCallUnderWay()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;

    std::unique_lock<std::mutex> sl (shared->lock);
    shared->ended.wait (sl, [this] { return shared->running == 0; });
}
} // namespace norvo
