#pragma once

#include "base/SaturatingCast.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace norvo
{
// What one block call of a MultiChannelFilter filters and how the modulators bend it.
struct FilterRenderData
{
    explicit FilterRenderData (juce::AudioBuffer<float>& b, int start = 0, int length = -1) noexcept
        : buffer (b), startSample (start), numSamples (length < 0 ? b.getNumSamples() - start : length)
    {
    }

    juce::AudioBuffer<float>& buffer;
    int voiceIndex = -1;
    int startSample = 0;
    int numSamples = 0;
    double frequencyModulation = 1.0;   // factor on the normalised frequency
    double bipolarFrequencyDelta = 0.0; // added to the normalised frequency before the factor
    double gainModulation = 1.0;
    double qModulation = 1.0;
};

// Runs one filter kind over up to 16 channels with smoothed frequency, Q and gain. The smoothers
// step once per 64 samples on both paths, so a ramp lasts the smoothing time whatever the block
// size of the caller. Holds no lock: setters and processing of one filter must not overlap.
template <class SubType>
class MultiChannelFilter
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int updateInterval = 64;
    static constexpr double minFrequency = 20.0;
    static constexpr double maxFrequency = 20000.0;
    static constexpr double minQ = 0.3;
    static constexpr double maxQ = 9.999;
    static constexpr double minGain = -18.0;
    static constexpr double maxGain = 18.0;

    // Just below half the rate, so that rates under 40 kHz never see a cutoff at or above Nyquist.
    static constexpr double maxFrequencyRatio = 0.49;

    MultiChannelFilter() { initSmoothers(); }

    static const juce::Identifier& typeId() { return SubType::getId(); }

    void setFrequency (double hz) noexcept
    {
        if (std::isfinite (hz))
            setSmoothed (frequency, frequencyValue, juce::jlimit (minFrequency, maxFrequency, hz));
    }

    void setQ (double newQ) noexcept
    {
        if (std::isfinite (newQ))
            setSmoothed (q, qValue, juce::jlimit (minQ, maxQ, newQ));
    }

    // A linear factor; callers holding decibels pass 0 at or below -100 dB.
    void setGain (double factor) noexcept
    {
        if (std::isfinite (factor))
            setSmoothed (gain, gainValue, juce::jlimit (minGain, maxGain, factor));
    }

    void setType (int mode) noexcept
    {
        if (mode == type)
            return;

        type = mode;
        kind.setType (mode);
        dirty = true;
    }

    void setSampleRate (double rate) noexcept
    {
        sampleRate = rate;
        reset();
    }

    void setSmoothingTime (double seconds) noexcept
    {
        if (! std::isfinite (seconds))
            return;

        smoothingTime = juce::jmax (0.0, seconds);

        if (sampleRate > 0.0)
            reset();
    }

    void setNumChannels (int n) noexcept
    {
        numChannels = juce::jlimit (0, maxChannels, n);
        kind.reset (numChannels);
    }

    void reset() noexcept
    {
        if (sampleRate > 0.0)
        {
            const auto steps = saturatingCast<int> (std::floor (smoothingTime * sampleRate / updateInterval));
            frequency.reset (steps);
            q.reset (steps);
            gain.reset (steps);
        }

        jumpSmoothers();
        processed = false;
        frameCounter = 0;
        kind.reset (numChannels);
        dirty = true;
    }

    // Filters the region in 64-sample steps, stepping the smoothers and recomputing the
    // coefficients before each. Audio thread: no allocation, no lock.
    void render (FilterRenderData& data) noexcept
    {
        auto& buffer = data.buffer;
        const auto bufferChannels = juce::jlimit (0, maxChannels, buffer.getNumChannels());

        if (bufferChannels != numChannels)
        {
            numChannels = bufferChannels;
            jumpSmoothers();
            kind.reset (numChannels);
            dirty = true;
        }

        processed = true;

        // A modulation that is no number (a script's) moves nothing: through the limits it would
        // reach the coefficients as NaN.
        const auto neutralIfNaN = [] (double v, double neutral) { return std::isnan (v) ? neutral : v; };
        const auto fm = neutralIfNaN (data.frequencyModulation, 1.0);
        const auto bp = neutralIfNaN (data.bipolarFrequencyDelta, 0.0);
        const auto gm = neutralIfNaN (data.gainModulation, 1.0);
        const auto qm = neutralIfNaN (data.qModulation, 1.0);

        for (int offset = 0; offset < data.numSamples; offset += updateInterval)
        {
            const auto chunk = juce::jmin (updateInterval, data.numSamples - offset);
            const auto f = frequency.getNextValue();
            const auto normalised = ((f - minFrequency) / (maxFrequency - minFrequency) + bp) * fm;
            const auto modulatedFrequency = limitFrequency (normalised * (maxFrequency - minFrequency) + minFrequency);
            const auto g = gain.getNextValue() * gm;
            const auto modulatedQ = juce::jlimit (minQ, maxQ, q.getNextValue() * qm);

            updateIfChanged (modulatedFrequency, modulatedQ, g);
            kind.processSamples (buffer, data.startSample + offset, chunk, numChannels);
            resetIfNonFinite (buffer, data.startSample + offset + chunk - 1);
        }

        if (data.numSamples > 0 && numChannels > 0)
            buffer.setNotClear();
    }

    // One value per channel. The first frame after a reset updates at once, then every 64th.
    // Audio thread: no allocation, no lock.
    void processFrame (float* frame, int n) noexcept
    {
        processed = true;

        if (frameCounter-- <= 1)
        {
            frameCounter = updateInterval;
            const auto f = limitFrequency (frequency.getNextValue());
            const auto nextQ = juce::jlimit (minQ, maxQ, q.getNextValue());
            updateIfChanged (f, nextQ, gain.getNextValue());
        }

        const auto channels = juce::jmin (n, maxChannels);
        kind.processFrame (frame, channels);

        for (int c = 0; c < channels; ++c)
        {
            if (! std::isfinite (frame[c]))
            {
                kind.reset (numChannels);
                break;
            }
        }
    }

    double getSampleRate() const noexcept { return sampleRate; }
    double getSmoothingTime() const noexcept { return smoothingTime; }
    int getNumChannels() const noexcept { return numChannels; }
    int getType() const noexcept { return type; }
    double getFrequency() const noexcept { return frequencyValue; }
    double getQ() const noexcept { return qValue; }
    double getGain() const noexcept { return gainValue; }

    // The frequency, Q and gain the coefficients were last computed for.
    double getLastFrequency() const noexcept { return lastFrequency; }
    double getLastQ() const noexcept { return lastQ; }
    double getLastGain() const noexcept { return lastGain; }

    SubType& getKind() noexcept { return kind; }
    const SubType& getKind() const noexcept { return kind; }

private:
    using Smoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    void initSmoothers() noexcept
    {
        frequency.setCurrentAndTargetValue (frequencyValue);
        q.setCurrentAndTargetValue (qValue);
        gain.setCurrentAndTargetValue (gainValue);
    }

    void setSmoothed (Smoother& s, double& stored, double value) noexcept
    {
        stored = value;

        if (processed)
            s.setTargetValue (value);
        else
            s.setCurrentAndTargetValue (value);
    }

    void jumpSmoothers() noexcept
    {
        frequency.setCurrentAndTargetValue (frequencyValue);
        q.setCurrentAndTargetValue (qValue);
        gain.setCurrentAndTargetValue (gainValue);
    }

    // A NaN or infinite input leaves a recursive kind's state non-finite, and every later output
    // with it; such a state shows in the last sample a chunk put out, and starts again from rest.
    void resetIfNonFinite (const juce::AudioBuffer<float>& buffer, int lastSample) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            if (! std::isfinite (buffer.getSample (c, lastSample)))
            {
                kind.reset (numChannels);
                return;
            }
        }
    }

    double limitFrequency (double hz) const noexcept
    {
        // NaN only from the lowest frequency times an infinite modulation.
        const auto upper = juce::jmin (maxFrequency, sampleRate * maxFrequencyRatio);
        return std::isnan (hz) ? minFrequency : juce::jlimit (minFrequency, juce::jmax (minFrequency, upper), hz);
    }

    void updateIfChanged (double f, double newQ, double g) noexcept
    {
        // Written as negated equality so that a NaN always counts as a change.
        if (! (f == lastFrequency) || ! (g == lastGain) || ! (newQ == lastQ))
            dirty = true;

        lastFrequency = f;
        lastGain = g;
        lastQ = newQ;

        if (dirty)
        {
            kind.updateCoefficients (sampleRate, f, newQ, g);
            dirty = false;
        }
    }

    SubType kind;
    bool dirty = false;
    bool processed = false;
    double smoothingTime = 0.03;
    double sampleRate = 44100.0;
    Smoother frequency, q, gain;
    double lastFrequency = 1000.0;
    double lastGain = 1.0;
    double lastQ = 1.0;
    double frequencyValue = 1000.0;
    double qValue = 1.0;
    double gainValue = 1.0;
    int frameCounter = 0;
    int type = -1;
    int numChannels = 2;
};
} // namespace norvo
