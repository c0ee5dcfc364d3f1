#include "patchgraph/core/hosts/HardcodedMasterFX.h"
#include "patchgraph/core/hosts/HardcodedPolyphonicFX.h"
#include "patchgraph/core/hosts/HardcodedTimeVariantModulator.h"
#include "patchgraph/core/hosts/HostModuleCreators.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/core/ExternalData.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/NoteRenderThread.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace norvo::test
{
namespace
{
using patchgraph::OpaqueNode;
using patchgraph::test::TestGain;
using patchgraph::test::TestPolyGain;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** A node that leaves its block as it is: the silent modulator network. */
struct Untouched
{
};

/** Two channels that stay as they are; every event it gets is logged with the voice index the
    module set for it. */
struct EventLog
{
    struct Entry
    {
        NorvoEvent::Type type;
        int velocity, voice;
    };

    void prepare (const patchgraph::ProcessSpecs& specs) { voices = specs.voiceIndex; }

    void handleEvent (NorvoEvent& e)
    {
        if (log != nullptr)
            log->push_back ({ e.getType(), e.getVelocity(), voices != nullptr ? voices->getVoiceIndex() : -2 });
    }

    plexo::Types::PolyHandler* voices = nullptr;
    static inline std::vector<Entry>* log = nullptr;
};

/** Two channels that stay as they are; keeps the last view each slot was bound to, by absolute
    slot index, and counts the bindings. */
struct DataRecorder
{
    void setExternalData (const plexo::ExternalData& d, int index)
    {
        if (views != nullptr)
            (*views)[index] = d;
    }

    static inline std::map<int, plexo::ExternalData>* views = nullptr;
};

/** The test gain as a compiled network describes it: its parameter at index 0. */
template <typename Base>
struct IndexedGain : public Base
{
    void createParameters (patchgraph::ParameterSpecList& list)
    {
        Base::createParameters (list);
        list.getReference (0).index = 0;
    }
};

/** The product's embedded entry and three native ones: a stereo gain that suspends on
    silence, a mono gain and a one-channel network that writes nothing. */
struct HostLibrary : public patchgraph::dll::StaticLibraryHostFactory
{
    HostLibrary()
    {
        Entry embedded;
        embedded.networkData = "829.abc";
        embedded.id = "script_fx1";
        registerEntry (embedded);

        Entry gain;
        gain.id = "gain";
        gain.monoCreate = [] (OpaqueNode* n) {
            n->create<IndexedGain<TestGain>>();
            n->numChannels = 2;
            n->suspendOnSilence = true;
            n->hasTail = false;
        };
        gain.numDataSlots = { 1, 0, 1, 0, 0 };
        gain.polyCreate = [] (OpaqueNode* n) {
            n->create<IndexedGain<TestPolyGain>>();
            n->numChannels = 2;
            n->suspendOnSilence = true;
        };
        registerEntry (gain);

        Entry events;
        events.id = "events";
        events.polyCreate = [] (OpaqueNode* n) {
            n->create<EventLog>();
            n->numChannels = 2;
        };
        registerEntry (events);

        Entry silent;
        silent.id = "silent";
        silent.monoCreate = [] (OpaqueNode* n) {
            n->create<Untouched>();
            n->numChannels = 1;
        };
        registerEntry (silent);

        Entry data;
        data.id = "data";
        data.monoCreate = [] (OpaqueNode* n) {
            n->create<DataRecorder>();
            n->numChannels = 2;
        };
        data.numDataSlots = { 1, 2, 0, 0, 1 };
        registerEntry (data);
    }
};

class HostTest : public ::testing::Test
{
protected:
    HostTest()
    {
        patchgraph::dll::FactoryBase::setProjectLibraryCreator ([] { return std::make_shared<HostLibrary>(); });
        HostModuleCreators::registerAll();
        mc.prepareToPlay (sampleRate, blockSize);
    }

    ~HostTest() override { patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr); }

    HardcodedMasterFX& addMasterFX (const juce::String& id)
    {
        auto& chain = mc.chain->getEffectChain();
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::HardcodedMasterFX), id);
        EXPECT_NE (p, nullptr);
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return *dynamic_cast<HardcodedMasterFX*> (p);
    }

    void render (juce::AudioSampleBuffer& b)
    {
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });
    }

    static juce::AudioSampleBuffer noise (int seed)
    {
        juce::AudioSampleBuffer b (2, blockSize);
        std::mt19937 rng ((unsigned) seed);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i, d (rng));

        return b;
    }

    static bool equal (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
    {
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) blockSize) != 0)
                return false;

        return true;
    }

    SynthTestController mc;
    WorkerThread audio;
};
} // namespace

