/*
 * Builds neural network layers from JSON entries and runs them one frame at a time. readKitLayer()
 * picks a reader by type name; the reader checks sizes and the number of values before it copies
 * any weights, reorders the kernels to one row per output, and sets its result only on success.
 * Each forward() call takes one input frame and fills the layer's outputs. Convolutions keep past
 * frames and recurrent layers their last outputs, so the frames of one stream must arrive in
 * order, with a reset between unrelated streams.
 */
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

float sigmoid (float x) noexcept
{
    // The result stays between 0 and 1 even at the extremes: for x = -200 the exponential
    // overflows to infinity and the quotient becomes 0, not NaN.
    return 1.0f / (1.0f + std::exp (-x));
}

} // namespace

void LayerState::clear() noexcept
{
    // A convolution with cleared history sees zeros as its past, so its next outputs depend only
    // on new frames and the bias.
    std::fill (values.begin(), values.end(), 0.0f);
    position = 0;
}

//==============================================================================
ConvolutionLayer::ConvolutionLayer (int numInputs, int numOutputs, size_t numHistoryRows, std::vector<float> kernel_, std::vector<float> bias_)
    : Layer (numInputs, numOutputs), kernel (std::move (kernel_)), bias (std::move (bias_)), history (numHistoryRows * (size_t) numInputs), numRows (numHistoryRows)
{
}

// Stores the frame in the current row of the ring. This comes first in forward(), because the
// newest kernel tap reads the row through getRowBack (0).
void ConvolutionLayer::write (const float* input) noexcept
{
    const auto rowSize = (size_t) getNumInputs();
    std::copy (input, input + rowSize, history.values.data() + history.position * rowSize);
}

const float* ConvolutionLayer::getRowBack (size_t back) const noexcept
{
    // Counts back from the row just written and wraps at the start: with 5 rows and position 1,
    // going 4 back gives 1 + 5 - 4 = row 2. The test avoids an unsigned subtraction below zero;
    // back must be less than numRows.
    const auto p = history.position;
    return history.values.data() + (p >= back ? p - back : p + numRows - back) * (size_t) getNumInputs();
}

void ConvolutionLayer::advance() noexcept
{
    // Moves to the oldest row, which the next write() replaces. It has to follow all reads of the
    // frame, since getRowBack() counts from this position. A ring of one row stays at 0.
    history.position = history.position + 1 == numRows ? 0 : history.position + 1;
}

//==============================================================================
Conv1DLayer::Conv1DLayer (int numInputs, int numOutputs, int kernelSize_, int dilation_, std::vector<float> kernel_, std::vector<float> bias_)
    : ConvolutionLayer (numInputs, numOutputs, (size_t) ((kernelSize_ - 1) * dilation_ + 1), std::move (kernel_), std::move (bias_)),
      kernelSize (kernelSize_),
      dilation (dilation_)
{
}

// Counts the history as well as the weights, because a large dilation needs much memory with few
// weights. Kernel size 3, dilation 4, 2 inputs and 5 outputs give 30 kernel values, 5 biases and 9
// rows of 2, so 53.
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
    // The outputs begin at the bias, and each tap adds its share on top.
    std::copy (bias.begin(), bias.end(), outputs.begin());

    for (size_t k = 0; k < (size_t) kernelSize; ++k)
    {
        // The last tap reads the current frame and the first the oldest: with kernel size 3 and
        // dilation 4, k = 0, 1, 2 read 8, 4 and 0 frames back. That is why the ring has (3 - 1) *
        // 4 + 1 = 9 rows.
        const auto* x = getRowBack (((size_t) kernelSize - 1 - k) * (size_t) dilation);
        // Each tap holds one run of numIn weights per output, the order transposeBlocks()
        // produces, so a dot product walks contiguous memory.
        const auto* w = kernel.data() + k * numOut * numIn;

        for (size_t o = 0; o < numOut; ++o)
            outputs[o] += dot (w + o * numIn, x, numIn);
    }

    advance();
}

