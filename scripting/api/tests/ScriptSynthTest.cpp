/*
 * Checks that a script synthesiser hosting a patchgraph network starts, sustains and ends its
 * voices correctly, also with a voice killer in its modulator chains. The tests restore a network
 * into the synthesiser, usually prepare it, queue events on the controller and then render blocks,
 * since a queued event takes effect in the next rendered block. Voice ends run from the network's
 * poly handler to the registered voice killer, which releases the voice so that the synthesiser
 * can drop it while rendering. Further tests cover attribute indexing, rendering while another
 * thread sets parameters, and the modulation and fade values that nodes read per voice.
 */
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/VoiceNetworkSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptPolyphonicEffect.h"
#include "scripting/api/JavascriptSynthesiser.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "patchgraph/nodes/core/ModulationBridges.h"
#include "scripting/api/PatchgraphVoiceKiller.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
using Entry = VoiceProbe::Entry;

// The synthesiser starts without a network or killer. A test adds what it needs and calls
// prepareToPlay afterwards when it needs the two connected at once.
class ScriptSynthTest : public ScriptChainTest
{
protected:
    ScriptSynthTest()
    {
        VoiceProbeFactory::install();
        synth = addTo<JavascriptSynthesiser> (*mc.chain, SynthTypeIds::ScriptSynth, "ss");
    }

    PatchgraphVoiceKiller* addKiller (ModulatorChain& chain, const juce::String& id)
    {
        return addTo<PatchgraphVoiceKiller> (chain, ModulatorTypeIds::PatchgraphVoiceKiller, id);
    }

    // One host block of silence through the instance; the peak of its first channel.
    float renderPeak()
    {
        // Cleared first, so that a peak can't be left over from the block before.
        hostAudio.clear();
        renderHostBlock();
        return hostAudio.getMagnitude (0, 0, blockSize);
    }

    // Only queues the event; nothing happens until the next renderPeak(). Every call uses note 60
    // on channel 1, so the event id is what ties a note-off or a fade to its note-on.
    void play (NorvoEvent::Type type, int eventId)
    {
        NorvoEvent e (type, 60, type == NorvoEvent::Type::NoteOn ? 100 : 0, 1);
        e.setEventId ((juce::uint16) eventId);
        mc.addEventToNextBlock (e);
    }

    JavascriptSynthesiser* synth = nullptr;
    // Gathers what the probe nodes record, read back by kind through VoiceProbe::entries().
    // Entries pile up over a test, so clear them before counting those of a single step.
    ScopedVoiceLog log;
};

TEST_F (ScriptSynthTest, AVoiceKillerKeepsAVoiceSoundingPastItsNoteOffUntilTheNetworkEndsIt)
{
    ASSERT_NE (synth, nullptr);
    restoreWithNetwork (*synth, VoiceProbeFactory::network (false, 0.5));
    auto* killer = addKiller (synth->getGainChain(), "killer");
    // Must follow addKiller(): preparing connects the killer right away, where otherwise it would
    // connect by itself only after a delay, on the message loop.
    synth->prepareToPlay (44100.0, blockSize);

    auto* n = synth->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (synth->getVoiceResetter(), killer) << "the preparation registers the first killer of the gain chain";
    EXPECT_EQ (n->getPolyHandler()->getVoiceResetter(), killer);

    play (NorvoEvent::Type::NoteOn, 1);
    EXPECT_GT (renderPeak(), 0.1f);

    const auto blocks = VoiceProbe::entries (Entry::Block);
    ASSERT_FALSE (blocks.empty());
    // The index under which the network rendered the note. It is compared with the note-off's
    // voice below and then handed to the resetter, so that exactly this voice is ended.
    const auto voice = blocks.back().voice;
    EXPECT_GE (voice, 0);
    EXPECT_EQ (synth->getNumListedVoices(), 1);
    EXPECT_EQ (killer->getNumActiveVoices(), 1);

    // The note-off reaches the voice's network state, and the voice sounds on.
    log.entries.clear();
    play (NorvoEvent::Type::NoteOff, 1);
    EXPECT_GT (renderPeak(), 0.1f);
    // One entry, because the log was emptied after the note-on had been recorded.
    ASSERT_EQ (VoiceProbe::entries (Entry::Event).size(), 1u);
    EXPECT_EQ (VoiceProbe::entries (Entry::Event)[0].voice, voice);
    EXPECT_EQ (synth->getNumActiveVoices(), 1);

    // A voice-ending node reports the voice: the generator resets it.
    n->getPolyHandler()->getVoiceResetter()->onVoiceReset (false, voice);
    // The reset is followed by a rendered block before the counts are read, as the synthesiser
    // lets go of the voice while rendering. This block's own peak is not judged; the next one has
    // to be silent.
    renderPeak();
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
    EXPECT_EQ (synth->getNumListedVoices(), 0);
    EXPECT_FLOAT_EQ (renderPeak(), 0.0f);
}

