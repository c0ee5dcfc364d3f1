/*
 * Checks how MIDI sequences are read, stored and written, from tick scaling and tempo to damaged
 * input and temporary files. Data enters a sequence as a parsed juce::MidiFile, as the bytes of a
 * file, or as a value tree whose data property holds a zstd-compressed file in base-64. The tests
 * then compare event lists, lengths and signatures. Where input is refused, they export the
 * sequence before and after and expect equal trees, so a failed load must not leave a partial
 * change. One test runs the command-line programs zstd and midicsv and needs both on the machine.
 */
#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/NorvoMidiSequence.h"
#include "engine/modules/tests/MidiTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace norvo;
using norvo::test::sequenceWithNotes;

namespace
{
// Takes a copy, stamps it and returns it, so that timed messages can be written inline in a list.
juce::MidiMessage at (juce::MidiMessage m, double ticks)
{
    m.setTimeStamp (ticks);
    return m;
}

// Builds a message from raw bytes, status and length included, so a test can state values such as
// a numerator of 0 exactly.
juce::MidiMessage meta (std::initializer_list<juce::uint8> bytes, double ticks = 0.0)
{
    const std::vector<juce::uint8> raw (bytes);
    return at (juce::MidiMessage (raw.data(), (int) raw.size()), ticks);
}

// A file of one track: the messages given, ticks as given, at the division given.
juce::MidiFile makeFile (int division, std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence track;

    for (const auto& m : messages)
        track.addEvent (m);

    // Links each note-on to its note-off; the sequence holds them as separate events until this is
    // called.
    track.updateMatchedPairs();
    juce::MidiFile f;
    f.setTicksPerQuarterNote (division);
    f.addTrack (track);
    return f;
}

// Returns the program's normal and error output mixed together. An exit code of -1 means that it
// could not be started.
juce::String runTool (const juce::StringArray& arguments, int& exitCode)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        exitCode = -1;
        return {};
    }

    // Reading comes before waiting: a program that fills the output pipe would block, and the wait
    // would run into its 30 seconds.
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    exitCode = (int) process.getExitCode();
    return out;
}
} // namespace

TEST (MidiSequence, DivisionsScaleToNineSixtyAndExportedDataReadsBackUnscaled)
{
    NorvoMidiSequence s;
    // Tick 96 at a division of 96 is one quarter, so it becomes 960, and 192 becomes 1920.
    s.loadFrom (makeFile (96, { at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 96.0),
                                at (juce::MidiMessage::noteOff (1, 60), 192.0) }));

    ASSERT_EQ (s.getNumTracks(), 1);
    auto list = s.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].getTimeStamp(), 960);
    EXPECT_EQ (list[1].getTimeStamp(), 1919); // the note-off at the end moves to length - 1

    // Stored data carries 960 itself, so another sequence reads the same ticks back.
    NorvoMidiSequence copy;
    // If the stored data still named a division of 96, the note would be scaled a second time and
    // land on 9600.
    ASSERT_TRUE (copy.restoreFromValueTreeChecked (s.exportAsValueTree()).wasOk());
    const auto copied = copy.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
    ASSERT_EQ (copied.size(), 2);
    EXPECT_EQ (copied[0].getTimeStamp(), 960);

    // Data from earlier versions, with the frame-based division, is taken as ticks at 960.
    NorvoMidiSequence old;
    // As two bytes, -6400 is 0xE700: 25 frames a second with 0 ticks a frame. No tick scale can be
    // worked out from that, so the ticks are expected back unchanged.
    old.loadFrom (makeFile (-6400, { at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 960.0),
                                     at (juce::MidiMessage::noteOff (1, 60), 1920.0) }));
    EXPECT_EQ (old.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks)[0].getTimeStamp(), 960);
}

