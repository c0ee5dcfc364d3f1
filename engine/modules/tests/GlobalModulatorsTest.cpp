/*
 * Checks modulators that take their values from a source in another container, named by a text
 * such as "Global:LFO". The container records what its sources compute as it renders; the
 * connected modulators read those records, apply their table and inversion and hand the result to
 * their own chain. A connection can wait for a container that does not exist yet, is saved with
 * its module and ends when the source goes. Later tests delete modules on a builder's thread while
 * another thread uses them, and hold destructors open or the message thread still so that the two
 * surely overlap.
 */
#include "engine/modules/tests/ModulatorTestSupport.h"

#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/modulators/GlobalEnvelopeModulator.h"
#include "engine/modules/modulators/GlobalTimeVariantModulator.h"
#include "engine/modules/modulators/GlobalVoiceStartModulators.h"
#include "engine/modules/modulators/VelocityModulator.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"
#include "engine/modules/tests/NoteRenderThread.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MessageThreadLatch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
// A container "Global" before the synth, holding a real velocity modulator and test doubles
// of a time-variant modulator and an envelope.
class GlobalModulatorsTest : public ModulatorTest
{
protected:
    GlobalModulatorsTest()
    {
        container = dynamic_cast<GlobalModulatorContainer*> (addSynth (*mc.chain, SynthTypeIds::GlobalModulatorContainer, "Global", synth));
        auto& gainChain = container->getGainChain();
        velocity = addModulator<VelocityModulator> (gainChain, ModulatorTypeIds::Velocity, "Velocity");
        lfo = new TestLevelModulator (&mc, "LFO", Modulation::GainMode);
        envelope = new TestEnvelope (&mc, "Envelope", 256, Modulation::GainMode);
        EXPECT_TRUE (gainChain.getHandler()->add (lfo, nullptr));
        EXPECT_TRUE (gainChain.getHandler()->add (envelope, nullptr));
        // Both levels differ from the neutral values 1 and 0, so a test can tell a value read from
        // the source from a fallback.
        lfo->level = 0.25f;
        envelope->level = 0.75f;
    }

    ModulatorChain& gain() { return synth->getGainChain(); }

    GlobalModulatorContainer* container = nullptr;
    VelocityModulator* velocity = nullptr;
    TestLevelModulator* lfo = nullptr;
    TestEnvelope* envelope = nullptr;
};
} // namespace

