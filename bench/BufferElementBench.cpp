// A script's loop over the 512 samples of a buffer, reading each element by subscript and by
// for ... in: a buffer of its own (0) and a display's read buffer, which the display's tick
// rewrites on another thread (1). Against the same sum over a float array in C++.
#include "bench/ScriptBench.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/VariantBuffer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace norvo;

constexpr int numSamples = 512;

juce::var bufferToRead (bool isShown, SimpleRingBuffer& ring)
{
    if (! isShown)
    {
        auto* b = new VariantBuffer (numSamples);
        juce::FloatVectorOperations::fill (b->getWritePointer(), 0.5f, numSamples);
        return juce::var (b);
    }

    ring.setRingBufferSize (1, numSamples);
    std::vector<float> picture ((size_t) numSamples, 0.5f);
    const float* channels[] = { picture.data() };
    ring.write (channels, 1, numSamples);
    ring.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, {});
    return ring.getReadChannelBuffers().getFirst();
}

void readElements (benchmark::State& state, const char* loop)
{
    SimpleRingBuffer::Ptr ring = new SimpleRingBuffer();
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("view", bufferToRead (state.range (0) != 0, *ring));
    brindle::bench::runScript (state, engine, "reg sum = 0;", juce::String ("sum = 0; ") + loop);
}

void BM_ScriptBufferSubscriptReads (benchmark::State& state)
{
    readElements (state, "for (i = 0; i < 512; i++) sum += view[i];");
}
BENCHMARK (BM_ScriptBufferSubscriptReads)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void BM_ScriptBufferForInReads (benchmark::State& state)
{
    readElements (state, "for (s in view) sum += s;");
}
BENCHMARK (BM_ScriptBufferForInReads)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void BM_DirectFloatArraySum (benchmark::State& state)
{
    std::vector<float> samples ((size_t) numSamples, 0.5f);

    for (auto _ : state)
    {
        double sum = 0.0;

        for (int i = 0; i < numSamples; ++i)
            sum += (double) samples[(size_t) i];

        benchmark::DoNotOptimize (sum);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_DirectFloatArraySum)->Unit (benchmark::kMicrosecond);
} // namespace
