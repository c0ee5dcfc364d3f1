/*
 * Renders the arpeggiator, the controller-to-note processor and the release trigger in a MIDI
 * chain and compares the events that come out with expected keys, velocities and sample positions.
 * Input is queued with at() at an absolute sample, and renderUntil() renders up to one and returns
 * what was played. renderedSamples carries the time from one part of a test to the next, so tests
 * with several rounds release their keys and render on before a new round starts. An arpeggiator
 * step lasts 5512.5 samples at 44.1 kHz.
 */
#include "engine/modules/midi/Arpeggiator.h"
#include "engine/modules/midi/CCToNoteProcessor.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/ReleaseTriggerScriptProcessor.h"
#include "engine/modules/midi/RoundRobinGroupTarget.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "tests/support/MidiRenderFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

using namespace norvo;
using namespace norvo::test;

namespace
{
// Note generators in the master chain's MIDI chain.
class NoteGeneratorTest : public MidiRenderFixture
{
protected:
    static std::vector<int> keys (const std::vector<Played>& all)
    {
        std::vector<int> k;

        // Generated notes and keys that were passed on both count, so a key the processor failed
        // to consume shows up as an extra entry.
        for (const auto& p : only (all, NorvoEvent::Type::NoteOn))
            k.push_back (p.event.getNoteNumber());

        return k;
    }
};

class ArpeggiatorTest : public NoteGeneratorTest
{
protected:
    ArpeggiatorTest() : arp (addByType<Arpeggiator> (MidiTypeIds::Arpeggiator)) {}

    void set (int control, float value) { arp.setAttribute (control, value, juce::dontSendNotification); }

    void setPack (int control, std::initializer_list<float> values)
    {
        int i = 0;

        // Writes one slider per value from the first on; sliders past the end of the list are not
        // touched.
        for (auto v : values)
            arp.getSliderPackOfControl (control)->setValue (i++, v, juce::dontSendNotification);
    }

    Arpeggiator& arp;
    static constexpr double stepSamples = 0.125 * sampleRate; // "1/16" at 120 BPM
};
} // namespace

TEST_F (ArpeggiatorTest, StepTimingLengthsAndTheShortestNote)
{
    at (0, NorvoEvent::Type::NoteOn, 60);
    // The third step ends at 16537.5, so 16539 samples cover the note-ons at 0, 5512.5 and 11025
    // and the note-offs that belong to them.
    const auto played = renderUntil (3 * 5513);
    const auto ons = only (played, NorvoEvent::Type::NoteOn);
    const auto offs = only (played, NorvoEvent::Type::NoteOff);

    ASSERT_GE (ons.size(), 3u);
    ASSERT_GE (offs.size(), 2u);
    EXPECT_EQ (ons[0].sample, 0);
    EXPECT_NEAR ((double) ons[1].sample, stepSamples, 1.0);
    EXPECT_NEAR ((double) ons[2].sample, 2.0 * stepSamples, 1.0);
    EXPECT_EQ (offs[0].sample, 4134); // length 75 of 0.125 s
    EXPECT_EQ (offs[0].event.getEventId(), ons[0].event.getEventId());
    EXPECT_TRUE (arp.isPlaying());

    // The key itself is consumed.
    for (const auto& p : ons)
        EXPECT_TRUE (p.event.isArtificial());

    // A length of 0 below the shortest note still sounds sample rate / 80 samples.
    setPack (Arpeggiator::LengthSliderPack, { 1, 1, 1, 1 });
    // The held key is let go and a block rendered first, so the running sequence ends and key 62
    // starts a new one at a known sample.
    at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
    renderUntil (renderedSamples + blockSize);
    at (renderedSamples, NorvoEvent::Type::NoteOn, 62);
    const auto shortNote = renderUntil (renderedSamples + 2 * blockSize);
    const auto shortOns = only (shortNote, NorvoEvent::Type::NoteOn);
    const auto shortOffs = only (shortNote, NorvoEvent::Type::NoteOff);
    ASSERT_EQ (shortOns.size(), 1u);
    ASSERT_FALSE (shortOffs.empty());
    // One percent of a step is 55 samples, well under the floor of 44100 / 80 = 551. The last
    // note-off is taken because the list may also hold the end of an earlier note.
    EXPECT_EQ (shortOffs.back().sample - shortOns[0].sample, 551);
}

