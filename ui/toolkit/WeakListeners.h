#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace norvo
{
/** Calls `call` for each listener of a copy of the list that is still listed and alive when its
    turn comes: a listener may add or remove listeners, itself too, inside its call, and a walk
    by position would then skip the next one or reach one twice. One added meanwhile hears the
    next call. Message thread. */
template <typename ListenerType, typename Call>
void callStillListedListeners (const juce::Array<juce::WeakReference<ListenerType>>& listeners, Call&& call)
{
    const auto listed = listeners;

    for (const auto& w : listed)
    {
        auto* l = w.get();

        if (l != nullptr && std::any_of (listeners.begin(), listeners.end(), [l] (const auto& other) { return other.get() == l; }))
            call (*l);
    }
}

/** The same for a list that a component owns, which a listener may delete inside its call: the
    walk ends there, as the list went with it. False when the owner went. */
template <typename ListenerType, typename Call>
bool callStillListedListeners (const juce::Array<juce::WeakReference<ListenerType>>& listeners, juce::Component& owner,
                               Call&& call)
{
    const juce::Component::SafePointer<juce::Component> ownerThere (&owner);
    const auto listed = listeners;

    for (const auto& w : listed)
    {
        auto* l = w.get();

        if (l != nullptr && std::any_of (listeners.begin(), listeners.end(), [l] (const auto& other) { return other.get() == l; }))
            call (*l);

        if (ownerThere == nullptr)
            return false;
    }

    return true;
}
} // namespace norvo
