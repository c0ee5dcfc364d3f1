#pragma once

#include "engine/core/processors/Chain.h"
#include "engine/modules/effects/VoiceEffectProcessor.h"
#include "engine/dsp/filters/FilterBank.h"
#include "engine/modules/effects/filters/FilterEffect.h"

#include <atomic>

namespace norvo
{
/** The filter module: one of eighteen modes with frequency, gain, bipolar-frequency and Q
    modulation. While a chain holds voice modulators every voice has its own filter; otherwise
    the sum is filtered once, for as long as voices play and 32 blocks after. In a chain that
    renders its voice effects monophonically the sum is filtered every block.
*/
class PolyFilterEffect : public VoiceEffectProcessor, public FilterEffect, public Chain::Handler::Listener
{
public:
    enum Parameters
    {
        Gain,
        Frequency,
        Q,
        Mode,
        Quality,
        BipolarIntensity,
        numParameters
    };

    enum InternalChains
    {
        FrequencyChain,
        GainChain,
        BipolarFrequencyChain,
        QChain,
        numInternalChains
    };

    static constexpr int tailBlocks = 32;

    /** Cuts ranges into chunks on a 64-sample grid that runs on across calls. */
    struct ChunkGrid
    {
        int next (int remaining) noexcept;

        int offset = 0;
    };

    PolyFilterEffect (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~PolyFilterEffect() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Filter"; }
    juce::String getDescription() const override { return "The filter module of NORVO."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // Audio thread.
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const NorvoEvent& e) override;

    // Message thread.
    void chainChanged (int eventType, Processor* p) override;
    FilterDataObject::CoefficientData getDisplayCoefficients() override;

    // The curve of a mode as the display shows it; zero beyond the modes.
    static FilterDataObject::CoefficientData makeDisplayCoefficients (int mode, double frequency, double q,
                                                                      double gainFactor, double sampleRate);

    bool isPolyphonic() const noexcept { return polyphonic.load(); }
    const FilterBank& getVoiceBank() const noexcept { return voiceBank; }
    const FilterBank& getMonoBank() const noexcept { return monoBank; }

private:
    struct ModulationValues
    {
        FilterRenderData toRenderData (juce::AudioSampleBuffer& buffer, int voiceIndex, int startSample,
                                       int numSamples) const noexcept;

        double frequency = 1.0;
        double bipolar = 0.0;
        double gain = 1.0;
        double q = 1.0;
    };

    ModulationValues getModulationValues (int sample, bool forVoice) noexcept;
    void updateDisplay (FilterBank& bank, const ModulationValues& m) noexcept;
    FilterDataObject::CoefficientData getDisplayCoefficients (const FilterBank& bank) const;
    void applyToBanks (int index);
    bool chainsHoldVoiceModulators (const Processor* leaving) const;

    // Held while the mode is set or the chains are followed: the mode kept here and the banks'
    // come from one call.
    juce::CriticalSection settingLock;

    bool tailActive = false;
    int tailCount = 0;
    ChunkGrid grid;
    std::atomic<bool> polyphonic { false };
    std::atomic<int> mode { 6 };
    std::atomic<float> frequency { 20000.0f };
    std::atomic<float> q { 1.0f };
    std::atomic<float> gainDb { 0.0f };
    std::atomic<int> quality { 256 };
    std::atomic<float> bipolarIntensity { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> intensitySmoother;
    FilterBank voiceBank;
    FilterBank monoBank { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PolyFilterEffect)
};
} // namespace norvo
