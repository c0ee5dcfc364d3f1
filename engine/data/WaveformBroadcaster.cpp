#include "engine/data/WaveformBroadcaster.h"

namespace norvo
{
WaveformBroadcaster::Updater::Updater (WaveformBroadcaster& b) : owner (b)
{
    startTimer (30);
}

WaveformBroadcaster::Updater::~Updater()
{
    stopTimer();
}

void WaveformBroadcaster::Updater::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    // A moving play position changes no shape; it comes every block and would redraw for nothing.
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayPosition)
        owner.triggerWaveformUpdate();
}

void WaveformBroadcaster::Updater::timerCallback()
{
    if (! owner.updatePending.exchange (false))
        return;

    for (int i = owner.listeners.size(); --i >= 0;)
        if (auto* l = owner.listeners[i].get())
            l->waveformChanged (owner);
}

WaveformBroadcaster::WaveformBroadcaster() : updater (std::make_unique<Updater> (*this))
{
}

WaveformBroadcaster::~WaveformBroadcaster() = default;

void WaveformBroadcaster::connectToData (ComplexDataUIUpdaterBase* data)
{
    if (data != nullptr)
        data->addEventListener (updater.get());
}

void WaveformBroadcaster::disconnectFromData (ComplexDataUIUpdaterBase* data)
{
    if (data != nullptr)
        data->removeEventListener (updater.get());
}

void WaveformBroadcaster::addWaveformListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void WaveformBroadcaster::removeWaveformListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
    listeners.removeAllInstancesOf (nullptr);
}
} // namespace norvo
