/*
 * Runs a network one step at a time and builds one from JSON. In a LayerStack, each layer computes
 * into its own outputs buffer and the next layer reads that buffer, so a step passes on a pointer
 * and copies nothing between layers. Loading goes from parseJson to readKitModel, which reads
 * entry by entry, takes each layer's input count from the layer before it and hands the layer to
 * LayerStack::add. The readers report failure through juce::Result and assign their result
 * argument only once everything has been read, so a failed load leaves the caller's old value in
 * place.
 */
#include "engine/core/neural/NeuralLayers.h"

#include "engine/core/neural/NeuralKitLayers.h"
#include "base/TextValidation.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace norvo::neural
{
juce::String Limits::getTooManyWeightsText()
{
    return "A model has at most " + juce::String ((juce::int64) maxWeights) + " weights";
}

// outputs gets its size here, and the forward methods below take their loop bounds from it, so
// they write without allocating.
Layer::Layer (int numInputs, int numOutputs) : outputs ((size_t) numOutputs, 0.0f), inputSize (numInputs) {}

// Takes only the size of the other's outputs, not the values, for the same reason as LayerState. A
// recurrent layer keeps its state in outputs, so its copy also starts as if reset.
Layer::Layer (const Layer& other) : outputs (other.outputs.size(), 0.0f), inputSize (other.inputSize) {}

Layer::~Layer() = default;

//==============================================================================
DenseLayer::DenseLayer (int numInputs, int numOutputs)
    : Layer (numInputs, numOutputs), weights ((size_t) (numInputs * numOutputs), 0.0f), bias ((size_t) numOutputs, 0.0f) {}

std::unique_ptr<Layer> DenseLayer::clone() const
{
    return std::make_unique<DenseLayer> (*this);
}

// Multiplies the row-major weights by the input and adds the bias. input must hold getNumInputs()
// values and must not be this layer's own outputs: each row reads the whole input after earlier
// outputs have been written.
void DenseLayer::forward (const float* input) noexcept
{
    const auto numIn = (size_t) getNumInputs();
    const float* row = weights.data();

    // row moves on by one output's weights per turn: with 3 inputs, output 1 reads weights[3] to
    // weights[5].
    for (size_t r = 0; r < outputs.size(); ++r, row += numIn)
    {
        float sum = bias[r];

        for (size_t c = 0; c < numIn; ++c)
            sum += row[c] * input[c];

        outputs[r] = sum;
    }
}

// Values of the wrong size are ignored without a report and the old weights stay, which keeps
// forward within bounds. A caller that needs to know must compare the sizes first, as readDense
// does by reading exact sizes.
void DenseLayer::setWeights (const std::vector<float>& rowMajor)
{
    if (rowMajor.size() == weights.size())
        weights = rowMajor;
}

void DenseLayer::setBias (const std::vector<float>& newBias)
{
    if (newBias.size() == bias.size())
        bias = newBias;
}

//==============================================================================
namespace
{
struct FunctionName
{
    ActivationLayer::Function function;
    const char* name;
};

// Read in both directions: by name when a model is loaded, by function in getName. A new function
// needs a row here as well as a case in forward.
constexpr FunctionName functionNames[] = {
    { ActivationLayer::Function::tanh, "tanh" },
    { ActivationLayer::Function::relu, "relu" },
    { ActivationLayer::Function::sigmoid, "sigmoid" },
    { ActivationLayer::Function::softmax, "softmax" },
    { ActivationLayer::Function::elu, "elu" },
};
} // namespace

ActivationLayer::ActivationLayer (Function f, int size) : Layer (size, size), function (f) {}

// The comparison is exact, so "Tanh" finds nothing. readKitModel also uses this to tell whether an
// entry's type is a bare activation.
std::optional<ActivationLayer::Function> ActivationLayer::getFunctionForName (const juce::String& name)
{
    for (const auto& f : functionNames)
        if (name == f.name)
            return f.function;

    return std::nullopt;
}

std::unique_ptr<Layer> ActivationLayer::clone() const
{
    return std::make_unique<ActivationLayer> (*this);
}

juce::String ActivationLayer::getName() const
{
    for (const auto& f : functionNames)
        if (f.function == function)
            return f.name;

    return {};
}

void ActivationLayer::forward (const float* input) noexcept
{
    const auto n = outputs.size();

    switch (function)
    {
        case Function::tanh:
            for (size_t i = 0; i < n; ++i)
                outputs[i] = std::tanh (input[i]);
            break;
        case Function::relu:
            for (size_t i = 0; i < n; ++i)
                outputs[i] = input[i] > 0.0f ? input[i] : 0.0f;
            break;
        case Function::sigmoid:
            // For a strongly negative input the exponential overflows to infinity, and the
            // quotient is then 0, the correct limit.
            for (size_t i = 0; i < n; ++i)
                outputs[i] = 1.0f / (1.0f + std::exp (-input[i]));
            break;
        case Function::elu:
            // expm1 keeps the digits that exp (x) - 1 would lose near zero. An input of -1 gives
            // about -0.632.
            for (size_t i = 0; i < n; ++i)
                outputs[i] = input[i] > 0.0f ? input[i] : std::expm1 (input[i]);
            break;
        case Function::softmax:
        {
            // Shifted by the largest input, so that no exponential overflows.
            float largest = -std::numeric_limits<float>::infinity();

            for (size_t i = 0; i < n; ++i)
                largest = std::max (largest, input[i]);

            float sum = 0.0f;

            // outputs holds the unscaled exponentials until the sum is known. Inputs 1000 and 999
            // become 1 and 0.368, the sum is 1.368, and the results are 0.731 and 0.269. The
            // largest finite input always contributes 1, so the division below never meets a zero
            // sum.
            for (size_t i = 0; i < n; ++i)
                sum += (outputs[i] = std::exp (input[i] - largest));

            for (size_t i = 0; i < n; ++i)
                outputs[i] /= sum;

            break;
        }
    }
}

//==============================================================================
LayerStack::LayerStack (const LayerStack& other) : numWeights (other.numWeights)
{
    layers.reserve (other.layers.size());

    // Cloning through the base class keeps each layer's real type. The clones have the weights but
    // none of the running state.
    for (const auto& l : other.layers)
        layers.push_back (l->clone());
}

LayerStack& LayerStack::operator= (const LayerStack& other)
{
    // The copy is complete before anything is replaced, so a clone that throws leaves this stack
    // as it was. The temporary must bind to a move assignment; without one, this line would call
    // itself forever.
    if (this != &other)
        *this = LayerStack (other);

    return *this;
}

// Takes ownership of a layer that must not be null. On failure the layer is destroyed and the
// stack is unchanged.
juce::Result LayerStack::add (std::unique_ptr<Layer> layer)
{
    const auto index = juce::String (size());

    // The first layer is exempt, as it defines what the stack takes. For later ones this match is
    // what lets forward pass one layer's outputs on without checking sizes.
    if (! layers.empty() && layer->getNumInputs() != getNumOutputs())
        return juce::Result::fail ("Layer " + index + " (" + layer->getName() + ") takes " + juce::String (layer->getNumInputs())
                                   + " inputs, but the layer before it gives " + juce::String (getNumOutputs()));

    if (size() >= Limits::maxLayers)
        return juce::Result::fail ("A model has at most " + juce::String (Limits::maxLayers) + " layers");

    // The convolutions count their input history in getNumWeights, so a long dilation uses up this
    // limit too, not just learnt values.
    if (numWeights + layer->getNumWeights() > Limits::maxWeights)
        return juce::Result::fail (Limits::getTooManyWeightsText());

    numWeights += layer->getNumWeights();
    layers.push_back (std::move (layer));
    return juce::Result::ok();
}

// The result points into the last layer's buffer, so the next step overwrites it. An empty stack
// gives nullptr rather than the input.
const float* LayerStack::forward (const float* input) noexcept
{
    for (auto& l : layers)
    {
        l->forward (input);
        input = l->getOutputs();
    }

    return layers.empty() ? nullptr : input;
}

void LayerStack::reset() noexcept
{
    for (auto& l : layers)
        l->reset();
}

//==============================================================================
juce::Result readVector (const nlohmann::json& value, int size, const juce::String& what, std::vector<float>& result)
{
    if (! value.is_array())
        return juce::Result::fail (what + " is not an array of " + juce::String (size) + " numbers");

    // The exact count is required here, so layers can index their weights without further checks.
    if (value.size() != (size_t) size)
        return juce::Result::fail (what + " holds " + juce::String ((juce::int64) value.size()) + " values where the layer needs " + juce::String (size));

    std::vector<float> numbers;
    numbers.reserve ((size_t) size);

    for (size_t i = 0; i < value.size(); ++i)
    {
        const auto& element = value[i];

        if (! element.is_number())
            return juce::Result::fail (what + " holds " + juce::String (element.type_name()) + " at index " + juce::String ((int) i) + " where a number belongs");

        const auto number = element.get<double>();

        // Tested as a double, before the cast: 1e39 is a valid double but lies beyond the largest
        // float, and converting it would be undefined.
        if (! std::isfinite (number) || std::abs (number) > (double) std::numeric_limits<float>::max())
            return juce::Result::fail (what + " holds a number at index " + juce::String ((int) i) + " that is out of range");

        numbers.push_back ((float) number);
    }

    result = std::move (numbers);
    return juce::Result::ok();
}

juce::Result readMatrix (const nlohmann::json& value, int rows, int columns, const juce::String& what, std::vector<float>& result)
{
    return readTensor (value, { rows, columns }, what, result);
}

juce::Result readTensor (const nlohmann::json& value, const std::vector<int>& sizes, const juce::String& what, std::vector<float>& result)
{
    // Each call strips the first size until one is left, which readVector reads. sizes must not be
    // empty. For { 2, 3 }, two rows of three are appended in order, so element (r, c) ends up at r
    // × 3 + c of six values.
    if (sizes.size() == 1)
        return readVector (value, sizes[0], what, result);

    const auto rows = sizes.front();

    if (! value.is_array())
        return juce::Result::fail (what + " is not an array of " + juce::String (rows) + " rows");

    // Checked before the loop because indexing a const JSON array past its end is not caught by
    // the library.
    if (value.size() != (size_t) rows)
        return juce::Result::fail (what + " has " + juce::String ((juce::int64) value.size()) + " rows where the layer needs " + juce::String (rows));

    const std::vector<int> inner (sizes.begin() + 1, sizes.end());
    std::vector<float> tensor;

    for (int r = 0; r < rows; ++r)
    {
        std::vector<float> row;
        // The row number joins the name at each level, so a failure deep in a tensor says which
        // row of which row it was in.
        const auto ok = readTensor (value[(size_t) r], inner, what + " row " + juce::String (r), row);

        if (ok.failed())
            return ok;

        tensor.insert (tensor.end(), row.begin(), row.end());
    }

    result = std::move (tensor);
    return juce::Result::ok();
}

// Lets a reader refuse a size before it allocates for it; LayerStack::add would refuse only the
// finished layer. Exactly maxWeights still passes.
juce::Result checkNumWeights (size_t numWeights)
{
    return numWeights > Limits::maxWeights ? juce::Result::fail (Limits::getTooManyWeightsText()) : juce::Result::ok();
}

juce::Result parseJson (const juce::String& text, const juce::String& what, nlohmann::json& result)
{
    // sizeInBytes counts the terminating zero, which is not part of the JSON.
    const auto numBytes = text.getCharPointer().sizeInBytes() - 1;

    if (numBytes > Limits::maxTextBytes)
        return juce::Result::fail (what + " is longer than " + juce::String ((juce::int64) Limits::maxTextBytes) + " bytes");

    if (! isValidUtf8 (text))
        return juce::Result::fail (what + " is not UTF-8");

    try
    {
        const auto* start = text.toRawUTF8();
        // parse throws before the assignment happens, so result keeps its old value on failure.
        result = nlohmann::json::parse (start, start + numBytes);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        return juce::Result::fail (what + " is not valid JSON (byte " + juce::String ((juce::int64) e.byte) + ")");
    }
    catch (const nlohmann::json::exception&)
    {
        // Text such as 1e999 is well-formed JSON, but the library reports the overflow with
        // another exception type than parse_error. parse_error derives from this base class, so
        // its handler has to come first.
        return juce::Result::fail (what + " holds a number outside the range of numbers");
    }

    return juce::Result::ok();
}

//==============================================================================
int readKitSize (const nlohmann::json& shape)
{
    // Only the last element counts, so [null, null, 8] gives 8. A size written as 8.0 is not an
    // integer and gives -1, as does a missing shape passed in as null.
    if (! shape.is_array() || shape.empty() || ! shape.back().is_number_integer())
        return -1;

    // Read in 64 bits and narrowed after the range check, so that 4294967297 is refused instead of
    // wrapping to 1.
    const auto size = shape.back().get<juce::int64>();
    return size >= 1 && size <= Limits::maxLayerSize ? (int) size : -1;
}

juce::String getKitSizeFailure (const juce::String& what)
{
    return what + " needs a size between 1 and " + juce::String (Limits::maxLayerSize) + " as the last element of its shape";
}

namespace
{
juce::Result addActivation (LayerStack& stack, const juce::String& name, int size, const juce::String& what)
{
    const auto f = ActivationLayer::getFunctionForName (name);

    if (! f.has_value())
        return juce::Result::fail (what + " has the activation " + name.quoted() + ", which this build cannot run");

    return stack.add (std::make_unique<ActivationLayer> (*f, size));
}

juce::Result readDense (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    // Indexing a const JSON object by a missing key is undefined, hence contains first. The null
    // put in its place fails in readKitSize.
    const auto numOutputs = readKitSize (entry.contains ("shape") ? entry["shape"] : nlohmann::json());

    if (numOutputs < 0)
        return juce::Result::fail (getKitSizeFailure (what));

    // Multiplied as size_t, so two large sizes cannot overflow int before the comparison. The bias
    // is left to the full count in LayerStack::add.
    if (const auto fits = checkNumWeights ((size_t) numInputs * (size_t) numOutputs); fits.failed())
        return fits;

    const auto& weights = entry.contains ("weights") ? entry["weights"] : nlohmann::json();

    if (! weights.is_array() || weights.size() != 2)
        return juce::Result::fail (what + " needs \"weights\" as [kernel, bias]");

    // The kit's kernel has one row per input; the layer keeps one row per output.
    std::vector<float> kernel, bias;
    auto ok = readMatrix (weights[0], numInputs, numOutputs, what + " kernel", kernel);

    if (ok.wasOk())
        ok = readVector (weights[1], numOutputs, what + " bias", bias);

    if (ok.failed())
        return ok;

    std::vector<float> rows ((size_t) (numInputs * numOutputs));

    // Transposes the kernel. With 2 inputs and 3 outputs, the weight from input 0 to output 1
    // moves from kernel[1] to rows[2].
    for (int c = 0; c < numInputs; ++c)
        for (int r = 0; r < numOutputs; ++r)
            rows[(size_t) (r * numInputs + c)] = kernel[(size_t) (c * numOutputs + r)];

    auto dense = std::make_unique<DenseLayer> (numInputs, numOutputs);
    dense->setWeights (rows);
    dense->setBias (bias);
    result = std::move (dense);
    return juce::Result::ok();
}
} // namespace

juce::Result readKitModel (const nlohmann::json& model, LayerStack& result)
{
    if (! model.is_object())
        return juce::Result::fail ("A kit model is one JSON object with \"in_shape\" and \"layers\"");

    const auto numInputs = readKitSize (model.contains ("in_shape") ? model["in_shape"] : nlohmann::json());

    if (numInputs < 0)
        return juce::Result::fail (getKitSizeFailure ("The model's \"in_shape\""));

    if (! model.contains ("layers") || ! model["layers"].is_array() || model["layers"].empty())
        return juce::Result::fail ("The model has no layers");

    // Filled apart from result, so a model that fails at a late layer does not leave half a
    // network behind.
    LayerStack stack;
    const auto& layers = model["layers"];

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& entry = layers[i];
        const auto what = "Layer " + juce::String ((int) i);

        if (! entry.is_object() || ! entry.contains ("type") || ! entry["type"].is_string())
            return juce::Result::fail (what + " has no \"type\"");

        const juce::String type (entry["type"].get<std::string>());
        // What this entry's layer must take: the model's inputs for the first, then whatever the
        // last layer added gives, which may be an activation from the entry before.
        const auto size = stack.isEmpty() ? numInputs : stack.getNumOutputs();
        auto ok = juce::Result::ok();

        if (type == "dense" || isKitLayerType (type))
        {
            std::unique_ptr<Layer> layer;
            ok = type == "dense" ? readDense (entry, size, what, layer) : readKitLayer (type, entry, size, what, layer);

            if (ok.wasOk())
                ok = stack.add (std::move (layer));

            // The recurrent layers' activations are their own; these may name one to follow them.
            const auto takesActivation = type == "dense" || type == "conv1d" || type == "conv2d";

            // Waits for a successful add, because the activation takes its size from the layer
            // just added. It becomes a layer of its own, so a dense entry with "tanh" uses two of
            // maxLayers. A missing or null activation adds nothing.
            if (ok.wasOk() && takesActivation && entry.contains ("activation") && entry["activation"].is_string())
            {
                const juce::String activation (entry["activation"].get<std::string>());

                // "linear" would pass its values through unchanged, so it needs no layer.
                if (activation.isNotEmpty() && activation != "linear")
                    ok = addActivation (stack, activation, stack.getNumOutputs(), what);
            }
        }
        else if (ActivationLayer::getFunctionForName (type).has_value())
        {
            ok = addActivation (stack, type, size, what);
        }
        else
        {
            ok = juce::Result::fail (what + " is of type " + type.quoted() + ", which this build cannot run");
        }

        if (ok.failed())
            return ok;
    }

    result = std::move (stack);
    return juce::Result::ok();
}
} // namespace norvo::neural
