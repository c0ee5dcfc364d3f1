#include "engine/core/tests/ControllerTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"

#include <benchmark/benchmark.h>

// A polyphonic network of oscillator, AHDSR envelope and gain at 48 kHz, 256 held voices, each
// rendered through the network's voice handler as a voice-rendering host does: one iteration is
// one 512-sample stereo block of one voice. "voices_in_realtime" is how many such voices one
// core renders in the time a block lasts.

namespace
{
using namespace patchgraph;

constexpr int blockSize = 512, numVoices = 256;
constexpr double sampleRate = 48000.0;

void BM_GeneratorVoiceBlock (benchmark::State& state)
{
    nodes::installFactories();
    norvo::test::TestController mc;
    test::TestHolder holder { mc, true };
    auto chain = test::makeChain ("bench", { test::makeNode ("core.oscillator", "osc"), test::makeNode ("envelope.ahdsr", "env"), test::makeNode ("core.gain", "gain") });
    DspNetwork::Ptr n (new DspNetwork (&holder, test::makeNetworkTree ("bench", chain), true));
    holder.setActiveNetwork (n.get());
    n->setNumChannels (2);
    n->prepareToPlay (sampleRate, (double) blockSize);

    if (n->getNodeWithId ("env") == nullptr)
    {
        state.SkipWithError ("the envelope node is not built");
        return;
    }

    n->getNodeWithId ("osc")->getParameterFromName ("Mode")->setValueSync (1.0);
    n->getNodeWithId ("gain")->getParameterFromName ("Gain")->setValueSync (-12.0);

    for (int v = 0; v < numVoices; ++v)
        n->startVoice (v, norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, (juce::uint8) (24 + v % 96), 100));

    juce::AudioSampleBuffer buffer (2, blockSize);
    int voice = 0;

    for (auto _ : state)
    {
        buffer.clear();
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
        n->processVoice (voice, d);
        voice = (voice + 1) % numVoices;
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }

    state.counters["voices_in_realtime"] = benchmark::Counter ((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (BM_GeneratorVoiceBlock)->Unit (benchmark::kMicrosecond);