// A pack keeps any finite value a script or a preset gives it: a step past its pack's range
// plays as the nearest end of the range does.
TEST_F (ArpeggiatorTest, AStepValuePastItsPacksRangePlaysAsTheNearestEnd)
{
    // The notes, velocities and times of the events a key played over a step and a half gives
    // with every step of one pack at a value.
    const auto playedWith = [this] (int pack, float value) {
        // All three packs go back to known values first, as each call leaves one of them changed.
        setPack (Arpeggiator::SemiToneSliderPack, { 0, 0, 0, 0 });
        setPack (Arpeggiator::VelocitySliderPack, { 127, 127, 127, 127 });
        setPack (Arpeggiator::LengthSliderPack, { 75, 75, 75, 75 });
        setPack (pack, { value, value, value, value });

        const auto start = renderedSamples;
        at (start, NorvoEvent::Type::NoteOn, 60);
        // One and a half steps take in the whole first step and the start of the second.
        const auto played = renderUntil (start + (int) (1.5 * stepSamples));
        at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
        // Two steps rendered after the key is let go keep the tail of this round out of the events
        // of the next.
        renderUntil (renderedSamples + 2 * (int) stepSamples);

        std::vector<std::tuple<bool, int, int, juce::int64>> events;

        // Positions count from the round's own start, so rounds played at different times can
        // compare equal. The velocity of a note-off is entered as 0 and so takes no part in the
        // comparison.
        for (const auto& p : played)
            if (p.event.isNoteOnOrOff())
                events.emplace_back (p.event.isNoteOn(), p.event.getNoteNumber(), p.event.isNoteOn() ? p.event.getVelocity() : 0,
                                     p.sample - start);

        return events;
    };

    // Each row holds a value outside its pack's range and the end it must play as: 1000 semitones
    // play as 24, which turns key 60 into 84. Velocities end at 1 and not at 0, because a MIDI
    // note-on with velocity 0 means a note-off.
    const std::tuple<int, float, float> cases[] = {
        { Arpeggiator::SemiToneSliderPack, 1000.0f, 24.0f },
        { Arpeggiator::SemiToneSliderPack, -1e30f, -24.0f },
        { Arpeggiator::VelocitySliderPack, 1000.0f, 127.0f },
        { Arpeggiator::VelocitySliderPack, -1e30f, 1.0f },
        { Arpeggiator::LengthSliderPack, 1e30f, 100.0f },
        { Arpeggiator::LengthSliderPack, -1e30f, 0.0f },
    };

    for (const auto& [pack, hostile, nearest] : cases)
    {
        SCOPED_TRACE (juce::String (pack) + " at " + juce::String (hostile));
        const auto expected = playedWith (pack, nearest);
        EXPECT_EQ (playedWith (pack, hostile), expected);
    }
}

// Steps played while another thread holds an edit of the semitone pack open (half written, or
// the pack shrunk or grown) are transposed by the steps from before; the audio thread waits for
// none of it. Once the edit ends the next key plays the edited steps.
TEST_F (ArpeggiatorTest, StepsPlayedWhileAnotherThreadEditsAPackFollowTheStepsFromBefore)
{
    for (const auto kind : HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (HeldPackEdit::nameOf (kind));
        auto& semitones = *arp.getSliderPackOfControl (Arpeggiator::SemiToneSliderPack);
        // The round before may have left the pack shrunk or grown, so its size is set again before
        // the four steps are written.
        semitones.setNumSliders (4);
        setPack (Arpeggiator::SemiToneSliderPack, { 0, 7, 12, 5 });
        const auto before = HeldPackEdit::valuesOf (semitones);
        const auto after = HeldPackEdit::after (kind, before, 2.0f);
        std::vector<int> during;

        {
            // The edit stays open as long as this object lives, so both the notes and the release
            // of the key are rendered while it is held.
            HeldPackEdit edit (semitones, kind, 2.0f);
            at (renderedSamples, NorvoEvent::Type::NoteOn, 60);
            // Three and a half steps reach four note-ons, at 0, 1, 2 and 3 steps: 60, 67, 72 and
            // 65 with the values from before.
            during = keys (renderUntil (renderedSamples + (int) (3.5 * stepSamples)));
            at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
            renderUntil (renderedSamples + blockSize);
        }

        EXPECT_EQ (during, (std::vector<int> { 60 + (int) before[0], 60 + (int) before[1], 60 + (int) before[2], 60 + (int) before[3] }));

        at (renderedSamples, NorvoEvent::Type::NoteOn, 60);
        // Half a step gives the first note only, and that one must already follow the edited pack.
        const auto later = keys (renderUntil (renderedSamples + (int) (0.5 * stepSamples)));
        at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
        renderUntil (renderedSamples + blockSize);
        ASSERT_FALSE (later.empty());
        EXPECT_EQ (later[0], 60 + (int) after[0]);
    }
}

