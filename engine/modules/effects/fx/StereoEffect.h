#pragma once

#include "engine/modules/effects/VoiceEffectProcessor.h"

#include <atomic>

namespace norvo
{
/** Pans every voice by its own pan modulation, then narrows or widens the summed stereo signal. */
class StereoEffect : public VoiceEffectProcessor
{
public:
    enum Parameters
    {
        Pan,
        Width,
        numParameters
    };

    StereoEffect (ProcessorModelHost* mc, const juce::String& id, int numVoices);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Stereo FX"; }
    juce::String getDescription() const override { return "A polyphonic stereo panner."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool hasTail() const override { return false; }

    // Audio thread: the width pass over the summed signal.
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    // Audio thread: the pan pass of one voice.
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

private:
    std::atomic<float> width { 1.0f };
    std::atomic<float> pan { 1.0f }; // (Pan + 100) / 200
    JUCE_DECLARE_WEAK_REFERENCEABLE (StereoEffect)
};
} // namespace norvo
