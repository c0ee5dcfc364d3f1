/*
 * Loads and saves MIDI files through the script handle of a player and checks both the player's
 * sequences and the bytes on disk. The fixture builds an instance with a temporary project folder,
 * a player and a script, and turns a module handle into the player handle that eval then exposes
 * as "h". Input files come from JUCE's writer or are put together byte by byte where JUCE would
 * not write such values. Saved files are mostly listed by the external midicsv program, so the
 * player's own reader does not vouch for its own output. Script track indices count from 0,
 * midicsv's from 1.
 */
#include "scripting/api/ScriptedMidiPlayer.h"

#include "engine/modules/midi/MidiKeys.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/DeadlockWatchdog.h"

#include <cmath>

#include <sys/wait.h>

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

// An instance whose project folder holds a MIDI-file pool.
class PooledController : public SynthTestController,
                         public ResourceHost
{
public:
    FileHandlerBase* getProjectFileHandler() override { return &project; }

    // Declared before the file handler because members are initialised in this order and the
    // handler is given the folder.
    juce::File root { juce::File::createTempFile ("midi-files") };
    brindle::test::TestFileHandler project { *this, root };
};

// The file as midicsv lists it, one event to a line, without its spaces.
juce::StringArray readWithMidicsv (const juce::File& f)
{
    juce::ChildProcess p;
    EXPECT_TRUE (p.start (juce::StringArray { "midicsv", f.getFullPathName() }));
    // Dropping spaces and carriage returns lets tests compare whole lines: "1, 0, Start_track"
    // becomes "1,0,Start_track".
    auto lines = juce::StringArray::fromLines (p.readAllProcessOutput().removeCharacters (" \r"));
    lines.removeEmptyStrings();
    return lines;
}

// The lines of one track (midicsv counts tracks from 1).
juce::StringArray trackLines (const juce::StringArray& csv, int track)
{
    // The number before the first comma is the track. File-wide lines such as the header carry 0
    // there and are left out.
    juce::StringArray result;

    for (const auto& l : csv)
        if (l.upToFirstOccurrenceOf (",", false, false).getIntValue() == track && ! l.startsWith ("0,"))
            result.add (l);

    return result;
}

// Times are in ticks. writeFile uses 960 to the quarter, so a note from 0 to 960 lasts one
// quarter.
juce::MidiMessageSequence noteTrack (int note, double start, double end)
{
    juce::MidiMessageSequence t;
    t.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), start);
    t.addEvent (juce::MidiMessage::noteOff (1, note), end);
    t.updateMatchedPairs();
    return t;
}

void writeFile (const juce::File& f, std::initializer_list<juce::MidiMessageSequence> tracks)
{
    juce::MidiFile m;
    m.setTicksPerQuarterNote (960);

    for (const auto& t : tracks)
        m.addTrack (t);

    // The stream would append to an old file, so that one is removed first. The 1 passed to the
    // writer selects the format whose tracks play together.
    f.deleteFile();
    juce::FileOutputStream out (f);
    ASSERT_TRUE (m.writeTo (out, 1));
}

class ScriptedMidiPlayerFileTest : public ::testing::Test
{
protected:
    ScriptedMidiPlayerFileTest()
    {
        ScriptModuleCreators::registerAll();
        mc.prepareToPlay (44100.0, 512);
        player = &add<MidiPlayer> (MidiTypeIds::MidiPlayer);
        script = &add<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        EXPECT_TRUE (ScriptChainTest::compile (*script).r.wasOk());
        // The handle is still empty at this point, so the module handle is passed explicitly.
        // Later calls to eval fall back on the player handle stored here.
        handle = eval ("h.asMidiPlayer()", juce::var (new ScriptingMidiProcessor (script, player)));
        folder = mc.project.getSubDirectory (FileHandlerBase::MidiFiles);
    }

    ~ScriptedMidiPlayerFileTest() override
    {
        // The scripting thread is stopped before the folder is deleted, so no pending script work
        // can run on files that are going away.
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();

        mc.root.deleteRecursively();
    }

    template <class T>
    T& add (const juce::Identifier& type)
    {
        // T must be the class the factory makes for this type, because the cast is dereferenced at
        // once. The chain holds the module; callers only borrow it.
        auto& chain = mc.chain->getMidiProcessorChain();
        auto* p = chain.getFactoryType()->createProcessor (chain.getFactoryType()->getProcessorTypeIndex (type), type.toString());
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return *dynamic_cast<T*> (p);
    }

    juce::var eval (const juce::String& expression, const juce::var& object = {})
    {
        return ScriptChainTest::evaluateWith (*script, object.isObject() ? object : handle, expression);
    }

