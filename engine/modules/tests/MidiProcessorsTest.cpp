/*
 * Sends lists of events through chains of MIDI processors and checks what comes out, along with
 * the processors' attributes and the trees they store. Most tests use the MidiChainTest fixture:
 * addByType puts a processor into the chain, setAttribute sets it up, and process returns the
 * events left after the chain has run. Processors keep their state between process calls, so later
 * steps of a test build on earlier ones and their order matters. The tests that look at voices
 * build a SynthTestController with real generators instead and render blocks of 512 samples
 * through a WorkerThread.
 */
#include "engine/modules/tests/MidiTestSupport.h"

#include "engine/modules/midi/CCSwapper.h"
#include "engine/modules/midi/ChannelFilterScriptProcessor.h"
#include "engine/modules/midi/ChannelSetterScriptProcessor.h"
#include "engine/modules/midi/ChokeGroupProcessor.h"
#include "engine/modules/midi/LegatoProcessor.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/midi/MuteAllScriptProcessor.h"
#include "engine/modules/midi/Transposer.h"
#include "engine/modules/synths/SynthKeys.h"

#include <limits>

using namespace norvo;
using namespace norvo::test;

namespace
{
using T = NorvoEvent::Type;

NorvoEvent on (int key, int velocity = 100, int channel = 1, int timeStamp = 0) { return makeEvent (T::NoteOn, key, velocity, channel, timeStamp); }
// There is no velocity parameter, so the second argument is the channel: off (60, 1, 10) is key 60
// on channel 1 at time 10, while on (60, 1, 10) would be velocity 1 on channel 10.
NorvoEvent off (int key, int channel = 1, int timeStamp = 0) { return makeEvent (T::NoteOff, key, 0, channel, timeStamp); }
NorvoEvent cc (int number, int value, int channel = 1) { return makeEvent (T::Controller, number, value, channel); }

// Packs order, key and direction into one list that a single comparison can check: a note-off of
// 60 reads -60. The type is not looked at otherwise, so a controller appears as its number. Key 0
// looks the same on and off, so use it for note-ons only.
std::vector<int> keysOf (const std::vector<NorvoEvent>& events)
{
    std::vector<int> keys;

    for (const auto& e : events)
        keys.push_back (e.isNoteOff() ? -e.getNoteNumber() : e.getNoteNumber());

    return keys;
}
} // namespace

TEST_F (MidiChainTest, FactoryListsTwelveTypesAndBuildsWhatThisLayerHolds)
{
    auto* factory = midiChain().getFactoryType();
    const auto& types = factory->getTypeNames();
    ASSERT_EQ (types.size(), 12);
    EXPECT_EQ (types[0].type, MidiTypeIds::ScriptProcessor);
    EXPECT_EQ (types[3].name, "Choke Group Processor");
    EXPECT_EQ (types[4].type, MidiTypeIds::LegatoWithRetrigger);
    EXPECT_EQ (types[11].type, MidiTypeIds::Arpeggiator);

    // Index 0, the script processor, is listed but not built here.
    for (int i : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
    {
        // These processors never join the chain, so the test owns them and must delete them.
        std::unique_ptr<Processor> p (factory->createProcessor (i, "p"));
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getType(), types[i].type);
        // The owner synth is set by the factory itself, before any chain has taken the processor.
        EXPECT_EQ (dynamic_cast<MidiProcessor*> (p.get())->getOwnerSynth(), mc.chain.get());
        EXPECT_EQ (p->getColour(), juce::Colour (0xffc65638));
    }

    // One past the last index, 11, and one below the first both give null instead of reading
    // outside the list.
    EXPECT_EQ (factory->createProcessor (12, "p"), nullptr);
    EXPECT_EQ (factory->createProcessor (-1, "p"), nullptr);

    // A choke group processor is a listener before the factory returns it, and leaves the list
    // when it goes.
    auto& handler = mc.getEventHandler();
    {
        std::unique_ptr<Processor> choke (factory->createProcessor (3, "choke"));
        EXPECT_EQ (handler.getNumChokeListeners(), 1);
    }
    EXPECT_EQ (handler.getNumChokeListeners(), 0);

    juce::PopupMenu menu;
    // getNumItems counts the entries at the top of the menu without separators, so it need not
    // match the twelve types.
    factory->fillPopupMenu (menu, 1);
    EXPECT_EQ (menu.getNumItems(), 5);
}

