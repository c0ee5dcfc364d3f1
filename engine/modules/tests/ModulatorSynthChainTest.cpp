/*
 * Renders a master synth chain block by block and checks the audio, the voice counts, the events
 * its MIDI processors see and the value trees it saves. Most tests share a fixture that prepares a
 * controller, queues events, renders on a worker thread and then reads state back from the chain.
 * A queued event acts in the block rendered next, so the order of queueing and rendering decides
 * each expected count. Kills also run on the worker thread, while modules are added and attributes
 * set from the test's own thread. The remaining tests build their own controllers or call
 * calculations, constraints and bank reading directly.
 */
#include "engine/modules/tests/SynthTestSupport.h"

#include "base/TextCipher.h"
#include "engine/core/controller/TempoListener.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"
#include "engine/modules/synths/SynthGroupFXConstrainer.h"
#include "engine/modules/synths/WavetableSynth.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
// The sample positions, block numbers and fade lengths expected below are worked out from this
// rate and the block size; one block lasts about 11.6 ms.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// GoogleTest builds the fixture anew for each test, so voices, added modules and clock state do
// not carry over from one to the next.
class MasterChainTest : public ::testing::Test
{
protected:
    // Rate and block size are set before a test body starts, so modules added there join a chain
    // that is already prepared.
    MasterChainTest() { mc.prepareToPlay (sampleRate, blockSize); }

    ModulatorSynthChain& chain() { return *mc.chain; }

    // Renders one host block on the instance's audio thread.
    void render (juce::AudioSampleBuffer& b)
    {
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });
    }

    // The buffer goes in cleared, so whatever comes back was made by the chain and is not host
    // audio passed through.
    juce::AudioSampleBuffer renderSilence()
    {
        juce::AudioSampleBuffer b (2, blockSize);
        b.clear();
        render (b);
        return b;
    }

    WavetableSynth& addWavetableSynth()
    {
        auto* synth = addSineSynth (chain(), "Wavetable");
        // ASSERT_NE cannot be used in a function that returns a value, so the check is an
        // EXPECT_NE.
        EXPECT_NE (synth, nullptr);
        return *synth;
    }

    // The position is a sample offset into the next rendered block. Value 100 and channel 1 are
    // fixed; tests that need another channel build the event themselves.
    void queueEvent (NorvoEvent::Type type, int note, int position = 0)
    {
        NorvoEvent e (type, (juce::uint8) note, 100, 1);
        e.setTimeStamp (position);
        mc.addEventToNextBlock (e);
    }

    // Members are destroyed in reverse order, so the worker thread declared after the controller
    // goes first, while the controller it renders still exists.
    SynthTestController mc;
    WorkerThread audio;
};
} // namespace

TEST_F (MasterChainTest, HoldsItsFourInternalChainsAndPassesHostAudioUnchanged)
{
    auto& c = chain();
    EXPECT_EQ (c.getId(), "Master Chain");
    EXPECT_EQ (c.getType(), juce::Identifier ("SynthChain"));
    // The internal chains take child indices 0 to 3. Index 4 is therefore null here and is where
    // the first added sound generator appears in the later tests.
    ASSERT_EQ (c.getNumInternalChains(), 4);
    ASSERT_EQ (c.getNumChildProcessors(), 4);
    EXPECT_EQ (c.getChildProcessor (0)->getId(), "Midi Processor");
    EXPECT_NE (dynamic_cast<ModulatorChain*> (c.getChildProcessor (1)), nullptr);
    EXPECT_EQ (dynamic_cast<ModulatorChain*> (c.getChildProcessor (2))->getMode(), Modulation::PitchMode);
    EXPECT_EQ (c.getChildProcessor (3)->getId(), "FX");
    EXPECT_EQ (c.getChildProcessor (4), nullptr);
    EXPECT_EQ (c.getChildProcessor (0)->getParentProcessor(), &c);
    EXPECT_EQ (c.getChildProcessor (1)->getParentProcessor(), &c);
    EXPECT_EQ (dynamic_cast<EffectProcessorChainFactoryType*> (c.getEffectChain().getFactoryType())->getNumVoices(), 256);
    EXPECT_TRUE (c.getEffectChain().isForcedMonophonic());
    EXPECT_EQ (c.getSampleRate(), sampleRate);
    EXPECT_EQ (c.getLargestBlockSize(), blockSize);

    juce::AudioSampleBuffer b (2, blockSize);
    // The fixed seed gives the same noise on each run; nextFloat yields 0 to 1, which is spread
    // over -1 to 1.
    juce::Random r (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (ch, i, r.nextFloat() * 2.0f - 1.0f);

    juce::AudioSampleBuffer original (b);
    render (b);

    // The comparison is exact on purpose: at default gain and centred balance the chain must not
    // change a sample even by rounding.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (b.getSample (ch, i), original.getSample (ch, i)) << ch << " " << i;

    // Among 512 random samples a peak above 0.9 is practically certain, so a lower reading would
    // mean the display missed the host audio.
    EXPECT_GT (c.getDisplayValues().outL, 0.9f);
}

TEST_F (MasterChainTest, MasterEffectsProcessTheHostAudioInPlace)
{
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (new GainEffect (&mc, 0.5f), nullptr));

    auto b = test::makeOnes (2, blockSize);
    render (b);
    // The first sample of one channel and the last of the other show that the gain covers the
    // whole block on both.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (b.getSample (1, blockSize - 1), 0.5f);

    // Without soft-bypass ramps the bypass takes effect in the next block.
    mc.setUseSoftBypassRamps (false);
    // The ramp setting is off just around this call and on again before the render, so the choice
    // between a ramp and a hard switch has to be made when setBypassed runs.
    chain().getEffectChain().getHandler()->getProcessor (0)->setBypassed (true, juce::dontSendNotification);
    mc.setUseSoftBypassRamps (true);
    b = test::makeOnes (2, blockSize);
    render (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 1.0f);

    // The chain's own gain and balance act on the host audio too.
    chain().setInternalAttribute (ModulatorSynth::Balance, 1.0f);
    b = test::makeOnes (2, blockSize);
    render (b);
    // Balance 1 is fully right: the left factor is 0 and the right one the square root of 2, about
    // 1.414. The squares of both factors sum to 2, as they do for 1 and 1 at the centre, which
    // keeps the total power equal.
    EXPECT_NEAR (b.getSample (0, 10), 0.0f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 10), std::sqrt (2.0f), 1.0e-5f);
}