//==============================================================================
int Conv2DShape::getFeaturesOut() const noexcept
{
    // Rounds up, so a partly covered last step still gives an output: 10 features with stride 3
    // give (10 + 2) / 3 = 4.
    if (samePadding)
        return (featuresIn + stride - 1) / stride;

    // Only windows that fit entirely count: 10 features, kernel 4 and stride 3 give 6 / 3 + 1 = 3.
    // A kernel wider than the input gives 0, which readConv2d() rejects.
    return featuresIn < kernelFeature ? 0 : (featuresIn - kernelFeature) / stride + 1;
}

int Conv2DShape::getPaddingBefore() const noexcept
{
    // The smaller half of the padding goes in front. With 10 features, kernel 4 and stride 3, the
    // 4 outputs span 3 * 3 + 4 = 13 features, so 3 are padding: 1 before and 2 after. A stride
    // wider than the kernel can make the difference negative, hence the limit at 0.
    return samePadding ? std::max ((getFeaturesOut() - 1) * stride + kernelFeature - featuresIn, 0) / 2 : 0;
}

size_t Conv2DShape::getNumValues() const noexcept
{
    // One history row holds all filters of all input features, so the dilation counts towards the
    // total multiplied by both.
    const auto historyRows = (size_t) (kernelTime - 1) * (size_t) dilation + 1;
    return (size_t) kernelTime * (size_t) kernelFeature * (size_t) filtersIn * (size_t) filtersOut + (size_t) filtersOut
           + historyRows * (size_t) featuresIn * (size_t) filtersIn;
}

Conv2DLayer::Conv2DLayer (const Conv2DShape& s, std::vector<float> kernel_, std::vector<float> bias_)
    : ConvolutionLayer (s.featuresIn * s.filtersIn, s.getFeaturesOut() * s.filtersOut, (size_t) ((s.kernelTime - 1) * s.dilation + 1), std::move (kernel_),
                        std::move (bias_)),
      shape (s),
      featuresOut (s.getFeaturesOut()),
      paddingBefore (s.getPaddingBefore())
{
}

std::unique_ptr<Layer> Conv2DLayer::clone() const
{
    return std::make_unique<Conv2DLayer> (*this);
}

void Conv2DLayer::forward (const float* input) noexcept
{
    const auto filtersIn = (size_t) shape.filtersIn;
    const auto filtersOut = (size_t) shape.filtersOut;
    const auto kernelTime = (size_t) shape.kernelTime;
    const auto kernelFeature = shape.kernelFeature;
    write (input);

    for (int fo = 0; fo < featuresOut; ++fo)
    {
        // Features outside the input are the zeros of the padding: only the taps inside count,
        // and they read one run of input features.
        const auto first = fo * shape.stride - paddingBefore;
        // With 10 features, kernel 4, stride 3 and 1 feature of padding, the first output starts
        // at -1 and uses taps 1 to 3 on features 0 to 2. The last starts at 8 and uses taps 0 and
        // 1 on features 8 and 9.
        const auto tapBegin = std::max (0, -first);
        const auto tapEnd = std::min (kernelFeature, shape.featuresIn - first);
        const auto runLength = tapEnd > tapBegin ? (size_t) (tapEnd - tapBegin) * filtersIn : 0;
        // first + tapBegin is never negative, since tapBegin makes up for a start before the
        // input; the cast to an unsigned type relies on that.
        const auto runStart = (size_t) (first + tapBegin) * filtersIn;
        auto* y = outputs.data() + (size_t) fo * filtersOut;

        for (size_t co = 0; co < filtersOut; ++co)
        {
            float sum = bias[co];

            // With an empty run, the time taps are skipped and the output is the bias alone.
            for (size_t kt = 0; kt < kernelTime && runLength > 0; ++kt)
            {
                const auto* x = getRowBack ((kernelTime - 1 - kt) * (size_t) shape.dilation) + runStart;
                // The kernel's order is time tap, output filter, feature tap, input filter. Adding
                // tapBegin skips the weights that would meet padding, so weights and input start
                // at the same feature.
                const auto* w = kernel.data() + ((kt * filtersOut + co) * (size_t) kernelFeature + (size_t) tapBegin) * filtersIn;
                sum += dot (w, x, runLength);
            }

            y[co] = sum;
        }
    }

    advance();
}