TEST_F (MidiChainTest, ChokeGroupKeyRangeAndAttributes)
{
    auto& choke = addByType<ChokeGroupProcessor> (MidiTypeIds::ChokeGroupProcessor);

    // The defaults let every key through, the top one included.
    EXPECT_EQ (keysOf (process ({ on (0), on (126), on (127) })), (std::vector<int> { 0, 126, 127 }));

    choke.setAttribute (ChokeGroupProcessor::LoKey, 36.0f, juce::dontSendNotification);
    choke.setAttribute (ChokeGroupProcessor::HiKey, 48.0f, juce::dontSendNotification);
    // The low key belongs to the range and the high key does not: with 36 to 48, key 47 passes and
    // 48 is dropped. The default of 127 is the exception, as key 127 passed above. Note-offs are
    // not filtered, so the one for 60 comes out although it lies above the range.
    EXPECT_EQ (keysOf (process ({ on (35), on (36), on (47), on (48), off (60) })), (std::vector<int> { 36, 47, -60 }));

    auto transposed = on (30);
    // The range is held against the transposed key: 30 + 12 = 42 lies between 36 and 48, where 30
    // alone would be dropped.
    transposed.setTransposeAmount (12);
    EXPECT_EQ (process ({ transposed }).size(), 1u);

    // The rows run in order on one processor, each starting from what the row before left, here 36
    // to 48. A bound that crosses the other drags it along: a high key of 20 pulls the low key
    // from 40 down to 20, then a low key of 30 pushes the high key up to 30. The group is held
    // within 0 to 16 and loses its fraction, so 2.7 gives 2, not 3.
    const struct
    {
        int index;
        float value;
        int lo, hi, group;
    } cases[] = {
        { ChokeGroupProcessor::LoKey, 40.0f, 40, 48, 0 },
        { ChokeGroupProcessor::HiKey, 20.0f, 20, 20, 0 },
        { ChokeGroupProcessor::LoKey, 30.0f, 30, 30, 0 },
        { ChokeGroupProcessor::ChokeGroup, 25.0f, 30, 30, 16 },
        { ChokeGroupProcessor::ChokeGroup, -3.0f, 30, 30, 0 },
        { ChokeGroupProcessor::ChokeGroup, 2.7f, 30, 30, 2 },
    };

    for (const auto& c : cases)
    {
        choke.setAttribute (c.index, c.value, juce::dontSendNotification);
        EXPECT_EQ (choke.getAttribute (ChokeGroupProcessor::LoKey), (float) c.lo);
        EXPECT_EQ (choke.getAttribute (ChokeGroupProcessor::HiKey), (float) c.hi);
        EXPECT_EQ (choke.getAttribute (ChokeGroupProcessor::ChokeGroup), (float) c.group);
    }

    // A stored state without a key range restores the defaults, not a range that drops all.
    auto v = choke.exportAsValueTree();
    EXPECT_EQ ((int) v.getProperty (MidiKeys::ChokeGroup), 2);
    // The range stands at 30 to 30 by now, so a high key of 127 after the restore can only come
    // from the defaults.
    v.removeProperty (MidiKeys::HiKey, nullptr);
    v.removeProperty (MidiKeys::LoKey, nullptr);
    choke.restoreFromValueTree (v);
    EXPECT_EQ (choke.getAttribute (ChokeGroupProcessor::HiKey), 127.0f);
    EXPECT_EQ (choke.getAttribute (ChokeGroupProcessor::ChokeGroup), 2.0f);
}

