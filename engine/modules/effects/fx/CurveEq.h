#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/HeldDataPointer.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/dsp/filters/FilterSubTypes.h"

#include <atomic>
#include <memory>
#include <vector>

namespace norvo
{
// A variable number of biquad bands in series, five attributes per band, with a display buffer
// for a spectrum. Band values are handed to the audio thread through atomics; the band list is
// swapped under the processing lock and the band lock.
class CurveEq : public MasterEffectProcessor, public ProcessorWithStaticExternalData
{
public:
    enum BandParameter
    {
        Gain = 0,
        Freq,
        Q,
        Enabled,
        Type,
        BandOffset
    };

    static constexpr double smoothingTime = 0.28;
    static constexpr int maxBands = 128;

    CurveEq (ProcessorModelHost* mc, const juce::String& id);
    ~CurveEq() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Parametriq EQ"; }
    juce::String getDescription() const override { return "A parametric EQ with a variable amount of filter bands."; }

    int getNumParameters() const override { return getNumBands() * BandOffset; }
    /** A new band's value of the attribute's parameter, for every band. */
    float getDefaultValue (int index) const override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool hasTail() const override { return false; }
    bool isSuspendedOnSilence() const override { return true; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    static constexpr float maxBandDecibels = 18.0f;

    // The gain is a linear factor, limited to +-18 dB. Appends the band.
    void addFilterBand (double frequency, double gainFactor);

    /** Puts a new band at the index (past the end or -1: at the end), so an undone removal gets
        its band back where it was. Message thread; takes the processing and the band lock. */
    void insertFilterBand (int index, double frequency, double gainFactor);

    // -1 removes the last band; an index that addresses no band removes nothing.
    void removeFilterBand (int index);

    void enableSpectrumAnalyser (bool shouldBeEnabled);

    // Under the audio lock: a linked display buffer is written from then on.
    void linkedDataChanged (ComplexDataType t, int index) override;

    // The audio thread, or the thread that links the buffer.
    SimpleRingBuffer* getRingBuffer() const noexcept { return ringBuffer.get(); }

    /** Tells the band listeners which band an editor selected (-1: none). The broadcaster keeps
        the index even when no notification is asked for. */
    void selectBand (int index, juce::NotificationType n);

    int getNumBands() const noexcept { return numBands.load(); }

    // The coefficients a band renders with, for response displays.
    juce::IIRCoefficients getCoefficients (int bandIndex) const;

    LambdaBroadcaster<juce::String, juce::var> eqBroadcaster;

private:
    struct Band
    {
        Band (double rate);

        MultiChannelFilter<StaticBiquadSubType> filter;
        std::atomic<double> gain { 1.0 };
        std::atomic<double> frequency { 1000.0 };
        std::atomic<double> q { 1.0 };
        std::atomic<int> type { StaticBiquadSubType::Peak };
        std::atomic<bool> enabled { true };
    };

    using BandList = std::vector<std::shared_ptr<Band>>;

    void swapBands (BandList& next);
    void bandsChanged (int otherSlot);

    // A script's link replaces it while a store or the analyser's switch reads it on other threads.
    HeldDataPointer<SimpleRingBuffer> ringBuffer;
    mutable SpinReadWriteLock bandLock { true };

    // Held, inside the processing lock, by a change of the band list from its copy to its swap.
    juce::CriticalSection bandChangeLock;
    BandList bands;
    std::atomic<int> numBands { 0 };
    double lastSampleRate = 0.0;
};
} // namespace norvo
