/*
 * Times a small dense tanh network run sample by sample, once through norvo::DynamicModel and once
 * through plain loops that set the cost to compare with. One struct generates the weights and
 * serves both sides: the model gets them as a layer list plus JSON text, the loops read the
 * vectors directly. Both then process the same 512-sample sine block and report samples as items,
 * so their rates compare directly.
 */
#include "engine/core/neural/NeuralModels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int blockSize = 512;

// Hidden sizes of a dense model with tanh after every hidden layer: {8} is 1-8-1, {16, 16} is
// 1-16-16-1. Weights follow a fixed pattern, the same for the model and the written-out loops.
struct DenseTanh
{
    explicit DenseTanh (std::vector<int> hiddenSizes)
    {
        sizes.push_back (1);
        sizes.insert (sizes.end(), hiddenSizes.begin(), hiddenSizes.end());
        sizes.push_back (1);

        // One layer per neighbouring pair of sizes: {8} gives sizes 1, 8, 1 and so two layers of 8
        // weights each. Weights are stored row by row, one row per output, which every reader of
        // them relies on.
        for (size_t l = 0; l + 1 < sizes.size(); ++l)
        {
            std::vector<float> w ((size_t) (sizes[l] * sizes[l + 1])), b ((size_t) sizes[l + 1]);

            for (size_t i = 0; i < w.size(); ++i)
                w[i] = 0.3f * std::sin ((float) (i + 7 * l));

            for (size_t i = 0; i < b.size(); ++i)
                b[i] = 0.05f * std::cos ((float) i);

            weights.push_back (w);
            biases.push_back (b);
        }
    }

    // Linear layers are named 2 * l and the tanh after them 2 * l + 1, so 1-8-1 lists "0" Linear,
    // "1" Tanh, "2" Linear. weightsJson() builds its keys from the same even numbers; change both
    // together.
    juce::var layerList() const
    {
        juce::Array<juce::var> list;

        for (size_t l = 0; l < weights.size(); ++l)
        {
            // False only for the last layer, where l + 2 equals sizes.size(): the output stays
            // linear.
            const bool hasTanh = l + 2 < sizes.size();
            auto* dense = new juce::DynamicObject();
            dense->setProperty ("type", "Linear");
            dense->setProperty ("name", juce::String ((int) (2 * l)));
            dense->setProperty ("inputs", sizes[l]);
            dense->setProperty ("outputs", sizes[l + 1]);
            list.add (juce::var (dense));

            if (hasTanh)
            {
                auto* tanh = new juce::DynamicObject();
                tanh->setProperty ("type", "Tanh");
                tanh->setProperty ("name", juce::String ((int) (2 * l + 1)));
                tanh->setProperty ("inputs", sizes[l + 1]);
                tanh->setProperty ("outputs", sizes[l + 1]);
                tanh->setProperty ("isActivation", true);
                list.add (juce::var (tanh));
            }
        }

        return list;
    }

    juce::String weightsJson() const
    {
        auto* o = new juce::DynamicObject();

        for (size_t l = 0; l < weights.size(); ++l)
        {
            juce::Array<juce::var> rows, bias;

            for (int r = 0; r < sizes[l + 1]; ++r)
            {
                juce::Array<juce::var> row;

                for (int c = 0; c < sizes[l]; ++c)
                    row.add (weights[l][(size_t) (r * sizes[l] + c)]);

                rows.add (row);
                bias.add (biases[l][(size_t) r]);
            }

            o->setProperty (juce::String ((int) (2 * l)) + ".weight", rows);
            o->setProperty (juce::String ((int) (2 * l)) + ".bias", bias);
        }

        // On one line, with 15 decimal places so that weights of this size keep their float
        // precision.
        return juce::JSON::toString (juce::var (o), true, 15);
    }

    std::vector<int> sizes;
    std::vector<std::vector<float>> weights, biases;
};

std::vector<float> inputBlock()
{
    std::vector<float> b (blockSize);

    for (int i = 0; i < blockSize; ++i)
        b[(size_t) i] = std::sin (0.01f * (float) i);

    return b;
}

// One 512-sample block, each sample replaced by the model's output, as a node runs it.
void BM_NeuralModelPerSample (benchmark::State& state, std::vector<int> hidden)
{
    const DenseTanh shape (hidden);
    std::unique_ptr<norvo::DynamicModel> model;

    // The order matters: weights are loaded only once create() has succeeded and model can be
    // used.
    if (norvo::DynamicModel::create (shape.layerList(), model).failed() || model->loadWeights (shape.weightsJson()).isNotEmpty())
    {
        state.SkipWithError ("the model did not build");
        return;
    }

    const auto source = inputBlock();
    auto block = source;

    for (auto _ : state)
    {
        // Processing overwrites the block, so each pass starts from the source again instead of
        // feeding on its own output. The baseline makes the same copy, so it weighs equally on
        // both.
        block = source;

        for (auto& s : block)
            model->process (&s, &s);

        benchmark::DoNotOptimize (block.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Baseline: the same arithmetic written out in loops over the same weights.
void BM_WrittenOutPerSample (benchmark::State& state, std::vector<int> hidden)
{
    const DenseTanh shape (hidden);
    // Scratch for a layer's inputs and outputs; both must be at least as long as the widest layer,
    // 16 in the runs registered below.
    std::vector<float> a (32), b (32);
    const auto source = inputBlock();
    auto block = source;

    for (auto _ : state)
    {
        block = source;

        for (auto& s : block)
        {
            a[0] = s;

            for (size_t l = 0; l < shape.weights.size(); ++l)
            {
                const auto numIn = (size_t) shape.sizes[l];
                const auto numOut = (size_t) shape.sizes[l + 1];

                for (size_t r = 0; r < numOut; ++r)
                {
                    float sum = shape.biases[l][r];

                    for (size_t c = 0; c < numIn; ++c)
                        sum += shape.weights[l][r * numIn + c] * a[c];

                    b[r] = l + 2 < shape.sizes.size() ? std::tanh (sum) : sum;
                }

                // The outputs just written become the next layer's inputs without a copy; after
                // the last layer, a[0] holds the result.
                std::swap (a, b);
            }

            s = a[0];
        }

        benchmark::DoNotOptimize (block.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK_CAPTURE (BM_NeuralModelPerSample, Dense1_8_1, std::vector<int> { 8 });
BENCHMARK_CAPTURE (BM_WrittenOutPerSample, Dense1_8_1, std::vector<int> { 8 });
BENCHMARK_CAPTURE (BM_NeuralModelPerSample, Dense1_16_16_1, std::vector<int> { 16, 16 });
BENCHMARK_CAPTURE (BM_WrittenOutPerSample, Dense1_16_16_1, std::vector<int> { 16, 16 });
} // namespace