TEST_F (HostTest, AMasterEffectNamingTheEmbeddedEntryPassesAudioAndKeepsItsState)
{
    auto& fx = addMasterFX ("hc");
    EXPECT_EQ (fx.getCurrentEffectId(), "No network");
    EXPECT_EQ (fx.getModuleList(), juce::StringArray ({ "script_fx1", "gain", "events", "silent", "data" }));

    auto stored = fx.exportAsValueTree();
    EXPECT_EQ (stored[patchgraph::NetworkKeys::Network].toString(), "No network");
    stored.setProperty (patchgraph::NetworkKeys::Network, "script_fx1", nullptr);
    stored.setProperty ("Gain", 0.25, nullptr);

    fx.restoreFromValueTree (stored);
    EXPECT_FALSE (fx.hasNetwork());
    EXPECT_FALSE (fx.isStateApplied());
    EXPECT_EQ (fx.getCurrentEffectId(), "script_fx1");
    EXPECT_TRUE (fx.exportAsValueTree().isEquivalentTo (stored));

    for (int i = 0; i < 3; ++i)
    {
        auto in = noise (i), out = noise (i);
        render (out);
        EXPECT_TRUE (equal (in, out));
    }

    // A good restore afterwards makes the module write its own state again.
    auto good = stored.createCopy();
    good.setProperty (patchgraph::NetworkKeys::Network, "gain", nullptr);
    fx.restoreFromValueTree (good);
    EXPECT_TRUE (fx.isStateApplied());
    EXPECT_DOUBLE_EQ ((double) fx.exportAsValueTree()["Gain"], 0.25);

    // The display name is no type id.
    auto* factory = mc.chain->getEffectChain().getFactoryType();
    EXPECT_LT (factory->getProcessorTypeIndex ("HardcodedMasterFX"), 0);
}

TEST_F (HostTest, ANativeNetworkProcessesSuspendsOnSilenceAndResumes)
{
    auto& fx = addMasterFX ("hc");
    ASSERT_TRUE (fx.setEffect ("gain", false));
    EXPECT_TRUE (fx.setEffect ("gain", false));
    ASSERT_EQ (fx.getNumParameters(), 1);
    EXPECT_EQ (fx.getIdentifierForParameterIndex (0).toString(), "Gain");
    EXPECT_FLOAT_EQ (fx.getAttribute (0), 1.0f);

    fx.setAttribute (0, 0.5f, juce::dontSendNotification);
    auto b = makeOnes (2, blockSize);
    render (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 0.5f);
    EXPECT_FLOAT_EQ (b.getSample (1, blockSize - 1), 0.5f);

    const auto props = fx.getParameterProperties();
    ASSERT_EQ (props.size(), 1);
    EXPECT_EQ (props[0]["text"].toString(), "Gain");
    EXPECT_DOUBLE_EQ ((double) props[0]["middlePosition"], 1.0);

    // Half a second of blocks at or below -90 dB, then one more: suspended.
    const auto quiet = 3.1622778e-5f;
    const auto blocksOf500ms = (int) std::ceil (0.5 * sampleRate / blockSize);

    for (int i = 0; i <= blocksOf500ms + 1; ++i)
    {
        juce::AudioSampleBuffer s (2, blockSize);
        juce::FloatVectorOperations::fill (s.getWritePointer (0), quiet, blockSize);
        juce::FloatVectorOperations::fill (s.getWritePointer (1), -quiet, blockSize);
        render (s);
    }

    EXPECT_TRUE (fx.isCurrentlySuspended());

    b = makeOnes (2, blockSize);
    render (b);
    EXPECT_FALSE (fx.isCurrentlySuspended());
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.5f);

    // Export and restore into a fresh module.
    const auto state = fx.exportAsValueTree();
    EXPECT_EQ (state[patchgraph::NetworkKeys::Network].toString(), "gain");
    auto& other = addMasterFX ("other");
    other.restoreFromValueTree (state);
    EXPECT_FLOAT_EQ (other.getAttribute (0), 0.5f);
    other.clearEffect();
    EXPECT_FALSE (other.hasNetwork());

    // An id the library lacks: no network, no id.
    EXPECT_FALSE (fx.setEffect ("nothing", false));
    EXPECT_TRUE (fx.getCurrentEffectId().isEmpty());
    b = makeOnes (2, blockSize);
    render (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 1.0f);
}

