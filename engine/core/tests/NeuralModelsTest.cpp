/*
 * Checks the neural model classes through what callers observe: sizes, outputs, listed layers and
 * error texts. Layer lists, printed module stacks and kit JSON are turned into models by small
 * helpers, then stepped and compared with values worked out separately from the model code.
 * Refusals are tested as strictly as successes: a failed create must leave no model, and a failed
 * weight load must leave the outputs as they were. Kit layers are also stepped against recorded
 * cases read from a folder named by an environment variable, with a check that a step allocates
 * nothing. The last test feeds mutated texts through the same ways in and guards the end of the
 * output buffer.
 */
#include "engine/core/neural/NeuralModels.h"
#include "base/CheckedJson.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace norvo::test
{
namespace
{
// Makes one layer description with the five properties a layer list entry carries. The name
// matters beyond display: it is the prefix of the weight keys, so a Linear named "0" is loaded
// from "0.weight" and "0.bias".
juce::var entry (const char* type, const char* name, int inputs, int outputs, bool isActivation)
{
    // The object is reference counted, and the var returned below takes hold of it, so nothing
    // here deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", type);
    o->setProperty ("name", name);
    o->setProperty ("inputs", inputs);
    o->setProperty ("outputs", outputs);
    o->setProperty ("isActivation", isActivation);
    return juce::var (o);
}

juce::var layerList (std::initializer_list<juce::var> entries)
{
    return juce::Array<juce::var> (entries);
}

// Linear 2-4, Tanh, Linear 4-1.
juce::var twoFourOne()
{
    // Neighbouring sizes must agree: the first layer gives 4, Tanh takes and gives 4, and the last
    // layer takes 4. The activation uses up the name "1", which is why the second dense layer
    // loads from keys starting with "2".
    return layerList ({ entry ("Linear", "0", 2, 4, false), entry ("Tanh", "1", 4, 4, true), entry ("Linear", "2", 4, 1, false) });
}

// A kernel here has one row per output and one column per input: "0.weight" is 4 rows of 2 and
// "2.weight" is 1 row of 4. The values must stay equal to the tables in twoFourOneByHand, which
// repeats them as floats.
const char* const twoFourOneWeights = R"({"0.weight": [[0.1, 0.2], [0.3, -0.4], [0.5, 0.6], [-0.7, 0.8]],
                                          "0.bias": [0.1, 0.0, -0.1, 0.2],
                                          "2.weight": [[1.0, -1.0, 0.5, 0.25]],
                                          "2.bias": [0.05]})";

// Builds a model from a list that is expected to be valid. A refusal is recorded with its text but
// does not stop the caller, which would then hold a null pointer.
std::unique_ptr<DynamicModel> build (const juce::var& list)
{
    std::unique_ptr<DynamicModel> m;
    const auto r = DynamicModel::create (list, m);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return m;
}

// Runs one step of a model with at most one output, since there is room for a single float. The
// input must hold at least as many values as the model reads.
float run (NeuralNetwork::ModelBase& m, std::vector<float> input)
{
    // A value the tested models do not produce, so a result of -99 shows that process wrote
    // nothing.
    float out = -99.0f;
    m.process (input.data(), &out);
    return out;
}

// The 2-4-1 model written out.
float twoFourOneByHand (float a, float b)
{
    // Indexed as [output][input], the same layout as the JSON rows.
    const float w0[4][2] = { { 0.1f, 0.2f }, { 0.3f, -0.4f }, { 0.5f, 0.6f }, { -0.7f, 0.8f } };
    const float b0[4] = { 0.1f, 0.0f, -0.1f, 0.2f };
    const float w2[4] = { 1.0f, -1.0f, 0.5f, 0.25f };
    // Starts from the bias of the last layer, then adds the four weighted tanh values.
    float sum = 0.05f;

    for (int r = 0; r < 4; ++r)
        sum += w2[r] * std::tanh (b0[r] + w0[r][0] * a + w0[r][1] * b);

    return sum;
}

struct ExpectedLayer
{
    const char* type;
    const char* name;
    int inputs, outputs;
    bool isActivation;
};

