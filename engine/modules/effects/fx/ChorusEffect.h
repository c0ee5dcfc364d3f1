/*
 * Holds the state of a two-channel chorus: setters leave raw values and flags in atomics, and the
 * next audio block turns them into the plain sweep numbers it reads for every sample.
 */
#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"

#include <array>
#include <atomic>

namespace norvo
{
/** Short modulated delay with feedback per channel, swept by a parabolic oscillator. */
class ChorusEffect : public MasterEffectProcessor
{
public:
    // The order is that of the attribute table and of values, which are both indexed by it.
    enum Parameters
    {
        Rate,
        Width,
        Feedback,
        Delay,
        numParameters
    };

    // Must stay a power of two: positions are wrapped with bufferSize - 1 as a bit mask.
    static constexpr int bufferSize = 2048;
    // Share of the delayed signal; the input keeps the remaining 0.53.
    static constexpr float wet = 0.47f;

    ChorusEffect (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Chorus"; }
    juce::String getDescription() const override { return "A simple chorus effect."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

private:
    void updateDerived() noexcept;
    void clearLines() noexcept;

    // Any thread writes the settings; the audio thread alone derives the sweep from them.
    std::array<std::atomic<float>, numParameters> values {};
    std::atomic<bool> settingsChanged { false }, restartSweep { false };
    float phaseIncrement = 0.0f, baseDelay = 0.0f, modDepth = 0.0f, feedbackFactor = 0.0f;
    std::array<std::array<float, bufferSize>, 2> lines {};
    int writePosition = 0;
    // Runs from -1 to 1 and wraps by 2.
    float phase = 0.0f;
    // The latest delayed sample of each channel, fed back into its line at the next sample.
    float last[2] = { 0.0f, 0.0f };
};
} // namespace norvo
