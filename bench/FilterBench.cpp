/*
 * Times in-place filtering of a small stereo noise block by two of the engine's filter kinds and
 * by JUCE's biquad. Each loop sets a new frequency before it filters, so the cost of following a
 * moving frequency is part of the result.
 */
#include "engine/dsp/filters/FilterSubTypes.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> b (2, blockSize);
    juce::Random r (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, r.nextFloat() * 0.2f - 0.1f);

    return b;
}

// One stereo 512-sample block through one filter kind, its frequency moving every block.
template <class Kind>
void BM_FilterKind (benchmark::State& state)
{
    norvo::MultiChannelFilter<Kind> filter;
    filter.setNumChannels (2);
    filter.setSampleRate (44100.0);
    filter.setType (4);
    filter.setGain (2.0);
    auto b = noiseBlock();
    int k = 0;

    for (auto _ : state)
    {
        // The frequency climbs in 100 Hz steps and wraps after eight blocks: k = 0 gives 1000, k =
        // 7 gives 1700 and k = 8 gives 1000 again.
        filter.setFrequency (1000.0 + (k++ % 8) * 100.0);
        norvo::FilterRenderData data (b);
        filter.render (data);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }
}

BENCHMARK_TEMPLATE (BM_FilterKind, norvo::StateVariableEqSubType);
BENCHMARK_TEMPLATE (BM_FilterKind, norvo::StaticBiquadSubType);

// Baseline: JUCE's own biquad, one peak filter per channel, new coefficients every block.
void BM_JuceIIRFilter (benchmark::State& state)
{
    // A juce::IIRFilter remembers the past samples of one signal, so each channel needs its own.
    juce::IIRFilter filters[2];
    auto b = noiseBlock();
    int k = 0;

    for (auto _ : state)
    {
        const auto c = juce::IIRCoefficients::makePeakFilter (44100.0, 1000.0 + (k++ % 8) * 100.0, 1.0, 2.0);

        for (int ch = 0; ch < 2; ++ch)
        {
            filters[ch].setCoefficients (c);
            filters[ch].processSamples (b.getWritePointer (ch), blockSize);
        }

        benchmark::DoNotOptimize (b.getReadPointer (0));
    }
}

BENCHMARK (BM_JuceIIRFilter);
} // namespace
