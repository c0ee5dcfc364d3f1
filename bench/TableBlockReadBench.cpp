// A block of 512 inputs shaped by a table as the global modulator and the sampler's group fade
// shape them: one read of the table a sample, and a block reader that takes the curve once a
// block, against the same interpolation over a plain array in C++.
#include "engine/data/Table.h"

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <vector>

namespace
{
using namespace norvo;

constexpr int blockSize = 512;

// Shapes a block a benchmark step: inputs that sweep the table once, so that every read lands
// between two entries. A step that needs an edit before its block makes it untimed, which costs
// the step the pause of the timing.
template <typename Shape>
void shapeBlocks (benchmark::State& state, Shape&& shape, const std::function<void()>& beforeBlock = {})
{
    std::vector<float> in ((size_t) blockSize), out ((size_t) blockSize);

    for (int i = 0; i < blockSize; ++i)
        in[(size_t) i] = ((float) i + 0.37f) / (float) blockSize;

    for (auto _ : state)
    {
        if (beforeBlock)
        {
            state.PauseTiming();
            beforeBlock();
            state.ResumeTiming();
        }

        shape (in.data(), out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

SampleLookupTable::Ptr makeTable()
{
    SampleLookupTable::Ptr t = new SampleLookupTable();
    t->addTablePoint (0.5f, 0.8f);
    return t;
}

void BM_TableBlock_PlainArray (benchmark::State& state)
{
    auto t = makeTable();
    std::array<float, SampleLookupTable::tableSize> values {};
    std::copy_n (t->getReadPointer(), values.size(), values.begin());

    shapeBlocks (state, [&values] (const float* in, float* out) {
        for (int i = 0; i < blockSize; ++i)
            out[i] = Table::interpolate (values.data(), (int) values.size(), (double) in[i] * (double) values.size());
    });
}

void BM_TableBlock_ReadEachSample (benchmark::State& state)
{
    auto t = makeTable();

    shapeBlocks (state, [&t] (const float* in, float* out) {
        for (int i = 0; i < blockSize; ++i)
            out[i] = t->getInterpolatedValue (in[i]);
    });
}

// The reader takes the curve once a block, as the modulator and the sampler do; with an edit
// before every block it copies the curve each time.
void BM_TableBlock_BlockReader (benchmark::State& state)
{
    auto t = makeTable();
    TableBlockReader reader;
    const bool editEachBlock = state.range (0) != 0;

    const auto edit = [&t] { const Table::ValueWriteScope scope (*t); };

    shapeBlocks (
        state,
        [&] (const float* in, float* out) {
            if (reader.take (*t))
                for (int i = 0; i < blockSize; ++i)
                    out[i] = reader.getInterpolatedValue (in[i]);
        },
        editEachBlock ? std::function<void()> (edit) : std::function<void()>());
}
} // namespace

BENCHMARK (BM_TableBlock_PlainArray);
BENCHMARK (BM_TableBlock_ReadEachSample);
BENCHMARK (BM_TableBlock_BlockReader)->ArgName ("editEachBlock")->Arg (0)->Arg (1);