TEST (MidiSequence, TempoAndSignatureMetaEvents)
{
    // Tempo events hold microseconds per quarter, and the tempo is 60000000 divided by them:
    // 500000 gives 120. The largest three-byte value, 0xFFFFFF, gives about 3.58. Zero has no
    // quotient and must come out as 1000.
    const std::pair<int, double> tempos[] = { { 500000, 120.0 }, { 0, 1000.0 }, { 0xFFFFFF, 60.0 / 16.777215 }, { 1000000, 60.0 } };

    for (auto [micros, bpm] : tempos)
    {
        NorvoMidiSequence s;
        s.loadFrom (makeFile (960, { juce::MidiMessage::tempoMetaEvent (micros), at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 10.0),
                                     at (juce::MidiMessage::noteOff (1, 60), 20.0) }));
        EXPECT_NEAR (s.getTimeSignature().tempo, bpm, 1.0e-9) << micros;
    }

    NorvoMidiSequence s;
    // The third and fourth data bytes from the end are not used by the checks; 3 and 2 are the
    // numerator and the exponent of the denominator, so 2 means 4.
    s.loadFrom (makeFile (960, { meta ({ 0xFF, 0x58, 0x04, 0x03, 0x02, 24, 8 }), at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 10.0),
                                 at (juce::MidiMessage::noteOff (1, 60), 20.0) }));
    EXPECT_EQ (s.getTimeSignature().nominator, 3.0);
    EXPECT_EQ (s.getTimeSignature().denominator, 4.0);

    // Without signature events the file is 4/4, whatever the sequence had.
    s.loadFrom (makeFile (960, { at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 10.0), at (juce::MidiMessage::noteOff (1, 60), 20.0) }));
    EXPECT_EQ (s.getTimeSignature().nominator, 4.0);
}

TEST (MidiSequence, BrokenSignaturesLoadWithUsableLengths)
{
    // A numerator of 0 and a denominator exponent of 31.
    const juce::MidiMessage broken[] = { meta ({ 0xFF, 0x58, 0x04, 0x00, 0x02, 24, 8 }), meta ({ 0xFF, 0x58, 0x04, 0x04, 31, 24, 8 }),
                                         meta ({ 0xFF, 0x58, 0x04, 0x00, 31, 24, 8 }) };

    // An exponent of 31 would mean a denominator of 2147483648, one more than a signed 32-bit int
    // can hold. The last message combines both faults, so fixing up one value must not depend on
    // the other being valid.
    for (const auto& m : broken)
    {
        NorvoMidiSequence s;
        // The note spans 3840 ticks, four quarters, so the length has to be greater than 0
        // whatever the signature says.
        s.loadFrom (makeFile (960, { m, at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0.0), at (juce::MidiMessage::noteOff (1, 60), 3840.0) }));
        const auto sig = s.getTimeSignature();
        EXPECT_GE (sig.nominator, 1.0);
        EXPECT_LE (sig.denominator, NorvoMidiSequence::TimeSignature::maxDenominator);
        EXPECT_TRUE (std::isfinite (s.getLengthInQuarters()));
        EXPECT_GT (s.getLengthInQuarters(), 0.0);
        EXPECT_TRUE (std::isfinite (sig.getMinimumLoopStep()));
    }

    // A stored signature without bars gives no loop step rather than an infinite one.
    NorvoMidiSequence::TimeSignature zeroBars;
    EXPECT_EQ (zeroBars.getMinimumLoopStep(), 0.0);
}

