#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <array>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace norvo::test
{
namespace
{
namespace pg = patchgraph;
namespace pgt = patchgraph::test;

// A one-pole low-pass with state per channel: block boundaries show in its output unless the
// host runs it over the same samples in the same order.
struct TestLowpass
{
    static juce::String getDescription() { return "test low-pass"; }

    void prepare (const pg::ProcessSpecs& specs) { lastNumChannels.store (specs.numChannels); }
    void reset()
    {
        state.fill (0.0f);
        resets.fetch_add (1);
    }

    void process (pg::BlockData& d)
    {
        processedChannels.store (d.numChannels);

        for (int c = 0; c < d.numChannels; ++c)
        {
            auto* s = d.getChannel (c);

            for (int i = 0; i < d.numSamples; ++i)
                s[i] = state[(size_t) c] += 0.1f * (s[i] - state[(size_t) c]);
        }
    }

    void processFrame (pg::FrameData& f)
    {
        for (int c = 0; c < f.size(); ++c)
            f[c] = state[(size_t) c] += 0.1f * (f[c] - state[(size_t) c]);
    }

    void createParameters (pg::ParameterSpecList&) {}

    std::array<float, 16> state {};
    static inline std::atomic<int> lastNumChannels { 0 }, processedChannels { 0 }, resets { 0 };
};

// Halves the signal.
struct TestHalf
{
    static juce::String getDescription() { return "test half"; }

    void prepare (const pg::ProcessSpecs&) {}
    void reset() {}

    void process (pg::BlockData& d)
    {
        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::multiply (d.getChannel (c), 0.5f, d.numSamples);
    }

    void processFrame (pg::FrameData& f)
    {
        for (auto& s : f)
            s *= 0.5f;
    }

    void createParameters (pg::ParameterSpecList&) {}
};

class TestFilterFactory : public pg::NodeFactory
{
public:
    explicit TestFilterFactory (pg::DspNetwork* n) : NodeFactory (n)
    {
        addMonoEntry (pg::InterpretedNode::createNode<TestLowpass>, "test_lowpass");
        addMonoEntry (pg::InterpretedNode::createNode<TestHalf>, "test_half");
    }

    juce::Identifier getId() const override { return pg::FactoryIds::filters; }
};

juce::ValueTree softBypass (const juce::String& id, const juce::String& nodePath)
{
    auto t = pgt::makeChain (id, { pgt::makeNode (nodePath, id + "_node") });
    t.setProperty (pgt::Keys::FactoryPath, "container.soft_bypass", nullptr);
    return t;
}

// The product's network: three soft-bypass sections around a filter, by default its own EQ.
juce::ValueTree productNetwork (const juce::String& nodePath = "filters.svf_eq")
{
    return pgt::makeNetworkTree ("script_fx1", pgt::makeChain ("script_fx1", { softBypass ("soft1", nodePath),
                                                                               softBypass ("soft2", nodePath),
                                                                               softBypass ("soft3", nodePath) }));
}

// A network whose root has one parameter "Value", 0..1 at 0.5, for the module's attribute.
juce::ValueTree networkWithAValue()
{
    auto root = pgt::makeChain ("values", {});
    juce::ValueTree parameters (pgt::Keys::Parameters);
    parameters.addChild (juce::ValueTree (pgt::Keys::Parameter, { { pgt::Keys::ID, "Value" },
                                                                  { pgt::Keys::Value, 0.5 },
                                                                  { pgt::Keys::MinValue, 0.0 },
                                                                  { pgt::Keys::MaxValue, 1.0 } }),
                         -1, nullptr);
    root.addChild (parameters, -1, nullptr);
    return pgt::makeNetworkTree ("values", root);
}

void fillTestSignal (juce::AudioSampleBuffer& b, int offset)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.5f * std::sin (0.05f * (float) (offset + i) * (float) (c + 1)) + ((offset + i) % 7 == 0 ? 0.25f : 0.0f));
}
} // namespace

class ScriptFXTest : public ScriptChainTest
{
protected:
    ScriptFXTest()
    {
        pg::NodeFactory::installMaker (pg::FactoryIds::filters, [] (pg::DspNetwork* n) { return std::make_unique<TestFilterFactory> (n); });
        fx = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
    }

    // The node library's filters in place of the test nodes, as the product runs them.
    static void useNodeLibrary() { patchgraph::nodes::installFactories(); }

    // Sets the callback texts and compiles; answers the compile result.
    juce::Result compileWith (const std::map<int, juce::String>& callbacks)
    {
        for (const auto& [index, text] : callbacks)
            fx->getSnippet (index)->replaceAllContent (text);

        return compile (*fx).r;
    }

    // Restores the effect with a state that holds the network, as a preset brings it.
    void restoreNetwork (const juce::ValueTree& network) { restoreWithNetwork (*fx, network); }

    // numBlocks host blocks of the test signal through the whole instance.
    juce::AudioSampleBuffer renderThroughInstance (int blockSizeToUse, int numBlocks, int numChannels = 2)
    {
        juce::AudioSampleBuffer out (numChannels, blockSizeToUse * numBlocks);
        juce::AudioSampleBuffer block (numChannels, blockSizeToUse);

        for (int b = 0; b < numBlocks; ++b)
        {
            fillTestSignal (block, b * blockSizeToUse);
            audio.run ([&] { mc.processBlockInChunks (block, hostMidi); });

            for (int c = 0; c < numChannels; ++c)
                out.copyFrom (c, b * blockSizeToUse, block, c, 0, blockSizeToUse);
        }

        return out;
    }

