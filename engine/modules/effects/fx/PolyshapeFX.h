#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/WaveformBroadcaster.h"
#include "engine/modules/effects/VoiceEffectProcessor.h"
#include "engine/dsp/filters/FilterSubTypes.h"
#include "engine/dsp/Shapers.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace norvo
{
/** Shapes every voice on its own with a modulated drive, an optional bias, optional four-times
    oversampling and a DC filter per voice. The pre-gain is g + 1 as presets expect.
*/
class PolyshapeFX : public VoiceEffectProcessor,
                    public ProcessorWithStaticExternalData,
                    public WaveformBroadcaster
{
public:
    enum Parameters
    {
        Drive,
        Mode,
        Oversampling,
        Bias,
        numParameters
    };

    static constexpr int maxVoices = 256;
    static constexpr int displaySize = 512;

    PolyshapeFX (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~PolyshapeFX() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Polyshape FX"; }
    juce::String getDescription() const override { return "A polyphonic wave shaper."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // All the work is per voice.
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    // Audio thread.
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const NorvoEvent& e) override;

    bool getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise) override;

    // Under the audio lock: the curve shapers and the display take the linked table.
    void linkedDataChanged (ComplexDataType t, int index) override;

    // The latency a voice gets while oversampling is on.
    int getOversamplingLatency() const noexcept;

    const juce::StringArray& getModeNames() const noexcept { return modeNames; }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Oversampler = juce::dsp::Oversampling<float>;

    // Marks the waveform at the engine updater's ticks, as the modulated drive moves it. A builder
    // may delete the module on its thread: the module leaves the ticks first, which waits for
    // one under way on the message thread.
    struct DisplayRefresh : public PooledUIUpdater::SimpleTimer
    {
        DisplayRefresh (PolyshapeFX& p, PooledUIUpdater* u) : SimpleTimer (u, false), owner (p) {}
        ~DisplayRefresh() override { leave(); }
        void timerCallback() override { owner.triggerWaveformUpdate(); }

        PolyshapeFX& owner;
    };

    void process (int voiceIndex, float* l, float* r, int start, int n) noexcept;

    std::atomic<float> drive { 1.0f };
    std::atomic<int> mode { 1 };
    std::atomic<bool> oversampling { false };
    std::atomic<float> bias { 0.0f };

    shapers::ShaperArray shaperArray;
    shapers::TableShaper* curveShaper = nullptr;
    shapers::AsymmetricalTableShaper* asymmetricalShaper = nullptr;
    Table* shownCurve = nullptr; // the table whose edits the displays hear
    juce::StringArray modeNames;
    std::array<Ramp, maxVoices> driveRamps;

    // One per voice and a spare one, last, for the voices beyond them.
    std::vector<std::unique_ptr<Oversampler>> oversamplers;
    std::vector<MultiChannelFilter<SimpleOnePoleSubType>> dcFilters;

    std::array<float, displaySize> displayValues {};
    std::unique_ptr<DisplayRefresh> displayRefresh;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PolyshapeFX)
};
} // namespace norvo