TEST_F (MasterChainTest, DisplaysEachChannelsPeakAfterItsEffectsWhetherTheyRunOrNot)
{
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (new GainEffect (&mc, 0.5f), nullptr));

    // The expected peaks follow from the input below: 0.8 and 0.6 while bypassed, and half of
    // that, 0.4 and 0.3, while the gain effect runs.
    struct Case
    {
        bool effectsBypassed;
        float left, right;
    };

    // The third case repeats the first, so a display that stays on the path used during bypass is
    // noticed after switching back.
    for (const auto c : { Case { false, 0.4f, 0.3f }, Case { true, 0.8f, 0.6f }, Case { false, 0.4f, 0.3f } })
    {
        SCOPED_TRACE (c.effectsBypassed ? "bypassed" : "running");
        chain().getEffectChain().setBypassed (c.effectsBypassed, juce::dontSendNotification);

        // Two equal blocks follow each switch and the display is read after the second, which
        // leaves the first for a bypass ramp.
        for (int block = 0; block < 2; ++block)
        {
            juce::AudioSampleBuffer b (2, blockSize);
            b.clear();
            // One sample a channel is set, the right one negative: the display must take the
            // absolute value, so -0.6 at half gain reads as 0.3.
            b.setSample (0, 100, 0.8f);
            b.setSample (1, 300, -0.6f);
            render (b);
        }

        EXPECT_FLOAT_EQ (chain().getDisplayValues().outL, c.left);
        EXPECT_FLOAT_EQ (chain().getDisplayValues().outR, c.right);
    }
}

TEST_F (MasterChainTest, TailTestAnswersForRingingEffectsBypassAndSoftBypass)
{
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());

    // The handler owns the effect once it is added. The pointer stays usable for the checks below
    // because the effect is not removed.
    auto* reverb = new RingingEffect (&mc);
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (reverb, nullptr));
    // Being able to ring is not enough: the answer stays false until audio has passed through the
    // effect.
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());

    auto b = test::makeOnes (2, blockSize);
    render (b);
    EXPECT_TRUE (chain().hasActiveVoicesOrTail());

    // No render lies between the switch and the check, so the answer must follow the bypass state
    // at once rather than wait for a block.
    reverb->setBypassed (true, juce::dontSendNotification);
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());
    reverb->setBypassed (false, juce::dontSendNotification);

    // Soft bypass is a state of its own: it makes the tail test answer false although isBypassed
    // stays false too.
    chain().setSoftBypass (true);
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());
    EXPECT_FALSE (chain().isBypassed());
    chain().setSoftBypass (false);

    // A kill fades the effects out, clears their tails and fades them back in.
    audio.run ([&] { chain().killAllVoices(); });

    // Twenty blocks are 10240 samples, about 232 ms, which leaves time for the fade out, the
    // clearing and the fade back in.
    for (int i = 0; i < 20; ++i)
    {
        juce::AudioSampleBuffer silence (2, blockSize);
        silence.clear();
        render (silence);
    }

    // The effect must have been told to kill its tail; a tail that had merely been hidden by the
    // fade would still be reported by isTailing.
    EXPECT_GE (reverb->numKills, 1);
    EXPECT_FALSE (reverb->isTailing());
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());
}

TEST_F (MasterChainTest, WavetableChildPlaysTheNoteAtItsPitchAndEndsAfterNoteOff)
{
    auto& synth = addWavetableSynth();
    EXPECT_EQ (synth.getParentProcessor(), &chain());
    EXPECT_EQ (chain().getNumChildProcessors(), 5);
    EXPECT_EQ (chain().getChildProcessor (4), &synth);
    EXPECT_EQ (synth.getNumVoices(), 256);
    EXPECT_EQ (synth.getSoftVoiceLimit(), 32);

    queueEvent (NorvoEvent::Type::NoteOn, 69, 100);
    juce::AudioSampleBuffer all (2, 4 * blockSize);

    // The event goes into the first block alone, and the other three continue the same voice.
    // Joining them gives enough cycles to measure the pitch across block borders.
    for (int block = 0; block < 4; ++block)
    {
        auto b = renderSilence();

        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, block * blockSize, b, ch, 0, blockSize);
    }

    // Silence until the note's position, then A4 (440 Hz) at full scale on both channels.
    EXPECT_EQ (all.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_NEAR (all.getMagnitude (0, 100, all.getNumSamples() - 100), 1.0f, 0.01f);
    EXPECT_NEAR (all.getMagnitude (1, 100, all.getNumSamples() - 100), 1.0f, 0.01f);

    // 1948 samples at 440 Hz are about 19.4 cycles. The tolerance of 1.5 covers the incomplete
    // cycles at both ends while still catching a pitch one semitone off by little more than a
    // cycle only in part, so the note number is checked separately below.
    const double expectedCycles = (all.getNumSamples() - 100) * 440.0 / sampleRate;
    EXPECT_NEAR (countCycles (all), expectedCycles, 1.5);

    EXPECT_EQ (synth.getNumActiveVoices(), 1);
    EXPECT_EQ (chain().getNumActiveVoices(), 1);
    EXPECT_TRUE (chain().hasActiveVoicesOrTail());
    // The first note takes voice 0, and the synth must remember that voice as the one started
    // last.
    EXPECT_EQ (synth.getLastStartedVoice(), synth.getModulatorSynthVoice (0));
    EXPECT_EQ (synth.getModulatorSynthVoice (0)->getCurrentlyPlayingNote(), 69);

    // The note ends inside the block: samples before 200 still sound, yet the voice is already
    // free when the block is done. The block after it must therefore be exactly silent.
    queueEvent (NorvoEvent::Type::NoteOff, 69, 200);
    auto last = renderSilence();
    EXPECT_GT (last.getMagnitude (0, 0, 200), 0.5f);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());

    EXPECT_EQ (renderSilence().getMagnitude (0, 0, blockSize), 0.0f);
}

