/*
 * Times neural layers read from a JSON description against plain loops doing the same sums. Each
 * layer kind has two cases that build equal weights from fixed seeds: one wraps the layer in a
 * one-layer model with readModel and steps it with runModel, the other hands a lambda to
 * runWrittenOut. Both runners feed the same input and count steps as items, so the rates of a pair
 * compare directly. Weights are held flat; nest turns them into the description's nested arrays,
 * so the index sums in the loops must keep the same dimension order.
 */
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

    // The seed shifts the sine by 13 entries, so different tensors get different values while the
    // same seed always repeats them. Values lie within plus or minus scale.
    for (size_t i = 0; i < size; ++i)
        v[i] = scale * std::sin (0.7f * (float) (i + 13 * seed));

    return v;
}

// A flat list as nested arrays of these sizes, outermost first.
nlohmann::json nest (const std::vector<float>& flat, const std::vector<size_t>& sizes, size_t dim = 0, size_t offset = 0)
{
    auto a = nlohmann::json::array();
    size_t stride = 1;

    // The stride is the product of the sizes inside this dimension. For sizes 3, 4, 8 the strides
    // are 32, 8 and 1, so element [1][2][3] is flat[32 + 16 + 3] = flat[51].
    for (size_t d = dim + 1; d < sizes.size(); ++d)
        stride *= sizes[d];

    // The innermost dimension yields numbers, the outer ones recurse with their offset moved on.
    // The flat list must hold at least the product of all sizes, as nothing here checks it.
    for (size_t i = 0; i < sizes[dim]; ++i)
        a.push_back (dim + 1 == sizes.size() ? nlohmann::json (flat[offset + i]) : nest (flat, sizes, dim + 1, offset + i * stride));

    return a;
}

// A failed read is reported through state, and callers run the model only if the returned pointer
// is not null.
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

