/*
 * Each benchmark sets up a processor, fills a source block with seeded noise and times a copy of
 * that block followed by one processing call. NodeNetwork and runNetwork serve the node
 * benchmarks, while runDynamicsEffect does the same for the effect from a list of attribute and
 * value pairs. Both loops have the same shape, so the copy costs the same on either side of a
 * comparison.
 */
#include "engine/modules/effects/fx/DynamicsEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

// One 512-sample stereo block of noise through the "comp" node of a network against the
// Dynamics effect's compressor on the same settings (its baseline), and through "updown_comp"
// with RMS detection on.

namespace
{
using namespace patchgraph;

constexpr int blockSize = 512;

void fillNoise (juce::AudioSampleBuffer& b)
{
    // The fixed seed gives every benchmark here the same noise, with samples from -0.8 to just
    // under 0.8.
    juce::Random r (5);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, r.nextFloat() * 1.6f - 0.8f);
}

// A network with one node of the given path inside a root chain. The members are declared in order
// of dependence: the holder refers to the controller, and the network refers to the holder, so
// destruction in reverse order releases this reference to the network first.
struct NodeNetwork
{
    explicit NodeNetwork (const juce::String& path)
    {
        // The factories have to be installed before the network is built from its tree, because
        // the tree names its node only by a path.
        nodes::installFactories();
        n = new DspNetwork (&holder, test::makeNetworkTree ("bench", test::makeChain ("bench", { test::makeNode (path, "node") })), false);
        holder.setActiveNetwork (n.get());
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, (double) blockSize);
    }

    // The node must have a parameter with exactly this id, because both lookup results are used
    // directly. The id "node" is the one the constructor gives to the single node.
    void set (const juce::String& id, double v) { n->getNodeWithId ("node")->getParameterFromName (id)->setValueSync (v); }

    norvo::test::TestController mc;
    test::TestHolder holder { mc };
    DspNetwork::Ptr n;
};

void runNetwork (benchmark::State& state, NodeNetwork& net)
{
    juce::AudioSampleBuffer source (2, blockSize), buffer (2, blockSize);
    fillNoise (source);

    for (auto _ : state)
    {
        // Processing overwrites the buffer, so each pass starts from the untouched source. Without
        // the copy, every pass would compress the result of the one before. The sizes match, so
        // the copy does not allocate.
        buffer.makeCopyOf (source, true);
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
        net.n->process (d);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }
}

void BM_CompNodeNetwork (benchmark::State& state)
{
    NodeNetwork net ("dynamics.comp");
    net.set ("Threshhold", -20.0);
    net.set ("Ratio", 4.0);
    net.set ("Attack", 10.0);
    net.set ("Release", 100.0);
    runNetwork (state, net);
}

// A DynamicsEffect with the given attributes on one stereo block of noise.
void runDynamicsEffect (benchmark::State& state, std::initializer_list<std::pair<int, float>> attributes)
{
    // Declared first so that JUCE stays initialised until the controller and the effect have been
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    norvo::test::SynthTestController mc;
    norvo::DynamicsEffect fx (&mc, "Dynamics");
    fx.prepareToPlay (44100.0, blockSize);

    for (const auto& [index, value] : attributes)
        fx.setAttribute (index, value, juce::dontSendNotification);

    juce::AudioSampleBuffer source (2, blockSize), buffer (2, blockSize);
    fillNoise (source);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        fx.applyEffect (buffer, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }
}

void BM_CompDynamicsEffect (benchmark::State& state)
{
    using D = norvo::DynamicsEffect;
    // Threshold, ratio, attack and release repeat the values in BM_CompNodeNetwork. Change them in
    // both places, or the two timings no longer describe the same work.
    runDynamicsEffect (state, { { D::CompressorEnabled, 1.0f },
                                { D::CompressorThreshold, -20.0f },
                                { D::CompressorRatio, 4.0f },
                                { D::CompressorAttack, 10.0f },
                                { D::CompressorRelease, 100.0f } });
}

// The product's output limiter (-1.5 dB, 10 ms release) on noise that peaks over it.
void BM_LimiterDynamicsEffect (benchmark::State& state)
{
    using D = norvo::DynamicsEffect;
    runDynamicsEffect (state, { { D::LimiterEnabled, 1.0f }, { D::LimiterThreshold, -1.5f }, { D::LimiterRelease, 10.0f } });
}

void BM_UpDownCompNodeNetworkRms (benchmark::State& state)
{
    NodeNetwork net ("dynamics.updown_comp");
    net.set ("HighThreshold", -12.0);
    net.set ("HighRatio", 4.0);
    net.set ("LowThreshold", -40.0);
    net.set ("LowRatio", 2.0);
    net.set ("RMS", 1.0);
    runNetwork (state, net);
}
} // namespace

BENCHMARK (BM_CompNodeNetwork);
BENCHMARK (BM_CompDynamicsEffect);
BENCHMARK (BM_LimiterDynamicsEffect);
BENCHMARK (BM_UpDownCompNodeNetworkRms);