TEST_F (MasterChainTest, KillAllVoicesFadesOverTheKillFadeAndReportsThemStopped)
{
    auto& synth = addWavetableSynth();

    queueEvent (NorvoEvent::Type::NoteOn, 60);
    queueEvent (NorvoEvent::Type::NoteOn, 64);
    renderSilence();
    ASSERT_EQ (chain().getNumActiveVoices(), 2);

    // 20 ms at 44.1 kHz are 882 samples: after one block the voices still sound, faded.
    audio.run ([&] { chain().killAllVoices(); });
    // By a 60 dB fall over 882 samples, the level at sample 480 is down about 32.7 dB, a factor of
    // 0.023. Two full-scale voices then sum to at most 0.047, just under the limit of 0.05, while
    // the first 32 samples lose only about 2 dB.
    auto first = renderSilence();
    EXPECT_EQ (chain().getNumActiveVoices(), 2);
    EXPECT_GT (first.getMagnitude (0, 0, 32), 0.5f);
    EXPECT_LT (first.getMagnitude (0, blockSize - 32, 32), 0.05f);

    // The fade reaches its 882nd sample 370 samples into this block, so both voices are free by
    // its end.
    auto second = renderSilence();
    EXPECT_LT (second.getMagnitude (0, 0, blockSize), 0.05f);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
    EXPECT_FALSE (chain().hasActiveVoicesOrTail());

    // A kill-fade time of 0 ends the voices within the next block.
    synth.setInternalAttribute (ModulatorSynth::KillFadeTime, 0.0f);
    queueEvent (NorvoEvent::Type::NoteOn, 60);
    renderSilence();
    // calculateKillFactor gives 0 for a time of 0, so nothing of the voice is left to fade and the
    // whole block is compared with exact silence.
    audio.run ([&] { chain().killAllVoices(); });
    EXPECT_EQ (renderSilence().getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
}

TEST_F (MasterChainTest, VoiceEffectsFollowEachVoiceRetriggeredNotesAreKilledAndTheOldestVoiceIsStolen)
{
    auto& synth = addWavetableSynth();
    auto* fx = new HalfVoiceEffect (&mc);
    ASSERT_TRUE (synth.getEffectChain().getHandler()->add (fx, nullptr));

    queueEvent (NorvoEvent::Type::NoteOn, 69);
    // The same sine reaches 1.0 without an effect, so 0.5 shows that the effect in the synth's own
    // chain worked on the voice.
    EXPECT_NEAR (renderSilence().getMagnitude (0, 0, blockSize), 0.5f, 0.01f);
    EXPECT_EQ (fx->numStarts, 1);

    queueEvent (NorvoEvent::Type::NoteOff, 69);
    renderSilence();
    // One note must lead to exactly one stop and one reset; the counters follow the life of the
    // voice and not the number of blocks.
    EXPECT_EQ (fx->numStops, 1);
    EXPECT_EQ (fx->numResets, 1);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);

    // With the flag set, a second note-on of a playing note ends the first voice by the kill fade.
    synth.setKillRetriggeredNote (true);
    queueEvent (NorvoEvent::Type::NoteOn, 60);
    renderSilence();
    queueEvent (NorvoEvent::Type::NoteOn, 60);
    renderSilence();
    // The second note plays in voice 1 while voice 0 is still fading, since 882 samples do not fit
    // in one block. The next render completes the fade, after which one voice remains.
    EXPECT_TRUE (synth.getModulatorSynthVoice (0)->isKilled());
    EXPECT_FALSE (synth.getModulatorSynthVoice (1)->isKilled());
    renderSilence();
    EXPECT_EQ (synth.getNumActiveVoices(), 1);

    // Two blocks are needed for the kill fade to run out. A voice left over here would take part
    // in the stealing below and change which one is oldest.
    audio.run ([&] { chain().killAllVoices(); });
    renderSilence();
    renderSilence();
    ASSERT_EQ (synth.getNumActiveVoices(), 0);

    // Beyond the voices in use, the voice started longest ago plays the new note.
    synth.setKillRetriggeredNote (false);
    // With two voices, 50 takes voice 0 and 52 takes voice 1. Note 54 finds neither free and
    // replaces 50, the older one, so the voices end up with 54 and 52. All three notes share
    // position 0, so age follows the order of queueing.
    synth.setInternalAttribute (ModulatorSynth::VoiceLimit, 2.0f);

    for (int n : { 50, 52, 54 })
        queueEvent (NorvoEvent::Type::NoteOn, n);

    renderSilence();
    EXPECT_EQ (synth.getNumActiveVoices(), 2);
    EXPECT_EQ (synth.getModulatorSynthVoice (0)->getCurrentlyPlayingNote(), 54);
    EXPECT_EQ (synth.getModulatorSynthVoice (1)->getCurrentlyPlayingNote(), 52);
}