// Compares a layer list with the expected entries in order, property by property.
void expectLayers (const juce::var& list, std::initializer_list<ExpectedLayer> expected)
{
    // Comes first so the indexing below stays within the list. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ (list.size(), (int) expected.size());
    int i = 0;

    for (const auto& e : expected)
    {
        const auto& layer = list[i++];
        EXPECT_EQ (layer["type"].toString(), e.type);
        EXPECT_EQ (layer["name"].toString(), e.name);
        EXPECT_EQ ((int) layer["inputs"], e.inputs);
        EXPECT_EQ ((int) layer["outputs"], e.outputs);
        EXPECT_EQ ((bool) layer["isActivation"], e.isActivation);
    }
}

// Mutated bytes as a string holds them, malformed UTF-8 and all.
juce::String textOf (const juce::MemoryBlock& b)
{
    // The size is passed along because a memory block has no terminating zero to stop at.
    return juce::String::fromUTF8 (static_cast<const char*> (b.getData()), (int) b.getSize());
}
} // namespace

TEST (DynamicModelTest, LinearThenTanhGivesTheClosedForm)
{
    auto m = build (layerList ({ entry ("Linear", "0", 1, 1, false), entry ("Tanh", "1", 1, 1, true) }));
    EXPECT_EQ (m->loadWeights (R"({"0.weight": [[2.0]], "0.bias": [0.5]})"), "");
    // 2.0 * 0.25 + 0.5 is 1, and tanh (1) is 0.7615942.
    EXPECT_NEAR (run (*m, { 0.25f }), 0.7615942f, 1e-6f);

    // In place, as a node runs it.
    float sample = 0.25f;
    // Input and output are the same address, so the model must have read its input before it
    // overwrites it.
    m->process (&sample, &sample);
    EXPECT_NEAR (sample, 0.7615942f, 1e-6f);
}

TEST (DynamicModelTest, ALayerListGivesItsSizesAndNeedsExactlyTheKeysOfItsDenseLayers)
{
    auto m = build (twoFourOne());
    EXPECT_EQ (m->getNumInputs(), 2);
    EXPECT_EQ (m->getNumOutputs(), 1);
    EXPECT_EQ (m->loadWeights (twoFourOneWeights), "");
    EXPECT_NEAR (run (*m, { 0.3f, -0.6f }), twoFourOneByHand (0.3f, -0.6f), 1e-6f);

    // Each of the four keys is needed; other keys are ignored.
    for (const auto* key : { "0.weight", "0.bias", "2.weight", "2.bias" })
    {
        // Parsed afresh for each key, so exactly one needed key is absent at a time and the
        // message can name only that one.
        auto json = juce::JSON::parse (twoFourOneWeights);
        json.getDynamicObject()->removeProperty (key);
        // "1" is the Tanh layer, which has no weights. The value is not even an array, so the
        // expected error would differ if the key were looked at.
        json.getDynamicObject()->setProperty ("1.weight", "ignored");
        // The four failing loads run on a model that already holds weights, so having loaded once
        // does not excuse a missing key.
        EXPECT_EQ (m->loadWeights (juce::JSON::toString (json)), juce::String (key).quoted() + " is missing");
    }
}

TEST (DynamicModelTest, ListsThatCannotRunAreRefusedByLayer)
{
    // Layers are counted from 0 in the messages. The last case passes the limit per layer, as 4096
    // is still allowed, but its kernel would hold 4096 * 4096 = 16777216 values, above the 1048576
    // allowed for a whole model.
    const struct
    {
        juce::var list;
        juce::String error;
    } cases[] = {
        { layerList ({ entry ("Linear", "0", 1, 4, false), entry ("Softmax", "1", 4, 4, true) }), "Can't create layer with ID Softmax" },
        { layerList ({ entry ("Linear", "0", 2, 4, false), entry ("Tanh", "1", 3, 3, true) }), "Layer 1 (Tanh) takes 3 inputs, but the layer before it gives 4" },
        { layerList ({ entry ("Linear", "0", 0, 4, false) }), "Layer 0 (Linear) needs between 1 and 4096 inputs and outputs" },
        { layerList ({ entry ("Linear", "0", 100000, 4, false) }), "Layer 0 (Linear) needs between 1 and 4096 inputs and outputs" },
        { layerList ({ entry ("Tanh", "0", 4, 3, true) }), "Layer 0 (Tanh) gives as many outputs as it takes inputs, not 3" },
        { layerList ({ entry ("Linear", "0", 4096, 4096, false) }), "A model has at most 1048576 weights" },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<DynamicModel> m;
        EXPECT_EQ (DynamicModel::create (c.list, m).getErrorMessage(), c.error);
        // A refused list must leave the caller's pointer empty, so a null check is enough to tell
        // that nothing was built.
        EXPECT_EQ (m, nullptr);
    }
}