TEST (MidiSequence, SamplesTicksAndLengths)
{
    // Each pair is the start and end of a note in ticks at 960 per quarter.
    auto s = sequenceWithNotes ({ { 960.0, 1920.0 }, { 3840.0, 4800.0 } });

    const auto samples = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Samples);
    ASSERT_EQ (samples.size(), 4);
    // Tick 960 is one quarter, half a second at 120 BPM, and so 22050 samples at 44100 Hz.
    EXPECT_EQ (samples[0].getTimeStamp(), 22050);
    // A note's start and end share one id, and the next note gets the following one.
    EXPECT_EQ (samples[0].getEventId(), samples[1].getEventId());
    EXPECT_EQ (samples[2].getEventId(), 1);

    // A tempo of 0 counts as 120 BPM.
    EXPECT_EQ (s->getEventList (44100.0, 0.0, NorvoMidiSequence::Samples)[0].getTimeStamp(), 22050);

    NorvoMidiSequence empty;
    EXPECT_EQ (empty.getLengthInTicks(), 0.0);
    EXPECT_TRUE (empty.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks).isEmpty());

    // The list in samples is const, so a copy goes into the write. Sample 22050 has to turn back
    // into tick 960, and the empty sequence gains the track it needs.
    auto list = samples;
    empty.writeEventsToCurrentTrack (list, NorvoMidiSequence::Samples, 120.0, 44100.0);
    EXPECT_EQ (empty.getNumTracks(), 1);
    EXPECT_EQ (empty.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks)[0].getTimeStamp(), 960);
}

TEST (MidiSequence, LoopRangeRestoresOrderedAndMissingKeysGiveDefaults)
{
    NorvoMidiSequence::TimeSignature sig;
    juce::ValueTree v (SequenceKeys::TimeSignature);
    // The start lies after the end. The restore pulls the start down to 0.5 and keeps the end,
    // instead of swapping the two.
    v.setProperty (SequenceKeys::LoopStart, 0.8, nullptr);
    v.setProperty (SequenceKeys::LoopEnd, 0.5, nullptr);
    sig.restoreFromValueTree (v);
    EXPECT_DOUBLE_EQ (sig.loopStart, 0.5);
    EXPECT_DOUBLE_EQ (sig.loopEnd, 0.5);
    EXPECT_EQ (sig.nominator, 4.0);
    EXPECT_EQ (sig.tempo, 120.0);
}

TEST (MidiSequence, StoredDataIsAZstdFrameOfAStandardMidiFile)
{
    auto s = sequenceWithNotes ({ { 960.0, 1920.0 }, { 2880.0, 3360.0 } });
    const auto tree = s->exportAsValueTree();

    juce::MemoryBlock packed;
    // The layers come off in the reverse of the order they were put on: base-64 here, zstd in the
    // first program, and the MIDI file itself in the second.
    ASSERT_TRUE (Base64Text::decode (tree.getProperty (SequenceKeys::Data).toString(), packed));

    juce::TemporaryFile zst (".zst");
    ASSERT_TRUE (zst.getFile().replaceWithData (packed.getData(), packed.getSize()));
    const auto mid = zst.getFile().withFileExtension ("mid");

    int exitCode = 0;
    // The -f switch lets zstd overwrite an existing file of that name, so an old one can't make
    // the run fail.
    runTool ({ "zstd", "-d", "-q", "-f", zst.getFile().getFullPathName(), "-o", mid.getFullPathName() }, exitCode);
    ASSERT_EQ (exitCode, 0);

    const auto csv = runTool ({ "midicsv", mid.getFullPathName() }, exitCode);
    // The .mid file isn't covered by the TemporaryFile object, so it is deleted by hand, ahead of
    // the assertion that could leave the test early.
    mid.deleteFile();
    ASSERT_EQ (exitCode, 0) << csv;

    // The header line gives format 1, one track and a division of 960. In the note lines midicsv
    // counts channels from 0, so the 0 after the event name is MIDI channel 1.
    EXPECT_TRUE (csv.contains ("0, 0, Header, 1, 1, 960")) << csv;
    EXPECT_TRUE (csv.contains ("1, 960, Note_on_c, 0, 60, 100")) << csv;
    EXPECT_TRUE (csv.contains ("1, 2880, Note_on_c, 0, 60, 100")) << csv;
    EXPECT_TRUE (csv.contains ("1, 3360, Note_off_c, 0, 60")) << csv;
}