TEST_F (HostTest, TheDataObjectsOfTheNetworkSlotsAreStoredAndRestored)
{
    auto& a = addMasterFX ("a");
    ASSERT_TRUE (a.setEffect ("gain", false));
    a.getTable (0)->addTablePoint (0.5f, 0.25f);

    auto state = a.exportAsValueTree();
    const auto tables = state.getChildWithName (patchgraph::NetworkKeys::Tables);
    ASSERT_EQ (tables.getNumChildren(), 1);
    EXPECT_TRUE (tables.getChild (0)[patchgraph::NetworkKeys::EmbeddedData].toString().isNotEmpty());
    EXPECT_EQ (state.getChildWithName (patchgraph::NetworkKeys::AudioFiles).getNumChildren(), 1);
    EXPECT_FALSE (state.getChildWithName (patchgraph::NetworkKeys::SliderPacks).isValid());

    // A second stored table makes a second object; a range that ends before it starts is empty.
    auto extra = tables.getChild (0).createCopy();
    state.getChildWithName (patchgraph::NetworkKeys::Tables).addChild (extra, -1, nullptr);
    auto audioFile = state.getChildWithName (patchgraph::NetworkKeys::AudioFiles).getChild (0);
    audioFile.setProperty (patchgraph::NetworkKeys::MinValue, 100, nullptr);
    audioFile.setProperty (patchgraph::NetworkKeys::MaxValue, 50, nullptr);

    auto& b = addMasterFX ("b");
    b.restoreFromValueTree (state);
    EXPECT_EQ (b.getNumDataObjects (ComplexDataType::Table), 2);
    EXPECT_EQ (b.getTable (0)->getNumGraphPoints(), a.getTable (0)->getNumGraphPoints());
    EXPECT_EQ (b.getTable (1)->exportContentAsString(), a.getTable (0)->exportContentAsString());

    // Filter objects exist but are not counted.
    EXPECT_NE (b.getDataObject (ComplexDataType::Filter, 0), nullptr);
    EXPECT_EQ (b.getNumDataObjects (ComplexDataType::Filter), 0);

    // Stored data that does not decode and a missing parameter restore what they can.
    auto bad = state.createCopy();
    bad.getChildWithName (patchgraph::NetworkKeys::Tables).getChild (0).setProperty (patchgraph::NetworkKeys::EmbeddedData, "%%not data%%", nullptr);
    bad.removeProperty ("Gain", nullptr);
    auto& c = addMasterFX ("c");
    c.restoreFromValueTree (bad);
    EXPECT_TRUE (c.hasNetwork());
    EXPECT_FLOAT_EQ (c.getAttribute (0), 1.0f);
    EXPECT_EQ (c.getNumDataObjects (ComplexDataType::Table), 2);
}

