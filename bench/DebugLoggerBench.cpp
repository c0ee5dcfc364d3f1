#include <benchmark/benchmark.h>

#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/ScratchHome.h"

namespace
{
using DL = norvo::DebugLogger;

// The logger's work in one 512-sample stereo block: the block duties (timed scope, callback
// count, setting checks, the lock try) and a sample check of each channel.
void loggerBlock (benchmark::State& state, bool logging)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const brindle::test::ScratchHome home;
    norvo::test::TestController mc;
    mc.prepareToPlay (44100.0, 512);
    auto& logger = mc.getDebugLogger();

    if (logging)
        logger.startLogging();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random r (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

    auto& lock = mc.getLock();

    for (auto _ : state)
    {
        const DL::ScopedPerformanceWarning w (mc.chain.get(), DL::Location::MainRenderCallback);
        logger.performBlockDuties (44100.0, 512, lock);
        logger.checkSampleData (mc.chain.get(), DL::Location::MasterEffectRendering, true, buffer.getReadPointer (0), 512);
        logger.checkSampleData (mc.chain.get(), DL::Location::MasterEffectRendering, false, buffer.getReadPointer (1), 512);
    }

    if (logging)
        logger.stopLogging();
}
} // namespace

static void debugLoggerBlockLoggingOff (benchmark::State& state)
{
    loggerBlock (state, false);
}
BENCHMARK (debugLoggerBlockLoggingOff);

static void debugLoggerBlockLoggingOn (benchmark::State& state)
{
    loggerBlock (state, true);
}
BENCHMARK (debugLoggerBlockLoggingOn);

// Baseline in direct C++: the range search of both channels that a sample check needs at least.
static void debugLoggerBlockDirectRangeSearch (benchmark::State& state)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random r (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), 512);
            benchmark::DoNotOptimize (range);
        }
    }
}
BENCHMARK (debugLoggerBlockDirectRangeSearch);