// The input block is made before timing starts and replayed in each pass. Nothing is reset in
// between, so a layer with memory carries it from one block into the next.
void runModel (benchmark::State& state, norvo::TensorFlowModel& m)
{
    const auto numInputs = m.getNumInputs();
    const auto input = inputBlock (numInputs);
    std::vector<float> out ((size_t) m.getNumOutputs());

    for (auto _ : state)
    {
        for (int t = 0; t < blockSize; ++t)
        {
            m.process (input.data() + t * numInputs, out.data());
            benchmark::DoNotOptimize (out.data());
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// The step gets a pointer to one time step's inputs and writes its result to a vector it has
// captured. That same vector must be passed as out, because it is what keeps the optimiser from
// dropping the work.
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

float sigmoid (float x)
{
    return 1.0f / (1.0f + std::exp (-x));
}

//==============================================================================
// 4 inputs, 8 filters, kernel 3, dilation 2.
struct Conv1d
{
    static constexpr int in = 4, out = 8, kernelSize = 3, dilation = 2;
    // 3 * 4 * 8 = 96 weights, ordered by kernel step, input and output, and one bias per output.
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
    // Two gaps of 2 steps plus the current step: (3 - 1) * 2 + 1 = 5 steps of history, or 20
    // floats. They start at zero, as if silence came before the first input.
    constexpr int span = (Conv1d::kernelSize - 1) * Conv1d::dilation + 1;
    std::vector<float> history (span * Conv1d::in), out (Conv1d::out);

    runWrittenOut (state, Conv1d::in, out, [&] (const float* x) {
        // The oldest input leaves at the front.
        std::copy (history.begin() + Conv1d::in, history.end(), history.begin());
        // The current step takes the last row, so row 0 is the oldest and row 4 the newest.
        std::copy (x, x + Conv1d::in, history.end() - Conv1d::in);

        // Kernel steps 0, 1 and 2 read history rows 0, 2 and 4, so the last kernel step meets the
        // current input. The weight for k = 1, i = 2, o = 3 sits at (1 * 4 + 2) * 8 + 3 = 51, the
        // place nest reads it from.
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

//==============================================================================
// 8 features of 2 filters into 8 features of 4 filters, kernel 2 × 3, "same".
struct Conv2d
{
    static constexpr int filtersIn = 2, features = 8, filtersOut = 4, kt = 2, kf = 3;
    // 2 * 3 * 2 * 4 = 48 weights, ordered by time, feature, filter in and filter out. The bias is
    // shared by all features of an output filter.
    std::vector<float> kernel = pattern (kt * kf * filtersIn * filtersOut, 0.3f, 3), bias = pattern (filtersOut, 0.05f, 4);

    nlohmann::json layer() const
    {
        return { { "type", "conv2d" },
                 { "activation", "" },
                 { "num_filters_in", filtersIn },
                 { "num_features_in", features },
                 { "num_filters_out", filtersOut },
                 { "kernel_size_time", kt },
                 { "kernel_size_feature", kf },
                 { "dilation", 1 },
                 { "strides", 1 },
                 { "padding", "same" },
                 { "weights", { nest (kernel, { kt, kf, filtersIn, filtersOut }), bias } } };
    }
};

void BM_KitConv2d (benchmark::State& state)
{
    // One step is a row of 8 * 2 = 16 values, with the filters of a feature side by side.
    const Conv2d c;

    if (auto m = readModel (Conv2d::features * Conv2d::filtersIn, c.layer(), state))
        runModel (state, *m);
}

void BM_WrittenOutConv2d (benchmark::State& state)
{
    const Conv2d c;
    constexpr int rowSize = Conv2d::features * Conv2d::filtersIn;
    std::vector<float> history (Conv2d::kt * rowSize), out (Conv2d::features * Conv2d::filtersOut);

    runWrittenOut (state, rowSize, out, [&] (const float* x) {
        // std::copy may be used on these overlapping ranges because the destination starts before
        // the source. With two rows, the previous step moves to row 0 and the current one fills
        // row 1.
        std::copy (history.begin() + rowSize, history.end(), history.begin());
        std::copy (x, x + rowSize, history.end() - rowSize);

        for (int fo = 0; fo < Conv2d::features; ++fo)
            for (int co = 0; co < Conv2d::filtersOut; ++co)
            {
                float sum = c.bias[(size_t) co];

                for (int a = 0; a < Conv2d::kt; ++a)
                    for (int b = 0; b < Conv2d::kf; ++b)
                    {
                        // The kernel is centred on the output feature: b = 1 reads fo itself. At
                        // fo = 0, b = 0 gives -1; skipping such positions equals padding with
                        // zeros and keeps 8 features in and out.
                        const int fi = fo + b - 1;

                        if (fi < 0 || fi >= Conv2d::features)
                            continue;

                        for (int ci = 0; ci < Conv2d::filtersIn; ++ci)
                            sum += c.kernel[(size_t) (((a * Conv2d::kf + b) * Conv2d::filtersIn + ci) * Conv2d::filtersOut + co)]
                                   * history[(size_t) (a * rowSize + fi * Conv2d::filtersIn + ci)];
                    }

                out[(size_t) (fo * Conv2d::filtersOut + co)] = sum;
            }
    });
}

//==============================================================================
// One input, 16 units; gates count 3 (GRU) or 4 (LSTM).
template <int numGates>
struct Recurrent
{
    // Columns of the weight matrices: 3 * 16 = 48 for the GRU, 4 * 16 = 64 for the LSTM. Column j
    // belongs to gate j / 16 and unit j % 16, so j = 20 is unit 4 of the second gate.
    static constexpr int in = 1, units = 16, gates = numGates * units;
    std::vector<float> kernel = pattern (in * gates, 0.3f, 5), recurrent = pattern (units * gates, 0.2f, 6);
    // The GRU has two rows of bias, one for the input sum and one for the state sum, 96 values in
    // all. The LSTM has a single row of 64.
    std::vector<float> bias = pattern ((numGates == 3 ? 2 : 1) * gates, 0.05f, 7);

    nlohmann::json layer() const
    {
        const auto b = numGates == 3 ? nest (bias, { 2, (size_t) gates }) : nlohmann::json (bias);
        return { { "type", numGates == 3 ? "gru" : "lstm" },
                 { "shape", { nullptr, nullptr, units } },
                 { "weights", { nest (kernel, { in, gates }), nest (recurrent, { units, gates }), b } } };
    }

    // Gate value j of the input and of the state, in the kit's column layout.
    float fromInput (const float* x, int j) const
    {
        float s = 0.0f;

        for (int i = 0; i < in; ++i)
            s += kernel[(size_t) (i * gates + j)] * x[i];

        return s;
    }

    // Reads all 16 units of h, so the sums of a step must be finished before h is changed.
    float fromState (const std::vector<float>& h, int j) const
    {
        float s = 0.0f;

        for (int i = 0; i < units; ++i)
            s += recurrent[(size_t) (i * gates + j)] * h[(size_t) i];

        return s;
    }
};

void BM_KitGru (benchmark::State& state)
{
    const Recurrent<3> r;

    if (auto m = readModel (r.in, r.layer(), state))
        runModel (state, *m);
}

void BM_WrittenOutGru (benchmark::State& state)
{
    const Recurrent<3> r;
    constexpr int u = Recurrent<3>::units, g = Recurrent<3>::gates;
    std::vector<float> h (u), gx (g), gh (g);

    // The state h is also the layer's output, so it is passed as the vector to keep alive.
    runWrittenOut (state, r.in, h, [&] (const float* x) {
        // Input and state sums stay apart because the reset gate below scales only the state's
        // part. A separate loop forms them all from the old h; updating h in here would mix new
        // units into later sums.
        for (int j = 0; j < g; ++j)
        {
            gx[(size_t) j] = r.fromInput (x, j) + r.bias[(size_t) j];
            gh[(size_t) j] = r.fromState (h, j) + r.bias[(size_t) (g + j)];
        }

        for (int j = 0; j < u; ++j)
        {
            // Columns 0 to 15 hold the update gate, 16 to 31 the reset gate and 32 to 47 the
            // candidate.
            const auto z = sigmoid (gx[(size_t) j] + gh[(size_t) j]);
            const auto rg = sigmoid (gx[(size_t) (u + j)] + gh[(size_t) (u + j)]);
            // The reset gate multiplies the finished state sum, its bias included, rather than h
            // before the matrix product.
            const auto c = std::tanh (gx[(size_t) (2 * u + j)] + rg * gh[(size_t) (2 * u + j)]);
            // z weighs the old value: z = 1 keeps the unit as it was, z = 0 replaces it with the
            // candidate.
            h[(size_t) j] = z * h[(size_t) j] + (1.0f - z) * c;
        }
    });
}

void BM_KitLstm (benchmark::State& state)
{
    const Recurrent<4> r;

    if (auto m = readModel (r.in, r.layer(), state))
        runModel (state, *m);
}

void BM_WrittenOutLstm (benchmark::State& state)
{
    const Recurrent<4> r;
    constexpr int u = Recurrent<4>::units, g = Recurrent<4>::gates;
    std::vector<float> h (u), c (u), gates (g);

    runWrittenOut (state, r.in, h, [&] (const float* x) {
        // No gate treats the two sums differently here, so one value with one bias is enough,
        // formed for all 64 columns before h changes.
        for (int j = 0; j < g; ++j)
            gates[(size_t) j] = r.fromInput (x, j) + r.fromState (h, j) + r.bias[(size_t) j];

        for (int j = 0; j < u; ++j)
        {
            // Columns 0 to 15 are the input gate, 16 to 31 the forget gate, 32 to 47 the candidate
            // and 48 to 63 the output gate. The cell keeps its old content in proportion to the
            // forget gate and adds the gated candidate.
            c[(size_t) j] = sigmoid (gates[(size_t) (u + j)]) * c[(size_t) j] + sigmoid (gates[(size_t) j]) * std::tanh (gates[(size_t) (2 * u + j)]);
            // Uses the cell value just updated, so it has to come second.
            h[(size_t) j] = sigmoid (gates[(size_t) (3 * u + j)]) * std::tanh (c[(size_t) j]);
        }
    });
}

//==============================================================================
constexpr int elementwiseSize = 32;

void BM_KitPrelu (benchmark::State& state)
{
    const auto slopes = pattern (elementwiseSize, 0.2f, 8);

    if (auto m = readModel (elementwiseSize, { { "type", "prelu" }, { "weights", { slopes } } }, state))
        runModel (state, *m);
}

void BM_WrittenOutPrelu (benchmark::State& state)
{
    const auto slopes = pattern (elementwiseSize, 0.2f, 8);
    std::vector<float> out (elementwiseSize);

    runWrittenOut (state, elementwiseSize, out, [&] (const float* x) {
        // Each element has its own slope: x = -0.5 with slope 0.1 gives -0.05. Zero takes the
        // second branch and stays zero.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = x[i] > 0.0f ? x[i] : slopes[i] * x[i];
    });
}

struct BatchNorm
{
    std::vector<float> gamma = pattern (elementwiseSize, 1.0f, 9), beta = pattern (elementwiseSize, 0.1f, 10);
    // The variance is a positive constant, unlike the pattern, whose values go below zero: it
    // stands under a square root.
    std::vector<float> mean = pattern (elementwiseSize, 0.1f, 11), variance = std::vector<float> (elementwiseSize, 0.5f);
    static constexpr float epsilon = 0.001f;
};

void BM_KitBatchNorm (benchmark::State& state)
{
    const BatchNorm b;

    if (auto m = readModel (elementwiseSize, { { "type", "batchnorm" }, { "epsilon", BatchNorm::epsilon }, { "weights", { b.gamma, b.beta, b.mean, b.variance } } }, state))
        runModel (state, *m);
}

void BM_WrittenOutBatchNorm (benchmark::State& state)
{
    const BatchNorm b;
    std::vector<float> out (elementwiseSize), scale (elementwiseSize), offset (elementwiseSize);

    // The statistics folded once, as any inference would.
    for (size_t i = 0; i < out.size(); ++i)
    {
        // gamma * (x - mean) / sqrt (variance + epsilon) + beta, rearranged as x * scale + offset.
        // With gamma 1, mean 0.1, beta 0.05 and variance 0.5, scale is about 1.413 and offset
        // about -0.091.
        scale[i] = b.gamma[i] / std::sqrt (b.variance[i] + BatchNorm::epsilon);
        offset[i] = b.beta[i] - b.mean[i] * scale[i];
    }

    // With the folding done before timing, a pass costs one multiplication and one addition per
    // element.
    runWrittenOut (state, elementwiseSize, out, [&] (const float* x) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = x[i] * scale[i] + offset[i];
    });
}

BENCHMARK (BM_KitConv1d);
BENCHMARK (BM_WrittenOutConv1d);
BENCHMARK (BM_KitConv2d);
BENCHMARK (BM_WrittenOutConv2d);
BENCHMARK (BM_KitGru);
BENCHMARK (BM_WrittenOutGru);
BENCHMARK (BM_KitLstm);
BENCHMARK (BM_WrittenOutLstm);
BENCHMARK (BM_KitPrelu);
BENCHMARK (BM_WrittenOutPrelu);
BENCHMARK (BM_KitBatchNorm);
BENCHMARK (BM_WrittenOutBatchNorm);
} // namespace