TEST_F (HostTest, EverySlotIsBoundToTheModulesObjectAndFollowsItsChanges)
{
    std::map<int, plexo::ExternalData> views;
    DataRecorder::views = &views;

    auto& a = addMasterFX ("a");
    ASSERT_TRUE (a.setEffect ("data", false));

    // Slots by absolute index: the table, two slider packs, the display buffer.
    ASSERT_EQ (views.size(), 4u);
    EXPECT_EQ (views[0].obj, a.getTable (0));
    EXPECT_EQ (views[1].obj, a.getSliderPack (0));
    EXPECT_EQ (views[2].obj, a.getSliderPack (1));
    EXPECT_EQ (views[3].obj, a.getDisplayBuffer (0));
    EXPECT_EQ (views[3].dataType, plexo::ExternalData::DataType::DisplayBuffer);

    // A new size is a new view.
    a.getSliderPack (1)->setNumSliders (8);
    EXPECT_EQ (views[2].numSamples, 8);
    EXPECT_EQ (views[2].data, a.getSliderPack (1)->getDataBuffer()->getWritePointer());

    // So are values handed in whole (a script component's array or buffer): the view never keeps
    // the buffer they replaced, which goes once the pack lets it go.
    for (const int size : { 5, 8 })
    {
        juce::Array<juce::var> values;
        values.insertMultiple (0, 0.5, size);
        a.getSliderPack (1)->setFromArrayOrBuffer (juce::var (values));
        EXPECT_EQ (views[2].numSamples, size);
        EXPECT_EQ (views[2].data, a.getSliderPack (1)->getDataBuffer()->getWritePointer());
    }

    // A swap takes the bindings along with the network and its objects.
    auto& b = addMasterFX ("b");
    ASSERT_TRUE (a.swap (&b));
    EXPECT_EQ (b.getNumDataObjects (ComplexDataType::SliderPack), 2);
    EXPECT_EQ (b.getSliderPack (1)->getNumSliders(), 8);
    b.getSliderPack (0)->setNumSliders (3);
    EXPECT_EQ (views[1].numSamples, 3);

    // Another network: the old objects no longer reach the recorder.
    ASSERT_TRUE (b.setEffect ("gain", false));
    views.clear();
    b.getSliderPack (0)->setNumSliders (5);
    EXPECT_TRUE (views.empty());

    // Restoring the stored state binds the restored content.
    ASSERT_TRUE (b.setEffect ("data", false));
    auto state = b.exportAsValueTree();
    ASSERT_EQ (state.getChildWithName (patchgraph::NetworkKeys::SliderPacks).getNumChildren(), 2);
    auto& c = addMasterFX ("c");
    c.restoreFromValueTree (state);
    EXPECT_EQ (views[1].obj, c.getSliderPack (0));
    EXPECT_EQ (views[1].numSamples, 5);

    DataRecorder::views = nullptr;
}

// An object stored in a bound slot takes the slot's binding at once: the network reads the new
// object and hears its edits, and nothing keeps the replaced one.
TEST_F (HostTest, AnObjectStoredInABoundSlotTakesItsBinding)
{
    std::map<int, plexo::ExternalData> views;
    DataRecorder::views = &views;

    auto& a = addMasterFX ("a");
    ASSERT_TRUE (a.setEffect ("data", false));
    const juce::WeakReference<ComplexDataUIBase> replaced (a.getSliderPack (1));
    ASSERT_NE (replaced.get(), nullptr);

    a.storeDataObject (ComplexDataType::SliderPack, 1, a.createExternalData (ComplexDataType::SliderPack));
    auto* stored = a.getSliderPack (1);
    ASSERT_NE (stored, replaced.get());
    EXPECT_EQ (views[2].obj, stored) << "the network still reads the replaced pack";
    EXPECT_EQ (replaced.get(), nullptr) << "the replaced pack is kept";

    stored->setNumSliders (6);
    EXPECT_EQ (views[2].numSamples, 6) << "the network missed an edit of the stored pack";
    EXPECT_EQ (views[2].data, stored->getDataBuffer()->getWritePointer());

    DataRecorder::views = nullptr;
}

