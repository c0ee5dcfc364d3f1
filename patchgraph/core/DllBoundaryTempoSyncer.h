#pragma once

#include "engine/core/controller/GlobalRoutingSlots.h"
#include "engine/core/controller/TempoListener.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"

#include <array>

namespace plexo::Types
{
/** The modulation output of a network: the last value a modulation-output node wrote and
    whether it changed since it was read. */
struct ModValue
{
    void setModValue (float v) noexcept
    {
        value = v;
        changed = true;
    }

    // Hands out the value once per change.
    bool getChangedValue (double& v) noexcept
    {
        if (! changed)
            return false;

        changed = false;
        v = value;
        return true;
    }

    bool changed = false;
    float value = 0.0f;
};

using EventDataBroadcaster = norvo::EventDataBroadcaster;

/** Relays the host tempo and transport from the main controller to the nodes of one network.
    The calls come on the thread that calls the controller's tempo listeners and walk the list
    under the read side of the syncer's lock; adding and removing nodes take its write side. */
class DllBoundaryTempoSyncer : public norvo::TempoListener
{
public:
    static constexpr int maxListeners = 256;

    DllBoundaryTempoSyncer() = default;
    ~DllBoundaryTempoSyncer() override = default;

    void tempoChanged (double newTempo) override;
    void onTransportChange (bool isPlaying, double ppqPosition) override;
    void onResync (double ppqPosition) override;

    // Adds a node and brings it up to date with the present tempo and transport. A listener that
    // is there already is kept once; a full list refuses the listener and says so.
    juce::Result registerItem (norvo::TempoListener* l);

    // Replaces the listener's entry by the last one and drops entries whose listener is gone.
    void removeTempoListener (norvo::TempoListener* l);

    int getNumListeners() const noexcept { return numListeners; }

    double bpm = 120.0;
    bool isPlaying = false;
    double ppqPosition = 0.0;

    // The owner's modulation output, where modulation-output nodes find their target while
    // they are prepared; null when the owner has none.
    ModValue* modValue = nullptr;

    // The instance's event-data broadcaster, set by the network once the instance has a
    // routing manager.
    EventDataBroadcaster* routing = nullptr;

    // The instance's event-data table, set together with the broadcaster.
    norvo::EventDataTable* eventData = nullptr;

private:
    template <typename F>
    void forEachLiveListener (F&& f);

    norvo::SpinReadWriteLock lock { true };
    std::array<juce::WeakReference<norvo::TempoListener>, maxListeners> listeners;
    int numListeners = 0;
};
} // namespace plexo::Types