    // A network with a value, made active as a restore makes it; answers its root parameter.
    pg::Parameter& activateNetworkWithAValue()
    {
        auto* n = new pg::DspNetwork (fx, networkWithAValue(), false, fx->getNetworkDataHolder());
        fx->addNetwork (n);
        fx->setActiveNetwork (n);
        return *n->getRootNode()->getParameterFromIndex (0);
    }

    // A stereo network of the one node, prepared at the fixture's numbers and made active; no
    // parameter to check.
    pg::Parameter* activatePreparedNetworkOf (const juce::String& nodePath)
    {
        auto* n = new pg::DspNetwork (fx, pgt::makeNetworkTree ("one", pgt::makeChain ("one", { pgt::makeNode (nodePath, "node") })), false,
                                      fx->getNetworkDataHolder());
        n->setNumChannels (2);
        n->prepareToPlay (sampleRate, (double) blockSize);
        fx->addNetwork (n);
        fx->setActiveNetwork (n);
        return nullptr;
    }

    // Rounds of a network made active (activate answers the parameter that check reads once a
    // call ran beside it, or null) and then every network cleared, while another thread runs call
    // in a loop with the phase it began in: 2r while round r's network is active, 2r + 1 once
    // it was cleared. Answers the calls that answered wrong in a phase that lasted all of them.
    int countWrongCallsBesideActivationsAndClears (const std::function<bool (int phase)>& call, const std::function<pg::Parameter*()>& activate,
                                                   const std::function<void (const pg::Parameter&)>& check)
    {
        std::atomic<int> phase { -1 }, calls { 0 }, wrong { 0 };
        std::atomic<bool> stop { false };

        std::thread caller ([&] {
            while (! stop.load())
            {
                const auto seen = phase.load();
                const auto right = call (seen);

                if (seen >= 0 && seen == phase.load() && ! right)
                    wrong.fetch_add (1);

                calls.fetch_add (1);
            }
        });

        // Two more calls: the second starts after this phase began.
        const auto waitForACallInThisPhase = [&] {
            const auto from = calls.load();
            return brindle::test::runMessageLoopUntil ([&] { return calls.load() >= from + 2; }, 20000);
        };

        for (int r = 0; r < 40; ++r)
        {
            SCOPED_TRACE (r);
            phase.store (-1);
            auto* checked = activate();
            phase.store (2 * r);
            EXPECT_TRUE (waitForACallInThisPhase());

            if (checked != nullptr)
                check (*checked);

            phase.store (-1);
            fx->clearAllNetworks();
            phase.store (2 * r + 1);
            EXPECT_TRUE (waitForACallInThisPhase());
        }

        stop.store (true);
        caller.join();
        return wrong.load();
    }

    JavascriptMasterEffect* fx = nullptr;
};

TEST_F (ScriptFXTest, ANetworkInTheMasterChainRendersLikeTheNetworkAloneAtEveryBlockSize)
{
    useNodeLibrary();
    restoreNetwork (productNetwork());
    ASSERT_NE (fx->getActiveNetwork(), nullptr);

    for (int bs : { 512, 64, 16 })
    {
        SCOPED_TRACE (bs);
        mc.prepareToPlay (44100.0, bs);
        fx->voicesKilled();

        const int numBlocks = 4096 / bs;
        auto rendered = renderThroughInstance (bs, numBlocks);

        pgt::TestHolder holder { mc };
        auto* alone = new pg::DspNetwork (&holder, productNetwork(), false);
        holder.addNetwork (alone);
        holder.setActiveNetwork (alone);
        alone->setNumChannels (2);
        alone->prepareToPlay (44100.0, (double) bs);

        juce::AudioSampleBuffer block (2, bs);
        float maxDiff = 0.0f;

        for (int b = 0; b < numBlocks; ++b)
        {
            fillTestSignal (block, b * bs);
            pg::BlockData d;
            d.channels = block.getArrayOfWritePointers();
            d.numChannels = 2;
            d.numSamples = bs;
            alone->process (d);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < bs; ++i)
                    maxDiff = juce::jmax (maxDiff, std::abs (block.getSample (c, i) - rendered.getSample (c, b * bs + i)));
        }

        EXPECT_LT (maxDiff, 1.0e-6f);

        // The network filtered the signal at all.
        fillTestSignal (block, 0);
        EXPECT_GT (std::abs (rendered.getSample (0, 1) - block.getSample (0, 1)), 1.0e-3f);
    }
}

TEST_F (ScriptFXTest, BypassFadesOverEightBlocksWithoutAStep)
{
    restoreNetwork (productNetwork ("filters.test_half"));
    mc.prepareToPlay (44100.0, 512);

    auto renderDC = [this] {
        juce::AudioSampleBuffer block (2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 512);
        audio.run ([&] { mc.processBlockInChunks (block, hostMidi); });
        return block;
    };

    EXPECT_NEAR (renderDC().getSample (0, 100), 0.125f, 1.0e-6f);

    fx->setBypassed (true);

    float previous = 0.125f, maxStep = 0.0f;
    int blocksUntilDry = 0;

    for (int b = 0; b < 12; ++b)
    {
        auto out = renderDC();

        for (int i = 0; i < 512; ++i)
        {
            maxStep = juce::jmax (maxStep, std::abs (out.getSample (0, i) - previous));
            previous = out.getSample (0, i);
        }

        if (blocksUntilDry == 0 && out.getSample (0, 511) > 0.999f)
            blocksUntilDry = b + 1;
    }

    EXPECT_EQ (blocksUntilDry, 8);
    EXPECT_LT (maxStep, 0.875f / (7.0f * 512.0f) * 1.5f) << "the fade moves in small steps";
    EXPECT_EQ (previous, 1.0f);

    fx->setBypassed (false);

    for (int b = 0; b < 8; ++b)
        renderDC();

    EXPECT_NEAR (renderDC().getSample (1, 511), 0.125f, 1.0e-6f);
}