TEST_F (HostTest, SwapsExchangeNetworksOfTheSamePolyphonyOnly)
{
    auto& a = addMasterFX ("a");
    auto& b = addMasterFX ("b");
    ASSERT_TRUE (a.setEffect ("gain", false));
    a.setAttribute (0, 0.25f, juce::dontSendNotification);

    EXPECT_TRUE (a.swap (&b));
    EXPECT_FALSE (a.hasNetwork());
    EXPECT_EQ (b.getCurrentEffectId(), "gain");
    EXPECT_FLOAT_EQ (b.getAttribute (0), 0.25f);

    auto block = makeOnes (2, blockSize);
    render (block);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.25f);

    HardcodedPolyphonicFX poly (&mc, "p", 256);
    EXPECT_FALSE (b.swap (&poly));
    EXPECT_EQ (b.getCurrentEffectId(), "gain");
}

// While networks are exchanged and set on another thread, every block the audio thread renders
// comes out whole: passed on by no network or by a gain at its default, or halved by a gain set
// to 0.5; the last value set arrives.
TEST_F (HostTest, ExchangesWhileTheAudioThreadRendersAndGetsEvents)
{
    auto& a = addMasterFX ("a");
    auto& b = addMasterFX ("b");
    std::atomic<bool> running { true };
    std::atomic<int> numBlocks { 0 }, numWrongSamples { 0 };
    std::atomic<float> lastOfB { -1.0f };

    std::thread audioThread ([&] {
        auto buffer = makeOnes (2, blockSize);
        const NorvoEvent e (NorvoEvent::Type::Controller, 1, 64, 1);

        const auto renderOnes = [&] (HardcodedMasterFX& fx) {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);

            fx.renderWholeBuffer (buffer);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (const auto s = buffer.getSample (ch, i); s != 1.0f && s != 0.5f)
                        ++numWrongSamples;

            return buffer.getSample (0, blockSize - 1);
        };

        while (running.load())
        {
            renderOnes (a);
            lastOfB = renderOnes (b);
            a.handleNorvoEvent (e);
            b.handleNorvoEvent (e);
            juce::ignoreUnused (a.hasTail(), b.isSuspendedOnSilence());
            ++numBlocks;
        }
    });

    // At least 200 exchanges, and as long as the audio thread needs to render some blocks
    // among them.
    for (int i = 0; i < 200 || numBlocks.load() < 50; ++i)
    {
        a.setEffect (i % 2 == 0 ? "gain" : "", false);
        a.swap (&b);
        b.setAttribute (0, 0.5f, juce::dontSendNotification);
    }

    ASSERT_TRUE (b.setEffect ("gain", false));
    b.setAttribute (0, 0.5f, juce::dontSendNotification);

    for (int wait = 0; lastOfB.load() != 0.5f && wait < 10000; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    running = false;
    audioThread.join();
    EXPECT_EQ (numWrongSamples.load(), 0);
    EXPECT_EQ (lastOfB.load(), 0.5f) << "the last gain set never reached the audio thread";
}

