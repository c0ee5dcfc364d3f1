#include <benchmark/benchmark.h>

#include "bench/DirectChain.h"
#include "frontend/InstanceCreation.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int totalSamples = 441000;

const juce::AudioBuffer<float>& tenSecondsOfNoise()
{
    static const auto noise = [] {
        juce::AudioBuffer<float> b (2, totalSamples);
        juce::Random random (1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < totalSamples; ++i)
                b.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        return b;
    }();

    return noise;
}

// Ten seconds of stereo noise at 44.1 kHz in blocks of the first argument, as a host hands them
// over, through process. "realtime_factor" is how many times faster than real time that ran.
template <typename Process>
void renderTenSecondsWith (benchmark::State& state, Process&& process)
{
    const int blockSize = (int) state.range (0);
    const auto& noise = tenSecondsOfNoise();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int done = 0; done < totalSamples; done += blockSize)
        {
            const int n = std::min (blockSize, totalSamples - done);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, noise, ch, done, n);

            process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }

    state.counters["realtime_factor"] = benchmark::Counter (10.0 * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
}

void renderTenSeconds (benchmark::State& state, juce::AudioProcessor& processor)
{
    const int blockSize = (int) state.range (0);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    renderTenSecondsWith (state, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
}

} // namespace

// The baseline: the plug-in processor with nothing in it passes the audio through.
static void renderTenSecondsOfStereo (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    norvo::FrontendProcessor processor;
    renderTenSeconds (state, processor);
}
BENCHMARK (renderTenSecondsOfStereo)->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);

// The product from the compiled-in content, read against renderTenSecondsOfStereo at the same
// block size: with a second argument of -1 the whole effect chain, otherwise only the effect of
// that index (the others bypassed), so that the modules' own costs can be summed against the whole.
static void renderTenSecondsThroughTheProduct (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray errors;
    auto processor = norvo::createInstance (norvo::getEmbeddedContent(), errors);
    auto& effects = dynamic_cast<norvo::ModulatorSynthChain&> (*processor->getMainSynthChain()).getEffectChain();
    const int solo = (int) state.range (1);

    if (solo >= effects.getNumChildProcessors())
    {
        state.SkipWithError ("the product has no effect of that index");
        return;
    }

    if (solo >= 0)
    {
        for (int i = 0; i < effects.getNumChildProcessors(); ++i)
            effects.getChildProcessor (i)->setBypassed (i != solo, juce::dontSendNotification);

        state.SetLabel (effects.getChildProcessor (solo)->getId().toStdString());
    }

    renderTenSeconds (state, *processor);
}
BENCHMARK (renderTenSecondsThroughTheProduct)
    ->ArgsProduct ({ { 512, 64, 32 }, { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } })
    ->Unit (benchmark::kMillisecond);

// The baseline of renderTenSecondsThroughTheProduct: the same work written directly with juce::dsp.
static void renderTenSecondsThroughTheDirectChain (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    norvo::bench::DirectChain direct;
    direct.prepare (rate, (int) state.range (0));
    renderTenSecondsWith (state, [&] (juce::AudioBuffer<float>& block) { direct.process (block); });
}
BENCHMARK (renderTenSecondsThroughTheDirectChain)->Arg (512)->Arg (64)->Arg (32)->Unit (benchmark::kMillisecond);

namespace
{
// One block of the given size, through the front end (mono: its two-channel adaptation) or
// straight into the engine's block splitter, the baseline.
enum class Path
{
    frontendStereo,
    frontendMono,
    splitterDirect
};

void runBlocks (benchmark::State& state, Path path)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    norvo::FrontendProcessor processor;
    processor.prepareToPlay (44100.0, blockSize);

    juce::AudioBuffer<float> buffer (path == Path::frontendMono ? 1 : 2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);

        if (path == Path::splitterDirect)
            processor.processBlockInChunks (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace

static void frontendStereoBlock (benchmark::State& s) { runBlocks (s, Path::frontendStereo); }
static void frontendMonoBlock (benchmark::State& s) { runBlocks (s, Path::frontendMono); }
static void splitterDirectBlock (benchmark::State& s) { runBlocks (s, Path::splitterDirect); }
BENCHMARK (frontendStereoBlock)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (frontendMonoBlock)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (splitterDirectBlock)->Arg (64)->Arg (512)->Arg (2048);

// From the compiled-in content to an instance ready for its first block.
static void creationToFirstBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    for (auto _ : state)
    {
        juce::StringArray errors;
        auto processor = norvo::createInstance (norvo::getEmbeddedContent(), errors);
        processor->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (creationToFirstBlock)->Unit (benchmark::kMillisecond)->Iterations (5);