TEST_F (MasterChainTest, RoutingMatrixSendsEachSourceChannelWhereItIsConnected)
{
    auto& synth = addWavetableSynth();
    auto& matrix = synth.getMatrix();

    // A request for 40 source channels is cut to 16 instead of being refused.
    matrix.setNumSourceChannels (40);
    EXPECT_EQ (matrix.getNumSourceChannels(), 16);
    matrix.setNumSourceChannels (4);
    // The synth renders into its internal buffer, which must grow along with the matrix, or the
    // added source channels would have no room.
    EXPECT_GE (synth.getInternalBuffer().getNumChannels(), 4);
    EXPECT_GE (synth.getInternalBuffer().getNumSamples(), blockSize);

    // These calls leave source 0 feeding destination 1 and source 1 feeding nothing. The left
    // output must then be exactly silent while the right one carries source 0 at full level.
    matrix.removeConnection (0, 0);
    matrix.addConnection (0, 1);
    matrix.removeConnection (1, 1);
    // A destination of -1 means not connected; source channels added by a larger count begin that
    // way.
    EXPECT_EQ (matrix.getConnectedDestination (2), -1);

    queueEvent (NorvoEvent::Type::NoteOn, 69);
    auto b = renderSilence();
    EXPECT_EQ (b.getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_NEAR (b.getMagnitude (1, 0, blockSize), 1.0f, 0.01f);

    // The tree is taken while source 0 feeds destination 1. The connection is then changed back,
    // so the restore has something to undo.
    const auto restored = matrix.exportAsValueTree();
    matrix.removeConnection (0, 1);
    matrix.addConnection (0, 0);
    matrix.restoreFromValueTree (restored);
    EXPECT_EQ (matrix.getConnectedDestination (0), 1);
    EXPECT_EQ (matrix.getNumSourceChannels(), 4);
}

TEST_F (MasterChainTest, ChannelFilterIgnoresEventsOfDisabledChannels)
{
    auto& synth = addWavetableSynth();
    auto& filter = chain().getChannelFilter();
    // While all channels are enabled the single settings cannot show an effect, so that flag is
    // cleared before channel 2 is turned on.
    filter.setEnableAllChannels (false);
    filter.setEnableMidiChannel (2, true);

    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 1));
    renderSilence();
    EXPECT_EQ (synth.getNumActiveVoices(), 0);

    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100, 2));
    renderSilence();
    EXPECT_EQ (synth.getNumActiveVoices(), 1);

    // Bit 0 is the flag for all channels and bit n stands for channel n, so channel 2 alone
    // exports as 4.
    EXPECT_EQ (filter.exportData(), 1 << 2);
    // This value sets the flag and channel 16, which lies at activeChannels[15] because the array
    // counts from 0. Channel 2, at index 1, must be off afterwards: a restore replaces the old
    // state and does not merge with it.
    filter.restoreFromData (1 | (1 << 16));
    EXPECT_TRUE (filter.areAllChannelsEnabled());
    EXPECT_TRUE (filter.activeChannels[15].load());
    EXPECT_FALSE (filter.activeChannels[1].load());
    EXPECT_EQ (filter.exportData(), 1 | (1 << 16));
}

TEST_F (MasterChainTest, MidiProcessorsSeeTimerEventsOncePerBlockAndTheirEventsReachTheChildren)
{
    auto& synth = addWavetableSynth();
    auto* recorder = new RecordingMidiProcessor (&mc);
    ASSERT_TRUE (chain().getMidiProcessorChain().getHandler()->add (recorder, nullptr));

    // First firing 1 ms in (sample 44), then every 5 ms: shorter than a block, so one event
    // per block and no burst once a firing is late.
    chain().setTimerInterval (2, 0.005, 0.001);
    ASSERT_TRUE (chain().areTimersInUse());

    for (int i = 0; i < 3; ++i)
        renderSilence();

    ASSERT_EQ (recorder->numBlocks, 3);
    ASSERT_EQ (recorder->numSeen, 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& e = recorder->seen[(size_t) i];
        EXPECT_EQ (e.block, i + 1);
        EXPECT_EQ (e.event.getType(), NorvoEvent::Type::TimerEvent);
        // The event's channel carries the index of the timer that fired, so a processor can tell
        // timers apart.
        EXPECT_EQ (e.event.getChannel(), 2);
        EXPECT_TRUE (e.event.isArtificial());
    }

    // 1 ms is 44.1 samples, which gives position 44. The next firing is due at 6 ms, sample 264.6
    // of the same block, but is held back to the second block. Being late there, it lands on
    // position 0.
    EXPECT_EQ (recorder->seen[0].event.getTimeStamp(), 44);
    EXPECT_EQ (recorder->seen[1].event.getTimeStamp(), 0);

    // An interval of 0 stops the timer. The activity reading is still 0 after three timer events,
    // so events the chain makes itself do not count as MIDI input.
    chain().setTimerInterval (2, 0.0, 0.0);
    EXPECT_FALSE (chain().areTimersInUse());
    EXPECT_EQ (chain().getMidiActivity(), 0.0f);

    // A note the MIDI processor makes plays in the child generator in the same block.
    recorder->noteToAdd = 72;
    auto b = renderSilence();
    EXPECT_EQ (synth.getNumActiveVoices(), 1);
    EXPECT_GT (b.getMagnitude (0, 0, blockSize), 0.5f);

    queueEvent (NorvoEvent::Type::NoteOff, 72);
    // An incoming event sets the activity to 1, and the next block without one lowers it to 0.98,
    // which lets a display fade instead of flicker.
    renderSilence();
    EXPECT_EQ (chain().getMidiActivity(), 1.0f);
    renderSilence();
    EXPECT_FLOAT_EQ (chain().getMidiActivity(), 0.98f);
}