TEST_F (HostTest, APolyphonicEffectListsEveryVoiceAndLimitsItsBlockSize)
{
    auto* factory = mc.chain->getEffectChain().getFactoryType();
    std::unique_ptr<Processor> p (factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::HardcodedPolyphonicFX), "poly"));
    auto* fx = dynamic_cast<HardcodedPolyphonicFX*> (p.get());
    ASSERT_NE (fx, nullptr);

    // Without a network nothing is listed.
    EXPECT_TRUE (fx->isSuspendedOnSilence());
    EXPECT_FALSE (fx->hasTail());
    fx->startVoice (0, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
    EXPECT_EQ (fx->getNumActiveVoices(), 0);

    ASSERT_TRUE (fx->setEffect ("gain", false));
    fx->prepareToPlay (sampleRate, 2048);
    EXPECT_EQ (fx->getLargestBlockSize(), 1024);

    for (int v = 0; v < 256; ++v)
        fx->startVoice (v, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));

    EXPECT_EQ (fx->getNumActiveVoices(), 256) << "the last voice is listed too";

    fx->onVoiceReset (false, 1000);
    EXPECT_EQ (fx->getNumActiveVoices(), 256);
    fx->resetVoice (255);
    EXPECT_EQ (fx->getNumActiveVoices(), 255);
    fx->onVoiceReset (true, -1);
    EXPECT_EQ (fx->getNumActiveVoices(), 0);

    // A voice renders through its own network state.
    fx->startVoice (7, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
    fx->setAttribute (0, 0.5f, juce::dontSendNotification);
    auto b = makeOnes (2, blockSize);
    fx->renderVoice (7, b, 0, blockSize);
    EXPECT_FLOAT_EQ (b.getSample (0, 10), 0.5f);
    EXPECT_TRUE (fx->isTailing());
}

// One value that is no number would stay in the compiled node's state and in the saved values.
TEST_F (HostTest, AnAttributeThatIsNoFiniteNumberLeavesTheCompiledNodesValue)
{
    for (const auto value : { 0.25f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        auto& fx = addMasterFX ("hc" + juce::String (std::isfinite (value) ? 0 : std::isnan (value) ? 1
                                                                                                    : 2));
        ASSERT_TRUE (fx.setEffect ("gain", false));
        fx.setAttribute (0, 0.5f, juce::dontSendNotification);
        fx.setAttribute (0, value, juce::dontSendNotification);

        const auto expected = std::isfinite (value) ? value : 0.5f;
        auto b = makeOnes (2, blockSize);
        render (b);
        EXPECT_FLOAT_EQ (b.getSample (0, 100), expected);
        EXPECT_FLOAT_EQ (fx.getAttribute (0), expected);
        EXPECT_DOUBLE_EQ ((double) fx.exportAsValueTree()["Gain"], expected);

        // The effects of the rows before stay in the chain: they pass the next rows through.
        fx.setAttribute (0, 1.0f, juce::dontSendNotification);
    }
}

// The matrix meters of both effect hosts show the level the network leaves in the buffer.
TEST_F (HostTest, TheRoutingMetersShowWhatTheNetworkPutsOut)
{
    auto& master = addMasterFX ("hc");
    ASSERT_TRUE (master.setEffect ("gain", false));
    master.setAttribute (0, 0.5f, juce::dontSendNotification);

    auto* factory = mc.chain->getEffectChain().getFactoryType();
    std::unique_ptr<Processor> p (factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::HardcodedPolyphonicFX), "poly"));
    auto& poly = *dynamic_cast<HardcodedPolyphonicFX*> (p.get());
    ASSERT_TRUE (poly.setEffect ("gain", false));
    poly.prepareToPlay (sampleRate, blockSize);
    poly.setAttribute (0, 0.25f, juce::dontSendNotification);

    for (auto* matrix : { &master.getMatrix(), &poly.getMatrix() })
        for (int c = 0; c < 2; ++c)
            matrix->addMeter (c);

    auto b = makeOnes (2, blockSize);
    render (b);

    poly.startVoice (3, NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
    auto v = makeOnes (2, blockSize);
    poly.renderVoice (3, v, 0, blockSize);
    ASSERT_FLOAT_EQ (v.getSample (1, 10), 0.25f);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (master.getMatrix().getGainValue (c, true), 0.5f) << c;
        EXPECT_FLOAT_EQ (poly.getMatrix().getGainValue (c, true), 0.25f) << c;
    }
}