TEST_F (ArpeggiatorTest, DirectionsOctavesAndStepReset)
{
    struct Case
    {
        const char* name;
        int direction, octaves, numSteps, stepReset;
        std::vector<int> pressed;
        std::vector<int> expected;
    };

    // Up-down turns without playing the top or the bottom key twice: 60, 64, 67, 64, 60. An octave
    // range of -2 plays the keys in place, then 12 and then 24 semitones lower, so two keys make a
    // run of six.
    const Case cases[] = {
        { "up-down", Arpeggiator::UpDown, 0, 4, 0, { 60, 64, 67 }, { 60, 64, 67, 64, 60, 64, 67 } },
        { "octave -2", Arpeggiator::Up, -2, 4, 0, { 60, 64 }, { 60, 64, 48, 52, 36, 40 } },
        { "up", Arpeggiator::Up, 0, 4, 0, { 60, 64, 67 }, { 60, 64, 67, 60, 64, 67 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set (Arpeggiator::SequenceComboBox, (float) c.direction);
        set (Arpeggiator::OctaveRange, (float) c.octaves);

        for (auto k : c.pressed)
            at (renderedSamples, NorvoEvent::Type::NoteOn, k);

        // Stopping 600 samples early keeps the next step out: seven steps end at 37987, after the
        // seventh note at 33075 and before an eighth at 38587.5.
        const auto played = renderUntil (renderedSamples + (juce::int64) (stepSamples * (double) c.expected.size()) - 600);
        EXPECT_EQ (keys (played), c.expected);

        for (auto k : c.pressed)
            at (renderedSamples, NorvoEvent::Type::NoteOff, k);

        // With every key released, one block is enough to stop the sequence, so the next case
        // starts from its first key.
        renderUntil (renderedSamples + blockSize);
        EXPECT_FALSE (arp.isPlaying());
    }

    // Eight steps that restart after four: the velocities tell the steps apart.
    set (Arpeggiator::OctaveRange, 0.0f);
    // The step count sizes the packs, so it is set before the eight velocities are written.
    set (Arpeggiator::NumStepSlider, 8.0f);
    set (Arpeggiator::StepReset, 4.0f);
    setPack (Arpeggiator::VelocitySliderPack, { 1, 2, 3, 4, 5, 6, 7, 8 });
    at (renderedSamples, NorvoEvent::Type::NoteOn, 60);
    const auto played = renderUntil (renderedSamples + (juce::int64) (stepSamples * 8.0) - 600);
    std::vector<int> velocities;

    for (const auto& p : only (played, NorvoEvent::Type::NoteOn))
        velocities.push_back (p.event.getVelocity());

    EXPECT_EQ (velocities, (std::vector<int> { 1, 2, 3, 4, 1, 2, 3, 4 }));
}

TEST_F (ArpeggiatorTest, ShuffleAlternatesLongAndShortIntervals)
{
    set (Arpeggiator::Shuffle, 1.0f);
    at (0, NorvoEvent::Type::NoteOn, 60);
    const auto ons = only (renderUntil ((juce::int64) (stepSamples * 4.0) + 100), NorvoEvent::Type::NoteOn);

    ASSERT_GE (ons.size(), 4u);
    // Full shuffle moves every second note half a step later and leaves the others in place: notes
    // at 0, 1.5, 2 and 3.5 steps, so intervals of about 8269 and 2756 samples in turn.
    EXPECT_NEAR ((double) (ons[1].sample - ons[0].sample), 1.5 * stepSamples, 2.0);
    EXPECT_NEAR ((double) (ons[2].sample - ons[1].sample), 0.5 * stepSamples, 2.0);
    EXPECT_NEAR ((double) (ons[3].sample - ons[2].sample), 1.5 * stepSamples, 2.0);
}

namespace
{
struct ShuffleRow
{
    float shuffle;
    // This is 1 + shuffle / 2 after the shuffle is limited to 0 ... 1: 0.5 gives 1.25, and 7
    // counts as 1 and gives 1.5.
    double expectedLongSteps; // the first interval, in steps
};

class ArpeggiatorShuffleTest : public ArpeggiatorTest, public ::testing::WithParamInterface<ShuffleRow>
{
};
} // namespace

// A shuffle set from a script or a preset past its knob's range plays as the nearest end (no number
// as none) and the sequence keeps stepping.
TEST_P (ArpeggiatorShuffleTest, AShufflePastItsRangeStepsAsTheNearestEnd)
{
    const auto row = GetParam();
    set (Arpeggiator::Shuffle, row.shuffle);
    at (0, NorvoEvent::Type::NoteOn, 60);
    const auto ons = only (renderUntil ((juce::int64) (stepSamples * 4.0) + 100), NorvoEvent::Type::NoteOn);

    ASSERT_GE (ons.size(), 3u);
    EXPECT_NEAR ((double) (ons[1].sample - ons[0].sample), row.expectedLongSteps * stepSamples, 2.0);
    // The second interval makes up for the first, so a pair lasts two steps: after 1.25 comes
    // 0.75.
    EXPECT_NEAR ((double) (ons[2].sample - ons[1].sample), (2.0 - row.expectedLongSteps) * stepSamples, 2.0);
    EXPECT_TRUE (arp.isPlaying());
}

// NaN plays as no shuffle, whereas an infinity goes to the end on its own side: 1.5 steps for
// plus, 1 for minus.
INSTANTIATE_TEST_SUITE_P (OutsideValues,
                          ArpeggiatorShuffleTest,
                          ::testing::Values (ShuffleRow { 0.0f, 1.0 },
                                             ShuffleRow { 0.5f, 1.25 },
                                             ShuffleRow { std::numeric_limits<float>::quiet_NaN(), 1.0 },
                                             ShuffleRow { std::numeric_limits<float>::infinity(), 1.5 },
                                             ShuffleRow { -std::numeric_limits<float>::infinity(), 1.0 },
                                             ShuffleRow { 1.0e30f, 1.5 },
                                             ShuffleRow { -5.0f, 1.0 },
                                             ShuffleRow { 7.0f, 1.5 }));

// Knobs set from a script past their ranges play as the nearest end: an octave range past the int
// range walked ever on, a stride or step count near it overflowed the step.
TEST_F (ArpeggiatorTest, OctaveRangeStrideAndStepCountPastTheirRangesPlayAsTheNearestEnd)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    struct Row
    {
        int control;
        float value;
        std::vector<int> keys, velocities;
    };

    // The velocities tell which step played. The largest octave range climbs to 96 in four steps
    // without turning back, while the lowest starts over after 36, two octaves down. A stride of
    // 12 over four steps goes round three times and lands on the same step, hence velocity 1
    // throughout. A step count past its range still plays the first four steps in order.
    const std::vector<Row> rows {
        { Arpeggiator::OctaveRange, 1.0f, { 60, 72, 60, 72 }, { 1, 2, 3, 4 } },
        { Arpeggiator::OctaveRange, 1.0e30f, { 60, 72, 84, 96 }, { 1, 2, 3, 4 } },
        { Arpeggiator::OctaveRange, -1.0e30f, { 60, 48, 36, 60 }, { 1, 2, 3, 4 } },
        { Arpeggiator::OctaveRange, nan, { 60, 60, 60, 60 }, { 1, 2, 3, 4 } },
        { Arpeggiator::StepSkipSlider, 12.0f, { 60, 60, 60, 60 }, { 1, 1, 1, 1 } },
        { Arpeggiator::StepSkipSlider, 1.0e30f, { 60, 60, 60, 60 }, { 1, 1, 1, 1 } },
        { Arpeggiator::StepSkipSlider, -1.0e30f, { 60, 60, 60, 60 }, { 1, 1, 1, 1 } },
        { Arpeggiator::NumStepSlider, 1.0e30f, { 60, 60, 60, 60 }, { 1, 2, 3, 4 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.control) + " = " + juce::String (row.value));
        // The knobs go back to known values before each row, so an extreme value from one row
        // cannot reach the next. The row's own value has to come last, or this reset would undo
        // it.
        set (Arpeggiator::OctaveRange, 0.0f);
        set (Arpeggiator::StepSkipSlider, 1.0f);
        set (Arpeggiator::NumStepSlider, 4.0f);
        setPack (Arpeggiator::VelocitySliderPack, { 1, 2, 3, 4 });
        set (row.control, row.value);

        at (renderedSamples, NorvoEvent::Type::NoteOn, 60);
        const auto played = renderUntil (renderedSamples + (juce::int64) (stepSamples * 4.0) - 600);
        at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
        renderUntil (renderedSamples + (juce::int64) stepSamples);

        std::vector<int> velocities;

        for (const auto& p : only (played, NorvoEvent::Type::NoteOn))
            velocities.push_back (p.event.getVelocity());

        EXPECT_EQ (keys (played), row.keys);
        EXPECT_EQ (velocities, row.velocities);
        EXPECT_FALSE (arp.isPlaying());
    }
}

TEST_F (ArpeggiatorTest, TiedStepsSoundAsOneNoteUntilTheKeyIsReleased)
{
    // At a length of 100 a note would end just where the next begins, so the steps are joined
    // instead of struck again: five steps give a single note-on.
    setPack (Arpeggiator::LengthSliderPack, { 100, 100, 100, 100 });
    at (0, NorvoEvent::Type::NoteOn, 60);
    auto played = renderUntil ((juce::int64) (stepSamples * 5.0));
    EXPECT_EQ (only (played, NorvoEvent::Type::NoteOn).size(), 1u);
    EXPECT_TRUE (only (played, NorvoEvent::Type::NoteOff).empty());

    at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
    played = renderUntil (renderedSamples + (juce::int64) stepSamples);
    // The joined note still needs its end; without this note-off it would go on sounding after the
    // key is gone.
    EXPECT_EQ (only (played, NorvoEvent::Type::NoteOff).size(), 1u);
    EXPECT_FALSE (arp.isPlaying());
}

TEST_F (ArpeggiatorTest, ChordsTakeKeysWithinTwentyMilliseconds)
{
    // Twenty milliseconds are 882 samples: the key at 441 still joins the first chord, the one at
    // 1323 has to wait for the second step.
    set (Arpeggiator::SequenceComboBox, (float) Arpeggiator::Chords);
    at (0, NorvoEvent::Type::NoteOn, 60);
    at (441, NorvoEvent::Type::NoteOn, 64);  // 10 ms
    at (1323, NorvoEvent::Type::NoteOn, 67); // 30 ms

    const auto first = renderUntil ((juce::int64) stepSamples - 600);
    EXPECT_EQ (keys (first), (std::vector<int> { 60, 64 }));

    const auto second = renderUntil ((juce::int64) stepSamples + blockSize);
    EXPECT_EQ (keys (second), (std::vector<int> { 60, 64, 67 }));
}

TEST_F (ArpeggiatorTest, WithoutAFreeTimerItStopsInsteadOfHanging)
{
    int owners[4];

    // The four owners take up every timer slot of the chain, so the arpeggiator finds none to step
    // with. Only their addresses matter, to tell them apart, so the ints need no value.
    for (auto& o : owners)
        ASSERT_GE (mc.chain->claimTimerSlot (&o), 0);

    at (0, NorvoEvent::Type::NoteOn, 60);
    const auto played = renderUntil (4 * blockSize);
    // Neither a generated note nor key 60 itself comes out: the key is consumed even when no
    // sequence can start.
    EXPECT_TRUE (keys (played).empty());
    EXPECT_FALSE (arp.isPlaying());

    // With a slot free again the next key plays.
    mc.chain->releaseTimerSlot (0, &owners[0]);
    at (renderedSamples, NorvoEvent::Type::NoteOff, 60);
    at (renderedSamples, NorvoEvent::Type::NoteOn, 62);
    EXPECT_EQ (keys (renderUntil (renderedSamples + blockSize)), (std::vector<int> { 62 }));
}

TEST_F (ArpeggiatorTest, ControlChangesFromOtherThreadsWaitForTheAudioThread)
{
    at (0, NorvoEvent::Type::NoteOn, 60);
    renderUntil (blockSize);
    ASSERT_TRUE (arp.isPlaying());

    // Reset from the message thread: the lists change only when the audio thread takes it.
    set (Arpeggiator::ResetButton, 1.0f);
    EXPECT_TRUE (arp.isPlaying());

    const auto played = renderUntil (renderedSamples + 2 * (juce::int64) stepSamples);
    EXPECT_FALSE (arp.isPlaying());
    // The key is still down, yet no further step follows; the all-notes-off ends whatever note was
    // sounding when the reset was taken.
    EXPECT_TRUE (keys (played).empty());
    EXPECT_FALSE (only (played, NorvoEvent::Type::AllNotesOff).empty());
}

TEST_F (ArpeggiatorTest, EveryParameterNameSitsAtTheIndexOfItsControlAndTheControlsStartAtTheirDefaults)
{
    const std::pair<const char*, int> names[] = {
        { "Bypass", Arpeggiator::BypassButton },
        { "Reset", Arpeggiator::ResetButton },
        { "NumSteps", Arpeggiator::NumStepSlider },
        { "StepReset", Arpeggiator::StepReset },
        { "Stride", Arpeggiator::StepSkipSlider },
        { "SortKeys", Arpeggiator::SortKeysButton },
        { "Tempo", Arpeggiator::SpeedKnob },
        { "Direction", Arpeggiator::SequenceComboBox },
        { "OctaveRange", Arpeggiator::OctaveRange },
        { "Shuffle", Arpeggiator::Shuffle },
        { "CurrentStep", Arpeggiator::CurrentValue },
        { "EnableTieNotes", Arpeggiator::EnableTie },
        { "InputChannel", Arpeggiator::ChannelSelector },
        { "OutputChannel", Arpeggiator::OutputChannelSelector },
        { "MPEStartChannel", Arpeggiator::MPEStartChannel },
        { "Hold", Arpeggiator::Hold },
    };

    // Walking the parameters by index, as a host or the learn table does, finds every name.
    juce::StringArray walked;

    for (int i = 0; i < arp.getNumParameters(); ++i)
        if (const auto id = arp.getIdentifierForParameterIndex (i); id.isValid())
            walked.add (id.toString());

    // Equal counts and the containment check in the next loop together make both sets the same, so
    // a name missing on either side is noticed.
    EXPECT_EQ (walked.size(), (int) std::size (names));

    for (const auto& [name, index] : names)
    {
        EXPECT_EQ (arp.getParameterIndexForIdentifier (name), index) << name;
        EXPECT_EQ (arp.getIdentifierForParameterIndex (index).toString(), name) << name;
        EXPECT_TRUE (walked.contains (name)) << name;
    }

    // Controls without a name answer none.
    for (int index : { (int) Arpeggiator::PackBackground, (int) Arpeggiator::SemiToneSliderPack, (int) Arpeggiator::MPEEndChannel })
        EXPECT_FALSE (arp.getIdentifierForParameterIndex (index).isValid()) << index;

    // A preset clear sets each attribute to its default: the arpeggiator must come back as new, not bypassed.
    for (int i = 0; i < arp.getNumParameters(); ++i)
        EXPECT_EQ (arp.getDefaultValue (i), arp.getAttribute (i)) << i;

    EXPECT_EQ (arp.getDefaultValue (Arpeggiator::BypassButton), 0.0f);
    // The other tests leave the tempo alone, so the length in stepSamples depends on this default.
    EXPECT_EQ (arp.getDefaultValue (Arpeggiator::SpeedKnob), 11.0f);
    EXPECT_EQ (arp.getDefaultValue (Arpeggiator::MPEEndChannel), 16.0f);
}

TEST_F (ArpeggiatorTest, TwentyKeysOverFourOctavesStepWithoutAllocating)
{
    set (Arpeggiator::OctaveRange, 4.0f);

    // Twenty keys from 30 to 68, in place and in four octaves above, make a run of 100 notes that
    // reaches 68 + 48 = 116.
    for (int k = 0; k < 20; ++k)
        at (0, NorvoEvent::Type::NoteOn, 30 + 2 * k);

    // The keys are taken in before the counting starts, so the count covers the stepping and not
    // the key presses.
    renderUntil (blockSize);
    EXPECT_EQ (renderCountingAllocations (40), 0);
    EXPECT_TRUE (arp.isPlaying());
}

TEST_F (ArpeggiatorTest, StateRoundTripsWithItsPacks)
{
    // The step count makes room for six values. Nothing here sets it on the copy, so the copy's
    // pack gets its size from the saved state.
    set (Arpeggiator::NumStepSlider, 6.0f);
    setPack (Arpeggiator::SemiToneSliderPack, { 0, 7, 12, -5, 3, 1 });
    set (Arpeggiator::SequenceComboBox, 3.0f);

    const auto saved = arp.exportAsValueTree();
    auto& copy = addByType<Arpeggiator> (MidiTypeIds::Arpeggiator);
    copy.restoreFromValueTree (saved);

    EXPECT_EQ (copy.getAttribute (Arpeggiator::SequenceComboBox), 3.0f);
    ASSERT_EQ (copy.getSliderPackOfControl (Arpeggiator::SemiToneSliderPack)->getNumSliders(), 6);
    EXPECT_EQ (copy.getSliderPackOfControl (Arpeggiator::SemiToneSliderPack)->getValue (2), 12.0f);
    EXPECT_EQ (copy.getNumDataObjects (ComplexDataType::SliderPack), 3);
}

TEST_F (ArpeggiatorTest, RandomHoldBypassAndChannels)
{
    // Random with three keys never repeats a step's key.
    set (Arpeggiator::SequenceComboBox, (float) Arpeggiator::Random);

    for (int k : { 60, 64, 67 })
        at (0, NorvoEvent::Type::NoteOn, k);

    const auto randomKeys = keys (renderUntil ((juce::int64) (stepSamples * 12.0)));
    ASSERT_GE (randomKeys.size(), 10u);

    for (size_t i = 2; i < randomKeys.size(); ++i)
        EXPECT_NE (randomKeys[i], randomKeys[i - 1]) << i;

    for (int k : { 60, 64, 67 })
        at (renderedSamples, NorvoEvent::Type::NoteOff, k);

    renderUntil (renderedSamples + blockSize);
    set (Arpeggiator::SequenceComboBox, (float) Arpeggiator::Up);

    // Hold keeps a released key playing; switching it off with no key held stops.
    set (Arpeggiator::Hold, 1.0f);
    at (renderedSamples, NorvoEvent::Type::NoteOn, 62);
    at (renderedSamples + 100, NorvoEvent::Type::NoteOff, 62);
    auto played = renderUntil (renderedSamples + (juce::int64) (stepSamples * 3.0));
    // The key was down for 100 samples, far less than a step, so a second note can only come from
    // the hold.
    EXPECT_GE (keys (played).size(), 2u);
    EXPECT_TRUE (arp.isPlaying());

    set (Arpeggiator::Hold, 0.0f);
    played = renderUntil (renderedSamples + (juce::int64) (stepSamples * 2.0));
    EXPECT_FALSE (arp.isPlaying());
    // Switching hold off ends the sequence without an all-notes-off, unlike the reset button.
    EXPECT_TRUE (only (played, NorvoEvent::Type::AllNotesOff).empty());

    // Input channel 2: other channels pass untouched, channel 2 is consumed and arpeggiated.
    set (Arpeggiator::ChannelSelector, 3.0f);
    // The selector's value is one above the channel, so 3 stands for channel 2. Key 70 on channel
    // 1 comes out as it was played, key 72 as a generated note that keeps its channel.
    at (renderedSamples, NorvoEvent::Type::NoteOn, 70, 100, 1);
    at (renderedSamples, NorvoEvent::Type::NoteOn, 72, 100, 2);
    played = renderUntil (renderedSamples + blockSize);
    const auto ons = only (played, NorvoEvent::Type::NoteOn);
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_FALSE (ons[0].event.isArtificial());
    EXPECT_EQ (ons[0].event.getNoteNumber(), 70);
    EXPECT_TRUE (ons[1].event.isArtificial());
    EXPECT_EQ (ons[1].event.getChannel(), 2);

    // The bypass button lets everything through and stops the sequence.
    set (Arpeggiator::BypassButton, 1.0f);
    // Key 74 is on the selected channel and would be consumed without the bypass. It passes
    // instead, and no step for key 72, which is still held, follows it.
    at (renderedSamples, NorvoEvent::Type::NoteOn, 74, 100, 2);
    played = renderUntil (renderedSamples + (juce::int64) (stepSamples * 2.0));
    EXPECT_FALSE (arp.isPlaying());
    EXPECT_EQ (keys (played), (std::vector<int> { 74 }));
}

TEST_F (ArpeggiatorTest, InMpeModeEveryNoteCarriesItsChannelsExpression)
{
    arp.mpeModeChanged (true);
    // This bend is off centre, so the 8192 expected later can only come from the reset at the
    // note-on.
    at (0, NorvoEvent::Type::PitchBend, 0x11, 0x50, 3);
    at (10, NorvoEvent::Type::NoteOn, 60, 100, 3);
    at (20, NorvoEvent::Type::NoteOn, 62, 100, 1);
    const auto played = renderUntil (blockSize);

    // The note-on resets the channel's expression: slide 64, bend centred, no pressure.
    std::vector<NorvoEvent> generated;

    // The indices checked later count from the note-on, so an all-notes-off is kept out of the
    // list.
    for (const auto& p : played)
        if (p.event.isArtificial() && ! p.event.isAllNotesOff())
            generated.push_back (p.event);

    // The expression follows its note-on at the same sample, in the order slide, bend, pressure.
    // Key 62, pressed 10 samples later, adds nothing within this block, which is why every time
    // stamp is 10.
    ASSERT_GE (generated.size(), 4u);
    EXPECT_TRUE (generated[0].isNoteOn());
    EXPECT_EQ (generated[0].getChannel(), 3);
    EXPECT_TRUE (generated[1].isController());
    EXPECT_EQ (generated[1].getControllerNumber(), 74);
    EXPECT_EQ (generated[1].getControllerValue(), 64);
    EXPECT_EQ (generated[2].getPitchWheelValue(), 8192);
    EXPECT_TRUE (generated[3].isAftertouch());
    EXPECT_EQ (generated[3].getChannel(), 3);

    for (const auto& e : generated)
        EXPECT_EQ (e.getTimeStamp(), 10);
}

TEST_F (ArpeggiatorTest, FollowsTheMpeSettings)
{
    const auto slides = [] (const std::vector<Played>& played) {
        int n = 0;

        // MPE carries the slide on controller 74. The check for artificial events leaves out a
        // controller that was merely passed on.
        for (const auto& p : played)
            n += p.event.isArtificial() && p.event.isController() && p.event.getControllerNumber() == 74 ? 1 : 0;

        return n;
    };

    // The mode changes through the shared MPE settings here, not by a direct call to the
    // arpeggiator, so the test fails if it does not follow them.
    mc.getMpe().setMpeMode (true);
    at (renderedSamples, NorvoEvent::Type::NoteOn, 60, 100, 3);
    EXPECT_GE (slides (renderUntil (renderedSamples + blockSize)), 1);

    // Switching the mode stops the sequence; the next key plays without expression.
    mc.getMpe().setMpeMode (false);
    EXPECT_EQ (slides (renderUntil (renderedSamples + (juce::int64) stepSamples)), 0);
    // Key 60 has not been released, so it is the mode change alone that stops the sequence.
    EXPECT_FALSE (arp.isPlaying());

    at (renderedSamples, NorvoEvent::Type::NoteOn, 64, 100, 3);
    const auto played = renderUntil (renderedSamples + (juce::int64) (stepSamples * 2.0));
    EXPECT_EQ (slides (played), 0);
    EXPECT_FALSE (only (played, NorvoEvent::Type::NoteOn).empty());
}

//==============================================================================
namespace
{
// A sound generator with round-robin groups, as the sampler is.
class GroupedSynth : public WavetableSynth, public RoundRobinGroupTarget
{
public:
    GroupedSynth (ProcessorModelHost* host, int numGroups) : WavetableSynth (host, "Sampler", 8), groups (numGroups) {}

    int getNumRoundRobinGroups() const override { return groups; }
    void setRoundRobinEnabled (bool e) override { ownSelection = e; }

    bool setActiveRoundRobinGroup (int g) override
    {
        // Every request is recorded, refused ones too. It succeeds only while the synth's own
        // selection is off and the number is within the groups, which count from 1.
        chosen.push_back (g);
        return ! ownSelection && g <= groups;
    }

    int groups;
    bool ownSelection = true;
    std::vector<int> chosen;
};

class CCToNoteTest : public NoteGeneratorTest
{
};
} // namespace

TEST_F (CCToNoteTest, GroupPairsAlwaysEndAndNotesEndWithTheirKey)
{
    for (int groups : { 1, 2, 3, 8 })
    {
        SCOPED_TRACE (groups);
        GroupedSynth synth (&mc, groups);
        synth.prepareToPlay (sampleRate, blockSize);
        auto& cc2note = addByType<CCToNoteProcessor> (MidiTypeIds::CC2Note, &synth.getMidiProcessorChain());
        // Adding the processor has to switch the synth's own group choice off, as the synth
        // refuses every request while that is on.
        EXPECT_FALSE (synth.ownSelection);

        cc2note.setAttribute (CCToNoteProcessor::CcSelector, 1.0f, juce::dontSendNotification);
        auto& midi = synth.getMidiProcessorChain();
        NorvoEventBuffer b;

        // Renders one block per call from a cleared buffer, so the events it returns belong to
        // that block alone.
        const auto block = [&] (std::initializer_list<NorvoEvent> in) {
            b.clear();

            for (const auto& e : in)
                b.addEvent (e);

            midi.renderNextEventBuffer (b, blockSize);
            return eventsIn (b);
        };

        // Without a key a controller plays nothing.
        EXPECT_EQ (block ({ makeEvent (NorvoEvent::Type::Controller, 1, 90) }).size(), 1u);

        block ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100) });
        int ons = 0;

        for (int i = 0; i < 12; ++i)
            for (const auto& e : block ({ makeEvent (NorvoEvent::Type::Controller, 1, 90, 1, 10) }))
                ons += e.isNoteOn() && e.getVelocity() == 90 ? 1 : 0;

        // With a single group the request for group 2 is refused, but the note must still play, so
        // the count is 12 for each number of groups.
        EXPECT_EQ (ons, 12);
        ASSERT_EQ (synth.chosen.size(), 12u);
        EXPECT_EQ (synth.chosen[0], 2);

        // The first choice, group 2, stands alone; after it an odd group and the one above it go
        // together. Entries 1 to 10 make five pairs, and entry 11 opens a sixth that the loop
        // leaves out.
        for (size_t i = 1; i + 1 < synth.chosen.size(); i += 2)
        {
            EXPECT_EQ (synth.chosen[i] % 2, 1); // first of a pair
            EXPECT_EQ (synth.chosen[i + 1], synth.chosen[i] + 1);

            // Eight groups hold four pairs, so a different one can always follow; three groups or
            // fewer have no second full pair to change to.
            if (groups > 3 && i >= 3)
            {
                EXPECT_NE (synth.chosen[i], synth.chosen[i - 2]); // never the same pair twice
            }
        }

        // Releasing the key ends every note it played.
        int offs = 0;

        for (const auto& e : block ({ makeEvent (NorvoEvent::Type::NoteOff, 60, 0) }))
            offs += e.isNoteOff() ? 1 : 0;

        EXPECT_EQ (offs, 12);
        // The synth is destroyed at the end of this pass, so the processor that chooses its groups
        // is taken out first.
        midi.getHandler()->remove (&cc2note, true);
    }
}

