#include "engine/core/updates/ComplexDataUIUpdaterBase.h"

#include "base/SaturatingCast.h"

#include <span>

namespace norvo
{
float ComplexDataUIUpdaterBase::EventListener::eventPosition (const juce::var& value) noexcept
{
    const auto v = (double) value;
    return v != v ? 0.0f : saturatingFloat (v);
}

int ComplexDataUIUpdaterBase::EventListener::eventIndex (const juce::var& value, int whenNaN) noexcept
{
    return saturatingInt (value, whenNaN);
}

ComplexDataUIUpdaterBase::~ComplexDataUIUpdaterBase()
{
    // A listener may let go of the last hold on the data inside its call.
    OwnerWalk::ownerGoes (this);

    {
        const std::lock_guard<std::mutex> sl (listenerLock);

        for (int i = 0; i < numListeners; ++i)
            listeners[(size_t) i] = nullptr;

        numListeners = 0;
    }
    {
        const juce::SpinLock::ScopedLockType pl (postLock);
        lastValue = juce::var();
    }
    publishedUpdater.store (nullptr);
    updater.reset();
}

void ComplexDataUIUpdaterBase::sendComplexDataEvent (EventType t, const juce::var& value, juce::NotificationType n)
{
    if (n == juce::dontSendNotification)
        return;

    // A script's position past float's range would become an infinity that every later
    // delivery's closing position carries.
    if (t == EventType::DisplayPosition)
        lastDisplayValue.store (EventListener::eventPosition (value));

    if (n == juce::sendNotificationSync)
    {
        sendSynchronous (t, value);
        return;
    }

    // Audio thread for display positions: a few stores under a spin lock held for a swap.
    juce::var old;
    {
        const juce::SpinLock::ScopedLockType pl (postLock);

        if ((int) t >= (int) pendingEvent)
        {
            pendingEvent = t;
            old = lastValue;
            lastValue = value;
        }
    }

    if (auto* u = publishedUpdater.load())
        u->wake();
}

void ComplexDataUIUpdaterBase::sendSynchronous (EventType t, const juce::var& value)
{
    // What was posted is taken out before the calls, so a post made meanwhile (on another thread
    // or by a listener) stays for the next tick instead of being cleared with it.
    EventType pendingNow;
    {
        const juce::SpinLock::ScopedLockType pl (postLock);
        pendingNow = (int) t > (int) pendingEvent ? t : pendingEvent;
        pendingEvent = EventType::NoEvent;
    }

    callListeners (t, value, pendingNow);
}

void ComplexDataUIUpdaterBase::callListeners (EventType t, const juce::var& value, EventType pendingNow)
{
    // The listeners are called on a copy of the list, with the listener lock released: a
    // listener may take the script lock, which a compiling script holds while it adds listeners.
    // Each call is checked and counted under that lock, so a removal waits for it instead of
    // returning into it. No audio-thread code sends synchronously: a removal may wait here.
    std::array<EventListener*, maxNumListeners> current {};
    int numCurrent = 0;
    const OwnerWalk walk (this);

    {
        const std::lock_guard<std::mutex> sl (listenerLock);

        for (int i = 0; i < numListeners; ++i)
            if (auto* l = listeners[(size_t) i].get())
                current[(size_t) numCurrent++] = l;
    }

    // A listener that an earlier one removed is not called in the rest of this delivery.
    callEachStillListed (
        std::span<EventListener* const> (current.data(), (size_t) numCurrent),
        [this] (auto&& f) {
            const std::lock_guard<std::mutex> sl (listenerLock);
            f();
        },
        [this] (EventListener* l) { return isRegistered (l); }, calls,
        [&] (EventListener& l) {
            l.onComplexDataEvent (t, value);

            if (pendingNow != EventType::DisplayPosition && ! walk.ownerWent())
                l.onComplexDataEvent (EventType::DisplayPosition, (double) lastDisplayValue.load());
        },
        [&walk] { return ! walk.ownerWent(); });
}

void ComplexDataUIUpdaterBase::deliverPending()
{
    // Without listeners the event stays pending until one is added.
    if (getNumEventListeners() == 0)
        return;

    EventType t;
    juce::var value;
    {
        const juce::SpinLock::ScopedLockType pl (postLock);
        t = pendingEvent;
        value = lastValue;
        pendingEvent = EventType::NoEvent;
    }

    if (t != EventType::NoEvent)
        callListeners (t, value, t);
}

ComplexDataUIUpdaterBase::EventType ComplexDataUIUpdaterBase::getPendingEvent() const
{
    const juce::SpinLock::ScopedLockType pl (const_cast<juce::SpinLock&> (postLock));
    return pendingEvent;
}

// Removes every entry of the listener (every dead entry for null); the last counted entry moves
// into each gap. Called with the listener lock held.
void ComplexDataUIUpdaterBase::removeEntriesOf (EventListener* l)
{
    for (int i = 0; i < numListeners;)
    {
        if (listeners[(size_t) i].get() == l)
        {
            listeners[(size_t) i] = listeners[(size_t) (numListeners - 1)];
            listeners[(size_t) (--numListeners)] = nullptr;
        }
        else
        {
            ++i;
        }
    }
}

// Called with the listener lock held.
bool ComplexDataUIUpdaterBase::isRegistered (EventListener* l) const
{
    for (int i = 0; i < numListeners; ++i)
        if (listeners[(size_t) i].get() == l)
            return true;

    return false;
}

bool ComplexDataUIUpdaterBase::addEventListener (EventListener* l)
{
    const std::lock_guard<std::mutex> sl (listenerLock);
    removeEntriesOf (nullptr);

    if (isRegistered (l))
        return true;

    // A full stack refuses the listener instead of replacing another one.
    if (numListeners >= maxNumListeners)
    {
        jassertfalse;
        juce::Logger::writeToLog ("complex data: no room for another event listener; the listener was refused");
        return false;
    }

    listeners[(size_t) numListeners++] = l;

    // An event posted before anyone listened is delivered now.
    if (auto* u = publishedUpdater.load(); u != nullptr && getPendingEvent() != EventType::NoEvent)
        u->wake();

    return true;
}

void ComplexDataUIUpdaterBase::removeEventListener (EventListener* l)
{
    {
        const std::lock_guard<std::mutex> sl (listenerLock);
        removeEntriesOf (l);
    }

    calls.waitUntilLeft (l, "complex data");
}

int ComplexDataUIUpdaterBase::getNumEventListeners() const
{
    const std::lock_guard<std::mutex> sl (listenerLock);
    return numListeners;
}

// The updater joins the pooled updater outside the listener lock, so no thread holds the
// listener lock while it takes the pooled updater's client lock.
void ComplexDataUIUpdaterBase::setUpdater (PooledUIUpdater* u)
{
    PooledUIUpdater* none = nullptr;

    if (u == nullptr || ! globalUIUpdater.compare_exchange_strong (none, u))
        return;

    updater = std::make_unique<Updater> (*this, u);
    publishedUpdater.store (updater.get());
    updater->start();
}
} // namespace norvo
