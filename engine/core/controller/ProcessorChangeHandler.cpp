/*
 * Holds one pending pair of module and event type and hands it to the registered listeners.
 * Sending stores the pair and either delivers at once or triggers the delivery; delivering takes
 * the pair out, so it is told once. The pair and the listener list have separate locks.
 */
#include "engine/core/controller/ProcessorChangeHandler.h"

#include "engine/core/controller/WeakListenerList.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
void MainController::ProcessorChangeHandler::sendProcessorChangeMessage (Processor* p, EventType type, bool deliverNow)
{
    {
        const juce::ScopedLock sl (pendingLock);
        pendingProcessor = p;
        pendingType = type;
    }

    // After an immediate delivery, one triggered earlier finds no pending module and returns
    // without calling a listener.
    if (deliverNow)
        deliver();
    else
        delivery.trigger();
}

void MainController::ProcessorChangeHandler::addProcessorChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    WeakListenerList::addUnique (listeners, l);
}

void MainController::ProcessorChangeHandler::removeProcessorChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    WeakListenerList::removeAll (listeners, l);
}

MainController::ProcessorChangeHandler::EventType MainController::ProcessorChangeHandler::getPendingEventType() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingType;
}

// Message thread.
void MainController::ProcessorChangeHandler::deliver()
{
    const dispatch::ScopedGlobalSuspender suspender (mc.getRootDispatcher(), "processor added / removed");

    Processor* p = nullptr;
    auto type = EventType::None;

    {
        const juce::ScopedLock sl (pendingLock);
        p = pendingProcessor.get();
        type = pendingType;
        pendingProcessor = nullptr;
        pendingType = EventType::None;
    }

    // Also reached when the module was deleted while its message waited, since the pending
    // reference is weak.
    if (p == nullptr)
        return;

    // Held through all the calls, so a removal on another thread returns only after this round.
    // The pending lock is already free, so other threads can store a new message meanwhile.
    const juce::ScopedLock sl (listenerLock);

    // A listener may delete the module (a panel closing what it showed): the ones after it
    // hear no more of it.
    const juce::WeakReference<Processor> held (p);

    WeakListenerList::callAndDropGone (listeners, [&] (Listener& l) {
        if (held.get() != nullptr)
            l.processorTreeChanged (p, type);
    });
}
} // namespace norvo