//==============================================================================
RecurrentLayer::RecurrentLayer (int numInputs, int numUnits, std::vector<float> inputWeights_, std::vector<float> stateWeights_)
    : Layer (numInputs, numUnits), inputWeights (std::move (inputWeights_)), stateWeights (std::move (stateWeights_))
{
}

void RecurrentLayer::reset() noexcept
{
    // The outputs are also the state that fromState() reads, so zeroing them makes the layer
    // forget the previous frames.
    std::fill (outputs.begin(), outputs.end(), 0.0f);
}

// gate is a row number across all gate sets, not the number of a set: with 4 units, row 5 belongs
// to unit 1 of the second set.
float RecurrentLayer::fromInput (size_t gate, const float* input) const noexcept
{
    const auto numIn = (size_t) getNumInputs();
    return dot (inputWeights.data() + gate * numIn, input, numIn);
}

float RecurrentLayer::fromState (size_t gate) const noexcept
{
    // Reads the outputs of the previous frame, so a forward() must finish all its calls to this
    // before it overwrites any output.
    return dot (stateWeights.data() + gate * outputs.size(), outputs.data(), outputs.size());
}

//==============================================================================
GRULayer::GRULayer (int numInputs, int numUnits, std::vector<float> inputWeights_, std::vector<float> stateWeights_, std::vector<float> inputBias_,
                    std::vector<float> stateBias_)
    : RecurrentLayer (numInputs, numUnits, std::move (inputWeights_), std::move (stateWeights_)),
      inputBias (std::move (inputBias_)),
      stateBias (std::move (stateBias_)),
      inputGates ((size_t) (3 * numUnits)),
      stateGates ((size_t) (3 * numUnits))
{
}

std::unique_ptr<Layer> GRULayer::clone() const
{
    return std::make_unique<GRULayer> (*this);
}

void GRULayer::forward (const float* input) noexcept
{
    const auto units = outputs.size();
    auto* gx = inputGates.values.data();
    auto* gh = stateGates.values.data();

    // All rows are computed before the second loop changes an output; otherwise later units would
    // mix this frame's state with the last one's.
    for (size_t j = 0; j < 3 * units; ++j)
    {
        // The input and state parts stay apart because the reset gate below scales only the state
        // part, including its bias.
        gx[j] = inputBias[j] + fromInput (j, input);
        gh[j] = stateBias[j] + fromState (j);
    }

    for (size_t j = 0; j < units; ++j)
    {
        // The sets lie one after the other: update gate, reset gate, candidate. With 4 units, unit
        // 1 uses rows 1, 5 and 9.
        const auto update = sigmoid (gx[j] + gh[j]);
        const auto resetGate = sigmoid (gx[units + j] + gh[units + j]);
        const auto candidate = std::tanh (gx[2 * units + j] + resetGate * gh[2 * units + j]);
        // The update gate is the share of the old output that stays: with a gate of 0.75, an old
        // output of 0.4 and a candidate of 0.8, the result is 0.3 + 0.2 = 0.5.
        outputs[j] = update * outputs[j] + (1.0f - update) * candidate;
    }
}

size_t GRULayer::getNumWeights() const noexcept
{
    // Includes the working buffers of both gate sums, so the figure covers the floats the layer
    // holds, not only its trained weights.
    return inputWeights.size() + stateWeights.size() + inputBias.size() + stateBias.size() + inputGates.values.size() + stateGates.values.size();
}

//==============================================================================
LSTMLayer::LSTMLayer (int numInputs, int numUnits, std::vector<float> inputWeights_, std::vector<float> stateWeights_, std::vector<float> bias_)
    : RecurrentLayer (numInputs, numUnits, std::move (inputWeights_), std::move (stateWeights_)),
      bias (std::move (bias_)),
      gates ((size_t) (4 * numUnits)),
      cells ((size_t) numUnits)
{
}

