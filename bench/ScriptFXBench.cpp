/*
 * Renders a constant stereo block again and again and relates the time taken to the block's
 * duration. ScriptFXHost builds a controller with one effect in its master chain; one of its two
 * load methods must then give the effect its content before renderWholeBuffer is called.
 * Processing works in place, so the loops refill the buffer first, and that refill is part of the
 * measured time in the effect runs and in the baseline alike.
 */
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptModuleCreators.h"
#include "scripting/api/ScriptProcessorKeys.h"

#include <benchmark/benchmark.h>

// One stereo 512-sample block through a Script FX in the master chain's effect chain, at the
// rate given as argument: with the product's network (three soft-bypass sections, each around
// the node library's interpreted "filters.svf_eq"), with a "processBlock" script that halves the block, and, as
// the baseline, the same halving done directly in C++. The "rt_pct" counter is the share of
// the block's real time the processing takes, in percent.

namespace
{
using namespace norvo;
namespace pgt = patchgraph::test;

constexpr int blockSize = 512;

class ScriptFXHost
{
public:
    explicit ScriptFXHost (double rate)
    {
        // The node factories and module creators are registered before the effect is created,
        // since the factory has to know the type and the network its nodes.
        patchgraph::nodes::installFactories();
        ScriptModuleCreators::registerAll();
        mc.prepareToPlay (rate, blockSize);

        auto& chain = mc.chain->getEffectChain();
        auto* factory = chain.getFactoryType();
        fx = dynamic_cast<JavascriptMasterEffect*> (factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::ScriptFX), "fx"));
        // The effect goes to the chain's handler; fx stays a plain pointer for access, and this
        // class does not delete it.
        chain.getHandler()->add (fx, nullptr);
    }

    // Brings the network in by way of the saved state: it exports the effect's tree, adds the
    // network to it and restores the effect from the result. Compiling and preparing come last, so
    // that they act on the restored network.
    void loadProductNetwork (double rate)
    {
        auto section = [] (const juce::String& id) {
            auto t = pgt::makeChain (id, { pgt::makeNode ("filters.svf_eq", id + "_eq") });
            // Changes the plain chain from the helper into a soft-bypass container around its
            // single equaliser node, such as s1_eq in s1.
            t.setProperty (pgt::Keys::FactoryPath, "container.soft_bypass", nullptr);
            return t;
        };

        auto v = fx->exportAsValueTree();
        juce::ValueTree networks (ScriptProcessorKeys::Networks);
        networks.addChild (pgt::makeNetworkTree ("script_fx1", pgt::makeChain ("script_fx1", { section ("s1"), section ("s2"), section ("s3") })), -1, nullptr);
        v.addChild (networks, -1, nullptr);
        fx->restoreFromValueTree (v);
        fx->compileInternal();
        fx->prepareToPlay (rate, blockSize);
    }

    void loadGainScript (double rate)
    {
        fx->getSnippet (JavascriptMasterEffect::processBlockCallback)
            ->replaceAllContent ("function processBlock(channels)\n{\n\tfor (c in channels) c *= 0.5;\n}\n");
        // The new text takes effect only once compiled, and the effect is prepared again after
        // that.
        fx->compileInternal();
        fx->prepareToPlay (rate, blockSize);
    }

    // The body of a destructor runs before the members are destroyed, so the scripting thread is
    // stopped while the controller and the effect still exist.
    ~ScriptFXHost()
    {
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    test::SynthTestController mc;
    JavascriptMasterEffect* fx = nullptr;
};

// Without the refill a block halved in place would keep shrinking: from 0.25, the 125th halving
// already yields subnormal floats, which can change the processing speed.
void fill (juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f, blockSize);
}

void setRealTimeShare (benchmark::State& state, double rate)
{
    // The inverted rate divides the time per iteration by a hundredth of the block's duration. At
    // 48000 Hz a block lasts about 10.67 ms, so 106.7 microseconds per block read as 1 percent.
    state.counters["rt_pct"] = benchmark::Counter (blockSize / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void renderThroughScriptFX (benchmark::State& state, bool useNetwork)
{
    const auto rate = (double) state.range (0);
    ScriptFXHost host (rate);

    if (useNetwork)
        host.loadProductNetwork (rate);
    else
        host.loadGainScript (rate);

    juce::AudioSampleBuffer buffer (2, blockSize);

    for (auto _ : state)
    {
        fill (buffer);
        host.fx->renderWholeBuffer (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }

    setRealTimeShare (state, rate);
}

void BM_ScriptFXNetwork (benchmark::State& state) { renderThroughScriptFX (state, true); }
void BM_ScriptFXProcessBlockScript (benchmark::State& state) { renderThroughScriptFX (state, false); }

void BM_DirectGainBaseline (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    juce::AudioSampleBuffer buffer (2, blockSize);

    for (auto _ : state)
    {
        fill (buffer);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), 0.5f, blockSize);

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }

    setRealTimeShare (state, rate);
}
} // namespace

BENCHMARK (BM_ScriptFXNetwork)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ScriptFXProcessBlockScript)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);
// The rate does not alter the work of this loop, only the duration its time is compared with.
BENCHMARK (BM_DirectGainBaseline)->Arg (44100)->Arg (48000)->Unit (benchmark::kMicrosecond);