TEST_F (ScriptSynthTest, AVoiceKillerConnectsItselfThreeHundredMillisecondsAfterItsCreation)
{
    restoreWithNetwork (*synth, VoiceProbeFactory::network());
    ASSERT_EQ (synth->getVoiceResetter(), nullptr);

    // Taken before the killers are created, so the measured span can't come out shorter than their
    // real wait.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto* killer = addKiller (synth->getGainChain(), "killer");
    auto* pitchKiller = addKiller (synth->getPitchChain(), "pitchKiller");
    EXPECT_FALSE (killer->isConnected());

    // Waits for both killers. If it waited for the gain chain's alone, the check on the registered
    // resetter could pass merely because the pitch chain's killer had not connected yet.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return killer->isConnected() && pitchKiller->isConnected(); }, 5000));
    // The bound sits 10 ms below the nominal 300 ms to allow for timer tolerance.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 290.0);
    EXPECT_EQ (synth->getVoiceResetter(), killer) << "only the gain chain's killer is registered";
    EXPECT_EQ (synth->getActiveNetwork()->getPolyHandler()->getVoiceResetter(), killer);
}

TEST_F (ScriptSynthTest, ARemovedVoiceKillerLeavesNoNetworkPointingAtIt)
{
    restoreWithNetwork (*synth, VoiceProbeFactory::network());
    auto* killer = addKiller (synth->getGainChain(), "killer");
    synth->prepareToPlay (44100.0, blockSize);
    auto* handler = synth->getActiveNetwork()->getPolyHandler();
    ASSERT_EQ (handler->getVoiceResetter(), killer);

    // From here on the killer pointer must not be used; the checks go through the handler and the
    // synthesiser, which both outlive it.
    synth->getGainChain().getHandler()->remove (killer);
    EXPECT_EQ (handler->getVoiceResetter(), nullptr);
    EXPECT_EQ (synth->getVoiceResetter(), nullptr);
}

TEST_F (ScriptSynthTest, TheKillerEndsVoicesOnlyWhenTheNetworkReportsThem)
{
    // No network and no rendering here: the killer's voice calls are made by hand. A started voice
    // gets 1.0, the neutral gain, so the killer does not alter the level.
    auto* killer = addKiller (synth->getGainChain(), "killer");

    for (auto v : { 0, 1, 2 })
        EXPECT_FLOAT_EQ (killer->startVoice (v), 1.0f);

    killer->stopVoice (1);
    EXPECT_TRUE (killer->isPlaying (1)) << "a note-off does not release the voice";
    EXPECT_EQ (killer->getNumActiveVoices(), 3);

    killer->onVoiceReset (false, 1);
    EXPECT_FALSE (killer->isPlaying (1));
    EXPECT_EQ (killer->getNumActiveVoices(), 2);

    // With the first argument true, all voices end and the index does not matter: voice 5 was
    // never started, yet the count drops from 2 to 0.
    killer->onVoiceReset (true, 5);
    EXPECT_EQ (killer->getNumActiveVoices(), 0);
}

TEST_F (ScriptSynthTest, AVoiceWithoutANetworkRendersSilenceNotItsLastBlock)
{
    restoreWithNetwork (*synth, VoiceProbeFactory::network());

    play (NorvoEvent::Type::NoteOn, 1);
    EXPECT_GT (renderPeak(), 0.1f);
    ASSERT_EQ (synth->getNumActiveVoices(), 1);

    // Taken away while the note is held, with no note-off. A voice buffer that was not cleared
    // would repeat the block rendered above.
    synth->setActiveNetwork (nullptr);
    EXPECT_FLOAT_EQ (renderPeak(), 0.0f);
    EXPECT_EQ (synth->getNumActiveVoices(), 1) << "the voice still plays, silently";
}

