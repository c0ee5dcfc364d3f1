#pragma once

#include "engine/data/ExternalDataHolders.h"
#include "engine/data/WaveformBroadcaster.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/dsp/SimpleDynamics.h"
#include "engine/dsp/Shapers.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

namespace norvo
{
/** A stereo waveshaper: input filters, gain, bias, an input limiter, optional oversampling and
    bit reduction, a DC filter, automatic gain compensation and a dry/wet mix. The dry path is
    delayed by the oversampler's latency.
*/
class ShapeFX : public MasterEffectProcessor, public LookupTableProcessor, public WaveformBroadcaster
{
public:
    enum Parameters
    {
        BiasLeft,
        BiasRight,
        HighPass,
        LowPass,
        Mode,
        Oversampling,
        Gain,
        Reduce,
        Autogain,
        LimitInput,
        Drive,
        Mix,
        BypassFilters,
        numParameters
    };

    static constexpr int maxOversamplingFactor = 16;
    static constexpr int displaySize = 512;

    ShapeFX (ProcessorModelHost* mc, const juce::String& id);
    ~ShapeFX() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Shape FX"; }
    juce::String getDescription() const override { return "A general purpose waveshaper effect. "; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    bool getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise) override;

    // Under the audio lock: the curve shaper and the display take the linked table.
    void linkedDataChanged (ComplexDataType t, int index) override;

    // The samples by which the wet path lags behind the input at the base rate.
    int getLatencySamples() const noexcept { return latency.load(); }

    const juce::StringArray& getModeNames() const noexcept { return modeNames; }

private:
    // Second-order Butterworth section for both channels; coefficients change under its lock.
    struct Butterworth
    {
        void setHighPass (double f, double rate) noexcept;
        void setLowPass (double f, double rate) noexcept;
        void clear() noexcept;

        // The two channels side by side, so that their recursions overlap.
        void process (float* l, float* r, int n) noexcept;

        juce::SpinLock lock;
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        std::array<float, 2> s1 {}, s2 {};
        bool active = false;
    };

    // One-pole smoother of an atomically handed-over target.
    struct OnePoleSmoother
    {
        void prepare (double rate, double ms) noexcept;
        void apply (float* l, float* r, int n) noexcept;

        std::atomic<float> target { 1.0f };
        float previous = 1.0f, e = 0.0f;
        bool active = false;
    };

    // Delays the dry copy by the wet path's latency, crossfading when the latency changes.
    struct LatencyDelay
    {
        static constexpr int size = 1024;

        void setDelay (int samples) noexcept;
        void process (float* d, int n) noexcept;
        void startCrossfade (int samples) noexcept;

        juce::SpinLock lock;
        int delay = 0, pending = 0, read = 0, oldRead = 0, write = 0, counter = -1;
        std::array<float, size> ring {};
    };

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void updateGainAndAutogain();
    void updateOversampling();
    void updateFilters();
    void updateDisplay();
    void process (float* l, float* r, int numSamples) noexcept;
    void reduceBits (float* l, float* r, int numSamples) noexcept;
    static void applyRamp (Ramp& ramp, float* d, int n) noexcept;

    /** The gain the shaper's input gets: Gain, then Drive on top. */
    float getShaperInputGain() const noexcept { return gain.load() * driveGain.load(); }

    struct TableUpdater : public Table::Listener
    {
        explicit TableUpdater (ShapeFX& p) : parent (p) {}
        void graphHasChanged (int) override { parent.updateDisplay(); }

        ShapeFX& parent;
    };

    std::atomic<float> biasLeft { 0.0f }, biasRight { 0.0f }, highPass { 20.0f }, lowPass { 20000.0f };
    std::atomic<int> mode { 1 };
    int factor = 1; // message thread
    std::atomic<float> gain { 1.0f };
    std::atomic<float> reduce { 0.0f };
    std::atomic<bool> autogain { true }, limitInput { true }, bypassFilters { false };
    std::atomic<float> drive { 0.0f }; // decibels, as set
    std::atomic<float> driveGain { 1.0f };
    std::atomic<float> mix { 1.0f };
    std::atomic<float> autogainValue { 1.0f };
    std::atomic<int> latency { 0 };

    shapers::ShaperArray shaperArray;
    shapers::TableShaper* curveShaper = nullptr;
    Table* shownCurve = nullptr; // the table whose edits the display hears
    juce::StringArray modeNames;
    shapers::InternalSaturator* saturator = nullptr;

    juce::AudioSampleBuffer dryBuffer { 2, 0 };
    Butterworth highPassFilter, lowPassFilter, dcFilter;
    OnePoleSmoother gainSmoother, autogainSmoother;
    Ramp autogainRamp;
    std::array<Ramp, 2> wetRamps, dryRamps;
    dsp::SimpleLimiter limiter;
    juce::SpinLock shaperLock;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int processingFactor = 1; // the oversampler's factor, changed with it under the shaper lock
    std::atomic<int> processingBlockSize { 0 };
    std::array<LatencyDelay, 2> latencyDelays;

    std::array<float, displaySize> displayValues {};
    float displayNormalise = 1.0f;
    TableUpdater tableUpdater { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShapeFX)
};
} // namespace norvo
