/*
 * Drives the script's neural network handles from onInit code and from C++ threads. A script
 * creates a handle by id, builds or loads a model and its weights, and steps it with process;
 * results go into Globals, where the test picks them up. Handles of one id share a network held by
 * the controller, while a model with several outputs answers in a buffer that is used again on the
 * next step. The threaded tests call process on the handle directly, to check what an audio thread
 * and another thread get when they meet. The small weights let each expected output be worked out
 * by hand.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptNeuralNetwork.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace norvo::test
{
namespace
{
// Built in each script: "list42" (Linear 4-2), "list13" (Linear 1-3, Tanh) and their weights.
const char* const models = R"(
const list42 = [{ type: "Linear", name: "0", inputs: 4, outputs: 2, isActivation: false }];
const weights42 = { "0.weight": [[1, 1, 1, 1], [1, -1, 1, -1]], "0.bias": [0, 0] };
const list13 = [{ type: "Linear", name: "0", inputs: 1, outputs: 3, isActivation: false },
                { type: "Tanh", name: "1", inputs: 3, outputs: 3, isActivation: true }];
const weights13 = { "0.weight": [[1], [2], [-1]], "0.bias": [0, 0, 0.5] };
const list41 = [{ type: "Linear", name: "0", inputs: 4, outputs: 1, isActivation: false }];
const weights41 = { "0.weight": [[1, 1, 1, 1]], "0.bias": [0] };
const list11 = [{ type: "Linear", name: "0", inputs: 1, outputs: 1, isActivation: false }];
const weights11 = { "0.weight": [[2]], "0.bias": [0] };
)";

class ScriptNeuralNetworkTest : public ScriptChainTest
{
protected:
    // The script member below is initialised before this body runs, so the effect is already in
    // the chain when the controller is prepared.
    ScriptNeuralNetworkTest() { mc.prepareToPlay (44100.0, 512); }

    // Runs the statements as the onInit of a script effect, after the model descriptions.
    juce::Result run (const juce::String& code)
    {
        // Replaces the whole onInit, so a later run in the same test starts from the model
        // descriptions again and has to create its own handles.
        script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent (models + code);
        return compile (*script).r;
    }

    // A failed ASSERT returns from this helper alone and the calling test runs on, which is why
    // tests check a handle for null before they use it.
    void runOk (const juce::String& code)
    {
        const auto r = run (code);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    // Answers -99 when the value is no buffer or the index is past its end. No expected output is
    // near that, so the comparison fails instead of reading out of bounds.
    static float sample (const juce::var& buffer, int index)
    {
        auto* b = VariantBuffer::getBuffer (buffer);
        return b != nullptr && index < b->getSize() ? b->getReadPointer()[index] : -99.0f;
    }

    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};
} // namespace

TEST_F (ScriptNeuralNetworkTest, HandlesOfOneIdShareTheirNetwork)
{
    // The model is read through b before and after a builds it, so the change can have come
    // through the shared network alone.
    runOk ("const a = Engine.createNeuralNetwork(\"shared\");\n"
           "const b = Engine.createNeuralNetwork(\"shared\");\n"
           "Globals.before = b.getModelJSON();\n"
           "Globals.built = a.build(list13);\n"
           "Globals.after = b.getModelJSON();\n"
           "const other = Engine.createNeuralNetwork(\"other\");\n"
           "Globals.other = other.getModelJSON();");

    EXPECT_TRUE (global ("before").isVoid());
    // The loaders and build answer with an error text; an empty one means success.
    EXPECT_EQ (global ("built").toString(), "");
    // list13 has two layers, Linear and Tanh, hence two entries.
    ASSERT_EQ (global ("after").size(), 2);
    EXPECT_EQ (global ("after")[0]["type"].toString(), "Linear");
    EXPECT_EQ ((int) global ("after")[1]["outputs"], 3);
    EXPECT_TRUE (global ("other").isVoid());

    // The script's network is the controller's.
    auto* factory = dynamic_cast<NeuralNetwork::Factory*> (mc.getNeuralNetworks());
    ASSERT_NE (factory, nullptr);
    // Ids are listed in the order of creation, and the second handle of "shared" added none.
    EXPECT_EQ (factory->getNetworkIds(), juce::StringArray ({ "shared", "other" }));
    EXPECT_EQ (factory->getOrCreateNetwork ("shared")->getNumOutputs(), 3);
}

// A model built or loaded through one handle is stepped through every handle of its id, with
// buffers for its own sizes, whichever handle was made first.
TEST_F (ScriptNeuralNetworkTest, EveryHandleOfTheIdStepsTheModelAnotherHandleBuilt)
{
    // The outputs are copied into plain arrays at once, because the later load gives the network a
    // model of another size. Inputs 1, 2, 3, 4 give 1+2+3+4 = 10 and 1-2+3-4 = -2. The loaded
    // model multiplies its one input by 1, 2 and 3, so input 2 gives 6 as the third output.
    runOk ("const a = Engine.createNeuralNetwork(\"shared\");\n"
           "const b = Engine.createNeuralNetwork(\"shared\");\n"
           "b.build(list42);\n"
           "b.loadWeights(weights42);\n"
           "Globals.a42 = a.process([1, 2, 3, 4]);\n"
           "Globals.b42 = b.process([1, 2, 3, 4]);\n"
           "Globals.a42 = [Globals.a42[0], Globals.a42[1]];\n"
           "Globals.b42 = [Globals.b42[0], Globals.b42[1]];\n"
           "b.loadPytorchModel({ layers: \"Sequential(\\n(0): Linear(in_features=1, out_features=3, bias=True)\\n)\", weights: { \"0.weight\": [[1], [2], [3]], \"0.bias\": [0, 0, 0] } });\n"
           "Globals.a13 = a.process(2)[2];");

    EXPECT_EQ (juce::JSON::toString (global ("b42"), true), "[10.0, -2.0]") << "the control: the handle that built";
    EXPECT_EQ (juce::JSON::toString (global ("a42"), true), "[10.0, -2.0]");
    EXPECT_EQ ((float) global ("a13"), 6.0f);

    // The handles of the first run went with it: a build through a new one reaches only it.
    runOk ("const c = Engine.createNeuralNetwork(\"shared\");\n"
           "c.build(list42);\n"
           "c.loadWeights(weights42);\n"
           "Globals.c42 = c.process([1, 2, 3, 4])[1];");
    EXPECT_EQ ((float) global ("c42"), -2.0f);
}

TEST_F (ScriptNeuralNetworkTest, ProcessTakesArraysOfEnoughNumbersAndBuffers)
{
    // Later steps write into the buffer that Globals.full refers to, so its first value is saved
    // right after the step. The eight-sample buffer gives 8-7+6-5 = 2 as the second output; the
    // 100 at index 4 is not used.
    runOk ("const n = Engine.createNeuralNetwork(\"n\");\n"
           "n.build(list42);\n"
           "n.loadWeights(weights42);\n"
           "Globals.full = n.process([1, 2, 3, 4]);\n"
           "Globals.full0 = Globals.full[0];\n"
           "Globals.short = n.process([5, 5, 5]);\n"
           "Globals.short0 = Globals.short[0];\n"
           "const b = Buffer.create(8);\n"
           "b[0] = 8; b[1] = 7; b[2] = 6; b[3] = 5; b[4] = 100;\n"
           "Globals.fromBuffer = n.process(b)[1];\n"
           "Globals.fromShortBuffer = n.process(Buffer.create(3))[1];\n"
           "Globals.fromNumber = n.process(3)[1];");

    EXPECT_EQ ((float) global ("full0"), 10.0f);
    EXPECT_EQ ((float) global ("short0"), 10.0f) << "three numbers leave the output as it was";
    // Even a call with too few numbers answers the same buffer object, with the last step's values
    // in it.
    EXPECT_EQ (global ("short").getObject(), global ("full").getObject());
    EXPECT_EQ ((float) global ("fromBuffer"), 2.0f) << "the first four samples of eight";
    // A new buffer holds zeros, so a step that ran on it would have given 0. The 2 is left over
    // from the step before.
    EXPECT_EQ ((float) global ("fromShortBuffer"), 2.0f);
    EXPECT_EQ ((float) global ("fromNumber"), 2.0f);

    // A new handle of the id has buffers for the model built before; five numbers write four and
    // end with the buffer's error.
    const auto r = run ("const later = Engine.createNeuralNetwork(\"n\");\n"
                        "later.process([1, 2, 3, 4, 5]);");
    // Valid input indices are 0 to 3, so the fifth number fails at index 4 and the error reaches
    // the compile result.
    EXPECT_TRUE (r.getErrorMessage().contains ("Invalid set sample index: 4")) << r.getErrorMessage();
}

TEST_F (ScriptNeuralNetworkTest, OneInputAndThreeOutputsGiveTheSameBufferEveryCallWithoutAllocating)
{
    // For 0.25 the Linear layer gives 0.25, 0.5 and -0.25+0.5 = 0.25, and Tanh is then applied to
    // each.
    runOk ("const n = Engine.createNeuralNetwork(\"n\");\n"
           "n.build(list13);\n"
           "n.loadWeights(weights13);\n"
           "Globals.n = n;\n"
           "Globals.first = n.process(0.5);\n"
           "Globals.second = n.process(0.25);");

    // Both calls answer one object, so after the second call "first" shows the second result too.
    EXPECT_EQ (global ("first").getObject(), global ("second").getObject());
    const auto out = global ("second");
    EXPECT_NEAR (sample (out, 0), std::tanh (0.25f), 1e-6f);
    EXPECT_NEAR (sample (out, 1), std::tanh (0.5f), 1e-6f);
    EXPECT_NEAR (sample (out, 2), std::tanh (0.25f), 1e-6f);

    auto* handle = dynamic_cast<ScriptingObjects::ScriptNeuralNetwork*> (global ("n").getObject());
    ASSERT_NE (handle, nullptr);
    juce::var result;
    // A step may run in an audio callback, where an allocation could stall it. The result variable
    // lives outside the counted code, and the steps in onInit have already run the model.
    EXPECT_EQ (countAllocations ([&] { result = handle->process (1.0); }), 0);
    EXPECT_NEAR (sample (result, 1), std::tanh (2.0f), 1e-6f);
}

// One thread steps the model, as an audio callback does, while this one reads the outputs it
// handed out, as a script's timer does: every read is an output of one of the steps.
TEST_F (ScriptNeuralNetworkTest, OutputsReadElsewhereWhileTheModelStepsAreOutputsOfAStep)
{
    runOk ("const n = Engine.createNeuralNetwork(\"n\");\n"
           "n.build(list13);\n"
           "n.loadWeights(weights13);\n"
           "Globals.n = n;\n"
           "Globals.out = n.process(0.5);");

    auto* handle = dynamic_cast<ScriptingObjects::ScriptNeuralNetwork*> (global ("n").getObject());
    auto* out = VariantBuffer::getBuffer (global ("out"));
    ASSERT_NE (handle, nullptr);
    ASSERT_NE (out, nullptr);

    constexpr int numSteps = 2000;
    std::atomic<bool> done { false };

    std::thread stepper ([&] {
        // Inputs alternate between 0.25 and 0.5. The last step has the odd index 1999 and so takes
        // 0.5, which the final check relies on.
        for (int i = 0; i < numSteps; ++i)
            handle->process (i % 2 == 0 ? 0.25 : 0.5);

        done = true;
    });

    // The two inputs give tanh of 0.25 or 0.5 as the first output and tanh of 0.5 or 1 as the
    // second.
    const float firsts[] = { std::tanh (0.25f), std::tanh (0.5f) }, seconds[] = { std::tanh (0.5f), std::tanh (1.0f) };
    bool eachAStepsOutput = true;

    while (! done.load())
    {
        // The two samples are loaded one after the other and may belong to different steps, so
        // each is compared with both possible values by itself.
        const float first = out->loadSample (0), second = out->loadSample (1);
        // The product is 0 when the sample equals one of the two values. These lie more than 0.2
        // apart, so a sample just 1e-9 away from both already goes over the limit.
        eachAStepsOutput = eachAStepsOutput && std::abs (first - firsts[0]) * std::abs (first - firsts[1]) < 1e-10f
                           && std::abs (second - seconds[0]) * std::abs (second - seconds[1]) < 1e-10f;
    }

    // Joining first makes sure the last step is finished before its output is read.
    stepper.join();
    EXPECT_TRUE (eachAStepsOutput);
    EXPECT_NEAR (out->loadSample (1), std::tanh (1.0f), 1e-6f) << "the last step's";
}

// A script's audio callback and another of its threads step one handle at once: every step that
// runs answers the input of its own call. The audio thread never waits: a step it cannot take
// answers 0; the other thread's is refused with the reason.
TEST_F (ScriptNeuralNetworkTest, StepsOfOneHandleOnTwoThreadsEachAnswerTheirOwnInput)
{
    struct Case
    {
        const char* model;
        bool asArray;
        float gain;
    };

    // Model "41" adds up four equal inputs, so k gives 4k; model "11" doubles its one input. The
    // first takes the array path into process, the second the plain number path.
    for (const auto& c : { Case { "41", true, 4.0f }, Case { "11", false, 2.0f } })
    {
        SCOPED_TRACE (c.model);
        runOk (juce::String ("const n = Engine.createNeuralNetwork(\"n") + c.model + "\");\nn.build(list" + c.model + ");\nn.loadWeights(weights"
               + c.model + ");\nGlobals.n = n;");

        auto* handle = dynamic_cast<ScriptingObjects::ScriptNeuralNetwork*> (global ("n").getObject());
        ASSERT_NE (handle, nullptr);

        const auto inputOf = [&c] (float k) {
            return c.asArray ? juce::var (juce::Array<juce::var> { k, k, k, k }) : juce::var (k);
        };

        constexpr int numSteps = 3000;
        // Counts the threads that are ready. Each waits for 2, so that the two loops start
        // together and overlap.
        std::atomic<int> started { 0 };
        std::atomic<bool> audioOwnEach { true }, otherOwnEach { true }, refusalSaysWhy { true };

        std::thread audioCallback ([&] {
            // Has to run on the new thread itself. It is what makes a step that cannot be taken
            // answer 0 here instead of throwing.
            mc.getKillStateHandler().registerAudioThread();
            const auto input = inputOf (1.0f);
            ++started;

            while (started.load() < 2)
                std::this_thread::yield();

            // With input 1 a step that ran answers the gain, 4 or 2. Neither is 0, so a 0 can be
            // told apart as a step that was not taken.
            for (int i = 0; i < numSteps; ++i)
                if (const auto out = (float) handle->process (input); out != c.gain && out != 0.0f)
                    audioOwnEach = false;
        });

        // This thread is the other one: a thread of an earlier case may have the id the audio
        // thread list keeps.
        const auto input = inputOf (3.0f);
        ++started;

        while (started.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < numSteps; ++i)
        {
            try
            {
                // Input 3 gives 12 or 6. An answer of 4 or 2 would mean the step ran on the audio
                // thread's input.
                if ((float) handle->process (input) != 3.0f * c.gain)
                    otherOwnEach = false;
            }
            catch (const juce::String& refusal)
            {
                if (! refusal.contains ("another thread"))
                    refusalSaysWhy = false;
            }
        }

        audioCallback.join();
        EXPECT_TRUE (audioOwnEach.load());
        EXPECT_TRUE (otherOwnEach.load());
        EXPECT_TRUE (refusalSaysWhy.load());
        // With the other thread gone a step has to go through: 5 gives 20 or 10. A claim on the
        // handle left behind by the contest would show here.
        EXPECT_EQ ((float) handle->process (inputOf (5.0f)), 5.0f * c.gain) << "a step on one thread runs";
    }
}

// The script thread loads models of two and of three outputs in turn while a script's audio
// callback steps the handle: each answer is the buffer of one of the models, holding that model's
// answer (or nothing yet: a step that came while the models were swapped leaves a new buffer clear).
TEST_F (ScriptNeuralNetworkTest, ModelsLoadedWhileAnAudioCallbackStepsAnswerInTheOldOrTheNewModelsBuffer)
{
    runOk ("const n = Engine.createNeuralNetwork(\"loads\");\n"
           "Globals.two = { layers: \"(0): Linear(in_features=4, out_features=2, bias=True)\", "
           "weights: { \"0.weight\": [[1, 1, 1, 1], [1, -1, 1, -1]], \"0.bias\": [0, 0] } };\n"
           "Globals.three = { layers: \"(0): Linear(in_features=4, out_features=3, bias=True)\", "
           "weights: { \"0.weight\": [[1, 1, 1, 1], [2, 2, 2, 2], [1, 0, 0, 0]], \"0.bias\": [0, 0, 0] } };\n"
           "Globals.loaded = n.loadPytorchModel(Globals.two);\n"
           "Globals.n = n;");
    ASSERT_EQ (global ("loaded").toString(), "");

    auto* handle = dynamic_cast<ScriptingObjects::ScriptNeuralNetwork*> (global ("n").getObject());
    ASSERT_NE (handle, nullptr);

    // Four ones give 4 and 1-1+1-1 = 0 from the model of two outputs, and 4, 8 and 1 from the
    // model of three.
    const std::vector<float> answerOfTwo { 4.0f, 0.0f }, answerOfThree { 4.0f, 8.0f, 1.0f };
    const juce::var input (juce::Array<juce::var> { 1.0f, 1.0f, 1.0f, 1.0f });

    constexpr int numLoads = 400;
    std::atomic<bool> started { false }, loadsDone { false }, eachAnAnswer { true };
    std::atomic<int> numSteps { 0 };

    std::thread audioCallback ([&] {
        mc.getKillStateHandler().registerAudioThread();
        started = true;

        // At least one step after the last load, and steps beside every load.
        for (bool last = false; ! last;)
        {
            // The flag is read before the step, not after it. When it is true, the step that
            // follows began after the last load, and the loop ends with it.
            last = loadsDone.load();
            const auto answer = handle->process (input);
            ++numSteps;

            auto* out = VariantBuffer::getBuffer (answer);

            if (out == nullptr)
                continue;

            // The buffer's size tells which model answered. Any other size makes asExpected false,
            // and the loop's limit of 3 keeps the index inside the expected values.
            const auto& expected = out->getSize() == 2 ? answerOfTwo : answerOfThree;
            bool asExpected = out->getSize() == 2 || out->getSize() == 3, clear = true;

            for (int i = 0; i < out->getSize() && i < 3; ++i)
            {
                asExpected = asExpected && out->loadSample (i) == expected[(size_t) i];
                clear = clear && out->loadSample (i) == 0.0f;
            }

            // A buffer passes when it holds its model's whole answer or nothing but zeros. A mix
            // of the two, or one model's numbers in the other's buffer, fails.
            if (! asExpected && ! clear)
                eachAnAnswer = false;
        }
    });

    // Loading begins once the other thread is registered as an audio thread and about to step.
    while (! started.load())
        std::this_thread::yield();

    juce::StringArray errors;

    // Even turns load "three" and odd ones "two", so the first load already changes the size and
    // the last, turn 399, leaves the model of two outputs. Equal messages are kept once, so 400
    // successes leave a single empty text.
    for (int i = 0; i < numLoads; ++i)
        errors.addIfNotAlreadyThere (handle->loadPytorchModel (global (i % 2 == 0 ? "three" : "two")));

    loadsDone = true;
    audioCallback.join();

    EXPECT_EQ (errors, juce::StringArray ({ "" }));
    EXPECT_TRUE (eachAnAnswer.load()) << "of " << numSteps.load() << " steps";

    // The audio thread has been joined, so this step meets no other and must answer from the model
    // loaded last.
    const auto last = handle->process (input);
    ASSERT_NE (VariantBuffer::getBuffer (last), nullptr);
    EXPECT_EQ (VariantBuffer::getBuffer (last)->getSize(), 2);
    EXPECT_EQ (sample (last, 0), 4.0f);
}

TEST_F (ScriptNeuralNetworkTest, OneInputAndOneOutputGiveNumbersUntilTheModelIsCleared)
{
    // With one output process answers a number instead of a buffer. 2 * 0.25 + 0.5 = 1, and
    // tanh(1) is 0.7615942. NaN is taken as 0, which leaves the bias alone: tanh(0.5).
    runOk ("const n = Engine.createNeuralNetwork(\"n\");\n"
           "n.build([{ type: \"Linear\", name: \"0\", inputs: 1, outputs: 1 }, { type: \"Tanh\", name: \"1\", inputs: 1, outputs: 1, isActivation: true }]);\n"
           "n.loadWeights({ \"0.weight\": [[2.0]], \"0.bias\": [0.5] });\n"
           "Globals.value = n.process(0.25);\n"
           "Globals.nan = n.process(Math.sqrt(-1));\n"
           "n.clearModel();\n"
           "Globals.cleared = n.process(0.25);\n"
           "Globals.clearedWeights = n.loadWeights({});");

    EXPECT_NEAR ((double) global ("value"), 0.7615942, 1e-6);
    EXPECT_NEAR ((double) global ("nan"), std::tanh (0.5), 1e-6) << "a NaN input is taken as 0";
    // Without a model process answers nothing at all, not a 0 that could pass for a result.
    EXPECT_TRUE (global ("cleared").isVoid());
    EXPECT_EQ (global ("clearedWeights").toString(), "network is not initialised");
}

TEST_F (ScriptNeuralNetworkTest, LoadersThatFailKeepTheModelAndSayWhy)
{
    // Each loader fails on the same handle after list13 was built and given its weights. The last
    // line then steps it, so a failed call that had replaced the model or a part of its weights
    // would change the value.
    runOk ("const n = Engine.createNeuralNetwork(\"n\");\n"
           "n.build(list13);\n"
           "n.loadWeights(weights13);\n"
           "Globals.softmax = n.build([{ type: \"Softmax\", name: \"0\", inputs: 1, outputs: 1 }]);\n"
           "Globals.pytorch = n.loadPytorchModel({ layers: \"Sequential(\\n(0): Linear(in_features=1, out_features=2, bias=True)\\n"
           "(1): Dropout(p=0.5)\\n)\", weights: {} });\n"
           "Globals.pytorchWeights = n.loadPytorchModel({ layers: \"(0): Linear(in_features=1, out_features=2, bias=True)\", "
           "weights: { \"0.weight\": [[1]], \"0.bias\": [0, 0] } });\n"
           "Globals.noLayers = n.loadPytorchModel({ weights: {} });\n"
           "Globals.kit = n.loadTensorFlowModel({ in_shape: [1], layers: [{ type: \"lstm\", shape: [4] }] });\n"
           "Globals.weights = n.loadWeights({ \"0.weight\": [[1], [2]], \"0.bias\": [0, 0, 0] });\n"
           "Globals.value = n.process(0.5)[1];");

    EXPECT_EQ (global ("softmax").toString(), "Can't create layer with ID Softmax");
    // The Linear layer before it could be created, yet the one unknown layer refuses the whole
    // model.
    EXPECT_EQ (global ("pytorch").toString(), "Can't create layer with ID Dropout");
    // A weight table has one row for each output: the layer has 2 outputs and the table 1 row.
    EXPECT_EQ (global ("pytorchWeights").toString(), "\"0.weight\" has 1 rows where the layer needs 2");
    EXPECT_EQ (global ("noLayers").toString(), "The model's \"layers\" text names no modules");
    EXPECT_EQ (global ("kit").toString(), "Layer 0 needs \"weights\" as [kernel, recurrent kernel, bias]");
    EXPECT_EQ (global ("weights").toString(), "\"0.weight\" has 2 rows where the layer needs 3");
    // The second output of list13 for 0.5 is tanh(2 * 0.5), so both the model and its first
    // weights are still in place.
    EXPECT_NEAR ((double) global ("value"), std::tanh (1.0), 1e-6);
}

TEST_F (ScriptNeuralNetworkTest, PrintedAndKitModelsLoadWithTheirWeights)
{
    // For -1 the first layer gives -1 and 1, ReLU makes them 0 and 1, and the last layer gives 2*0
    // + 3*1 + 0.5 = 3.5. The second model then takes the place of the first on the same handle,
    // going from one input to two: 0.5 - 0.5 = 0, and the sigmoid of 0 is 0.5.
    runOk ("const n = Engine.createNeuralNetwork(\"n\");\n"
           "Globals.pytorch = n.loadPytorchModel({ layers: \"Sequential(\\n  (0): Linear(in_features=1, out_features=2, bias=True)\\n"
           "  (1): ReLU()\\n  (2): Linear(in_features=2, out_features=1, bias=True)\\n)\", "
           "weights: { \"0.weight\": [[1], [-1]], \"0.bias\": [0, 0], \"2.weight\": [[2, 3]], \"2.bias\": [0.5] } });\n"
           "Globals.negative = n.process(-1);\n"
           "Globals.kit = n.loadTensorFlowModel({ in_shape: [null, 2], layers: [{ type: \"dense\", activation: \"sigmoid\", shape: [null, 1], "
           "weights: [[[1], [1]], [0]] }] });\n"
           "Globals.kitValue = n.process([0.5, -0.5]);\n"
           "Globals.kitJSON = n.getModelJSON();");

    EXPECT_EQ (global ("pytorch").toString(), "");
    EXPECT_EQ ((double) global ("negative"), 3.5);
    EXPECT_EQ (global ("kit").toString(), "");
    EXPECT_NEAR ((double) global ("kitValue"), 0.5, 1e-6);
    // The one dense layer becomes two entries, as its activation is listed as a layer of its own.
    ASSERT_EQ (global ("kitJSON").size(), 2);
    EXPECT_EQ (global ("kitJSON")[1]["type"].toString(), "Sigmoid");
}

TEST_F (ScriptNeuralNetworkTest, ANetworkNeedsAnId)
{
    // An empty id raises a script error during onInit, so it is found in the compile result.
    const auto r = run ("Engine.createNeuralNetwork(\"\");");
    EXPECT_TRUE (r.getErrorMessage().contains ("A neural network needs an id")) << r.getErrorMessage();
}

TEST_F (ScriptNeuralNetworkTest, AModelDescriptionComesFromATextFile)
{
    // The file is deleted when this object goes out of scope, so it has to outlive the calls that
    // read it.
    juce::TemporaryFile text (".txt");
    ASSERT_TRUE (text.getFile().replaceWithText ("Sequential(\n  (0): Linear(in_features=4, out_features=2, bias=True)\n  (1): Tanh()\n)"));
    runOk ("Globals.n = Engine.createNeuralNetwork(\"m\");");

    const juce::var file (new ScriptingObjects::ScriptFile (script, text.getFile()));
    // The same text goes through the C++ function directly, and the script's result is compared
    // with it as JSON text. The size check keeps two empty results from passing as equal.
    const auto expected = NeuralNetwork::createModelJSONFromText (text.getFile().loadFileAsString());
    ASSERT_EQ (expected.size(), 2);
    EXPECT_EQ (juce::JSON::toString (evaluateWith (*script, file, "Globals.n.createModelJSONFromTextFile(h)"), true), juce::JSON::toString (expected, true));
    // The method takes a file object. A plain file name gives nothing back, and no model
    // description.
    const auto none = evaluateWith (*script, file, "Globals.n.createModelJSONFromTextFile(\"model.txt\")");
    EXPECT_TRUE (none.isVoid() || none.isUndefined());
}
} // namespace norvo::test