TEST_F (ScriptSynthTest, ParameterLookUpsAnswerTheAttributeIndex)
{
    // This network brings one parameter, "Value". The synthesiser's own attributes take indices 0
    // to 3, so the network's parameter follows at 4 and the total is 5.
    restoreWithNetwork (*synth, VoiceProbeFactory::network (true));

    EXPECT_EQ (synth->getNumAttributes(), 5);
    EXPECT_EQ (synth->getNumParameters(), 5);
    EXPECT_EQ (synth->getParameterIndexForIdentifier ("Value"), 4);
    EXPECT_EQ (synth->getParameterIndexForIdentifier ("Gain"), 0);
    EXPECT_EQ (synth->getParameterIndexForIdentifier ("Missing"), -1);
    EXPECT_EQ (synth->getIdentifierForParameterIndex (4).toString(), "Value");
    // Goes by name to index to value, which shows that the looked-up index is the one
    // getAttribute() takes. The next check shows that a built-in attribute still answers beside
    // the network's.
    EXPECT_FLOAT_EQ (synth->getAttribute (synth->getParameterIndexForIdentifier ("Value")), 0.5f);
    EXPECT_FLOAT_EQ (synth->getAttribute (ModulatorSynth::Gain), 1.0f);

    EXPECT_EQ (synth->getNumChildProcessors(), 6);
    EXPECT_EQ (synth->getChildProcessor (JavascriptSynthesiser::Extra2Chain)->getId(), "Extra2");
}

TEST_F (ScriptSynthTest, VoicesRenderAndEndWhileAnotherThreadSetsTheNetworkAndAllocateNothing)
{
    restoreWithNetwork (*synth, VoiceProbeFactory::network (true, 0.5));
    auto* fx = addTo<JavascriptPolyphonicEffect> (synth->getEffectChain(), EffectTypeIds::PolyScriptFX, "poly");
    restoreWithNetwork (*fx, VoiceProbeFactory::network (false, 0.5));
    auto* killer = addKiller (synth->getGainChain(), "killer");
    synth->prepareToPlay (44100.0, blockSize);
    // Fetched before the thread starts, so the audio thread does not have to walk through the
    // network to find it.
    auto* resetter = synth->getActiveNetwork()->getPolyHandler()->getVoiceResetter();
    ASSERT_EQ (resetter, killer);
    VoiceProbe::log = nullptr; // the probe logs into a vector, which would allocate

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, allocations { 0 }, soundingBlocks { 0 };

    std::thread audioThread ([&] {
        juce::AudioSampleBuffer block (2, blockSize);
        juce::MidiBuffer midi;

        // Runs until it is told to stop, but for at least 40 blocks, even if the loop on the main
        // thread is over before the first block.
        for (int i = 0; ! stop.load() || i < 40; ++i)
        {
            // Between blocks, on the audio thread itself.
            mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, (juce::uint8) (60 + i % 12), 100, 1));
            // Releases the note started six blocks earlier: block 6 starts note 66 and ends note
            // 60 from block 0. In the first six blocks the note-off meets no playing note.
            mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOff, (juce::uint8) (60 + (i + 6) % 12), 0, 1));
            block.clear();

            // Counts only the rendering and the voice reset; queueing the events stays outside.
            // Blocks 0, 8, 16 and so on reset all voices, the others the single index i % 16,
            // whether or not that voice is playing.
            allocations += countAllocations ([&] {
                mc.processBlockInChunks (block, midi);

                // The network ends a voice now and then, as a voice-ending node would.
                resetter->onVoiceReset (i % 8 == 0, i % 16);
            });

            soundingBlocks += block.getMagnitude (0, 0, blockSize) > 0.1f ? 1 : 0;
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 500; ++i)
    {
        // Index 4 is the network's "Value" parameter, swept from 0.0 to 0.9 while blocks render.
        // The killer's count is read just to overlap with the audio thread, so its result is
        // dropped.
        synth->setAttribute (4, (float) (i % 10) * 0.1f, juce::dontSendNotification);
        killer->getNumActiveVoices();
    }

    stop.store (true);
    audioThread.join();

    EXPECT_EQ (allocations.load(), 0);
    // Without sounding blocks, the allocation count of zero would prove nothing.
    EXPECT_GT (soundingBlocks.load(), 0);
    // A bound rather than exact numbers, since how many voices remain depends on the timing of the
    // threads.
    EXPECT_LE (synth->getNumListedVoices(), synth->getNumActiveVoices());
}