TEST (MidiSequence, UnreadableDataIsReportedAndChangesNothing)
{
    auto s = sequenceWithNotes ({ { 960.0, 1920.0 } });
    // An id that differs from the one in the damaged trees below, so a restore that changed only
    // the id would be noticed.
    s->setId ("Kept");
    const auto before = s->exportAsValueTree();

    const auto good = before.getProperty (SequenceKeys::Data).toString();
    juce::MemoryBlock packed;
    ASSERT_TRUE (Base64Text::decode (good, packed));

    zstd::DefaultCompressor compressor;
    // Unpacked once to reach the plain MIDI file, which the cases below cut or replace and then
    // pack again.
    juce::MemoryBlock file = packed;
    ASSERT_TRUE (compressor.expandInplace (file).wasOk());

    // Works on its own copy, because compressInplace overwrites the block. The outer layers stay
    // valid this way, and the failure must come from the MIDI data inside.
    const auto pack = [&compressor] (juce::MemoryBlock b) {
        EXPECT_TRUE (compressor.compressInplace (b).wasOk());
        return Base64Text::encode (b.getData(), b.getSize());
    };

    juce::MemoryBlock truncated (file.getData(), file.getSize() - 6);
    const juce::String junk = "not a MIDI file at all";
    juce::MemoryBlock notMidi (junk.toRawUTF8(), junk.getNumBytesAsUTF8());

    // The rows fail one layer further in as they go: the text, then the compression, then the MIDI
    // file. The reason has to name the layer that failed.
    const std::pair<juce::String, const char*> cases[] = {
        { "12.abc", "base-64" },
        { good.substring (0, good.length() / 2), "base-64" },
        { Base64Text::encode (file.getData(), file.getSize()), "zstd" },
        { pack (truncated), "truncated" },
        { pack (notMidi), "not a standard MIDI file" },
    };

    for (const auto& [data, reason] : cases)
    {
        // Copies of a juce::ValueTree share their data, so without createCopy these changes would
        // also alter the tree used for the comparison.
        auto v = before.createCopy();
        v.setProperty (SequenceKeys::Data, data, nullptr);
        v.setProperty (SequenceKeys::ID, "Other", nullptr);
        // The id and the numerator are valid values here. They must still not be taken over when
        // the data next to them is refused.
        v.getChildWithName (SequenceKeys::TimeSignature).setProperty (SequenceKeys::Nominator, 7.0, nullptr);

        const auto r = s->restoreFromValueTreeChecked (v);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (reason)) << r.getErrorMessage();
        EXPECT_TRUE (s->exportAsValueTree().isEquivalentTo (before)) << reason;
    }
}

TEST (MidiSequence, MidiFileBytesLoadOrAreRefusedWithTheReason)
{
    auto source = sequenceWithNotes ({ { 960.0, 1920.0 } });
    const auto file = source->writeMidiFile();

    NorvoMidiSequence s;
    ASSERT_TRUE (s.loadFromMidiFileData (file).wasOk());
    EXPECT_EQ (s.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks)[0].getTimeStamp(), 960);
    // Taken after the good load, so both refusals are measured against a sequence that has content
    // to lose.
    const auto before = s.exportAsValueTree();

    // Three bytes short, the track chunk is smaller than the length in its header says.
    const juce::MemoryBlock cut (file.getData(), file.getSize() - 3);
    const juce::MemoryBlock junk ("RIFF....WAVEfmt ", 16);

    EXPECT_TRUE (s.loadFromMidiFileData (cut).getErrorMessage().contains ("truncated"));
    EXPECT_TRUE (s.loadFromMidiFileData (junk).getErrorMessage().contains ("not a standard MIDI file"));
    EXPECT_TRUE (s.exportAsValueTree().isEquivalentTo (before));
}

