#pragma once

#include "engine/core/controller/TempoListener.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/dsp/FadingDelayLine.h"

#include <atomic>

namespace norvo
{
/** Stereo feedback delay; with tempo sync the times are note values of the host tempo. */
class DelayEffect : public MasterEffectProcessor, public TempoListener
{
public:
    enum Parameters
    {
        DelayTimeLeft,
        DelayTimeRight,
        FeedbackLeft,
        FeedbackRight,
        LowPassFreq,
        HiPassFreq,
        Mix,
        TempoSync,
        numParameters
    };

    static constexpr int ringSize = 65536;

    DelayEffect (ProcessorModelHost* mc, const juce::String& id);
    ~DelayEffect() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Delay"; }
    juce::String getDescription() const override { return "A stereo delay effect"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    void voicesKilled() override;
    bool hasTail() const override { return true; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void tempoChanged (double newTempo) override;

    int getDelaySamples (int channel) const noexcept { return lines[channel].getDelay(); }

    // The note index whose time at the tempo is nearest to the milliseconds.
    static int getTempoIndexForTime (double bpm, double milliseconds) noexcept;
    static double getSyncedTime (double bpm, int index) noexcept;

private:
    void updateDelayTimes() noexcept;
    double getTempo() const noexcept;

    float timeMs[2] = { 300.0f, 250.0f };
    int tempoIndex[2] = { 6, 5 };
    std::atomic<float> feedback[2] = { 0.3f, 0.3f };
    float lowPassFreq = 20000.0f;
    float hiPassFreq = 40.0f;
    std::atomic<float> mix { 0.5f };
    bool tempoSync = true;
    // The first block after construction passes untouched. Audio thread only.
    bool skipNextBlock = true;
    FadingDelayLine<ringSize> lines[2];
};
} // namespace norvo
