/*
 * Drives a MidiPlayer block by block and checks the events it plays, the notes it records and the
 * state it saves. Sequences are built in memory by makeSequence from messages stamped in ticks,
 * handed to the player with addSequence, and heard through render, which returns the events of the
 * rendered blocks with their sample positions. Recorded notes take a longer path: input queued
 * with addEventToNextBlock is taken up by the next render, and handleMessageThreadUpdates then
 * writes it into the sequence, where getEventList can read it. Tests that loop over rows reuse one
 * player, so they clear its sequences or stop it and render a block before the next row.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "tests/support/MidiRenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
// At 44.1 kHz and 120 BPM a quarter lasts 22050 samples, and makeSequence gives it 960 ticks, so
// one tick is about 22.97 samples. The expected positions below are ticks times this factor.
constexpr double samplesPerTick = 22050.0 / 960.0; // 120 BPM

// A note as notes() expands it: on channel 1, with velocity 100.
struct Note
{
    // Absolute ticks from the start of the track, 960 to the quarter; the second is the time of
    // the note-off and not a length.
    double from, to;
    int key = 60;
};

// Takes the message by value, so that a temporary can be stamped and put straight into a list.
juce::MidiMessage atTick (juce::MidiMessage m, double ticks)
{
    m.setTimeStamp (ticks);
    return m;
}

// One track per list; the signature gives the length in bars of 4/4.
NorvoMidiSequence::Ptr makeSequence (std::vector<std::vector<juce::MidiMessage>> tracks, double numBars)
{
    juce::MidiFile f;
    // Sets the unit of the time stamps that atTick writes: 960 is a quarter, 3840 a bar of 4/4.
    f.setTicksPerQuarterNote (960);

    for (auto& messages : tracks)
    {
        juce::MidiMessageSequence t;

        for (auto& m : messages)
            t.addEvent (m);

        // Links each note-on to its note-off; addEvent sorts by time but does not pair them.
        t.updateMatchedPairs();
        f.addTrack (t);
    }

    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    s->loadFrom (f);
    // The signature is read back after the load and just its bar count replaced, so the other
    // fields keep what the load gave. The count fixes the length whatever the messages span: 1.0
    // is four quarters, 0.25 a single one.
    auto sig = s->getTimeSignature();
    sig.numBars = numBars;
    s->setTimeSignature (sig);
    return s;
}

// Expands each note into a note-on followed by its note-off. The result is in list order and not
// in time order when notes overlap; addEvent in makeSequence sorts it.
std::vector<juce::MidiMessage> notes (std::initializer_list<Note> list)
{
    std::vector<juce::MidiMessage> m;

    for (const auto& n : list)
    {
        m.push_back (atTick (juce::MidiMessage::noteOn (1, n.key, (juce::uint8) 100), n.from));
        m.push_back (atTick (juce::MidiMessage::noteOff (1, n.key), n.to));
    }

    return m;
}

// Gives each test its own player, as googletest builds a new fixture object per test; what carries
// over from row to row inside a test has to be reset there.
class MidiPlayerTest : public MidiRenderFixture
{
protected:
    // A sequence of one quarter (about 43 blocks), recording from its start, with key 67 pressed
    // in the third block.
    NorvoMidiSequence::Ptr recordKeyFromTheThirdBlock()
    {
        auto s = makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 0.25);
        player->addSequence (s, true);
        player->record (0);
        // Two blocks pass before the key is queued, so its note-on belongs at sample 2 * blockSize
        // of the take.
        render (2);
        // The key merely waits here for the next block: the caller has to render for it to be
        // recorded, and to call handleMessageThreadUpdates before it shows in the returned
        // sequence.
        mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 67, 90, 1, 0));
        return s;
    }

    MidiPlayer* player = &addByType<MidiPlayer> (MidiTypeIds::MidiPlayer);
};
} // namespace

TEST_F (MidiPlayerTest, SpeedAndRatioScaleDistancesAndLateNoteOffsLandOnTheirSample)
{
    struct Case
    {
        // The factor scales the distance between events: at speed 2 the first note-off, 480 ticks
        // or 11025 samples at normal speed, is expected at 5512.5. Ratios that are zero, negative
        // or not a number are expected to play at normal speed.
        double speed, ratio, factor;
    };

    for (auto [speed, ratio, factor] : { Case { 1.0, 1.0, 1.0 }, Case { 2.0, 1.0, 0.5 }, Case { 1.0, 2.0, 0.5 },
                                         Case { 1.0, std::nan (""), 1.0 }, Case { 1.0, -1.0, 1.0 }, Case { 1.0, 0.0, 1.0 } })
    {
        SCOPED_TRACE (juce::String (speed) + " / " + juce::String (ratio));
        // The ratio goes back to 1 first, because a ratio that is refused may leave the one before
        // in place, and that would be the 2 of the third row.
        mc.setGlobalPlaybackRatio (1.0);
        mc.setGlobalPlaybackRatio (ratio);
        player->clearSequences (false);
        player->addSequence (makeSequence ({ notes ({ { 0.0, 480.0 }, { 960.0, 1000.0, 62 } }) }, 1.0), true);
        player->setAttribute (MidiPlayer::PlaybackSpeed, (float) speed, juce::dontSendNotification);
        ASSERT_TRUE (player->play (0));
        // Counting from zero again makes the sample positions of this row relative to its own
        // start.
        renderedSamples = 0;

        // Sixty blocks are about 1.4 quarters at normal speed, enough for the last note-off at
        // tick 1000, and about 2.8 at double speed, so the bar does not come round and add notes
        // of a second pass.
        const auto played = render (60);
        const auto ons = only (played, NorvoEvent::Type::NoteOn);
        const auto offs = only (played, NorvoEvent::Type::NoteOff);
        ASSERT_GE (ons.size(), 2u);
        ASSERT_GE (offs.size(), 2u);

        EXPECT_EQ (ons[0].sample, 0);
        EXPECT_NEAR ((double) offs[0].sample, 480.0 * samplesPerTick * factor, 1.0);
        EXPECT_NEAR ((double) ons[1].sample, 960.0 * samplesPerTick * factor, 1.0);
        EXPECT_NEAR ((double) offs[1].sample, 1000.0 * samplesPerTick * factor, 1.0);
        // The note-off has to carry the id of its note-on, which is what ties the two together as
        // one note.
        EXPECT_EQ (offs[0].event.getEventId(), ons[0].event.getEventId());
        EXPECT_TRUE (std::isfinite (player->getPlaybackPosition()));

        ASSERT_TRUE (player->stop (0));
        // A block after the stop takes up what the stop still sends, so that it does not turn up
        // among the events of the next row.
        render (1);
    }
}

TEST_F (MidiPlayerTest, LoopShorterThanABlockPlaysNoEventTwice)
{
    // Both notes lie inside the ten-tick loop. A block is more than twice as long as the loop, so
    // the range wraps several times within one render.
    auto s = makeSequence ({ notes ({ { 0.0, 2.0 }, { 4.0, 6.0, 64 } }) }, 1.0);
    s->setLoopRange (0.0, 10.0 / 3840.0); // ten ticks, about 230 samples
    player->addSequence (s, true);
    player->play (0);

    for (int b = 0; b < 8; ++b)
    {
        const auto ons = only (render (1), NorvoEvent::Type::NoteOn);
        // The insertion reports false for a key that is already there, so a note played twice in
        // one block fails here; the count below also catches a note left out.
        std::set<int> keys;

        for (const auto& p : ons)
            EXPECT_TRUE (keys.insert (p.event.getNoteNumber()).second) << "block " << b;

        EXPECT_EQ (ons.size(), 2u);
    }
}

TEST_F (MidiPlayerTest, WithoutLoopingThePlayerStopsAfterTheEnd)
{
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 0.25), true); // one quarter
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);
    player->play (0);

    // The quarter ends after about 43 blocks, so 50 blocks pass its end. Were the player to loop,
    // a second note-on would follow in the 44th block and the count would be 2.
    const auto played = render (50);
    EXPECT_EQ (only (played, NorvoEvent::Type::NoteOn).size(), 1u);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
    // Stopping at the end also puts the position back to the start and does not leave it at the
    // end.
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentPosition), 0.0f);
}

TEST_F (MidiPlayerTest, StopReleasesTheSustainPedalOfEveryChannelSlot)
{
    std::vector<std::vector<juce::MidiMessage>> tracks;

    // Sixteen tracks with the same content, all written on channel 1, so a different channel in
    // the output comes from the player. The note at tick 3000 lies far beyond the few blocks
    // rendered here.
    for (int t = 0; t < 16; ++t)
        tracks.push_back ({ atTick (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0), atTick (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 3000.0),
                            atTick (juce::MidiMessage::noteOff (1, 60), 3100.0) });

    player->addSequence (makeSequence (tracks, 1.0), true);

    // The first and the last track number, which are the ends of the channel range.
    for (int track : { 1, 16 })
    {
        SCOPED_TRACE (track);
        player->setAttribute (MidiPlayer::CurrentTrack, (float) track, juce::dontSendNotification);
        player->play (0);
        const auto pedal = only (render (2), NorvoEvent::Type::Controller);
        ASSERT_EQ (pedal.size(), 1u);
        // Events go out on the channel with the number of the track played, whatever channel they
        // were written on.
        EXPECT_EQ (pedal[0].event.getChannel(), track);

        player->stop (0);
        // The block after the stop must hold a single controller event: 64 with value 0, on the
        // channel where the pedal went down. A release on the track's written channel would leave
        // track 16 sustained.
        const auto release = only (render (1), NorvoEvent::Type::Controller);
        ASSERT_EQ (release.size(), 1u);
        EXPECT_EQ (release[0].event.getControllerNumber(), 64);
        EXPECT_EQ (release[0].event.getControllerValue(), 0);
        EXPECT_EQ (release[0].event.getChannel(), track);
    }
}

// With the sync on there is no call to play: the grid change starts the player, the resync moves
// it and the transport change stops it.
TEST_F (MidiPlayerTest, MasterClockStartsAndResyncs)
{
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 }, { 960.0, 1000.0, 62 } }) }, 1.0), true);
    player->setSyncToMasterClock (true);

    std::vector<Played> played;
    audio.run ([&] { player->onGridChange (0, 100, true); });
    played = render (1);

    EXPECT_EQ (player->getPlayState(), MidiPlayer::Play);
    ASSERT_EQ (only (played, NorvoEvent::Type::NoteOn).size(), 1u);
    // The start falls 100 samples into the block, the second argument of onGridChange, and the
    // note on tick 0 moves with it.
    EXPECT_EQ (only (played, NorvoEvent::Type::NoteOn)[0].sample, 100);

    // A resync to the second quarter plays its note at once.
    audio.run ([&] { player->onResync (1.0); });
    // The resync position counts in quarters, so 1.0 is tick 960, where key 62 begins.
    const auto ons = only (render (1), NorvoEvent::Type::NoteOn);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].event.getNoteNumber(), 62);
    // After the render, the counter stands at the end of the block; one block less is its first
    // sample, so the note comes without delay.
    EXPECT_EQ (ons[0].sample, renderedSamples - blockSize);

    // A stopped transport stops it; an all-notes-off only cancels a pending recording start.
    audio.run ([&] { player->onTransportChange (false, 0.0); });
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
}

TEST_F (MidiPlayerTest, PlayAndStopFromAnotherThreadWhileBlocksRender)
{
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 }, { 500.0, 700.0 }, { 1200.0, 1300.0 } }) }, 0.5), true);
    std::atomic<bool> done { false };

    // The control thread plays on even rounds and stops on odd ones, with start offsets from 0 to
    // 6 samples, and moves the position whether or not the player runs. The test's own thread
    // renders meanwhile.
    std::thread control ([&] {
        for (int i = 0; i < 200; ++i)
        {
            if (i % 2 == 0)
                player->play (i % 7);
            else
                player->stop (0);

            player->setAttribute (MidiPlayer::CurrentPosition, 0.25f, juce::dontSendNotification);
            std::this_thread::yield();
        }

        done = true;
    });

    while (! done)
        render (1);

    // The join comes before the last stop, so no play can follow it and the final state does not
    // depend on how the threads interleaved.
    control.join();
    player->stop (0);
    render (2);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
}

// What the interface does while the audio thread plays: it selects sequences, edits their tracks,
// time signatures and loop ranges and reads them back; each change is handed over whole, and the
// last edits are what the player holds afterwards.
TEST_F (MidiPlayerTest, SequencesEditedWhileBlocksRenderKeepTheLastEdit)
{
    // Two sequences of two notes each; the flag selects the first, so the player has one to play
    // from the start.
    for (int i = 0; i < 2; ++i)
        player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 }, { 500.0, 700.0 } }) }, 0.5), i == 0);

    player->play (0);
    std::atomic<bool> done { false };
    // Here rendering moves to the second thread and the edits stay on the test's thread, which
    // also calls handleMessageThreadUpdates as the message thread would.
    std::thread blocks ([&] {
        while (! done.load())
            render (1);
    });

    for (int i = 0; i < 200; ++i)
    {
        // The rounds alternate between sequences 1 and 2, while the length runs through 0.5, 1.0
        // and 1.5 bars and the loop end from 0.5 to 0.9, so that the changes meet in varying
        // combinations.
        player->setAttribute (MidiPlayer::CurrentSequence, (float) (1 + i % 2), juce::dontSendNotification);
        auto s = player->getCurrentSequence();
        auto sig = s->getTimeSignature();
        sig.numBars = 0.5 * (1 + i % 3);
        s->setTimeSignature (sig);
        player->setAttribute (MidiPlayer::LoopEnd, 0.5f + 0.1f * (float) (i % 5), juce::dontSendNotification);
        // Writes a sequence's own events back to it. The content should not change however often
        // this happens, which the event count at the end relies on.
        player->applyEditAction (s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks), NorvoMidiSequence::Ticks);
        // Whatever the loop end is set to, the start must not lie behind it.
        EXPECT_LE (player->getLoopStart(), player->getLoopEnd());
        player->handleMessageThreadUpdates();
    }

    done.store (true);
    blocks.join();
    // Waits until the render thread is gone, then makes the edit that must last. The attribute
    // counts sequences from 1, with 0 for none.
    player->setAttribute (MidiPlayer::CurrentSequence, 2.0f, juce::dontSendNotification);
    auto sig = player->getCurrentSequence()->getTimeSignature();
    sig.numBars = 2.0;
    sig.nominator = 3.0;
    player->getCurrentSequence()->setTimeSignature (sig);

    // getCurrentSequenceIndex counts from 0, unlike the attribute and getSequenceWithIndex, so
    // sequence 2 reads as 1 here.
    EXPECT_EQ (player->getCurrentSequenceIndex(), 1);
    EXPECT_EQ (player->getSequenceWithIndex (2)->getTimeSignature().numBars, 2.0);
    EXPECT_EQ (player->getSequenceWithIndex (2)->getTimeSignature().nominator, 3.0);

    // Two notes make two note-ons and two note-offs; 4 in both sequences means that the 200
    // rewrites neither lost nor doubled an event.
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ (player->getSequenceWithIndex (i)->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks).size(), 4) << i;
}

TEST_F (MidiPlayerTest, PlaybackListenersHearStateChangesOnTheMessageThread)
{
    // Keeps the thread next to each change, so the test can tell where the callback ran as well as
    // what it reported.
    struct Listener : public MidiPlayer::PlaybackListener
    {
        void onPlaybackChange (int timestamp, MidiPlayer::PlayState s) override
        {
            changes.push_back ({ timestamp, s });
            threads.push_back (std::this_thread::get_id());
        }

        std::vector<std::pair<int, MidiPlayer::PlayState>> changes;
        std::vector<std::thread::id> threads;
    } listener;

    player->addPlaybackListener (&listener);
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0), true);
    player->play (12);
    render (1);
    player->stop (3);
    render (1);
    // Rendering the play and the stop calls no listener; the changes wait for
    // handleMessageThreadUpdates.
    EXPECT_TRUE (listener.changes.empty());

    player->handleMessageThreadUpdates();
    using P = std::pair<int, MidiPlayer::PlayState>;
    // Both changes arrive from one update, in the order they happened and with the offsets given
    // to play and stop. Passing just the latest state on would lose the play.
    EXPECT_EQ (listener.changes, (std::vector<P> { { 12, MidiPlayer::Play }, { 3, MidiPlayer::Stop } }));
    EXPECT_EQ (listener.threads[0], std::this_thread::get_id());
    // The listener is a local object and the player outlives it, so it has to be taken off before
    // the test returns.
    player->removePlaybackListener (&listener);
}

TEST_F (MidiPlayerTest, SequenceListenersHearLoadsOnTheMessageThread)
{
    struct Listener : public MidiPlayer::SequenceListener
    {
        void onSequenceLoaded (NorvoMidiSequence::Ptr s) override { loaded.push_back (s.get()); }
        void onSequencesCleared() override { ++cleared; }

        // Raw pointers serve for comparison alone; the test's own reference keeps the sequence
        // alive until then.
        std::vector<NorvoMidiSequence*> loaded;
        int cleared = 0;
    } listener;

    player->addSequenceListener (&listener);
    auto s = makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0);
    player->addSequence (s, true);
    // A load is announced with the next handleMessageThreadUpdates, whereas the clearing further
    // down reaches the listener within the call itself.
    EXPECT_TRUE (listener.loaded.empty());

    player->handleMessageThreadUpdates();
    EXPECT_EQ (listener.loaded, std::vector<NorvoMidiSequence*> { s.get() });

    player->clearSequences (true);
    EXPECT_EQ (listener.cleared, 1);
    player->removeSequenceListener (&listener);
}

TEST_F (MidiPlayerTest, AttributesAndStateRoundTrip)
{
    // Two bars, so that a beat unit is a smaller part of the whole than in one bar, and a loop
    // away from both ends, so that it differs from the full range.
    auto first = makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 2.0);
    first->setId ("First");
    first->setLoopRange (0.25, 0.75);
    player->addSequence (first, false);
    // File names are indexed from 0, while getSequenceWithIndex counts from 1: index 0 here and
    // index 1 below mean the same sequence.
    player->setSequenceFileName (0, "{PROJECT_FOLDER}first.mid");
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0), false);

    player->setAttribute (MidiPlayer::CurrentSequence, 9.0f, juce::dontSendNotification);
    // A number past the end is limited to the last sequence: 9 becomes 2.
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), 2.0f);
    player->setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (player->getAttribute (MidiPlayer::LoopStart), 0.25f);

    // The loop keeps one beat unit of one bar (1/8 of two bars of 4/4) between its ends.
    player->setAttribute (MidiPlayer::LoopStart, 0.9f, juce::dontSendNotification);
    // The start can go no further than the end less the minimum: 0.75 - 0.125 = 0.625.
    EXPECT_FLOAT_EQ (player->getAttribute (MidiPlayer::LoopStart), 0.625f);
    player->setAttribute (MidiPlayer::LoopEnd, 0.0f, juce::dontSendNotification);
    // The end stops at the start plus the minimum, 0.625 + 0.125 = 0.75, which is where it already
    // was.
    EXPECT_FLOAT_EQ (player->getAttribute (MidiPlayer::LoopEnd), 0.75f);

    player->setAttribute (MidiPlayer::PlaybackSpeed, 100.0f, juce::dontSendNotification);
    EXPECT_EQ (player->getAttribute (MidiPlayer::PlaybackSpeed), 16.0f);

    const auto saved = player->exportAsValueTree();
    MidiPlayer copy (&mc, "Copy");
    copy.restoreFromValueTree (saved);
    EXPECT_EQ (copy.getNumSequences(), 2);
    // The folder placeholder comes back as it was written and is not replaced by a path.
    EXPECT_EQ (copy.getSequenceFileName (0), "{PROJECT_FOLDER}first.mid");
    EXPECT_EQ (copy.getSequenceWithIndex (1)->getId().toString(), "First");
    EXPECT_FLOAT_EQ (copy.getAttribute (MidiPlayer::LoopStart), 0.625f);
    EXPECT_EQ (copy.getAttribute (MidiPlayer::CurrentSequence), 1.0f);
    // Comparing the saved files as whole trees also covers the parts that have no check of their
    // own here.
    EXPECT_TRUE (copy.exportAsValueTree().getChildWithName (SequenceKeys::MidiFiles).isEquivalentTo (saved.getChildWithName (SequenceKeys::MidiFiles)));

    // Missing keys give the defaults: no sequence, looping on, normal speed.
    auto bare = saved.createCopy();

    for (const auto& key : { SequenceKeys::CurrentSequence, SequenceKeys::LoopEnabled, SequenceKeys::PlaybackSpeed })
        bare.removeProperty (key, nullptr);

    copy.restoreFromValueTree (bare);
    EXPECT_EQ (copy.getAttribute (MidiPlayer::CurrentSequence), 0.0f);
    EXPECT_EQ (copy.getAttribute (MidiPlayer::LoopEnabled), 1.0f);
    EXPECT_EQ (copy.getAttribute (MidiPlayer::PlaybackSpeed), 1.0f);
}

TEST_F (MidiPlayerTest, TheMetronomeFollowsTheRealPlayer)
{
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0), true);
    player->play (0);
    render (4);

    // The position is a fraction of the whole sequence. Four blocks into a bar of 4 * 22050 =
    // 88200 samples is what the last check expects, with the length given in quarters.
    const auto p = player->getMetronomePosition();
    EXPECT_TRUE (p.playing);
    EXPECT_TRUE (p.hasSequence);
    EXPECT_EQ (p.lengthInQuarters, 4.0);
    EXPECT_NEAR (p.playbackPosition, 4.0 * blockSize / (4.0 * 22050.0), 1.0e-6);
}

namespace
{
// The way back from samples to ticks, cut to a whole tick; for that reason the recorded times are
// compared with a tolerance of a tick.
int ticksAt (juce::int64 sample) { return (int) ((double) sample / samplesPerTick); }

// Gives the first match, or null when there is none. The pointer leads into the caller's array, so
// the array must stay alive while the result is read.
const NorvoEvent* findNote (const juce::Array<NorvoEvent>& list, NorvoEvent::Type type, int key)
{
    for (const auto& e : list)
        if (e.getType() == type && e.getNoteNumber() == key)
            return &e;

    return nullptr;
}
} // namespace

TEST_F (MidiPlayerTest, OverdubMergesWithOldNotesKeepsOtherMessagesAndUndoes)
{
    auto track = notes ({ { 0.0, 480.0 } });
    // Aftertouch and a program change are not notes; a merge that rebuilt the track from notes
    // alone would lose them.
    track.push_back (atTick (juce::MidiMessage::aftertouchChange (1, 60, 50), 100.0));
    track.push_back (atTick (juce::MidiMessage::programChange (1, 5), 200.0));
    auto s = makeSequence ({ track }, 1.0);
    player->addSequence (s, true);
    player->setUndoManager (mc.getUndoManager());
    // Taken before the take, as the state that undo has to bring back.
    const auto before = s->exportAsValueTree();

    player->record (0);
    render (1);
    // Goes into the second block at offset 100, so the note-on is expected at blockSize + 100. Two
    // more blocks pass before the release goes into the fourth, at 3 * blockSize + 200.
    mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 64, 90, 1, 100));
    render (2);
    mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOff, 64, 0, 1, 200));
    mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::Controller, 1, 33, 1, 300));
    render (1);

    // The update below writes the take into the sequence. Opening a transaction first makes that
    // one step of its own, which the single undo further down takes back.
    mc.getUndoManager()->beginNewTransaction();
    player->handleMessageThreadUpdates();

    const auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
    ASSERT_NE (findNote (list, NorvoEvent::Type::NoteOn, 60), nullptr);
    const auto* on = findNote (list, NorvoEvent::Type::NoteOn, 64);
    const auto* off = findNote (list, NorvoEvent::Type::NoteOff, 64);
    ASSERT_NE (on, nullptr);
    ASSERT_NE (off, nullptr);
    EXPECT_NEAR (on->getTimeStamp(), ticksAt (blockSize + 100), 1);
    EXPECT_NEAR (off->getTimeStamp(), ticksAt (3 * blockSize + 200), 1);

    int aftertouch = 0, programs = 0, controllers = 0;

    for (const auto& e : list)
    {
        aftertouch += e.isAftertouch() ? 1 : 0;
        programs += e.isProgramChange() ? 1 : 0;
        controllers += e.isController() ? 1 : 0;
    }

    // One of each: the two old messages are kept and not doubled, and the controller played during
    // the take has joined them.
    EXPECT_EQ (aftertouch, 1);
    EXPECT_EQ (programs, 1);
    EXPECT_EQ (controllers, 1);

    // Undo brings back the track, the signature and the explicit length.
    player->stop (0);
    render (1);
    auto sig = s->getTimeSignature();
    // Changes the length after the take and outside the history. Undo restores the length too, so
    // the sequence has to come back to one bar, four quarters, and not stay at three bars.
    sig.numBars = 3.0;
    s->setTimeSignature (sig);
    ASSERT_TRUE (mc.getUndoManager()->undo());
    EXPECT_TRUE (s->exportAsValueTree().isEquivalentTo (before));
    EXPECT_EQ (s->getLengthInQuarters(), 4.0);
}

TEST_F (MidiPlayerTest, HeldNotesCloseAtTheLoopEnd)
{
    auto s = recordKeyFromTheThirdBlock();
    // The key is not released in this test. Fifty blocks run past the end of the quarter at about
    // 43, so the loop end has to close the note.
    render (50);
    player->handleMessageThreadUpdates();

    const auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
    const auto* on = findNote (list, NorvoEvent::Type::NoteOn, 67);
    const auto* off = findNote (list, NorvoEvent::Type::NoteOff, 67);
    ASSERT_NE (on, nullptr);
    ASSERT_NE (off, nullptr);
    EXPECT_NEAR (on->getTimeStamp(), ticksAt (2 * blockSize), 1);
    // The quarter ends at tick 960; the note-off takes the last tick before it, so that it still
    // lies inside the sequence.
    EXPECT_EQ (off->getTimeStamp(), 959);
}

TEST_F (MidiPlayerTest, RecordedEventsWithoutRoomAreCountedAndReported)
{
    player->addSequence (makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0), true);
    player->record (0);
    render (1);

    // Two blocks bring 300 controllers, with no handleMessageThreadUpdates between them to empty
    // the store. It has room for maxHeldNotes recorded events, and those beyond that are counted
    // as lost.
    for (int block = 0; block < 2; ++block)
    {
        for (int i = 0; i < 150; ++i)
            mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::Controller, 1, i % 128, 1, i));

        render (1);
    }

    EXPECT_EQ (player->getNumLostRecordedEvents(), 300 - MidiPlayer::maxHeldNotes);
    player->handleMessageThreadUpdates();
    // Writing the take into the sequence does not reset the count, so it can still be read
    // afterwards.
    EXPECT_EQ (player->getNumLostRecordedEvents(), 300 - MidiPlayer::maxHeldNotes);
}

TEST_F (MidiPlayerTest, DensePlaybackAndRecordingAllocateNothingOnTheAudioThread)
{
    std::vector<juce::MidiMessage> dense;

    // One note starts on every tick and lasts 30, so about 30 sound at once and a block of some 22
    // ticks carries around 44 events. A key comes back after 48 ticks, when its earlier note has
    // ended.
    for (int i = 0; i < 3840; ++i)
    {
        dense.push_back (atTick (juce::MidiMessage::noteOn (1, 36 + i % 48, (juce::uint8) 100), (double) i));
        dense.push_back (atTick (juce::MidiMessage::noteOff (1, 36 + i % 48), i + 30.0));
    }

    player->addSequence (makeSequence ({ dense }, 0.5), true);
    player->record (0);
    // The first block lies outside the count, which covers the 60 blocks that follow.
    render (1);
    int allocations = 0;

    for (int b = 0; b < 60; ++b)
    {
        // Alternating presses and releases keep the recording busy while the dense track plays.
        mc.addEventToNextBlock (makeEvent (b % 2 == 0 ? NorvoEvent::Type::NoteOn : NorvoEvent::Type::NoteOff, 70, 90, 1, 17));
        allocations += renderCountingAllocations (1);
    }

    EXPECT_EQ (allocations, 0);
    // Without this, a player that threw events away could pass the allocation check too.
    EXPECT_EQ (player->getNumDroppedPlaybackEvents(), 0);
}

TEST_F (MidiPlayerTest, PlayedEventsThatDoNotFitTheBlockAreCounted)
{
    // The note-ons on ticks 0 and 1 both fall into the first block. The note-offs at tick 10000
    // lie past the bar's 3840 ticks and do not add to the count.
    player->addSequence (makeSequence ({ notes ({ { 0.0, 10000.0 }, { 1.0, 10000.0, 62 } }) }, 1.0), true);
    player->play (0);

    // Fills the block's event buffer to its last place before the player adds its own, so both
    // note-ons find no room.
    for (int i = 0; i < NorvoEventBuffer::bufferSize; ++i)
        mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::Controller, 1, i % 128, 1, i));

    render (1);
    EXPECT_EQ (player->getNumDroppedPlaybackEvents(), 2);
}

// A block with more events than its buffer holds drops the rest but still passes them, so the
// next block goes on from where the track is and not from the first dropped event.
TEST_F (MidiPlayerTest, ABlockWithMoreEventsThanFitGoesOnAtTheRightEventNextBlock)
{
    std::vector<juce::MidiMessage> track;

    for (int i = 0; i < 300; ++i)
        track.push_back (atTick (juce::MidiMessage::controllerEvent (1, 1, i % 128), (double) i));

    // At 357 ticks a block, the 300 controllers all fall into the first block and the note on tick
    // 400 into the second, where it has to be heard once.
    for (auto& m : notes ({ { 400.0, 420.0 } }))
        track.push_back (m);

    player->addSequence (makeSequence ({ track }, 1.0), true);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 16.0f, juce::dontSendNotification); // about 357 ticks a block
    player->play (0);

    render (1);
    EXPECT_EQ (player->getNumDroppedPlaybackEvents(), 300 - NorvoEventBuffer::bufferSize);
    EXPECT_EQ (only (render (1), NorvoEvent::Type::NoteOn).size(), 1u);
}

TEST_F (MidiPlayerTest, PlayWhilePlayingRestartsAndPlayWhileRecordingKeepsThePosition)
{
    auto s = makeSequence ({ notes ({ { 0.0, 100.0 }, { 1920.0, 2000.0, 62 } }) }, 1.0);
    s->setLoopRange (0.25, 1.0);
    player->addSequence (s, true);
    player->play (0);
    render (10);
    // A second play while playing goes back to the loop start. One block later the position is
    // 0.25 plus one block's share of the bar, not eleven blocks on.
    player->play (0);
    render (1);
    EXPECT_NEAR (player->getPlaybackPosition(), 0.25 + (double) blockSize / (4.0 * 22050.0), 1.0e-6);

    player->record (0);
    render (5);
    // Read just before play ends the take: the position has to go on from here by one block,
    // without the jump to the loop start seen above.
    const double before = player->getPlaybackPosition();
    player->play (0);
    render (1);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Play);
    EXPECT_NEAR (player->getPlaybackPosition(), before + (double) blockSize / (4.0 * 22050.0), 1.0e-6);
}

TEST_F (MidiPlayerTest, PlayedControllersDriveMidiLearnWhenTheFlagIsSet)
{
    auto* fx = new norvo::GainEffect (&mc, "Gain1");
    mc.chain->getEffectChain().getHandler()->add (fx, nullptr);

    // Controller 7 sweeps the delay of Gain1 from 0 to 100, so the value 127 played below lands on
    // 100. Controller 1 is not in the table.
    juce::ValueTree learned (ControlKeys::Controller), table (UserPresetKeys::MidiAutomation);
    learned.setProperty (ControlKeys::Controller, 7, nullptr);
    learned.setProperty (ProcessorKeys::Processor, "Gain1", nullptr);
    learned.setProperty (ControlKeys::Attribute, "Delay", nullptr);
    learned.setProperty (ControlKeys::Start, 0.0, nullptr);
    learned.setProperty (ControlKeys::End, 100.0, nullptr);
    table.appendChild (learned, nullptr);
    mc.getAutomation().restoreFromValueTree (table);

    player->addSequence (makeSequence ({ { atTick (juce::MidiMessage::controllerEvent (1, 7, 127), 0.0),
                                           atTick (juce::MidiMessage::controllerEvent (1, 1, 50), 10.0) } },
                                       1.0),
                         true);

    struct Case
    {
        // Whether the flag is set, the delay expected afterwards, and the controller numbers still
        // found in the block, in order. With the flag off, the learned controller passes and
        // leaves its target alone.
        bool consume;
        float delay;
        std::vector<int> passed;
    };

    // Unlearned controllers always pass; a learned one moves its target and is consumed.
    for (const auto& c : { Case { false, 0.0f, { 7, 1 } }, Case { true, 100.0f, { 1 } } })
    {
        SCOPED_TRACE (c.consume);
        // Starts each row from 0, so a delay of 100 can come from that row alone.
        fx->setInternalAttribute (norvo::GainEffect::Delay, 0.0f);
        player->setAutomationHandlerConsumesControllers (c.consume);
        player->play (0);

        std::vector<int> passed;

        for (const auto& p : only (render (1), NorvoEvent::Type::Controller))
            passed.push_back (p.event.getControllerNumber());

        player->stop (0);
        render (1);
        EXPECT_EQ (passed, c.passed);
        EXPECT_FLOAT_EQ (fx->getAttribute (norvo::GainEffect::Delay), c.delay);
    }
}

TEST_F (MidiPlayerTest, EditsWhileAnotherThreadSetsAndClearsTheUndoManagerLandInTheOneSet)
{
    auto s = makeSequence ({ notes ({ { 0.0, 480.0 } }) }, 1.0);
    player->addSequence (s, true);
    auto* um = mc.getUndoManager();
    um->clearUndoHistory();

    // Replaces the events with a single note of the given key, then tells whether the sequence
    // holds that key. The pointer from findNote is just compared with null, as the list it leads
    // into is a temporary.
    const auto editTo = [this, &s] (int key) {
        const auto events = makeSequence ({ notes ({ { 0.0, 480.0, key } }) }, 1.0)->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
        EXPECT_TRUE (player->applyEditAction (events, NorvoMidiSequence::Ticks, -1));
        return findNote (s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true), NorvoEvent::Type::NoteOn, key) != nullptr;
    };

    // A script's thread switches the instance's history on and off while the message thread edits.
    // 200 rounds at the least, and on until the message thread made 200 edits meanwhile.
    std::atomic<bool> done { false };
    std::atomic<int> edits { 0 };
    std::thread script ([&] {
        // Even rounds set the manager and odd ones clear it. Since the loop waits for 200 edits
        // and the other loop edits until it is done, neither can end before they have really
        // overlapped.
        for (int i = 0; i < 200 || edits.load() < 200; ++i)
            player->setUndoManager ((i & 1) == 0 ? um : nullptr);

        // Sets the manager once more, whatever the last round did, so that the checks after the
        // join start from a known state.
        player->setUndoManager (um);
        done = true;
    });

    while (! done.load())
    {
        um->beginNewTransaction();
        // The keys run from 61 to 72 and round again, so an edit always differs from the one
        // before it and cannot pass on leftover notes.
        ASSERT_TRUE (editTo (61 + edits.load() % 12)) << "edit " << edits.load();
        ++edits;
    }

    script.join();
    EXPECT_EQ (player->getUndoManager(), um);

    // The manager set last takes the next edit, and its undo brings back the one before.
    const auto before = s->exportAsValueTree();
    um->beginNewTransaction();
    // Key 50 is outside the range used above, so this edit is sure to change the sequence and undo
    // has something to take back.
    ASSERT_TRUE (editTo (50));
    ASSERT_TRUE (um->undo());
    EXPECT_TRUE (s->exportAsValueTree().isEquivalentTo (before));
}

// One bar of 4/4 with a note on the first beat (key 60) and one on the last (key 63), one block
// played, then the song position or the loop range of the row; the notes of the next 40,000 samples.
TEST_F (MidiPlayerTest, SongPositionsBeforeTheStartAndEmptyLoopsPlayEachNoteOncePerPass)
{
    // Marks the rows without a resync. Any number would be a possible song position, and it has to
    // be tested with isnan because it is not equal to itself.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();

    struct Row
    {
        const char* name;
        double loopStart, loopEnd, resyncTo;
        // Key and distance in samples from the start of the first block. In the first row, the
        // resync takes effect after 512 samples and key 63 lies one quarter on: 512 + 22050 =
        // 22562. One beat before the start wraps to the last beat, so key 63 comes at 512 and key
        // 60 a quarter later.
        std::vector<std::pair<int, juce::int64>> expected;
    };

    const Row rows[] = {
        { "resync to the third beat", 0.0, 1.0, 2.0, { { 63, 22562 } } },
        { "resync one beat before the start", 0.0, 1.0, -1.0, { { 63, 512 }, { 60, 22562 } } },
        { "resync five beats before the start", 0.0, 1.0, -5.0, { { 63, 512 }, { 60, 22562 } } },
        { "loop over the second half", 0.5, 1.0, none, { { 63, 22050 } } },
        { "empty loop in the middle", 0.5, 0.5, none, {} },
        { "empty loop at the start", 0.0, 0.0, none, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        player->clearSequences (false);
        auto s = makeSequence ({ notes ({ { 0.0, 100.0 }, { 2880.0, 2980.0, 63 } }) }, 1.0);
        s->setLoopRange (row.loopStart, row.loopEnd);
        player->addSequence (s, true);
        player->play (0);
        // The result is dropped, so key 60 on the first beat is not among the notes compared
        // below.
        render (1);

        if (! std::isnan (row.resyncTo))
            audio.run ([&] { player->onResync (row.resyncTo); });

        const auto start = renderedSamples - blockSize;
        const auto ons = only (renderUntil (renderedSamples + 40000), NorvoEvent::Type::NoteOn);
        EXPECT_EQ (ons.size(), row.expected.size());

        // A wrong count does not end the test, so the loop stops at the shorter list and does not
        // read past either.
        for (size_t i = 0; i < std::min (ons.size(), row.expected.size()); ++i)
        {
            EXPECT_EQ (ons[i].event.getNoteNumber(), row.expected[i].first);
            EXPECT_NEAR ((double) (ons[i].sample - start), (double) row.expected[i].second, 1.0);
        }

        player->stop (0);
        render (1);
    }
}

// An edit of the first sequence in the history, then the row's change of the player's list; the
// undo and redo that follow act on the edited sequence while the player holds it, and on no other.
TEST_F (MidiPlayerTest, UndoAndRedoOfAnEditReachOnlyTheSequenceEdited)
{
    struct Row
    {
        const char* name;
        bool removeEdited, addOther, addEditedAgain;
        // Whether undo is to reach the edited sequence, which is the case when the player still
        // holds it after the row's change.
        bool undoes;
    };

    const Row rows[] = {
        { "list unchanged", false, false, false, true },
        { "another sequence added", false, true, false, true },
        { "edited sequence removed", true, false, false, false },
        { "edited sequence replaced by another", true, true, false, false },
        { "edited sequence moved behind another", true, true, true, true },
    };

    auto* um = mc.getUndoManager();
    player->setUndoManager (um);
    // The key of the first event tells which version a sequence holds; -1 stands for an empty
    // list.
    const auto keyOf = [] (const NorvoMidiSequence& s) {
        const auto list = s.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
        return list.isEmpty() ? -1 : list.getFirst().getNoteNumber();
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        player->clearSequences (false);
        // Empties the history, so that undo meets this row's edit and not one left by the row
        // before.
        um->clearUndoHistory();

        auto edited = makeSequence ({ notes ({ { 0.0, 480.0, 60 } }) }, 1.0);
        auto other = makeSequence ({ notes ({ { 0.0, 480.0, 72 } }) }, 2.0);
        const auto otherBefore = other->exportAsValueTree();
        player->addSequence (edited, true);

        um->beginNewTransaction();
        const auto events = makeSequence ({ notes ({ { 0.0, 480.0, 64 } }) }, 1.0)->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
        ASSERT_TRUE (player->applyEditAction (events, NorvoMidiSequence::Ticks, -1));
        ASSERT_EQ (keyOf (*edited), 64);

        // The order of these three steps matters. With all of them on, the edited sequence ends up
        // second in the list and not selected, so undo has to find the sequence itself and not its
        // old place or the current one.
        if (row.removeEdited)
            player->clearSequences (false);

        if (row.addOther)
            player->addSequence (other, true);

        if (row.addEditedAgain)
            player->addSequence (edited, false);

        um->undo();
        // Key 60 is the state before the edit. Where the player no longer holds the sequence, undo
        // must leave 64 in place.
        EXPECT_EQ (keyOf (*edited), row.undoes ? 60 : 64);
        um->redo();
        EXPECT_EQ (keyOf (*edited), 64);
        EXPECT_TRUE (other->exportAsValueTree().isEquivalentTo (otherBefore));
    }
}

// A note pressed just before the loop end and let go after the wrap belongs to the next pass: it
// starts where that pass starts, the loop start, so that the loop plays it.
TEST_F (MidiPlayerTest, ANotePressedJustBeforeTheLoopEndIsRecordedAtTheLoopStart)
{
    for (const double loopStart : { 0.0, 0.5, 0.75 })
    {
        SCOPED_TRACE (loopStart);
        player->clearSequences (false);
        auto s = makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0); // one bar, 88,200 samples
        s->setLoopRange (loopStart, 1.0);
        player->addSequence (s, true);

        const auto start = renderedSamples;
        // For the three loop starts the loop lasts 88200, 44100 and 22050 samples.
        const auto loopSamples = (juce::int64) ((1.0 - loopStart) * 88200.0);
        player->record (0);
        // The key goes down 2000 samples, about 87 ticks, before the wrap and comes up 5000
        // samples after it; rendering goes on 1000 samples further, so that the release is
        // recorded too.
        at (start + loopSamples - 2000, NorvoEvent::Type::NoteOn, 67);
        at (start + loopSamples + 5000, NorvoEvent::Type::NoteOff, 67);
        renderUntil (start + loopSamples + 6000);
        player->handleMessageThreadUpdates();
        player->stop (0);
        render (1);

        const auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
        const auto* on = findNote (list, NorvoEvent::Type::NoteOn, 67);
        const auto* off = findNote (list, NorvoEvent::Type::NoteOff, 67);
        ASSERT_NE (on, nullptr);
        ASSERT_NE (off, nullptr);
        EXPECT_EQ (on->getTimeStamp(), (int) (loopStart * 3840.0));
        // The release keeps its distance from the wrap: 5000 samples are about 217.7 ticks, so
        // with a loop start of 0.5 the note runs from tick 1920 to about 2138.
        EXPECT_NEAR (off->getTimeStamp(), loopStart * 3840.0 + 5000.0 / samplesPerTick, 2.0);
    }
}

// A position set while playing is where the next block starts, whatever loop range holds it.
TEST_F (MidiPlayerTest, ASetPositionIsWhereTheNextBlockPlaysInAnyLoopRange)
{
    struct Row
    {
        // All three are fractions of the whole sequence, so a position is not measured from the
        // loop start.
        double loopStart, loopEnd, position;
    };

    const Row rows[] = {
        { 0.0, 1.0, 0.6 },
        { 0.5, 1.0, 0.6 },
        { 0.25, 0.75, 0.6 },
        { 0.25, 0.75, 0.3 },
        { 0.1, 0.4, 0.35 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.loopStart) + ".." + juce::String (row.loopEnd) + " to " + juce::String (row.position));
        player->clearSequences (false);
        auto s = makeSequence ({ notes ({ { 0.0, 100.0 } }) }, 1.0); // one bar, 88,200 samples
        s->setLoopRange (row.loopStart, row.loopEnd);
        player->addSequence (s, true);
        player->play (0);
        // Lets the player run from the loop start first, so the position is set on one that is
        // already playing.
        render (2);

        player->setAttribute (MidiPlayer::CurrentPosition, (float) row.position, juce::dontSendNotification);
        render (1);
        // One block adds 512 / 88200, about 0.0058, so 0.6 reads as 0.6058. No row comes near its
        // loop end, so no wrap takes part.
        EXPECT_NEAR (player->getAttribute (MidiPlayer::CurrentPosition), row.position + blockSize / 88200.0, 1.0e-4);

        player->stop (0);
        render (1);
    }
}

// A key still down when a take ends is recorded up to the end of the take, and no later take
// finds it held: the next take's loop end closes nothing it did not record.
TEST_F (MidiPlayerTest, ANoteHeldWhenATakeEndsEndsThereAndLeavesTheNextTakeAlone)
{
    for (const bool endByPlaying : { false, true })
    {
        SCOPED_TRACE (endByPlaying ? "take ended by play" : "take ended by stop");
        player->clearSequences (false);
        auto s = recordKeyFromTheThirdBlock();
        // With the two blocks before the key, the take is 12 blocks long when it ends, and the
        // note is expected to end there.
        render (10);
        endByPlaying ? player->play (0) : player->stop (0);
        render (1);
        // The release arrives a block after the take has ended. It must neither lengthen the note
        // nor be recorded itself.
        mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOff, 67, 0, 1, 0));
        render (1);
        player->handleMessageThreadUpdates();

        // The second take records nothing and passes the loop end.
        player->stop (0);
        render (1);
        player->record (0);
        // Fifty blocks pass the end of the quarter at about 43. A key still held from the first
        // take would be closed there and written as a second note.
        render (50);
        player->handleMessageThreadUpdates();
        player->stop (0);
        render (1);

        const auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
        int notesOf67 = 0;

        for (const auto& e : list)
            notesOf67 += e.isNoteOn() && e.getNoteNumber() == 67 ? 1 : 0;

        EXPECT_EQ (notesOf67, 1);
        const auto* on = findNote (list, NorvoEvent::Type::NoteOn, 67);
        const auto* off = findNote (list, NorvoEvent::Type::NoteOff, 67);
        ASSERT_NE (on, nullptr);
        ASSERT_NE (off, nullptr);
        EXPECT_NEAR (on->getTimeStamp(), ticksAt (2 * blockSize), 1);
        EXPECT_NEAR (off->getTimeStamp(), ticksAt (12 * blockSize), 1);
    }
}

// Undo and redo write the track that was edited, whichever track is played meanwhile.
TEST_F (MidiPlayerTest, UndoAndRedoOfAnEditReachTheTrackEdited)
{
    // The two tracks have different keys, so the pair that keysOfTracks returns shows which of
    // them was written.
    auto s = makeSequence ({ notes ({ { 0.0, 480.0, 60 } }), notes ({ { 0.0, 480.0, 72 } }) }, 1.0);
    player->addSequence (s, true);
    auto* um = mc.getUndoManager();
    player->setUndoManager (um);
    um->clearUndoHistory();

    // Reads the tracks by making each the current one, then goes back to the first. That changes
    // which track is current, so the test sets CurrentTrack again after calling it.
    const auto keysOfTracks = [&s] {
        std::vector<int> keys;

        for (int t = 0; t < s->getNumTracks(); ++t)
        {
            s->setCurrentTrackIndex (t);
            const auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
            keys.push_back (list.isEmpty() ? -1 : list.getFirst().getNoteNumber());
        }

        s->setCurrentTrackIndex (0);
        return keys;
    };

    um->beginNewTransaction();
    const auto events = makeSequence ({ notes ({ { 0.0, 480.0, 64 } }) }, 1.0)->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
    ASSERT_TRUE (player->applyEditAction (events, NorvoMidiSequence::Ticks, -1));
    EXPECT_EQ (keysOfTracks(), (std::vector<int> { 64, 72 }));

    // The attribute counts tracks from 1. The edit was made on the first, so the second round has
    // undo and redo run while the other track is the current one.
    for (const float trackPlayed : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (trackPlayed);
        player->setAttribute (MidiPlayer::CurrentTrack, trackPlayed, juce::dontSendNotification);
        ASSERT_TRUE (um->undo());
        EXPECT_EQ (keysOfTracks(), (std::vector<int> { 60, 72 }));
        // keysOfTracks has just made the first track current again; without setting it anew, the
        // redo would not be tested against track 2.
        player->setAttribute (MidiPlayer::CurrentTrack, trackPlayed, juce::dontSendNotification);
        ASSERT_TRUE (um->redo());
        EXPECT_EQ (keysOfTracks(), (std::vector<int> { 64, 72 }));
    }
}

// A pedal the player pressed is let go when its sequence stops being the one played: cleared,
// replaced by another or deselected, it would hold every note of its channel until a stop.
TEST_F (MidiPlayerTest, ThePlayersPedalIsLetGoWhenItsSequenceIsNoLongerPlayed)
{
    struct Row
    {
        const char* name;
        std::function<void (MidiPlayer&)> change;
        // Whether the change ends the playing of the sequence that pressed the pedal, and so has
        // to send a release.
        bool releases;
    };

    // A bar whose one event is the pedal going down at its start. It does not come round within
    // the few blocks rendered, so any later controller is the release.
    const auto pedalDown = [] {
        return makeSequence ({ { atTick (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0) } }, 1.0);
    };

    const Row rows[] = {
        { "nothing changed", [] (MidiPlayer&) {}, false },
        { "sequences cleared", [] (MidiPlayer& p) { p.clearSequences (true); }, true },
        { "another sequence selected", [] (MidiPlayer& p) { p.addSequence (makeSequence ({ notes ({ { 3000.0, 3100.0 } }) }, 1.0), true); }, true },
        { "another sequence added, not selected", [] (MidiPlayer& p) { p.addSequence (makeSequence ({ notes ({ { 3000.0, 3100.0 } }) }, 1.0), false); }, false },
        { "no sequence selected", [] (MidiPlayer& p) { p.setAttribute (MidiPlayer::CurrentSequence, 0.0f, juce::dontSendNotification); }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        player->clearSequences (false);
        player->addSequence (pedalDown(), true);
        player->play (0);
        // Makes sure that the pedal is down before the change; without that, a missing release
        // would prove nothing.
        ASSERT_EQ (only (render (2), NorvoEvent::Type::Controller).size(), 1u);

        row.change (*player);
        // No stop has been called yet, so a controller found in these blocks comes from the change
        // itself.
        const auto after = only (render (2), NorvoEvent::Type::Controller);
        ASSERT_EQ (after.size(), row.releases ? 1u : 0u);

        if (row.releases)
        {
            EXPECT_EQ (after[0].event.getControllerNumber(), 64);
            EXPECT_EQ (after[0].event.getControllerValue(), 0);
        }

        player->stop (0);
        render (1);
    }
}

// An edit whose sequence or player is gone has nothing to undo or redo, and the steps around it
// stay in the history: a failing step would clear the whole of it.
TEST_F (MidiPlayerTest, AnEditWhoseSequenceIsGoneLeavesTheOtherStepsInTheHistory)
{
    // A step with no tie to the player, whose counter shows whether it is done (1) or undone (0).
    // Both methods return true as long as calls stay in step, since false would make the manager
    // clear its history.
    struct CountingStep : public juce::UndoableAction
    {
        explicit CountingStep (int& c) : count (c) {}
        bool perform() override { return ++count > 0; }
        bool undo() override { return --count >= 0; }
        int& count;
    };

    for (const bool removeSequence : { false, true })
    {
        SCOPED_TRACE (removeSequence ? "sequence removed" : "sequence kept");
        // A manager of the row's own, so that its history holds the two steps below and nothing
        // else.
        juce::UndoManager um;
        player->setUndoManager (&um);
        player->clearSequences (false);
        auto s = makeSequence ({ notes ({ { 0.0, 480.0, 60 } }) }, 1.0);
        player->addSequence (s, true);

        int count = 0;
        um.beginNewTransaction();
        um.perform (new CountingStep (count));
        // A second transaction keeps the edit apart from the counting step, so that they take two
        // undos and not one.
        um.beginNewTransaction();
        const auto events = makeSequence ({ notes ({ { 0.0, 480.0, 64 } }) }, 1.0)->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
        ASSERT_TRUE (player->applyEditAction (events, NorvoMidiSequence::Ticks, -1));

        if (removeSequence)
            player->clearSequences (false);

        // The first undo meets the edit and must succeed even when the sequence is gone; the
        // second then reaches the counting step and brings the counter to 0.
        EXPECT_TRUE (um.undo());
        EXPECT_TRUE (um.undo());
        EXPECT_EQ (count, 0);
        EXPECT_TRUE (um.redo());
        EXPECT_TRUE (um.redo());
        // The redo of the counting step has run, so the history survived the edit's undo; a
        // cleared one would have left the counter at 0.
        EXPECT_EQ (count, 1);
        EXPECT_EQ (um.getNumActionsInCurrentTransaction(), 0);
        EXPECT_TRUE (um.canUndo());
        // The manager is local to the row and the player is not, so the player must let go of it
        // before the scope ends.
        player->setUndoManager (nullptr);
    }
}