std::unique_ptr<Layer> LSTMLayer::clone() const
{
    return std::make_unique<LSTMLayer> (*this);
}

void LSTMLayer::forward (const float* input) noexcept
{
    const auto units = outputs.size();
    auto* g = gates.values.data();
    auto* c = cells.values.data();

    // Completed for all rows before any output changes, as fromState() needs the whole previous
    // state. One sum per row is enough here, because no gate scales the state part on its own.
    for (size_t j = 0; j < 4 * units; ++j)
        g[j] = bias[j] + fromInput (j, input) + fromState (j);

    for (size_t j = 0; j < units; ++j)
    {
        // The sets are input gate, forget gate, candidate and output gate. With a forget gate of
        // 0.5, an old cell of 0.8, an input gate of 0.25 and a candidate of 0.4, the new cell is
        // 0.4 + 0.1 = 0.5.
        c[j] = sigmoid (g[units + j]) * c[j] + sigmoid (g[j]) * std::tanh (g[2 * units + j]);
        // Uses the cell just updated, so these two lines cannot change places.
        outputs[j] = sigmoid (g[3 * units + j]) * std::tanh (c[j]);
    }
}

void LSTMLayer::reset() noexcept
{
    // Outputs and cells both carry over between frames; clearing just one would let the old stream
    // reach the new one.
    RecurrentLayer::reset();
    cells.clear();
}

size_t LSTMLayer::getNumWeights() const noexcept
{
    return inputWeights.size() + stateWeights.size() + bias.size() + gates.values.size() + cells.values.size();
}

//==============================================================================
PReLULayer::PReLULayer (std::vector<float> slopes_) : Layer ((int) slopes_.size(), (int) slopes_.size()), slopes (std::move (slopes_)) {}

std::unique_ptr<Layer> PReLULayer::clone() const
{
    return std::make_unique<PReLULayer> (*this);
}

void PReLULayer::forward (const float* input) noexcept
{
    // Each input has its own slope for values that are not above zero: a slope of 0.25 turns -2
    // into -0.5, while 2 stays 2.
    for (size_t i = 0; i < outputs.size(); ++i)
        outputs[i] = input[i] > 0.0f ? input[i] : slopes[i] * input[i];
}

//==============================================================================
BatchNormLayer::BatchNormLayer (int size, bool is2D_, const std::vector<float>& gamma, const std::vector<float>& beta, const std::vector<float>& mean,
                                const std::vector<float>& variance, float epsilon)
    : Layer (size, size), is2D (is2D_), scale (mean.size()), offset (mean.size())
{
    // Folds (x - mean) * gamma / sqrt (variance + epsilon) + beta into one multiplication and one
    // addition. With gamma 2, beta 1, mean 3, variance 3.75 and epsilon 0.25, the scale is 1 and
    // the offset -2, so an input of 5 gives 3. The scale comes first because the offset uses it.
    for (size_t c = 0; c < mean.size(); ++c)
    {
        scale[c] = gamma[c] / std::sqrt (variance[c] + epsilon);
        offset[c] = beta[c] - mean[c] * scale[c];
    }
}

std::unique_ptr<Layer> BatchNormLayer::clone() const
{
    return std::make_unique<BatchNormLayer> (*this);
}

