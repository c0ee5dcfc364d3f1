#pragma once

#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/effects/MonophonicEffectProcessor.h"
#include "engine/modules/effects/VoiceEffectProcessor.h"

#include <array>
#include <atomic>
#include <vector>

namespace norvo
{
// Up to 16 resonant peak filters on a note's fundamental and its harmonics, each channel with
// its own state. Harmonics at or above 0.49 times the rate are left out.
class HarmonicBandSet
{
public:
    static constexpr int maxBands = 16;

    void setSampleRate (double rate) noexcept { sampleRate = rate; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Limits the bands to 1 .. 16 and clears their state.
    void setBandCount (int count) noexcept;
    int getBandCount() const noexcept { return maxBandCount; }

    // Retunes every active band.
    void setQ (double newQ) noexcept;

    void tune (double fundamentalHz) noexcept;
    double getFundamental() const noexcept { return fundamental; }
    int getNumActiveBands() const noexcept { return activeBands; }

    // Recomputes a band only when its gain changed.
    void setBandGain (int index, float db) noexcept;

    void process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

private:
    struct Band
    {
        void updateCoefficients() noexcept;
        float processSample (float x, int channel) noexcept;

        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, m1 = 0.0f, A = 1.0f, sqrtA = 1.0f;
        std::array<float, 2> ic1 {}, ic2 {};
        float g = 0.0f, k = 0.0f, q = 1.0f, gainDb = 0.0f;
    };

    void clearStates() noexcept;

    int maxBandCount = maxBands;
    int activeBands = 0;
    double q = 12.0;
    double sampleRate = 44100.0;
    double fundamental = 0.0;
    std::array<Band, maxBands> bands;
};

// What both harmonic filters share: the A, B and mix packs, the band count, Q, crossfade and
// transposition, handed to the audio thread through atomics.
class BaseHarmonicFilter : public SliderPackProcessor
{
public:
    enum Parameters
    {
        NumFilterBands,
        QFactor,
        Crossfade,
        SemiToneTranspose,
        numParameters
    };

    explicit BaseHarmonicFilter (ControlledObject& controlled);

    // Writes the crossfaded gains into the mix pack when the value changed. The audio thread
    // passes false: while another thread edits the mix pack it is left to the next block.
    void setCrossfadeValue (double x, bool mayWait = true);

protected:
    static int bandCountForIndex (int index) noexcept { return 1 << index; }

    float getHarmonicAttribute (int index) const;
    bool setHarmonicAttribute (int index, float value);
    void exportHarmonicState (juce::ValueTree& v) const;
    void restoreHarmonicState (Processor& p, const juce::ValueTree& v);

    // Audio thread: applies changed band counts and Q, then the gains of the crossfade c.
    void prepareBandSet (HarmonicBandSet& set, float c) noexcept;

    // Audio thread.
    void tuneBandSet (HarmonicBandSet& set, const NorvoEvent& e) noexcept;

    std::atomic<int> bandIndex { 0 };
    std::atomic<double> q { 12.0 };
    std::atomic<float> crossfade { 0.5f };
    std::atomic<int> transpose { 0 };
};

class HarmonicFilter : public VoiceEffectProcessor, public BaseHarmonicFilter
{
public:
    HarmonicFilter (ProcessorModelHost* mc, const juce::String& id, int numVoices);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Harmonic Filter"; }
    juce::String getDescription() const override
    {
        return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note";
    }

    float getAttribute (int index) const override { return getHarmonicAttribute (index); }
    void setInternalAttribute (int index, float newValue) override;

    using Processor::getChildProcessor;
    Processor* getChildProcessor (int) override { return modChains.getChain (0); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return true; }

    // Audio thread.
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const NorvoEvent& e) override;

    // Voice indices beyond the voice sets use the spare one.
    const HarmonicBandSet& getBandSet (int voiceIndex) const noexcept;

private:
    HarmonicBandSet& bandSetFor (int voiceIndex) noexcept;

    std::vector<HarmonicBandSet> bandSets; // one per voice, then the spare one
};

class HarmonicMonophonicFilter : public MonophonicEffectProcessor, public BaseHarmonicFilter
{
public:
    HarmonicMonophonicFilter (ProcessorModelHost* mc, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Harmonic Filter Monophonic"; }
    juce::String getDescription() const override
    {
        return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last "
               "played note";
    }

    float getAttribute (int index) const override { return getHarmonicAttribute (index); }
    void setInternalAttribute (int index, float newValue) override;

    using Processor::getChildProcessor;
    Processor* getChildProcessor (int) override { return modChains.getChain (0); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return true; }

    // Audio thread: a note-on tunes the bands to its note.
    void handleNorvoEvent (const NorvoEvent& e) override;
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    const HarmonicBandSet& getBandSet() const noexcept { return bandSet; }

private:
    HarmonicBandSet bandSet;
};
} // namespace norvo
