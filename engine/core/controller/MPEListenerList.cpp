#include "engine/core/controller/MPEListenerList.h"

namespace norvo
{
void MPEListenerList::addListener(Listener* l)
{
    if (l == nullptr)
        return;

    {
        const juce::ScopedLock sl(listenerLock);

        if (!listeners.contains(l))
            listeners.add(l);
    }

    l->mpeModeChanged(isMpeEnabled());
}

void MPEListenerList::removeListener(Listener* l)
{
    const juce::ScopedLock sl(listenerLock);
    listeners.removeIf([l](const auto& w) { return w.get() == l || (l == nullptr && w.get() == nullptr); });
}

int MPEListenerList::getNumListeners() const
{
    const juce::ScopedLock sl(listenerLock);
    return listeners.size();
}
} // namespace norvo