TEST_F (MidiChainTest, ChokeGroupKeepsNoteOffsUntilThePedalIsReleased)
{
    auto& choke = addByType<ChokeGroupProcessor> (MidiTypeIds::ChokeGroupProcessor);
    // Group 0 stands for no group, where the count of active notes would stay at 0, as the end of
    // this test shows.
    choke.setAttribute (ChokeGroupProcessor::ChokeGroup, 1.0f, juce::dontSendNotification);

    // Of the two keys, 62 is still held and counts as active, while the note-off of 60 is kept
    // back.
    process ({ on (60), on (62), off (60) });
    EXPECT_EQ (choke.getNumActiveNotes(), 1);
    EXPECT_EQ (choke.getNumStoredNoteOffs(), 1);

    // Controller 64 is the sustain pedal. A value of 65 leaves the stored note-off where it is and
    // 64 clears it, so the pedal counts as released up to and including 64.
    process ({ cc (64, 65) });
    EXPECT_EQ (choke.getNumStoredNoteOffs(), 1);
    process ({ cc (64, 64) });
    EXPECT_EQ (choke.getNumStoredNoteOffs(), 0);

    process ({ makeEvent (T::AllNotesOff, 0, 0) });
    EXPECT_EQ (choke.getNumActiveNotes(), 0);

    // In no group, nothing is kept.
    choke.setAttribute (ChokeGroupProcessor::ChokeGroup, 0.0f, juce::dontSendNotification);
    process ({ on (60) });
    EXPECT_EQ (choke.getNumActiveNotes(), 0);
}

TEST_F (MidiChainTest, TransposerMovesNoteOnsOnly)
{
    auto& t = addByType<Transposer> (MidiTypeIds::Transposer);
    t.setAttribute (0, 5.0f, juce::dontSendNotification);

    auto noteOn = on (60);
    // The processor adds to an amount the event already carries: -2 + 5 = 3, so key 60 sounds as
    // 63 while its own number stays 60.
    noteOn.setTransposeAmount (-2);
    const auto out = process ({ noteOn, off (60, 1, 10) });
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].getTransposeAmount(), 3);
    EXPECT_EQ (out[0].getTransposedNoteNumber(), 63);
    EXPECT_EQ (out[1].getTransposeAmount(), 0);

    auto v = t.exportAsValueTree();
    EXPECT_EQ ((int) v.getProperty (MidiKeys::TransposeAmount), 5);
    // The attribute still holds 5 in the live processor, so reading 0 afterwards shows that a
    // missing property resets it.
    v.removeProperty (MidiKeys::TransposeAmount, nullptr);
    t.restoreFromValueTree (v);
    EXPECT_EQ (t.getAttribute (0), 0.0f);
}

TEST_F (MidiChainTest, AFreshProcessorTakesStoredAttributesLimitedAndTheDefaultForNonFiniteOnes)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // The limits differ by attribute. The choke group and the playback speed stop at 16, while the
    // low key keeps -300 and the transposer keeps 200. A stored 1.0e30 comes back as 16777216,
    // which is 2 to the power of 24, the end of the span in which a float holds every whole
    // number. NaN and both infinities give the attribute's default instead of its nearest limit.
    const struct
    {
        juce::Identifier type;
        int index;
        double stored;
        float expected;
    } cases[] = {
        { MidiTypeIds::ChokeGroupProcessor, ChokeGroupProcessor::ChokeGroup, 40.0, 16.0f },
        { MidiTypeIds::ChokeGroupProcessor, ChokeGroupProcessor::ChokeGroup, nan, 0.0f },
        { MidiTypeIds::ChokeGroupProcessor, ChokeGroupProcessor::HiKey, inf, 127.0f },
        { MidiTypeIds::ChokeGroupProcessor, ChokeGroupProcessor::LoKey, -300.0, -300.0f },
        { MidiTypeIds::ChokeGroupProcessor, ChokeGroupProcessor::KillVoice, nan, 1.0f },
        { MidiTypeIds::Transposer, 0, 200.0, 200.0f },
        { MidiTypeIds::Transposer, 0, 1.0e30, 16777216.0f },
        { MidiTypeIds::Transposer, 0, -inf, 0.0f },
        { MidiTypeIds::MidiPlayer, MidiPlayer::PlaybackSpeed, 100.0, 16.0f },
        { MidiTypeIds::MidiPlayer, MidiPlayer::PlaybackSpeed, nan, 1.0f },
        { MidiTypeIds::MidiPlayer, MidiPlayer::LoopEnabled, nan, 1.0f },
        { MidiTypeIds::MidiPlayer, MidiPlayer::CurrentTrack, -5.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        // The first processor only supplies a tree of the right type. The second has had no
        // attribute set, so a default can't be mistaken for a value left over from before.
        auto tree = addByType (c.type).exportAsValueTree();
        auto& fresh = addByType (c.type);
        // The value goes straight into the tree, so only the restore has a chance to limit it.
        tree.setProperty (fresh.getIdentifierForParameterIndex (c.index), c.stored, nullptr);
        fresh.restoreFromValueTree (tree);

        EXPECT_EQ (fresh.getAttribute (c.index), c.expected) << c.type.toString() << " " << c.index << " " << c.stored;
    }
}