// The bytes of a one-track file at the division given, each event as a delay and its bytes.
juce::MemoryBlock rawMidiFile (int division, const std::vector<std::pair<juce::uint32, std::vector<juce::uint8>>>& events)
{
    juce::MemoryOutputStream track;

    for (const auto& [delay, bytes] : events)
    {
        // Five groups of seven bits are enough for any 32-bit delay.
        juce::uint8 groups[5];
        int n = 0;

        // Splits the delay into groups of seven bits, lowest first. The test for n == 0 makes a
        // delay of 0 still yield one byte.
        for (auto d = delay; n == 0 || d != 0; d >>= 7)
            groups[n++] = (juce::uint8) (d & 0x7f);

        // The groups go out highest first, with the top bit set on all but the last. A delay of
        // 960 is 7 * 128 + 64, so the bytes are 0x87 and 0x40.
        while (--n >= 0)
            track.writeByte ((char) (groups[n] | (n > 0 ? 0x80 : 0)));

        track.write (bytes.data(), bytes.size());
    }

    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    // The header has 6 bytes of content: format 0, one track and the division.
    out.writeIntBigEndian (6);
    out.writeShortBigEndian (0);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian ((short) division);
    out.write ("MTrk", 4);
    // The chunk's length comes ahead of its content, so the track has to be complete before this
    // point.
    out.writeIntBigEndian ((int) track.getDataSize());
    out << track.getMemoryBlock();
    return out.getMemoryBlock();
}

// Delays add up in the reader: times no event position can hold are refused, not wrapped into
// lengths that overflow; tempo bytes at their ends give a tempo in range.
TEST (MidiSequence, TimesPastTheLongestPositionAreRefusedAndTemposStayInRange)
{
    // The largest delay that four groups of seven bits can hold, 268435455.
    constexpr juce::uint32 maxDelay = 0x0fffffff;
    const std::vector<juce::uint8> noteOn { 0x90, 60, 100 }, noteOff { 0x80, 60, 0 }, end { 0xff, 0x2f, 0 }, text { 0xff, 0x01, 0 };

    // Four of the longest delays add up to 1073741820, just inside the limit of 1073741823; a
    // fifth goes past it. The end of a track counts like any event, even if only empty texts come
    // before it. At a division of 1, tick 2000000 is scaled by 960 to 1920000000 and is refused
    // too, although its delay is small.
    const struct
    {
        const char* what;
        juce::MemoryBlock data;
        bool loads;
        double tempo;
    } cases[] = {
        { "four longest delays", rawMidiFile (960, { { maxDelay, noteOn }, { maxDelay, noteOff }, { maxDelay, noteOn }, { maxDelay, noteOff }, { 0, end } }), true, 120.0 },
        { "five longest delays", rawMidiFile (960, { { maxDelay, noteOn }, { maxDelay, noteOff }, { maxDelay, noteOn }, { maxDelay, noteOff }, { maxDelay, noteOn }, { 0, end } }), false, 0.0 },
        { "an end of track past the longest", rawMidiFile (960, { { 0, noteOn }, { 10, noteOff }, { maxDelay, text }, { maxDelay, text }, { maxDelay, text }, { maxDelay, text }, { maxDelay, end } }), false, 0.0 },
        { "a division of one tick scaled past it", rawMidiFile (1, { { 0, noteOn }, { 2000000, noteOff }, { 0, end } }), false, 0.0 },
        { "a tempo of zero", rawMidiFile (960, { { 0, { 0xff, 0x51, 3, 0, 0, 0 } }, { 0, noteOn }, { 960, noteOff }, { 0, end } }), true, 1000.0 },
        { "the slowest tempo", rawMidiFile (960, { { 0, { 0xff, 0x51, 3, 0xff, 0xff, 0xff } }, { 0, noteOn }, { 960, noteOff }, { 0, end } }), true, 60.0 / 16.777215 },
    };

    for (const auto& c : cases)
    {
        // Starts from a sequence that already holds a note, so a refused file has something it
        // could wrongly replace.
        auto s = sequenceWithNotes ({ { 960.0, 1920.0 } });
        const auto before = s->exportAsValueTree();
        const auto r = s->loadFromMidiFileData (c.data);
        ASSERT_EQ (r.wasOk(), c.loads) << c.what << ": " << r.getErrorMessage();

        if (! c.loads)
        {
            EXPECT_EQ (r.getErrorMessage(), "the MIDI file's events run past 1073741823 ticks") << c.what;
            EXPECT_TRUE (s->exportAsValueTree().isEquivalentTo (before)) << c.what;
            continue;
        }

        EXPECT_DOUBLE_EQ (s->getTimeSignature().tempo, c.tempo) << c.what;
        EXPECT_LE (s->getLengthInTicks(), 4.0 * (double) NorvoEvent::positionMask) << c.what;

        // At these settings a quarter is 46080 samples, so the longest row reaches far beyond a
        // 32-bit int. A time that wrapped around could show up as negative.
        for (const auto& e : s->getEventList (768000.0, 1000.0, NorvoMidiSequence::Samples))
            EXPECT_GE (e.getTimeStamp(), 0) << c.what;
    }
}