TEST (DynamicModelTest, AListWithoutLayersProcessesNothing)
{
    // A void value, an empty array, a string and a number are all accepted as a list of no layers,
    // which is a success and not an error.
    for (const auto& list : { juce::var(), juce::var (juce::Array<juce::var>()), juce::var ("Linear"), juce::var (3) })
    {
        auto m = build (list);
        EXPECT_EQ (m->getNumInputs(), 0);
        EXPECT_EQ (m->getNumOutputs(), 0);
        // With no outputs the model must leave the buffer alone, so the marker value from run is
        // still there.
        EXPECT_EQ (run (*m, { 1.0f }), -99.0f);
        EXPECT_EQ (NeuralNetwork::createModelJSON (*m->getLayers()).size(), 0);
    }
}

TEST (DynamicModelTest, WeightsThatDoNotFitFailByKeyAndChangeNoWeight)
{
    auto m = build (twoFourOne());
    ASSERT_EQ (m->loadWeights (twoFourOneWeights), "");
    // Kept for an exact comparison: the same weights and input must give the same float, with no
    // tolerance needed.
    const auto before = run (*m, { 0.3f, -0.6f });

    // The weights offered differ from the loaded ones, and several cases go wrong only at the last
    // key. Copying values while still checking would therefore change the output. 1e39 is a valid
    // JSON number but exceeds the float range of about 3.4e38. The cut-off text is 77 bytes long,
    // so the error is reported at byte 78, just past its end.
    const struct
    {
        const char* weights;
        const char* error;
    } cases[] = {
        { R"({"0.weight": [[1, 1], [1], [1, 1], [1, 1]], "0.bias": [0, 0, 0, 0], "2.weight": [[1, 1, 1, 1]], "2.bias": [0]})",
          "\"0.weight\" row 1 holds 1 values where the layer needs 2" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, 1], [1, 1]], "0.bias": [0, 0, 0, 0], "2.weight": [[1, 1, 1, 1]], "2.bias": []})",
          "\"2.bias\" holds 0 values where the layer needs 1" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, 1], [1, 1]], "0.bias": [0, 0, 0, 0], "2.weight": [[1, 1, 1, 1]]})",
          "\"2.bias\" is missing" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, "1"], [1, 1]], "0.bias": [0, 0, 0, 0], "2.weight": [[1, 1, 1, 1]], "2.bias": [0]})",
          "\"0.weight\" row 2 holds string at index 1 where a number belongs" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, 1]], "0.bias": [0, 0, 0, 0], "2.weight": [[1, 1, 1, 1]], "2.bias": [0]})",
          "\"0.weight\" has 3 rows where the layer needs 4" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, 1], [1, 1]], "0.bias": {"0": 1}, "2.weight": [[1, 1, 1, 1]], "2.bias": [0]})",
          "\"0.bias\" is not an array of 4 numbers" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, 1], [1, 1]], "0.bias": [0, 0, 0, 0], "2.weight": [[1, 1, 1, 1e39]], "2.bias": [0]})",
          "\"2.weight\" row 0 holds a number at index 3 that is out of range" },
        { R"({"0.weight": [[1, 1], [1, 1], [1, 1], [1, 1]], "0.bias": [0, 0, 0, 0], "2.wei)",
          "The weights text is not valid JSON (byte 78)" },
        { R"([[1, 1]])", "The weights are one JSON object of named weights and biases" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (m->loadWeights (c.weights), c.error);
        // The model is shared by the cases, so a weight changed by one failed load would show here
        // and in the cases after it.
        EXPECT_EQ (run (*m, { 0.3f, -0.6f }), before) << c.error;
    }
}

TEST (DynamicModelTest, ACloneKeepsTheWeightsAndItsOwnState)
{
    auto m = build (twoFourOne());
    ASSERT_EQ (m->loadWeights (twoFourOneWeights), "");
    // Cloned before the weights below are replaced; shared weight storage would make the copy
    // follow the original.
    auto copy = m->clone();

    EXPECT_EQ (m->loadWeights (R"({"0.weight": [[0, 0], [0, 0], [0, 0], [0, 0]], "0.bias": [0, 0, 0, 0], "2.weight": [[0, 0, 0, 0]], "2.bias": [1]})"), "");
    // With zero kernels only the last bias is left, so the result is exactly 1.
    EXPECT_EQ (run (*m, { 0.3f, -0.6f }), 1.0f);
    EXPECT_NEAR (run (*copy, { 0.3f, -0.6f }), twoFourOneByHand (0.3f, -0.6f), 1e-6f);
}

