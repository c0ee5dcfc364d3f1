/*
 * Times a gain modulator chain rendering 512 samples for a varying number of voices. The chain is
 * filled, then prepared, then its voices are started, all outside the timed loop. Each pass
 * calculates the monophonic values once and the per-voice values after them, so its cost has a
 * fixed part and a part that grows with the voices.
 */
#include "engine/core/modulation/ModulatorChainBuffer.h"
#include "engine/core/tests/ProcessorTestHost.h"

#include <benchmark/benchmark.h>

// One block of a gain chain with two time-variant modulators and two envelopes, computed for
// the number of voices given by the range.
static void BM_ModulatorChainBlock (benchmark::State& state)
{
    using namespace norvo;
    const int numVoices = (int) state.range (0);
    constexpr int blockSize = 512;

    test::ProcessorTestHost host;
    auto chain = std::make_unique<ModulatorChain> (&host, "Gain", numVoices, Modulation::GainMode, nullptr);
    // Taken before the move below, which leaves chain null; modulators are still added through
    // this reference.
    auto& raw = *chain;
    ModulatorChainBuffer record (std::move (chain), ModulatorChainBuffer::Kind::Ordinary);

    for (int i = 0; i < 2; ++i)
    {
        auto* lfo = new test::TestLevelModulator (&host, "LFO" + juce::String (i), Modulation::GainMode);
        lfo->setIntensity (0.5f);
        raw.getHandler()->add (lfo, nullptr);
        raw.getHandler()->add (new test::TestEnvelope (&host, "Env" + juce::String (i), numVoices, Modulation::GainMode), nullptr);
    }

    record.prepare (44100.0, blockSize);

    for (int v = 0; v < numVoices; ++v)
        record.startVoice (v);

    for (auto _ : state)
    {
        record.calculateMonophonicValues (0, blockSize);

        for (int v = 0; v < numVoices; ++v)
        {
            record.calculateVoiceValues (v, 0, blockSize);
            benchmark::DoNotOptimize (record.getValueAt (blockSize - 1));
        }
    }

    // Items are voice samples: 16 voices count 16 * 512 = 8192 per pass.
    state.SetItemsProcessed (state.iterations() * numVoices * blockSize);
}

BENCHMARK (BM_ModulatorChainBlock)->Arg (1)->Arg (16)->Arg (64);
