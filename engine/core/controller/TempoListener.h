#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** Follows the master clock. Every call comes on the audio thread while the audio lock is held,
    except the first update when it registers. Held by weak reference: a listener that went
    away without removing itself is skipped. */
class TempoListener
{
public:
    virtual ~TempoListener() = default;

    virtual void tempoChanged (double newTempo) {}
    virtual void onTransportChange (bool isPlaying, double ppqPosition) {}
    virtual void onResync (double ppqPosition) {}
    virtual void onSignatureChange (int numerator, int denominator) {}

    // Pulse listeners only.
    virtual void onBeatChange (int beatIndex, bool isNewBar) {}
    virtual void onGridChange (int gridIndex, juce::uint16 timestamp, bool firstGridEventInPlayback) {}

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TempoListener)
};
} // namespace norvo
