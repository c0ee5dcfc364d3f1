#include "engine/core/updates/UpdateDispatcher.h"

namespace norvo
{
UpdateDispatcher::UpdateDispatcher()
{
    startTimer (intervalMs);
}

UpdateDispatcher::~UpdateDispatcher()
{
    queue.processAllElements ({});
    stopTimer();
    masterReference.clear();
}

void UpdateDispatcher::enqueueListener (Listener* l)
{
    queue.push (juce::WeakReference<Listener> (l));
}

void UpdateDispatcher::timerCallback()
{
    queue.processAllElements ([] (juce::WeakReference<Listener>& ref) {
        if (auto* l = ref.get())
        {
            l->pending.exchange (false);

            if (! l->cancelled.load())
                l->handleDispatch();
        }

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

UpdateDispatcher::Listener::Listener (UpdateDispatcher* d) : dispatcher (d)
{
    // Creating the weak-reference holder now keeps requests free of allocation.
    juce::WeakReference<Listener> self (this);
}

UpdateDispatcher::Listener::~Listener()
{
    masterReference.clear();
    dispatcher = nullptr;
}

void UpdateDispatcher::Listener::requestDispatch()
{
    // A request after a cancel revives the queued entry: the latest wish is to be called.
    if (pending.load())
    {
        cancelled.store (false);
        return;
    }

    cancelled.store (false);
    pending.store (true);

    if (auto* d = dispatcher.get())
        d->enqueueListener (this);
}

void UpdateDispatcher::Listener::cancelDispatch()
{
    if (pending.load())
        cancelled.store (true);
}
} // namespace norvo