TEST_F (GlobalModulatorsTest, EveryKindReadsItsSourceInTheContainer)
{
    auto* voiceStart = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "G1");
    auto* staticTv = addModulator<GlobalStaticTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalStaticTimeVariantModulator, "G2");
    auto* tv = addModulator<GlobalTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalTimeVariantModulator, "G3");
    auto* env = addModulator<GlobalEnvelopeModulator> (gain(), ModulatorTypeIds::GlobalEnvelopeModulator, "G4");

    // The text is the container's ID and the source's ID with a colon between them. The static
    // modulator and the time-variant one share the LFO: the first reads it once for a starting
    // note, the second block by block.
    EXPECT_TRUE (voiceStart->connect ("Global:Velocity"));
    EXPECT_TRUE (staticTv->connect ("Global:LFO"));
    EXPECT_TRUE (tv->connect ("Global:LFO"));
    EXPECT_TRUE (env->connect ("Global:Envelope"));
    EXPECT_EQ (env->getConnectionString(), "Global:Envelope");

    queue (NorvoEvent::Type::NoteOn, 60, 100);
    render();

    // What each reads of the container's records for the rendered block (both write into
    // the buffer their chain lends them).
    float tvOut = 0.0f, envOut = 0.0f;
    // The output buffers are read straight after each calculation. The envelope must be told its
    // voice first, since the container keeps a separate row of envelope values for each voice; the
    // single note played here has voice 0.
    const auto readBlocks = [&] {
        tv->calculateBlock (0, blockSize);
        tvOut = tv->getOutputBuffer()[blockSize - 1];
        env->setVoiceBeingRendered (0);
        env->calculateBlock (0, blockSize);
        envOut = env->getOutputBuffer()[blockSize - 1];
    };

    // The note 60 record of the velocity modulator, not a later note-on's pending value.
    EXPECT_FLOAT_EQ (container->getVoiceStartValueFor (velocity, 60), 100.0f / 127.0f);
    // The event asks with velocity 1, which would give 1 / 127, about 0.008. The expected 100 /
    // 127, about 0.787, can only come from the record made when the note was played.
    EXPECT_FLOAT_EQ (voiceStart->calculateVoiceStartValue (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 1)), 100.0f / 127.0f);
    // Note 130 has no recorded value to read, so the neutral 1 comes back.
    EXPECT_FLOAT_EQ (voiceStart->calculateVoiceStartValue (NorvoEvent (NorvoEvent::Type::NoteOn, 130, 1)), 1.0f);
    EXPECT_FLOAT_EQ (staticTv->calculateVoiceStartValue (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 1)), 0.25f);
    readBlocks();
    EXPECT_FLOAT_EQ (tvOut, 0.25f);
    EXPECT_FLOAT_EQ (tv->getCurrentValue(), 0.25f);
    EXPECT_FLOAT_EQ (envOut, 0.75f);
    EXPECT_TRUE (env->isPlaying (0));

    // Inversion acts after the table in every kind; a flat table at 0.4 reads 0.6 inverted.
    for (GlobalModulator* g : std::initializer_list<GlobalModulator*> { voiceStart, tv, env })
    {
        auto* p = dynamic_cast<Processor*> (g);
        p->setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);
        p->setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
        // Two points at the same height make the table answer 0.4 for any input, so the source's
        // value no longer matters. Inverted afterwards this is 1 - 0.4 = 0.6; with the inversion
        // in front of the table it would remain 0.4.
        setTablePoints (*g->getLookupTable(), { { 0.0f, 0.4f, 0.5f }, { 1.0f, 0.4f, 0.5f } });
    }

    readBlocks();
    EXPECT_NEAR (tvOut, 0.6f, 1e-6f);
    EXPECT_NEAR (envOut, 0.6f, 1e-6f);
    EXPECT_NEAR (voiceStart->calculateVoiceStartValue (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 1)), 0.6f, 1e-6f);
}

TEST_F (GlobalModulatorsTest, SourcesOfTheWrongKindOrMissingOnesGiveNeutralValues)
{
    auto* voiceStart = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "G1");
    auto* staticTv = addModulator<GlobalStaticTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalStaticTimeVariantModulator, "G2");
    auto* env = addModulator<GlobalEnvelopeModulator> (synth->getPitchChain(), ModulatorTypeIds::GlobalEnvelopeModulator, "G4");
    // In offset mode a modulator adds to its target, so the neutral value expected of it below is
    // 0 and not 1.
    env->setMode (Modulation::OffsetMode);

    // Connected, but to a source each class cannot read.
    EXPECT_TRUE (voiceStart->connect ("Global:LFO"));
    EXPECT_TRUE (staticTv->connect ("Global:Velocity"));
    EXPECT_TRUE (env->connect ("Global:Velocity"));
    // The neutral 1 must skip the inversion: turned round it would be 0 and silence the voice
    // instead of leaving it alone.
    voiceStart->setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);

    const NorvoEvent note (NorvoEvent::Type::NoteOn, 60, 100);
    EXPECT_EQ (voiceStart->calculateVoiceStartValue (note), 1.0f);
    EXPECT_EQ (staticTv->calculateVoiceStartValue (note), 1.0f);
    EXPECT_EQ (env->startVoice (3), 0.0f);
    // The voice still counts as playing, so an envelope without a readable source doesn't end the
    // notes of its synth.
    EXPECT_TRUE (env->isPlaying (3));
    env->calculateBlock (0, 16);
    EXPECT_EQ (env->getOutputBuffer()[15], 0.0f);

    // A text without a matching container keeps the connection it had.
    EXPECT_TRUE (voiceStart->connect ("Nowhere:Velocity"));
    EXPECT_EQ (voiceStart->getConnectionString(), "Global:LFO");
    EXPECT_TRUE (voiceStart->connect (""));
    EXPECT_FALSE (voiceStart->connect ("Global"));
    EXPECT_EQ (voiceStart->getConnectionString(), "");
}