TEST (ModelJsonTest, PrintedStacksGiveTheirModulesWithActivationsSizedByTheModuleBefore)
{
    const auto list = NeuralNetwork::createModelJSONFromText ("Sequential(\n"
                                                              "  (0): Linear(in_features=1, out_features=8, bias=True)\n"
                                                              "  (1): Tanh()\n"
                                                              "  (2): Linear(in_features=8, out_features=1, bias=True)\n"
                                                              ")\n");

    // Tanh prints no sizes, so it takes the 8 from out_features of the Linear before it, both as
    // inputs and as outputs. The names are the numbers in brackets, kept as text.
    expectLayers (list, { { "Linear", "0", 1, 8, false }, { "Tanh", "1", 8, 8, true }, { "Linear", "2", 8, 1, false } });

    // The list builds a model whose weight keys are those names.
    auto m = build (list);
    EXPECT_EQ (m->getNumInputs(), 1);
    EXPECT_EQ (m->getNumOutputs(), 1);
}

TEST (ModelJsonTest, ANestedStackNamesItsModulesAfterIt)
{
    const auto list = NeuralNetwork::createModelJSONFromText ("Model(\n  (net): Sequential(\n    (0): Linear(in_features=2, out_features=3, bias=True)\n"
                                                              "    (1): ReLU()\n  )\n)");
    // The two containers, Model and Sequential, give no entries of their own; only the modules
    // inside them are listed.
    ASSERT_EQ (list.size(), 2);
    // The container's name is joined to the module's with a dot. These names become the weight key
    // prefixes, here "net.0.weight".
    EXPECT_EQ (list[0]["name"].toString(), "net.0");
    EXPECT_EQ (list[1]["name"].toString(), "net.1");
    EXPECT_EQ ((int) list[1]["outputs"], 3);

    // The first module is never made an activation, whatever it prints.
    const auto first = NeuralNetwork::createModelJSONFromText ("(0): Tanh()\n(1): Linear(in_features=2, out_features=1)");
    // There is no module before it to take a size from, so its inputs stay 0.
    EXPECT_EQ ((int) first[0]["inputs"], 0);
    EXPECT_FALSE ((bool) first[0]["isActivation"]);
}

TEST (ModelJsonTest, AModelListsItsKitLayers)
{
    // The names "a" to "f" are chosen to differ from what the list gives back: a model lists its
    // layers under kit names such as "dense", not under the names it was built from.
    auto m = build (layerList ({ entry ("Linear", "a", 2, 3, false), entry ("ReLU", "b", 3, 3, true), entry ("Linear", "c", 3, 2, false),
                                 entry ("Sigmoid", "d", 2, 2, true), entry ("Linear", "e", 2, 1, false), entry ("Tanh", "f", 1, 1, true) }));
    const auto list = NeuralNetwork::createModelJSON (*m->getLayers());

    const struct
    {
        const char* type;
        const char* name;
        int inputs, outputs;
        bool isActivation;
    } expected[] = { { "Linear", "dense", 2, 3, false }, { "ReLU", "relu", 3, 3, true }, { "Linear", "dense", 3, 2, false }, { "Sigmoid", "sigmoid", 2, 2, true }, { "Linear", "dense", 2, 1, false }, { "Tanh", "tanh", 1, 1, true } };

    // The loop below reads six entries, so a wrong count has to end the test here.
    ASSERT_EQ (list.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ (list[i]["type"].toString(), e.type);
        EXPECT_EQ (list[i]["name"].toString(), e.name);
        EXPECT_EQ ((int) list[i]["inputs"], e.inputs);
        EXPECT_EQ ((int) list[i]["outputs"], e.outputs);
        EXPECT_EQ ((bool) list[i]["isActivation"], e.isActivation);
    }
}

