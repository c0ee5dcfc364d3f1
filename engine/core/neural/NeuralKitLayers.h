#pragma once

#include "engine/core/neural/NeuralLayers.h"

namespace norvo::neural
{
/** The state or scratch values of a layer. A copy has the same size but starts cleared: the
    original's values are what a step on the audio thread may be writing while another thread
    copies the layer, and a copy is a new channel or voice that has heard nothing yet. */
struct LayerState
{
    explicit LayerState (size_t size) : values (size, 0.0f) {}
    LayerState (const LayerState& other) : values (other.values.size(), 0.0f) {}
    LayerState& operator= (const LayerState&) = delete;

    void clear() noexcept;

    std::vector<float> values;

    // Where a history written as a ring takes its next row.
    size_t position = 0;
};

/** The part of the convolutions over time: a kernel, a bias and a ring of the last inputs, one
    row per step. A reset forgets the inputs. */
class ConvolutionLayer : public Layer
{
public:
    ConvolutionLayer (int numInputs, int numOutputs, size_t numHistoryRows, std::vector<float> kernel, std::vector<float> bias);

    void reset() noexcept override { history.clear(); }
    size_t getNumWeights() const noexcept override { return kernel.size() + bias.size() + history.values.size(); }

protected:
    // Writes the input as the newest row; the step's reads follow, then advance().
    void write (const float* input) noexcept;

    // The row written back steps before the newest.
    const float* getRowBack (size_t back) const noexcept;

    void advance() noexcept;

    std::vector<float> kernel, bias;

private:
    LayerState history;
    size_t numRows;
};

/** A convolution over time that runs one step at a time: each output is its bias plus kernel
    tap k (of kernelSize, oldest first) over the inputs (kernelSize - 1 - k) × dilation steps
    back; steps before the first read as silence. kernel holds, tap by tap, one row of inputs
    per output. */
class Conv1DLayer : public ConvolutionLayer
{
public:
    Conv1DLayer (int numInputs, int numOutputs, int kernelSize, int dilation, std::vector<float> kernel, std::vector<float> bias);

    // The values the layer keeps: its weights and its history of inputs.
    static size_t getNumValues (int numInputs, int numOutputs, int kernelSize, int dilation) noexcept;

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return "conv1d"; }
    void forward (const float* input) noexcept override;

private:
    int kernelSize, dilation;
};

/** The size and placement of a 2-D convolution. Values are flattened feature-major: (feature f,
    filter c) is value f × filters + c. Time runs one step at a time as in Conv1DLayer, dilated;
    features are convolved with a stride, either only where the kernel fits ("valid") or with
    as many features as the input divided by the stride, rounded up, padded by zeros with the
    smaller half before the first feature ("same"). */
struct Conv2DShape
{
    int filtersIn = 0, featuresIn = 0, filtersOut = 0;
    int kernelTime = 1, kernelFeature = 1, dilation = 1, stride = 1;
    bool samePadding = false;

    int getFeaturesOut() const noexcept;
    int getPaddingBefore() const noexcept;
    size_t getNumValues() const noexcept;
};

/** kernel holds, time tap by time tap and output filter by output filter, the feature taps'
    rows of input filters. */
class Conv2DLayer : public ConvolutionLayer
{
public:
    Conv2DLayer (const Conv2DShape& shape, std::vector<float> kernel, std::vector<float> bias);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return "conv2d"; }
    void forward (const float* input) noexcept override;

private:
    Conv2DShape shape;
    int featuresOut, paddingBefore;
};

/** The part of the recurrent layers: outputs that are their state, and gate values weighted
    from the input and from the state, one row of inputs (of outputs) per gate value. A reset
    clears the state. */
class RecurrentLayer : public Layer
{
public:
    RecurrentLayer (int numInputs, int numUnits, std::vector<float> inputWeights, std::vector<float> stateWeights);

    void reset() noexcept override;

protected:
    float fromInput (size_t gate, const float* input) const noexcept;
    float fromState (size_t gate) const noexcept;

