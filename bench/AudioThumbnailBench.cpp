// One thumbnail build of 10 s of stereo noise at 44.1 kHz for an 800-pixel-wide display. Baseline:
// juce::AudioThumbnail taking the same buffer (its level summary at 512 samples per point).
#include "engine/data/VariantBuffer.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <limits>

namespace
{
constexpr int numSamples = 441000;

juce::AudioSampleBuffer makeNoise()
{
    juce::AudioSampleBuffer b (2, numSamples);
    juce::Random r (0x7b);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

    return b;
}

void BM_NorvoAudioThumbnailBuild (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto audio = makeNoise();
    norvo::NorvoAudioThumbnail t;
    auto o = t.getRenderOptions();
    o.multithreadThreshold = std::numeric_limits<int>::max();
    t.setRenderOptions (o);
    t.setSize (800, 200);

    for (auto _ : state)
    {
        // Fresh buffers each time, as a reload hands them over.
        const juce::var left (new norvo::VariantBuffer (const_cast<float*> (audio.getReadPointer (0)), numSamples));
        const juce::var right (new norvo::VariantBuffer (const_cast<float*> (audio.getReadPointer (1)), numSamples));
        t.setBuffer (left, right);
        benchmark::DoNotOptimize (t.getLeftPath().getBounds());
    }
}

void BM_JuceAudioThumbnailBuildBaseline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto audio = makeNoise();
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail t (512, formats, cache);

    for (auto _ : state)
    {
        t.reset (2, 44100.0, numSamples);
        t.addBlock (0, audio, 0, numSamples);
        benchmark::DoNotOptimize (t.getApproximatePeak());
    }
}
} // namespace

BENCHMARK (BM_NorvoAudioThumbnailBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceAudioThumbnailBuildBaseline)->Unit (benchmark::kMillisecond);