TEST (MidiSequence, MalformedMidiDataFuzzNeverChangesOrCrashes)
{
    auto s = sequenceWithNotes ({ { 960.0, 1920.0 }, { 1000.0, 1500.0 } });
    const auto file = s->writeMidiFile();
    zstd::DefaultCompressor compressor;
    // The fixed seed gives the same damaged files on every run, so a failure can be repeated.
    juce::Random random (31);
    const int iterations = juce::SystemStats::getEnvironmentVariable ("BRINDLE_FUZZ_ITERATIONS", "500").getIntValue();

    for (int i = 0; i < iterations; ++i)
    {
        juce::MemoryBlock mutated (file);
        auto* bytes = static_cast<juce::uint8*> (mutated.getData());

        // Overwrites one to four bytes at random places.
        for (int n = 1 + random.nextInt (4); --n >= 0;)
            bytes[random.nextInt ((int) mutated.getSize())] = (juce::uint8) random.nextInt (256);

        // Half of the files are also cut, to between one byte and their full size, so a block is
        // never empty.
        if (random.nextBool())
            mutated.setSize ((size_t) random.nextInt ((int) mutated.getSize()) + 1);

        // Compression and encoding are done after the damage, so it gets through the outer layers
        // to the MIDI reader.
        ASSERT_TRUE (compressor.compressInplace (mutated).wasOk());
        juce::ValueTree v (SequenceKeys::MidiFile);
        v.setProperty (SequenceKeys::Data, Base64Text::encode (mutated.getData(), mutated.getSize()), nullptr);

        NorvoMidiSequence target;
        // The result is ignored, as a damaged file may still load. What counts is a finite length
        // and an event list that can be built in either case.
        target.restoreFromValueTreeChecked (v);
        const auto length = target.getLengthInTicks();
        EXPECT_TRUE (std::isfinite (length));
        target.getEventList (44100.0, 120.0, NorvoMidiSequence::Samples);
    }
}

namespace
{
// Gives two notes, four events in all, and a signature with default values except for the number
// of bars. The bars can be shorter or longer than the notes.
NorvoMidiSequence::Ptr sequenceOfBars (double bars, double lastNoteOff)
{
    auto s = sequenceWithNotes ({ { 0.0, 480.0 }, { 960.0, lastNoteOff } });
    NorvoMidiSequence::TimeSignature sig;
    sig.numBars = bars;
    s->setTimeSignature (sig);
    return s;
}
} // namespace

