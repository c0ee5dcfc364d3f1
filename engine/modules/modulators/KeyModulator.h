/*
 * Declares a voice-start modulator whose result depends on the note number and on the one lookup
 * table it owns as a LookupTableProcessor.
 */
#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/data/ExternalDataHolders.h"

namespace norvo
{
// The note number through its table as a voice-start value.
class KeyModulator : public VoiceStartModulator,
                     public LookupTableProcessor
{
public:
    KeyModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Notenumber Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value based on the note-number."; }

    // There are no numbered attributes: reads give 0 and writes are ignored. The curve is the
    // state this class adds, and it travels through exportAsValueTree and restoreFromValueTree.
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

    // "C3" for 60, "C-2" for 0, empty above 127.
    static juce::String getNoteName (float normalisedNote);
};
} // namespace norvo
