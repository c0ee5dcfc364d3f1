#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"

#include <atomic>

namespace norvo
{
/** Rational soft clipping with input and output gain and a dry/wet mix; the amount follows a
    time-variant modulation chain.
*/
class SaturatorEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Saturation,
        WetAmount,
        PreGain,
        PostGain,
        numParameters
    };

    SaturatorEffect (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Saturator"; }
    juce::String getDescription() const override { return "Applies a simple saturation effect"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool hasTail() const override { return false; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    // The curve factor for an amount; amounts are limited to 0 .. 0.999 so 1 + k|g| stays above 0.
    static float curveFactor (float amount) noexcept;

private:
    std::atomic<float> saturation { 0.0f };
    std::atomic<float> wet { 1.0f };
    std::atomic<float> preGain { 1.0f };
    std::atomic<float> postGain { 1.0f };
};
} // namespace norvo