TEST_F (MasterChainTest, TheClockSpeedSendsASongPositionEventWhereverThePositionPassesItsNoteValue)
{
    auto* recorder = new RecordingMidiProcessor (&mc);
    ASSERT_TRUE (chain().getMidiProcessorChain().getHandler()->add (recorder, nullptr));

    auto& clock = mc.getMasterClock();
    clock.setSyncMode (MainController::TransportClock::InternalOnly);
    clock.setTempo (120.0);

    // A stopped clock sends nothing, whatever the speed.
    chain().setClockSpeed (3);
    renderSilence();
    EXPECT_EQ (recorder->numSeen, 0);

    // A thirty-second note at 120 bpm lasts 2756.25 samples: clock events 0, 1 and 2 of the
    // running clock fall into blocks 1, 6 and 11 after the start.
    clock.startInternalClock (0);
    renderSilence();
    // Read after the first running block, this is the number of the block that holds clock event
    // 0; the other events are measured from it.
    const int started = recorder->numBlocks;

    // Together with the block above these make 12 blocks or 6144 samples. Event 3 would be due at
    // sample 8268.75, so exactly three events are expected.
    for (int i = 0; i < 11; ++i)
        renderSilence();

    ASSERT_EQ (recorder->numSeen, 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& e = recorder->seen[(size_t) i];
        EXPECT_EQ (e.event.getType(), NorvoEvent::Type::SongPosition) << i;
        EXPECT_EQ (e.event.getChannel(), 1) << i;
        EXPECT_TRUE (e.event.isArtificial()) << i;
        // The event keeps its running clock number in the pitch wheel value, which counts from 0
        // at the start of the clock.
        EXPECT_EQ (e.event.getPitchWheelValue(), i) << i;
        EXPECT_EQ (e.block - started, i * 5) << i;
    }

    // Event 1 falls into the block that starts at sample 2560, so its position is 196. Event 2,
    // due at 5512.5, falls into the one that starts at 5120 and gets 392.
    EXPECT_EQ (recorder->seen[1].event.getTimeStamp(), 2756 - 5 * blockSize);
    EXPECT_EQ (recorder->seen[2].event.getTimeStamp(), 5512 - 10 * blockSize);

    // Off stops them while the clock still runs.
    chain().setClockSpeed (ModulatorSynth::clockSpeedOff);

    // Twelve more blocks carry the clock to sample 12288, past events 3 and 4 at 8268.75 and
    // 11025, so a speed still in force would raise the count.
    for (int i = 0; i < 12; ++i)
        renderSilence();

    EXPECT_EQ (recorder->numSeen, 3);
}

namespace
{
// Adds a note-on at sample 100 to the master event buffer whenever the tempo changes: inside a
// block that happens after the buffer was emptied and before the master chain renders.
struct NoteOnTempoChange : public TempoListener
{
    explicit NoteOnTempoChange (MainController& c) : mc (c) {}

    // The new tempo itself does not matter here; the call is used for its moment within the block.
    void tempoChanged (double) override
    {
        NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100, 1);
        e.setTimeStamp (100);
        // The position is given in samples of the host block, before any oversampling.
        mc.getMasterEventBuffer().addEvent (e);
    }

    MainController& mc;
};
} // namespace

TEST (MasterEventBuffer, ReachesTheMasterChainsMidiProcessorsOnceWithPositionsOfTheRenderedRate)
{
    const struct
    {
        double minimumRate;
        int factor;
    } cases[] = { { 1.0, 1 }, { 88200.0, 2 } };

    for (const auto& c : cases)
    {
        // Declared before the controller, which is given its address, so the tempo value outlives
        // the blocks that read it and the controller itself.
        const std::atomic<double> userTempo { 90.0 };
        SynthTestController mc;
        WorkerThread audio;
        // The minimum rate is set before prepareToPlay, which settles the factor: 44100 already
        // satisfies a minimum of 1, while 88200 needs a factor of 2.
        mc.setMinimumProcessingRate (c.minimumRate);
        mc.prepareToPlay (sampleRate, blockSize);
        ASSERT_EQ (mc.getOversamplingFactor(), c.factor);

        auto* recorder = new RecordingMidiProcessor (&mc);
        ASSERT_TRUE (mc.chain->getMidiProcessorChain().getHandler()->add (recorder, nullptr));

        // Registering tells the listener the tempo at once, outside any block: that event is
        // gone when the first block starts.
        NoteOnTempoChange listener (mc);
        mc.addTempoListener (&listener);

        const auto render = [&] {
            juce::AudioSampleBuffer b (2, blockSize);
            b.clear();
            juce::MidiBuffer midi;
            audio.run ([&] { mc.processAudioBlock (b, midi); });
        };

        // The event added at registration sat in the buffer before this block, so a count of 0
        // shows that the block empties the buffer before it passes events on.
        render();
        EXPECT_EQ (recorder->numSeen, 0) << c.factor;

        // The tempo changes to 90 in the next block, the recorder's second, and the listener adds
        // its note there. The further render shows that the event is not delivered a second time.
        mc.setGlobalTempoSource (&userTempo);
        render();
        render();

        ASSERT_EQ (recorder->numSeen, 1) << c.factor;
        EXPECT_EQ (recorder->seen[0].event.getType(), NorvoEvent::Type::NoteOn);
        // Processors work at the raised rate, so host sample 100 must arrive as 200 when the
        // factor is 2; otherwise the note would sound too early.
        EXPECT_EQ (recorder->seen[0].event.getTimeStamp(), 100 * c.factor);
        EXPECT_EQ (recorder->seen[0].block, 2);

        // The listener is declared after the controller and so destroyed before it. It has to be
        // unregistered while both exist, or the controller would keep a dangling pointer.
        mc.removeTempoListener (&listener);
    }
}

