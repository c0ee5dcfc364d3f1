#pragma once

#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace norvo
{
/** The change-event broadcaster of complex data objects. Events go out at once on the sending
    thread or are posted (the highest-ranked wins) and delivered at the next pooled UI tick. */
class ComplexDataUIUpdaterBase
{
public:
    // In order of rank.
    enum class EventType
    {
        NoEvent = 0,
        DisplayPosition = 1,
        ContentEdited = 2,
        ContentReplaced = 3
    };

    class EventListener
    {
    public:
        virtual ~EventListener() = default;
        virtual void onComplexDataEvent (EventType t, juce::var data) = 0;

        /** An event's value as a position: NaN gives 0, the rest is held to what a float holds.
            Values come from scripts and modules as doubles, and a plain cast of one past a
            float's range is undefined. Any thread: allocates nothing for a number. */
        static float eventPosition (const juce::var& value) noexcept;

        /** An event's value as an index (of a point, a slider, a sample): NaN gives whenNaN, the
            rest is limited to the int range. */
        static int eventIndex (const juce::var& value, int whenNaN) noexcept;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (EventListener)
    };

    static constexpr int maxNumListeners = 128;

    ComplexDataUIUpdaterBase() = default;
    virtual ~ComplexDataUIUpdaterBase();

    ComplexDataUIUpdaterBase (const ComplexDataUIUpdaterBase&) = delete;
    ComplexDataUIUpdaterBase& operator= (const ComplexDataUIUpdaterBase&) = delete;

    // Audio thread (posting). Synchronous types deliver now; send and asynchronous post the event. Posting allocates
    // nothing and does not wait for number values, so the audio thread may post positions.
    void sendComplexDataEvent (EventType t, const juce::var& value, juce::NotificationType n);

    // Answers false, with an assertion, when all places of the listener stack are taken.
    bool addEventListener (EventListener* l);

    // Returns once no synchronous send on another thread is inside the listener, so that it
    // may be deleted then; it never gives up (as ListenerCalls says). Never the audio thread.
    void removeEventListener (EventListener* l);

    int getNumEventListeners() const;
    float getLastDisplayValue() const noexcept { return lastDisplayValue.load(); }
    EventType getPendingEvent() const;

protected:
    // Any thread: the first updater set stays, a later one is ignored. Posted events are
    // delivered at its ticks while at least one listener is registered.
    void setUpdater (PooledUIUpdater* u);
    PooledUIUpdater* getGlobalUIUpdater() const noexcept { return globalUIUpdater.load(); }

private:
    struct Updater : public PooledUIUpdater::SimpleTimer
    {
        // Started by setUpdater once whole: the object may be made on any thread.
        Updater (ComplexDataUIUpdaterBase& p, PooledUIUpdater* u) : SimpleTimer (u, false), parent (p) {}
        // Data objects go on the loading and scripting threads too.
        ~Updater() override { leave(); }
        // Awake only while an event waits, so an untouched data object lets the updater rest.
        void timerCallback() override
        {
            sleep();
            parent.deliverPending();
        }
        ComplexDataUIUpdaterBase& parent;
    };

    void deliverPending();
    void sendSynchronous (EventType t, const juce::var& value);
    // pendingNow: the pending event this delivery took out, which decides the closing position.
    void callListeners (EventType t, const juce::var& value, EventType pendingNow);
    void removeEntriesOf (EventListener* l);
    bool isRegistered (EventListener* l) const;

    std::atomic<PooledUIUpdater*> globalUIUpdater { nullptr };
    mutable std::mutex listenerLock;
    ListenerCalls calls;
    // Made by the thread whose updater was set first; senders wake it through the published one.
    std::unique_ptr<Updater> updater;
    std::atomic<Updater*> publishedUpdater { nullptr };
    std::atomic<float> lastDisplayValue { 1.0f };

    // The posted event and its value: written by any thread, read by the tick.
    juce::SpinLock postLock;
    EventType pendingEvent = EventType::NoEvent;
    juce::var lastValue;

    std::array<juce::WeakReference<EventListener>, maxNumListeners> listeners;
    int numListeners = 0;
};
} // namespace norvo