//==============================================================================
namespace
{
// Two inputs, a dense layer of three with tanh, a dense layer of one: kernels one row per input.
const char* const kitModel = R"({"in_shape": [null, null, 2],
    "layers": [{"type": "dense", "activation": "tanh", "shape": [null, null, 3],
                "weights": [[[0.5, -0.25, 1.0], [0.75, 0.1, -0.5]], [0.1, -0.2, 0.3]]},
               {"type": "dense", "activation": "", "shape": [null, null, 1],
                "weights": [[[1.5], [-2.0], [0.5]], [0.25]]}]})";

// Reads a kit text and returns the model, or null with the reason in error. On success error is
// set to an empty text, so nothing is left over from an earlier call.
std::unique_ptr<TensorFlowModel> readKit (const juce::String& text, juce::String& error)
{
    std::unique_ptr<TensorFlowModel> m;
    error = TensorFlowModel::create (text, m).getErrorMessage();
    return m;
}
} // namespace

// Works out the expected value from the parsed JSON itself, so the numbers of kitModel can change
// without touching this test, as long as its shape stays 2-3-1.
TEST (TensorFlowModelTest, AKitModelComputesFromItsOwnWeights)
{
    juce::String error;
    auto m = readKit (kitModel, error);
    ASSERT_NE (m, nullptr) << error;
    EXPECT_EQ (m->getNumInputs(), 2);
    EXPECT_EQ (m->getNumOutputs(), 1);

    const auto parsed = juce::JSON::parse (kitModel);
    const auto& layers = parsed["layers"];
    const float in[2] = { 0.4f, -0.8f };
    // The second element of "weights" is the bias array; the output starts from that of the last
    // layer, 0.25.
    float expected = (float) layers[1]["weights"][1][0];

    // Here r is a unit of the first layer. Unit 0 sums 0.1 + 0.5 * 0.4 + 0.75 * -0.8 = -0.3 before
    // the tanh.
    for (int r = 0; r < 3; ++r)
    {
        float sum = (float) layers[0]["weights"][1][r];

        // Kit kernels are indexed [input][output], the other way round from the layer list
        // weights, so c comes before r.
        for (int c = 0; c < 2; ++c)
            sum += (float) layers[0]["weights"][0][c][r] * in[c];

        expected += (float) layers[1]["weights"][0][r][0] * std::tanh (sum);
    }

    float out = 0.0f;
    m->process (in, &out);
    EXPECT_NEAR (out, expected, 1e-6f);
    // The clone must bring the weights along, as a kit model cannot be given them later.
    EXPECT_NEAR (run (*m->clone(), { 0.4f, -0.8f }), expected, 1e-6f);

    // The call answers with a text in place of loading, and the next step shows the weights from
    // the kit text still in use.
    EXPECT_EQ (m->loadWeights ("{}"), "Tensor Flow models will initialise their weights with the model JSON");
    EXPECT_NEAR (run (*m, { 0.4f, -0.8f }), expected, 1e-6f);

    const auto list = NeuralNetwork::createModelJSON (*m->getLayers());
    // The activation inside the first dense layer is listed as an entry of its own, giving dense,
    // Tanh, dense. The empty activation of the second layer adds none.
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[1]["type"].toString(), "Tanh");
    EXPECT_EQ (list[2]["name"].toString(), "dense");
}

TEST (TensorFlowModelTest, KitActivationsOutsideTheLayerListAreListedWithoutAType)
{
    juce::String error;
    // Neither layer has a "shape": both take their size, 3, from the layer or input before them.
    auto m = readKit (R"({"in_shape": [3], "layers": [{"type": "softmax"}, {"type": "elu"}]})", error);
    ASSERT_NE (m, nullptr) << error;

    const float in[3] = { 1.0f, 2.0f, 3.0f };
    float out[3] = {};
    m->process (in, out);
    // The divisor of the softmax. The ELU returns positive values unchanged, so the quotients are
    // the final outputs.
    const float sum = std::exp (1.0f) + std::exp (2.0f) + std::exp (3.0f);

    // Softmax gives values in 0..1, which the ELU passes.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (out[i], std::exp (in[i]) / sum, 1e-6f);

    const auto list = NeuralNetwork::createModelJSON (*m->getLayers());
    // The type is left empty, but the name still tells which kit layer it is.
    EXPECT_EQ (list[0]["type"].toString(), "");
    EXPECT_EQ (list[0]["name"].toString(), "softmax");
    EXPECT_FALSE ((bool) list[1]["isActivation"]);
}

