/*
 * Each entry of the case table pairs a node type with a plain function, and the benchmark argument
 * is the index into that table. MathNetwork builds a network with that one node and sets its
 * parameters to the constants the plain function uses, so the two sides of a case have to be
 * changed together. Every iteration times the three paths one after the other and refills the
 * buffer before each, since they work in place. The counters come from these separately summed
 * times and not from the library's own iteration time, which also contains the refills.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/data/SliderPackData.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// A 512-sample stereo block through one interpreted math node ("add", "mul", "clip", "tanh",
// "map", "pack"), once as a block and once frame by frame, against the same arithmetic written
// out over the buffer, all timed in the same run. Counters: ns per sample of each path and the
// ratios of block and frame to the written-out loop.

namespace
{
using namespace patchgraph;

constexpr int blockSize = 512;

// The written-out arithmetic, inlined into one loop per channel.
template <typename F>
void writtenOut (juce::AudioSampleBuffer& b, F f)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        auto* s = b.getWritePointer (ch);

        for (int i = 0; i < b.getNumSamples(); ++i)
            s[i] = f (s[i]);
    }
}

// Linear interpolation over four points. For x = 0.3, f is 1.2 and i is 1, so lo = 1, hi = 0 and
// the result is -1 * 0.2 + 1 = 0.8. From 0.75 up both indices clamp to 3 and the result stays 1.
float lookUpZeroOneZeroOne (float x)
{
    static const float e[] = { 0.0f, 1.0f, 0.0f, 1.0f };
    const auto f = x * 4.0f;
    const auto i = (int) f;
    const auto lo = e[juce::jlimit (0, 3, i)], hi = e[juce::jlimit (0, 3, i + 1)];
    return (hi - lo) * (f - (float) i) + lo;
}

// The type is the node's name without its "math." prefix. The function is a plain pointer, so a
// lambda given for it can't capture anything.
struct Case
{
    const char* type;
    void (*direct) (juce::AudioSampleBuffer&);
};

const Case cases[] = {
    { "add", [] (juce::AudioSampleBuffer& b) { writtenOut (b, [] (float x) { return x + 0.25f; }); } },
    { "mul", [] (juce::AudioSampleBuffer& b) { writtenOut (b, [] (float x) { return x * 0.5f; }); } },
    { "clip", [] (juce::AudioSampleBuffer& b) { writtenOut (b, [] (float x) { return x < -0.5f ? -0.5f : (0.5f < x ? 0.5f : x); }); } },
    { "tanh", [] (juce::AudioSampleBuffer& b) { writtenOut (b, [] (float x) { return std::tanh (x * 0.5f); }); } },
    // 0.2..0.6 onto 0..1.
    { "map",
      [] (juce::AudioSampleBuffer& b) {
          writtenOut (b, [] (float x) {
              // The offset from 0.2 is limited to the range's width of 0.4 and then scaled by 1 /
              // 0.4 = 2.5: an input of 0.5 gives 0.3 and then 0.75, while 0.1 gives 0 and 0.9
              // gives 1.
              auto t = x - 0.2f;
              t = t < 0.0f ? 0.0f : (0.4f < t ? 0.4f : t);
              return t * 2.5f;
          });
      } },
    // Four sliders 0, 1, 0, 1.
    { "pack", [] (juce::AudioSampleBuffer& b) { writtenOut (b, lookUpZeroOneZeroOne); } },
};

struct MathNetwork
{
    explicit MathNetwork (const Case& c)
    {
        nodes::installFactories();
        auto root = test::makeChain ("bench", { test::makeNode ("math." + juce::String (c.type), "op") });
        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", root), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, (double) blockSize);
        // The node is looked up by the id it was given above; the pointer is a plain one beside
        // the counted reference to the network.
        node = n->getNodeWithId ("op");

        // The values set below repeat the constants of the case table. The last branch serves
        // "mul", "clip" and "tanh", which all use 0.5, so a new type with another value or
        // parameter needs its own branch.
        const juce::String type (c.type);

        if (type == "map")
        {
            node->getParameterFromName ("InputStart")->setValueSync (0.2);
            node->getParameterFromName ("InputEnd")->setValueSync (0.6);
        }
        else if (type == "pack")
        {
            // Neither cast is checked: the "pack" node has to be an InterpretedNode with slider
            // pack data in its first slot.
            auto* wrapper = dynamic_cast<InterpretedNode*> (node);
            auto* pack = dynamic_cast<norvo::SliderPackData*> (wrapper->getOpaqueDataHolder()->getSlot (0)->getCurrentData());
            pack->setNumSliders (4);

            for (int i = 0; i < 4; ++i)
                pack->setValue (i, (float) (i % 2), juce::dontSendNotification);
        }
        else if (type == "add")
            node->getParameterFromName ("Value")->setValueSync (0.25);
        else
            node->getParameterFromName ("Value")->setValueSync (0.5);
    }

    // The holder is built from the controller and the network from the holder's address, so they
    // are declared in that order and destroyed in reverse.
    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
    NodeBase* node = nullptr;
};

void fill (juce::AudioSampleBuffer& b)
{
    // The sine covers -1 to 1 within the 512 samples, so the limits of "clip" and "map" are met on
    // both sides. The second channel runs one radian ahead of the first.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, std::sin ((float) i * 0.01f + (float) c));
}

double nanosecondsOf (std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (b - a).count();
}

void BM_MathNodesAgainstWrittenOutArithmetic (benchmark::State& state)
{
    const auto& c = cases[state.range (0)];
    MathNetwork net (c);
    juce::AudioSampleBuffer buffer (2, blockSize);
    double blockNs = 0.0, frameNs = 0.0, directNs = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        fill (buffer);
        auto t0 = std::chrono::steady_clock::now();
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
        net.node->process (d);
        auto t1 = std::chrono::steady_clock::now();
        blockNs += nanosecondsOf (t0, t1);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);

        fill (buffer);
        t0 = std::chrono::steady_clock::now();

        // Gathering each frame from the two channels and writing it back lies inside the timed
        // span, so the frame figures include that copying.
        for (int i = 0; i < blockSize; ++i)
        {
            float frame[2] = { buffer.getSample (0, i), buffer.getSample (1, i) };
            net.node->processFrameStereo (frame);
            buffer.setSample (0, i, frame[0]);
            buffer.setSample (1, i, frame[1]);
        }

        t1 = std::chrono::steady_clock::now();
        frameNs += nanosecondsOf (t0, t1);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);

        fill (buffer);
        t0 = std::chrono::steady_clock::now();

        c.direct (buffer);

        t1 = std::chrono::steady_clock::now();
        directNs += nanosecondsOf (t0, t1);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
        ++blocks;
    }

    // Both channels count, so one block is 1,024 samples. The minimum of one block keeps the
    // divisions below defined when the loop never ran.
    const auto samples = (double) std::max<int64_t> (1, blocks) * blockSize * 2;
    state.SetLabel (c.type);
    state.counters["block_ns_per_sample"] = blockNs / samples;
    state.counters["frame_ns_per_sample"] = frameNs / samples;
    state.counters["direct_ns_per_sample"] = directNs / samples;
    state.counters["block_ratio"] = directNs > 0.0 ? blockNs / directNs : 0.0;
    state.counters["frame_ratio"] = directNs > 0.0 ? frameNs / directNs : 0.0;
}
} // namespace

// DenseRange includes both ends, so this runs 0 to 5, and a new entry in the table is picked up
// without a change here.
BENCHMARK (BM_MathNodesAgainstWrittenOutArithmetic)->DenseRange (0, (int) std::size (cases) - 1);
