/*
 * Checks how a controller offers its runtime sources, global cables and neural networks, to a
 * node's connect function. The sources count how often they are asked for a record, and
 * RecordingNode stores each call it receives, so a test can look at both ends of a connection. The
 * fixture installs its routing manager and its network factory when a test first asks for them;
 * until then the controller has neither. The last test covers a separate rule: the controller
 * keeps the first documentation holder it is given.
 */
#include "engine/core/controller/MarkdownDatabaseHolder.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using runtime_target::RuntimeTarget;

// Counts how often it was asked for its record.
template <typename Base>
struct CountingSource : public Base
{
    explicit CountingSource (int h) : hash (h) {}

    int getRuntimeHash() const override { return hash; }

    runtime_target::connection createConnection() override
    {
        // Counts requests, not connections: the number also rises when the node has no function to
        // pass the record to.
        ++numRecords;
        return Base::createConnection();
    }

    int hash;
    int numRecords = 0;
};

// Only the identity and the hash of a cable matter here, so values and targets go nowhere.
struct TestCable : public CountingSource<GlobalCableSlot>
{
    using CountingSource::CountingSource;
    void attachTarget (GlobalCableTarget*) override {}
    void detachTarget (GlobalCableTarget*) override {}
    void sendValueFrom (GlobalCableTarget*, double) override {}
    double getValue() const override { return 0.0; }
    juce::String getCableId() const override { return {}; }
};

using TestNetwork = CountingSource<NeuralNetworkHolder::Network>;

struct TestRouting : public GlobalRoutingManagerBase
{
    juce::ReferenceCountedArray<GlobalCableSlot> getCableSlots() const override { return cables; }
    juce::ReferenceCountedArray<GlobalCableSlot> cables;
};

struct TestNetworks : public NeuralNetworkHolder
{
    juce::StringArray getNetworkIds() const override { return ids; }

    // An unknown id is registered as a side effect, so the size of ids tells a test whether a call
    // created a network.
    Network::Ptr getOrCreate (const juce::String& id) override
    {
        auto index = ids.indexOf (id);

        if (index < 0)
        {
            ids.add (id);
            // The id is added first, so the first network gets hash 100 and the second 200. Both
            // arrays grow together, which lets one index serve both.
            networks.add (new TestNetwork (ids.size() * 100));
            index = ids.size() - 1;
        }

        return networks[index];
    }

    juce::StringArray ids;
    juce::ReferenceCountedArray<TestNetwork> networks;
};

// A node's object: remembers every call of its entry point.
struct RecordingNode
{
    struct Call
    {
        bool add;
        RuntimeTarget type;
        int hash;
        runtime_target::source_base* source;
    };

    // The entry point is a plain function with an untyped object pointer, so the object passed
    // along must be the RecordingNode that node() put there. The source is kept as a bare pointer,
    // for comparing while the source lives.
    static void connect (void* object, bool add, const runtime_target::connection& c)
    {
        static_cast<RecordingNode*> (object)->calls.push_back ({ add, c.targetType, c.sourceHash, c.source });
    }

    RuntimeTargetNode node() { return { this, &RecordingNode::connect }; }

    std::vector<Call> calls;
};

class RuntimeTargetsTest : public ::testing::Test
{
protected:
    TestCable* addCable (int hash)
    {
        // Later cables join the manager that is already installed, so their order in the array is
        // the slot order.
        if (routing == nullptr)
        {
            routing = new TestRouting();
            mc.setGlobalRoutingManager (routing);
        }

        auto* c = new TestCable (hash);
        routing->cables.add (c);
        return c;
    }

    // Replaces the controller's own factory with one that counts.
    TestNetworks& networks()
    {
        if (testNetworks == nullptr)
        {
            auto n = std::make_unique<TestNetworks>();
            // The pointer is taken before the move, because the controller owns the factory
            // afterwards and testNetworks only watches it.
            testNetworks = n.get();
            mc.setNeuralNetworks (std::move (n));
        }

        return *testNetworks;
    }

    TestController mc;
    juce::ReferenceCountedObjectPtr<TestRouting> routing;
    TestNetworks* testNetworks = nullptr;
    RecordingNode node;
};
} // namespace