TEST (MidiSequence, TempFileEndsEveryTrackAfterItsLastEventAndReadsBack)
{
    const brindle::test::ScratchFolder scratch ("midi-temp-files");

    struct Case
    {
        double bars, lastNoteOff, endTick;
    };

    // Two 4/4 bars end at 7680 ticks; no bars, or bars shorter than the notes, end at the last note;
    // bars past the last tick a file holds end there.
    constexpr double lastTick = NorvoMidiSequence::lastWritableTick;

    // At 3840 ticks a bar, 600000 bars would be 2304000000 ticks, far past what a file can hold,
    // so the end is moved back to the last tick.
    for (const auto& c : { Case { 2.0, 1920.0, 7680.0 }, Case { 0.0, 2400.0, 2400.0 }, Case { 1.0, 5000.0, 5000.0 },
                           Case { 600000.0, 1920.0, lastTick }, Case { 1.0e30, 1920.0, lastTick } })
    {
        SCOPED_TRACE (c.bars);
        juce::File written;
        ASSERT_TRUE (sequenceOfBars (c.bars, c.lastNoteOff)->writeToTempFile (written, scratch.folder).wasOk());

        juce::MemoryBlock bytes;
        ASSERT_TRUE (written.loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 14u);
        // The format is a two-byte number at offsets 8 and 9 of the 14-byte header, highest byte
        // first, so the small value sits in byte 9.
        EXPECT_EQ (1, (int) (juce::uint8) bytes[9]) << "format 1";

        juce::FileInputStream in (written);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in));
        EXPECT_EQ (960, file.getTimeFormat());
        ASSERT_EQ (1, file.getNumTracks());

        const auto& track = *file.getTrack (0);
        int markers = 0;

        for (const auto* e : track)
            markers += e->message.isEndOfTrackMetaEvent() ? 1 : 0;

        // The track must hold a single end marker, and as its last event; readers may stop at the
        // first one they meet.
        EXPECT_EQ (1, markers);
        const auto& last = track.getEventPointer (track.getNumEvents() - 1)->message;
        EXPECT_TRUE (last.isEndOfTrackMetaEvent());
        EXPECT_DOUBLE_EQ (c.endTick, last.getTimeStamp());
        EXPECT_EQ (4, track.getNumEvents() - markers);
    }
}

TEST (MidiSequence, TempFileNamesStayInsideTheFolder)
{
    const brindle::test::ScratchFolder scratch ("midi-temp-files");

    const auto write = [&scratch] (const juce::String& id) {
        auto s = sequenceWithNotes ({ { 0.0, 480.0 } });
        // An empty string is not a valid name for a juce::Identifier, so the default one stands in
        // and leads to the name "temp".
        s->setId (id.isEmpty() ? juce::Identifier() : juce::Identifier (id));
        juce::File written;
        EXPECT_TRUE (s->writeToTempFile (written, scratch.folder).wasOk());
        return written;
    };

    EXPECT_EQ ("Loop 1.mid", write ("Loop 1").getFileName());
    // The same id again gets a number, because the first file is still in the folder. The order of
    // these writes therefore matters.
    EXPECT_EQ ("Loop 1 (2).mid", write ("Loop 1").getFileName());
    EXPECT_EQ ("temp.mid", write ({}).getFileName());

    // A leading "~" is a plain name here, not the home folder (nor, for "~x", a relative path).
    for (const auto* id : { "../x", "..", "/etc/passwd", "a/../../b", "~Take", "~" })
    {
        SCOPED_TRACE (id);
        const auto f = write (id);
        EXPECT_EQ (scratch.folder, f.getParentDirectory());
        EXPECT_TRUE (f.existsAsFile());
    }
}

namespace
{
// The times of a file's first track as the dependency's reader gives them, without its end.
std::vector<double> ticksReadBack (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    std::vector<double> ticks;

    if (file.readFrom (in) && file.getNumTracks() > 0)
        for (const auto* e : *file.getTrack (0))
            if (! e->message.isEndOfTrackMetaEvent())
                ticks.push_back (e->message.getTimeStamp());

    return ticks;
}
} // namespace

