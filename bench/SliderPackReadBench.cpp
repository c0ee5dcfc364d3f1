// A block of 512 inputs looked up in a slider pack as the pack node looks them up: a block reader
// that copies one whole set of sliders once a block, against the same lookup over a plain array.
// And one slider read a block, as the voice-start and arpeggiator reads take it, against a plain
// index. Packs of 16, 128 and 1024 sliders.
#include "engine/data/SliderPackData.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace norvo;

constexpr int blockSize = 512;

SliderPackData::Ptr makePack (int numSliders)
{
    SliderPackData::Ptr p = new SliderPackData();
    p->setNumSliders (numSliders);

    for (int i = 0; i < numSliders; ++i)
        p->setValue (i, (float) (i % 7) / 7.0f, juce::dontSendNotification);

    return p;
}

float lookup (const float* values, int n, float x) noexcept
{
    const auto f = x * (float) n;
    const auto i = juce::jlimit (0, n - 1, (int) f);
    const auto j = juce::jmin (n - 1, i + 1);
    return values[i] + (values[j] - values[i]) * (f - (float) i);
}

template <typename Block>
void lookUpBlocks (benchmark::State& state, Block&& block)
{
    std::vector<float> in ((size_t) blockSize), out ((size_t) blockSize);

    for (int i = 0; i < blockSize; ++i)
        in[(size_t) i] = ((float) i + 0.37f) / (float) blockSize;

    for (auto _ : state)
    {
        block (in.data(), out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_PackBlock_PlainArray (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    auto p = makePack (n);
    std::vector<float> values ((size_t) n);

    for (int i = 0; i < n; ++i)
        values[(size_t) i] = p->getValue (i);

    lookUpBlocks (state, [&] (const float* in, float* out) {
        for (int i = 0; i < blockSize; ++i)
            out[i] = lookup (values.data(), n, in[i]);
    });
}

void BM_PackBlock_BlockReader (benchmark::State& state)
{
    auto p = makePack ((int) state.range (0));
    SliderPackBlockReader reader;

    lookUpBlocks (state, [&] (const float* in, float* out) {
        if (reader.take (*p))
            for (int i = 0; i < blockSize; ++i)
                out[i] = lookup (reader.getValues(), reader.getNumValues(), in[i]);
    });
}

void BM_PackSlider_PlainIndex (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    auto p = makePack (n);
    std::vector<float> values ((size_t) n);

    for (int i = 0; i < n; ++i)
        values[(size_t) i] = p->getValue (i);

    int k = 0;

    for (auto _ : state)
    {
        k = (k + 5) % n;
        benchmark::DoNotOptimize ((unsigned int) k < (unsigned int) values.size() ? values[(size_t) k] : 0.0f);
    }
}

void BM_PackSlider_ReadValue (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    auto p = makePack (n);
    int k = 0;

    for (auto _ : state)
    {
        k = (k + 5) % n;
        float v = 0.0f;
        p->readValue (k, v);
        benchmark::DoNotOptimize (v);
    }
}
} // namespace

BENCHMARK (BM_PackBlock_PlainArray)->ArgName ("sliders")->Arg (16)->Arg (128)->Arg (1024);
BENCHMARK (BM_PackBlock_BlockReader)->ArgName ("sliders")->Arg (16)->Arg (128)->Arg (1024);
BENCHMARK (BM_PackSlider_PlainIndex)->ArgName ("sliders")->Arg (16)->Arg (128)->Arg (1024);
BENCHMARK (BM_PackSlider_ReadValue)->ArgName ("sliders")->Arg (16)->Arg (128)->Arg (1024);
