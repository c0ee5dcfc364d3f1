#include <benchmark/benchmark.h>

#include "frontend/InstanceCreation.h"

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

namespace
{
// One block of the given size, through the front end (mono: its two-channel adaptation) or
// straight into the engine's block splitter, the baseline.
enum class Path { frontendStereo, frontendMono, splitterDirect };

void runBlocks(benchmark::State& state, Path path)
{
    const int blockSize = (int)state.range(0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    norvo::FrontendProcessor processor;
    processor.prepareToPlay(44100.0, blockSize);

    juce::AudioBuffer<float> buffer(path == Path::frontendMono ? 1 : 2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.clear();
        buffer.setSample(0, 0, 0.5f);

        if (path == Path::splitterDirect)
            processor.processBlockInChunks(buffer, midi);
        else
            processor.processBlock(buffer, midi);

        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
}
} // namespace

static void frontendStereoBlock(benchmark::State& s) { runBlocks(s, Path::frontendStereo); }
static void frontendMonoBlock(benchmark::State& s) { runBlocks(s, Path::frontendMono); }
static void splitterDirectBlock(benchmark::State& s) { runBlocks(s, Path::splitterDirect); }
BENCHMARK(frontendStereoBlock)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(frontendMonoBlock)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(splitterDirectBlock)->Arg(64)->Arg(512)->Arg(2048);

// From the compiled-in content to an instance ready for its first block.
static void creationToFirstBlock(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    for (auto _ : state)
    {
        juce::StringArray errors;
        auto processor = norvo::createInstance(norvo::getEmbeddedContent(), errors);
        processor->prepareToPlay(44100.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
}
BENCHMARK(creationToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(5);
