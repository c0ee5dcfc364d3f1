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
    juce::Array<ListenerType*> toCall;

    {
        const juce::ScopedLock sl (lock);
        toCall = listeners;
    }

    for (auto* l : toCall)
    {
        std::optional<ListenerCalls::Call> inside;

        {
            const juce::ScopedLock sl (lock);
            inside.emplace (calls, l, listeners.contains (l));
        }

        if (! inside->entered())
            continue;

        call (*l);

        if (firstOnly)
            return;
    }
}
} // namespace norvo
