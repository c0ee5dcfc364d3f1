/*
 * Keeps the last tempo, play state and position, and passes changes on to the registered
 * listeners. Incoming values are first replaced by usable ones, then stored, then sent, so a
 * listener that joins later is given the same state from the stored copy. The list is packed into
 * the first numListeners slots of a fixed array, which holds weak references.
 */
#include "patchgraph/core/DllBoundaryTempoSyncer.h"

#include "engine/core/controller/TempoSyncer.h"

#include <cmath>

namespace plexo::Types
{
// Callers hold the lock, so the list keeps its length during the walk. A slot whose listener was
// deleted gives null and is skipped, not removed.
template <typename F>
void DllBoundaryTempoSyncer::forEachLiveListener (F&& f)
{
    for (int i = 0; i < numListeners; ++i)
        if (auto* l = listeners[(size_t) i].get())
            f (*l);
}

void DllBoundaryTempoSyncer::tempoChanged (double tempo)
{
    // Nodes divide by it: a tempo no host plays arrives as the one the instance would use.
    const auto newTempo = norvo::TempoSyncer::getUsableTempo (tempo);

    if (newTempo == bpm)
        return;

    const norvo::SpinReadWriteLock::ReadScope sl (lock);
    bpm = newTempo;
    forEachLiveListener ([newTempo] (norvo::TempoListener& l) { l.tempoChanged (newTempo); });
}

void DllBoundaryTempoSyncer::onTransportChange (bool shouldBePlaying, double position)
{
    const norvo::SpinReadWriteLock::ReadScope sl (lock);
    // Nodes resync to it: a position that is no number keeps the last one.
    const auto newPosition = std::isfinite (position) ? position : ppqPosition;

    // Compared after the replacement: a call with NaN and an unchanged play state gives the stored
    // position and ends here.
    if (shouldBePlaying == isPlaying && newPosition == ppqPosition)
        return;

    isPlaying = shouldBePlaying;
    ppqPosition = newPosition;
    forEachLiveListener ([shouldBePlaying, newPosition] (norvo::TempoListener& l) { l.onTransportChange (shouldBePlaying, newPosition); });
}

// Has no check for an equal position, since a resync to the same place must still reach the nodes.
void DllBoundaryTempoSyncer::onResync (double position)
{
    const norvo::SpinReadWriteLock::ReadScope sl (lock);
    const auto newPosition = std::isfinite (position) ? position : ppqPosition;
    ppqPosition = newPosition;
    forEachLiveListener ([newPosition] (norvo::TempoListener& l) { l.onResync (newPosition); });
}

juce::Result DllBoundaryTempoSyncer::registerItem (norvo::TempoListener* l)
{
    if (l == nullptr)
        return juce::Result::fail ("No tempo listener to add");

    double tempo, position;
    bool playing;

    {
        const norvo::SpinReadWriteLock::WriteScope sl (lock);

        for (int i = 0; i < numListeners; ++i)
            if (listeners[(size_t) i].get() == l)
                return juce::Result::ok();

        // Tested after the search, so a listener already in a full list still gets ok.
        if (numListeners == maxListeners)
            return juce::Result::fail ("A network relays the tempo to at most " + juce::String (maxListeners)
                                       + " nodes; this node gets no tempo or transport changes");

        listeners[(size_t) numListeners++] = l;
        tempo = bpm;
        playing = isPlaying;
        position = ppqPosition;
    }

    // Called with the copies once the write lock is released, so the listener's own code doesn't
    // run under it.
    l->tempoChanged (tempo);
    l->onTransportChange (playing, position);
    return juce::Result::ok();
}

void DllBoundaryTempoSyncer::removeTempoListener (norvo::TempoListener* l)
{
    const norvo::SpinReadWriteLock::WriteScope sl (lock);

    for (int i = numListeners; --i >= 0;)
    {
        auto* entry = listeners[(size_t) i].get();

        if (entry == nullptr || entry == l)
        {
            // The last entry fills the gap: removing B from A, B, C leaves A, C. Walking downwards
            // means the entry moved here was already checked.
            listeners[(size_t) i] = listeners[(size_t) (numListeners - 1)];
            listeners[(size_t) (numListeners - 1)] = nullptr;
            --numListeners;
        }
    }
}
} // namespace plexo::Types