TEST_F (NoteGeneratorTest, ReleaseTriggerScalesByTheHeldTimeAndEndsItsNotes)
{
    auto& release = addByType<ReleaseTriggerScriptProcessor> (MidiTypeIds::ReleaseTrigger);
    release.setAttribute (ReleaseTriggerScriptProcessor::TimeAttenuate, 1.0f, juce::dontSendNotification);
    release.setAttribute (ReleaseTriggerScriptProcessor::Time, 2.0f, juce::dontSendNotification);

    auto* table = release.getTableOfControl (ReleaseTriggerScriptProcessor::TimeTable);
    ASSERT_NE (table, nullptr);
    juce::Array<Table::GraphPoint> falling;
    // The table falls from 1 to 0, so a key held for half the set time gets a factor of about 0.5
    // and turns velocity 100 into 50.
    falling.add (Table::GraphPoint { 0.0f, 1.0f, 0.5f }, Table::GraphPoint { 1.0f, 0.0f, 0.5f });
    table->setGraphPoints (falling, 2, true);

    at (0, NorvoEvent::Type::NoteOn, 60, 100);
    at ((juce::int64) sampleRate, NorvoEvent::Type::NoteOff, 60); // held 1 s of 2 s
    auto played = renderUntil ((juce::int64) sampleRate + blockSize);
    auto ons = only (played, NorvoEvent::Type::NoteOn);
    // The key's own note-on at sample 0 does not come out, so the single note-on is the release
    // note, struck where the key is let go.
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_NEAR (ons[0].event.getVelocity(), 50, 2);
    EXPECT_NEAR ((double) ons[0].sample, sampleRate, 1.0);

    // Pressing the key again ends its release note; held 2 s gives nothing.
    const auto start = renderedSamples;
    at (start, NorvoEvent::Type::NoteOn, 60, 100);
    at (start + 2 * (juce::int64) sampleRate, NorvoEvent::Type::NoteOff, 60);
    played = renderUntil (start + 2 * (juce::int64) sampleRate + blockSize);
    ASSERT_EQ (only (played, NorvoEvent::Type::NoteOff).size(), 1u);
    EXPECT_EQ (only (played, NorvoEvent::Type::NoteOff)[0].event.getEventId(), ons[0].event.getEventId());
    // At the full 2 s the factor is 0, and no note-on is sent at all instead of one with velocity
    // 0.
    EXPECT_TRUE (only (played, NorvoEvent::Type::NoteOn).empty());

    // Without attenuation the stored velocity returns, and an all-notes-off ends it.
    release.setAttribute (ReleaseTriggerScriptProcessor::TimeAttenuate, 0.0f, juce::dontSendNotification);
    at (renderedSamples, NorvoEvent::Type::NoteOn, 62, 77);
    at (renderedSamples + 100, NorvoEvent::Type::NoteOff, 62);
    at (renderedSamples + blockSize, NorvoEvent::Type::AllNotesOff, 0);
    played = renderUntil (renderedSamples + 2 * blockSize);
    ons = only (played, NorvoEvent::Type::NoteOn);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].event.getVelocity(), 77);
    ASSERT_EQ (only (played, NorvoEvent::Type::NoteOff).size(), 1u);
    EXPECT_EQ (only (played, NorvoEvent::Type::NoteOff)[0].event.getEventId(), ons[0].event.getEventId());
}

