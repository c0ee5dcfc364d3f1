/*
 * Runs the neural node on a model that counts its own steps, so the output shows which instance
 * ran and whether its state was kept. The fixture hands a factory of such models to mc, and the
 * node finds its network there by the id in its Model property. Tests change that property and
 * then look at the connected network, the active model or the processed signal. A node that can't
 * run a model must leave the signal exactly as it was.
 */
#include "patchgraph/nodes/math/NeuralNode.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
// A model with a state: each step adds its count of steps so far, so an instance that is reset,
// shared or skipped shows in the output.
struct CountingModel : public norvo::NeuralNetwork::ModelBase
{
    void reset() noexcept override { steps = 0; }

    // The first step after a reset adds 0, the next 1, and so on: four zeros in give 0, 1, 2, 3
    // out.
    void process (const float* input, float* output) noexcept override { output[0] = input[0] + (float) steps++; }

    int getNumInputs() const noexcept override { return 1; }
    int getNumOutputs() const noexcept override { return 1; }

    // The copy takes over the step count along with everything else.
    std::unique_ptr<ModelBase> clone() const override { return std::make_unique<CountingModel> (*this); }
    juce::String loadWeights (const juce::String&) override { return {}; }

    int steps = 0;
};

class NeuralNodeTest : public LibraryNetworkTest
{
protected:
    NeuralNodeTest()
    {
        auto h = std::make_unique<norvo::NeuralNetwork::Factory> ([] { return std::make_unique<CountingModel>(); });
        // Kept before the move, since mc owns the factory from the next line on. The pointer is
        // valid only until setNeuralNetworks() is called again.
        networks = h.get();
        mc.setNeuralNetworks (std::move (h));
    }

    ~NeuralNodeTest() override { mc.setNeuralNetworks (nullptr); }

    static juce::ValueTree neural (const juce::String& model)
    {
        auto node = makeNode ("math.neural", "nn");
        juce::ValueTree p (Keys::Property);
        p.setProperty (Keys::ID, "Model", nullptr);
        p.setProperty (Keys::Value, model, nullptr);
        node.getOrCreateChildWithName (Keys::Properties, nullptr).appendChild (p, nullptr);
        return node;
    }

    static void setModel (DspNetwork& n, const juce::String& model)
    {
        // Expects the node "nn" with a Model property already in its tree, as neural() builds it.
        // The new id reaches the node through the tree, not by a call to it.
        n.getNodeWithId ("nn")->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, "Model").setProperty (Keys::Value, model, nullptr);
    }

    template <int NumVoices>
    static math::NeuralNode<NumVoices>& neuralNode (DspNetwork& n)
    {
        // NumVoices has to match how the network was loaded, 1 for monophonic and 256 for
        // polyphonic; the cast to the other form gives null.
        return *dynamic_cast<math::NeuralNode<NumVoices>*> (n.getNodeWithId ("nn"));
    }

    // Processes the node alone, so the other nodes of the network can't affect the answer. A
    // running CountingModel is noticed by the second sample at the latest, where it adds at least
    // 1.
    static bool passesTheSignal (DspNetwork& n)
    {
        TestBlock b (2, 64);

        for (int i = 0; i < 64; ++i)
            b.buffer.setSample (0, i, 0.01f * (float) i), b.buffer.setSample (1, i, -0.5f);

        // A copy of the samples themselves, taken before the node works on the buffer in place.
        // The comparison is exact, so even a tiny change counts.
        const juce::AudioBuffer<float> before (b.buffer);
        auto d = b.data();
        n.getNodeWithId ("nn")->process (d);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                if (b.buffer.getSample (c, i) != before.getSample (c, i))
                    return false;

        return true;
    }

    // Creates the network if the id is new. A test that wants to show that the node created it has
    // to check getNetworkIds() before calling this.
    norvo::NeuralNetwork* network (const juce::String& id) const { return networks->getOrCreateNetwork (id).get(); }

    norvo::NeuralNetwork::Factory* networks = nullptr;
};

TEST_F (NeuralNodeTest, ItIsBuiltInBothFormsWithItsTraits)
{
    for (const bool poly : { false, true })
    {
        auto* n = load (makeChain ("root", { neural ({}) }), poly);
        auto* node = n->getNodeWithId ("nn");
        ASSERT_NE (node, nullptr);
        // The form with 256 voices must appear in the polyphonic network and only there.
        EXPECT_EQ (dynamic_cast<math::NeuralNode<256>*> (node) != nullptr, poly);
        EXPECT_EQ (node->getDescriptionText(), "Runs a per-sample inference on the first channel of the signal using a neural network");
        EXPECT_TRUE (passesTheSignal (*n));
    }

    const NodeTraitRegistry::Reference registry;
    EXPECT_TRUE (registry->hasTrait ("neural", NetworkKeys::IsFixRuntimeTarget));
    EXPECT_TRUE (registry->hasTrait ("neural", NetworkKeys::IsPolyphonic));
}

TEST_F (NeuralNodeTest, AModelIdConnectsTheNetworkOfThatIdCreatingItWhenMissing)
{
    // A model that does not take one value to one value leaves the signal as it is.
    mc.getNeuralNetworks()->getOrCreate ("amp");
    // Leaves the network without a usable model while its id stays known, so the node can connect
    // to it and still has nothing to run.
    network ("amp")->clear();

    auto* n = load (makeChain ("root", { neural ("amp") }), false);
    EXPECT_EQ (networks->getNetworkIds(), juce::StringArray ({ "amp" }));
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), network ("amp"));
    EXPECT_TRUE (passesTheSignal (*n));

    setModel (*n, "cab");
    // Read before network ("cab") is called, so the new id can only come from the node.
    EXPECT_EQ (networks->getNetworkIds(), juce::StringArray ({ "amp", "cab" }));
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), network ("cab"));
    EXPECT_FALSE (passesTheSignal (*n));

    setModel (*n, "amp");
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), network ("amp"));
    // Going back to a known id finds its network again and adds no third one.
    EXPECT_EQ (networks->getNetworkIds().size(), 2);
}