TEST_F (GlobalModulatorsTest, UnisonVoicesOfAGroupReadTheContainerVoiceOfTheirNote)
{
    auto* group = dynamic_cast<ModulatorSynthGroup*> (addSynth (*mc.chain, SynthTypeIds::SynthGroup, "Group"));
    auto* factory = group->getFactoryType();
    auto* child = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "Child"));
    ASSERT_TRUE (group->getHandler()->add (child, nullptr));
    auto* env = addModulator<GlobalEnvelopeModulator> (child->getGainChain(), ModulatorTypeIds::GlobalEnvelopeModulator, "G");

    // With four unison voices to a note, voice 5 of the group belongs to note voice 5 / 4 = 1 in
    // whole numbers. An amount of 1 leaves the index as it is, and 0 has to act like 1, as it
    // can't be divided by.
    for (auto [unison, expected] : { std::pair { 4.0f, 1 }, { 1.0f, 5 }, { 0.0f, 5 } })
    {
        group->setInternalAttribute (ModulatorSynthGroup::UnisonoVoiceAmount, unison);
        EXPECT_EQ (env->getSourceVoiceIndex (5), expected) << unison;
    }
}

TEST_F (GlobalModulatorsTest, PendingConnectionsSurviveSavingAndConnectOnceTheContainerExists)
{
    auto* g = addModulator<GlobalTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalTimeVariantModulator, "G");
    auto tree = g->exportAsValueTree();
    // Writes a connection to a container that is not there yet into the saved state. After the
    // restore it must be reported as pending and go out again with the next export, or saving a
    // half-built tree would lose it.
    tree.setProperty ("Connection", "Later:LFO", nullptr);
    g->restoreFromValueTree (tree);

    EXPECT_EQ (g->getPendingConnection(), "Later:LFO");
    EXPECT_EQ (g->exportAsValueTree()["Connection"].toString(), "Later:LFO");

    // A container made later is connected by the retry after the next preparation.
    auto* later = addSynth (*mc.chain, SynthTypeIds::GlobalModulatorContainer, "Later");
    auto* lfo2 = new TestLevelModulator (&mc, "LFO", Modulation::GainMode);
    ASSERT_TRUE (later->getGainChain().getHandler()->add (lfo2, nullptr));
    g->prepareToPlay (sampleRate, blockSize);
    // The retry runs from the message loop, so the loop has to be pumped until the connection
    // stands. The source has the same ID as the one in "Global"; the container's part of the text
    // tells them apart.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([g] { return g->isConnected(); }));
    EXPECT_EQ (g->getPendingConnection(), "");
    EXPECT_EQ (g->getConnectionString(), "Later:LFO");
}

TEST_F (GlobalModulatorsTest, APresetConnectsModulatorsRestoredBeforeTheirContainer)
{
    // The synth with the global modulator comes before this container in the stored tree.
    auto* after = addSynth (*mc.chain, SynthTypeIds::GlobalModulatorContainer, "After");
    addModulator<VelocityModulator> (after->getGainChain(), ModulatorTypeIds::Velocity, "Velocity2");

    auto* g = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "G");
    ASSERT_TRUE (g->connect ("After:Velocity2"));
    g->setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);

    const auto preset = mc.chain->exportAsValueTree();
    // Loading builds the modules anew, so the pointers taken before it are not used again and the
    // restored modulator is looked up in the tree. It is restored while its container is still
    // missing, and has to be connected by the time the load returns.
    mc.loadPresetInternal (preset);

    auto* restored = Processor::Iterator<GlobalVoiceStartModulator> (mc.chain.get()).getNextProcessor();
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isConnected());
    EXPECT_EQ (restored->getConnectionString(), "After:Velocity2");
    EXPECT_TRUE (restored->isUsingTable());
    EXPECT_EQ (restored->getPendingConnection(), "");
}