void BatchNormLayer::forward (const float* input) noexcept
{
    const auto numChannels = scale.size();
    const auto* s = scale.data();
    const auto* o = offset.data();

    // Applies the same channel factors to each group of numChannels values: 12 values with 4
    // channels take three rounds. The size must be a multiple of numChannels, or y would step past
    // end without meeting it; readBatchNorm() checks this for the 2D kind.
    for (auto *y = outputs.data(), *end = y + outputs.size(); y != end; y += numChannels, input += numChannels)
        for (size_t c = 0; c < numChannels; ++c)
            y[c] = input[c] * s[c] + o[c];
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
        // A fallback of 0 marks a required key, so a missing one falls through to the failure
        // below.
        if (fallback > 0)
            return juce::Result::ok();
    }
    else
    {
        const auto* value = &entry[key];

        // An array such as [3, 1] is read as 3. An empty array stays an array, fails the integer
        // test and ends in the failure.
        if (value->is_array() && ! value->empty())
            value = &value->front();

        if (value->is_number_integer())
        {
            const auto n = value->get<juce::int64>();
            result = (int) n;

            // The range test uses the 64-bit number, so a value that wraps when narrowed to int
            // cannot pass. On failure result may hold that narrowed value, and callers must not
            // use it.
            if (n >= 1 && n <= Limits::maxLayerSize)
                return juce::Result::ok();
        }
    }

    return juce::Result::fail (what + " needs " + juce::String (key).quoted() + " between 1 and " + juce::String (Limits::maxLayerSize));
}

// The entry's "weights" when they are an array of one of the given lengths.
const nlohmann::json* findWeights (const nlohmann::json& entry, std::initializer_list<size_t> lengths)
{
    // The key is tested first because operator[] on a const JSON object requires it to exist. The
    // returned pointer refers into entry and is valid only as long as entry is.
    if (! entry.contains ("weights") || ! entry["weights"].is_array())
        return nullptr;

    const auto& weights = entry["weights"];
    return std::find (lengths.begin(), lengths.end(), weights.size()) != lengths.end() ? &weights : nullptr;
}

juce::Result weightsFailure (const juce::String& what, const char* layout)
{
    // The outer brackets are added here, which is why readBatchNorm() can name two layouts by
    // passing a text with "] or [" in its middle.
    return juce::Result::fail (what + " needs \"weights\" as [" + layout + "]");
}

// Each block of rows × columns values, transposed: the kit's kernels have one row per input,
// the layers keep one row per output.
std::vector<float> transposeBlocks (const std::vector<float>& values, size_t rows, size_t columns)
{
    std::vector<float> result (values.size());
    const auto blockSize = rows * columns;

    // A block of 2 rows and 3 columns, a b c d e f, becomes a d b e c f: the value at row 1,
    // column 0 moves from index 3 to index 1. The values must fill whole blocks, and a block must
    // not be empty, or b would never advance.
    for (size_t b = 0; b < values.size(); b += blockSize)
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < columns; ++c)
                result[b + c * rows + r] = values[b + r * columns + c];

    return result;
}

juce::Result checkInputs (int features, int filters, int numInputs, const juce::String& what)
{
    if (features * filters == numInputs)
        return juce::Result::ok();

    return juce::Result::fail (what + " takes " + juce::String (features * filters) + " inputs (" + juce::String (features) + " features of "
                               + juce::String (filters) + " filters), but gets " + juce::String (numInputs));
}

juce::Result readConv1d (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    // A missing shape is passed on as a JSON null, since the const operator[] may not be used for
    // an absent key.
    const auto numOutputs = readKitSize (entry.contains ("shape") ? entry["shape"] : nlohmann::json());

    if (numOutputs < 0)
        return juce::Result::fail (getKitSizeFailure (what));

    int kernelSize = 0, dilation = 0;
    auto ok = readKitInt (entry, "kernel_size", 0, what, kernelSize);

    if (ok.wasOk())
        ok = readKitInt (entry, "dilation", 1, what, dilation);

    // Comes before any weights are read or a history is allocated, so an entry with a huge
    // dilation is refused while it is still just a few numbers.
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

    // The tensor arrives as tap, input, output, so each tap is one block to transpose into the
    // rows Conv1DLayer::forward() expects.
    result = std::make_unique<Conv1DLayer> (numInputs, numOutputs, kernelSize, dilation, transposeBlocks (kernel, (size_t) numInputs, (size_t) numOutputs),
                                            std::move (bias));
    return juce::Result::ok();
}

