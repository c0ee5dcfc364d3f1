/*
 * Each benchmark fills a stereo buffer from one cached sine block, processes it in place and reads
 * its last sample so that the work counts as used. The network side describes its nodes as a value
 * tree, lets Network build and prepare a DspNetwork from it, and hands that to runNetwork for the
 * timed loop. The direct side repeats the same fill and final read in loops of its own, so both
 * carry the same overhead. Settings such as threshold, ratio and delay are written once on each
 * side and have to be changed in pairs.
 */
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

// Per 512-sample stereo block: a clone container of eight clones of a test gain in each split
// mode against the same eight gains in a plain loop (with the copies and sums written out for
// the parallel and copy modes); "framex_block" around two test gains against the same two
// gains per block; "jcompressor" and "jdelay" against the dependency's compressor and delay
// line called directly. The ratios are node time over the direct time.

namespace
{
using namespace patchgraph;

// Shared by the clone tree and the plain loop, so both run the same number of gains.
constexpr int numClones = 8;

// Owns everything a network needs to run. The factories are installed before the tree is turned
// into a network, and the members are destroyed in reverse order: the network reference first,
// then the holder, then the controller that the holder was given.
struct Network
{
    explicit Network (juce::ValueTree root)
    {
        test::TestFactory::install();
        nodes::installFactories();
        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", root), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
    }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
};

// A fresh copy of one sine block before every block, on both sides, so that copies that are
// summed up never grow.
const juce::AudioSampleBuffer& sineBlock()
{
    // Filled by the lambda on the first call only; later calls return the same buffer.
    static const juce::AudioSampleBuffer b = [] {
        juce::AudioSampleBuffer s (2, 512);

        // Both channels get the same wave. At 0.01 radians per sample, 512 samples cover 5.12
        // radians, a little less than one cycle, with a peak of 0.5.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                s.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f));

        return s;
    }();

    return b;
}

void fillBlock (juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < 2; ++c)
        b.copyFrom (c, 0, sineBlock(), c, 0, 512);
}

