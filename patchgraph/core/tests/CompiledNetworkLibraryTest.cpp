/*
 * Runs networks against a small project library whose entries are either embedded network data or
 * nodes compiled into the test. FixtureLibrary registers the entries, install makes it the library
 * that later loads will find, and the tests then load trees with "project." nodes and follow
 * audio, parameters and cable values through them. install therefore comes before load, and the
 * fixture's destructor takes the library away again. Two tests send cable values from a second
 * thread while the message thread edits or removes what receives them.
 */
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/core/FrontendHostFactory.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
using dll::StaticLibraryHostFactory;

/** The inner network of the fixture entry "x": a gain of 0.5 and 14 root parameters. */
juce::ValueTree makeInnerNetwork()
{
    // The 0.5 is stored in the gain node itself and no root parameter is connected to it, so the
    // network halves its input whatever the root parameters are set to.
    auto gain = makeNode ("core.test_gain", "g");
    juce::ValueTree parameters (Keys::Parameters);
    auto p = ParameterSpec ("Gain", ParameterRange (0.0, 2.0)).createValueTree();
    p.setProperty (Keys::Value, 0.5, nullptr);
    parameters.addChild (p, -1, nullptr);
    gain.addChild (parameters, -1, nullptr);

    auto root = makeChain ("x", { gain });
    juce::ValueTree rootParameters (Keys::Parameters);

    // Fourteen is one more than an embedded node forwards, which leaves the last one to show where
    // forwarding stops.
    for (int i = 0; i < 14; ++i)
    {
        auto rp = ParameterSpec ("P" + juce::String (i), ParameterRange (0.0, 1.0)).createValueTree();
        rootParameters.addChild (rp, -1, nullptr);
    }

    root.addChild (rootParameters, -1, nullptr);
    return makeNetworkTree ("x", root);
}

/** A compiled node that hears the cable "R" through its runtime entry and keeps the last value. */
struct HearsCable
{
    // Values arrive on the sending thread, hence the atomic. The starting -1 is never sent by the
    // tests, so it means that nothing was heard.
    struct Hearing : public norvo::runtime_target::target_base
    {
        void onValue (double v) override { last.store (v); }
        std::atomic<double> last { -1.0 };
    };

    // Called with the node's object as an untyped pointer, both to connect and to disconnect.
    // Targets other than global cables are passed over. Connecting and disconnecting hand over the
    // same address, &hearing, so the cable can find the entry again.
    static void connect (void* o, bool add, const norvo::runtime_target::connection& c)
    {
        if (c.targetType == norvo::runtime_target::RuntimeTarget::GlobalCable && c.connectFunction != nullptr)
            (add ? c.connectFunction : c.disconnectFunction) (c.source, &static_cast<HearsCable*> (o)->hearing);
    }

    Hearing hearing;
};

// The order of registration sets the indexes the tests use: 0 is x, 1 native, 2 poly_only and 3
// hears. An entry added in front would shift them.
struct FixtureLibrary : public StaticLibraryHostFactory
{
    explicit FixtureLibrary (const juce::String& embeddedText)
    {
        Entry embedded;
        // This entry has data and no create function: its node runs the decoded network instead of
        // a compiled object.
        embedded.networkData = embeddedText;
        embedded.id = "x";
        registerEntry (embedded);

        Entry native;
        native.id = "native";
        native.monoCreate = [] (OpaqueNode* n) { n->create<TestGain>(); };
        native.polyCreate = [] (OpaqueNode* n) { n->create<TestPolyGain>(); };
        // One count for each kind of data, by position: one table at 0 and two audio files at 2.
        native.numDataSlots = { 1, 0, 2, 0, 0 };
        registerEntry (native);

        Entry polyOnly;
        polyOnly.id = "poly_only";
        polyOnly.polyCreate = [] (OpaqueNode* n) { n->create<TestPolyGain>(); };
        registerEntry (polyOnly);

        Entry hears;
        hears.id = "hears";
        hears.monoCreate = [] (OpaqueNode* n) {
            n->create<HearsCable>();
            // Ties the node to the cable: through this pointer the host hands its connections to
            // HearsCable::connect.
            n->connectToRuntimeTargetFunction = &HearsCable::connect;
        };
        registerEntry (hears);
    }
};

class LibraryTest : public NetworkTest
{
protected:
    void install (const juce::String& text)
    {
        // The creator runs later than this call, so it takes its own copy of the text.
        dll::FactoryBase::setProjectLibraryCreator ([text] { return std::make_shared<FixtureLibrary> (text); });
    }

