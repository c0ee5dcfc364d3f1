/*
 * Keeps a weak list of MPE listeners and tells them of mode and modulator changes. A call goes out
 * from a snapshot taken under the list's lock, and removal takes the entry out first, then waits
 * for calls still running. Listeners that registered through followMpeData() leave the list in
 * their destructor.
 */
#include "engine/core/controller/MPEListenerList.h"

#include "engine/core/controller/MainController.h"

#include <vector>

namespace norvo
{
MPEListenerList::Listener::~Listener()
{
    if (auto* list = followedList.get())
        list->removeListener (this);

    // Cleared only after the removal, which finds the entry by its pointer: a cleared reference
    // reads as null and would not match.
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

    // Read after listing, so a mode switched in between is not missed.
    l->mpeModeChanged (isMpeEnabled());
}

void MPEListenerList::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeIf ([l] (const auto& w) { return w.get() == l || (l == nullptr && w.get() == nullptr); });
    }

    // Waits with the lock released, as the running call may itself need it to add or remove
    // listeners.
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
    // Counts entries whose listener is gone until removeListener (nullptr) drops them.
    return listeners.size();
}

void MPEListenerList::callListeners (const std::function<void (Listener&)>& f, const Listener* except) const
{
    std::vector<Listener*> listed;

    {
        const juce::ScopedLock sl (listenerLock);

        for (auto& w : listeners)
            if (auto* l = w.get(); l != nullptr && l != except)
                listed.push_back (l);
    }

    // Each call is checked and counted under the lock, so a removal waits for it instead of
    // returning into it.
    callEachStillListed (
        listed,
        [this] (auto&& g) {
            const juce::ScopedLock sl (listenerLock);
            g();
        },
        [this] (Listener* l) { return listeners.contains (l); }, calls, f, [] { return true; });
}
} // namespace norvo
