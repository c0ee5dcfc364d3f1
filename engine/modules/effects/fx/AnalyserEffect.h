#pragma once

#include "engine/data/ExternalDataHolders.h"
#include "engine/data/HeldDataPointer.h"
#include "engine/modules/effects/MasterEffectProcessor.h"

#include <atomic>

namespace norvo
{
class SimpleRingBuffer;

// Leaves the audio untouched and copies every block into a display ring buffer for a
// goniometer, an oscilloscope or a spectrum.
class AnalyserEffect : public MasterEffectProcessor, public ProcessorWithStaticExternalData
{
public:
    enum Parameters
    {
        PreviewType,
        BufferSize,
        numParameters
    };

    AnalyserEffect (ProcessorModelHost* mc, const juce::String& id);
    ~AnalyserEffect() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Analyser"; }
    juce::String getDescription() const override { return "A audio analysis module"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    // The audio thread, or the thread that links the buffer.
    SimpleRingBuffer* getRingBuffer() const noexcept { return ringBuffer.get(); }

    // Under the audio lock: a linked display buffer is written from then on.
    void linkedDataChanged (ComplexDataType t, int index) override;

private:
    // A script's link replaces it while the attributes read it on other threads.
    HeldDataPointer<SimpleRingBuffer> ringBuffer;
    // Chosen by scripts and read by the interface and the host on their threads.
    std::atomic<int> previewType { 1 };
};
} // namespace norvo