juce::Result readConv2d (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    Conv2DShape s;
    auto ok = juce::Result::ok();

    // Dilation and strides default to 1; the other sizes are required. After the first failure the
    // remaining keys are skipped, so the message names the first bad key in this order.
    for (auto [key, fallback, field] : { std::tuple ("num_filters_in", 0, &s.filtersIn), std::tuple ("num_features_in", 0, &s.featuresIn),
                                         std::tuple ("num_filters_out", 0, &s.filtersOut), std::tuple ("kernel_size_time", 0, &s.kernelTime),
                                         std::tuple ("kernel_size_feature", 0, &s.kernelFeature), std::tuple ("dilation", 1, &s.dilation),
                                         std::tuple ("strides", 1, &s.stride) })
        if (ok.wasOk())
            ok = readKitInt (entry, key, fallback, what, *field);

    if (ok.failed())
        return ok;

    // A missing padding, or one that is not a string, counts as "valid".
    const auto padding = entry.contains ("padding") && entry["padding"].is_string() ? juce::String (entry["padding"].get<std::string>()) : "valid";

    if (padding != "valid" && padding != "same")
        return juce::Result::fail (what + " has the padding " + padding.quoted() + ", where \"valid\" or \"same\" belongs");

    s.samePadding = padding == "same";

    if (ok = checkInputs (s.featuresIn, s.filtersIn, numInputs, what); ok.failed())
        return ok;

    // A kernel wider than the input without padding gives 0 features and stops here, before a
    // layer without outputs could be built.
    if (s.getFeaturesOut() < 1 || s.getFeaturesOut() * s.filtersOut > Limits::maxLayerSize)
        return juce::Result::fail (what + " gives between 1 and " + juce::String (Limits::maxLayerSize) + " outputs, not "
                                   + juce::String (s.getFeaturesOut() * s.filtersOut));

    if (ok = checkNumWeights (s.getNumValues()); ok.failed())
        return ok;

    const auto* weights = findWeights (entry, { 2 });

    if (weights == nullptr)
        return weightsFailure (what, "kernel, bias");

    std::vector<float> kernel, bias;
    ok = readTensor ((*weights)[0], { s.kernelTime, s.kernelFeature, s.filtersIn, s.filtersOut }, what + " kernel", kernel);

    if (ok.wasOk())
        ok = readVector ((*weights)[1], s.filtersOut, what + " bias", bias);

    if (ok.failed())
        return ok;

    // The kit's order is time tap, feature tap, input filter, output filter; the layer reads
    // the feature taps of one output filter as one run.
    std::vector<float> ordered (kernel.size());
    const auto taps = (size_t) s.kernelFeature, filtersIn = (size_t) s.filtersIn, filtersOut = (size_t) s.filtersOut;

    // With 2 feature taps, 1 input filter and 2 output filters, the kit's a b c d becomes a c b d:
    // both taps of the first output filter, then both of the second.
    for (size_t kt = 0; kt < (size_t) s.kernelTime; ++kt)
        for (size_t kf = 0; kf < taps; ++kf)
            for (size_t ci = 0; ci < filtersIn; ++ci)
                for (size_t co = 0; co < filtersOut; ++co)
                    ordered[((kt * filtersOut + co) * taps + kf) * filtersIn + ci] = kernel[((kt * taps + kf) * filtersIn + ci) * filtersOut + co];

    result = std::make_unique<Conv2DLayer> (s, std::move (ordered), std::move (bias));
    return juce::Result::ok();
}