TEST_F (GlobalModulatorsTest, StoredFlagsAreReadAsBooleansAndSetsFollowTheClassThresholds)
{
    auto* staticTv = addModulator<GlobalStaticTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalStaticTimeVariantModulator, "G");
    auto* tv = addModulator<GlobalTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalTimeVariantModulator, "T");

    // The same 0.3 is off for the static class and on for the time-variant one, so the two turn a
    // number into a flag at different thresholds.
    staticTv->setAttribute (GlobalModulator::UseTable, 0.3f, juce::dontSendNotification);
    tv->setAttribute (GlobalModulator::UseTable, 0.3f, juce::dontSendNotification);
    EXPECT_EQ (staticTv->getAttribute (GlobalModulator::UseTable), 0.0f);
    EXPECT_EQ (tv->getAttribute (GlobalModulator::UseTable), 1.0f);
    EXPECT_EQ (tv->getAttribute (2), -1.0f);

    auto tree = staticTv->exportAsValueTree();
    // Stored in a tree, 0.3 is read as a boolean and so means on, though setting the attribute to
    // 0.3 just left the same modulator off.
    tree.setProperty ("UseTable", 0.3, nullptr);
    staticTv->restoreFromValueTree (tree);
    EXPECT_TRUE (staticTv->isUsingTable());

    roundTrip (gain(), *staticTv, "G2");
    ASSERT_TRUE (tv->connect ("Global:LFO"));
    EXPECT_EQ (roundTrip (gain(), *tv, "T2")->getConnectionString(), "Global:LFO");

    // The envelope class names its attributes by the same indexes.
    auto* env = addModulator<GlobalEnvelopeModulator> (gain(), ModulatorTypeIds::GlobalEnvelopeModulator, "E");
    EXPECT_EQ (env->getParameterIndexForIdentifier ("Inverted"), GlobalModulator::Inverted);
    EXPECT_EQ (env->getIdentifierForParameterIndex (GlobalModulator::UseTable), juce::Identifier ("UseTable"));
    env->setAttribute (env->getParameterIndexForIdentifier ("UseTable"), 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (env->isUsingTable());
    EXPECT_FALSE (env->isMonophonic());
    ASSERT_TRUE (env->connect ("Global:Envelope"));
    roundTrip (gain(), *env, "E2");

    auto* vs = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "V");
    ASSERT_TRUE (vs->connect ("Global:Velocity"));
    roundTrip (gain(), *vs, "V2");
}

TEST_F (GlobalModulatorsTest, ASourceShowsTheValueTextOfItsOnlyGlobalModulator)
{
    auto* g = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "G");
    // The converter is registered on the global modulator before it connects; the source's table
    // picks it up through the connection. An input of 0.5 becomes 0.5 * 10 = "5.0 dB".
    g->addYValueConverter ([] (float v) { return juce::String (v * 10.0f, 1) + " dB"; }, g);
    ASSERT_TRUE (g->connect ("Global:Velocity"));
    EXPECT_EQ (velocity->getLookupTable()->getYTextConverter() (0.5f), "5.0 dB");

    // A second global modulator leaves the source with its own text.
    auto* h = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "H");
    ASSERT_TRUE (h->connect ("Global:Velocity"));
    // Two modulators may stand for different units, so with two entries the source falls back to
    // its own text, 50% for 0.5.
    EXPECT_EQ (velocity->getNumYValueConverters(), 2);
    EXPECT_EQ (velocity->getLookupTable()->getYTextConverter() (0.5f), "50%");

    // Once a global modulator is gone, the source drops its text after a moment.
    gain().getHandler()->remove (h);
    // The entry of a removed modulator is dropped from the message loop and not within remove(),
    // hence the wait. With one entry left, the text of the first modulator is shown again.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return velocity->getNumYValueConverters() == 1; }));
    EXPECT_EQ (velocity->getLookupTable()->getYTextConverter() (0.5f), "5.0 dB");
}