TEST (TensorFlowModelTest, KitModelsThatCannotRunAreRefusedWithTheirReason)
{
    // Several cases have empty "weights" yet expect an error about size, so sizes must be checked
    // before the weights are read. The dilated conv1d has a kernel of only 4096 * 2 = 8192 values
    // and is still refused, so its dilation has to count towards the limit. For conv2d, 4 features
    // under a kernel of 5 give 4 - 5 + 1 = 0 outputs. The batchnorm with three arrays fits neither
    // the form of four nor that of two.
    const struct
    {
        const char* model;
        const char* error;
    } cases[] = {
        { R"({"in_shape": [1], "layers": [{"type": "attention", "shape": [1]}]})", "Layer 0 is of type \"attention\", which this build cannot run" },
        { R"({"in_shape": [1], "layers": [{"type": "dense", "activation": "swish", "shape": [1], "weights": [[[1]], [0]]}]})",
          "Layer 0 has the activation \"swish\", which this build cannot run" },
        { R"({"in_shape": [1], "layers": []})", "The model has no layers" },
        { R"({"in_shape": [1]})", "The model has no layers" },
        { R"({"in_shape": [0], "layers": [{"type": "tanh"}]})", "The model's \"in_shape\" needs a size between 1 and 4096 as the last element of its shape" },
        { R"({"in_shape": [2], "layers": [{"type": "dense", "shape": [1], "weights": [[[1]], [0]]}]})", "Layer 0 kernel has 1 rows where the layer needs 2" },
        { R"({"in_shape": [1], "layers": [{"type": "dense", "shape": [99999], "weights": []}]})",
          "Layer 0 needs a size between 1 and 4096 as the last element of its shape" },
        { R"({"in_shape": [4096], "layers": [{"type": "dense", "shape": [4096], "weights": []}]})", "A model has at most 1048576 weights" },
        { R"({"in_shape": [1], "layers": [{"shape": [1]}]})", "Layer 0 has no \"type\"" },
        { R"({"in_shape": [1], "layers": [{"type": "dense", "shape": [1], "weights": [[[1]]]}]})", "Layer 0 needs \"weights\" as [kernel, bias]" },
        { R"({"in_shape": [1], "layers": [)", "The model text is not valid JSON (byte 30)" },
        { R"([1, 2])", "A kit model is one JSON object with \"in_shape\" and \"layers\"" },
        { R"({"in_shape": [2], "layers": [{"type": "conv1d", "shape": [1], "weights": [[[[1], [1]]], [0]]}]})",
          "Layer 0 needs \"kernel_size\" between 1 and 4096" },
        { R"({"in_shape": [2], "layers": [{"type": "conv1d", "shape": [1], "kernel_size": [2], "weights": [[[[1], [1]]], [0]]}]})",
          "Layer 0 kernel has 1 rows where the layer needs 2" },
        { R"({"in_shape": [2], "layers": [{"type": "conv1d", "shape": [1], "kernel_size": 4096, "dilation": 4096, "weights": []}]})",
          "A model has at most 1048576 weights" },
        { R"({"in_shape": [4], "layers": [{"type": "conv2d", "num_filters_in": 2, "num_features_in": 5, "num_filters_out": 1,
              "kernel_size_time": 1, "kernel_size_feature": 1, "weights": []}]})",
          "Layer 0 takes 10 inputs (5 features of 2 filters), but gets 4" },
        { R"({"in_shape": [4], "layers": [{"type": "conv2d", "num_filters_in": 1, "num_features_in": 4, "num_filters_out": 1,
              "kernel_size_time": 1, "kernel_size_feature": 5, "weights": []}]})",
          "Layer 0 gives between 1 and 4096 outputs, not 0" },
        { R"({"in_shape": [4], "layers": [{"type": "conv2d", "num_filters_in": 1, "num_features_in": 4, "num_filters_out": 1,
              "kernel_size_time": 1, "kernel_size_feature": 1, "padding": "causal", "weights": []}]})",
          "Layer 0 has the padding \"causal\", where \"valid\" or \"same\" belongs" },
        { R"({"in_shape": [1], "layers": [{"type": "gru", "shape": [1], "weights": [[[1, 1, 1]], [[1, 1, 1]]]}]})",
          "Layer 0 needs \"weights\" as [kernel, recurrent kernel, bias]" },
        { R"({"in_shape": [1], "layers": [{"type": "gru", "shape": [1], "weights": [[[1, 1, 1]], [[1, 1, 1]], [0, 0, 0]]}]})",
          "Layer 0 bias has 3 rows where the layer needs 2" },
        { R"({"in_shape": [4096], "layers": [{"type": "lstm", "shape": [4096], "weights": []}]})", "A model has at most 1048576 weights" },
        { R"({"in_shape": [3], "layers": [{"type": "prelu", "weights": [[0.1, 0.2]]}]})", "Layer 0 slopes holds 2 values where the layer needs 3" },
        { R"({"in_shape": [1], "layers": [{"type": "batchnorm", "weights": [[1], [0], [0]]}]})",
          "Layer 0 needs \"weights\" as [gamma, beta, mean, variance] or [mean, variance]" },
        { R"({"in_shape": [1], "layers": [{"type": "batchnorm", "epsilon": 0, "weights": [[0], [0]]}]})",
          "Layer 0 has a variance that with its epsilon leaves nothing to divide by" },
        { R"({"in_shape": [1], "layers": [{"type": "batchnorm", "epsilon": "small", "weights": [[0], [1]]}]})",
          "Layer 0 needs \"epsilon\" between 0 and 1" },
        { R"({"in_shape": [6], "layers": [{"type": "batchnorm2d", "num_filters_in": 2, "num_features_in": 3, "weights": [[0, 0, 0], [1, 1, 1]]}]})",
          "Layer 0 mean holds 3 values where the layer needs 2" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // Both halves matter: no model is handed out, and the text names the reason. The model
        // text is printed on failure because the cases have no names.
        EXPECT_EQ (readKit (c.model, error), nullptr) << c.model;
        EXPECT_EQ (error, c.error);
    }
}

