#pragma once

#include <functional>
#include <memory>

namespace norvo
{
/** A message-thread callback of an owner that may go on any thread. `juce::AsyncUpdater`'s
    destructor only cancels a pending message: a delivery that has passed the framework's pending
    check still calls the owner, gone by then. Here the delivery learns under a lock that its owner
    closed it, the owner waits for a call under way, and the posted part goes on the message thread.

    The owner calls `close` first as it goes, then, once its listeners are out, `waitForCallUnderWay`;
    the destructor does both again. */
class ClosableAsyncUpdate
{
public:
    explicit ClosableAsyncUpdate (std::function<void()> callback);
    ~ClosableAsyncUpdate();

    /** Any thread but the audio thread (a post may allocate). Several before the message thread
        runs give one call. */
    void trigger();

    /** Any thread. No call starts from now on. */
    void close();

    /** Off the message thread: returns once no call runs there. On it, one under way is the caller. */
    void waitForCallUnderWay();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;

    ClosableAsyncUpdate (const ClosableAsyncUpdate&) = delete;
    ClosableAsyncUpdate& operator= (const ClosableAsyncUpdate&) = delete;
};
} // namespace norvo
