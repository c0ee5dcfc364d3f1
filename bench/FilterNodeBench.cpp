/*
 * Compares three equalisers inside a node network with three engine filters run one after another
 * on the same buffer. ProductNetwork builds the tree, prepares it and keeps the frequency
 * parameters at hand, and NoiseBlock supplies identical input to both sides. The benchmark
 * argument selects a steady run (0) or one with a new frequency for each block (1).
 */
#include "patchgraph/core/tests/TestNodes.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/dsp/filters/FilterSubTypes.h"
#include "engine/dsp/filters/MultiChannelFilter.h"
#include "patchgraph/nodes/filters/FilterFactory.h"

#include <benchmark/benchmark.h>

// The product's network: three soft-bypass containers around one "svf_eq" each, 512-sample
// stereo blocks at 48 kHz, steady or with a frequency ramp running in all three (a new target
// before every block). The baseline is three engine filters rendered directly.

namespace
{
using namespace patchgraph;

constexpr double rate = 48000.0;

struct ProductNetwork
{
    ProductNetwork()
    {
        filters::Factory::install();
        auto chain = test::makeChain ("bench", {});

        for (int i = 0; i < 3; ++i)
        {
            auto soft = test::makeChain ("soft" + juce::String (i), { test::makeNode ("filters.svf_eq", "eq" + juce::String (i)) });
            // makeChain yields an ordinary chain, and replacing its factory path turns it into the
            // soft-bypass container. This has to happen before the network is built from the tree.
            soft.setProperty (NetworkKeys::FactoryPath, "container.soft_bypass", nullptr);
            chain.getChildWithName (NetworkKeys::Nodes).addChild (soft, -1, nullptr);
        }

        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", chain), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (rate, 512.0);

        for (int i = 0; i < 3; ++i)
        {
            auto* node = n->getNodeWithId ("eq" + juce::String (i));
            node->getParameterFromName ("Mode")->setValueSync (4.0);
            node->getParameterFromName ("Gain")->setValueSync (6.0);
            // Kept so that the timed loop can set frequencies without searching by name. These
            // pointers own nothing and are valid only while the network's nodes exist, which n
            // ensures.
            frequencies[i] = node->getParameterFromName ("Frequency");
        }
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
    Parameter* frequencies[3] {};
};

// Both sides copy fresh input in every block, so that repeated boosts never run the level away.
struct NoiseBlock
{
    NoiseBlock()
    {
        // The fixed seed makes the noise the same for the network and for the direct filters, from
        // -0.25 to just under 0.25.
        juce::Random r (7);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                source.setSample (c, i, r.nextFloat() * 0.5f - 0.25f);
    }

    void refill()
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, 512);
    }

    juce::AudioSampleBuffer source { 2, 512 }, buffer { 2, 512 };
};

void BM_ProductEqNetwork (benchmark::State& state)
{
    ProductNetwork net;
    const bool ramping = state.range (0) != 0;
    NoiseBlock block;
    auto& buffer = block.buffer;
    bool high = false;

    for (auto _ : state)
    {
        block.refill();

        if (ramping)
        {
            // Flipping the target guarantees a real change before each block: the first gets 2000
            // Hz, the second 1000 Hz, and so on. Repeating one value would leave nothing to ramp.
            high = ! high;

            for (auto* p : net.frequencies)
                p->setValueSync (high ? 2000.0 : 1000.0);
        }

        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        net.n->process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}

void BM_ThreeEngineEqFiltersDirect (benchmark::State& state)
{
    const bool ramping = state.range (0) != 0;
    NoiseBlock block;
    auto& buffer = block.buffer;
    norvo::MultiChannelFilter<norvo::StateVariableEqSubType> eqs[3];

    for (auto& f : eqs)
    {
        f.setSampleRate (rate);
        f.setType (4);
        // The node is given 6 as its gain, whereas this filter is given a linear factor, so 6 dB
        // is converted: 10^(6 * 0.05) is about 1.995.
        f.setGain (std::pow (10.0, 6.0 * 0.05));
    }

    bool high = false;

    // As a host's audio callback runs, and as the network does.
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        block.refill();

        if (ramping)
        {
            high = ! high;

            for (auto& f : eqs)
                f.setFrequency (high ? 2000.0 : 1000.0);
        }

        // The filters run in series, each taking the output of the one before from the shared
        // buffer, as the chained containers do.
        for (auto& f : eqs)
        {
            norvo::FilterRenderData r (buffer);
            f.render (r);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}
} // namespace

BENCHMARK (BM_ProductEqNetwork)->Arg (0)->Arg (1);
BENCHMARK (BM_ThreeEngineEqFiltersDirect)->Arg (0)->Arg (1);
