/*
 * Sets script-side work beside its plain C++ counterpart in two independent groups. The preset
 * group builds one tree and converts it to an object, converts the object back, or just copies it.
 * The FFT group feeds the same sine to a script-configured FFT object and to a hand-written loop
 * over the same frames. Input data and objects are prepared before the loops, so the timings cover
 * the conversions and transforms.
 */
#include "engine/core/util/ValueTreeConverters.h"
#include "engine/data/VariantBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptFFT.h"
#include "scripting/api/ScriptModuleCreators.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The conversions of a 2,000-node preset tree into a script object and back, which every user
// preset load and save runs, against a plain deep copy of the tree; and one FFT "process" of
// 4,096 samples at size 1,024 with overlap 0.5 and an empty magnitude function, against the
// same eight frames (copy, window, forward transform, magnitudes) on juce::dsp::FFT directly.

namespace
{
using namespace norvo;

// 200 modules of 9 children each, every node with three properties.
juce::ValueTree presetTree()
{
    // The 200 modules with 9 children each make 2,000 nodes, and this root comes on top.
    juce::ValueTree root ("Preset");

    for (int m = 0; m < 200; ++m)
    {
        juce::ValueTree module ("Module" + juce::String (m));
        module.setProperty ("ID", "module" + juce::String (m), nullptr).setProperty ("Gain", "-6.5", nullptr).setProperty ("Bypassed", "0", nullptr);

        for (int c = 0; c < 9; ++c)
        {
            juce::ValueTree child ("Control" + juce::String (c));
            // The numbers are stored as strings, for example "0.5" for c = 2, next to text that is
            // no number.
            child.setProperty ("value", juce::String (c * 0.25), nullptr).setProperty ("id", "c" + juce::String (c), nullptr).setProperty ("text", "a-b", nullptr);
            module.appendChild (child, nullptr);
        }

        root.appendChild (module, nullptr);
    }

    return root;
}

void BM_PresetTreeToObject (benchmark::State& state)
{
    const auto tree = presetTree();

    for (auto _ : state)
    {
        // A new target object per iteration keeps the entries of the last conversion out of this
        // one; creating and releasing it is part of the time.
        juce::var v (new juce::DynamicObject());
        valueTreeToVar (v, tree);
        benchmark::DoNotOptimize (v);
    }
}
BENCHMARK (BM_PresetTreeToObject)->Unit (benchmark::kMicrosecond);

void BM_PresetObjectToTree (benchmark::State& state)
{
    juce::var v (new juce::DynamicObject());
    // One conversion outside the loop supplies the input, so only the way back is timed.
    valueTreeToVar (v, presetTree());

    for (auto _ : state)
        benchmark::DoNotOptimize (valueTreeFromVar (v, "Preset"));
}
BENCHMARK (BM_PresetObjectToTree)->Unit (benchmark::kMicrosecond);

void BM_PresetTreeDeepCopy (benchmark::State& state)
{
    const auto tree = presetTree();

    for (auto _ : state)
        benchmark::DoNotOptimize (tree.createCopy());
}
BENCHMARK (BM_PresetTreeDeepCopy)->Unit (benchmark::kMicrosecond);

// The hop is half the FFT size, which matches the script's overlap of 0.5 and gives frames at 0,
// 512 and so on up to 3584, eight in all.
constexpr int fftSize = 1024, numSamples = 4096, hop = 512;

void fillSine (float* data)
{
    // Makes 8 full periods per 1,024 samples, or 128 samples per period, so the tone falls exactly
    // on bin 8. The target must have room for numSamples values.
    for (int i = 0; i < numSamples; ++i)
        data[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 8.0f * (float) i / (float) fftSize);
}

void BM_ScriptFFTProcess (benchmark::State& state)
{
    ScriptModuleCreators::registerAll();
    test::SynthTestController mc;
    mc.prepareToPlay (44100.0, 512);

    auto& chain = mc.chain->getEffectChain();
    auto* factory = chain.getFactoryType();
    auto* fx = dynamic_cast<JavascriptMasterEffect*> (factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::ScriptFX), "fx"));
    chain.getHandler()->add (fx, nullptr);
    // The script configures the FFT object completely and stores it as a global, which is how the
    // C++ side gets hold of it after compiling.
    fx->getSnippet (JavascriptMasterEffect::onInit)
        ->replaceAllContent ("Globals.fft = Engine.createFFT();\n"
                             "Globals.fft.setWindowType(Globals.fft.Hann);\n"
                             "Globals.fft.setOverlap(0.5);\n"
                             "Globals.fft.prepare(1024, 1);\n"
                             "Globals.fft.setMagnitudeFunction(function(m, offset) {}, false);\n");
    fx->compileInternal();

    auto* fft = dynamic_cast<ScriptingObjects::ScriptFFT*> (mc.getGlobalVariableObject()->getProperty ("fft").getObject());

    // The cast gives null when the global is absent or holds something else, for example after a
    // script error.
    if (fft == nullptr)
    {
        state.SkipWithError ("the script made no FFT object");
        return;
    }

    // The var shares ownership of the buffer and keeps it alive through the loop. Its length is
    // numSamples, exactly what fillSine writes.
    const juce::var buffer (new VariantBuffer (numSamples));
    fillSine (VariantBuffer::getBuffer (buffer)->getWritePointer());

    for (auto _ : state)
        benchmark::DoNotOptimize (fft->process (buffer));

    // Stops the scripting thread before the locals it may work with, above all the controller, are
    // destroyed.
    if (auto* t = mc.getScriptingThread())
        t->stopAndFlush();
}
BENCHMARK (BM_ScriptFFTProcess)->Unit (benchmark::kMicrosecond);

void BM_DirectFFTFrames (benchmark::State& state)
{
    // The argument is the order, not the size: 2 to the power of 10 is 1,024 and must agree with
    // fftSize.
    juce::dsp::FFT fft (10);
    // The work buffer is twice the FFT size because the transform runs in place: it reads real
    // samples from the first half and writes interleaved real and imaginary parts over the whole.
    std::vector<float> input ((size_t) numSamples), window ((size_t) fftSize, 1.0f), work ((size_t) (2 * fftSize)), magnitudes ((size_t) fftSize);
    fillSine (input.data());
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false);

    for (auto _ : state)
    {
        for (int offset = 0; offset < numSamples; offset += hop)
        {
            // Wipes the spectrum the last transform left behind. It also supplies the zero padding
            // of the frame at 3584, where n is only 512 and the second half would otherwise hold
            // old data.
            std::fill (work.begin(), work.end(), 0.0f);
            const int n = std::min (fftSize, numSamples - offset);
            juce::FloatVectorOperations::multiply (work.data(), input.data() + offset, window.data(), n);
            fft.performRealOnlyForwardTransform (work.data());

            // Bin k lies at positions 2k and 2k + 1, so the last one ends at 2047. The factor 2 /
            // 1024 scales by the size alone: the sine of amplitude 0.5 would read 0.5 at bin 8
            // without a window and reads about 0.25 with the Hann window, whose mean is one half.
            for (int k = 0; k < fftSize; ++k)
                magnitudes[(size_t) k] = std::hypot (work[(size_t) (2 * k)], work[(size_t) (2 * k + 1)]) * (2.0f / (float) fftSize);

            benchmark::DoNotOptimize (magnitudes.data());
        }
    }
}
BENCHMARK (BM_DirectFFTFrames)->Unit (benchmark::kMicrosecond);
} // namespace