    static juce::String quoted (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; }

    // A sequence of two 4/4 bars with one note, as the current one.
    void addSequence()
    {
        // Two bars of four quarters at 960 ticks give a length of 7680 ticks, the end position the
        // saved files are checked for.
        eval ("h.create(4, 4, 2)");
        auto list = player->getCurrentSequence()->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
        list.add (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100), NorvoEvent (NorvoEvent::Type::NoteOff, 60, 0));
        // The list of a newly created sequence is empty, so index 1 is the note-off just added.
        // The note then lasts from 0 to 960.
        list.getReference (1).setTimeStamp (960);
        player->applyEditAction (list, NorvoMidiSequence::Ticks);
    }

    // Declared first and so destroyed last: the script handle below is released while the instance
    // still exists.
    PooledController mc;
    MidiPlayer* player = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    juce::var handle;
    juce::File folder;
};

// The answer says whether the reference can name a file at all, not whether it loaded; a file
// that does not load simply adds no sequence and raises nothing.
TEST_F (ScriptedMidiPlayerFileTest, SetFileAnswersWhetherTheReferenceIsValid)
{
    const auto good = folder.getChildFile ("Good.mid");
    writeFile (good, { noteTrack (60, 0.0, 960.0) });
    const auto junk = folder.getChildFile ("Junk.mid");
    junk.replaceWithText ("no MIDI here");

    struct Case
    {
        juce::String file;
        bool expected;
        // The counts add up over the rows, because the calls pass false for clearing. Loading the
        // good file twice therefore gives 1 and then 2 sequences.
        int sequencesAfter;
    };

    const Case cases[] = {
        { quoted (folder.getChildFile ("Missing.mid")), false, 0 },
        { quoted (folder), false, 0 },
        { quoted (junk), true, 0 },
        { "\"{PROJECT_FOLDER}Missing.mid\"", true, 0 },
        { quoted (good), true, 1 },
        { quoted (good), true, 2 },
    };

    for (const auto& c : cases)
    {
        juce::Result r = juce::Result::ok();
        // The engine is called directly instead of through eval, since the test needs the result
        // to show that no script error was raised.
        auto* engine = script->getScriptEngine();
        engine->registerNativeObject ("h", handle);
        const auto answer = engine->evaluate ("h.setFile(" + c.file + ", false, true)", &r);
        EXPECT_TRUE (r.wasOk()) << c.file << ": " << r.getErrorMessage();
        EXPECT_EQ ((bool) answer, c.expected) << c.file;
        EXPECT_EQ (player->getNumSequences(), c.sequencesAfter) << c.file;
    }

    // The attribute counts sequences from 1, so 2 means that the one loaded last is the current
    // one.
    EXPECT_EQ ((int) player->getAttribute (MidiPlayer::CurrentSequence), 2);
    EXPECT_EQ (eval ("h.getEventList()").size(), 2);

    // Reset reads the track again from its file.
    eval ("h.flushMessageList([])");
    // Emptying the track first makes the two events after the reset proof that they were read from
    // the file again.
    EXPECT_EQ (eval ("h.getEventList()").size(), 0);
    eval ("h.reset()");
    EXPECT_EQ (eval ("h.getEventList()").size(), 2);

    EXPECT_TRUE ((bool) eval ("h.setFile(\"\", true, true)"));
    EXPECT_EQ (player->getNumSequences(), 0);
}

// Times that add up past what an event position holds are refused with the file's reason (a script
// loading one gets no sequence and no error), and the pool's size figure of the file counts them without overflowing.
TEST_F (ScriptedMidiPlayerFileTest, FilesWhoseTimesRunPastTheLongestPositionAreRefused)
{
    const auto longFile = folder.getChildFile ("Long.mid");
    // The notes start 250,000,000 ticks apart, which is below the 268,435,455 a single delay can
    // hold. The fifth starts at 1,000,000,000 and still fits; the sixth, at 1,250,000,000, is past
    // the limit of 1,073,741,823.
    juce::MidiMessageSequence track;

    // Each delay fits the file's 28 bits; together they pass any int.
    for (int i = 0; i < 9; ++i)
        track.addSequence (noteTrack (60 + i, i * 2.5e8, i * 2.5e8 + 960.0), 0.0);

    writeFile (longFile, { track });

    juce::Result r = juce::Result::ok();
    auto* engine = script->getScriptEngine();
    engine->registerNativeObject ("h", handle);
    engine->evaluate ("h.setFile(" + quoted (longFile) + ", false, true)", &r);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ (player->getNumSequences(), 0);

    // The script call hides the reason, so the file is also taken from the pool and given to the
    // player in C++, where the result carries the message.
    auto& pool = mc.project.getPoolCollection()->getMidiFilePool();
    const auto entry = pool.loadFromReference (PoolHelpers::Reference (mc, longFile.getFullPathName(), FileHandlerBase::MidiFiles),
                                               PoolHelpers::FindOrLoadWeak);
    ASSERT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_TRUE (player->loadMidiFile (entry.getData()->getData(), longFile.getFullPathName())
                     .getErrorMessage()
                     .contains ("the MIDI file's events run past 1073741823 ticks"));
    EXPECT_EQ (player->getNumSequences(), 0);
    const auto size = pool.getTextDataForId (0)[1];
    // A sum that overflowed a signed integer could show up as a negative size, so the sign is
    // checked as well as the magnitude.
    EXPECT_FALSE (size.startsWith ("-")) << size;
    EXPECT_GT (size.getDoubleValue(), 1000.0) << size;
}

