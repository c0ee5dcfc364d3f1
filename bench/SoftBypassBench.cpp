#include "patchgraph/core/tests/TestNodes.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <benchmark/benchmark.h>

// The product's network shape, a chain of three soft-bypass containers around one test gain
// each, per 512-sample stereo block: steady (children in place) and with a fade running in all
// three (the bypass flips before every block). The baselines are the same three gain objects
// called directly in a plain loop, and for the fade the same gain ramp written out in a loop.

namespace
{
using namespace patchgraph;

struct ProductShape
{
    ProductShape()
    {
        test::TestFactory::install();
        auto chain = test::makeChain ("bench", {});

        for (int i = 0; i < 3; ++i)
        {
            auto soft = test::makeChain ("soft" + juce::String (i), { test::makeNode ("core.test_gain", "gain" + juce::String (i)) });
            soft.setProperty (NetworkKeys::FactoryPath, "container.soft_bypass", nullptr);
            chain.getChildWithName (NetworkKeys::Nodes).addChild (soft, -1, nullptr);
        }

        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", chain), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);

        for (int i = 0; i < 3; ++i)
            softNodes[i] = n->getNodeWithId ("soft" + juce::String (i));
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
    NodeBase* softNodes[3] {};
};

void fillBlock (juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, b.getNumSamples());
}

void BM_SoftBypassChain (benchmark::State& state)
{
    ProductShape shape;
    const bool fading = state.range (0) != 0;
    juce::AudioSampleBuffer buffer (2, 512);
    fillBlock (buffer);
    bool bypassed = false;

    for (auto _ : state)
    {
        if (fading)
        {
            bypassed = ! bypassed;

            for (auto* s : shape.softNodes)
                s->setBypassed (bypassed);
        }

        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        shape.n->process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}

void BM_PlainLoopOfThreeGains (benchmark::State& state)
{
    juce::AudioSampleBuffer buffer (2, 512);
    fillBlock (buffer);
    test::TestGain gains[3];
    int numSamples = buffer.getNumSamples();
    benchmark::DoNotOptimize (numSamples);

    for (auto _ : state)
    {
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, numSamples, 0, 2 };

        for (auto& g : gains)
            g.process (d);

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}
// What a fading soft bypass computes, written directly: per gain a clamped ramp, the input
// faded by it, the gain, and the mix back by the same ramp.
void BM_PlainGainRampOfThreeGains (benchmark::State& state)
{
    juce::AudioSampleBuffer buffer (2, 512), wet (2, 512);
    fillBlock (buffer);
    test::TestGain gains[3];
    float ramp[512];
    float start = 0.0f;
    const float delta = 1.0f / 882.0f;

    for (auto _ : state)
    {
        start = start > 0.5f ? 0.0f : 1.0f;
        const float step = start > 0.5f ? -delta : delta;

        for (int i = 0; i < 512; ++i)
            ramp[i] = juce::jlimit (0.0f, 1.0f, start + (float) i * step);

        for (auto& g : gains)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (wet.getWritePointer (c), buffer.getReadPointer (c), ramp, 512);

            BlockData d { wet.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
            g.process (d);

            for (int c = 0; c < 2; ++c)
            {
                auto* out = buffer.getWritePointer (c);
                const auto* w = wet.getReadPointer (c);

                for (int i = 0; i < 512; ++i)
                    out[i] += (w[i] - out[i]) * ramp[i];
            }
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}
} // namespace

BENCHMARK (BM_SoftBypassChain)->Arg (0)->Arg (1);
BENCHMARK (BM_PlainLoopOfThreeGains);
BENCHMARK (BM_PlainGainRampOfThreeGains);