// A network of the library's silent killer in a script synthesiser with a voice killer: a held
// voice lives on through silence, and the first quiet block after its note-off ends it.
TEST_F (ScriptSynthTest, TheSilentKillerEndsAReleasedVoiceOnItsFirstQuietBlock)
{
    namespace pgt = patchgraph::test;
    patchgraph::nodes::installFactories();
    VoiceProbeFactory::install();
    // Two different things are called "killer" here: this node inside the network, which reports
    // the voice, and the modulator in the gain chain, which releases it.
    restoreWithNetwork (*synth, pgt::makeNetworkTree ("voices", pgt::makeChain ("voices", { pgt::makeNode ("envelope.silent_killer", "killer") })));
    auto* killer = addKiller (synth->getGainChain(), "killer");
    synth->prepareToPlay (44100.0, blockSize);
    ASSERT_NE (synth->getActiveNetwork(), nullptr);
    ASSERT_NE (synth->getActiveNetwork()->getNodeWithId ("killer"), nullptr);

    play (NorvoEvent::Type::NoteOn, 1);
    renderPeak();
    renderPeak();
    EXPECT_EQ (synth->getNumActiveVoices(), 1) << "a held voice is never ended";
    EXPECT_EQ (killer->getNumActiveVoices(), 1);

    // Nothing is checked between the two blocks after the note-off, so the voice has to be gone
    // after the second.
    play (NorvoEvent::Type::NoteOff, 1);
    renderPeak();
    renderPeak();
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
    EXPECT_EQ (killer->getNumActiveVoices(), 0);
}

// The extra-modulation node in the synthesiser it is made for: no error, and the rendered
// voice reads the neutral value of the empty "Extra 1" chain.
TEST_F (ScriptSynthTest, ExtraModulationReadsTheSynthesisersExtraChainForTheRenderedVoice)
{
    namespace pgt = patchgraph::test;
    patchgraph::nodes::installFactories();
    VoiceProbeFactory::install();
    restoreWithNetwork (*synth, pgt::makeNetworkTree ("voices", pgt::makeChain ("voices", { pgt::makeNode ("core.extra_mod", "extra") })));
    synth->prepareToPlay (44100.0, blockSize);

    auto* n = synth->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    auto* node = n->getNodeWithId ("extra");
    ASSERT_NE (node, nullptr);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isEmpty()) << n->getErrorHandler().getErrorMessage (node);

    // The static_cast checks nothing at run time. It holds because the node was made from the id
    // "core.extra_mod"; change both together.
    auto& extra = *static_cast<patchgraph::core::extra_mod*> (dynamic_cast<patchgraph::WrapperNode*> (node)->getWrappedObject());
    EXPECT_TRUE (extra.isConnected());
    // Counted from zero after gain (0) and pitch (1), so 2 is "Extra 1".
    EXPECT_EQ (extra.getChainIndex(), 2);

    play (NorvoEvent::Type::NoteOn, 1);
    renderPeak();
    EXPECT_EQ (extra.getVoiceValue (0), 1.0f);
}