TEST_F (MasterChainTest, ExportsAndRestoresAsASynthChainTree)
{
    auto& synth = addWavetableSynth();
    synth.setInternalAttribute (WavetableSynth::TableIndexValue, 0.25f);
    chain().setInternalAttribute (ModulatorSynth::Gain, 0.5f);
    chain().setInternalAttribute (ModulatorSynth::KillFadeTime, 50.0f);
    chain().setIconColour (juce::Colour (0xff112233));
    chain().getMacroControlData (2)->setMacroName ("Drive");

    const auto v = chain().exportAsValueTree();
    EXPECT_TRUE (v.hasType (ProcessorKeys::Processor));
    EXPECT_EQ (v[ProcessorKeys::Type].toString(), "SynthChain");
    EXPECT_EQ (v[ProcessorKeys::ID].toString(), "Master Chain");
    EXPECT_FLOAT_EQ ((float) v[SynthKeys::Gain], 0.5f);
    EXPECT_FLOAT_EQ ((float) v[SynthKeys::Balance], 0.0f);
    // Voice limit and balance were not set above, so their presence shows that values still at
    // their default are written as well.
    EXPECT_FLOAT_EQ ((float) v[SynthKeys::VoiceLimit], 64.0f);
    EXPECT_FLOAT_EQ ((float) v[SynthKeys::KillFadeTime], 50.0f);
    EXPECT_EQ (v[SynthKeys::IconColour].toString(), "ff112233");
    EXPECT_TRUE (v.hasProperty (SynthKeys::packageName));

    // The children are checked by index, since their order is part of the saved form.
    ASSERT_EQ (v.getNumChildren(), 6);
    EXPECT_TRUE (v.getChild (0).hasType (ProcessorKeys::EditorStates));
    EXPECT_TRUE (v.getChild (1).hasType (ProcessorKeys::ChildProcessors));
    EXPECT_TRUE (v.getChild (2).hasType (SynthKeys::RoutingMatrix));
    EXPECT_TRUE (v.getChild (3).hasType (SynthKeys::macro_controls));
    EXPECT_TRUE (v.getChild (4).hasType ("MidiAutomation"));
    EXPECT_TRUE (v.getChild (5).hasType ("MPEData"));

    const auto children = v.getChild (1);
    ASSERT_EQ (children.getNumChildren(), 5);
    EXPECT_EQ (children.getChild (0)[ProcessorKeys::ID].toString(), "Midi Processor");
    EXPECT_EQ (children.getChild (3)[ProcessorKeys::ID].toString(), "FX");
    EXPECT_EQ (children.getChild (4)[ProcessorKeys::Type].toString(), "WavetableSynth");

    // A restore into a fresh instance rebuilds the child and every value; a child of unknown
    // type is skipped, and a missing attribute takes its default.
    auto stored = v.createCopy();
    // The property is removed from a copy, so the exported tree stays whole for the other checks.
    stored.removeProperty (SynthKeys::Balance, nullptr);
    auto unknown = children.getChild (4).createCopy();
    unknown.setProperty (ProcessorKeys::Type, "NoSuchSynth", nullptr);
    unknown.setProperty (ProcessorKeys::ID, "Ghost", nullptr);
    stored.getChild (1).addChild (unknown, -1, nullptr);

    SynthTestController other;
    // A balance other than the default makes the later check meaningful: if the restore merely
    // skipped the missing property, 0.7 would remain instead of 0.
    other.chain->setInternalAttribute (ModulatorSynth::Balance, 0.7f);
    other.chain->restoreFromValueTree (stored);

    auto& restored = *other.chain;
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::Gain), 0.5f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::Balance), 0.0f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::KillFadeTime), 50.0f);
    EXPECT_EQ (restored.getColour(), juce::Colour (0xff112233));
    EXPECT_EQ (restored.getMacroControlData (2)->getMacroName(), "Drive");
    ASSERT_EQ (restored.getNumChildSynths(), 1);
    EXPECT_EQ (restored.getChildSynth (0)->getId(), "Wavetable");
    EXPECT_FLOAT_EQ (restored.getChildSynth (0)->getAttribute (WavetableSynth::TableIndexValue), 0.25f);
    // Four internal chains and the wavetable synth make five. The child of unknown type leaves no
    // trace in a new export either.
    EXPECT_EQ (restored.exportAsValueTree().getChild (1).getNumChildren(), 5);

    // A preset that holds no module tree restores the defaults and leaves the children alone.
    restored.restoreFromValueTree ({});
    // These were 0.5 and 50 before the empty tree was restored, so both must have been reset,
    // while the synth built earlier stays.
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ModulatorSynth::KillFadeTime), 20.0f);
    EXPECT_EQ (restored.getNumChildSynths(), 1);
}