namespace
{
// What a test sees of a source once its destruction began: it runs the hook first, and counts
// the questions the audio thread still asks it meanwhile. Shared, as the source outlives a case.
struct DestructionWatch
{
    std::function<void()> whileDestroyed;
    std::atomic<bool> destroying { false };
    std::atomic<int> lateReads { 0 };
};

class WatchedLevel : public TestLevelModulator
{
public:
    WatchedLevel (ProcessorModelHost* host, const juce::String& id, std::shared_ptr<DestructionWatch> w)
        : Modulation (Modulation::GainMode), TestLevelModulator (host, id, Modulation::GainMode), watch (std::move (w))
    {
    }

    ~WatchedLevel() override
    {
        // The flag is set before the hook runs, so a thread waiting for it knows that destruction
        // has begun. While the hook runs, the base class parts are still whole, as they are
        // destroyed after this body.
        watch->destroying = true;

        if (watch->whileDestroyed)
            watch->whileDestroyed();
    }

private:
    std::shared_ptr<DestructionWatch> watch;
};

class WatchedEnvelope : public TestEnvelope
{
public:
    WatchedEnvelope (ProcessorModelHost* host, const juce::String& id, std::shared_ptr<DestructionWatch> w)
        : Modulation (Modulation::GainMode), TestEnvelope (host, id, 256, Modulation::GainMode), watch (std::move (w))
    {
    }

    ~WatchedEnvelope() override
    {
        watch->destroying = true;

        if (watch->whileDestroyed)
            watch->whileDestroyed();
    }

    bool isPlaying (int voiceIndex) const override
    {
        // Calls land in this override as long as the destructor's body runs; after it, the object
        // is a plain TestEnvelope and nothing is counted. The hook therefore has to keep the body
        // open for as long as late questions are to be noticed.
        if (watch->destroying)
            ++watch->lateReads;

        return TestEnvelope::isPlaying (voiceIndex);
    }

private:
    std::shared_ptr<DestructionWatch> watch;
};
} // namespace