TEST_F (ScriptFXTest, ThreeConnectedChannelsGiveTheNetworkThreeAndARoutingChangeReachesIt)
{
    restoreNetwork (productNetwork ("filters.test_lowpass"));

    auto& m = fx->getMatrix();
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);
    m.addConnection (2, 2);
    fx->connectionChanged();

    ASSERT_EQ (fx->getNumConnectedChannels(), 3);
    EXPECT_EQ (fx->getConnectedChannel (2), 2);
    EXPECT_EQ (TestLowpass::lastNumChannels.load(), 3);

    juce::AudioSampleBuffer bus (4, 256);
    fillTestSignal (bus, 0);
    juce::AudioSampleBuffer untouched (bus);
    fx->renderWholeBuffer (bus);

    EXPECT_EQ (TestLowpass::processedChannels.load(), 3);
    EXPECT_NE (bus.getSample (2, 10), untouched.getSample (2, 10));
    EXPECT_EQ (bus.getSample (3, 10), untouched.getSample (3, 10)) << "an unconnected channel stays";

    m.removeConnection (2, 2);
    fx->connectionChanged();
    EXPECT_EQ (TestLowpass::lastNumChannels.load(), 2);
}

TEST_F (ScriptFXTest, ProcessBlockWorksInPlaceAndNeverRunsBesideANetwork)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::processBlockCallback,
                                  "function processBlock(channels)\n{\n\tGlobals.count = channels.length;\n\tfor (c in channels) c *= 0.5;\n}\n" } })
                     .wasOk());

    juce::AudioSampleBuffer block (2, 512);
    fillTestSignal (block, 0);
    juce::AudioSampleBuffer input (block);
    audio.run ([&] { mc.processBlockInChunks (block, hostMidi); });

    EXPECT_EQ ((int) global ("count"), 2);
    EXPECT_FLOAT_EQ (block.getSample (1, 33), 0.5f * input.getSample (1, 33));

    // No connected channel: the multi-channel path hands over an empty array.
    fx->getMatrix().removeConnection (0, 0);
    fx->getMatrix().removeConnection (1, 1);
    fx->connectionChanged();
    audio.run ([&] { mc.processBlockInChunks (block, hostMidi); });
    EXPECT_EQ ((int) global ("count"), 0);

    fx->getMatrix().resetToDefault();
    mc.getGlobalVariableObject()->setProperty ("count", -1);
    restoreNetwork (productNetwork ("filters.test_lowpass"));
    renderThroughInstance (512, 2);
    EXPECT_EQ ((int) global ("count"), -1) << "processBlock ran beside a network";
}

// Samples a float cannot hold would stay in every filter after the effect.
TEST_F (ScriptFXTest, SamplesTheScriptMakesPastFloatsRangeLeaveTheEffectAsSilence)
{
    struct Case
    {
        const char* name;
        const char* body;
        float factor; // on a sample that stays in range
    };

    const Case cases[] = {
        { "halved (control)", "c *= 0.5;", 0.5f },
        { "multiplied past the range", "c *= 1e30; c *= 1e30;", 0.0f },
        { "added to itself past the range", "c *= 3e38; c += c;", 0.0f },
    };

    auto& m = fx->getMatrix();
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);

    for (const int numChannels : { 2, 3 })
    {
        if (numChannels == 3)
            m.addConnection (2, 2);

        fx->connectionChanged();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", channels: " + juce::String (numChannels));
            ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::processBlockCallback,
                                          "function processBlock(channels)\n{\n\tfor (c in channels) { " + juce::String (c.body) + " }\n}\n" } })
                             .wasOk());

            juce::AudioSampleBuffer bus (4, 256);
            fillTestSignal (bus, 0);
            juce::AudioSampleBuffer input (bus);
            fx->renderWholeBuffer (bus);
            ASSERT_TRUE (fx->getLastResult().wasOk()) << fx->getLastResult().getErrorMessage();

            int nonFinite = 0;

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < 256; ++i)
                    nonFinite += std::isfinite (bus.getSample (ch, i)) ? 0 : 1;

            EXPECT_EQ (nonFinite, 0);

            if (c.factor != 0.0f)
            {
                EXPECT_FLOAT_EQ (bus.getSample (numChannels - 1, 10), c.factor * input.getSample (numChannels - 1, 10));
            }
        }
    }
}

