/*
 * Both benchmarks create a gain module through their own GainFactory and finish all setup before
 * the timed loop, so only the per-block call is measured. The native one hands the same pair of
 * buffers to processBlock each time. The script one runs its source once to define the module, the
 * buffers and a function, then calls that function repeatedly through the engine.
 */
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/dsp/DspInstance.h"
#include "norvoscript/dsp/StaticDspFactory.h"
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/tests/modules/TestDspModules.h"

#include "engine/data/VariantBuffer.h"

#include <benchmark/benchmark.h>

// One stereo block of 512 samples through a script's DSP module: the sanitising and locking
// around the module, from native code and through the shift operator of a script.

namespace
{
struct GainFactory : public norvo::StaticDspFactory
{
    // While this constructor runs the object is already a GainFactory, so the virtual call reaches
    // the override below and "gain" is registered before createModule asks for it.
    GainFactory() { registerModules(); }
    juce::Identifier getId() const override { return "bench"; }
    void registerModules() override { registerModule<norvo::test::GainModule> ("gain"); }
};

void BM_DspInstanceStereoBlock (benchmark::State& state)
{
    juce::ReferenceCountedObjectPtr<GainFactory> factory (new GainFactory());
    auto module = factory->createModule ("gain");
    auto* dsp = dynamic_cast<norvo::DspInstance*> (module.getObject());
    dsp->prepareToPlay (44100.0, 512);
    dsp->setParameter (0, 1.0f);

    // The channel list is wrapped in a var once, out here, so building it is not part of the
    // measured time.
    juce::Array<juce::var> channels { new norvo::VariantBuffer (512), new norvo::VariantBuffer (512) };
    const juce::var data (channels);

    for (auto _ : state)
        dsp->processBlock (data);
}

void BM_DspInstanceFromScript (benchmark::State& state)
{
    juce::ReferenceCountedObjectPtr<GainFactory> factory (new GainFactory());
    norvo::NorvoJavascriptEngine engine;
    engine.registerNativeObject ("Buffer", new norvo::VariantBuffer::Factory());
    engine.registerNativeObject ("factory", factory.get());

    auto r = engine.execute ("const dsp = factory.createModule('gain'); dsp.prepareToPlay(44100, 512);\n"
                             "const channels = [Buffer.create(512), Buffer.create(512)];\n"
                             "var work = function() { dsp << channels; };");

    if (r.failed())
    {
        state.SkipWithError (r.getErrorMessage().toRawUTF8());
        return;
    }

    // The function is looked up once, so the loop times the call and not the search for the
    // property.
    auto function = engine.getRootObject()->getProperty ("work");
    auto result = juce::Result::ok();

    for (auto _ : state)
        benchmark::DoNotOptimize (engine.callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs ({}, nullptr, 0), &result));

    if (result.failed())
        state.SkipWithError (result.getErrorMessage().toRawUTF8());
}
} // namespace

BENCHMARK (BM_DspInstanceStereoBlock);
BENCHMARK (BM_DspInstanceFromScript);
