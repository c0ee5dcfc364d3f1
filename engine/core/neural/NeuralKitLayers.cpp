#include "engine/core/neural/NeuralKitLayers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace norvo::neural
{
namespace
{
float dot (const float* a, const float* b, size_t n) noexcept
{
    float sum = 0.0f;

    for (size_t i = 0; i < n; ++i)
        sum += a[i] * b[i];

    return sum;
}

} // namespace

void LayerState::clear() noexcept
{
    std::fill (values.begin(), values.end(), 0.0f);
    position = 0;
}

//==============================================================================
ConvolutionLayer::ConvolutionLayer (int numInputs, int numOutputs, size_t numHistoryRows, std::vector<float> kernel_, std::vector<float> bias_)
    : Layer (numInputs, numOutputs), kernel (std::move (kernel_)), bias (std::move (bias_)), history (numHistoryRows * (size_t) numInputs), numRows (numHistoryRows)
{
}

void ConvolutionLayer::write (const float* input) noexcept
{
    const auto rowSize = (size_t) getNumInputs();
    std::copy (input, input + rowSize, history.values.data() + history.position * rowSize);
}

const float* ConvolutionLayer::getRowBack (size_t back) const noexcept
{
    const auto p = history.position;
    return history.values.data() + (p >= back ? p - back : p + numRows - back) * (size_t) getNumInputs();
}

void ConvolutionLayer::advance() noexcept
{
    history.position = history.position + 1 == numRows ? 0 : history.position + 1;
}

//==============================================================================
Conv1DLayer::Conv1DLayer (int numInputs, int numOutputs, int kernelSize_, int dilation_, std::vector<float> kernel_, std::vector<float> bias_)
    : ConvolutionLayer (numInputs, numOutputs, (size_t) ((kernelSize_ - 1) * dilation_ + 1), std::move (kernel_), std::move (bias_)),
      kernelSize (kernelSize_),
      dilation (dilation_)
{
}

size_t Conv1DLayer::getNumValues (int numInputs, int numOutputs, int kernelSize, int dilation) noexcept
{
    const auto historyRows = (size_t) (kernelSize - 1) * (size_t) dilation + 1;
    return (size_t) kernelSize * (size_t) numInputs * (size_t) numOutputs + (size_t) numOutputs + historyRows * (size_t) numInputs;
}

std::unique_ptr<Layer> Conv1DLayer::clone() const
{
    return std::make_unique<Conv1DLayer> (*this);
}

void Conv1DLayer::forward (const float* input) noexcept
{
    const auto numIn = (size_t) getNumInputs();
    const auto numOut = outputs.size();
    write (input);
    std::copy (bias.begin(), bias.end(), outputs.begin());

    for (size_t k = 0; k < (size_t) kernelSize; ++k)
    {
        const auto* x = getRowBack (((size_t) kernelSize - 1 - k) * (size_t) dilation);
        const auto* w = kernel.data() + k * numOut * numIn;

        for (size_t o = 0; o < numOut; ++o)
            outputs[o] += dot (w + o * numIn, x, numIn);
    }

    advance();
}

//==============================================================================
namespace
{
// A size key of an entry: a whole number, or an array starting with one as the kit writes
// tuples; fallback when the key is missing.
juce::Result readKitInt (const nlohmann::json& entry, const char* key, int fallback, const juce::String& what, int& result)
{
    result = fallback;

    if (! entry.contains (key))
    {
        if (fallback > 0)
            return juce::Result::ok();
    }
    else
    {
        const auto* value = &entry[key];

        if (value->is_array() && ! value->empty())
            value = &value->front();

        if (value->is_number_integer())
        {
            const auto n = value->get<juce::int64>();
            result = (int) n;

            if (n >= 1 && n <= Limits::maxLayerSize)
                return juce::Result::ok();
        }
    }

    return juce::Result::fail (what + " needs " + juce::String (key).quoted() + " between 1 and " + juce::String (Limits::maxLayerSize));
}

// The entry's "weights" when they are an array of one of the given lengths.
const nlohmann::json* findWeights (const nlohmann::json& entry, std::initializer_list<size_t> lengths)
{
    if (! entry.contains ("weights") || ! entry["weights"].is_array())
        return nullptr;

    const auto& weights = entry["weights"];
    return std::find (lengths.begin(), lengths.end(), weights.size()) != lengths.end() ? &weights : nullptr;
}

juce::Result weightsFailure (const juce::String& what, const char* layout)
{
    return juce::Result::fail (what + " needs \"weights\" as [" + layout + "]");
}

// Each block of rows × columns values, transposed: the kit's kernels have one row per input,
// the layers keep one row per output.
std::vector<float> transposeBlocks (const std::vector<float>& values, size_t rows, size_t columns)
{
    std::vector<float> result (values.size());
    const auto blockSize = rows * columns;

    for (size_t b = 0; b < values.size(); b += blockSize)
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < columns; ++c)
                result[b + c * rows + r] = values[b + r * columns + c];

    return result;
}

juce::Result readConv1d (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    const auto numOutputs = readKitSize (entry.contains ("shape") ? entry["shape"] : nlohmann::json());

    if (numOutputs < 0)
        return juce::Result::fail (getKitSizeFailure (what));

    int kernelSize = 0, dilation = 0;
    auto ok = readKitInt (entry, "kernel_size", 0, what, kernelSize);

    if (ok.wasOk())
        ok = readKitInt (entry, "dilation", 1, what, dilation);

    if (ok.wasOk())
        ok = checkNumWeights (Conv1DLayer::getNumValues (numInputs, numOutputs, kernelSize, dilation));

    if (ok.failed())
        return ok;

    const auto* weights = findWeights (entry, { 2 });

    if (weights == nullptr)
        return weightsFailure (what, "kernel, bias");

    std::vector<float> kernel, bias;
    ok = readTensor ((*weights)[0], { kernelSize, numInputs, numOutputs }, what + " kernel", kernel);

    if (ok.wasOk())
        ok = readVector ((*weights)[1], numOutputs, what + " bias", bias);

    if (ok.failed())
        return ok;

    result = std::make_unique<Conv1DLayer> (numInputs, numOutputs, kernelSize, dilation, transposeBlocks (kernel, (size_t) numInputs, (size_t) numOutputs),
                                            std::move (bias));
    return juce::Result::ok();
}

using KitReader = juce::Result (*) (const nlohmann::json&, int, const juce::String&, std::unique_ptr<Layer>&);

struct KitType
{
    const char* type;
    KitReader read;
};

const KitType kitTypes[] = {
    { "conv1d", readConv1d },
};
} // namespace

bool isKitLayerType (const juce::String& type)
{
    return std::any_of (std::begin (kitTypes), std::end (kitTypes), [&] (const KitType& k) { return type == k.type; });
}

juce::Result readKitLayer (const juce::String& type, const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    for (const auto& k : kitTypes)
        if (type == k.type)
            return k.read (entry, numInputs, what, result);

    return juce::Result::fail (what + " is of type " + type.quoted() + ", which this build cannot run");
}
} // namespace norvo::neural