TEST_F (NeuralNodeTest, AnEmptyModelDisconnectsTheNode)
{
    auto* n = load (makeChain ("root", { neural ("amp") }), true);
    setModel (*n, {});
    EXPECT_EQ (neuralNode<256> (*n).getConnectedNetwork(), nullptr);
    EXPECT_TRUE (passesTheSignal (*n));
    // The network outlives the connection: the holder still lists it after the node has let go.
    EXPECT_EQ (networks->getNetworkIds(), juce::StringArray ({ "amp" }));
}

TEST_F (NeuralNodeTest, AModelOfTheWrongInstanceCountPassesTheSignalAndTheRestOfTheNetworkRuns)
{
    // One instance for two channels: the node leaves its block alone, the node after it still works.
    mc.getNeuralNetworks()->getOrCreate ("amp");
    // Limits the network to one instance, while the node needs one for each of its two channels.
    network ("amp")->setSingleModel (true);

    auto* n = load (makeChain ("root", { neural ("amp"), makeNode ("math.add", "add") }), false);
    setParameter (*n, "add", "Value", 0.5);
    EXPECT_TRUE (passesTheSignal (*n));
    EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0);

    TestBlock b (2, 8);
    auto d = b.data();
    n->process (d);
    // The silent block carries only the 0.5 of the add node. Had the model run, the eighth sample
    // would have read 7.5.
    EXPECT_EQ (b.buffer.getSample (0, 7), 0.5f);
    EXPECT_EQ (b.buffer.getSample (1, 0), 0.5f);
}

TEST_F (NeuralNodeTest, WithoutANetworkHolderAModelIdConnectsNothing)
{
    // Has to happen before the load, so that the node finds no holder when it looks up its id.
    mc.setNeuralNetworks (nullptr);
    auto* n = load (makeChain ("root", { neural ("amp") }), false);
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), nullptr);
    EXPECT_TRUE (passesTheSignal (*n));
}

TEST_F (NeuralNodeTest, TheModelSetFromAnotherThreadWhileAudioRunsEndsAtTheLastOne)
{
    auto* n = load (makeChain ("root", { neural ("a") }), false);
    // Creates "b" up front; "a" exists since the load, so the setter thread only switches between
    // networks that are already there.
    network ("b");
    std::atomic<bool> done { false };

    std::thread setter ([&] {
        // The empty id in between makes the node disconnect while audio runs, besides switching
        // from one model to another.
        const juce::String ids[] = { "b", "", "a" };

        for (int i = 0; ! done.load(); ++i)
            setModel (*n, ids[i % 3]);

        // The loop can stop at any id, so one last write after it fixes the result that is checked
        // below.
        setModel (*n, "b");
    });

    TestBlock b (2, 512);

    for (int block = 0; block < 200; ++block)
    {
        auto d = b.data();
        n->process (d);
    }

    done = true;
    // The checks may only read the node once the setter has made its last change.
    setter.join();
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), network ("b"));
    ASSERT_NE (neuralNode<1> (*n).getActiveModel(), nullptr);
    EXPECT_EQ (neuralNode<1> (*n).getActiveModel()->getNumModels(), 2);
}

TEST_F (NeuralNodeTest, EachChannelAndVoiceRunsAnInstanceOfItsOwnAndTheSameIdKeepsTheirStates)
{
    auto* n = load (makeChain ("root", { neural ("amp") }), false);
    ASSERT_NE (neuralNode<1> (*n).getActiveModel(), nullptr);
    EXPECT_EQ (neuralNode<1> (*n).getActiveModel()->getNumModels(), 2);

    TestBlock b (2, 4);
    auto d = b.data();
    // Four samples take each channel's instance to a count of 4, which the second run below starts
    // from.
    n->getNodeWithId ("nn")->process (d);

    // Both channels count their own steps from 0.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (b.buffer.getSample (c, i), (float) i);

    setModel (*n, "amp");
    // With silence as input the output is the step count itself: 4 for the first sample and 4 + 3
    // = 7 for the fourth. A new clone would start from 0 again.
    b.buffer.clear();
    auto again = b.data();
    n->getNodeWithId ("nn")->process (again);
    EXPECT_EQ (b.buffer.getSample (0, 0), 4.0f) << "the same id keeps the clone and its states";
    EXPECT_EQ (b.buffer.getSample (1, 3), 7.0f);

    auto* poly = load (makeChain ("root", { neural ("amp") }), true);
    ASSERT_NE (neuralNode<256> (*poly).getActiveModel(), nullptr);
    // 256 voices times two channels.
    EXPECT_EQ (neuralNode<256> (*poly).getActiveModel()->getNumModels(), 512);
    // Instances lie voice by voice with the channels side by side: voice 3 starts at 3 * 2 = 6,
    // and its second channel is 7.
    EXPECT_EQ (neuralNode<256> (*poly).getInstanceIndex (3, 0), 6);
    EXPECT_EQ (neuralNode<256> (*poly).getInstanceIndex (3, 1), 7);
}
} // namespace
} // namespace patchgraph::test