// A note callback of another script may change the effect's routing on the audio thread, where
// a post through the framework's message queue would allocate too.
TEST_F (ScriptFXTest, ARoutingChangeMadeOnTheAudioThreadAllocatesNothingThereAndReachesTheScriptTheNetworkAndTheListeners)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::processBlockCallback, "function processBlock(channels)\n{\n\tGlobals.count = channels.length;\n\tGlobals.whole = channels[0] != 0;\n\tchannels[0] = 0;\n}\n" } })
                     .wasOk());

    struct Listener : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { heard.fetch_add (1); }
        std::atomic<int> heard { 0 };
    } listener;

    auto& m = fx->getMatrix();
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);
    fx->connectionChanged();
    m.getChangeBroadcaster().addChangeListener (&listener);

    auto& router = addScript ({ { JavascriptMidiProcessor::Callback::onInit, "const rm = Synth.getRoutingMatrix(\"fx\");\n" },
                                { JavascriptMidiProcessor::Callback::onNoteOn,
                                  onNoteOn ("if (Message.getNoteNumber() == 60) rm.addConnection(2, 2);\n"
                                            "if (Message.getNoteNumber() == 61) rm.removeConnection(2, 2);") } });
    ASSERT_TRUE (router.getLastResult().wasOk()) << router.getLastResult().getErrorMessage();

    struct Step
    {
        int note, connected;
    };

    const auto run = [&] (std::initializer_list<Step> steps) {
        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.note);
            brindle::test::runMessageLoopFor (20);
            const auto heardBefore = listener.heard.load();

            EXPECT_EQ (renderNoteCountingAllocations (step.note), 0);
            EXPECT_EQ (fx->getNumConnectedChannels(), step.connected);
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.heard.load() > heardBefore; }));

            if (fx->getActiveNetwork() == nullptr)
            {
                EXPECT_TRUE ((bool) global ("whole")) << "the change gave the array its buffers back";
                renderHostBlock();
                EXPECT_EQ ((int) global ("count"), step.connected);
                continue;
            }

            // A network takes the new count on the message thread.
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return TestLowpass::lastNumChannels.load() == step.connected; }));

            juce::AudioSampleBuffer bus (4, 256);
            fillTestSignal (bus, 0);
            audio.run ([&] { fx->renderWholeBuffer (bus); });
            EXPECT_EQ (TestLowpass::processedChannels.load(), step.connected);
        }
    };

    // A first change sets up what the audio thread keeps from then on.
    renderNoteCountingAllocations (60);
    renderNoteCountingAllocations (61);
    EXPECT_EQ (renderNoteCountingAllocations (62), 0) << "control: no change";
    run ({ { 60, 3 }, { 61, 2 }, { 60, 3 } });

    restoreNetwork (productNetwork ("filters.test_lowpass"));
    ASSERT_EQ (TestLowpass::lastNumChannels.load(), 3);
    EXPECT_EQ (renderNoteCountingAllocations (62), 0) << "control: no change";
    run ({ { 61, 2 }, { 60, 3 } });

    m.getChangeBroadcaster().removeChangeListener (&listener);
}

TEST_F (ScriptFXTest, ARoutingChangeHandsTheScriptItsChannelsAgainAfterItReplacedOne)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::processBlockCallback,
                                  "function processBlock(channels)\n{\n\tGlobals.whole = channels[0] != 0;\n\tchannels[0] = 0;\n}\n" } })
                     .wasOk());

    auto& m = fx->getMatrix();
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);
    m.addConnection (2, 2);
    fx->connectionChanged();

    juce::AudioSampleBuffer bus (4, 64);
    const auto render = [&] {
        bus.clear();
        audio.run ([&] { fx->renderWholeBuffer (bus); });
        return (bool) global ("whole");
    };

    EXPECT_TRUE (render());
    EXPECT_FALSE (render()) << "control: the script keeps what it did to its array";

    m.removeConnection (2, 2);
    m.addConnection (2, 2);
    EXPECT_TRUE (render());
}

TEST_F (ScriptFXTest, AfterARuntimeErrorAudioPassesAndPrepareToPlayWaitsForARecompile)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::prepareToPlayCallback,
                                  "function prepareToPlay(sampleRate, blockSize)\n{\n\tGlobals.prepared = blockSize;\n}\n" },
                                { JavascriptMasterEffect::processBlockCallback, "function processBlock(channels)\n{\n\tundefinedFunction();\n}\n" } })
                     .wasOk());
    EXPECT_EQ ((int) global ("prepared"), blockSize);

    auto first = renderThroughInstance (512, 1);
    EXPECT_TRUE (fx->getLastResult().failed());

    auto second = renderThroughInstance (512, 1);
    juce::AudioSampleBuffer expected (2, 512);
    fillTestSignal (expected, 0);
    EXPECT_EQ (second.getSample (0, 77), expected.getSample (0, 77));

    mc.prepareToPlay (44100.0, 256);
    EXPECT_EQ ((int) global ("prepared"), blockSize) << "prepareToPlay ran after the error";

    ASSERT_TRUE (compile (*fx).r.wasOk());
    EXPECT_EQ ((int) global ("prepared"), 256);
}

TEST_F (ScriptFXTest, RoutingChangesWhileAudioRunsKeepEveryBlockConsistentAndAllocationFree)
{
    useNodeLibrary();
    restoreNetwork (productNetwork());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    int allocations = 0;

    std::thread audioThread ([&] {
        juce::AudioSampleBuffer block (2, 512);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            fillTestSignal (block, 0);
            allocations += countAllocations ([&] { mc.processBlockInChunks (block, midi); });
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        auto& m = fx->getMatrix();
        m.setNumSourceChannels (i % 2 == 0 ? 3 : 2);
        m.addConnection (2, 1);
        fx->connectionChanged();
        m.resetConnectionsToStereoPair();
        fx->connectionChanged();
    }

    while (blocks.load() < 20)
        std::this_thread::yield();

    stop.store (true);
    audioThread.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (fx->getNumConnectedChannels(), 2);
}
} // namespace norvo::test

