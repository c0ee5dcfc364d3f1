/*
 * Declares a stereo utility effect whose parameters are atomics, written by the attribute setter
 * and read while audio is processed. One gain ramp and one delay line per channel, together with
 * the smoothed balance, carry the signal state from block to block.
 */
#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/dsp/FadingDelayLine.h"

#include <atomic>

namespace norvo
{
/** Smooth gain changes, a static delay, stereo width, balance and polarity, the first four with
    their own modulation chains.
*/
class GainEffect : public MasterEffectProcessor
{
public:
    // These values index getAttribute() and setInternalAttribute(), and the attribute table has
    // one row for each.
    enum Parameters
    {
        Gain,
        Delay,
        Width,
        Balance,
        InvertPolarity,
        numParameters
    };

    enum InternalChains
    {
        GainChain,
        DelayChain,
        WidthChain,
        BalanceChain,
        numInternalChains
    };

    // The longest delay is one sample less than this.
    static constexpr int delayRingSize = 16384;

    GainEffect (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Simple Gain"; }
    juce::String getDescription() const override
    {
        return "A utility effect that allows smooth gain changes, static delays and panning.";
    }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    // Both lines are given the same length, so the first one speaks for both.
    int getDelaySamples() const noexcept { return delayLines[0].getDelay(); }

private:
    void setChainTexts();
    void setDelaySamples (int samples) noexcept;
    float chainValue (int chain) const noexcept;

    std::atomic<bool> invertPolarity { false };
    // Linear factor, where 1 is 0 dB.
    std::atomic<float> gain { 1.0f };
    // In milliseconds, before modulation and before the limit of the ring.
    std::atomic<float> delay { 0.0f };
    std::atomic<float> balance { 0.0f };
    // Ratio, where 1 is the 100% of the parameter and leaves the signal as it is.
    std::atomic<float> width { 1.0f };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamps[2];
    // Belongs to the audio processing and trails the balance parameter.
    float smoothedBalance = 0.0f;
    float balanceCoefficient = 0.0f;
    FadingDelayLine<delayRingSize> delayLines[2];
};
} // namespace norvo
