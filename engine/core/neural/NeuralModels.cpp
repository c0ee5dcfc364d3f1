/*
 * Turns outside text into layer stacks and runs them. One kind of model is built from a layer list
 * and gets its weights in a second step, which finds each layer by its place in the list and each
 * value by the entry's name. The other kind takes layers and weights from one text. Both are put
 * together in a local object that reaches the caller after the last check, so a failed build hands
 * over nothing.
 */
#include "engine/core/neural/NeuralModels.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace norvo
{
namespace
{
// A size from a layer list: integers and numeric texts as they are, anything outside the
// layer sizes as -1.
int readSize (const juce::var& v)
{
    // Text that holds no number converts to 0, which create refuses later. A fraction is cut off,
    // so 3.7 gives 3.
    const auto d = (double) v;

    // NaN passes both comparisons, hence the separate test. The range is checked before the cast
    // because a double that doesn't fit an int has no defined result.
    if (! std::isfinite (d) || d < 0.0 || d > (double) neural::Limits::maxLayerSize)
        return -1;

    return (int) d;
}

using F = neural::ActivationLayer::Function;

// Read by both functions below, so a type that is accepted also has a function to build. Names
// match by exact case: "tanh" is not found here.
const std::pair<const char*, F> listActivations[] = { { "Tanh", F::tanh }, { "ReLU", F::relu }, { "Sigmoid", F::sigmoid } };

bool isActivationType (const juce::Identifier& type)
{
    for (const auto& [name, function] : listActivations)
        if (type == juce::Identifier (name))
            return true;

    return false;
}

// The kit layer of a Linear entry or one of the list's activations.
std::unique_ptr<neural::Layer> createLayer (const DynamicModel::LayerInfo& info)
{
    // Whatever the table lacks becomes a dense layer, so the caller must have refused unknown
    // types first. An activation gets its inputs as its one size; create has checked that the
    // outputs are equal.
    for (const auto& [name, function] : listActivations)
        if (info.type == juce::Identifier (name))
            return std::make_unique<neural::ActivationLayer> (function, info.inputs);

    return std::make_unique<neural::DenseLayer> (info.inputs, info.outputs);
}
} // namespace

void LayerStackModel::process (const float* input, float* output) noexcept
{
    // A stack without layers returns null and output stays as it was. Otherwise output must have
    // room for getNumOutputs() values.
    if (const auto* last = layers.forward (input))
        std::copy (last, last + layers.getNumOutputs(), output);
}

juce::var DynamicModel::LayerInfo::toJSON() const
{
    // The var returned at the end takes over the object by reference count, so nothing here
    // deletes it.
    auto* o = new juce::DynamicObject();
    // The keys are the ones create reads, so an entry can make the round trip. An entry without a
    // type writes empty text.
    o->setProperty ("type", type.isValid() ? type.toString() : juce::String());
    o->setProperty ("name", name);
    o->setProperty ("inputs", inputs);
    o->setProperty ("outputs", outputs);
    o->setProperty ("isActivation", isActivation);
    return juce::var (o);
}

juce::Result DynamicModel::create (const juce::var& layerList, std::unique_ptr<DynamicModel>& result)
{
    // The constructor is private and out of reach for make_unique.
    std::unique_ptr<DynamicModel> model (new DynamicModel());

    if (auto* entries = layerList.getArray())
    {
        for (int i = 0; i < entries->size(); ++i)
        {
            const auto& e = entries->getReference (i);
            LayerInfo info;
            const auto typeText = e.getProperty ("type", {}).toString();

            // An Identifier must not be made from empty text, so a missing type stays a null
            // Identifier and fails the type check below.
            if (typeText.isNotEmpty())
                info.type = juce::Identifier (typeText);

            info.name = e.getProperty ("name", {}).toString();
            info.inputs = readSize (e.getProperty ("inputs", 0));
            info.outputs = readSize (e.getProperty ("outputs", 0));
            // Stored as the list gives it; loadWeights goes by this flag when it skips entries.
            info.isActivation = (bool) e.getProperty ("isActivation", false);

            const auto isLinear = info.type == juce::Identifier ("Linear");

            if (! isLinear && ! isActivationType (info.type))
                return juce::Result::fail ("Can't create layer with ID " + typeText);

            const auto what = "Layer " + juce::String (i) + " (" + typeText + ")";

            if (info.inputs < 1 || info.outputs < 1)
                return juce::Result::fail (what + " needs between 1 and " + juce::String (neural::Limits::maxLayerSize) + " inputs and outputs");

            // Tested here as well as in add, so that the text can name the layer: after a Linear
            // of 4 to 8, a Tanh with 4 inputs fails.
            if (! model->layers.isEmpty() && info.inputs != model->layers.getNumOutputs())
                return juce::Result::fail (what + " takes " + juce::String (info.inputs) + " inputs, but the layer before it gives "
                                           + juce::String (model->layers.getNumOutputs()));

            if (! isLinear && info.outputs != info.inputs)
                return juce::Result::fail (what + " gives as many outputs as it takes inputs, not " + juce::String (info.outputs));

            // Checked before the layer allocates its weights.
            if (isLinear && (size_t) info.inputs * (size_t) info.outputs > neural::Limits::maxWeights)
                return juce::Result::fail (neural::Limits::getTooManyWeightsText());

            // The test above looks at one layer's matrix; add applies the limits to the whole
            // stack.
            if (const auto added = model->layers.add (createLayer (info)); added.failed())
                return added;

            // One info for each layer in the same order: loadWeights uses one index for both
            // lists.
            model->infos.push_back (info);
        }
    }

    result = std::move (model);
    return juce::Result::ok();
}

juce::String DynamicModel::loadWeights (const juce::String& jsonText)
{
    nlohmann::json weights;

    if (const auto parsed = neural::parseJson (jsonText, "The weights text", weights); parsed.failed())
        return parsed.getErrorMessage();

    if (! weights.is_object())
        return "The weights are one JSON object of named weights and biases";

    // The values of one layer, read and checked but not yet applied. The layer pointer is borrowed
    // from the stack.
    struct Pending
    {
        neural::DenseLayer* layer;
        std::vector<float> weights, bias;
    };

    std::vector<Pending> pending;

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& info = infos[i];

        if (info.isActivation)
            continue;

        // Null when an entry without the activation flag is an activation after all; that ends in
        // the failure below.
        auto* dense = dynamic_cast<neural::DenseLayer*> (&layers.getLayer ((int) i));

        if (info.type != juce::Identifier ("Linear") || dense == nullptr)
            return "Unknown type " + info.type.toString();

        Pending p { dense, {}, {} };

        // An entry "0" with 4 inputs and 2 outputs needs "0.weight" as 2 rows of 4 numbers and
        // "0.bias" as 2 numbers. Other keys in the object are ignored.
        for (auto [suffix, isBias] : { std::pair ("weight", false), std::pair ("bias", true) })
        {
            const auto key = info.name + "." + suffix;
            const auto quotedKey = key.quoted();
            const auto found = weights.find (key.toStdString());

            if (found == weights.end())
                return quotedKey + " is missing";

            const auto ok = isBias ? neural::readVector (*found, info.outputs, quotedKey, p.bias)
                                   : neural::readMatrix (*found, info.outputs, info.inputs, quotedKey, p.weights);

            if (ok.failed())
                return ok.getErrorMessage();
        }

        pending.push_back (std::move (p));
    }

    // Nothing in this loop can fail: the sizes were checked against the same infos the layers were
    // built from.
    for (auto& p : pending)
    {
        p.layer->setWeights (p.weights);
        p.layer->setBias (p.bias);
    }

    return {};
}

//==============================================================================
juce::Result TensorFlowModel::create (const juce::String& jsonText, std::unique_ptr<TensorFlowModel>& result)
{
    nlohmann::json description;

    if (const auto parsed = neural::parseJson (jsonText, "The model text", description); parsed.failed())
        return parsed;

    std::unique_ptr<TensorFlowModel> model (new TensorFlowModel());

    if (const auto read = neural::readKitModel (description, model->layers); read.failed())
        return read;

    // Puts the layers in their starting state before the model is handed over or cloned.
    model->layers.reset();
    result = std::move (model);
    return juce::Result::ok();
}
} // namespace norvo