// GRU and LSTM: numGates sets of units, a kernel and a recurrent kernel, and the bias rows.
juce::Result readRecurrent (const nlohmann::json& entry, int numInputs, int numGates, int biasRows, const juce::String& what,
                            std::vector<float>& inputWeights, std::vector<float>& stateWeights, std::vector<float>& bias, int& numUnits)
{
    numUnits = readKitSize (entry.contains ("shape") ? entry["shape"] : nlohmann::json());

    if (numUnits < 0)
        return juce::Result::fail (getKitSizeFailure (what));

    const auto gateSize = (size_t) numGates * (size_t) numUnits;
    // An upper bound for both kinds: the added 2 covers the GRU's two gate buffers and the last
    // term the LSTM's cells. A GRU with 2 inputs and 4 units gives 12 * (2 + 4 + 2 + 2) + 4 = 124,
    // while the layer reports 120.
    const auto numValues = gateSize * ((size_t) numInputs + (size_t) numUnits + (size_t) biasRows + 2) + (size_t) numUnits;

    if (const auto fits = checkNumWeights (numValues); fits.failed())
        return fits;

    const auto* weights = findWeights (entry, { 3 });

    if (weights == nullptr)
        return weightsFailure (what, "kernel, recurrent kernel, bias");

    std::vector<float> kernel, recurrent;
    auto ok = readMatrix ((*weights)[0], numInputs, (int) gateSize, what + " kernel", kernel);

    if (ok.wasOk())
        ok = readMatrix ((*weights)[1], numUnits, (int) gateSize, what + " recurrent kernel", recurrent);

    // One bias row is read as a plain vector, several as a matrix whose rows follow one another in
    // the result.
    if (ok.wasOk())
        ok = biasRows == 1 ? readVector ((*weights)[2], (int) gateSize, what + " bias", bias)
                           : readMatrix ((*weights)[2], biasRows, (int) gateSize, what + " bias", bias);

    if (ok.failed())
        return ok;

    // The kit has one row per input or state value with a column for each gate row. After
    // transposing, each gate row is contiguous, as fromInput() and fromState() need.
    inputWeights = transposeBlocks (kernel, (size_t) numInputs, gateSize);
    stateWeights = transposeBlocks (recurrent, (size_t) numUnits, gateSize);
    return juce::Result::ok();
}

juce::Result readGru (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    std::vector<float> inputWeights, stateWeights, bias;
    int units = 0;

    if (const auto ok = readRecurrent (entry, numInputs, 3, 2, what, inputWeights, stateWeights, bias, units); ok.failed())
        return ok;

    // The first bias row belongs to the input part and the second to the state part: with 4 units
    // there are 24 values, split at 12.
    const auto half = bias.begin() + 3 * units;
    result = std::make_unique<GRULayer> (numInputs, units, std::move (inputWeights), std::move (stateWeights), std::vector<float> (bias.begin(), half),
                                         std::vector<float> (half, bias.end()));
    return juce::Result::ok();
}

juce::Result readLstm (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    std::vector<float> inputWeights, stateWeights, bias;
    int units = 0;

    // Four gate sets share a single bias row, so unlike in readGru() there is nothing to split.
    if (const auto ok = readRecurrent (entry, numInputs, 4, 1, what, inputWeights, stateWeights, bias, units); ok.failed())
        return ok;

    result = std::make_unique<LSTMLayer> (numInputs, units, std::move (inputWeights), std::move (stateWeights), std::move (bias));
    return juce::Result::ok();
}

juce::Result readPrelu (const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    const auto* weights = findWeights (entry, { 1 });

    if (weights == nullptr)
        return weightsFailure (what, "slopes");

    // The kit may write the slopes as one row of a matrix.
    const auto& slopes = (*weights)[0];
    // With two inputs, both [0.1, 0.2] and [[0.1, 0.2]] are accepted. Testing the inner element
    // keeps a plain list with a single slope from being taken for a row.
    const auto isRow = slopes.is_array() && slopes.size() == 1 && slopes[0].is_array();
    std::vector<float> values;

    if (const auto ok = readVector (isRow ? slopes[0] : slopes, numInputs, what + " slopes", values); ok.failed())
        return ok;

    result = std::make_unique<PReLULayer> (std::move (values));
    return juce::Result::ok();
}