// A reset of the extra-modulation node reads the chain where the latest voice started in the
// block, not at its start.
TEST_F (ScriptSynthTest, AResetOfExtraModulationReadsTheChainWhereTheLatestVoiceStarted)
{
    namespace pgt = patchgraph::test;
    patchgraph::nodes::installFactories();
    restoreWithNetwork (*synth, pgt::makeNetworkTree ("voices", pgt::makeChain ("voices", { pgt::makeNode ("core.extra_mod", "extra") })));
    auto* chain = dynamic_cast<ModulatorChain*> (synth->getChildProcessor (JavascriptSynthesiser::Extra1Chain));
    ASSERT_NE (chain, nullptr);
    // The LFO makes the chain's values change within a block. It has to be in place before
    // prepareToPlay().
    ASSERT_NE (addTo<Modulator> (*chain, ModulatorTypeIds::LFO, "lfo"), nullptr);
    synth->prepareToPlay (44100.0, blockSize);

    auto* node = synth->getActiveNetwork()->getNodeWithId ("extra");
    ASSERT_NE (node, nullptr);
    auto& extra = *static_cast<patchgraph::core::extra_mod*> (dynamic_cast<patchgraph::WrapperNode*> (node)->getWrappedObject());

    // Starting the note in mid-block gives its first sample another chain value than sample 0 has.
    const int offset = blockSize / 2;
    NorvoEvent on (NorvoEvent::Type::NoteOn, 60, 100, 1);
    on.setEventId (1);
    on.setTimeStamp (offset);
    mc.addEventToNextBlock (on);
    renderPeak();

    // The records run gain, pitch, "Extra 1", "Extra 2".
    const auto* values = synth->getModulationRecords()[2].getValues();
    ASSERT_NE (values, nullptr);
    // If both values were equal, the final check could not tell the voice's start from the block's
    // start.
    ASSERT_NE (values[offset], values[0]);
    // Called between blocks, while no voice is being rendered, so the node has to fall back on the
    // latest started voice.
    extra.reset();
    EXPECT_EQ (extra.getVoiceValue (0), values[offset]);
}
// A pitch fade of a playing note reaches the voice's pitch factors, which the pitch node reads:
// on a pitch chain with no modulators the factors are the fade's alone.
TEST_F (ScriptSynthTest, APitchFadeMovesThePitchTheVoiceAndThePitchNodeRead)
{
    namespace pgt = patchgraph::test;
    patchgraph::nodes::installFactories();

    // The expected factor is 2^(semitones / 12 + cents / 1200): 12 semitones give 2, -12 give 0.5,
    // and 50 cents give about 1.0293. The last row fades id 2, which no note has, so the factor
    // stays 1.
    struct Case
    {
        int fadeEventId, fadeMs, semitones, cents;
        float expectedFactor;
    } cases[] = { { 1, 0, 12, 0, 2.0f }, { 1, 1, -12, 0, 0.5f }, { 1, 0, 0, 50, std::pow (2.0f, 0.5f / 12.0f) }, { 2, 0, 12, 0, 1.0f } };

    restoreWithNetwork (*synth, pgt::makeNetworkTree ("voices", pgt::makeChain ("voices", { pgt::makeNode ("core.pitch_mod", "pitch") })));
    synth->prepareToPlay (44100.0, blockSize);
    auto* node = synth->getActiveNetwork()->getNodeWithId ("pitch");
    ASSERT_NE (node, nullptr);
    auto& pitch = *static_cast<patchgraph::core::pitch_mod*> (dynamic_cast<patchgraph::WrapperNode*> (node)->getWrappedObject());

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("fade of " + juce::String (c.semitones) + " semitones " + juce::String (c.cents) + " cents for id " + juce::String (c.fadeEventId));
        play (NorvoEvent::Type::NoteOn, 1);
        renderPeak();
        // Also shows that the fade of the previous case did not carry over into the new voice.
        EXPECT_FLOAT_EQ (pitch.getVoiceValue (0), 1.0f);

        NorvoEvent fade (NorvoEvent::Type::PitchFade, 0, 0, 1);
        fade.setFadeTime (c.fadeMs);
        fade.setCoarseDetune (c.semitones);
        fade.setFineDetune (c.cents);
        fade.setEventId ((juce::uint16) c.fadeEventId);
        mc.addEventToNextBlock (fade);
        // The first block takes in the fade, the second is rendered with its result. The longest
        // fade here, 1 ms, lasts about 44 samples.
        renderPeak();
        renderPeak();

        EXPECT_NEAR (pitch.getVoiceValue (0), c.expectedFactor, 1.0e-4f);
        // The exact float comparison is sound because the row without an effect holds the literal
        // 1.0f.
        EXPECT_EQ (synth->arePitchValuesInScratch(), c.expectedFactor != 1.0f);
        // The values may be null, in which case the node's value above is the only one compared.
        if (const auto* values = synth->getVoicePitchValues(); values != nullptr)
        {
            EXPECT_NEAR (values[0], c.expectedFactor, 1.0e-4f);
        }

        // The note never gets a note-off, so it is ended here. Voices end while rendering, hence
        // the loop, capped at 100 blocks. The next case reads voice 0 again and therefore needs
        // every voice free.
        synth->killAllVoices();
        for (int i = 0; i < 100 && synth->getNumActiveVoices() > 0; ++i)
            renderPeak();
        ASSERT_EQ (synth->getNumActiveVoices(), 0);
    }
}
// A volume fade of a playing note moves that voice's gain to the fade's target in decibels (at
// most +36 dB), geometrically over the fade time; a fade of another id leaves the voice alone.
TEST_F (ScriptSynthTest, AVolumeFadeMovesTheGainOfItsVoiceToTheTarget)
{
    // Gains are 10^(dB / 20): -6 dB gives about 0.501, -20 dB gives 0.1, and the request for 100
    // dB ends at 36 dB, about 63.1. The -100 dB row spells out 1.0e-5f because JUCE's
    // decibelsToGain() returns 0 at its default floor of -100 dB.
    struct Case
    {
        int fadeEventId, fadeMs, targetDb;
        float expectedGain;
    } cases[] = { { 1, 0, -6, juce::Decibels::decibelsToGain (-6.0f) },
                  { 1, 200, -20, 0.1f },
                  { 1, 0, -100, 1.0e-5f },
                  { 1, 0, 100, juce::Decibels::decibelsToGain (36.0f) },
                  { 2, 0, -6, 1.0f } };

    restoreWithNetwork (*synth, VoiceProbeFactory::network (false, 0.5));
    synth->prepareToPlay (44100.0, blockSize);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("fade to " + juce::String (c.targetDb) + " dB in " + juce::String (c.fadeMs) + " ms for id " + juce::String (c.fadeEventId));
        play (NorvoEvent::Type::NoteOn, 1);
        renderPeak();
        // The second block is the reference, so the block in which the note starts does not count.
        // Later peaks are divided by it, which is why it must be well above zero.
        const auto before = renderPeak();
        ASSERT_GT (before, 0.1f);

        NorvoEvent fade (NorvoEvent::Type::VolumeFade, 0, 0, 1);
        fade.setFadeTime (c.fadeMs);
        fade.setGain (c.targetDb);
        fade.setEventId ((juce::uint16) c.fadeEventId);
        mc.addEventToNextBlock (fade);

        // Half way through a timed fade the gain lies between its start and its target.
        if (c.fadeMs > 0)
        {
            // Half the fade in whole blocks: 200 ms give 4410 samples, which would be 8 blocks of
            // 512. A geometric fade to 0.1 is then near sqrt(0.1), about 0.32, well within the
            // limits of 0.11 and 0.9 below.
            const auto halfWay = (int) (c.fadeMs * 0.0005 * 44100.0 / blockSize);

            for (int i = 0; i < halfWay; ++i)
                renderPeak();

            const auto middle = renderPeak() / before;
            EXPECT_LT (middle, 0.9f);
            EXPECT_GT (middle, c.expectedGain * 1.1f);
        }

        // Renders the full fade length plus two blocks on top of those already rendered, so the
        // target has been reached. An untimed fade gets just the two.
        for (int i = 0; i < 2 + (int) (c.fadeMs * 0.001 * 44100.0 / blockSize); ++i)
            renderPeak();

        // The tolerance is 0.1 % of the target plus a small absolute part, which keeps the
        // comparison workable for a target as low as 1.0e-5.
        EXPECT_NEAR (renderPeak() / before, c.expectedGain, c.expectedGain * 1.0e-3f + 1.0e-6f);

        // The next case needs a fresh voice at its normal level; one still faded to -100 dB would
        // spoil the reference peak.
        synth->killAllVoices();
        for (int i = 0; i < 100 && synth->getNumActiveVoices() > 0; ++i)
            renderPeak();
        ASSERT_EQ (synth->getNumActiveVoices(), 0);
    }
}
} // namespace norvo::test