TEST_F (NoteGeneratorTest, ReleaseTriggerTakesTheNoteOffVelocityInMpeMode)
{
    // Made while MPE is on, it starts in that mode.
    mc.getMpe().setMpeMode (true);
    addByType<ReleaseTriggerScriptProcessor> (MidiTypeIds::ReleaseTrigger);

    // The settings are in MPE mode already when the first pass sets them, so that pass rests on
    // the mode taken at creation; the second one shows the switch back to the note-on velocity.
    for (auto [mpe, expected] : { std::pair { true, 40 }, std::pair { false, 100 } })
    {
        SCOPED_TRACE (mpe);
        mc.getMpe().setMpeMode (mpe);
        at (renderedSamples, NorvoEvent::Type::NoteOn, 60, 100);
        at (renderedSamples + 100, NorvoEvent::Type::NoteOff, 60, 40);
        const auto ons = only (renderUntil (renderedSamples + blockSize), NorvoEvent::Type::NoteOn);
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].event.getVelocity(), expected);
    }
}

TEST_F (NoteGeneratorTest, NoVoiceIsLeftAfterAnAllNotesOff)
{
    auto* factory = mc.chain->getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::WavetableSynth), "Wavetable");
    ASSERT_TRUE (mc.chain->getHandler()->add (p, nullptr));
    auto& synth = *dynamic_cast<WavetableSynth*> (p);
    juce::ReferenceCountedArray<WavetableSound> sounds;
    sounds.add (makeSineTable());
    synth.setWavetables (sounds);

    addByType<Arpeggiator> (MidiTypeIds::Arpeggiator);
    addByType<ReleaseTriggerScriptProcessor> (MidiTypeIds::ReleaseTrigger);
    auto& cc2note = addByType<CCToNoteProcessor> (MidiTypeIds::CC2Note);
    cc2note.setAttribute (CCToNoteProcessor::CcSelector, 1.0f, juce::dontSendNotification);

    // Key 60 is never let go, so the arpeggiator would go on starting voices if the all-notes-off
    // did not stop it.
    at (0, NorvoEvent::Type::NoteOn, 60);
    at (100, NorvoEvent::Type::NoteOn, 64);
    at (2000, NorvoEvent::Type::Controller, 1, 80);
    at (3000, NorvoEvent::Type::NoteOff, 64);
    renderUntil (8000);
    ASSERT_GT (synth.getNumActiveVoices(), 0);

    at (renderedSamples, NorvoEvent::Type::AllNotesOff, 0);
    // Forty blocks give the voices that are ending time to fall silent before they are counted.
    renderUntil (renderedSamples + 40 * blockSize);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
}