    std::vector<float> inputWeights, stateWeights;
};

/** A gated recurrent layer. Gates in the order update, reset, candidate; the reset gate scales
    the state's part of the candidate after its bias. */
class GRULayer : public RecurrentLayer
{
public:
    GRULayer (int numInputs, int numUnits, std::vector<float> inputWeights, std::vector<float> stateWeights, std::vector<float> inputBias,
              std::vector<float> stateBias);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return "gru"; }
    void forward (const float* input) noexcept override;
    size_t getNumWeights() const noexcept override;

private:
    std::vector<float> inputBias, stateBias;
    LayerState inputGates, stateGates;
};

/** A long short-term memory layer whose outputs are its hidden state. Gates in the order input,
    forget, cell, output, with one bias. A reset clears the cells too. */
class LSTMLayer : public RecurrentLayer
{
public:
    LSTMLayer (int numInputs, int numUnits, std::vector<float> inputWeights, std::vector<float> stateWeights, std::vector<float> bias);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return "lstm"; }
    void forward (const float* input) noexcept override;
    void reset() noexcept override;
    size_t getNumWeights() const noexcept override;

private:
    std::vector<float> bias;
    LayerState gates, cells;
};

/** Passes positive values and scales the others by a slope of their own. */
class PReLULayer : public Layer
{
public:
    explicit PReLULayer (std::vector<float> slopes);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return "prelu"; }
    void forward (const float* input) noexcept override;
    size_t getNumWeights() const noexcept override { return slopes.size(); }

private:
    std::vector<float> slopes;
};

/** Normalises by learnt statistics: value i is scaled and shifted by the factors of channel
    i modulo the number of channels, so that a 2-D layer shares them over its features. */
class BatchNormLayer : public Layer
{
public:
    // Scale gamma / sqrt (variance + epsilon), offset beta - mean × scale, per channel.
    BatchNormLayer (int size, bool is2D, const std::vector<float>& gamma, const std::vector<float>& beta, const std::vector<float>& mean,
                    const std::vector<float>& variance, float epsilon);

    std::unique_ptr<Layer> clone() const override;
    juce::String getName() const override { return is2D ? "batchnorm2d" : "batchnorm"; }
    void forward (const float* input) noexcept override;
    size_t getNumWeights() const noexcept override { return scale.size() + offset.size(); }

private:
    bool is2D;
    std::vector<float> scale, offset;
};

// Whether readKitLayer reads entries of the type.
bool isKitLayerType (const juce::String& type);

/** Reads one entry of the kit's model format of a type that readKitModel hands on, into a layer
    that takes numInputs values. what names the entry in the failure. The types, their keys and
    their "weights", laid out as the kit's files do:
    - "conv1d": "kernel_size", "dilation" (a number or an array starting with one, dilation 1 when
      missing), "shape" ending in the filters; weights [kernel of kernel_size × inputs × filters,
      bias].
    - "conv2d": "num_filters_in", "num_features_in" (their product the inputs), "num_filters_out",
      "kernel_size_time", "kernel_size_feature", "dilation", "strides" (1 when missing),
      "padding" ("valid" when missing, or "same"); weights [kernel of time × feature × filters in
      × filters out, bias].
    - "gru": "shape" ending in the units; weights [kernel of inputs × 3 units, recurrent kernel of
      units × 3 units, bias of 2 rows (input, recurrent) × 3 units].
    - "lstm": as "gru" with 4 units per gate set and a bias of 4 units.
    - "prelu": weights [slopes], one per input, or one row of them.
    - "batchnorm": "epsilon" (0.001 when missing); weights [gamma, beta, mean, variance] or
      [mean, variance], one per input.
    - "batchnorm2d": "num_filters_in" and "num_features_in" as for "conv2d", the statistics one
      per filter.
    Fails, touching nothing, for any other type. */
juce::Result readKitLayer (const juce::String& type, const nlohmann::json& entry, int numInputs, const juce::String& what,
                           std::unique_ptr<Layer>& result);
} // namespace norvo::neural
