#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/HeldDataPointer.h"

namespace norvo
{
// One slider per note number (128, 0..1): the slider of the note is the voice-start value.
// Attribute i reads and sets slider i.
class ArrayModulator : public VoiceStartModulator,
                       public SliderPackProcessor
{
public:
    static constexpr int numNotes = 128;

    ArrayModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Array Modulator"; }
    juce::String getDescription() const override
    {
        return "Creates a modulation signal from an array (note-number based).";
    }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

    void linkedDataChanged (ComplexDataType t, int index) override;

private:
    void takePack();

    // 0 outside the pack.
    static float getSliderValue (const SliderPackData& pack, int index);

    // A script's link replaces it while other threads read it.
    HeldDataPointer<SliderPackData> pack;
};
} // namespace norvo