TEST_F (ScriptedMidiPlayerFileTest, NewFilesStartWithTheSignatureAndEndAtTheLength)
{
    addSequence();
    const auto one = folder.getChildFile ("One.mid");
    // The subfolder does not exist yet, so this save also has to create it.
    const auto three = folder.getChildFile ("Sub/Three.mid");

    EXPECT_FALSE ((bool) eval ("h.saveAsMidiFile(5, 0)"));
    EXPECT_FALSE ((bool) eval ("h.saveAsMidiFile(\"\", 0)"));
    ASSERT_TRUE ((bool) eval ("h.saveAsMidiFile(" + quoted (one) + ", 0)"));
    // Track index 2 in a new file means three tracks: two fillers and then the notes, which
    // midicsv lists as track 3.
    ASSERT_TRUE ((bool) eval ("h.saveAsMidiFile(" + quoted (three) + ", 2)"));

    const auto csv = readWithMidicsv (one);
    ASSERT_FALSE (csv.isEmpty());
    EXPECT_EQ (csv[0], "0,0,Header,1,1,960");
    const auto track = trackLines (csv, 1);
    ASSERT_GE (track.size(), 4);
    EXPECT_EQ (track[0], "1,0,Start_track");
    // The format stores the denominator as a power of two, so the 2 after the numerator stands for
    // a quarter.
    EXPECT_EQ (track[1], "1,0,Time_signature,4,2,1,96");
    EXPECT_EQ (track[track.size() - 1], "1,7680,End_track");

    const auto csv3 = readWithMidicsv (three);
    EXPECT_EQ (csv3[0], "0,0,Header,1,3,960");
    // The value is in microseconds per quarter: 60,000,000 / 500,000 = 120 beats per minute.
    EXPECT_TRUE (trackLines (csv3, 1).contains ("1,0,Tempo,500000"));
    EXPECT_TRUE (trackLines (csv3, 3).contains ("3,0,Note_on_c,0,60,100"));
}

TEST_F (ScriptedMidiPlayerFileTest, SavingIntoAnExistingFileReplacesOnlyItsTrack)
{
    addSequence();
    const auto f = folder.getChildFile ("Three.mid");
    writeFile (f, { noteTrack (40, 0.0, 100.0), noteTrack (50, 0.0, 200.0), noteTrack (70, 0.0, 300.0) });
    const auto other = folder.getChildFile ("Other.mid");
    writeFile (other, { noteTrack (30, 0.0, 100.0) });
    // Listed before the save, so that the neighbouring tracks can be compared line by line with
    // what they held.
    const auto before = readWithMidicsv (f);

    // Replacing a track reloads the pool's whole folder, so the list knows every file there.
    ASSERT_TRUE ((bool) eval ("h.saveAsMidiFile(" + quoted (f) + ", 1)"));
    const auto after = readWithMidicsv (f);
    EXPECT_TRUE (eval ("h.getMidiFileList()").getArray()->contains (f.getFullPathName()));
    EXPECT_TRUE (eval ("h.getMidiFileList()").getArray()->contains (other.getFullPathName()));

    EXPECT_EQ (after[0], "0,0,Header,1,3,960");
    EXPECT_EQ (trackLines (after, 1), trackLines (before, 1));
    EXPECT_EQ (trackLines (after, 3), trackLines (before, 3));
    EXPECT_TRUE (trackLines (after, 2).contains ("2,0,Note_on_c,0,60,100"));
    EXPECT_FALSE (trackLines (after, 2).contains ("2,0,Note_on_c,0,50,100"));

    // Past the end, filler tracks keep the track numbers.
    ASSERT_TRUE ((bool) eval ("h.saveAsMidiFile(" + quoted (f) + ", 5)"));
    const auto longer = readWithMidicsv (f);
    EXPECT_EQ (longer[0], "0,0,Header,1,6,960");
    EXPECT_TRUE (trackLines (longer, 4).contains ("4,0,Pitch_bend_c,0,8192"));
    EXPECT_TRUE (trackLines (longer, 6).contains ("6,0,Note_on_c,0,60,100"));
}

