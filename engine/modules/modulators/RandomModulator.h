/*
 * Declares a voice-start modulator that owns a random generator and one lookup table with a
 * switch. The base class asks for a value per note, and the attribute and tree methods carry the
 * switch and the table's shape.
 */
#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/data/ExternalDataHolders.h"

namespace norvo
{
// A new uniform random value in [0, 1) for every note-on, optionally shaped by its table.
class RandomModulator : public VoiceStartModulator,
                        public LookupTableProcessor
{
public:
    enum Attribute
    {
        UseTable = 0,
        // Sizes the check against the attribute table in the source, so it has to stay last.
        numAttributes
    };

    RandomModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Random Modulator"; }
    juce::String getDescription() const override { return "Creates a random modulation value at voice start."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

    // The same seed gives the same sequence of draws, which makes a rendering repeatable.
    void setSeed (juce::int64 seed) { random.setSeed (seed); }

private:
    std::atomic<bool> useTable { false };

    // Touched only by the voice-start call.
    juce::Random random;
};
} // namespace norvo
