#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/dsp/SimpleDynamics.h"

#include <atomic>

namespace norvo
{
/** Gate, compressor and limiter in series on a stereo pair, each with its own switch and gain
    meter; switching the limiter while audio runs crossfades over one block. No sample leaves
    the running limiter above its threshold (before its make-up), at any sample rate.
*/
class DynamicsEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        GateEnabled,
        GateThreshold,
        GateAttack,
        GateRelease,
        GateReduction,
        CompressorEnabled,
        CompressorThreshold,
        CompressorRatio,
        CompressorAttack,
        CompressorRelease,
        CompressorReduction,
        CompressorMakeup,
        LimiterEnabled,
        LimiterThreshold,
        LimiterAttack,
        LimiterRelease,
        LimiterReduction,
        LimiterMakeup,
        numParameters
    };

    DynamicsEffect (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Dynamics"; }
    juce::String getDescription() const override
    {
        return "A general purpose dynamics processor based on chunkware's SimpleCompressor";
    }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    int getLimiterLookahead() const noexcept { return limiter.getHold(); }

private:
    void updateMakeupGains() noexcept;
    void runLimiter (float* l, float* r, int numSamples) noexcept;

    dsp::SimpleGate gate;
    dsp::SimpleCompressor compressor;
    dsp::SimpleLimiter limiter;

    std::atomic<bool> gateEnabled { false }, compressorEnabled { false }, limiterEnabled { false };
    std::atomic<bool> limiterSwitched { false };
    std::atomic<bool> compressorMakeup { false }, limiterMakeup { false };
    std::atomic<float> gateGain { 0.0f }, limiterGain { 0.0f }, compressorGain { 0.0f };
    // Set by any thread's setter, read by the audio thread once per block.
    std::atomic<float> compressorMakeupGain { 1.0f };
    std::atomic<float> limiterMakeupGain { 1.0f };

    juce::AudioSampleBuffer switchBuffer { 2, 0 };
};
} // namespace norvo
