#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/dispatch/RootObject.h"
#include "engine/core/updates/ClosableAsyncUpdate.h"

namespace norvo
{
/** Tells the panels that show a chosen module that the module tree was cleared or rebuilt.
    Delivery is on the message thread, with the controller's notification tree suspended. */
class MainController::ProcessorChangeHandler
{
public:
    enum class EventType : int
    {
        TreeRebuilt = 2,
        TreeCleared = 3,
        None = 4
    };

    class Listener : public dispatch::ListenerOwner
    {
    public:
        ~Listener() override = default;
        virtual void processorTreeChanged (Processor* p, EventType type) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    explicit ProcessorChangeHandler (MainController& owner) : mc (owner) {}

    /** For good, as the instance goes; off the message thread it returns once a delivery under
        way there left, so the tree it tells of may go next. */
    void cancelDelivery()
    {
        delivery.close();
        delivery.waitForCallUnderWay();
    }

    // Any thread. A second message before the delivery replaces the first. With deliverNow
    // (the caller is the message thread) it is delivered before this returns.
    void sendProcessorChangeMessage (Processor* p, EventType type, bool deliverNow);

    void addProcessorChangeListener (Listener* l);
    void removeProcessorChangeListener (Listener* l);

    EventType getPendingEventType() const;

private:
    void deliver();

    MainController& mc;

    // The pending processor and type change together, so one lock keeps them a pair.
    mutable juce::CriticalSection pendingLock;
    juce::WeakReference<Processor> pendingProcessor;
    EventType pendingType = EventType::None;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    // Last, so it goes first: a host may delete the instance off the message thread while a
    // delivery runs.
    ClosableAsyncUpdate delivery { [this] { deliver(); } };
};
} // namespace norvo