    // The creator is set through a static function and outlives the test object, so it is reset
    // here. The test without a library depends on that.
    ~LibraryTest() override { dll::FactoryBase::setProjectLibraryCreator (nullptr); }

    // Sends values to the cable on a thread of its own, as a script's or the OSC receive thread
    // would, while sending holds, and then the last value.
    static std::thread sendOnAnotherThread (routing::GlobalRoutingManager::Cable& cable, std::atomic<bool>& sending, double last)
    {
        // The cable and the flag are captured by reference and must live until the thread is
        // joined. The running values go from 0 to 7 / 16, so a receiver that holds 0.75 got the
        // closing one.
        return std::thread ([&cable, &sending, last] {
            for (int i = 0; sending.load(); ++i)
                cable.sendValueFrom (nullptr, (double) (i % 8) / 16.0);

            cable.sendValueFrom (nullptr, last);
        });
    }

    // The input is a constant 1, so the returned sample is the network's gain: 0.5 when halved, 1
    // when the audio passes untouched.
    static float processHalf (DspNetwork& n)
    {
        std::vector<float> l (64, 1.0f), r (64, 1.0f);
        float* channels[] = { l.data(), r.data() };
        BlockData d;
        d.channels = channels;
        d.numChannels = 2;
        d.numSamples = 64;
        n.process (d);
        return l[10];
    }
};
} // namespace

TEST_F (LibraryTest, TheStaticTableAnswersOutOfRangeIndexesEmptyAndBuildsByPolyphony)
{
    FixtureLibrary library ("");

    // The two indexes just outside the table, one below the first and one past the last.
    for (int index : { -1, library.countNodes() })
    {
        EXPECT_TRUE (library.getNodeId (index).isEmpty());
        EXPECT_EQ (library.countDataSlots (index, 0), 0);
        EXPECT_EQ (library.getWrapperType (index), 0);

        OpaqueNode n;
        EXPECT_FALSE (library.buildIntoOpaqueNode (&n, index, true));
        EXPECT_FALSE (n.holdsObject());
    }

    OpaqueNode polyOnly;
    // A request for a mono node is refused rather than answered with the polyphonic one, and
    // leaves the object free for the next build.
    EXPECT_FALSE (library.buildIntoOpaqueNode (&polyOnly, 2, false));
    EXPECT_TRUE (library.buildIntoOpaqueNode (&polyOnly, 2, true));
    EXPECT_TRUE (polyOnly.isPolyphonic && polyOnly.canBePolyphonic);

    OpaqueNode both;
    EXPECT_TRUE (library.buildIntoOpaqueNode (&both, 1, false));
    // isPolyphonic tells which version was built, canBePolyphonic whether the entry has a
    // polyphonic version at all.
    EXPECT_FALSE (both.isPolyphonic);
    EXPECT_TRUE (both.canBePolyphonic);
    EXPECT_EQ (both.numDataObjects[2], 2);
    EXPECT_EQ (library.countDataSlots (1, 2), 2);
    EXPECT_EQ (library.countDataSlots (1, 5), 0);
}

TEST_F (LibraryTest, EmbeddedDataIsOneZstdFrameOfTheBinaryTree)
{
    const auto tree = makeInnerNetwork();
    const auto text = HostHelpers::encodeEmbeddedNetwork (tree);

    juce::MemoryBlock frame;
    // The text is JUCE's own base64 form, the byte count, a dot and then the characters, not the
    // common one.
    ASSERT_TRUE (frame.fromBase64Encoding (text));
    const auto dir = juce::File::createTempFile ("embedded");
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile ("net.zst");
    ASSERT_TRUE (file.replaceWithData (frame.getData(), frame.getSize()));

    // An independent decoder: encoding and decoding both with HostHelpers would not notice a
    // private format. The zstd command has to be installed for this test to pass.
    juce::ChildProcess zstdTool;
    juce::MemoryBlock expanded;
    ASSERT_TRUE (zstdTool.start (juce::StringArray { "zstd", "-q", "-d", "-f", "-o", dir.getChildFile ("net.bin").getFullPathName(), file.getFullPathName() }));
    zstdTool.waitForProcessToFinish (10000);
    ASSERT_EQ (zstdTool.getExitCode(), 0u);
    ASSERT_TRUE (dir.getChildFile ("net.bin").loadFileAsData (expanded));

    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);
    // Compared byte by byte, so extra bytes before or after the tree would fail too.
    EXPECT_EQ (expanded, binary.getMemoryBlock());
    dir.deleteRecursively();

    juce::ValueTree decoded;
    ASSERT_TRUE (HostHelpers::decodeEmbeddedNetwork (text, decoded).wasOk());
    EXPECT_TRUE (decoded.isEquivalentTo (tree));

    // Truncated, miscounted, foreign characters, garbage bytes, a tree that is no network.
    const auto count = text.upToFirstOccurrenceOf (".", false, false);
    const auto chars = text.fromFirstOccurrenceOf (".", false, false);
    juce::MemoryBlock garbage (frame.getSize());
    garbage.fillWith (0x55);
    juce::ValueTree notANetwork ("Other");
    notANetwork.setProperty ("a", 1, nullptr);

    for (const auto& bad : { text.dropLastCharacters (3), juce::String (count.getIntValue() + 10) + "." + chars, count + "." + chars.replaceCharacter (chars[4], '*'),
                             juce::String(), juce::String ("12"), juce::String ("x.abc"), garbage.toBase64Encoding(),
                             HostHelpers::encodeEmbeddedNetwork (notANetwork) })
    {
        // A new tree for each text, so one left valid by a failed decode can't be hidden by an
        // earlier result.
        juce::ValueTree t;
        EXPECT_TRUE (HostHelpers::decodeEmbeddedNetwork (bad, t).failed()) << bad;
        EXPECT_FALSE (t.isValid());
    }
}