TEST_F (HostTest, APolyphonicEffectRoutesEventsToTheVoicesTheyBelongTo)
{
    std::vector<EventLog::Entry> log;
    EventLog::log = &log;

    HardcodedPolyphonicFX fx (&mc, "p", 256);
    ASSERT_TRUE (fx.setEffect ("events", false));
    fx.prepareToPlay (sampleRate, blockSize);

    // A controller with no voice listed reaches the network once, for no voice.
    fx.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Controller, 1, 64, 1));
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].voice, -1);

    NorvoEvent first (NorvoEvent::Type::NoteOn, 60, 100, 1), second (NorvoEvent::Type::NoteOn, 64, 100, 2);
    first.setEventId (10);
    second.setEventId (11);
    fx.startVoice (3, first);
    fx.startVoice (5, second);
    log.clear();

    NorvoEvent off (NorvoEvent::Type::NoteOff, 64, 0, 2);
    off.setEventId (11);
    fx.handleNorvoEvent (off);
    off.setEventId (99);
    fx.handleNorvoEvent (off);
    fx.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Controller, 1, 64, 1));
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0].voice, 5);
    EXPECT_EQ (log[1].voice, 3);
    EXPECT_EQ (log[1].type, NorvoEvent::Type::Controller);

    // All notes off: one note-off of velocity 0 per listed voice, which stay listed.
    log.clear();
    fx.handleNorvoEvent (NorvoEvent (NorvoEvent::Type::AllNotesOff, 0, 0, 1));
    ASSERT_EQ (log.size(), 2u);

    for (const auto& e : log)
    {
        EXPECT_EQ (e.type, NorvoEvent::Type::NoteOff);
        EXPECT_EQ (e.velocity, 0);
    }

    EXPECT_EQ (fx.getNumActiveVoices(), 2);
    EventLog::log = nullptr;
}

TEST_F (HostTest, AModulatorNetworkThatWritesNothingGivesZero)
{
    HardcodedTimeVariantModulator mod (&mc, "m", Modulation::GainMode);
    EXPECT_EQ (mod.getType().toString(), "Hardcoded Timevariant Modulator");
    mod.prepareToPlay (sampleRate, blockSize);

    auto* values = mod.getOutputBuffer();
    ASSERT_NE (values, nullptr);
    juce::FloatVectorOperations::fill (values, 0.7f, blockSize);

    // No network, and a network of two channels: the values stay.
    mod.calculateBlock (0, blockSize);
    EXPECT_FLOAT_EQ (values[10], 0.7f);
    ASSERT_TRUE (mod.setEffect ("gain", false));
    mod.calculateBlock (0, blockSize);
    EXPECT_FLOAT_EQ (values[10], 0.7f);

    ASSERT_TRUE (mod.setEffect ("silent", false));
    mod.calculateBlock (16, 64);
    EXPECT_FLOAT_EQ (values[15], 0.7f);
    EXPECT_FLOAT_EQ (values[16], 0.0f);
    EXPECT_FLOAT_EQ (values[79], 0.0f);
    EXPECT_FLOAT_EQ (values[80], 0.7f);
}

namespace
{
// Notes render through a real module tree on their own audio thread while this thread replaces
// the hard-coded networks and the objects their slots show.
class HostedNetworksReplacedTest : public ModulatorTest
{
protected:
    HostedNetworksReplacedTest()
    {
        patchgraph::dll::FactoryBase::setProjectLibraryCreator ([] { return std::make_shared<HostLibrary>(); });
        HostModuleCreators::registerAll();

        for (const char* id : { "KeyA", "KeyB" })
            lenders.add (dynamic_cast<ProcessorWithExternalData*> (addModulator<Modulator> (synth->getGainChain(), ModulatorTypeIds::KeyNumber, id)));

        for (const char* id : { "a", "b", "shown" })
        {
            auto& chain = mc.chain->getEffectChain();
            auto* factory = chain.getFactoryType();
            auto* p = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::HardcodedMasterFX), id);
            EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
            hosts.add (dynamic_cast<HardcodedMasterFX*> (p));
        }

        DataRecorder::views = &views;
        EXPECT_TRUE (hosts[2]->setEffect ("data", false));
        render();
    }

    ~HostedNetworksReplacedTest() override
    {
        DataRecorder::views = nullptr;
        patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
    }

    juce::Array<ProcessorWithExternalData*> lenders;
    juce::Array<HardcodedMasterFX*> hosts;
    std::map<int, plexo::ExternalData> views;
    juce::String expectedInB;
};
} // namespace

