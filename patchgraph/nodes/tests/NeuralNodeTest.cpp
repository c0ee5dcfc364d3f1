#include "patchgraph/nodes/math/NeuralNode.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
// Registered networks that have no model to run: what the controller holds until a model
// type is registered. They answer the holder's interface only.
struct PlainNetwork : public norvo::NeuralNetworkHolder::Network
{
    explicit PlainNetwork (const juce::String& networkId) : id (networkId) {}
    int getRuntimeHash() const override { return id.hashCode(); }
    juce::String id;
};

struct PlainNetworks : public norvo::NeuralNetworkHolder
{
    juce::StringArray getNetworkIds() const override { return ids; }

    Network::Ptr getOrCreate (const juce::String& id) override
    {
        if (! ids.contains (id))
        {
            ids.add (id);
            networks.add (new PlainNetwork (id));
        }

        return networks[ids.indexOf (id)];
    }

    juce::StringArray ids;
    juce::ReferenceCountedArray<Network> networks;
};

class NeuralNodeTest : public LibraryNetworkTest
{
protected:
    NeuralNodeTest()
    {
        auto h = std::make_unique<PlainNetworks>();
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
        n.getNodeWithId ("nn")->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, "Model").setProperty (Keys::Value, model, nullptr);
    }

    template <int NumVoices>
    static math::NeuralNode<NumVoices>& neuralNode (DspNetwork& n)
    {
        return *dynamic_cast<math::NeuralNode<NumVoices>*> (n.getNodeWithId ("nn"));
    }

    static bool passesTheSignal (DspNetwork& n)
    {
        TestBlock b (2, 64);

        for (int i = 0; i < 64; ++i)
            b.buffer.setSample (0, i, 0.01f * (float) i), b.buffer.setSample (1, i, -0.5f);

        const juce::AudioBuffer<float> before (b.buffer);
        auto d = b.data();
        n.getNodeWithId ("nn")->process (d);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                if (b.buffer.getSample (c, i) != before.getSample (c, i))
                    return false;

        return true;
    }

    PlainNetworks* networks = nullptr;
};

TEST_F (NeuralNodeTest, ItIsBuiltInBothFormsWithItsTraits)
{
    for (const bool poly : { false, true })
    {
        auto* n = load (makeChain ("root", { neural ({}) }), poly);
        auto* node = n->getNodeWithId ("nn");
        ASSERT_NE (node, nullptr);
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
    auto* n = load (makeChain ("root", { neural ("amp") }), false);
    EXPECT_EQ (networks->ids, juce::StringArray ({ "amp" }));
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), networks->networks[0]);

    // A network that cannot run leaves the node without a clone, passing the signal.
    EXPECT_EQ (neuralNode<1> (*n).getActiveModel(), nullptr);
    EXPECT_TRUE (passesTheSignal (*n));

    setModel (*n, "cab");
    EXPECT_EQ (networks->ids, juce::StringArray ({ "amp", "cab" }));
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), networks->networks[1]);

    setModel (*n, "amp");
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), networks->networks[0]);
    EXPECT_EQ (networks->ids.size(), 2);
}

TEST_F (NeuralNodeTest, AnEmptyModelDisconnectsTheNode)
{
    auto* n = load (makeChain ("root", { neural ("amp") }), true);
    setModel (*n, {});
    EXPECT_EQ (neuralNode<256> (*n).getConnectedNetwork(), nullptr);
    EXPECT_TRUE (passesTheSignal (*n));
    EXPECT_EQ (networks->ids, juce::StringArray ({ "amp" }));
}

TEST_F (NeuralNodeTest, WithoutANetworkHolderAModelIdConnectsNothing)
{
    mc.setNeuralNetworks (nullptr);
    auto* n = load (makeChain ("root", { neural ("amp") }), false);
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), nullptr);
    EXPECT_TRUE (passesTheSignal (*n));
}

TEST_F (NeuralNodeTest, TheModelSetFromAnotherThreadWhileAudioRunsEndsAtTheLastOne)
{
    auto* n = load (makeChain ("root", { neural ("a") }), false);
    networks->getOrCreate ("b");
    std::atomic<bool> done { false };

    std::thread setter ([&] {
        const juce::String ids[] = { "b", "", "a" };

        for (int i = 0; ! done.load(); ++i)
            setModel (*n, ids[i % 3]);

        setModel (*n, "b");
    });

    TestBlock b (2, 512);

    for (int block = 0; block < 200; ++block)
    {
        auto d = b.data();
        n->process (d);
    }

    done = true;
    setter.join();
    EXPECT_EQ (neuralNode<1> (*n).getConnectedNetwork(), networks->networks[1]);
}
} // namespace
} // namespace patchgraph::test