TEST_F (MidiChainTest, MuterDropsNotesAndLetsHeldKeysEnd)
{
    auto& muter = addByType<MuteAllScriptProcessor> (MidiTypeIds::MidiMuter);
    ASSERT_EQ (muter.getNumControls(), 2);
    EXPECT_EQ (muter.getIdentifierForParameterIndex (1), MidiKeys::fixStuckNotes);

    // Key 60 goes down before muting starts, so its note-off arrives while the muter is on.
    process ({ on (60) });
    muter.setAttribute (0, 1.0f, juce::dontSendNotification);
    // The 1 that remains is the controller's number. With the second control off, even the
    // note-off of 60 is dropped, although its note-on had passed.
    EXPECT_EQ (keysOf (process ({ on (62), off (60), off (62), cc (1, 10) })), (std::vector<int> { 1 }));

    muter.setAttribute (1, 1.0f, juce::dontSendNotification);
    process ({ on (60) });
    // With the second control on, note-offs pass for keys that were seen going down, even when the
    // note-on itself was muted as for 64. Key 65 was never pressed, so its note-off is still
    // dropped.
    EXPECT_EQ (keysOf (process ({ on (64), off (60), off (64), off (65) })), (std::vector<int> { -60, -64 }));

    // The flags come back from the stored controls.
    const auto v = muter.exportAsValueTree();
    // Switched off first, so that reading 1 after the restore proves the value came from the tree.
    muter.setAttribute (0, 0.0f, juce::dontSendNotification);
    muter.restoreFromValueTree (v);
    EXPECT_EQ (muter.getAttribute (0), 1.0f);
    // Restoring must not add the two controls a second time.
    EXPECT_EQ (muter.getNumControls(), 2);
    EXPECT_TRUE (process ({ on (70) }).empty());
}

TEST_F (MidiChainTest, ChannelSetterAndFilter)
{
    // The filter has to come before the setter. The other way round, the events would all be on
    // channel 9 when they reached the filter, and it would drop them.
    auto& filter = addByType<ChannelFilterScriptProcessor> (MidiTypeIds::ChannelFilter);
    auto& setter = addByType<ChannelSetterScriptProcessor> (MidiTypeIds::ChannelSetter);
    EXPECT_EQ (filter.getAttribute (2), 16.0f);

    filter.setAttribute (0, 3.0f, juce::dontSendNotification);
    setter.setAttribute (0, 9.0f, juce::dontSendNotification);

    // Only the note and the controller on channel 3 get through. The event on channel 0 is dropped
    // as well.
    const auto out = process ({ on (60, 100, 3), on (61, 100, 4), cc (1, 1, 3), on (62, 100, 0) });
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].getChannel(), 9);
    EXPECT_EQ (out[1].getChannel(), 9);
    EXPECT_TRUE (out[1].isController());

    // MPE mode: the zone's channel 1 and channels 2 to 16 from the start, as after a range
    // change or a restore; then channel 1 and the range.
    filter.mpeModeChanged (true);

    // Channels 0 and 17 lie just outside the sixteen valid ones and must fail in MPE mode too.
    // Channel 3, set above for the plain mode, no longer decides anything.
    for (int ch = 0; ch <= 17; ++ch)
        EXPECT_EQ (filter.passesChannel (ch), ch >= 1 && ch <= 16) << ch;

    filter.setAttribute (1, 4.0f, juce::dontSendNotification);
    filter.setAttribute (2, 6.0f, juce::dontSendNotification);

    for (int ch = 0; ch <= 16; ++ch)
        EXPECT_EQ (filter.passesChannel (ch), ch == 1 || (ch >= 4 && ch <= 6)) << ch;

    // The lower end, 8, now lies above the upper end, 6. Channel 1 passes regardless of the range,
    // and 6 no longer does.
    filter.setAttribute (1, 8.0f, juce::dontSendNotification);
    EXPECT_TRUE (filter.passesChannel (1));
    EXPECT_FALSE (filter.passesChannel (6));
}