TEST_F (LibraryTest, AnEmbeddedEntryRunsItsNetworkAndForwardsThirteenParameters)
{
    install (HostHelpers::encodeEmbeddedNetwork (makeInnerNetwork()));

    auto* n = load (makeChain ("outer", { makeNode ("project.x", "emb") }));
    auto* node = dynamic_cast<InterpretedNode*> (n->getNodeWithId ("emb"));
    ASSERT_NE (node, nullptr);
    auto* inner = node->getEmbeddedNetwork();
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getParentNetwork(), n);
    EXPECT_TRUE (holder.getEmbeddedNetworks().contains (inner));
    EXPECT_FALSE (node->getValueTree().hasProperty (Keys::Frozen));

    EXPECT_FLOAT_EQ (processHalf (*n), 0.5f);

    ASSERT_EQ (node->getNumParameters(), 14);
    std::array<double, 14> received {};
    received.fill (-1.0);

    // Stands in as a root parameter's target and writes what it receives to one slot of the array.
    struct Recorder : public parameter::dynamic_base
    {
        explicit Recorder (double& slot) : dynamic_base (&slot, [] (void* o, double v) { *static_cast<double*> (o) = v; }) {}
    };

    auto* root = inner->getRootNode();
    ASSERT_EQ (root->getNumParameters(), 14);

    for (int i = 0; i < 14; ++i)
        root->getParameterFromIndex (i)->setTargetCallback (new Recorder (received[(size_t) i]));

    // Clears whatever the slots received while the callbacks were being attached, so the values
    // below come from the outer node.
    received.fill (-1.0);

    for (int i = 0; i < 14; ++i)
        node->getParameterFromIndex (i)->setValueAsync (0.25);

    for (int i = 0; i < 13; ++i)
        EXPECT_DOUBLE_EQ (received[(size_t) i], 0.25) << i;

    // The outer node shows all 14 parameters, but the one at index 13 isn't passed on, so its slot
    // keeps the -1.
    EXPECT_DOUBLE_EQ (received[13], -1.0);

    // Restoring a state releases the embedded networks with the networks they ran in.
    holder.clearAllNetworks();
    EXPECT_TRUE (holder.getEmbeddedNetworks().isEmpty());
}

