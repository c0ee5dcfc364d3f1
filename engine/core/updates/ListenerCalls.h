#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** Calls `call` for each listener of `listeners` that is still among them when its turn comes,
    without holding `lock` while it runs: a listener that takes a lock of its own then never orders
    it after this one (a thread holding that lock may be adding a listener), and listeners may add
    or remove listeners. Returns early once `ownerIsAlive` says a call deleted the owner of the list
    and the lock. */
template <typename ListenerType, typename Call, typename Alive>
void callListenersOutsideLock (juce::CriticalSection& lock, const juce::Array<juce::WeakReference<ListenerType>>& listeners,
                               Call&& call, Alive&& ownerIsAlive)
{
    juce::Array<juce::WeakReference<ListenerType>> toCall;

    {
        const juce::ScopedLock sl (lock);
        toCall = listeners;
    }

    for (auto& ref : toCall)
    {
        auto* l = ref.get();

        if (l == nullptr)
            continue;

        bool stillListening = false;

        {
            const juce::ScopedLock sl (lock);

            for (auto& existing : listeners)
                stillListening = stillListening || existing.get() == l;
        }

        if (! stillListening)
            continue;

        call (*l);

        if (! ownerIsAlive())
            return;
    }
}
} // namespace norvo