namespace norvo::test
{
TEST_F (ScriptFXTest, EngineHandsOutTheModulesNetworksAndALookUpLeavesTheActiveOne)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::onInit,
                                  "const a1 = Engine.createDspNetwork(\"a\");\n"
                                  "const a2 = Engine.createDspNetwork(\"a\");\n"
                                  "Globals.same = a1 == a2;\n"
                                  "const b = Engine.createDspNetwork(\"b\");\n"
                                  "Globals.found = Engine.getDspNetworkReference(\"fx\", \"a\") == a1;\n"
                                  "Globals.missingNetwork = isDefined(Engine.getDspNetworkReference(\"fx\", \"c\"));\n"
                                  "Globals.missingModule = isDefined(Engine.getDspNetworkReference(\"nofx\", \"a\"));\n" } })
                     .wasOk());

    EXPECT_TRUE ((bool) global ("same"));
    EXPECT_TRUE ((bool) global ("found"));
    EXPECT_FALSE ((bool) global ("missingNetwork"));
    EXPECT_FALSE ((bool) global ("missingModule"));
    EXPECT_EQ (fx->getNetworks().size(), 2);
    ASSERT_NE (fx->getActiveNetwork(), nullptr);
    EXPECT_EQ (fx->getActiveNetwork()->getId(), "b") << "the look-up changed the active network";
}

// A network's look-up walks the module tree and the holder's lists, and its making writes them,
// which a writer of the holder's lock keeps out: on an audio thread each is refused with the
// script's error at once, writer or not.
TEST_F (ScriptFXTest, NetworkLookUpsAndMakingOnTheAudioThreadAreRefusedAndWaitForNoWriter)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::onInit, "const a = Engine.createDspNetwork(\"a\");\n" } }).wasOk());

    struct Case
    {
        const char* code;
        const char* call;
    };

    const Case cases[] = { { "Engine.getDspNetworkReference(\"fx\", \"a\");", "Engine.getDspNetworkReference" },
                           { "Engine.createDspNetwork(\"a\");", "Engine.createDspNetwork" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        auto r = juce::Result::ok();
        std::atomic<bool> returned { false };
        std::thread caller;

        {
            const norvo::SpinReadWriteLock::WriteScope writer (fx->getNetworkLock());

            caller = std::thread ([&] {
                audio.run ([&] {
                    mc.getKillStateHandler().registerAudioThread();
                    fx->getScriptEngine()->evaluate (c.code, &r);
                });
                returned.store (true);
            });

            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return returned.load(); }, 20000)) << "the audio thread waited for the writer";
        }

        caller.join();
        EXPECT_TRUE (r.getErrorMessage().contains (juce::String (c.call) + " can't be called from the audio thread")) << r.getErrorMessage();
    }

    EXPECT_EQ (fx->getNetworks().size(), 1);
}

// A network processes the buffers it is given in place: a display's read buffer, which the tick
// writes, is refused with the script's error, as every other script write into it is.
TEST_F (ScriptFXTest, ANetworkRefusesToProcessADisplaysReadBuffer)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::onInit, "const rb = Engine.createAndRegisterRingBuffer(0);\n"
                                                                  "const n = Engine.createDspNetwork(\"a\");\n" } })
                     .wasOk());
    auto* ring = fx->getExternalData().getDisplayBuffer (0);
    ASSERT_NE (ring, nullptr);
    ring->setRingBufferSize (1, 512);

    const auto error = errorOf (*fx, "n.processBlock([rb.getReadBuffer(), Buffer.create(512)]);");
    EXPECT_TRUE (error.contains ("read-only")) << error;
    EXPECT_EQ (errorOf (*fx, "n.processBlock([Buffer.create(512), Buffer.create(512)]);"), juce::String());
}
} // namespace norvo::test

namespace norvo::test
{
// A network's host offers its script's one-argument inline functions, as compiled; the network
// reaches them through its holder.
TEST_F (ScriptFXTest, TheNetworksHostOffersTheScriptsOneArgumentFunctions)
{
    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::onInit,
                                  "const n = Engine.createDspNetwork(\"net\");\n"
                                  "inline function onValue(v) { return v; }\n"
                                  "inline function twoArgs(a, b) { return a + b; }\n"
                                  "namespace Ns { inline function update(x) { return x; } }\n" } })
                     .wasOk());

    auto* network = fx->getActiveNetwork();
    ASSERT_NE (network, nullptr);
    ASSERT_NE (network->getNetworkHolder(), nullptr);
    EXPECT_EQ (network->getNetworkHolder()->getScriptFunctionNames (1), juce::StringArray ({ "onValue", "Ns.update" }));

    ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::onInit, "const n = Engine.createDspNetwork(\"net\");\n" } }).wasOk());
    EXPECT_TRUE (fx->getScriptFunctionNames (1).isEmpty()) << "a compilation replaces the list";
}
} // namespace norvo::test

