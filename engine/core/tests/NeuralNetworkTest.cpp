#include "engine/core/neural/NeuralModels.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace norvo::test
{
namespace
{
// A model with state: it gives the input plus everything it was given since its last reset.
struct SummingModel : public NeuralNetwork::ModelBase
{
    void reset() noexcept override { sum = 0.0f; }

    void process (const float* input, float* output) noexcept override
    {
        sum += *input;
        *output = sum;
    }

    int getNumInputs() const noexcept override { return 1; }
    int getNumOutputs() const noexcept override { return 1; }
    std::unique_ptr<ModelBase> clone() const override { return std::make_unique<SummingModel> (*this); }
    juce::String loadWeights (const juce::String&) override { return {}; }

    float sum = 0.0f;
};

juce::var linearTanh (int size)
{
    juce::Array<juce::var> list;

    for (auto [type, isActivation] : { std::pair ("Linear", false), std::pair ("Tanh", true) })
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", type);
        o->setProperty ("name", isActivation ? "1" : "0");
        o->setProperty ("inputs", isActivation ? size : 1);
        o->setProperty ("outputs", size);
        o->setProperty ("isActivation", isActivation);
        list.add (juce::var (o));
    }

    return list;
}

// Weights of Linear 1-1 then Tanh.
juce::String weights (float w, float b)
{
    return "{\"0.weight\": [[" + juce::String (w) + "]], \"0.bias\": [" + juce::String (b) + "]}";
}

float step (const NeuralNetwork& n, float input, int model = 0)
{
    float out = -99.0f;
    n.process (model, &input, &out);
    return out;
}
} // namespace

TEST (NeuralNetworkFactoryTest, HandsOutOneNetworkPerIdInCreationOrder)
{
    NeuralNetwork::Factory factory;
    auto a = factory.getOrCreateNetwork ("a");
    EXPECT_EQ (factory.getOrCreateNetwork ("a"), a);
    EXPECT_EQ (factory.getOrCreate ("a").get(), static_cast<NeuralNetworkHolder::Network*> (a.get()));

    auto b = factory.getOrCreateNetwork ("b");
    EXPECT_NE (a, b);
    EXPECT_EQ (factory.getNetworkIds(), juce::StringArray ({ "a", "b" }));

    // A new network holds one empty model.
    EXPECT_EQ (a->getNumModels(), 1);
    EXPECT_EQ (a->getNumInputs(), 0);
    EXPECT_EQ (a->getNumOutputs(), 0);
    EXPECT_EQ (a->loadWeights ("{}"), "network is not initialised");
    EXPECT_EQ (a->createModelJSON(), juce::var());
    EXPECT_EQ (step (*a, 0.5f), -99.0f);
}

TEST (NeuralNetworkFactoryTest, ANetworkStartsWithTheModelOfTheCreatorRegisteredUnderItsId)
{
    NeuralNetwork::Factory factory;
    auto before = factory.getOrCreateNetwork ("summing");
    factory.setCreator ("summing", [] { return std::make_unique<SummingModel>(); });

    // A network that exists keeps its models; the ones created from now on use the creator.
    EXPECT_EQ (before->getNumInputs(), 0);
    EXPECT_EQ (factory.getOrCreateNetwork ("summing"), before);

    NeuralNetwork::Factory fresh;
    fresh.setCreator ("summing", [] { return std::make_unique<SummingModel>(); });
    auto summing = fresh.getOrCreateNetwork ("summing");
    EXPECT_EQ (summing->getNumInputs(), 1);
    EXPECT_EQ (step (*summing, 2.0f), 2.0f);
    EXPECT_EQ (step (*summing, 3.0f), 5.0f);

    // Other ids keep the default creator; a clone keeps the id's creator for its own models.
    EXPECT_EQ (fresh.getOrCreateNetwork ("other")->getNumInputs(), 0);
    EXPECT_EQ (summing->clone (2)->getNumInputs(), 1);

    // A creator that gives no model leaves the network with an empty one.
    fresh.setCreator ("nothing", [] { return std::unique_ptr<NeuralNetwork::ModelBase>(); });
    EXPECT_EQ (fresh.getOrCreateNetwork ("nothing")->loadWeights ("{}"), "network is not initialised");
}

