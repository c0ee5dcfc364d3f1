#include "engine/core/util/SampleRanges.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

// One host block through the master effect chain with a number of master effects, every other
// one fading its soft bypass in and out.
void BM_MasterEffectChainBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    mc.prepareToPlay (44100.0, blockSize);

    auto& fx = mc.chain->getEffectChain();
    const int numEffects = (int) state.range (0);

    for (int i = 0; i < numEffects; ++i)
        fx.getHandler()->add (new norvo::test::GainEffect (&mc, 0.99f, "Gain" + juce::String (i)), nullptr);

    juce::AudioSampleBuffer buffer (2, blockSize);
    int block = 0;

    for (auto _ : state)
    {
        if (++block % 16 == 0)
            for (int i = 0; i < numEffects; i += 2)
                fx.getMasterEffects()[i]->setSoftBypass ((block / 16) % 2 == 1, true);

        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, blockSize);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, blockSize);
        fx.renderNextBlock (buffer, 0, blockSize);
        fx.renderMasterEffects (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_MasterEffectChainBlock)->Arg (0)->Arg (4)->Arg (16);

// The level scan every master effect runs on each channel of each block, against JUCE's (the
// baseline), at the block sizes hosts use.
template <bool ours>
void BM_BlockRangeScan (benchmark::State& state)
{
    const int num = (int) state.range (0);
    std::vector<float> data ((size_t) num);
    juce::Random random (3);

    for (auto& v : data)
        v = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (data.data());
        const auto r = ours ? norvo::SampleRanges::find (data.data(), num)
                            : juce::FloatVectorOperations::findMinAndMax (data.data(), num);
        benchmark::DoNotOptimize (r);
    }
}

BENCHMARK (BM_BlockRangeScan<true>)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (BM_BlockRangeScan<false>)->Arg (32)->Arg (64)->Arg (512);