namespace norvo::test
{
// A node's table slot that names the module's table 0 shows that table, whether the script
// registered it before the network or the module got another one after it (as a table control
// that registers itself at the module puts its own there).
TEST_F (ScriptFXTest, ANodesDataSlotReachesTheScriptModulesData)
{
    useNodeLibrary();
    const juce::String network = "const n = Engine.createDspNetwork(\"net\");\n"
                                 "const node = n.createAndAdd(\"math.table\", \"lookup\", \"net\");\n"
                                 "node.setComplexDataIndex(\"Table\", 0, 0);\n";

    struct Case
    {
        const char* name;
        juce::String script;
        bool replacedAfterwards;
    };

    const Case cases[] = {
        { "registered by the engine, then the network", "const t = Engine.createAndRegisterTableData(0);\n"
                                                        "const u = Engine.createAndRegisterTableData(1);\n"
                                                            + network,
          false },
        { "the network, then another table at the module", network, true },
    };

    for (const auto& c : cases)
    {
        const auto r = compileWith ({ { JavascriptMasterEffect::onInit, c.script } });
        ASSERT_TRUE (r.wasOk()) << c.name << ": " << r.getErrorMessage();

        if (c.replacedAfterwards)
        {
            auto& moduleData = fx->getExternalData();
            moduleData.storeDataObject (ComplexDataType::Table, 0, moduleData.createExternalData (ComplexDataType::Table));
        }

        auto* n = fx->getActiveNetwork();
        ASSERT_NE (n, nullptr) << c.name;
        auto* node = dynamic_cast<pg::InterpretedNode*> (n->getNodeWithId ("lookup"));
        ASSERT_NE (node, nullptr) << c.name;
        ASSERT_NE (node->getOpaqueDataHolder(), nullptr) << c.name;

        auto* moduleTable = fx->getExternalData().getTable (0);
        ASSERT_NE (moduleTable, nullptr) << c.name;
        EXPECT_EQ (node->getOpaqueDataHolder()->getSlot (0)->getCurrentData(), moduleTable) << c.name;
    }
}

// A restored network's slot names the module's table from the start.
TEST_F (ScriptFXTest, ARestoredNetworksDataSlotReachesTheScriptModulesData)
{
    useNodeLibrary();
    auto node = pgt::makeNode ("math.table", "lookup");
    juce::ValueTree tables (pg::NetworkKeys::Tables);
    juce::ValueTree slot (pg::NetworkKeys::Table);
    slot.setProperty (pg::NetworkKeys::Index, 0, nullptr);
    slot.setProperty (pg::NetworkKeys::EmbeddedData, -1, nullptr);
    tables.addChild (slot, -1, nullptr);
    juce::ValueTree complexData (pg::NetworkKeys::ComplexData);
    complexData.addChild (tables, -1, nullptr);
    node.addChild (complexData, -1, nullptr);

    restoreNetwork (pgt::makeNetworkTree ("net", pgt::makeChain ("net", { node })));

    auto* network = fx->getActiveNetwork();
    ASSERT_NE (network, nullptr);
    auto* restored = dynamic_cast<pg::InterpretedNode*> (network->getNodeWithId ("lookup"));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getOpaqueDataHolder()->getSlot (0)->getCurrentData(), fx->getExternalData().getTable (0));
}
// An owner's attribute finds the network under the holder's lock: one set while the network is
// active reaches it, one set after the networks were cleared goes nowhere and reads the default.
TEST_F (ScriptFXTest, AnAttributeSetOnAnotherThreadWhileTheNetworksAreClearedReachesTheActiveNetworkOrNothing)
{
    const int index = [this] {
        activateNetworkWithAValue();
        const auto i = fx->getParameterIndexForIdentifier ("Value");
        fx->clearAllNetworks();
        return i;
    }();
    ASSERT_GE (index, 0);

    int i = 0;
    const auto wrong = countWrongCallsBesideActivationsAndClears (
        [&] (int phase) {
            const auto value = 0.1f * (float) (1 + i++ % 4);
            fx->setAttribute (index, value, juce::dontSendNotification);
            return fx->getAttribute (index) == (phase % 2 == 1 ? 0.0f : value);
        },
        [this] { return &activateNetworkWithAValue(); },
        [] (const pg::Parameter& value) {
            const auto reached = value.getValue();
            EXPECT_TRUE (reached > 0.05 && reached < 0.45) << reached;
        });

    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (fx->getAttribute (index), 0.0f);
}

// A block rendered while the network is active goes through it (halved), one rendered after the
// networks were cleared passes untouched.
TEST_F (ScriptFXTest, BlocksRenderedOnTheAudioThreadWhileTheNetworksAreClearedRunTheActiveNetworkOrNone)
{
    juce::AudioSampleBuffer bus (2, blockSize);
    bool registered = false;

    const auto wrong = countWrongCallsBesideActivationsAndClears (
        [&] (int phase) {
            if (! std::exchange (registered, true))
                mc.getKillStateHandler().registerAudioThread();

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (bus.getWritePointer (c), 0.5f, blockSize);

            fx->renderWholeBuffer (bus);
            return bus.getSample (1, blockSize - 1) == (phase % 2 == 1 ? 0.5f : 0.25f);
        },
        [this] { return activatePreparedNetworkOf ("filters.test_half"); }, [] (const pg::Parameter&) {});

    EXPECT_EQ (wrong, 0);
}

// The audio thread only tries the holder's lock: while a writer holds it, the attribute is
// neither set nor read there, and the thread does not wait.
TEST_F (ScriptFXTest, AnAttributeOnTheAudioThreadIsSkippedWhileTheNetworkIsWritten)
{
    auto& value = activateNetworkWithAValue();
    const auto index = fx->getParameterIndexForIdentifier ("Value");
    ASSERT_GE (index, 0);
    audio.run ([this] { mc.getKillStateHandler().registerAudioThread(); });

    std::atomic<bool> returned { false };
    std::atomic<float> readThere { -1.0f };
    std::thread caller;

    {
        const norvo::SpinReadWriteLock::WriteScope writer (fx->getNetworkLock());

        caller = std::thread ([&] {
            audio.run ([&] {
                fx->setAttribute (index, 0.25f, juce::dontSendNotification);
                readThere.store (fx->getAttribute (index));
            });
            returned.store (true);
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return returned.load(); }, 20000)) << "the audio thread waited";
        EXPECT_EQ (value.getValue(), 0.5) << "the value went past the writer";
        EXPECT_EQ (readThere.load(), 0.0f);
    }

    caller.join();

    audio.run ([&] {
        fx->setAttribute (index, 0.75f, juce::dontSendNotification);
        readThere.store (fx->getAttribute (index));
    });
    EXPECT_EQ (value.getValue(), 0.75);
    EXPECT_EQ (readThere.load(), 0.75f);
}

