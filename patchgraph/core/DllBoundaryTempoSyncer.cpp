#include "patchgraph/core/DllBoundaryTempoSyncer.h"

namespace plexo::Types
{
template <typename F>
void DllBoundaryTempoSyncer::forEachLiveListener (F&& f)
{
    for (int i = 0; i < numListeners; ++i)
        if (auto* l = listeners[(size_t) i].get())
            f (*l);
}

void DllBoundaryTempoSyncer::tempoChanged (double newTempo)
{
    if (newTempo == bpm)
        return;

    const norvo::SpinReadWriteLock::ReadScope sl (lock);
    bpm = newTempo;
    forEachLiveListener ([newTempo] (norvo::TempoListener& l) { l.tempoChanged (newTempo); });
}

void DllBoundaryTempoSyncer::onTransportChange (bool shouldBePlaying, double newPosition)
{
    const norvo::SpinReadWriteLock::ReadScope sl (lock);

    if (shouldBePlaying == isPlaying && newPosition == ppqPosition)
        return;

    isPlaying = shouldBePlaying;
    ppqPosition = newPosition;
    forEachLiveListener ([shouldBePlaying, newPosition] (norvo::TempoListener& l) { l.onTransportChange (shouldBePlaying, newPosition); });
}

void DllBoundaryTempoSyncer::onResync (double newPosition)
{
    const norvo::SpinReadWriteLock::ReadScope sl (lock);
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

        if (numListeners == maxListeners)
            return juce::Result::fail ("A network relays the tempo to at most " + juce::String (maxListeners)
                                       + " nodes; this node gets no tempo or transport changes");

        listeners[(size_t) numListeners++] = l;
        tempo = bpm;
        playing = isPlaying;
        position = ppqPosition;
    }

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
            listeners[(size_t) i] = listeners[(size_t) (numListeners - 1)];
            listeners[(size_t) (numListeners - 1)] = nullptr;
            --numListeners;
        }
    }
}
} // namespace plexo::Types