// A cable's value set on another thread (a script's, the OSC receive thread) goes through the
// cable node into the network embedded in the node it modulates while the message thread adds and
// removes root parameters of that network: the value finds the root's parameter list whole, and
// the last one sent reaches the embedded root's parameter.
TEST_F (LibraryTest, ACableSetElsewhereWhileTheEmbeddedRootsParametersChangeReachesTheEmbeddedRoot)
{
    install (HostHelpers::encodeEmbeddedNetwork (makeInnerNetwork()));

    auto cableNode = makeNode ("routing.global_cable", "cable");
    juce::ValueTree properties (Keys::Properties);
    // The cable is found by name: the "E" here and the one given to getCable below must agree for
    // the sender to reach this node.
    properties.addChild (juce::ValueTree (Keys::Property, { { Keys::ID, Keys::Connection.toString() }, { Keys::Value, "E" } }), -1, nullptr);
    cableNode.addChild (properties, -1, nullptr);

    auto* n = load (makeChain ("outer", { cableNode, makeNode ("project.x", "emb") }));
    auto* emb = n->getNodeWithId ("emb");
    ASSERT_NE (emb, nullptr);
    auto* inner = emb->getEmbeddedNetwork();
    ASSERT_NE (inner, nullptr);
    auto* root = inner->getRootNode();
    // Completes the path under test: cable, cable node, parameter 0 of the outer node, parameter 0
    // of the embedded root.
    ASSERT_NE (n->getNodeWithId ("cable")->connectTo (emb->getParameterFromIndex (0), 0).getObject(), nullptr);

    std::atomic<double> received { -1.0 };

    // Stores atomically, because the value arrives on the sending thread.
    struct Recorder : public parameter::dynamic_base
    {
        explicit Recorder (std::atomic<double>& slot)
            : dynamic_base (&slot, [] (void* o, double v) { static_cast<std::atomic<double>*> (o)->store (v); })
        {
        }
    };

    root->getParameterFromIndex (0)->setTargetCallback (new Recorder (received));

    auto cable = routing::GlobalRoutingManager::obtain (&mc)->getCable ("E");
    std::atomic<bool> editing { true };
    constexpr double last = 0.75;

    auto sender = sendOnAnotherThread (*cable, editing, last);

    auto parameters = root->getValueTree().getChildWithName (Keys::Parameters);

    // Every turn adds one parameter and takes the same one out again, at the front when i is a
    // multiple of 3 and at the end otherwise. With one at the front, the recorded parameter sits
    // at index 1 for a moment, so values sent meanwhile aren't checked.
    for (int i = 0; i < 200; ++i)
    {
        parameters.addChild (ParameterSpec ("Extra" + juce::String (i % 3), ParameterRange (0.0, 1.0)).createValueTree(), i % 3 == 0 ? 0 : -1, nullptr);
        parameters.removeChild (i % 3 == 0 ? 0 : parameters.getNumChildren() - 1, nullptr);
    }

    // Cleared after the last edit, so the closing value is sent when the list has its 14
    // parameters back in their places.
    editing.store (false);
    sender.join();

    EXPECT_DOUBLE_EQ (received.load(), last);
    EXPECT_EQ (root->getNumParameters(), 14);
}

// Compiled nodes that hear a cable go with their networks on the message thread while another
// thread sends the cable's values: no send reaches a node that went, and the node that stays
// hears the last value.
TEST_F (LibraryTest, CompiledNodesHearingACableGoWithTheirNetworksWhileAnotherThreadSends)
{
    install (HostHelpers::encodeEmbeddedNetwork (makeInnerNetwork()));
    auto cable = routing::GlobalRoutingManager::obtain (&mc)->getCable ("R");
    std::atomic<bool> editing { true };
    constexpr double last = 0.75;

    auto sender = sendOnAnotherThread (*cable, editing, last);

    // Each turn connects a compiled node to the cable and destroys it again while values keep
    // coming in.
    for (int i = 0; i < 50; ++i)
    {
        load (makeChain ("n" + juce::String (i), { makeNode ("project.hears", "h") }), false);
        holder.clearAllNetworks();
    }

    // Loaded before the flag is cleared, so the node is already connected when the closing value
    // goes out.
    auto* kept = dynamic_cast<InterpretedNode*> (load (makeChain ("kept", { makeNode ("project.hears", "h") }), false)->getNodeWithId ("h"));
    editing.store (false);
    sender.join();

    // Checked after the join: a failed ASSERT returns at once, and destroying a thread that is
    // still joinable would end the whole program.
    ASSERT_NE (kept, nullptr);
    // The cast holds because the "hears" entry creates a HearsCable in this node.
    EXPECT_DOUBLE_EQ (static_cast<HearsCable*> (kept->getOpaqueNode().getObjectPtr())->hearing.last.load(), last);
}