// The attributes of a script FX with an active network are the network's parameters: their names
// looked up in a note callback allocate nothing and take no lock.
TEST_F (ScriptFXTest, ANetworksAttributeNamesInANoteCallbackAllocateNothingAndTakeNoLock)
{
    mc.prepareToPlay (sampleRate, blockSize);
    activateNetworkWithAValue();
    const auto index = fx->getParameterIndexForIdentifier ("Value");
    ASSERT_GE (index, 0);

    const std::pair<juce::String, juce::var> calls[] = {
        { "h.getAttributeId(" + juce::String (index) + ")", "Value" },
        { "h.getAttributeIndex(\"NoSuchParameter\")", -1 },
        { "h.getAttributeIndex(\"Value\")", index },
    };

    for (const auto& [call, answer] : calls)
    {
        SCOPED_TRACE (call);
        auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit, "const var h = Synth.getEffect(\"fx\");\nGlobals.seen = 0;" },
                               { JavascriptMidiProcessor::Callback::onNoteOn, onNoteOn ("Globals.seen = " + call + ";") } });

        // A first note sets up what the audio thread keeps from then on.
        renderNoteCountingAllocations (60);
        EXPECT_EQ (renderNoteCountingAllocations (62), 0);
        const int locks = renderNoteCountingLocks (64);

        // A sanitizer counts the locks itself; the count is -1 there.
        if (locks != -1)
        {
            EXPECT_EQ (locks, 0);
        }
        EXPECT_EQ (global ("seen"), answer);
        mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
    }
}

// A voice reset on the audio thread (a soft bypass's end, the chain's tail) only tries the
// holder's lock: while a writer holds it the thread does not wait, and the reset is made at the
// first block after the writer let go.
TEST_F (ScriptFXTest, AVoiceResetOnTheAudioThreadWaitsForNoWriterAndIsMadeAfterIt)
{
    activatePreparedNetworkOf ("filters.test_lowpass");
    audio.run ([this] { mc.getKillStateHandler().registerAudioThread(); });
    renderThroughInstance (blockSize, 1);
    const auto before = TestLowpass::resets.load();
    renderThroughInstance (blockSize, 1);
    ASSERT_EQ (TestLowpass::resets.load(), before) << "a block alone resets nothing";

    std::atomic<bool> returned { false };
    std::thread caller;

    {
        const norvo::SpinReadWriteLock::WriteScope writer (fx->getNetworkLock());

        caller = std::thread ([&] {
            audio.run ([&] { fx->voicesKilled(); });
            returned.store (true);
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return returned.load(); }, 20000)) << "the audio thread waited for the writer";
        EXPECT_EQ (TestLowpass::resets.load(), before) << "the reset went past the writer";
    }

    caller.join();
    renderThroughInstance (blockSize, 1);
    EXPECT_GT (TestLowpass::resets.load(), before) << "the reset was made once the writer let go";
}

