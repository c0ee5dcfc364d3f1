#pragma once

#include <juce_core/juce_core.h>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace norvo::neural
{
/** What a model from outside may ask for: a hostile file must not make every voice's copy of
    it claim gigabytes. */
struct Limits
{
    static constexpr int maxLayerSize = 4096;
    static constexpr int maxLayers = 256;
    static constexpr size_t maxWeights = (size_t) 1 << 20;
    static constexpr size_t maxTextBytes = (size_t) 64 * 1024 * 1024;

    // The failure of a model past maxWeights.
    static juce::String getTooManyWeightsText();
};

/** One inference step from a fixed number of inputs to a fixed number of outputs, which the
    layer keeps itself so that the next layer reads them without a copy. forward() and reset()
    run on the audio thread: they allocate nothing and take no lock. */
class Layer
{
public:
    Layer (int numInputs, int numOutputs);
    virtual ~Layer();

    // A copy starts with cleared outputs: they are the original's scratch, which a step on
    // the audio thread may be writing while another thread copies the layer.
    Layer (const Layer& other);
    Layer& operator= (const Layer&) = delete;

    virtual std::unique_ptr<Layer> clone() const = 0;

    // The name the layer lists itself with ("dense", "tanh", ...).
    virtual juce::String getName() const = 0;

    // Reads getNumInputs() values and writes getOutputs().
    virtual void forward (const float* input) noexcept = 0;

    virtual void reset() noexcept {}

    // The number of weights and biases the layer holds.
    virtual size_t getNumWeights() const noexcept { return 0; }

    int getNumInputs() const noexcept { return inputSize; }
    int getNumOutputs() const noexcept { return (int) outputs.size(); }
    const float* getOutputs() const noexcept { return outputs.data(); }

protected:
    std::vector<float> outputs;

private:
    int inputSize;
};

/** A fully connected layer: output r is bias r plus the inputs weighted by row r. Starts with
    every weight and bias at 0. */
class DenseLayer : public Layer
{
public:
    DenseLayer (int numInputs, int numOutputs);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return "dense"; }
    void forward (const float* input) noexcept override;
    size_t getNumWeights() const noexcept override { return weights.size() + bias.size(); }

    // Row-major: getNumOutputs() rows of getNumInputs() weights; sizes other than that are ignored.
    void setWeights (const std::vector<float>& rowMajor);
    void setBias (const std::vector<float>& newBias);

    float getWeight (int row, int column) const noexcept { return weights[(size_t) (row * getNumInputs() + column)]; }
    float getBias (int row) const noexcept { return bias[(size_t) row]; }

private:
    std::vector<float> weights, bias;
};

/** An element-wise function (softmax: over the whole vector) with as many outputs as inputs. */
class ActivationLayer : public Layer
{
public:
    enum class Function
    {
        tanh,
        relu,
        sigmoid,
        softmax,
        elu
    };

    ActivationLayer (Function f, int size);

    // The function of a lower-case name as the layers list it ("tanh", "relu", ...).
    static std::optional<Function> getFunctionForName (const juce::String& name);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override;
    void forward (const float* input) noexcept override;

    Function getFunction() const noexcept { return function; }

private:
    Function function;
};

/** Layers run in order, each fed by the outputs of the one before. Copies are deep, so every
    channel or voice can own its own. forward() and reset() are audio-thread safe. */
class LayerStack
{
public:
    LayerStack() = default;
    LayerStack (const LayerStack& other);
    LayerStack& operator= (const LayerStack& other);
    LayerStack (LayerStack&&) noexcept = default;
    LayerStack& operator= (LayerStack&&) noexcept = default;

    // Fails, adding nothing, when the layer takes another number of values than the last one
    // gives or when the stack would pass the limits.
    juce::Result add (std::unique_ptr<Layer> layer);

    int size() const noexcept { return (int) layers.size(); }
    bool isEmpty() const noexcept { return layers.empty(); }
    const Layer& getLayer (int index) const noexcept { return *layers[(size_t) index]; }
    Layer& getLayer (int index) noexcept { return *layers[(size_t) index]; }

    int getNumInputs() const noexcept { return layers.empty() ? 0 : layers.front()->getNumInputs(); }
    int getNumOutputs() const noexcept { return layers.empty() ? 0 : layers.back()->getNumOutputs(); }

    // The outputs of the last layer, or null when there is none (the input is not read then).
    const float* forward (const float* input) noexcept;

    void reset() noexcept;

private:
    std::vector<std::unique_ptr<Layer>> layers;
    size_t numWeights = 0;
};

/** Reads exactly size numbers from a JSON array; what names the value in the failure text (a
    weights key, a layer). Numbers that leave the float range fail too. */
juce::Result readVector (const nlohmann::json& value, int size, const juce::String& what, std::vector<float>& result);

/** Reads exactly rows arrays of columns numbers, row-major, failing as readVector does. */
juce::Result readMatrix (const nlohmann::json& value, int rows, int columns, const juce::String& what, std::vector<float>& result);

/** Reads nested arrays of exactly these sizes, outermost first, into one row-major list, failing
    as readMatrix does at every level. */
juce::Result readTensor (const nlohmann::json& value, const std::vector<int>& sizes, const juce::String& what, std::vector<float>& result);

// Fails with the limit's text when a layer would hold more than Limits::maxWeights values.
juce::Result checkNumWeights (size_t numWeights);

// The last element of a kit "shape" array as a layer size, or -1 when it is none.
int readKitSize (const nlohmann::json& shape);

// The failure of a missing or unusable kit size; what names the entry.
juce::String getKitSizeFailure (const juce::String& what);

/** Parses a JSON text from outside within the text limit; the failure names the byte where
    the text stops being JSON. what names the text ("The weights"). */
juce::Result parseJson (const juce::String& text, const juce::String& what, nlohmann::json& result);

/** Reads the inference kit's JSON model format into layers: an object with "in_shape" (its last
    element the number of inputs) and a non-empty "layers" array. A "dense" entry has "shape"
    (its last element the number of outputs), "weights" as [kernel, bias] with one kernel row of
    outputs per input, and an optional "activation" that adds that activation layer after it,
    as "conv1d" and "conv2d" entries may. An entry whose type is "tanh", "relu", "sigmoid",
    "softmax" or "elu" is that activation; the convolution, recurrent, PReLU and batch-norm
    entries are read by readKitLayer (NeuralKitLayers.h). Every other type fails by name.
    Nothing is written to result on failure. A model that starts with a 2-D layer names its
    features × filters as the last element of "in_shape". */
juce::Result readKitModel (const nlohmann::json& model, LayerStack& result);
} // namespace norvo::neural