// A stored parameter value or range past float's range comes in as one the parameter can hold.
TEST_F (LibraryTest, AnEmbeddedParameterStoredPastFloatsRangeGetsADefaultItCanHold)
{
    // Float ends near 3.4e38. Parameters 0 and 1 store values beyond it, one on each side of zero,
    // 3 stores such a range, and 2 is an ordinary value that has to come through unchanged.
    auto inner = makeInnerNetwork();
    auto rootParameters = inner.getChildWithName (Keys::Node).getChildWithName (Keys::Parameters);
    rootParameters.getChild (0).setProperty (Keys::Value, 1.0e39, nullptr);
    rootParameters.getChild (1).setProperty (Keys::Value, -1.0e300, nullptr);
    rootParameters.getChild (2).setProperty (Keys::Value, 0.25, nullptr);
    rootParameters.getChild (3).setProperty (Keys::MinValue, -1.0e39, nullptr);
    rootParameters.getChild (3).setProperty (Keys::MaxValue, 1.0e39, nullptr);
    install (HostHelpers::encodeEmbeddedNetwork (inner));

    auto* n = load (makeChain ("outer", { makeNode ("project.x", "emb") }));
    auto* node = dynamic_cast<InterpretedNode*> (n->getNodeWithId ("emb"));
    ASSERT_NE (node, nullptr);
    const auto& specs = node->getOpaqueNode().parameters;
    ASSERT_EQ (specs.size(), 14);

    // Any finite default will do here; which one is chosen is left open.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (std::isfinite (specs[i].defaultValue)) << i << ": " << specs[i].defaultValue;

    EXPECT_FLOAT_EQ (specs[2].defaultValue, 0.25f);
    EXPECT_TRUE (std::isfinite (specs[3].min) && std::isfinite (specs[3].max)) << specs[3].min << " to " << specs[3].max;
}

TEST_F (LibraryTest, CorruptEmbeddedDataGivesTheNodeAnErrorAndNoNetwork)
{
    // Announces 829 bytes but has three characters, so decoding must fail.
    install ("829.abc");

    auto* n = load (makeChain ("outer", { makeNode ("project.x", "emb") }));
    auto* node = n->getNodeWithId ("emb");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getEmbeddedNetwork(), nullptr);
    EXPECT_TRUE (holder.getEmbeddedNetworks().isEmpty());
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isNotEmpty());

    // The error holds across preparations, and the audio passes unprocessed.
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isNotEmpty());
    EXPECT_FLOAT_EQ (processHalf (*n), 1.0f);
}

TEST_F (LibraryTest, ANetworkNamedLikeAnEmbeddedEntryStaysInterpretedAndANativeOneFreezes)
{
    install (HostHelpers::encodeEmbeddedNetwork (makeInnerNetwork()));

    // The same name as the embedded entry isn't enough to replace a network: x has no compiled
    // node to run in its place, while native below has one.
    auto* interpreted = load (makeChain ("x", { makeNode ("core.test_gain", "g") }));
    EXPECT_FALSE (interpreted->getProjectNodeHolder().isLoaded());
    EXPECT_FALSE (interpreted->getProjectNodeHolder().isActive());

    auto* frozen = load (makeChain ("native", { makeNode ("core.test_gain", "g") }));
    EXPECT_TRUE (frozen->getProjectNodeHolder().isLoaded());
    EXPECT_TRUE (frozen->getProjectNodeHolder().isActive());

    // A native entry as a node of another network.
    auto* host = load (makeChain ("host", { makeNode ("project.native", "n1") }));
    auto* native = dynamic_cast<InterpretedNode*> (host->getNodeWithId ("n1"));
    ASSERT_NE (native, nullptr);
    EXPECT_EQ (native->getNumParameters(), 1);
    native->getParameterFromName ("Gain")->setValueAsync (0.5);
    EXPECT_FLOAT_EQ (processHalf (*host), 0.5f);

    // Its declared data slots: one table, two audio files, each with its entry in the tree.
    ASSERT_NE (native->getOpaqueDataHolder(), nullptr);
    // The entry's one table and two audio files.
    EXPECT_EQ (native->getOpaqueDataHolder()->getNumSlots(), 3);
    const auto complexData = native->getValueTree().getChildWithName (Keys::ComplexData);
    EXPECT_EQ (complexData.getChildWithName (Keys::Tables).getNumChildren(), 1);
    EXPECT_EQ (complexData.getChildWithName (Keys::AudioFiles).getNumChildren(), 2);
}

TEST_F (LibraryTest, WithoutALibraryTheProjectNamespaceIsEmpty)
{
    // install isn't called, so there is no creator and the node can't be made. The rest of the
    // network still loads.
    auto* n = load (makeChain ("outer", { makeNode ("project.x", "emb") }));
    EXPECT_EQ (n->getNodeWithId ("emb"), nullptr);

    const auto& factories = n->getFactories();
    // The project factory is still registered without a library; just its list of entries is
    // empty.
    const auto project = std::find_if (factories.begin(), factories.end(), [] (auto& f) { return f->getId() == FactoryIds::project; });
    ASSERT_NE (project, factories.end());
    EXPECT_TRUE ((*project)->getMonoEntries().isEmpty());
}
} // namespace patchgraph::test
