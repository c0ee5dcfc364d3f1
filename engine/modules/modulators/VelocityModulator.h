#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/HeldDataPointer.h"

namespace norvo
{
// The note-on velocity as a voice-start value, optionally inverted, shaped by its table and
// mapped from a -100..0 dB scale to gain.
class VelocityModulator : public VoiceStartModulator,
                          public LookupTableProcessor
{
public:
    enum Attribute
    {
        Inverted = 0,
        UseTable,
        DecibelMode,
        numAttributes
    };

    VelocityModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Velocity Modulator"; }
    juce::String getDescription() const override
    {
        return "Creates a modulation value from the velocity of a incoming message.";
    }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

    void linkedDataChanged (ComplexDataType t, int index) override;

private:
    void takeTable();

    std::atomic<bool> inverted { false };
    std::atomic<bool> useTable { false };
    std::atomic<bool> decibelMode { false };
    // A script's link replaces it while other threads read it.
    HeldDataPointer<SampleLookupTable> table;
};
} // namespace norvo