void runNetwork (benchmark::State& state, DspNetwork& n)
{
    juce::AudioSampleBuffer buffer (2, 512);

    for (auto _ : state)
    {
        fillBlock (buffer);
        // Points at the buffer's own channels, so the network overwrites the block. The next pass
        // therefore has to fill it again.
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
        n.process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}

// Builds a root chain around one clone container, whose children c0 to c7 are chains holding a
// single gain each. The split mode travels as the SplitSignal parameter, with the same numbers
// that BM_EightGainsInALoop tests.
juce::ValueTree cloneTree (int split)
{
    auto clone = test::container ("container.clone", "clone", {});

    for (int i = 0; i < numClones; ++i)
        clone.getChildWithName (NetworkKeys::Nodes).addChild (test::makeChain ("c" + juce::String (i), { test::makeNode ("core.test_gain", "g" + juce::String (i)) }), -1, nullptr);

    juce::ValueTree parameters (NetworkKeys::Parameters);

    for (const auto& [id, value] : { std::pair<const char*, double> { "NumClones", (double) numClones }, { "SplitSignal", (double) split } })
    {
        juce::ValueTree p (NetworkKeys::Parameter);
        p.setProperty (NetworkKeys::ID, id, nullptr);
        p.setProperty (NetworkKeys::Value, value, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    clone.addChild (parameters, -1, nullptr);
    return test::makeChain ("bench", { clone });
}

void BM_CloneOfEightGains (benchmark::State& state)
{
    Network net (cloneTree ((int) state.range (0)));
    runNetwork (state, *net.n);
}

// The same eight gains as the clone container's modes would run them, written out.
void BM_EightGainsInALoop (benchmark::State& state)
{
    const auto split = (int) state.range (0);
    juce::AudioSampleBuffer buffer (2, 512), input (2, 512), scratch (2, 512);
    test::TestGain gains[numClones];

    for (auto _ : state)
    {
        fillBlock (buffer);

        // Mode 0 is serial: each gain works on the output of the one before, with no copies.
        if (split == 0)
        {
            BlockData d { buffer.getArrayOfWritePointers(), nullptr, 512, 0, 2 };

            for (auto& g : gains)
                g.process (d);
        }
        else
        {
            // Keeps the dry block, since buffer now collects the sum. The true lets the copy reuse
            // memory it already has, so the loop doesn't allocate.
            input.makeCopyOf (buffer, true);

            // Mode 2 outputs only the sum of the clones. In mode 1 the dry block stays in the
            // buffer and the clones are added to it.
            if (split == 2)
                buffer.clear();

            for (auto& g : gains)
            {
                // Mode 2 feeds each gain its own copy of the input, mode 1 feeds it silence. With
                // all gains at 1, a sample of 0.5 comes out as 8 x 0.5 = 4.0 in mode 2 and as 0.5
                // in mode 1.
                if (split == 2)
                    scratch.makeCopyOf (input, true);
                else
                    scratch.clear();

                BlockData d { scratch.getArrayOfWritePointers(), nullptr, 512, 0, 2 };
                g.process (d);

                for (int c = 0; c < 2; ++c)
                    buffer.addFrom (c, 0, scratch, c, 0, 512);
            }
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}

void BM_FramexAroundTwoGains (benchmark::State& state)
{
    Network net (test::makeChain ("bench", { test::container ("container.framex_block", "frame", { test::makeNode ("core.test_gain", "a"), test::makeNode ("core.test_gain", "b") }) }));
    runNetwork (state, *net.n);
}

void BM_TwoGainsPerBlock (benchmark::State& state)
{
    Network net (test::makeChain ("bench", { test::makeNode ("core.test_gain", "a"), test::makeNode ("core.test_gain", "b") }));
    runNetwork (state, *net.n);
}

void BM_JdspCompressorNode (benchmark::State& state)
{
    Network net (test::makeChain ("bench", { test::makeNode ("jdsp.jcompressor", "comp") }));
    // Threshold and ratio match the values in BM_DependencyCompressor and are set before the timed
    // loop.
    net.n->getNodeWithId ("comp")->getParameterFromName ("Threshold")->setValueSync (-12.0);
    net.n->getNodeWithId ("comp")->getParameterFromName ("Ratio")->setValueSync (4.0);
    runNetwork (state, *net.n);
}

void BM_DependencyCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> comp;
    // The spec's order is sample rate, largest block size, channel count.
    comp.prepare ({ 44100.0, 512, 2 });
    comp.setThreshold (-12.0f);
    comp.setRatio (4.0f);
    juce::AudioSampleBuffer buffer (2, 512);

    for (auto _ : state)
    {
        fillBlock (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        comp.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}

void BM_JdspDelayNode (benchmark::State& state)
{
    Network net (test::makeChain ("bench", { test::makeNode ("jdsp.jdelay", "delay") }));
    // 10 ms at 44.1 kHz is 441 samples, the delay that BM_DependencyDelayLine sets directly.
    net.n->getNodeWithId ("delay")->getParameterFromName ("DelayTime")->setValueSync (10.0);
    runNetwork (state, *net.n);
}

void BM_DependencyDelayLine (benchmark::State& state)
{
    // The constructor takes the longest delay in samples, here one second at 44.1 kHz, so the 441
    // set below is well within range.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (44100);
    line.prepare ({ 44100.0, 512, 2 });
    line.setDelay (441.0f);
    juce::AudioSampleBuffer buffer (2, 512);

    for (auto _ : state)
    {
        fillBlock (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        line.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[511]);
    }
}
} // namespace

// The argument is the split mode. Both lists have to hold the same modes, or a row has no partner
// to form a ratio with.
BENCHMARK (BM_CloneOfEightGains)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EightGainsInALoop)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FramexAroundTwoGains)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TwoGainsPerBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JdspCompressorNode)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DependencyCompressor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JdspDelayNode)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DependencyDelayLine)->Unit (benchmark::kMicrosecond);