// A host's preparation, a voice reset and a walk of the runtime targets find the active network
// under the holder's lock: beside a clear they reach the network made active since or none, never
// one that went. A network made active before a preparation ran is prepared with its numbers.
TEST_F (ScriptFXTest, PreparationsResetsAndTargetWalksBesideClearsReachTheActiveNetworkOrNone)
{
    struct Case
    {
        const char* name;
        std::function<bool (JavascriptMasterEffect& effect, MainController& m, int phase, int call)> run;
    };

    const auto activeNetworkPreparedFor = [] (JavascriptMasterEffect& effect, double rate, int block) {
        const pg::ActiveNetworkUse use (effect, true);
        return use.get() != nullptr && use.get()->getPreparedSampleRate() == rate && use.get()->getCurrentSpecs().blockSize == block;
    };

    const std::vector<Case> cases {
        { "host preparation",
          [&] (JavascriptMasterEffect& effect, MainController&, int phase, int call) {
              const auto rate = call % 2 == 0 ? 22050.0 : 96000.0;
              const auto block = call % 2 == 0 ? 64 : 256;
              effect.prepareToPlay (rate, block);
              return (phase % 2 == 1) ? ! activeNetworkPreparedFor (effect, rate, block) : activeNetworkPreparedFor (effect, rate, block);
          } },
        { "voice reset",
          [] (JavascriptMasterEffect& effect, MainController&, int phase, int) {
              const auto before = TestLowpass::resets.load();
              effect.voicesKilled();
              return (TestLowpass::resets.load() > before) == (phase % 2 == 0);
          } },
        { "runtime target walk",
          [] (JavascriptMasterEffect& effect, MainController& m, int, int) {
              effect.connectRuntimeTargets (&m);
              effect.disconnectRuntimeTargets (&m);
              return true;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int calls = 0;

        const auto wrong = countWrongCallsBesideActivationsAndClears ([&] (int phase) { return c.run (*fx, mc, phase, calls++); },
                                                                      [this] { return activatePreparedNetworkOf ("filters.test_lowpass"); },
                                                                      [] (const pg::Parameter&) {});

        EXPECT_EQ (wrong, 0);
    }
}

// A script's thread makes networks under the script lock and now and then clears them all, while
// the message thread walks the module's list of networks: the state's save and a voice resetter's
// leave as its module goes. Each walk finds the list whole: a save names only networks the script
// made, each once, and once the script is done the save names the networks it left.
TEST_F (ScriptFXTest, WalksOfTheNetworkListOnTheMessageThreadBesideAScriptsAddsAndClearsFindItWhole)
{
    constexpr int networksPerClear = 7;
    constexpr int rounds = 50 * (networksPerClear + 1) + 3;
    const juce::StringArray left { "n0", "n1", "n2" };

    const auto savedIds = [this] {
        juce::ValueTree state ("state");
        fx->saveScript (state);
        juce::StringArray ids;

        for (const auto& n : state.getChildWithName (ScriptProcessorKeys::Networks))
            ids.add (n[pg::NetworkKeys::ID].toString());

        return ids;
    };

    const auto madeEachOnce = [] (const juce::StringArray& ids) {
        for (int i = 0; i < ids.size(); ++i)
            if (! ids[i].startsWith ("n") || ids[i].substring (1).getIntValue() >= networksPerClear || ids.indexOf (ids[i]) != i)
                return false;

        return true;
    };

    struct Case
    {
        const char* name;
        std::function<bool()> walk;
    };

    const std::vector<Case> cases {
        { "the state's save", [&] { return madeEachOnce (savedIds()); } },
        { "a voice resetter's leave",
          [this] {
              ScriptModuleBase::removeFromNetworks (*fx, nullptr);
              return true;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> done { false };

        std::thread script ([&] {
            for (int r = 0; r < rounds; ++r)
            {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                const auto k = r % (networksPerClear + 1);

                if (k == networksPerClear)
                    fx->clearAllNetworks();
                else
                    fx->getOrCreate ("n" + juce::String (k));
            }

            done = true;
        });

        int walks = 0, wrongWalks = 0;

        while (! done.load() || walks == 0)
        {
            wrongWalks += c.walk() ? 0 : 1;
            ++walks;
        }

        script.join();
        EXPECT_EQ (wrongWalks, 0) << "of " << walks;
        EXPECT_EQ (savedIds(), left);
        fx->clearAllNetworks();
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A script function that runs inside a network's block or a cable's delivery (a cable's
// synchronous function, which a peak of the block feeds, or the script's own send) and would
// change what the block or the delivery holds (its nodes, a connection, a cable node's cable, the
// preparation) gets the script's error; the block ends with the network it began with, and the
// same change made afterwards goes through.
TEST_F (ScriptFXTest, AChangeOfANetworkFromInsideItsBlockOrACableDeliveryIsRefusedAndEndsWhole)
{
    useNodeLibrary();

    struct Trigger
    {
        const char* name;
        const char* statements;
        const char* refusal;
        bool block;
    };

    const Trigger triggers[] = { { "a block", "b << 0.5; n.processBlock([b]);", "can't be changed while a block of its module's networks runs", true },
                                 { "a cable's delivery", "c.setValue(0.25);", "can't be changed inside a synchronous cable callback", false } };

    const char* const changes[] = { "n.createAndAdd(\"core.peak\", \"added\", \"net\");",
                                    "n.create(\"core.peak\", \"made\");",
                                    "n.createFromJSON({ FactoryPath: \"core.peak\", ID: \"json\" }, \"net\");",
                                    "n.clear(true, false);",
                                    "n.prepareToPlay(44100.0, 128.0);",
                                    "spare.setParent(\"net\", -1);",
                                    "cn.setParent(\"\", -1);",
                                    "pk.connectTo(other.getParameter(\"Value\"), 0);",
                                    "link.disconnect();",
                                    "cn.set(\"Connection\", \"y\");" };

    for (const auto& trigger : triggers)
    {
        for (const auto* change : changes)
        {
            SCOPED_TRACE (juce::String (trigger.name) + ": " + change);
            mc.getConsoleHandler().clearHistory();

            ASSERT_TRUE (compileWith ({ { JavascriptMasterEffect::onInit,
                                          "const n = Engine.createDspNetwork(\"net\");\n"
                                          "const pk = n.createAndAdd(\"core.peak\", \"pk\", \"net\");\n"
                                          "const cn = n.createAndAdd(\"routing.global_cable\", \"cn\", \"net\");\n"
                                          "const other = n.createAndAdd(\"routing.global_cable\", \"other\", \"net\");\n"
                                          "const spare = n.create(\"routing.global_cable\", \"spare\");\n"
                                          "cn.set(\"Connection\", \"x\");\n"
                                          "const link = pk.connectTo(cn.getParameter(\"Value\"), 0);\n"
                                          "const c = Engine.getGlobalRoutingManager().getCable(\"x\");\n"
                                          "reg calls = 1;\n"
                                          "inline function onCable(v) { if (calls++ == 0) { "
                                              + juce::String (change)
                                              + " } }\n"
                                                "c.registerCallback(onCable, SyncNotification);\n"
                                                "n.prepareToPlay(44100.0, 64.0);\n"
                                                "const b = Buffer.create(64);\n" } })
                             .wasOk());

            // From here on: the compilation's own preparation sends the peak too.
            ASSERT_EQ (errorOf (*fx, "calls = 0;"), juce::String());

            auto* network = fx->getActiveNetwork();
            ASSERT_NE (network, nullptr);
            const auto before = network->getValueTree().toXmlString();
            const auto preparedBlockSize = network->getCurrentSpecs().blockSize;

            {
                const brindle::test::DeadlockWatchdog watchdog ("a change of a network inside its block or a cable's delivery", std::chrono::seconds (60));
                EXPECT_EQ (errorOf (*fx, trigger.statements), juce::String());
            }

            EXPECT_GE ((int) eval (*fx, "calls"), 1) << "the script was never called";
            EXPECT_TRUE (consoleHas (mc, trigger.refusal));
            EXPECT_EQ (network->getValueTree().toXmlString(), before);
            EXPECT_EQ (network->getCurrentSpecs().blockSize, preparedBlockSize);

            if (trigger.block)
            {
                EXPECT_EQ ((double) eval (*fx, "b[63]"), 0.5) << "the block did not pass its signal";
            }

            // Outside both the same change goes through.
            EXPECT_EQ (errorOf (*fx, change), juce::String());
        }
    }
}
} // namespace norvo::test