TEST_F (HostedNetworksReplacedTest, TheAudioThreadNeverAllocatesNorRendersAHalfReplacedNetwork)
{
    auto& a = *hosts[0];
    auto& b = *hosts[1];
    auto& shown = *hosts[2];

    const std::vector<NoteRenderThread::Replacement> list = {
        { "a network set and exchanged with another module's",
          [&] (int i) {
              a.setEffect (i % 3 == 2 ? "" : "gain", false);
              expectedInB = a.getCurrentEffectId();
              a.swap (&b);
          },
          [&] (int) {
              EXPECT_EQ (b.getCurrentEffectId(), expectedInB);
              EXPECT_EQ (b.hasNetwork(), expectedInB.isNotEmpty());
          } },
        { "a slot's table linked to a module's", [&] (int i) { shown.linkTo (ComplexDataType::Table, *lenders[i % 2], 0, 0); },
          [&] (int i) {
              EXPECT_EQ (shown.getTable (0), lenders[i % 2]->getTable (0));
              EXPECT_EQ (views[0].obj, shown.getTable (0));
          } },
        { "a slot's slider pack resized", [&] (int i) { shown.getSliderPack (1)->setNumSliders (4 + i % 8); },
          [&] (int i) {
              EXPECT_EQ (views[2].numSamples, 4 + i % 8);
              EXPECT_EQ (views[2].data, shown.getSliderPack (1)->getDataBuffer()->getWritePointer());
          } },
    };

    NoteRenderThread audioThread (mc, blockSize);
    audioThread.replaceInRounds (200, list);
    audioThread.stop();
    EXPECT_EQ (audioThread.getNumAllocations(), 0);
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
}

// What a script can hand over: a value that is not a number, one past float's range (arriving as
// an infinity) and a finite one far outside the parameter's range of 0 to 2.
TEST_F (HostTest, EveryHostRefusesANonFiniteParameterAndLimitsOneOutsideItsRange)
{
    HardcodedPolyphonicFX poly (&mc, "p", 256);
    HardcodedTimeVariantModulator mod (&mc, "m", Modulation::GainMode);
    auto& master = addMasterFX ("hc");
    Processor* modules[] = { &master, &poly, &mod };

    struct Case
    {
        float value, expected;
    };

    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] = { { 0.25f, 0.25f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.5f },
                           { inf, 0.5f },
                           { -inf, 0.5f },
                           { 1.0e30f, 2.0f },
                           { -1.0e30f, 0.0f } };

    for (auto* m : modules)
    {
        ASSERT_TRUE (dynamic_cast<HotswappableProcessor*> (m)->setEffect ("gain", false));

        for (const auto& c : cases)
        {
            m->setAttribute (0, 0.5f, juce::dontSendNotification);
            m->setAttribute (0, c.value, juce::dontSendNotification);
            EXPECT_EQ (m->getAttribute (0), c.expected) << m->getId() << " given " << c.value;
        }
    }

    // The network of the master effect gets what is stored.
    master.setAttribute (0, 0.5f, juce::dontSendNotification);
    master.setAttribute (0, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    auto b = makeOnes (2, blockSize);
    render (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.5f);

    // A stored value past float's range, or one that is not a number, restores in range in a
    // fresh module.
    for (const auto stored : { 1.0e39, -1.0e300, std::numeric_limits<double>::quiet_NaN() })
    {
        auto state = master.exportAsValueTree();
        state.setProperty ("Gain", stored, nullptr);
        auto& fresh = addMasterFX ("fresh" + juce::String (juce::Random::getSystemRandom().nextInt()));
        fresh.restoreFromValueTree (state);
        const auto v = fresh.getAttribute (0);
        EXPECT_TRUE (v >= 0.0f && v <= 2.0f) << stored << " restored as " << v;
    }
}
} // namespace norvo::test
