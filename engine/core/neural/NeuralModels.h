#pragma once

#include "engine/core/neural/NeuralLayers.h"
#include "engine/core/neural/NeuralNetwork.h"

namespace norvo
{
/** The model every network starts with: no inputs, no outputs; process leaves the output as it
    is and weights are refused. */
class EmptyModel : public NeuralNetwork::ModelBase
{
public:
    void reset() noexcept override {}
    void process (const float*, float*) noexcept override {}
    int getNumInputs() const noexcept override { return 0; }
    int getNumOutputs() const noexcept override { return 0; }
    std::unique_ptr<ModelBase> clone() const override { return std::make_unique<EmptyModel>(); }
    juce::String loadWeights (const juce::String&) override { return "network is not initialised"; }
};

/** The part of the models that run a layer stack: process feeds the input to the first layer
    and copies the last layer's outputs; a stack without layers touches nothing. Process, reset:
    audio thread safe. */
class LayerStackModel : public NeuralNetwork::ModelBase
{
public:
    void reset() noexcept override { layers.reset(); }
    void process (const float* input, float* output) noexcept override;
    int getNumInputs() const noexcept override { return layers.getNumInputs(); }
    int getNumOutputs() const noexcept override { return layers.getNumOutputs(); }
    const neural::LayerStack* getLayers() const noexcept override { return &layers; }

protected:
    neural::LayerStack layers;
};

/** Dense and activation layers built from a JSON layer list, each entry an object with "type"
    ("Linear", "Tanh", "ReLU" or "Sigmoid"), "name", "inputs", "outputs" and "isActivation";
    missing keys read as empty, 0 and false. Weights come separately as one JSON object: for
    each entry that is no activation, name + ".weight" holds its outputs rows of inputs numbers
    and name + ".bias" its outputs numbers. A list that is empty or no array gives a model
    without layers, which processes nothing. */
class DynamicModel : public LayerStackModel
{
public:
    /** One entry of a layer list. */
    struct LayerInfo
    {
        juce::Identifier type;
        juce::String name;
        int inputs = 0;
        int outputs = 0;
        bool isActivation = false;

        juce::var toJSON() const;
    };

    // Builds the model of a layer list; the failure names the layer ("Can't create layer with
    // ID " and the type for an unknown type) and leaves result empty.
    static juce::Result create (const juce::var& layerList, std::unique_ptr<DynamicModel>& result);

    std::unique_ptr<ModelBase> clone() const override { return std::make_unique<DynamicModel> (*this); }

    // Checks every layer's keys first and only then applies them, so a failure (naming the key)
    // changes no weight.
    juce::String loadWeights (const juce::String& jsonText) override;

    const std::vector<LayerInfo>& getLayerInfos() const noexcept { return infos; }

private:
    DynamicModel() = default;

    std::vector<LayerInfo> infos;
};

/** A model read whole, layers and weights, from the inference kit's JSON model format (see
    neural::readKitModel). Its weights come only with the model. */
class TensorFlowModel : public LayerStackModel
{
public:
    // Reads the model text; the failure says why and leaves result empty.
    static juce::Result create (const juce::String& jsonText, std::unique_ptr<TensorFlowModel>& result);

    std::unique_ptr<ModelBase> clone() const override { return std::make_unique<TensorFlowModel> (*this); }

    juce::String loadWeights (const juce::String&) override
    {
        return "Tensor Flow models will initialise their weights with the model JSON";
    }

private:
    TensorFlowModel() = default;
};
} // namespace norvo
