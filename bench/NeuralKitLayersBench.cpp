#include "engine/core/neural/NeuralModels.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

// Each kit layer kind read from a kit model and stepped through a 512-step block, against the
// same arithmetic written out in loops over the same weights (the baseline).
namespace
{
constexpr int blockSize = 512;

// Weights in the order the kit's nested arrays hold them, from a fixed pattern.
std::vector<float> pattern (size_t size, float scale, size_t seed)
{
    std::vector<float> v (size);

    for (size_t i = 0; i < size; ++i)
        v[i] = scale * std::sin (0.7f * (float) (i + 13 * seed));

    return v;
}

// A flat list as nested arrays of these sizes, outermost first.
nlohmann::json nest (const std::vector<float>& flat, const std::vector<size_t>& sizes, size_t dim = 0, size_t offset = 0)
{
    auto a = nlohmann::json::array();
    size_t stride = 1;

    for (size_t d = dim + 1; d < sizes.size(); ++d)
        stride *= sizes[d];

    for (size_t i = 0; i < sizes[dim]; ++i)
        a.push_back (dim + 1 == sizes.size() ? nlohmann::json (flat[offset + i]) : nest (flat, sizes, dim + 1, offset + i * stride));

    return a;
}

std::unique_ptr<norvo::TensorFlowModel> readModel (int numInputs, const nlohmann::json& layer, benchmark::State& state)
{
    const nlohmann::json model { { "in_shape", { nullptr, nullptr, numInputs } }, { "layers", { layer } } };
    std::unique_ptr<norvo::TensorFlowModel> m;

    if (const auto r = norvo::TensorFlowModel::create (model.dump(), m); r.failed())
        state.SkipWithError (r.getErrorMessage().toRawUTF8());

    return m;
}

// numInputs values per step for a whole block.
std::vector<float> inputBlock (int numInputs)
{
    std::vector<float> b ((size_t) (blockSize * numInputs));

    for (size_t i = 0; i < b.size(); ++i)
        b[i] = std::sin (0.01f * (float) i);

    return b;
}

void runModel (benchmark::State& state, norvo::TensorFlowModel& m)
{
    const auto input = inputBlock (m.getNumInputs());
    std::vector<float> out ((size_t) m.getNumOutputs());

    for (auto _ : state)
    {
        for (int t = 0; t < blockSize; ++t)
        {
            m.process (input.data() + t * m.getNumInputs(), out.data());
            benchmark::DoNotOptimize (out.data());
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

template <typename Step>
void runWrittenOut (benchmark::State& state, int numInputs, std::vector<float>& out, Step&& step)
{
    const auto input = inputBlock (numInputs);

    for (auto _ : state)
    {
        for (int t = 0; t < blockSize; ++t)
        {
            step (input.data() + t * numInputs);
            benchmark::DoNotOptimize (out.data());
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

//==============================================================================
// 4 inputs, 8 filters, kernel 3, dilation 2.
struct Conv1d
{
    static constexpr int in = 4, out = 8, kernelSize = 3, dilation = 2;
    std::vector<float> kernel = pattern (kernelSize * in * out, 0.3f, 1), bias = pattern (out, 0.05f, 2);

    nlohmann::json layer() const
    {
        return { { "type", "conv1d" }, { "activation", "" }, { "shape", { nullptr, nullptr, out } }, { "kernel_size", { kernelSize } }, { "dilation", { dilation } }, { "weights", { nest (kernel, { kernelSize, in, out }), bias } } };
    }
};

void BM_KitConv1d (benchmark::State& state)
{
    const Conv1d c;

    if (auto m = readModel (Conv1d::in, c.layer(), state))
        runModel (state, *m);
}

void BM_WrittenOutConv1d (benchmark::State& state)
{
    const Conv1d c;
    constexpr int span = (Conv1d::kernelSize - 1) * Conv1d::dilation + 1;
    std::vector<float> history (span * Conv1d::in), out (Conv1d::out);

    runWrittenOut (state, Conv1d::in, out, [&] (const float* x) {
        // The oldest input leaves at the front.
        std::copy (history.begin() + Conv1d::in, history.end(), history.begin());
        std::copy (x, x + Conv1d::in, history.end() - Conv1d::in);

        for (int o = 0; o < Conv1d::out; ++o)
        {
            float sum = c.bias[(size_t) o];

            for (int k = 0; k < Conv1d::kernelSize; ++k)
                for (int i = 0; i < Conv1d::in; ++i)
                    sum += c.kernel[(size_t) ((k * Conv1d::in + i) * Conv1d::out + o)] * history[(size_t) (k * Conv1d::dilation * Conv1d::in + i)];

            out[(size_t) o] = sum;
        }
    });
}

BENCHMARK (BM_KitConv1d);
BENCHMARK (BM_WrittenOutConv1d);
} // namespace
