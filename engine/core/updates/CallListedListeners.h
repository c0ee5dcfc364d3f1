#pragma once

#include "engine/core/updates/ListenerCalls.h"

namespace norvo
{
/** Calls `call` for the listeners of a list of plain pointers, who leave it under `lock` and
    then wait in `calls` before they go: each one still listed when its turn comes is called
    outside the lock (only the first with firstOnly), so none is inside once its removal returned. */
template <typename ListenerType, typename Call>
void callListedListeners (juce::CriticalSection& lock, const juce::Array<ListenerType*>& listeners, ListenerCalls& calls, Call&& call,
                          bool firstOnly = false)
{
    juce::Array<ListenerType*> listed;

    {
        const juce::ScopedLock sl (lock);
        listed = listeners;
    }

    callEachStillListed (
        listed,
        [&lock] (auto&& f) {
            const juce::ScopedLock sl (lock);
            f();
        },
        [&listeners] (ListenerType* l) { return listeners.contains (l); }, calls, std::forward<Call> (call), [] { return true; }, firstOnly);
}
} // namespace norvo