// Delta times hold 28 bits, so a written file names no tick past the last they reach. The stored
// data leaves out what lies later, and a note that starts before ends there; a temp file is
// refused with the tick.
TEST (MidiSequence, WrittenFilesHoldNoTickPastTheLastTheirDeltaTimesReach)
{
    constexpr double lastTick = NorvoMidiSequence::lastWritableTick;

    // The last tick is 268435455. Adding 0.6 rounds to 268435456, one too many, so the stored note
    // is cut back while the temp file is refused. A note that starts too late disappears from the
    // stored data as a whole, with no lone note-off left behind. For the temp file, the tick named
    // is the first that doesn't fit, such as 500000000 and not 500000480.
    const struct
    {
        const char* what;
        std::vector<std::pair<double, double>> notes;
        std::vector<double> stored;
        const char* refusedTick; // null: the temp file holds the same ticks
    } cases[] = {
        { "a note ending at the last tick", { { 0.0, 480.0 }, { lastTick - 480.0, lastTick } }, { 0.0, 480.0, lastTick - 480.0, lastTick }, nullptr },
        { "a note past it", { { 0.0, 480.0 }, { 5.0e8, 5.0e8 + 480.0 } }, { 0.0, 480.0 }, "500000000" },
        { "a note running past it", { { 0.0, 5.0e8 } }, { 0.0, lastTick }, "500000000" },
        { "a note ending where its tick rounds past it", { { 0.0, lastTick + 0.6 } }, { 0.0, lastTick }, "268435456" },
        { "a note starting at the longest position", { { 0.0, 480.0 }, { (double) NorvoEvent::positionMask - 1.0, (double) NorvoEvent::positionMask } }, { 0.0, 480.0 }, "1073741822" },
    };

    const brindle::test::ScratchFolder scratch ("midi-temp-files");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = sequenceWithNotes (c.notes);
        ASSERT_EQ (s->getNumTracks(), 1);
        EXPECT_EQ (ticksReadBack (s->writeMidiFile()), c.stored);

        // The rows share one folder, so the files are counted anew before each write. A refusal
        // must not leave a partial or empty file.
        const auto filesBefore = scratch.folder.getNumberOfChildFiles (juce::File::findFiles);
        juce::File written;
        const auto r = s->writeToTempFile (written, scratch.folder);
        juce::MemoryBlock bytes;

        if (c.refusedTick == nullptr)
        {
            ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
            ASSERT_TRUE (written.loadFileAsData (bytes));
            EXPECT_EQ (ticksReadBack (bytes), c.stored);
            continue;
        }

        // If a file was written after all, the failure message lists the ticks it holds.
        EXPECT_TRUE (r.failed()) << "written, read back as " << (written.loadFileAsData (bytes) ? ::testing::PrintToString (ticksReadBack (bytes)) : "nothing");
        EXPECT_TRUE (r.getErrorMessage().contains ("an event at tick " + juce::String (c.refusedTick) + " lies past tick 268435455"))
            << r.getErrorMessage();
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), filesBefore);
    }
}

// The length of a file is that of its longest track, whichever order the tracks come in: a
// shorter track after a longer one must not cut the longer one's notes off.
TEST (MidiSequence, AFileIsAsLongAsItsLongestTrackInAnyOrder)
{
    struct Row
    {
        const char* name;
        double firstEnd, secondEnd;
    };

    // Both rows use lengths of 2 and 8 quarters and differ only in which track comes first.
    const Row rows[] = {
        { "longer track last", 2.0 * 960.0, 8.0 * 960.0 },
        { "longer track first", 8.0 * 960.0, 2.0 * 960.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::MidiFile f;
        f.setTicksPerQuarterNote (960);

        for (const double end : { row.firstEnd, row.secondEnd })
        {
            juce::MidiMessageSequence track;
            // The note sits in the last half quarter before the track's end. In the longer track
            // it starts at tick 7200, well past the shorter track's end at 1920, so a length taken
            // from the wrong track would lose it.
            track.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), end - 480.0));
            track.addEvent (at (juce::MidiMessage::noteOff (1, 60), end - 240.0));
            track.addEvent (at (juce::MidiMessage::endOfTrack(), end));
            track.updateMatchedPairs();
            f.addTrack (track);
        }

        NorvoMidiSequence s;
        ASSERT_TRUE (s.loadFrom (f).wasOk());
        // 7680 ticks at 960 a quarter make 8 quarters, the length of the longer track in both
        // orders.
        EXPECT_EQ (s.getLengthInQuarters(), 8.0);

        // Each track keeps its note.
        for (int t = 0; t < 2; ++t)
        {
            s.setCurrentTrackIndex (t);
            EXPECT_EQ (s.getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks).size(), 2) << "track " << t;
        }
    }
}