juce::Result readBatchNorm (const nlohmann::json& entry, int numInputs, bool is2D, const juce::String& what, std::unique_ptr<Layer>& result)
{
    // Without the 2D layout each input is its own channel; with it, the filters are the channels
    // and all features share their factors.
    auto numChannels = numInputs;

    if (is2D)
    {
        int features = 0;
        auto ok = readKitInt (entry, "num_filters_in", 0, what, numChannels);

        if (ok.wasOk())
            ok = readKitInt (entry, "num_features_in", 0, what, features);

        // Guarantees that the inputs divide into whole groups of channels, which the loop in
        // BatchNormLayer::forward() relies on to end.
        if (ok.wasOk())
            ok = checkInputs (features, numChannels, numInputs, what);

        if (ok.failed())
            return ok;
    }

    auto epsilon = 0.001;

    if (entry.contains ("epsilon"))
    {
        const auto& e = entry["epsilon"];

        if (! e.is_number() || ! std::isfinite (e.get<double>()) || e.get<double>() < 0.0 || e.get<double>() > 1.0)
            return juce::Result::fail (what + " needs \"epsilon\" between 0 and 1");

        epsilon = e.get<double>();
    }

    const auto* weights = findWeights (entry, { 2, 4 });

    if (weights == nullptr)
        return weightsFailure (what, "gamma, beta, mean, variance] or [mean, variance");

    const auto scaled = weights->size() == 4;
    const char* names[] = { "gamma", "beta", "mean", "variance" };
    // Gamma 1 and beta 0 leave the normalised value as it is, so they stand in when the entry has
    // only mean and variance.
    std::vector<float> values[4] = { std::vector<float> ((size_t) numChannels, 1.0f), std::vector<float> ((size_t) numChannels, 0.0f), {}, {} };

    // i is the place in values and w the place in the entry: with two arrays, i starts at 2 while
    // w starts at 0, so the first array becomes the mean and the second the variance.
    for (size_t i = scaled ? 0 : 2, w = 0; i < 4; ++i, ++w)
        if (const auto ok = readVector ((*weights)[w], numChannels, what + " " + names[i], values[i]); ok.failed())
            return ok;

    // Ensures that the constructor takes the root of a positive number and never divides by zero.
    // The negated comparison also catches NaN, and the sum is formed in float, as the constructor
    // does it.
    for (auto v : values[3])
        if (! (v + (float) epsilon > 0.0f))
            return juce::Result::fail (what + " has a variance that with its epsilon leaves nothing to divide by");

    result = std::make_unique<BatchNormLayer> (numInputs, is2D, values[0], values[1], values[2], values[3], (float) epsilon);
    return juce::Result::ok();
}

using KitReader = juce::Result (*) (const nlohmann::json&, int, const juce::String&, std::unique_ptr<Layer>&);

// One row of the type table. All readers share a signature, so the two batch norm kinds use
// lambdas without captures, which convert to plain function pointers, to fix is2D.
struct KitType
{
    const char* type;
    KitReader read;
};

// isKitLayerType() and readKitLayer() both search this table, so a new row makes a type known and
// readable at once.
const KitType kitTypes[] = {
    { "conv1d", readConv1d },
    { "conv2d", readConv2d },
    { "gru", readGru },
    { "lstm", readLstm },
    { "prelu", readPrelu },
    { "batchnorm", [] (const nlohmann::json& e, int n, const juce::String& w, std::unique_ptr<Layer>& r) { return readBatchNorm (e, n, false, w, r); } },
    { "batchnorm2d", [] (const nlohmann::json& e, int n, const juce::String& w, std::unique_ptr<Layer>& r) { return readBatchNorm (e, n, true, w, r); } },
};
} // namespace

bool isKitLayerType (const juce::String& type)
{
    return std::any_of (std::begin (kitTypes), std::end (kitTypes), [&] (const KitType& k) { return type == k.type; });
}

juce::Result readKitLayer (const juce::String& type, const nlohmann::json& entry, int numInputs, const juce::String& what, std::unique_ptr<Layer>& result)
{
    // The reader's result is returned as it is, failures included. An unknown type reaches the
    // message below and leaves result untouched.
    for (const auto& k : kitTypes)
        if (type == k.type)
            return k.read (entry, numInputs, what, result);

    return juce::Result::fail (what + " is of type " + type.quoted() + ", which this build cannot run");
}
} // namespace norvo::neural