TEST_F (MasterChainTest, RestoringAnExportedTreeRestoresExistingChildrenInPlace)
{
    auto& synth = addWavetableSynth();
    // Each chain offers its own kinds of modules, so the type is looked up in the factory of the
    // chain that will hold it. The returned pointer belongs to that chain's handler.
    const auto addTo = [] (Chain& c, const juce::Identifier& type, const juce::String& id) {
        auto* factory = c.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        EXPECT_TRUE (c.getHandler()->add (p, nullptr)) << type.toString();
        return p;
    };

    addTo (synth.getGainChain(), ModulatorTypeIds::Velocity, "Velocity");
    addTo (synth.getPitchChain(), ModulatorTypeIds::LFO, "Vibrato")->setAttribute (0, 3.0f, juce::dontSendNotification);
    addTo (synth.getEffectChain(), EffectTypeIds::SimpleGain, "SynthGain");
    synth.setInternalAttribute (WavetableSynth::TableIndexValue, 0.25f);

    const auto stored = chain().exportAsValueTree();
    const auto storedSynth = synth.exportAsValueTree();

    // In place: a sound generator and the master chain restored from their own export keep one
    // of each child.
    synth.restoreFromValueTree (storedSynth);
    chain().restoreFromValueTree (stored);
    EXPECT_EQ (chain().getNumChildSynths(), 1);
    EXPECT_EQ (synth.getGainChain().getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (synth.getPitchChain().getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (synth.getEffectChain().getHandler()->getNumProcessors(), 1);
    // Comparing the XML text covers properties, children and their order at once, including values
    // that are not checked one by one.
    EXPECT_EQ (chain().exportAsValueTree().toXmlString(), stored.toXmlString());

    // A fresh instance builds the same tree, and a second restore there changes nothing.
    SynthTestController other;

    // The first pass has to create the children, while the second meets those made by the first;
    // both must end in the same tree.
    for (int pass = 0; pass < 2; ++pass)
    {
        other.chain->restoreFromValueTree (stored);
        EXPECT_EQ (other.chain->exportAsValueTree().toXmlString(), stored.toXmlString()) << "pass " << pass;
    }

    ASSERT_EQ (other.chain->getNumChildSynths(), 1);
    auto* restoredSynth = other.chain->getChildSynth (0);
    EXPECT_FLOAT_EQ (restoredSynth->getAttribute (WavetableSynth::TableIndexValue), 0.25f);
    EXPECT_FLOAT_EQ (restoredSynth->getPitchChain().getHandler()->getProcessor (0)->getAttribute (0), 3.0f);

    // A stored tree that names one id twice still creates both children.
    auto twice = storedSynth.createCopy();
    // The stored children follow the chain indices, so child 1 is the gain chain. Its own list of
    // children holds the velocity modulator that is duplicated here.
    auto gainChildren = twice.getChildWithName (ProcessorKeys::ChildProcessors).getChild (1).getChildWithName (ProcessorKeys::ChildProcessors);
    gainChildren.appendChild (gainChildren.getChild (0).createCopy(), nullptr);
    // One velocity modulator exists already and can serve one of the two entries with the same id.
    // The other must be created, which gives 2; a search by id alone would match the same child
    // twice and leave 1.
    restoredSynth->restoreFromValueTree (twice);
    EXPECT_EQ (restoredSynth->getGainChain().getHandler()->getNumProcessors(), 2);
}

TEST_F (MasterChainTest, SynthGroupOwnsItsMembersConstrainsTheirEffectsAndMixesThemThroughItsGain)
{
    auto* factory = chain().getFactoryType();
    auto* group = dynamic_cast<ModulatorSynthGroup*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::SynthGroup), "Group"));
    ASSERT_NE (group, nullptr);
    ASSERT_TRUE (chain().getHandler()->add (group, nullptr));

    auto* groupFactory = group->getFactoryType();
    auto* member = dynamic_cast<WavetableSynth*> (groupFactory->createProcessor (groupFactory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "Member"));
    ASSERT_TRUE (group->getHandler()->add (member, nullptr));

    // The member comes straight from the factory and not from addSineSynth, so the test gives it a
    // sine table itself.
    juce::ReferenceCountedArray<WavetableSound> sounds;
    sounds.add (makeSineTable());
    member->setWavetables (sounds);

    EXPECT_EQ (member->getGroup(), group);
    // A group has four internal chains ahead of its members, just as the master chain has ahead of
    // its synths.
    EXPECT_EQ (group->getChildProcessor (4), member);
    // Joining the group puts the constrainer on the member's effect factory; the member was
    // created without one being set here.
    auto* constrainer = member->getEffectChain().getFactoryType()->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getDescription(), "Only Polyphonic FX");

    EXPECT_EQ (group->getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), 1.0f);
    group->setInternalAttribute (ModulatorSynthGroup::UnisonoVoiceAmount, 4.0f);
    EXPECT_EQ (group->getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), 4.0f);
    EXPECT_EQ ((int) group->exportAsValueTree()[SynthKeys::UnisonoVoiceAmount], 4);

    group->setInternalAttribute (ModulatorSynth::Gain, 0.5f);
    queueEvent (NorvoEvent::Type::NoteOn, 69);
    auto b = renderSilence();
    // The unisono amount is still 4, yet the level is that of one full-scale sine times the group
    // gain of 0.5, and the master chain counts a single active voice.
    EXPECT_NEAR (b.getMagnitude (0, 0, blockSize), 0.5f, 0.01f);
    EXPECT_EQ (chain().getNumActiveVoices(), 1);
    EXPECT_TRUE (chain().hasActiveVoicesOrTail());

    // Passing false takes the member out without deleting it, so the test owns it from here and
    // deletes it at the end. Leaving must also clear the group pointer and the constrainer, or the
    // member would stay limited by a group it no longer belongs to.
    group->getHandler()->remove (member, false);
    EXPECT_EQ (member->getGroup(), nullptr);
    EXPECT_EQ (member->getEffectChain().getFactoryType()->getConstrainer(), nullptr);
    delete member;
}