// A builder deletes a container, or a source in it, on its thread while the audio renders notes
// through global modulators connected to them. Once the module is being destroyed nothing reads
// it: the static modulator gives 1 instead of the source's last value and the envelope asks its
// source nothing; what reads a lasting source reads on.
TEST_F (GlobalModulatorsTest, ModulesDeletedElsewhereWhileTheAudioRendersAreReadNoMore)
{
    const struct
    {
        const char* name;
        bool wholeContainer, envelopeGoes;
        // Serves as a marker as well: 1 means that the static modulator loses its source in this
        // case, and 0.25 that the LFO lives on and is still read.
        float staticValueAfter;
    } cases[] = {
        { "the time-variant source", false, false, 1.0f },
        { "the envelope source", false, true, 0.25f },
        { "the container", true, true, 1.0f },
    };

    const NorvoEvent note (NorvoEvent::Type::NoteOn, 40, 1);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        // What a case leaves behind stays in the tree for the next one, so the number keeps the
        // IDs apart.
        const juce::String suffix (i), containerId ("Dying" + suffix);

        auto* dying = addSynth (*mc.chain, SynthTypeIds::GlobalModulatorContainer, containerId, synth);
        auto lfoWatch = std::make_shared<DestructionWatch>(), envelopeWatch = std::make_shared<DestructionWatch>();
        auto* lfoSource = new WatchedLevel (&mc, "LFO", lfoWatch);
        auto* envelopeSource = new WatchedEnvelope (&mc, "Envelope", envelopeWatch);
        lfoSource->level = 0.25f;
        ASSERT_TRUE (dying->getGainChain().getHandler()->add (lfoSource, nullptr));
        ASSERT_TRUE (dying->getGainChain().getHandler()->add (envelopeSource, nullptr));

        auto* staticTv = addModulator<GlobalStaticTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalStaticTimeVariantModulator, "S" + suffix);
        auto* tv = addModulator<GlobalTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalTimeVariantModulator, "T" + suffix);
        auto* env = addModulator<GlobalEnvelopeModulator> (gain(), ModulatorTypeIds::GlobalEnvelopeModulator, "E" + suffix);
        auto* lasting = addModulator<GlobalVoiceStartModulator> (gain(), ModulatorTypeIds::GlobalVoiceStartModulator, "V" + suffix);
        ASSERT_TRUE (staticTv->connect (containerId + ":LFO"));
        ASSERT_TRUE (tv->connect (containerId + ":LFO"));
        ASSERT_TRUE (env->connect (containerId + ":Envelope"));
        ASSERT_TRUE (lasting->connect ("Global:Velocity"));

        render();
        EXPECT_FLOAT_EQ (staticTv->calculateVoiceStartValue (note), 0.25f);

        NoteRenderThread renderer (mc, blockSize);
        float staticWhileDestroyed = -1.0f;
        bool destroyedWhileRendering = false;

        // Envelopes go before the time-variant source in the chain's destruction.
        auto& watch = c.envelopeGoes ? *envelopeWatch : *lfoWatch;
        // Runs inside the destructor, on the builder's thread, and keeps the source half destroyed
        // until the audio has rendered 20 more blocks. A reader that still went to the source
        // would do so in this time. The wait ends after 4000 sleeps of a millisecond, so a stalled
        // renderer fails the test instead of hanging it.
        watch.whileDestroyed = [&] {
            const int from = renderer.getNumBlocks();

            for (int k = 0; k < 4000 && renderer.getNumBlocks() < from + 20; ++k)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            destroyedWhileRendering = renderer.getNumBlocks() >= from + 20;

            // A lasting source is still written by the audio thread.
            if (c.staticValueAfter == 1.0f)
                staticWhileDestroyed = staticTv->calculateVoiceStartValue (note);
        };

        // The audio has to be running before the builder starts, or the deletion could be over
        // before the first block.
        for (int k = 0; k < 4000 && renderer.getNumBlocks() < 20; ++k)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Passing true to remove() deletes the module as well, so the destructors and the hook run
        // on this thread. The casts give both branches the common type that the conditional
        // operator needs.
        std::thread builder ([&] {
            if (c.wholeContainer)
                mc.chain->getHandler()->remove (dying, true);
            else
                dying->getGainChain().getHandler()->remove (c.envelopeGoes ? static_cast<Processor*> (envelopeSource) : static_cast<Processor*> (lfoSource), true);
        });

        // The builder is joined before the renderer stops, because the hook waits for new blocks:
        // with the renderer stopped first it would sit out its whole limit and report no overlap.
        builder.join();
        renderer.stop();
        // The hook refers to locals of this pass, so it is dropped before they go out of scope.
        watch.whileDestroyed = nullptr;

        EXPECT_TRUE (destroyedWhileRendering);
        // -1 means that the hook did not ask. For the whole container the hook sits in the
        // envelope's destructor, yet the static modulator, which reads the LFO, must already give
        // 1.
        EXPECT_FLOAT_EQ (staticWhileDestroyed, c.staticValueAfter == 1.0f ? 1.0f : -1.0f)
            << "the static modulator read its source while it was destroyed";
        EXPECT_EQ (envelopeWatch->lateReads.load(), 0) << "the envelope's source was asked while it was destroyed";

        EXPECT_FLOAT_EQ (staticTv->calculateVoiceStartValue (note), c.staticValueAfter);
        EXPECT_EQ (staticTv->getConnectionString(), c.staticValueAfter == 1.0f ? juce::String() : containerId + ":LFO");
        EXPECT_EQ (env->isConnected(), ! c.envelopeGoes);
        // The asking event has velocity 1, so 100 / 127 comes from the record of note 40 in the
        // container that stays.
        EXPECT_FLOAT_EQ (lasting->calculateVoiceStartValue (note), 100.0f / 127.0f);
        EXPECT_EQ (lasting->getConnectionString(), "Global:Velocity");
    }
}

