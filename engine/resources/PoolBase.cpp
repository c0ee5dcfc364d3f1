#include "engine/resources/PoolBase.h"

namespace norvo
{
void PoolBase::Notifier::sendNotification (int code, const PoolHelpers::Reference& ref)
{
    if (held.load())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingCode = code;
        pendingReference = ref;
    }

    delivery.trigger();
}

void PoolBase::Notifier::sendReloadNotification (const PoolHelpers::Reference& ref)
{
    // Told at once without taking the stored event's place: that one still waits for the message
    // thread, which would otherwise tell the reload a second time and lose it.
    tell (EntryReloaded, ref);
}

void PoolBase::Notifier::sendHeldNotification (int code)
{
    held.store (false);

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingCode = code;
        pendingReference = {};
    }

    delivery.trigger();
}

void PoolBase::Notifier::close()
{
    delivery.close();
    delivery.waitForCallUnderWay();
}

void PoolBase::Notifier::deliver()
{
    int code;
    PoolHelpers::Reference ref;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        code = pendingCode;
        ref = pendingReference;
    }

    tell (code, ref);
}

void PoolBase::Notifier::tell (int code, const PoolHelpers::Reference& ref)
{
    // Told without the listener lock, so callbacks may register and unregister and a lookup that
    // holds the pool's lock on another thread cannot deadlock with us; each only while listed.
    callListenersOutsideLock (
        pool.listenerLock, pool.listeners, pool.listenerCalls,
        [code, &ref] (Listener& l) {
            switch (code)
            {
                case EntryAdded: l.poolEventWithoutReference0(); break;
                case EntriesRemoved: l.poolEventWithoutReference1(); break;
                case EntryChanged: l.poolEntryEvent (ref); break;
                case EntryReloaded: l.poolEntryReloaded (ref); break;
                default: break;
            }
        },
        [] { return true; });
}

PoolBase::PoolBase (ResourceHost& h, FileHandlerBase* parent, FileHandlerBase::SubDirectoryType t)
    : host (h), type (t), parentHandler (parent), anchor (std::make_shared<Anchor>())
{
    anchor->pool.store (this);
    dataProvider = std::make_unique<DataProvider> (*this);
}

PoolBase::~PoolBase()
{
    stopEventDeliveries();
    masterReference.clear();
    detachAnchor();
}

void PoolBase::detachAnchor()
{
    const std::lock_guard<std::recursive_mutex> sl (anchor->lock);
    anchor->pool.store (nullptr);
}

juce::Identifier PoolBase::getSubDirectoryName() const
{
    return juce::Identifier (FileHandlerBase::getSubDirectoryName (type));
}

void PoolBase::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& w : listeners)
        if (w.get() == l)
            return;

    listeners.add (l);
}

void PoolBase::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    if (l != nullptr)
        listenerCalls.waitUntilLeft (l, "pool");
}

} // namespace norvo