TEST (NeuralNetworkFactoryTest, NetworksAreRuntimeTargetsHashedByTheirId)
{
    NeuralNetwork::Factory first, second;
    auto a = first.getOrCreateNetwork ("ab");

    EXPECT_EQ (a->getRuntimeHash(), second.getOrCreateNetwork ("ab")->getRuntimeHash());
    EXPECT_EQ (a->getRuntimeHash(), 97 * 31 + 98);
    EXPECT_EQ (a->clone (2)->getRuntimeHash(), a->getRuntimeHash());

    // Wraps at 32 bits instead of overflowing.
    const juce::String longId ("a long network id that wraps the hash");
    juce::uint32 h = 0;

    for (auto p = longId.getCharPointer(); ! p.isEmpty();)
        h = h * 31u + (juce::uint32) p.getAndAdvance();

    EXPECT_EQ (first.getOrCreateNetwork (longId)->getRuntimeHash(), (int) h);

    const auto c = a->createConnection();
    EXPECT_EQ (c.targetType, runtime_target::RuntimeTarget::NeuralNetwork);
    EXPECT_EQ (c.sourceHash, a->getRuntimeHash());
    EXPECT_EQ (NeuralNetwork::fromSource (c.source), a.get());
}

TEST (NeuralNetworkFactoryTest, TheControllerMakesItsOwnFactory)
{
    TestController mc;
    auto* factory = dynamic_cast<NeuralNetwork::Factory*> (mc.getNeuralNetworks());
    ASSERT_NE (factory, nullptr);

    auto n = factory->getOrCreateNetwork ("model");
    EXPECT_EQ (mc.getNeuralNetworks()->getNetworkIds(), juce::StringArray ({ "model" }));
    EXPECT_EQ (n->getNumOutputs(), 0);
}

TEST (NeuralNetworkTest, AFailedBuildOrLoadKeepsTheModels)
{
    NeuralNetwork::Factory factory;
    auto n = factory.getOrCreateNetwork ("n");
    ASSERT_EQ (n->build (linearTanh (1)), "");
    ASSERT_EQ (n->loadWeights (weights (2.0f, 0.5f)), "");
    EXPECT_NEAR (step (*n, 0.25f), 0.7615942f, 1e-6f);

    auto softmax = linearTanh (1);
    softmax[1].getDynamicObject()->setProperty ("type", "Softmax");
    EXPECT_EQ (n->build (softmax), "Can't create layer with ID Softmax");
    EXPECT_EQ (n->loadKitModel ("{\"in_shape\": [1], \"layers\": []}"), "The model has no layers");
    EXPECT_EQ (n->loadWeights ("{\"0.weight\": [[1.0]]}"), "\"0.bias\" is missing");
    EXPECT_NEAR (step (*n, 0.25f), 0.7615942f, 1e-6f);

    const auto list = n->createModelJSON();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0]["type"].toString(), "Linear");

    n->clear();
    EXPECT_EQ (n->getNumModels(), 1);
    EXPECT_EQ (n->getNumInputs(), 0);
    EXPECT_EQ (step (*n, 0.25f), -99.0f);
}

// Weights near the float limit, or a state that sums past it, give inf although every weight is
// finite: the output is silenced and the model starts again, so the next steps are sound.
TEST (NeuralNetworkTest, AnOutputThatOverflowsIsSilencedAndTheModelRestarts)
{
    NeuralNetwork::Factory summing ([] { return std::make_unique<SummingModel>(); });
    auto s = summing.getOrCreateNetwork ("s");
    s->setSingleModel (true);
    EXPECT_EQ (step (*s, 3.0e38f), 3.0e38f);
    EXPECT_EQ (step (*s, 3.0e38f), 0.0f);
    EXPECT_EQ (step (*s, 1.0f), 1.0f) << "the sum restarted";

    NeuralNetwork::Factory factory;
    auto n = factory.getOrCreateNetwork ("n");
    auto linear = linearTanh (1);
    linear.getArray()->removeLast();
    ASSERT_EQ (n->build (linear), "");
    ASSERT_EQ (n->loadWeights (weights (3.0e38f, 3.0e38f)), "");

    for (const auto input : { 0.9f, -0.9f, 0.0f })
        EXPECT_TRUE (std::isfinite (step (*n, input))) << input;
}