TEST_F (RuntimeTargetsTest, NothingIsCalledWithoutSources)
{
    mc.connectToRuntimeTargets (node.node(), true);
    EXPECT_TRUE (node.calls.empty());

    // An empty routing manager and an empty network list offer nothing either.
    mc.setGlobalRoutingManager (new TestRouting());
    networks();
    // Disconnecting is tried as well, so both directions are covered without a source.
    mc.connectToRuntimeTargets (node.node(), false);
    EXPECT_TRUE (node.calls.empty());
}

TEST_F (RuntimeTargetsTest, CablesComeBeforeNetworksInSlotAndRegistrationOrder)
{
    // The network is registered before the cables and still expected last: the order goes by kind
    // first, then by position within the kind.
    networks().getOrCreate ("model");
    auto* first = addCable (1);
    auto* second = addCable (2);

    mc.connectToRuntimeTargets (node.node(), true);

    ASSERT_EQ (node.calls.size(), 3u);
    EXPECT_EQ (node.calls[0].type, RuntimeTarget::GlobalCable);
    EXPECT_EQ (node.calls[0].source, first);
    EXPECT_EQ (node.calls[1].source, second);
    EXPECT_EQ (node.calls[1].hash, 2);
    EXPECT_EQ (node.calls[2].type, RuntimeTarget::NeuralNetwork);
    EXPECT_EQ (node.calls[2].source, static_cast<runtime_target::source_base*> (networks().networks[0].get()));

    for (const auto& c : node.calls)
        EXPECT_TRUE (c.add);

    node.calls.clear();
    // Disconnecting visits the same three sources, so index 2 is the network again, now with add
    // false.
    mc.connectToRuntimeTargets (node.node(), false);
    ASSERT_EQ (node.calls.size(), 3u);
    EXPECT_FALSE (node.calls[2].add);

    // Fetching the registered networks creates none.
    EXPECT_EQ (networks().ids.size(), 1);
}

TEST_F (RuntimeTargetsTest, ANodeWithoutEntryPointIsSkippedButEverySourceIsAsked)
{
    auto* cable = addCable (7);
    networks().getOrCreate ("a");
    networks().getOrCreate ("b");

    // The object is valid and only the function is null. Each source still builds one record,
    // which the counts of 1 below show.
    mc.connectToRuntimeTargets ({ &node, nullptr }, true);

    EXPECT_TRUE (node.calls.empty());
    EXPECT_EQ (cable->numRecords, 1);
    EXPECT_EQ (networks().networks[0]->numRecords, 1);
    EXPECT_EQ (networks().networks[1]->numRecords, 1);
}

TEST_F (RuntimeTargetsTest, TheControllerKeepsOneProjectDocHolderAndItsSampleMapSource)
{
    struct Holder : public MarkdownDatabaseHolder
    {
        void addResolversTo (ContentProcessor&) override {}
        void addItemGenerators() override {}
        juce::File getCachedDocumentationFolder() const override { return {}; }
        juce::File getDocumentationRootFolder() const override { return {}; }
    };

    EXPECT_EQ (mc.getProjectDocHolder(), nullptr);
    auto first = std::make_unique<Holder>();
    auto* firstPtr = first.get();
    EXPECT_EQ (&mc.setProjectDocHolder (std::move (first)), firstPtr);

    // A second holder is not taken: users of the first one keep a live holder.
    juce::WeakReference<MarkdownDatabaseHolder> second = new Holder();
    // The refused holder is handed over too, so it is deleted with the call and the weak reference
    // turns null. The returned reference is to the holder already kept, not to the argument.
    EXPECT_EQ (&mc.setProjectDocHolder (std::unique_ptr<MarkdownDatabaseHolder> (second.get())), firstPtr);
    EXPECT_EQ (second.get(), nullptr);
    EXPECT_EQ (mc.getProjectDocHolder(), firstPtr);

    // Taking a documentation holder does not bring a sample map pool with it.
    EXPECT_EQ (mc.getCurrentSampleMapPool(), nullptr);
}
} // namespace norvo::test