TEST_F (MidiChainTest, SwapperExchangesTwoControllerNumbers)
{
    auto& swapper = addByType<CCSwapper> (MidiTypeIds::CCSwapper);
    swapper.setAttribute (0, 1.0f, juce::dontSendNotification);
    swapper.setAttribute (1, 11.0f, juce::dontSendNotification);

    // An event is mapped once: 1 becomes 11 and is not turned back by the rule that makes 11 into
    // 1. Other numbers pass as they are.
    const auto out = process ({ cc (1, 50), cc (11, 60), cc (7, 70), makeEvent (T::PitchBend, 0, 64) });
    ASSERT_EQ (out.size(), 4u);
    EXPECT_EQ (out[0].getControllerNumber(), 11);
    EXPECT_EQ (out[0].getControllerValue(), 50);
    EXPECT_EQ (out[1].getControllerNumber(), 1);
    EXPECT_EQ (out[2].getControllerNumber(), 7);
    // The data bytes 0 and 64 combine to 0 + 64 * 128 = 8192, the centre of the wheel.
    EXPECT_EQ (out[3].getPitchWheelValue(), 8192);

    // Pitch bend counts as 128 once a knob is set beyond its range from outside.
    swapper.setAttribute (0, 128.0f, juce::dontSendNotification);
    // With the knobs at 128 and 11, a pitch bend takes the number 11. getNoteNumber serves here to
    // read that number.
    EXPECT_EQ (process ({ makeEvent (T::PitchBend, 0, 64) })[0].getNoteNumber(), 11);

    // Equal knobs must leave the number alone.
    swapper.setAttribute (0, 5.0f, juce::dontSendNotification);
    swapper.setAttribute (1, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (process ({ cc (5, 1) })[0].getControllerNumber(), 5);
}

// A knob set from a script past its range writes the nearest controller number, never a wrapped byte;
// a value that is no number leaves the event alone.
TEST_F (MidiChainTest, ASwapperKnobPastItsRangeWritesTheNearestControllerNumber)
{
    struct Row
    {
        float second;
        int expected;
    };

    // Cut to a byte, 300 would wrap to 300 - 256 = 44, which is why the row expects 127. In the
    // NaN row the 1 is the event's own number, left unchanged.
    const Row rows[] = { { 11.0f, 11 },
                         { 300.0f, 127 },
                         { 1.0e30f, 127 },
                         { -1.0e30f, 0 },
                         { -3.0f, 0 },
                         { std::numeric_limits<float>::infinity(), 127 },
                         { std::numeric_limits<float>::quiet_NaN(), 1 } };

    auto& swapper = addByType<CCSwapper> (MidiTypeIds::CCSwapper);
    swapper.setAttribute (0, 1.0f, juce::dontSendNotification);

    // One swapper serves all rows. The first knob stays at 1, so the incoming controller 1 always
    // matches it and the second knob alone decides the result.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.second);
        swapper.setAttribute (1, row.second, juce::dontSendNotification);
        const auto out = process ({ cc (1, 50) });
        ASSERT_EQ (out.size(), 1u);
        EXPECT_EQ (out[0].getControllerNumber(), row.expected);
        EXPECT_EQ (out[0].getControllerValue(), 50);
    }
}