// A builder deletes a global modulator's source, or the container holding it, on its thread
// while another thread asks for the connection text: once the deletion began the text names
// neither, where it named a module being destroyed.
TEST_F (GlobalModulatorsTest, TheConnectionTextReadWhileABuilderDeletesItsSourceOrContainerNamesNothing)
{
    const struct
    {
        const char* name;
        bool wholeContainer;
    } cases[] = {
        { "the source", false },
        { "the container", true },
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const juce::String containerId ("Going" + juce::String (i));

        auto* going = addSynth (*mc.chain, SynthTypeIds::GlobalModulatorContainer, containerId, synth);
        auto watch = std::make_shared<DestructionWatch>();
        auto* source = new WatchedLevel (&mc, "LFO", watch);
        ASSERT_TRUE (going->getGainChain().getHandler()->add (source, nullptr));
        auto* g = addModulator<GlobalStaticTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalStaticTimeVariantModulator, "C" + juce::String (i));
        ASSERT_TRUE (g->connect (containerId + ":LFO"));
        ASSERT_EQ (g->getConnectionString(), containerId + ":LFO");

        std::atomic<bool> read { false };
        // Holds the destructor open until the main thread has read the text. At most 10000 sleeps
        // of a millisecond keep a missed signal from blocking the builder for good.
        watch->whileDestroyed = [&] {
            for (int k = 0; k < 10000 && ! read.load(); ++k)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };

        std::thread builder ([&] {
            if (c.wholeContainer)
                mc.chain->getHandler()->remove (going, true);
            else
                going->getGainChain().getHandler()->remove (source, true);
        });

        for (int k = 0; k < 10000 && ! watch->destroying.load(); ++k)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const bool began = watch->destroying.load();
        const auto whileDestroyed = began ? g->getConnectionString() : juce::String ("not begun");
        read = true;
        // The join comes before the next ASSERT, since that returns from the test on failure, and
        // destroying a thread that is still joinable ends the program.
        builder.join();
        ASSERT_TRUE (began);

        EXPECT_EQ (whileDestroyed, juce::String()) << "the text named a module being destroyed";
        EXPECT_EQ (g->getConnectionString(), juce::String());
    }
}

namespace
{
// Counts the structure notices a module sends its editors.
struct StructureNotices : public Processor::OtherListener
{
    using OtherListener::OtherListener;
    void otherChange (Processor*) override { ++heard; }
    int heard = 0;
};
} // namespace

