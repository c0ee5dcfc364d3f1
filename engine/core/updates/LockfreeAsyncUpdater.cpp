#include "engine/core/updates/LockfreeAsyncUpdater.h"

namespace norvo
{
namespace
{
// Every updater of the process rides one 30 ms tick: dozens of small objects polling on timers
// of their own woke an idle editor about a thousand times a second.
class SharedTick : private juce::Timer
{
public:
    // Never destroyed, so updaters that outlive the statics still find it.
    static SharedTick& get()
    {
        static auto* tick = new SharedTick();
        return *tick;
    }

    // Any thread.
    void add (SuspendableTimer* client)
    {
        const juce::ScopedLock sl (lock);
        clients.add (client);

        if (clients.size() == 1)
            startTimer (LockfreeAsyncUpdater::pollIntervalMs);
    }

    // Any thread. A client that goes while its tick runs on the message thread waits for the
    // tick to end, so the tick never reaches a destroyed client.
    void remove (SuspendableTimer* client)
    {
        const juce::ScopedLock sl (lock);
        clients.removeFirstMatchingValue (client);

        while (current == client && ! juce::MessageManager::existsAndIsCurrentThread())
        {
            const juce::ScopedUnlock ul (lock);
            juce::Thread::yield();
        }

        if (clients.isEmpty())
            stopTimer();
    }

private:
    // Message thread. The lock is not held while a client runs, so a client may add or remove
    // updaters; one removed before the index passes it is simply ticked next time.
    void timerCallback() override
    {
        for (int i = 0;; ++i)
        {
            SuspendableTimer* next = nullptr;

            {
                const juce::ScopedLock sl (lock);
                current = i < clients.size() ? clients.getUnchecked (i) : nullptr;
                next = current;
            }

            if (next == nullptr)
                return;

            next->timerCallback();
        }
    }

    juce::CriticalSection lock;
    juce::Array<SuspendableTimer*> clients;
    SuspendableTimer* current = nullptr;
};
} // namespace

LockfreeAsyncUpdater::LockfreeAsyncUpdater()
{
    SharedTick::get().add (&timer);
}

LockfreeAsyncUpdater::~LockfreeAsyncUpdater()
{
    timer.pending.store (false);
    SharedTick::get().remove (&timer);
}

void LockfreeAsyncUpdater::TimerPimpl::timerCallback()
{
    bool expected = true;

    if (pending.compare_exchange_strong (expected, false))
        parent.handleAsyncUpdate();
}
} // namespace norvo