TEST_F (MidiChainTest, LegatoPlaysOneNoteAndRetriggersTheEarlierKey)
{
    addByType<LegatoProcessor> (MidiTypeIds::LegatoWithRetrigger);

    auto out = process ({ on (60, 90, 1, 0), on (64, 70, 1, 10), off (64, 1, 20) });

    // K1 starts, K2 ends K1 by id, releasing K2 ends it and plays K1 again with K2's velocity.
    ASSERT_EQ (out.size(), 5u);
    // The new note starts before the old one ends, so 64 comes ahead of -60 and the two overlap
    // instead of leaving a gap.
    EXPECT_EQ (keysOf (out), (std::vector<int> { 60, 64, -60, -64, 60 }));
    // The processor sends notes of its own in place of the incoming ones, so note-offs must carry
    // the ids of those notes.
    EXPECT_TRUE (out[0].isArtificial());
    EXPECT_EQ (out[2].getEventId(), out[0].getEventId());
    EXPECT_EQ (out[3].getEventId(), out[1].getEventId());
    EXPECT_EQ (out[4].getVelocity(), 70);
    // The retriggered key is a new note with a new id; reusing the first would point at a note
    // that has already ended.
    EXPECT_NE (out[4].getEventId(), out[0].getEventId());
    EXPECT_EQ (out[4].getTimeStamp(), 20);

    // Only one earlier key is remembered: K1's later note-off then ends the retriggered note.
    out = process ({ off (60) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_TRUE (out[0].isArtificial());

    out = process ({ on (60, 100, 1, 0), on (62, 100, 1, 10), on (64, 100, 1, 20), off (64, 1, 30), off (62, 1, 40) });
    // Releasing 64 brings back 62, the key before it. Releasing 62 then ends that note without
    // bringing back 60, though 60 is still held, because only one earlier key was remembered.
    EXPECT_EQ (keysOf (out), (std::vector<int> { 60, 62, -60, 64, -62, -64, 62, -62 }));
    EXPECT_EQ (keysOf (process ({ off (60) })), (std::vector<int> { -60 }));
}

// A scripted stream through transposer, channel setter, choke group and muter in that order.
TEST_F (MidiChainTest, BuiltInProcessorsTransformAStreamInChainOrder)
{
    // The order of these four calls is the order in the chain, and the results below depend on it.
    auto& t = addByType<Transposer> (MidiTypeIds::Transposer);
    auto& setter = addByType<ChannelSetterScriptProcessor> (MidiTypeIds::ChannelSetter);
    auto& choke = addByType<ChokeGroupProcessor> (MidiTypeIds::ChokeGroupProcessor);
    auto& muter = addByType<MuteAllScriptProcessor> (MidiTypeIds::MidiMuter);

    t.setAttribute (0, 12.0f, juce::dontSendNotification);
    setter.setAttribute (0, 2.0f, juce::dontSendNotification);
    // The choke group sees keys the transposer has already moved: 60 + 12 = 72 stays under 80,
    // while 70 + 12 = 82 is dropped. That leaves three of the four events.
    choke.setAttribute (ChokeGroupProcessor::HiKey, 80.0f, juce::dontSendNotification);

    auto out = process ({ on (60, 100, 5, 0), on (70, 100, 5, 5), off (60, 5, 10), makeEvent (T::Controller, 1, 3, 7, 20) });
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].getTransposedNoteNumber(), 72);
    EXPECT_EQ (out[0].getChannel(), 2);
    EXPECT_TRUE (out[1].isNoteOff());
    EXPECT_EQ (out[1].getChannel(), 2);
    EXPECT_EQ (out[2].getChannel(), 2);

    muter.setAttribute (0, 1.0f, juce::dontSendNotification);
    // The muter is last in the chain and stops the note that all the others let through, but not
    // the controller.
    out = process ({ on (40), cc (2, 2) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isController());
}

// Two generators in one choke group: a note through the second ends the first's notes.
TEST (ChokeGroups, ANoteInOneGeneratorEndsTheNotesOfTheOther)
{
    // Both ways of ending the other group member's notes are run, each on a new controller, so no
    // voice or listener carries over.
    for (bool killVoice : { false, true })
    {
        SCOPED_TRACE (killVoice ? "kill" : "note-off");
        SynthTestController mc;
        mc.prepareToPlay (44100.0, 512);

        WavetableSynth* synths[2] {};
        ChokeGroupProcessor* chokes[2] {};

        for (int i = 0; i < 2; ++i)
        {
            auto* factory = mc.chain->getFactoryType();
            auto* p = factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "W" + juce::String (i));
            ASSERT_TRUE (mc.chain->getHandler()->add (p, nullptr));
            synths[i] = dynamic_cast<WavetableSynth*> (p);

            juce::ReferenceCountedArray<WavetableSound> sounds;
            sounds.add (makeSineTable());
            synths[i]->setWavetables (sounds);

            auto& midi = synths[i]->getMidiProcessorChain();
            // Index 3 is the choke group processor in the factory's list.
            auto* c = midi.getFactoryType()->createProcessor (3, "Choke");
            ASSERT_TRUE (midi.getHandler()->add (c, nullptr));
            chokes[i] = dynamic_cast<ChokeGroupProcessor*> (c);
            chokes[i]->setAttribute (ChokeGroupProcessor::ChokeGroup, 1.0f, juce::dontSendNotification);
            chokes[i]->setAttribute (ChokeGroupProcessor::KillVoice, killVoice ? 1.0f : 0.0f, juce::dontSendNotification);
        }

        // The split sends keys 40 and 45 to the first generator and 70 to the second. Without it
        // both generators would play all the notes, and the voice counts would prove nothing.
        chokes[0]->setAttribute (ChokeGroupProcessor::HiKey, 59.0f, juce::dontSendNotification);
        chokes[1]->setAttribute (ChokeGroupProcessor::LoKey, 60.0f, juce::dontSendNotification);

        WorkerThread audio;
        // Queues the events, then renders one block in which they take effect. The buffers live
        // only inside this call and the inner lambda holds them by reference, so audio.run has to
        // finish the lambda before it returns.
        const auto render = [&] (std::initializer_list<NorvoEvent> events) {
            for (const auto& e : events)
                mc.addEventToNextBlock (e);

            juce::AudioSampleBuffer b (2, 512);
            b.clear();
            juce::MidiBuffer midiBuffer;
            audio.run ([&] { mc.processAudioBlock (b, midiBuffer); });
        };

        render ({ on (40), on (45) });
        ASSERT_EQ (synths[0]->getNumActiveVoices(), 2);
        ASSERT_EQ (synths[1]->getNumActiveVoices(), 0);

        render ({ on (70) });

        // Eight empty blocks are 4096 samples, about 93 ms at 44100 Hz, which gives voices ended
        // by a note-off time to fade out before they are counted.
        for (int i = 0; i < 8; ++i)
            render ({});

        EXPECT_EQ (synths[0]->getNumActiveVoices(), 0);
        EXPECT_EQ (synths[1]->getNumActiveVoices(), 1);
        EXPECT_EQ (chokes[0]->getNumActiveNotes(), 0);
        EXPECT_EQ (chokes[1]->getNumActiveNotes(), 1);
    }
}

