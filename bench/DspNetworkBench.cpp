#include "patchgraph/core/tests/TestNodes.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <benchmark/benchmark.h>

// One stereo block of 512 samples through a network whose root chain holds N interpreted test
// gain nodes, against the same N gain objects called directly in a plain loop (the baseline).
// The difference divided by N is what the network, the chain and the wrapper add per node.

namespace
{
using namespace patchgraph;

void fillBlock (juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, b.getNumSamples());
}

void BM_NetworkChainOfGains (benchmark::State& state)
{
    test::TestFactory::install();
    norvo::test::TestController mc;
    test::TestHolder holder (mc);

    auto chain = test::makeChain ("bench", {});

    for (int i = 0; i < state.range (0); ++i)
        chain.getChildWithName (NetworkKeys::Nodes).addChild (test::makeNode ("core.test_gain", "gain" + juce::String (i)), -1, nullptr);

    DspNetwork::Ptr n (new DspNetwork (&holder, test::makeNetworkTree ("bench", chain), false));
    holder.setActiveNetwork (n.get());
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);

    for (auto* node : n->getNodeList())
        if (auto* p = node->getParameterFromName ("Gain"))
            p->setValueSync (1.0);

    juce::AudioSampleBuffer buffer (2, 512);
    fillBlock (buffer);

    for (auto _ : state)
    {
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        n->process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

void BM_PlainLoopOfGains (benchmark::State& state)
{
    juce::AudioSampleBuffer buffer (2, 512);
    fillBlock (buffer);
    std::vector<test::TestGain> gains ((size_t) state.range (0));

    // Known only at run time, as it is for the network, so both run the same loop code.
    int numSamples = buffer.getNumSamples();
    benchmark::DoNotOptimize (numSamples);

    for (auto _ : state)
    {
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, numSamples, 0, 2 };

        for (auto& g : gains)
            g.process (d);

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}
} // namespace

BENCHMARK (BM_NetworkChainOfGains)->Arg (1)->Arg (8)->Arg (32);
BENCHMARK (BM_PlainLoopOfGains)->Arg (1)->Arg (8)->Arg (32);