// A global modulator follows its connection by name: a container or source made after it, or
// made again under the same name after the one it read went, is connected as it joins the tree,
// the waiting text is kept in what the modulator saves meanwhile, and the modulator hears the
// changes of the container it reads though that container came after it.
TEST_F (GlobalModulatorsTest, AConnectionWaitsForItsContainerAndSourceAndFollowsThemWhenTheyAreMadeAgain)
{
    enum class Before
    {
        nothingMadeYet,
        containerRemoved,
        sourceRemoved
    };

    const struct
    {
        const char* name;
        Before before;
    } cases[] = {
        { "a container made after the modulator", Before::nothingMadeYet },
        { "the container removed and made again", Before::containerRemoved },
        { "the source removed and made again", Before::sourceRemoved },
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto containerId = "C" + juce::String (i), text = containerId + ":LFO";

        const auto makeContainer = [&] { return addSynth (*mc.chain, SynthTypeIds::GlobalModulatorContainer, containerId, synth); };
        const auto makeSource = [&] (ModulatorSynth& owner) {
            auto* lfoSource = new TestLevelModulator (&mc, "LFO", Modulation::GainMode);
            EXPECT_TRUE (owner.getGainChain().getHandler()->add (lfoSource, nullptr));
            return lfoSource;
        };

        ModulatorSynth* first = c.before == Before::nothingMadeYet ? nullptr : makeContainer();
        TestLevelModulator* firstSource = first != nullptr ? makeSource (*first) : nullptr;

        auto* g = addModulator<GlobalTimeVariantModulator> (gain(), ModulatorTypeIds::GlobalTimeVariantModulator, "G" + juce::String (i));

        if (c.before == Before::nothingMadeYet)
        {
            // connect() does not keep a text whose container is missing, so the waiting connection
            // is brought in through the saved state.
            auto tree = g->exportAsValueTree();
            tree.setProperty ("Connection", text, nullptr);
            g->restoreFromValueTree (tree);
        }
        else
        {
            ASSERT_TRUE (g->connect (text));

            // Deletes either the container with its source or the source alone. In the first case
            // both pointers dangle from here on; in the second the container is used again below.
            if (c.before == Before::containerRemoved)
                mc.chain->getHandler()->remove (first, true);
            else
                first->getGainChain().getHandler()->remove (firstSource, true);
        }

        EXPECT_FALSE (g->isConnected());
        EXPECT_EQ (g->exportAsValueTree()["Connection"].toString(), text) << "the waiting connection was lost";

        // A container without the named source must not count as a connection yet, so the state is
        // checked between the two steps.
        auto* madeAgain = c.before == Before::sourceRemoved ? first : makeContainer();
        EXPECT_FALSE (g->isConnected());
        auto* source = makeSource (*madeAgain);

        // No message loop runs between adding the source and this check, so the connection has to
        // be made while the source joins the tree.
        EXPECT_TRUE (g->isConnected());
        EXPECT_EQ (g->getConnectedContainer(), madeAgain);
        EXPECT_EQ (g->getOriginalModulator(), source);
        EXPECT_EQ (g->getConnectionString(), text);
        EXPECT_EQ (g->getPendingConnection(), "");

        StructureNotices notices (g, 0);
        // Another member changes the container's chain without touching the connected source. The
        // listener hangs on the modulator, so it hears of this only if the modulator passes on its
        // container's notice.
        ASSERT_TRUE (madeAgain->getGainChain().getHandler()->add (new TestLevelModulator (&mc, "Other", Modulation::GainMode), nullptr));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return notices.heard > 0; })) << "the modulator did not hear its container's chain change";
    }
}

namespace
{
/** Holds the message thread inside an armed retry of the waiting connection, where it reads the text. */
struct HeldInItsRetry : public GlobalTimeVariantModulator
{
    HeldInItsRetry (MainController& mc, brindle::test::MessageThreadLatch& l)
        : Modulation (Modulation::GainMode), GlobalTimeVariantModulator (&mc, "Held", Modulation::GainMode), latch (&l)
    {
    }

    // The most derived class, as each module class does.
    ~HeldInItsRetry() override { stopRetries(); }

    juce::String getPendingConnection() const override
    {
        // Read before the deletion starts: this part goes first.
        auto* l = latch;
        l->hold();
        return GlobalTimeVariantModulator::getPendingConnection();
    }

    // Not owned; the latch has to outlive the module.
    brindle::test::MessageThreadLatch* latch;
};
} // namespace

// A builder prepares a module whose connection waits and deletes it on its thread while the
// message thread retries that connection: the retry finds the module whole.
TEST_F (GlobalModulatorsTest, AModuleDeletedOnABuildersThreadWhileItsConnectionIsRetriedIsFoundWhole)
{
    // How the two threads meet differs from run to run, so the deletion is tried ten times.
    for (int i = 0; i < 10; ++i)
    {
        // Declared before the module, so it is destroyed after it.
        brindle::test::MessageThreadLatch latch;
        auto held = std::make_unique<HeldInItsRetry> (mc, latch);
        // No container "Later" exists here, so the connection keeps waiting and the preparation
        // has something to retry.
        held->setPendingConnection ("Later:LFO");

        // The first function arms the retry and the second deletes the module while the message
        // thread is held inside it. The module is in no chain, so the unique_ptr's reset is what
        // destroys it.
        EXPECT_TRUE (latch.deleteWhileHeld ([&] { held->prepareToPlay (sampleRate, blockSize); }, [&] { held.reset(); }));
    }
}