namespace
{
// Records the callbacks of the hard-coded base.
class CallbackRecorder : public HardcodedScriptProcessor
{
public:
    using HardcodedScriptProcessor::HardcodedScriptProcessor;

    juce::Identifier getType() const override { return "TestHardcoded"; }

    // Runs again on a restore, so the control count must stay at two even though both add calls
    // are repeated.
    void onInit() override
    {
        ++numInits;
        addKnob ("first", 0.0f, 10.0f, 1.0f);
        addButton ("second");
    }

    void onTimer (int offset) override { timerOffsets.push_back (offset); }
    void onControl (int index, float value) override { controls.push_back ({ index, value }); }

    int numInits = 0;
    std::vector<int> timerOffsets;
    std::vector<std::pair<int, float>> controls;
};
} // namespace

TEST_F (MidiChainTest, HardcodedBaseRoutesTimersKeysAndRestoredControls)
{
    auto* p = new CallbackRecorder (&mc, "rec");
    // Building the processor directly does not run onInit, so the test calls it. That makes the
    // first of the two calls counted at the end.
    p->onInit();
    p->setSynthTimerIndex (1);
    ASSERT_TRUE (midiChain().getHandler()->add (p, nullptr));
    ASSERT_EQ (p->getNumParameters(), 2);
    // An index beyond the two controls reads as 1 instead of failing.
    EXPECT_EQ (p->getAttribute (5), 1.0f);

    // A timer event carries its timer's index in the channel field. Index 1 belongs to this
    // processor, which takes the event out and gets its time, 33; the one with index 2 passes on.
    auto t1 = makeEvent (T::TimerEvent, 0, 0, 1, 33);
    auto t2 = makeEvent (T::TimerEvent, 0, 0, 2, 40);
    const auto out = process ({ t1, t2 });
    EXPECT_EQ (p->timerOffsets, (std::vector<int> { 33 }));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].getChannel(), 2);

    auto artificial = on (60);
    artificial.setArtificial();
    // Artificial notes don't count as pressed keys, and a note-off without a note-on must not push
    // the count below 0.
    process ({ artificial, off (61) });
    EXPECT_EQ (p->getNumPressedKeys(), 0);
    process ({ on (62) });
    EXPECT_EQ (p->getNumPressedKeys(), 1);
    EXPECT_TRUE (p->isKeyDown (62));

    p->setAttribute (0, 4.0f, juce::dontSendNotification);
    p->setAttribute (1, 1.0f, juce::dontSendNotification);
    const auto v = p->exportAsValueTree();
    // Changed after the export, so the 4 reported by the restore can't be the live value. Clearing
    // the record next leaves only the restore's own callbacks in it.
    p->setAttribute (0, 9.0f, juce::dontSendNotification);
    p->controls.clear();

    p->restoreFromValueTree (v);
    EXPECT_EQ (p->numInits, 2);
    EXPECT_EQ (p->getNumControls(), 2);
    EXPECT_EQ (p->controls, (std::vector<std::pair<int, float>> { { 0, 4.0f }, { 1, 1.0f } }));
}