TEST (ModulatorSynthAttributes, DefaultsBalanceKillFactorsAndVoiceLimits)
{
    SynthTestController mc;
    auto& c = *mc.chain;

    // The values stand in the order of the attribute indices, so moving an attribute would show up
    // here.
    const float defaults[] = { 1.0f, 0.0f, 64.0f, 20.0f, 0.0f };

    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (c.getDefaultValue (i), defaults[i]) << i;

    EXPECT_EQ (c.getIdentifierForParameterIndex (2), juce::Identifier ("VoiceLimit"));

    c.setInternalAttribute (ModulatorSynth::Balance, 0.0f);
    EXPECT_NEAR (c.getBalanceFactor (0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (c.getBalanceFactor (1), 1.0f, 1.0e-6f);
    // -3 is limited to -1, fully left, which mirrors the fully right case: the square root of 2 on
    // the left and 0 on the right.
    c.setInternalAttribute (ModulatorSynth::Balance, -3.0f);
    EXPECT_NEAR (c.getBalanceFactor (0), std::sqrt (2.0f), 1.0e-6f);
    EXPECT_NEAR (c.getBalanceFactor (1), 0.0f, 1.0e-6f);

    // A 60 dB fall over the kill-fade time; no fade without a time or a rate, and a negative
    // time counts as none instead of a factor above 1.
    const float f = ModulatorSynth::calculateKillFactor (20.0f, 44100.0);
    // The factor is applied once a sample. It is about 0.9922 here, and 882 steps of it, 20 ms at
    // 44.1 kHz, bring the level to a thousandth.
    EXPECT_NEAR (std::pow (f, 882.0f), 0.001f, 1.0e-5f);
    EXPECT_EQ (ModulatorSynth::calculateKillFactor (0.0f, 44100.0), 0.0f);
    EXPECT_EQ (ModulatorSynth::calculateKillFactor (20.0f, 0.0), 0.0f);
    EXPECT_EQ (ModulatorSynth::calculateKillFactor (-5.0f, 44100.0), 0.0f);
    c.setInternalAttribute (ModulatorSynth::KillFadeTime, -5.0f);
    EXPECT_EQ (c.getAttribute (ModulatorSynth::KillFadeTime), 0.0f);

    struct Case
    {
        int multiplier;
        int limit;
        int hard;
        int soft;
    };
    // The hard limit is the requested one held between 2 and 256. The soft limit is that divided
    // by the multiplier, but not below 8 and not above the hard limit: 10 / 2 is raised from 5 to
    // 8, while a request for 1 gives 2 for both. A multiplier of 3 leaves 64 undivided.
    const Case cases[] = { { 2, 64, 64, 32 }, { 2, 1, 2, 2 }, { 2, 8, 8, 8 }, { 2, 10, 10, 8 }, { 1, 300, 256, 256 }, { 4, 64, 64, 16 }, { 8, 256, 256, 32 }, { 3, 64, 64, 64 } };

    for (const auto& k : cases)
    {
        c.setVoiceAmountMultiplier (k.multiplier);
        c.setInternalAttribute (ModulatorSynth::VoiceLimit, (float) k.limit);
        EXPECT_EQ (c.getAttribute (ModulatorSynth::VoiceLimit), (float) k.hard) << k.limit;
        EXPECT_EQ (c.getSoftVoiceLimit(), k.soft) << k.multiplier << " " << k.limit;
    }
}

TEST (ModulatorSynthAttributes, AFreshGeneratorTakesStoredAttributesLimitedAndTheDefaultForNonFiniteOnes)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // Finite values beyond a range go to its nearest end, such as a gain of 1.0e9 to 16 or a
    // balance of -7 to -1. Values that are not finite take the default instead, so minus infinity
    // gives a balance of 0 and not -1.
    const struct
    {
        int index;
        double stored;
        float expected;
    } cases[] = {
        { ModulatorSynth::Gain, 1.0e9, 16.0f },
        { ModulatorSynth::Gain, nan, 1.0f },
        { ModulatorSynth::Balance, -inf, 0.0f },
        { ModulatorSynth::Balance, -7.0, -1.0f },
        { ModulatorSynth::VoiceLimit, nan, 64.0f },
        { ModulatorSynth::KillFadeTime, 1.0e7, 20000.0f },
        { WavetableSynth::TableIndexValue, 3.0, 1.0f },
        { WavetableSynth::TableIndexValue, nan, 0.0f },
    };

    SynthTestController mc;
    // One export serves as the base for all cases; each overwrites a single property in its own
    // copy.
    const auto tree = WavetableSynth (&mc, "Source", 4).exportAsValueTree();

    for (const auto& c : cases)
    {
        // A new synth for each case keeps a value restored earlier from passing for the expected
        // one.
        WavetableSynth fresh (&mc, "Fresh", 4);
        auto stored = tree.createCopy();
        stored.setProperty (fresh.getIdentifierForParameterIndex (c.index), c.stored, nullptr);
        fresh.restoreFromValueTree (stored);

        EXPECT_EQ (fresh.getAttribute (c.index), c.expected) << c.index << " from " << c.stored;
    }
}

TEST (SynthGroupFXConstrainer, AllowsPolyphonicTypesInAnyCaseAndTheStereoEffect)
{
    SynthGroupFXConstrainer c;
    EXPECT_EQ (c.getDescription(), "Only Polyphonic FX");

    // Apart from StereoFX, which is allowed by name, these all contain Poly, whether at the start
    // or, as in HardcodedPolyphonicFX, further in.
    for (auto* allowed : { "StereoFX", "PolyphonicFilter", "PolyScriptFX", "PolyshapeFX", "HardcodedPolyphonicFX" })
        EXPECT_TRUE (c.allowType (allowed)) << allowed;

    // The lower-case stereofx is refused although StereoFX is allowed, so that exception depends
    // on its exact spelling.
    for (auto* refused : { "SimpleReverb", "Delay", "stereofx" })
        EXPECT_FALSE (c.allowType (refused)) << refused;
}

// A bank that names its product enciphered gives its wavetables only to the key it was made with;
// data cut short is no bank.
TEST (WavetableBank, AnEncipheredBankGivesItsNamesOnlyToItsKey)
{
    // The name is stored as given and the flag merely says how to read it, so the caller must pass
    // text that is already enciphered when the flag is true. The wavetable names themselves are
    // written in plain form either way.
    const auto makeBank = [] (const juce::String& storedName, bool enciphered) {
        juce::ValueTree bank ("WavetableBank");
        bank.setProperty ("ProductName", storedName, nullptr).setProperty ("Enciphered", enciphered, nullptr);

        for (auto* name : { "Saw", "Bell" })
            bank.appendChild (juce::ValueTree ("Wavetable").setProperty ("ID", name, nullptr), nullptr);

        juce::MemoryOutputStream out;
        bank.writeToStream (out);
        return out.getMemoryBlock();
    };

    const auto enciphered = makeBank (TextCipher::encrypt ("Brindle", "secret"), true);
    const auto plain = makeBank ("Brindle", false);

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        const char* key;
        const char* expected;
    };

    // The plain bank and the enciphered one with its own key list both names in bank order. With
    // another key the stored name does not turn into the expected product name, so the list stays
    // empty. Half of the plain bank shows that incomplete data also ends in an empty list.
    const Case cases[] = {
        { "enciphered, its key", enciphered, "secret", "Saw Bell" },
        { "enciphered, another key", enciphered, "other", "" },
        { "enciphered, no key", enciphered, "", "" },
        { "plain, no key", plain, "", "Saw Bell" },
        { "cut short", juce::MemoryBlock (plain.getData(), plain.getSize() / 2), "", "" },
    };

    for (const auto& c : cases)
    {
        // Passing false makes the stream read the case's memory block without copying it, which
        // works because the cases outlive the stream.
        juce::MemoryInputStream in (c.data, false);
        juce::StringArray names;

        for (const auto& e : WavetableSynth::readBankNames (in, "Brindle", c.key))
            names.add (e.name);

        EXPECT_EQ (names.joinIntoString (" "), c.expected) << c.what;
    }
}