TEST (NeuralNetworkTest, ClonesKeepTheirModelsApartFromEachOtherAndTheSource)
{
    NeuralNetwork::Factory factory ([] { return std::make_unique<SummingModel>(); });
    auto source = factory.getOrCreateNetwork ("n");
    source->setSingleModel (true);
    EXPECT_EQ (step (*source, 1.0f), 1.0f);

    auto clone = source->clone (4);
    EXPECT_EQ (clone->getNumModels(), 4);
    EXPECT_TRUE (clone->isSingleModel());
    EXPECT_EQ (factory.getNetworkIds(), juce::StringArray ({ "n" }));

    // Every clone starts from the source's first model and sums on its own.
    EXPECT_EQ (step (*clone, 2.0f, 0), 3.0f);
    EXPECT_EQ (step (*clone, 2.0f, 0), 5.0f);
    EXPECT_EQ (step (*clone, 10.0f, 2), 11.0f);
    EXPECT_EQ (step (*clone, 0.0f, 4), -99.0f);

    clone->reset (2);
    EXPECT_EQ (step (*clone, 0.0f, 2), 0.0f);
    EXPECT_EQ (step (*clone, 0.0f, 0), 5.0f);
    EXPECT_EQ (step (*clone, 0.0f, 3), 1.0f);
    EXPECT_EQ (step (*source, 0.0f), 1.0f);

    // Indexes outside the list do nothing; -1 resets all.
    auto two = source->clone (2);
    step (*two, 4.0f, 0);
    step (*two, 4.0f, 1);
    two->reset (7);
    two->reset (-2);
    EXPECT_EQ (step (*two, 0.0f, 0), 5.0f);
    EXPECT_EQ (step (*two, 0.0f, 1), 5.0f);
    two->reset (-1);
    EXPECT_EQ (step (*two, 0.0f, 0), 0.0f);
    EXPECT_EQ (step (*two, 0.0f, 1), 0.0f);

    // A build or clear keeps the number of models.
    ASSERT_EQ (two->build (linearTanh (1)), "");
    EXPECT_EQ (two->getNumModels(), 2);
    two->clear();
    EXPECT_EQ (two->getNumModels(), 2);
}

// Rows of w for a Linear 1-size, biases 0.
juce::String weightsFor (int size, float w)
{
    juce::StringArray rows, biases;

    for (int i = 0; i < size; ++i)
    {
        rows.add ("[" + juce::String (w) + "]");
        biases.add ("0");
    }

    return "{\"0.weight\": [" + rows.joinIntoString (",") + "], \"0.bias\": [" + biases.joinIntoString (",") + "]}";
}

// The audio thread processes a node's clone and the shared network while the scripting thread
// builds, loads and clones the shared one: the clone's values never change, the shared one's are
// those of a model it held, the last step gives the last model's value and nothing allocates.
TEST (NeuralNetworkThreadsTest, AudioThreadStepsSeeWholeModelsWhileTheSharedNetworkIsReplaced)
{
    NeuralNetwork::Factory factory;
    auto shared = factory.getOrCreateNetwork ("n");
    ASSERT_EQ (shared->build (linearTanh (1)), "");
    ASSERT_EQ (shared->loadWeights (weights (1.0f, 0.0f)), "");
    auto clone = shared->clone (2);

    constexpr int numRounds = 200;
    // Weights whose text reads back exactly.
    const auto weightOf = [] (int round) { return 0.25f * (float) (1 + round % 8); };

    std::atomic<bool> writerDone { false };
    std::atomic<int> unexpected { 0 }, allocations { -1 };
    // Room for the widest model's outputs: the last one has two.
    float lastShared[8] = {};

    std::thread audio ([&] {
        allocations = countAllocations ([&] {
            const float input = 0.5f;
            float out[8] = {};

            const auto isAModelValue = [&] (float v) {
                if (v == 0.0f)
                    return true;

                for (int r = 0; r < numRounds; ++r)
                    if (v == std::tanh (weightOf (r) * input))
                        return true;

                return v == std::tanh (input);
            };

            for (int i = 0; ! writerDone.load() || i < 1000; ++i)
            {
                {
                    const NeuralNetwork::ProcessScope scope (*clone);

                    for (int m = 0; m < scope.getNumModels(); ++m)
                        if (scope.process (m, &input, out) && out[0] != std::tanh (input))
                            ++unexpected;
                }

                if (shared->process (0, &input, out) && ! isAModelValue (out[0]))
                    ++unexpected;
            }

            shared->process (0, &input, lastShared);
        });
    });

    for (int r = 0; r < numRounds; ++r)
    {
        const auto size = 1 + r % 3;
        EXPECT_EQ (shared->build (linearTanh (size)), "");
        EXPECT_EQ (shared->loadWeights (weightsFor (size, weightOf (r))), "");
        EXPECT_EQ (shared->clone (4)->getNumModels(), 4);
    }

    writerDone = true;
    audio.join();

    EXPECT_EQ (unexpected.load(), 0);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lastShared[0], std::tanh (weightOf (numRounds - 1) * 0.5f));
}
} // namespace norvo::test
