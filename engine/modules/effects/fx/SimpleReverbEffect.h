#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace norvo
{
// Algorithmic stereo reverb; wet and dry are one control.
class SimpleReverbEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        RoomSize,
        Damping,
        WetLevel,
        DryLevel,
        Width,
        FreezeMode,
        numParameters
    };

    SimpleReverbEffect (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Simple Reverb"; }
    juce::String getDescription() const override { return "a algorithmic reverb based on Freeverb."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    void voicesKilled() override { reverb.reset(); }
    bool hasTail() const override { return true; }
    bool isSuspendedOnSilence() const override { return true; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::Reverb::Parameters getParameters() const noexcept;

private:
    // Any thread writes the settings; the audio thread hands them to the reverb, which it alone
    // touches while it renders.
    std::array<std::atomic<float>, numParameters> values {};
    std::atomic<bool> settingsChanged { false };
    juce::Reverb reverb;
};
} // namespace norvo