TEST (Transposition, AVoicePlaysTheTransposedKey)
{
    SynthTestController mc;
    mc.prepareToPlay (44100.0, 512);

    auto* synth = addSineSynth (*mc.chain, "W");
    ASSERT_NE (synth, nullptr);

    auto& midi = synth->getMidiProcessorChain();
    auto* t = midi.getFactoryType()->createProcessor (1, "T");
    ASSERT_TRUE (midi.getHandler()->add (t, nullptr));
    t->setAttribute (0, -12.0f, juce::dontSendNotification);

    mc.addEventToNextBlock (on (72));
    juce::AudioSampleBuffer b (2, 512);
    b.clear();
    juce::MidiBuffer midiBuffer;
    WorkerThread audio;
    audio.run ([&] { mc.processAudioBlock (b, midiBuffer); });

    ASSERT_EQ (synth->getNumActiveVoices(), 1);
    auto* v = static_cast<ModulatorSynthVoice*> (synth->getVoice (0));
    // 72 - 12 = 60: the voice takes the transposed key, not the one in the event.
    EXPECT_EQ (v->getCurrentlyPlayingNote(), 60);
}

TEST_F (MidiChainTest, ProcessorsComeBackFromTheStoredTreeInOrder)
{
    addByType<Transposer> (MidiTypeIds::Transposer).setAttribute (0, 7.0f, juce::dontSendNotification);
    addByType<ChokeGroupProcessor> (MidiTypeIds::ChokeGroupProcessor).setAttribute (ChokeGroupProcessor::ChokeGroup, 3.0f, juce::dontSendNotification);
    addByType<ChannelSetterScriptProcessor> (MidiTypeIds::ChannelSetter).setAttribute (0, 5.0f, juce::dontSendNotification);

    const auto stored = mc.chain->exportAsValueTree();

    SynthTestController other;
    other.chain->restoreFromValueTree (stored);

    auto& restored = other.chain->getMidiProcessorChain();
    // Stops the test on a wrong count, since the lines below use children 0 to 2 without a check.
    ASSERT_EQ (restored.getNumChildProcessors(), 3);
    EXPECT_EQ (restored.getChildProcessor (0)->getAttribute (0), 7.0f);
    EXPECT_EQ (restored.getChildProcessor (1)->getAttribute (ChokeGroupProcessor::ChokeGroup), 3.0f);
    EXPECT_EQ (restored.getChildProcessor (2)->getAttribute (0), 5.0f);
    // The owner must be the synth that was restored, not the one the tree came from.
    EXPECT_EQ (dynamic_cast<MidiProcessor*> (restored.getChildProcessor (2))->getOwnerSynth(), other.chain.get());
    EXPECT_EQ (other.getEventHandler().getNumChokeListeners(), 1);

    // The restored setter applies its stored channel.
    NorvoEventBuffer b;
    b.addEvent (on (60, 100, 1));
    // Runs the restored MIDI chain on its own, without rendering audio.
    restored.renderNextEventBuffer (b, blockSize);
    EXPECT_EQ (b[0].getChannel(), 5);
}