TEST_F (ScriptedMidiPlayerFileTest, AFailedWriteKeepsTheOldFileAndThePoolEntry)
{
    addSequence();
    const auto f = folder.getChildFile ("Kept.mid");
    writeFile (f, { noteTrack (40, 0.0, 100.0) });
    // Loading through the player puts the file into the pool, which gives the failed save an entry
    // it could damage. The sequence added next holds another note, so a save that went through
    // would change the bytes.
    ASSERT_TRUE ((bool) eval ("h.setFile(" + quoted (f) + ", true, true)"));
    addSequence();

    juce::MemoryBlock original;
    ASSERT_TRUE (f.loadFileAsData (original));

    // Even root cannot add files to an immutable folder.
    const auto chattr = [this] (const char* flag) {
        return std::system (("chattr " + juce::String (flag) + " " + folder.getFullPathName().quoted() + " 2>/dev/null").toRawUTF8());
    };

    // The command's exit status is 0 only when the flag was set. Without the flag the save would
    // succeed, so the test is skipped.
    if (chattr ("+i") != 0)
        GTEST_SKIP() << "the file system cannot make the folder immutable";

    // An immutable folder refuses new files but still allows writing into an existing one, so this
    // save fails because it needs to create a file beside the old one.
    const bool saved = (bool) eval ("h.saveAsMidiFile(" + quoted (f) + ", 0)");
    // The flag is removed before any check that could leave the test early. Otherwise the fixture
    // could not delete the folder.
    chattr ("-i");

    EXPECT_FALSE (saved);
    juce::MemoryBlock now;
    ASSERT_TRUE (f.loadFileAsData (now));
    EXPECT_EQ (now, original);

    const PoolHelpers::Reference ref (mc, f.getFullPathName(), FileHandlerBase::MidiFiles);
    const auto entry = mc.project.getPoolCollection()->getMidiFilePool().getWeakEntryPtr (ref);
    ASSERT_TRUE ((bool) entry);
    EXPECT_EQ (entry.getData()->getData().getNumTracks(), 1);
}

// A file made byte by byte: a header with the division, then one track chunk of the given body.
juce::MemoryBlock rawMidiFile (int division, const juce::MemoryBlock& track, int claimedTrackLength = -1)
{
    juce::MemoryOutputStream out;
    // MIDI files store numbers with the high byte first: 960 in two bytes is written as 0x03,
    // 0xC0.
    const auto bigEndian = [&out] (juce::uint32 v, int numBytes) {
        for (int i = numBytes; --i >= 0;)
            out.writeByte ((char) ((v >> (8 * i)) & 0xff));
    };

    out.write ("MThd", 4);
    bigEndian (6, 4);
    bigEndian (0, 2);
    bigEndian (1, 2);
    bigEndian ((juce::uint32) division, 2);
    out.write ("MTrk", 4);
    // A negative claim means the real size. Any other value is written as it is, so the chunk can
    // promise more bytes than follow.
    bigEndian ((juce::uint32) (claimedTrackLength >= 0 ? claimedTrackLength : (int) track.getSize()), 4);
    out << track;
    return out.getMemoryBlock();
}

juce::MemoryBlock trackBytes (std::initializer_list<int> bytes, int repeatLastThree = 0)
{
    juce::MemoryOutputStream out;

    for (auto b : bytes)
        out.writeByte ((char) b);

    // Running status: a delta of one tick and the two data bytes of the last message.
    const auto* d = static_cast<const char*> (out.getData());
    // Copied before the loop, because writing may move the stream's buffer. The bytes passed in
    // must end with a message of two data bytes, or running status would repeat something else.
    const char last[] = { 1, d[out.getDataSize() - 2], d[out.getDataSize() - 1] };

    for (int i = 0; i < repeatLastThree; ++i)
        out.write (last, 3);

    // The end-of-track event: a delta of 0, then 0xFF, 0x2F and a length of 0.
    const char end[] = { 0, (char) 0xff, 0x2f, 0 };
    out.write (end, 4);
    return out.getMemoryBlock();
}