namespace
{
// Models of every kit layer kind with the outputs their steps give, worked out apart from these
// layers by tests/data/neural/make-kit-layers.py.
nlohmann::json kitLayerCases()
{
    // The folder comes from the environment, so the tests do not depend on the directory they are
    // started from.
    const auto file = juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("neural/kit-layers.json");
    EXPECT_TRUE (file.existsAsFile()) << "BRINDLE_TEST_DATA names no folder with the kit layer cases";
    // The last argument turns exceptions off: a missing or broken file gives a discarded value,
    // which has no "cases" member.
    return nlohmann::json::parse (file.loadFileAsString().toStdString(), nullptr, false);
}

// Feeds the recorded inputs in order and compares each step's outputs. Layers with memory depend
// on what came before, so the model must arrive in its cleared state and the steps cannot be
// reordered.
void expectSteps (NeuralNetwork::ModelBase& m, const nlohmann::json& c)
{
    // Both buffers are sized before the loop, which keeps their allocations out of the count taken
    // around process.
    std::vector<float> in ((size_t) m.getNumInputs()), out ((size_t) m.getNumOutputs());
    const auto& outputs = c["outputs"];

    for (size_t t = 0; t < c["inputs"].size(); ++t)
    {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = c["inputs"][t][i].get<float>();

        // As on the audio thread: a step allocates nothing.
        EXPECT_EQ (countAllocations ([&] { m.process (in.data(), out.data()); }), 0);
        // Guards the indexing below; on a mismatch the helper returns and the remaining steps are
        // not run.
        ASSERT_EQ (out.size(), outputs[t].size());

        for (size_t o = 0; o < out.size(); ++o)
            EXPECT_NEAR (out[o], outputs[t][o].get<float>(), 2e-5f) << "step " << t << ", output " << o;
    }
}
} // namespace

TEST (TensorFlowModelTest, KitLayersGiveTheStepsWorkedOutApartAndStartAgainAfterAReset)
{
    const auto cases = kitLayerCases();
    // Without this a missing data file would leave nothing to loop over and no layer tested.
    ASSERT_TRUE (cases.contains ("cases"));

    for (const auto& c : cases["cases"])
    {
        SCOPED_TRACE (c["name"].get<std::string>());
        juce::String error;
        auto m = readKit (c["model"].dump(), error);
        // Not an ASSERT, so one kit model that fails to build is reported and skipped while the
        // other cases still run.
        EXPECT_NE (m, nullptr) << error;

        if (m == nullptr)
            continue;

        EXPECT_EQ (m->getNumInputs(), (int) c["inputs"][0].size());
        EXPECT_EQ (m->getNumOutputs(), (int) c["outputs"][0].size());

        // A clone made after steps starts from cleared state, as a reset model does.
        expectSteps (*m, c);
        // Made while m still holds the state of its last step. State carried into the copy would
        // show in its first outputs for any layer with memory.
        auto copy = m->clone();
        expectSteps (*copy, c);
        // Needed because the first run left its state behind; the same inputs give the same
        // outputs again only from the start.
        m->reset();
        expectSteps (*m, c);
    }
}

