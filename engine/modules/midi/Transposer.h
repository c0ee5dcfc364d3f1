/*
 * Holds one whole-number amount in an atomic, so that setInternalAttribute can change it while
 * processNorvoEvent reads it on the audio thread without a lock.
 */
#pragma once

#include "engine/modules/midi/MidiProcessor.h"

#include <atomic>

namespace norvo
{

/** Transposes every note-on by a fixed number of semitones; note-offs find their voice by id. */
class Transposer : public MidiProcessor
{
public:
    Transposer (ProcessorModelHost* host, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Transposer"; }
    juce::String getDescription() const override { return "Transposes all midi note messages by the specified amount."; }

    float getAttribute (int) const override { return (float) transposeAmount.load (std::memory_order_relaxed); }
    void setInternalAttribute (int index, float newValue) override
    {
        // NaN and infinity leave the old amount in place, as converting either to int is
        // undefined. The limit comes before the cast because the int must be able to hold the
        // value.
        if (std::isfinite (newValue))
            transposeAmount.store ((int) limitToRange (index, newValue), std::memory_order_relaxed);
    }

    /** Audio thread. */
    void processNorvoEvent (NorvoEvent& e) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    std::atomic<int> transposeAmount { 0 };
};

} // namespace norvo
