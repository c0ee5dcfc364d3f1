#include <benchmark/benchmark.h>

#include "frontend/FrontendProcessor.h"

// Renders ten seconds of stereo audio at 44.1 kHz in 512-sample blocks through the plug-in
// processor. "realtime_factor" is how many times faster than real time that ran.
static void renderTenSecondsOfStereo(benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int totalSamples = 441000;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    norvo::FrontendProcessor processor;
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(1);

    for (auto _ : state)
    {
        for (int done = 0; done < totalSamples; done += blockSize)
        {
            const int n = std::min(blockSize, totalSamples - done);
            state.PauseTiming();
            buffer.setSize(2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);
            state.ResumeTiming();

            processor.processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }

    state.counters["realtime_factor"] = benchmark::Counter(10.0 * (double)state.iterations(),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(renderTenSecondsOfStereo)->Unit(benchmark::kMillisecond);
