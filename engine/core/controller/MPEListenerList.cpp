#include "engine/core/controller/MPEListenerList.h"

#include "engine/core/controller/MainController.h"

#include <optional>

namespace norvo
{
MPEListenerList::Listener::~Listener()
{
    if (auto* list = followedList.get())
        list->removeListener (this);

    masterReference.clear();
}

void MPEListenerList::Listener::followMpeData (MainController* mc)
{
    followedList = mc != nullptr ? mc->getMPEData() : nullptr;

    if (auto* list = followedList.get())
        list->addListener (this);
}

void MPEListenerList::addListener (Listener* l)
{
    if (l == nullptr)
        return;

    {
        const juce::ScopedLock sl (listenerLock);

        if (! listeners.contains (l))
            listeners.add (l);
    }

    l->mpeModeChanged (isMpeEnabled());
}

void MPEListenerList::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeIf ([l] (const auto& w) { return w.get() == l || (l == nullptr && w.get() == nullptr); });
    }

    if (l != nullptr)
        calls.waitUntilLeft (l, "MPE data");
}

void MPEListenerList::setMpeMode (bool shouldBeOn)
{
    if (enabled.exchange (shouldBeOn) == shouldBeOn)
        return;

    callListeners ([shouldBeOn] (Listener& l) { l.mpeModeChanged (shouldBeOn); });
}

void MPEListenerList::sendAmountChangeMessage() const
{
    callListeners ([] (Listener& l) { l.mpeModulatorAmountChanged(); });
}

int MPEListenerList::getNumListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

void MPEListenerList::callListeners (const std::function<void (Listener&)>& f, const Listener* except) const
{
    juce::Array<juce::WeakReference<Listener>> copy;

    {
        const juce::ScopedLock sl (listenerLock);
        copy = listeners;
    }

    // Each call is checked and counted under the lock, so a removal waits for it instead of
    // returning into it.
    for (auto& w : copy)
    {
        auto* l = w.get();

        if (l == nullptr || l == except)
            continue;

        std::optional<ListenerCalls::Call> call;

        {
            const juce::ScopedLock sl (listenerLock);
            call.emplace (calls, l, listeners.contains (l));
        }

        if (call->entered())
            f (*l);
    }
}
} // namespace norvo