//==============================================================================
// Mutated layer lists, weights, printed stacks and kit models build, load or fail with a text;
// whatever was built runs without reading past its layers.
TEST (NeuralModelsFuzz, MalformedModelTextsBuildOrFailWithAReason)
{
    const juce::String printed = "Sequential(\n  (0): Linear(in_features=2, out_features=4, bias=True)\n  (1): Tanh()\n"
                                 "  (2): Linear(in_features=4, out_features=1, bias=True)\n)\n";
    // The list is turned into text so that its bytes can be mutated, then parsed again in the
    // loop.
    const auto listText = juce::JSON::toString (twoFourOne());
    // Starts with the small dense model and adds the recorded ones, so mutations begin from valid
    // texts of different layer kinds.
    std::vector<juce::String> kitModels { kitModel };
    const auto cases = kitLayerCases();

    for (const auto& c : cases.value ("cases", nlohmann::json::array()))
        kitModels.push_back (c["model"].dump());

    brindle::test::Mutator mutator (58);
    const auto iterations = brindle::test::fuzzIterations (300);
    // A mutated text may build a model of another size. The input buffer has the largest size a
    // layer may have, so a model within the limits reads inside it.
    std::vector<float> scratch ((size_t) neural::Limits::maxLayerSize, 0.5f);

    // Checks the sizes against the limit before running, as scratch is only that long. A failed
    // ASSERT returns from the lambda before process is called.
    const auto runChecked = [&] (NeuralNetwork::ModelBase& m) {
        ASSERT_LE (m.getNumInputs(), neural::Limits::maxLayerSize);
        ASSERT_LE (m.getNumOutputs(), neural::Limits::maxLayerSize);
        // One element more than the model has outputs, holding a value to watch: if the last
        // element is no longer 7 after the step, process wrote past its outputs. With no outputs
        // the buffer is that one element.
        std::vector<float> out ((size_t) m.getNumOutputs() + 1, 7.0f);
        m.process (scratch.data(), out.data());
        EXPECT_EQ (out.back(), 7.0f);
    };

    for (int i = 0; i < iterations; ++i)
    {
        {
            std::unique_ptr<DynamicModel> m;
            juce::var list;
            juce::String error;
            // The result is not used: whatever list holds afterwards goes to create, which has to
            // cope with any value.
            parseCheckedJson (textOf (mutator.mutate (listText)), list, error);

            if (DynamicModel::create (list, m).wasOk())
            {
                // May fail, since a mutation can have changed names or sizes. The model must run
                // either way, with the loaded weights or with the ones it was built with.
                m->loadWeights (twoFourOneWeights);
                runChecked (*m);
            }
        }

        {
            // Built anew in each round, so weights accepted in an earlier round cannot affect the
            // check below.
            auto m = build (twoFourOne());
            const auto error = m->loadWeights (textOf (mutator.mutate (juce::String (twoFourOneWeights))));

            if (error.isNotEmpty())
            {
                // A model that has had no successful load gives 0. Any other value would mean that
                // the refused text had left some of its weights behind.
                EXPECT_EQ (run (*m, { 0.3f, -0.6f }), 0.0f) << error;
            }

            runChecked (*m);
        }

        {
            std::unique_ptr<DynamicModel> m;

            // Two steps are under test here: the reader of printed stacks returns a list for any
            // text, and create then decides whether that list can run.
            if (DynamicModel::create (NeuralNetwork::createModelJSONFromText (textOf (mutator.mutate (printed))), m).wasOk())
                runChecked (*m);
        }

        {
            juce::String error;

            // Takes the kit models in turn: with 10 of them, round 23 would mutate the one at
            // index 3.
            if (auto m = readKit (textOf (mutator.mutate (kitModels[(size_t) i % kitModels.size()])), error))
            {
                runChecked (*m);
            }
            else
            {
                // A null model must come with a reason, so a caller can show the text without a
                // fallback.
                EXPECT_TRUE (error.isNotEmpty());
            }
        }
    }
}
} // namespace norvo::test
