#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"

#include <array>
#include <cmath>
#include <atomic>

namespace norvo
{
/** Six first-order all-pass stages per channel with feedback; the corner sweeps between two
    frequencies under the "Phase Modulation" chain.
*/
class PhaseFX : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Frequency1,
        Frequency2,
        Feedback,
        Mix,
        numParameters
    };

    PhaseFX (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Phase FX"; }
    juce::String getDescription() const override { return "A general purpose phase effect used for phasers."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }
    bool isSuspendedOnSilence() const override { return true; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

private:
    struct Phaser
    {
        std::array<float, 6> states {};
        float lastOutput = 0.0f;

        // Audio thread.
        float process (float input, float a, float feedback) noexcept
        {
            float x = input + lastOutput * feedback;

            // A sample that is no number would stay in the states and the feedback for good.
            if (! std::isfinite (x))
                x = 0.0f;

            for (auto& s : states)
            {
                const float y = s - a * x;
                s = a * y + x;
                x = y;
            }

            lastOutput = x;
            return x;
        }

        void reset() noexcept
        {
            states.fill (0.0f);
            lastOutput = 0.0f;
        }
    };

    // Any thread writes the settings; the audio thread alone moves the glides towards them.
    std::array<std::atomic<float>, numParameters> values {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> frequencies[2];
    Phaser phasers[2];
    double preparedRate = 0.0;
};
} // namespace norvo