// Files a script may be given through the pool: each loads as a sequence of sound figures or
// adds none. A key struck a million times, never released, loads in one pass over its events.
TEST_F (ScriptedMidiPlayerFileTest, FilesWithOutsideValuesLoadSoundOrAddNoSequence)
{
    // The delay 0x83, 0x60 holds seven bits in each byte: 3 * 128 + 96 = 480 ticks between note-on
    // and note-off.
    const auto note = trackBytes ({ 0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 });

    const struct
    {
        const char* what;
        // With its top bit set the division counts timecode: 0xE7 is -25 as a signed byte, so 25
        // frames a second, and 0x28 is 40 ticks a frame. The truncated track claims 4000 bytes but
        // has 13.
        juce::MemoryBlock bytes;
        int sequencesAfter;
        int minEvents;
    } cases[] = {
        { "a note", rawMidiFile (960, note), 1, 2 },
        { "no ticks per quarter", rawMidiFile (0, note), 1, 2 },
        { "a timecode division", rawMidiFile (0xe728, note), 1, 2 },
        { "a truncated track", rawMidiFile (960, note, 4000), 0, 0 },
        { "a million note-ons of one key", rawMidiFile (960, trackBytes ({ 0, 0x90, 60, 100 }, 999999)), 1, 1000000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f = folder.getChildFile (juce::String (c.what).replaceCharacter (' ', '_') + ".mid");
        ASSERT_TRUE (f.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        eval ("h.clearAllSequences()");

        // Turns a load that hangs or grows with the square of the event count into a failure after
        // 20 seconds. It is disarmed right after the load, so the checks below are not timed.
        brindle::test::DeadlockWatchdog watchdog (c.what, std::chrono::seconds (20));
        juce::Result r = juce::Result::ok();
        auto* engine = script->getScriptEngine();
        engine->registerNativeObject ("h", handle);
        engine->evaluate ("h.setFile(" + quoted (f) + ", true, true)", &r);
        watchdog.disarm();

        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        ASSERT_EQ (player->getNumSequences(), c.sequencesAfter);

        // A refused file leaves no current sequence to look at.
        if (c.sequencesAfter == 0)
            continue;

        auto s = player->getCurrentSequence();
        ASSERT_NE (s, nullptr);
        const auto signature = s->getTimeSignature();
        EXPECT_TRUE (std::isfinite (signature.tempo) && signature.tempo >= 1.0 && signature.tempo <= 1000.0) << signature.tempo;
        EXPECT_TRUE (std::isfinite (s->getLengthInQuarters()) && s->getLengthInQuarters() >= 0.0);
        EXPECT_GE (s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks).size(), c.minEvents);
    }
}

// A MIDI file's track count is read back as a signed 16-bit number: a track index past the last
// it can count is refused and nothing is written, where the file read back without tracks, or a
// billion filler tracks were made. The control writes the last index a file holds.
TEST_F (ScriptedMidiPlayerFileTest, TrackIndicesPastWhatAFileCountsAreRefused)
{
    addSequence();
    const auto existing = folder.getChildFile ("Existing.mid");
    writeFile (existing, { noteTrack (40, 0.0, 100.0) });
    juce::MemoryBlock original;
    ASSERT_TRUE (existing.loadFileAsData (original));

    // Index 32767 would need 32768 tracks, one more than a signed 16-bit count holds, and 65535
    // would need 65536, which wraps to 0. The texts go into the script unchanged, so 1e9 arrives
    // as a script number.
    for (const auto* index : { "32767", "65535", "1e9" })
    {
        SCOPED_TRACE (index);
        brindle::test::DeadlockWatchdog watchdog (index, std::chrono::seconds (60));
        const auto fresh = folder.getChildFile (juce::String ("New") + index + ".mid");
        EXPECT_FALSE ((bool) eval ("h.saveAsMidiFile(" + quoted (fresh) + ", " + index + ")"));
        EXPECT_FALSE (fresh.exists());
        // The same index is tried on an existing file too, where a late refusal could already have
        // changed the bytes.
        EXPECT_FALSE ((bool) eval ("h.saveAsMidiFile(" + quoted (existing) + ", " + index + ")"));
        juce::MemoryBlock now;
        ASSERT_TRUE (existing.loadFileAsData (now));
        EXPECT_EQ (now, original);
    }

    const auto last = folder.getChildFile ("Last.mid");
    // The highest index allowed: 32766 fillers and the notes make 32767 tracks, the largest signed
    // 16-bit count.
    ASSERT_TRUE ((bool) eval ("h.saveAsMidiFile(" + quoted (last) + ", 32766)"));
    juce::FileInputStream in (last);
    juce::MidiFile read;
    ASSERT_TRUE (read.readFrom (in, false));
    EXPECT_EQ (read.getNumTracks(), 32767);
}
} // namespace
} // namespace norvo::test
