/*
 * Builds small archives in memory, saves them as numbered part files and runs the extractor over
 * them, then checks the written files, the reported messages and the returned result. A test
 * chains calls on the builder, whose save returns the first part; the fixture's extract hands that
 * part to a new archiver, and the listener keeps what it reports. Audio is compared through
 * countMismatches, which decodes an extracted file and expects the samples that toFlac left in the
 * caller's buffer. So toFlac must have run on a buffer before that buffer serves as the
 * expectation. Listener, thread and target folder last for a whole test, so tests that extract
 * more than once clear the errors in between.
 */
#include "VexaTestSupport.h"

#include "codec/vexa/VexaArchiver.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using vexa::VexaArchiver;

// Handed to the archiver for its exit flag. No test here starts it: extraction runs inside the
// test's own call, and signalThreadShouldExit sets the flag whether or not a thread is running.
class IdleThread : public juce::Thread
{
public:
    IdleThread() : juce::Thread ("extraction") {}
    void run() override {}
};

// Keeps the messages in the order they arrive, in three separate lists, so a test can look for one
// text or insist on an exact set.
struct RecordingListener : public VexaArchiver::Listener
{
    void reportStatus (const juce::String& text) override
    {
        statuses.add (text);

        // The hook is optional, and calling an empty std::function would throw. It runs after the
        // text is recorded, so a hook that stops the extraction still leaves its trigger in the
        // list.
        if (onStatus)
            onStatus (text);
    }

    void reportDetail (const juce::String& text) override { details.add (text); }
    void reportError (const juce::String& text) override { errors.add (text); }

    juce::StringArray statuses, details, errors;
    std::function<void (const juce::String&)> onStatus;
};

// Writes archives the way the extractor reads them, for the tests only.
class ArchiveBuilder
{
public:
    // One part exists from the start, so current() can rely on a non-empty list.
    ArchiveBuilder() { parts.push_back (std::make_unique<juce::MemoryOutputStream>()); }

    // Flags are 32-bit little-endian integers. Like the other writers it returns the builder, so
    // an archive reads as one chain in stream order.
    ArchiveBuilder& flag (int value)
    {
        current().writeInt (value);
        return *this;
    }

    // Lengths take 64 bits, unlike flags. The value is written as given and not checked against
    // the bytes that follow, which lets a test state a false one.
    ArchiveBuilder& length (juce::int64 value)
    {
        current().writeInt64 (value);
        return *this;
    }

    // Writes UTF-8 with a closing zero and no length in front, so a reader finds the end by that
    // zero.
    ArchiveBuilder& text (const juce::String& value)
    {
        current().writeString (value);
        return *this;
    }

    // Raw bytes with neither length nor terminator. Tests also use it to put text into an archive
    // that a juce::String should not carry.
    ArchiveBuilder& bytes (const juce::MemoryBlock& block)
    {
        current().write (block.getData(), block.getSize());
        return *this;
    }

    ArchiveBuilder& metadata() { return flag (VexaArchiver::BeginMetadata).text ("{ \"Name\": \"Test\" }").flag (VexaArchiver::EndMetadata); }

    // Writes one monolith as name, time and then numParts pieces, each with its own length and
    // start flag. EndMonolith comes once, after the last piece. The builder stays on the last
    // part, so whatever is added next follows there.
    ArchiveBuilder& monolith (const juce::String& name, juce::Time time, const juce::MemoryBlock& flac, int numParts = 1)
    {
        flag (VexaArchiver::BeginName).text (name).flag (VexaArchiver::EndName);
        flag (VexaArchiver::BeginTime).text (time.toISO8601 (true)).flag (VexaArchiver::EndTime);
        const auto pieceSize = flac.getSize() / static_cast<size_t> (numParts);

        for (int p = 0; p < numParts; ++p)
        {
            const auto start = static_cast<size_t> (p) * pieceSize;
            // The last piece takes the remainder of the division: 1000 bytes in 3 parts become
            // 333, 333 and 334.
            const auto size = p == numParts - 1 ? flac.getSize() - start : pieceSize;

            if (p > 0)
            {
                // The split flag is the last thing in the old part; the new part then opens
                // directly with the length of its piece, without repeating metadata, name or time.
                flag (VexaArchiver::SplitMonolith);
                parts.push_back (std::make_unique<juce::MemoryOutputStream>());
            }

            // This is the length of the piece in this part, not of the whole FLAC stream.
            flag (VexaArchiver::BeginMonolithLength).length (static_cast<juce::int64> (size)).flag (VexaArchiver::EndMonolithLength);
            flag (p == 0 ? VexaArchiver::BeginMonolith : VexaArchiver::ResumeMonolith);
            bytes (juce::MemoryBlock (static_cast<const char*> (flac.getData()) + start, size));
        }

        return flag (VexaArchiver::EndMonolith);
    }

    // Named as text: the framework's child look-up reads a leading "~" as a home folder.
    juce::File save (const juce::File& folder, const juce::String& name)
    {
        // Indices count from 0 and file names from 1, so part (0) of "Library" is Library.vpk1.
        const auto part = [&] (size_t i) { return juce::File (folder.getFullPathName() + "/" + name + ".vpk" + juce::String (i + 1)); };

        // Replaces files of the same name but deletes none: saving one part over an earlier set of
        // three would leave .vpk2 and .vpk3 in the folder.
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_TRUE (part (i).replaceWithData (parts[i]->getData(), parts[i]->getDataSize()));

        return part (0);
    }

private:
    juce::MemoryOutputStream& current() { return *parts.back(); }
    std::vector<std::unique_ptr<juce::MemoryOutputStream>> parts;
};

// Makes a sine per channel that peaks at 30000 of 32767. The factor c + 2 gives each channel its
// own pitch, so swapped channels do not match. Samples are rounded to whole 16-bit steps: channel
// 0 at i = 100 gives 30000 * sin (0.6) = 16939.27, stored as 16939 / 32767.
juce::AudioBuffer<float> makeAudio (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, static_cast<float> (std::lrint (30000.0 * std::sin (0.003 * i * (c + 2)))) / 32767.0f);

    return audio;
}

// Codes the audio as FLAC and hands back what the FLAC holds, on the codec's 16-bit scale.
juce::MemoryBlock toFlac (juce::AudioBuffer<float>& audio)
{
    // The caller's buffer is overwritten on the way, which makes it the expected result. Comparing
    // with the samples read back, not with those put in, keeps any rounding done by the FLAC
    // writer out of the mismatch count.
    juce::MemoryBlock flac;
    juce::FlacAudioFormat format;
    // The writer takes ownership of the stream, and the stream writes into flac, which therefore
    // has to outlive the writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::MemoryOutputStream (flac, false), 44100.0, static_cast<unsigned int> (audio.getNumChannels()), 16, {}, 5));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer finishes the stream and its header. Until then flac may be incomplete,
    // so this has to come before the reader is made.
    writer.reset();

    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (flac, false), true));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // The reader scales 16-bit values by 1 / 32768, while makeAudio and the comparison use 1 /
    // 32767. A stored 16384 is read as 0.5 and becomes 16384 / 32767, about 0.500015.
    audio.applyGain (32768.0f / 32767.0f);
    return flac;
}

// Gives each test its own folder with "download" for the archives and "samples" for the output.
// Keeping both inside one scratch folder lets a test see files that land beside the target.
class VexaArchiverTest : public ::testing::Test
{
protected:
    // Only the unique name is used here. SetUp makes a folder of that name, and TearDown removes
    // it with its content.
    juce::TemporaryFile scratch { ".dir" };
    // The order of declaration matters: folder is initialised from scratch, and source and target
    // from folder.
    juce::File folder = scratch.getFile();
    juce::File source = folder.getChildFile ("download");
    juce::File target = folder.getChildFile ("samples");
    IdleThread thread;
    RecordingListener listener;
    std::atomic<double> progress { 0.0 }, partProgress { 0.0 }, totalProgress { 0.0 };

    // A failed assertion here keeps the test body from running, so no test works on folders that
    // were not made.
    void SetUp() override
    {
        ASSERT_TRUE (source.createDirectory());
        ASSERT_TRUE (target.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Makes a new archiver for each call, while listener, thread, progress values and target
    // belong to the fixture. The target is read at the time of the call, so a test may point it
    // elsewhere first.
    bool extract (const juce::File& firstPart, int mode = VexaArchiver::OverwriteIfNewer)
    {
        VexaArchiver archiver (&listener, thread);
        VexaArchiver::ExtractionRequest request;
        request.overwriteMode = mode;
        request.sourceFile = firstPart;
        request.targetDirectory = target;
        request.progress = &progress;
        request.partProgress = &partProgress;
        request.totalProgress = &totalProgress;
        return archiver.extractSampleData (request);
    }

    // Decodes as many samples as expected from the start of the file. A file that no reader can
    // open gives -1, which fails a comparison with 0 just as a wrong sample does.
    int countMismatches (const juce::File& vexaFile, const juce::AudioBuffer<float>& expected)
    {
        vexa::NorvoLosslessAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (vexaFile.createInputStream().release(), true));

        if (reader == nullptr)
            return -1;

        return vexa::test::countFixedMismatches (expected, vexa::test::decode (*reader, 0, expected.getNumSamples()));
    }
};

TEST_F (VexaArchiverTest, MetadataOnlyArchiveWritesNothing)
{
    const auto archive = ArchiveBuilder().metadata().flag (VexaArchiver::EndOfArchive).save (source, "empty");
    EXPECT_TRUE (extract (archive));
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (listener.errors.isEmpty());
}

TEST_F (VexaArchiverTest, ExtractsHeaderFilesAndSplitMonoliths)
{
    auto stereo = makeAudio (2, 70000);
    auto mono = makeAudio (1, 5000);
    ArchiveBuilder builder;
    builder.metadata();
    // The header has a length but no name and comes out as header.dat. An additional file states
    // its length before its path, and the bytes follow the path.
    builder.flag (VexaArchiver::BeginHeader).length (5).bytes (juce::MemoryBlock ("HEAD!", 5)).flag (VexaArchiver::EndHeader);
    builder.flag (VexaArchiver::BeginAdditionalFile).length (3).text ("docs/readme.txt").bytes (juce::MemoryBlock ("abc", 3)).flag (VexaArchiver::EndAdditionalFile);
    builder.monolith ("Strings.ch1", juce::Time::getCurrentTime(), toFlac (stereo), 3);
    builder.monolith ("Piano.ch1", juce::Time::getCurrentTime(), toFlac (mono));
    builder.flag (VexaArchiver::EndOfArchive);
    const auto archive = builder.save (source, "Library");

    // This file shares the archive's base name but has no part suffix, so getPartFiles must still
    // find 3.
    source.getChildFile ("Library.txt").replaceWithText ("the user's notes, no part");
    ASSERT_EQ (VexaArchiver::getPartFiles (archive).size(), 3);
    ASSERT_TRUE (extract (archive)) << listener.errors.joinIntoString ("\n");

    EXPECT_EQ (target.getChildFile ("header.dat").loadFileAsString(), "HEAD!");
    EXPECT_EQ (target.getChildFile ("docs/readme.txt").loadFileAsString(), "abc");
    EXPECT_EQ (countMismatches (target.getChildFile ("Strings.ch1"), stereo), 0);
    EXPECT_EQ (countMismatches (target.getChildFile ("Piano.ch1"), mono), 0);
    // The temporary FLAC file must be gone once an extraction has succeeded.
    EXPECT_FALSE (target.getChildFile ("TmpFlac.flac").exists());
    EXPECT_TRUE (listener.statuses.contains ("Extracting Strings.ch1"));
    EXPECT_TRUE (listener.details.contains ("New Part Library.vpk3"));

    // The second monolith starts in the last of three parts.
    EXPECT_GT (totalProgress.load(), 2.0 / 3.0);
    EXPECT_LT (totalProgress.load(), 1.0);
}

// The parts are found beside the first whatever its name: one starting with "~" is no home folder.
TEST_F (VexaArchiverTest, PartsOfAnArchiveNamedWithATildeAreFound)
{
    auto audio = makeAudio (1, 5000);
    const auto archive = ArchiveBuilder().metadata().monolith ("Tilde.ch1", juce::Time::getCurrentTime(), toFlac (audio), 3).flag (VexaArchiver::EndOfArchive).save (source, "~Library");

    ASSERT_EQ (VexaArchiver::getPartFiles (archive).size(), 3);
    ASSERT_TRUE (extract (archive)) << listener.errors.joinIntoString ("\n");
    EXPECT_EQ (countMismatches (target.getChildFile ("Tilde.ch1"), audio), 0);
}

// The existing file is written just before each run, so its date is the present: 2001 is older and
// 30 days ahead is newer. The first two cases give the date that would decide the other way, which
// shows that these modes disregard it.
TEST_F (VexaArchiverTest, OverwriteModesDecideAboutExistingFiles)
{
    auto audio = makeAudio (1, 3000);
    const auto flac = toFlac (audio);

    const struct
    {
        int mode;
        // juce::Time counts months from 0, so (2001, 0, 1, 0, 0) is the first of January.
        juce::Time archiveTime;
        bool replaced;
    } cases[] = {
        { VexaArchiver::LeaveExisting, juce::Time::getCurrentTime() + juce::RelativeTime::days (30), false },
        { VexaArchiver::ForceOverwrite, juce::Time (2001, 0, 1, 0, 0), true },
        { VexaArchiver::OverwriteIfNewer, juce::Time (2001, 0, 1, 0, 0), false },
        { VexaArchiver::OverwriteIfNewer, juce::Time::getCurrentTime() + juce::RelativeTime::days (30), true },
    };

    for (const auto& c : cases)
    {
        const auto existing = target.getChildFile ("Drums.ch1");
        ASSERT_TRUE (existing.replaceWithText ("old content"));
        const auto archive = ArchiveBuilder()
                                 .metadata()
                                 .monolith ("Drums.ch1", c.archiveTime, flac)
                                 .monolith ("Bass.ch1", c.archiveTime, flac)
                                 .flag (VexaArchiver::EndOfArchive)
                                 .save (source, "Modes");

        ASSERT_TRUE (extract (archive, c.mode)) << c.mode;
        EXPECT_EQ (existing.loadFileAsString() != "old content", c.replaced) << c.mode;
        // Bass follows Drums in the stream, so it comes out right only if reading went on at the
        // correct place, whether Drums was kept or replaced.
        EXPECT_EQ (countMismatches (target.getChildFile ("Bass.ch1"), audio), 0) << c.mode;
        // Bass has to be absent at the start of the next case. A leftover could be kept by the
        // mode under test and would then pass the check without having been extracted.
        target.getChildFile ("Bass.ch1").deleteFile();
    }
}

// Skipping a monolith, kept by rule or leading outside the folder, must leave the stream where
// the next one starts, whatever follows it; a name in a folder not made yet gets its folder.
TEST_F (VexaArchiverTest, MonolithsAfterASkippedOneComeOutIntact)
{
    const brindle::test::ScratchHome home;
    // The kind says what should become of an entry: written with its own audio, kept with its old
    // content, or refused for leading out of the target.
    enum Kind
    {
        fresh,
        existing,
        outside
    };

    struct Entry
    {
        juce::String name;
        int numChannels, numSamples, numParts;
        Kind kind;
    };

    // The rows put the skipped monolith first, in the middle or in several places, and vary its
    // channels, length and number of parts. "~/Home.ch1" counts as fresh because its "~" is an
    // ordinary folder name inside the target.
    const std::vector<Entry> cases[] = {
        { { "A.ch1", 1, 3000, 1, existing }, { "B.ch1", 2, 7000, 1, fresh }, { "C.ch1", 1, 5000, 1, fresh } },
        { { "A.ch1", 2, 9000, 2, existing }, { "B.ch1", 1, 4000, 1, fresh }, { "C.ch1", 2, 6000, 1, fresh } },
        { { "A.ch1", 1, 3000, 1, fresh }, { "B.ch1", 2, 70000, 3, existing }, { "C.ch1", 1, 5000, 2, fresh } },
        { { "A.ch1", 2, 3000, 1, existing }, { "B.ch1", 1, 8000, 1, fresh }, { "C.ch1", 2, 5000, 1, existing }, { "D.ch1", 1, 2000, 1, fresh } },
        { { "../A.ch1", 1, 3000, 1, outside }, { "B.ch1", 2, 7000, 1, fresh }, { "C.ch1", 1, 5000, 1, fresh } },
        { { "../A.ch1", 2, 9000, 3, outside }, { "B.ch1", 1, 4000, 2, fresh }, { "../C.ch1", 1, 5000, 1, outside }, { "D.ch1", 2, 6000, 1, fresh } },
        { { "../A.ch1", 1, 2000, 1, outside }, { "~/Home.ch1", 1, 2000, 1, fresh }, { "Good.ch1", 1, 2000, 1, fresh } },
        { { "A.ch1", 1, 2000, 1, existing }, { "sub/B.ch1", 1, 2000, 1, fresh }, { "C.ch1", 1, 3000, 1, fresh } },
        { { "A.ch1", 2, 300000, 2, existing }, { "B.ch1", 2, 300000, 1, fresh }, { "C.ch1", 1, 270000, 2, fresh } },
    };

    // Each row runs twice, c / 2 choosing the row and c % 2 the mode: c = 7 is row 3 with
    // OverwriteIfNewer. Both modes must keep the existing files, since the archive's date of 2001
    // is older than theirs.
    for (size_t c = 0; c < 2 * std::size (cases); ++c)
    {
        const auto& entries = cases[c / 2];
        const auto mode = c % 2 == 0 ? VexaArchiver::LeaveExisting : VexaArchiver::OverwriteIfNewer;
        ASSERT_TRUE (target.deleteRecursively() && target.createDirectory());
        std::vector<juce::AudioBuffer<float>> audio;
        ArchiveBuilder builder;
        builder.metadata();
        bool anyOutside = false;

        for (size_t e = 0; e < entries.size(); ++e)
        {
            audio.push_back (makeAudio (entries[e].numChannels, entries[e].numSamples));
            // Each entry gets its own loudness, 1, 1/2, 1/3 and so on, so audio taken from a
            // neighbouring entry cannot pass as the right one.
            audio.back().applyGain (1.0f / static_cast<float> (e + 1));
            builder.monolith (entries[e].name, juce::Time (2001, 0, 1, 0, 0), toFlac (audio.back()), entries[e].numParts);
            // A single entry leading outside is enough to make the whole extraction return false,
            // even though the remaining entries are still written.
            anyOutside = anyOutside || entries[e].kind == outside;

            if (entries[e].kind == existing)
            {
                ASSERT_TRUE (target.getChildFile (entries[e].name).replaceWithText ("old content"));
            }
        }

        // The name differs for each run. With a shared name, parts left by a longer archive could
        // be taken for parts of a shorter one.
        const auto archive = builder.flag (VexaArchiver::EndOfArchive).save (source, "Skips" + juce::String (c));
        listener.errors.clear();
        EXPECT_EQ (extract (archive, mode), ! anyOutside) << c << listener.errors.joinIntoString ("\n");

        for (size_t e = 0; e < entries.size(); ++e)
        {
            // Joined as text for the same reason as in save: getChildFile would turn "~/Home.ch1"
            // into a path in the home folder.
            const juce::File file (target.getFullPathName() + "/" + entries[e].name);
            EXPECT_FALSE (home.folder.getChildFile ("Home.ch1").exists()) << c;

            if (entries[e].kind == existing)
                EXPECT_EQ (file.loadFileAsString(), "old content") << c << " " << entries[e].name;
            else if (entries[e].kind == outside)
                EXPECT_FALSE (file.exists()) << c << " " << entries[e].name;
            else
                EXPECT_EQ (countMismatches (file, audio[e]), 0) << c << " " << entries[e].name;
        }
    }
}

TEST_F (VexaArchiverTest, WrongFlagsAndMissingPartsAreReadErrors)
{
    auto shortAudio = makeAudio (1, 2000);
    const auto flac = toFlac (shortAudio);

    ArchiveBuilder wrongFlag;
    // The monolith is written by hand to leave out its length: BeginMonolith stands where
    // BeginMonolithLength is due.
    wrongFlag.metadata().flag (VexaArchiver::BeginName).text ("A.ch1").flag (VexaArchiver::EndName).flag (VexaArchiver::BeginTime).text (juce::Time::getCurrentTime().toISO8601 (true)).flag (VexaArchiver::EndTime).flag (VexaArchiver::BeginMonolith);
    EXPECT_FALSE (extract (wrongFlag.save (source, "Wrong")));
    EXPECT_TRUE (listener.errors.contains ("Read error"));

    // The archive itself is well formed. Its second part is deleted afterwards, so reading fails
    // when the first part ends with the split flag.
    const auto split = ArchiveBuilder().metadata().monolith ("B.ch1", juce::Time::getCurrentTime(), flac, 2).flag (VexaArchiver::EndOfArchive).save (source, "Split");
    ASSERT_TRUE (source.getChildFile ("Split.vpk2").deleteFile());
    listener.errors.clear();
    EXPECT_FALSE (extract (split));
    EXPECT_TRUE (listener.errors.contains ("Read error"));

    listener.errors.clear();
    EXPECT_FALSE (extract (source.getChildFile ("Nothing.vpk1")));
    EXPECT_TRUE (listener.errors.contains ("Read error"));

    // A pipe where a part should be would wait for a writer for ever.
    const auto piped = ArchiveBuilder().metadata().monolith ("C.ch1", juce::Time::getCurrentTime(), flac, 2).flag (VexaArchiver::EndOfArchive).save (source, "Piped");
    const auto pipedPart = source.getChildFile ("Piped.vpk2");
    ASSERT_TRUE (pipedPart.deleteFile());
    ASSERT_EQ (::mkfifo (pipedPart.getFullPathName().toRawUTF8(), 0600), 0);
    // Here the pipe is the very first part, so the check on the kind of file has to hold for the
    // opening of the archive as well as for the change to a next part.
    const auto firstPipe = source.getChildFile ("Pipe.vpk1");
    ASSERT_EQ (::mkfifo (firstPipe.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& archive : { piped, firstPipe })
    {
        listener.errors.clear();
        // Runs under a limit of 20 seconds, because opening a pipe for reading blocks until
        // something opens it for writing.
        EXPECT_FALSE (brindle::test::callWithin (std::chrono::seconds (20), [&] { return extract (archive); })) << archive.getFileName();
        EXPECT_TRUE (listener.errors.contains ("Read error")) << archive.getFileName();
    }

    // A length that runs past the end of the part.
    ArchiveBuilder truncated;
    // The header claims 1000 bytes, but a single byte ends the file.
    truncated.metadata().flag (VexaArchiver::BeginHeader).length (1000).bytes (juce::MemoryBlock ("x", 1));
    listener.errors.clear();
    EXPECT_FALSE (extract (truncated.save (source, "Short")));
    EXPECT_TRUE (listener.errors.contains ("Read error"));
}

// A FLAC stream's header states its frame count; the decoder fills every frame it claims past the
// stream's end with silence, so a lying count would have the extractor write (and reserve memory
// for) that much audio from a few bytes.
TEST_F (VexaArchiverTest, AMonolithThatClaimsMoreFramesThanItHoldsIsRefused)
{
    auto audio = makeAudio (1, 2000);
    const auto flac = toFlac (audio);

    // STREAMINFO follows "fLaC" and its block header; its 36-bit frame count ends at byte 26.
    auto claiming = [&flac] (juce::int64 frames) {
        auto copy = flac;
        auto* b = static_cast<juce::uint8*> (copy.getData());
        // The count's top 4 bits share this byte with part of the sample format, so the upper half
        // is kept as it was.
        b[21] = static_cast<juce::uint8> ((b[21] & 0xf0) | ((frames >> 32) & 0x0f));

        // The lower 32 bits follow with the highest byte first: 4000 is 0x0FA0 and is stored as 00
        // 00 0F A0.
        for (int i = 0; i < 4; ++i)
            b[22 + i] = static_cast<juce::uint8> (frames >> (24 - 8 * i));

        return copy;
    };

    // The audio holds 2000 frames. One case claims double that, the other 2^31, which is one more
    // than a signed 32-bit integer can hold.
    const std::pair<juce::int64, const char*> cases[] = {
        { 4000, "its header claims 4000 samples, the file holds 2000" },
        { (juce::int64) 1 << 31, "its header claims 2147483648 samples, the file holds 2000" },
    };

    for (const auto& [frames, reason] : cases)
    {
        const auto archive = ArchiveBuilder().metadata().monolith ("A.ch1", juce::Time::getCurrentTime(), claiming (frames)).flag (VexaArchiver::EndOfArchive).save (source, "Lying");
        listener.errors.clear();
        EXPECT_FALSE (extract (archive, VexaArchiver::ForceOverwrite)) << frames;
        // The joined list must equal the text exactly, so a second error or a differently worded
        // one fails too.
        EXPECT_EQ (listener.errors.joinIntoString ("|"), juce::String ("Can't decode A.ch1: ") + reason) << frames;
        EXPECT_FALSE (target.getChildFile ("A.ch1").exists()) << frames;
    }
}

// Every text of an archive is read as the bytes up to a zero; malformed UTF-8 there would become a
// string whose iterators walk past its end.
TEST_F (VexaArchiverTest, TextsThatAreNotUtf8AreReadErrors)
{
    auto audio = makeAudio (1, 500);
    const auto flac = toFlac (audio);
    // The literal is split because a hex escape takes every hex digit after it: unsplit, "\x19"
    // and "1" would be read as the single escape "\x191". The byte 0xaf can only continue a UTF-8
    // character, and here it follows a plain letter.
    const juce::MemoryBlock malformed ("Mono.ch\xaf\x11W\xa2\xdb\x19"
                                       "1",
                                       14);
    const auto time = juce::Time::getCurrentTime();

    // Writes the same sequence as ArchiveBuilder::monolith, but with the name as raw bytes, since
    // that method takes a juce::String.
    auto monolithNamed = [&] (ArchiveBuilder& b) -> ArchiveBuilder& {
        b.flag (VexaArchiver::BeginName).bytes (malformed).flag (VexaArchiver::EndName);
        b.flag (VexaArchiver::BeginTime).text (time.toISO8601 (true)).flag (VexaArchiver::EndTime);
        b.flag (VexaArchiver::BeginMonolithLength).length ((juce::int64) flac.getSize()).flag (VexaArchiver::EndMonolithLength);
        return b.flag (VexaArchiver::BeginMonolith).bytes (flac).flag (VexaArchiver::EndMonolith);
    };

    // Each builder carries the malformed bytes in another place: monolith name, file path,
    // metadata and time. The metadata case writes its own block in place of the usual valid one.
    ArchiveBuilder name, path, metadata, timeText;
    monolithNamed (name.metadata()).flag (VexaArchiver::EndOfArchive);
    path.metadata().flag (VexaArchiver::BeginAdditionalFile).length (3).bytes (malformed).bytes (juce::MemoryBlock ("abc", 3)).flag (VexaArchiver::EndAdditionalFile).flag (VexaArchiver::EndOfArchive);
    metadata.flag (VexaArchiver::BeginMetadata).bytes (malformed).flag (VexaArchiver::EndMetadata).flag (VexaArchiver::EndOfArchive);
    timeText.metadata().flag (VexaArchiver::BeginName).text ("B.ch1").flag (VexaArchiver::EndName).flag (VexaArchiver::BeginTime).bytes (malformed).flag (VexaArchiver::EndTime).flag (VexaArchiver::EndOfArchive);

    const std::pair<ArchiveBuilder*, const char*> cases[] = { { &name, "Name" }, { &path, "Path" }, { &metadata, "Metadata" }, { &timeText, "Time" } };

    for (const auto& [builder, what] : cases)
    {
        listener.errors.clear();
        EXPECT_FALSE (extract (builder->save (source, what), VexaArchiver::ForceOverwrite)) << what;
        EXPECT_EQ (listener.errors.joinIntoString ("|"), "Read error: a text in the archive is not UTF-8") << what;
        // The search is recursive and includes folders, so neither a temporary file nor an empty
        // folder may remain after the refusal.
        EXPECT_EQ (target.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0) << what;
    }
}

// Mixes entries that lead out by "..", by an absolute path and by "~" with harmless ones placed
// after them, so each skip also has to leave the stream readable.
TEST_F (VexaArchiverTest, EntriesOutsideTheTargetFolderAreSkipped)
{
    const brindle::test::ScratchHome home;
    auto audio = makeAudio (1, 2000);
    // Lies beside the target, just where "../victim.ch1" leads, so overwriting it would show in
    // its text.
    const auto victim = folder.getChildFile ("victim.ch1");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));

    ArchiveBuilder builder;
    builder.metadata();
    builder.flag (VexaArchiver::BeginAdditionalFile).length (4).text ("../escaped.txt").bytes (juce::MemoryBlock ("evil", 4)).flag (VexaArchiver::EndAdditionalFile);
    builder.flag (VexaArchiver::BeginAdditionalFile).length (2).text ("/tmp/absolute-escape.txt").bytes (juce::MemoryBlock ("no", 2)).flag (VexaArchiver::EndAdditionalFile);
    builder.flag (VexaArchiver::BeginAdditionalFile).length (2).text ("fine.txt").bytes (juce::MemoryBlock ("ok", 2)).flag (VexaArchiver::EndAdditionalFile);
    builder.flag (VexaArchiver::BeginAdditionalFile).length (4).text ("~/home.txt").bytes (juce::MemoryBlock ("home", 4)).flag (VexaArchiver::EndAdditionalFile);
    builder.monolith ("../victim.ch1", juce::Time::getCurrentTime(), toFlac (audio));
    builder.monolith ("Good.ch1", juce::Time::getCurrentTime(), toFlac (audio));
    builder.flag (VexaArchiver::EndOfArchive);

    EXPECT_FALSE (extract (builder.save (source, "Escape"), VexaArchiver::ForceOverwrite));
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_FALSE (folder.getChildFile ("escaped.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/absolute-escape.txt").exists());
    EXPECT_EQ (target.getChildFile ("fine.txt").loadFileAsString(), "ok");
    EXPECT_EQ (countMismatches (target.getChildFile ("Good.ch1"), audio), 0);
    // The "~" is taken literally: the file lands in a folder of that name within the target, and
    // the home folder stays untouched.
    EXPECT_EQ (juce::File (target.getFullPathName() + "/~/home.txt").loadFileAsString(), "home");
    EXPECT_FALSE (home.folder.getChildFile ("home.txt").exists());
    // The single error belongs to the monolith. The two additional files that lead outside are
    // skipped without an error of their own.
    ASSERT_EQ (listener.errors.size(), 1);
    EXPECT_TRUE (listener.errors[0].contains ("../victim.ch1"));
}

// Extracting into the folder that holds the archive: an entry named after one of its parts
// would replace the archive while it is read, losing it and the parts still to come.
TEST_F (VexaArchiverTest, EntriesNeverReplaceThePartsOfTheirArchive)
{
    auto audio = makeAudio (1, 3000);
    const auto flac = toFlac (audio);
    // From here on extract writes into the folder it reads from; the cases below depend on this.
    target = source;

    // The same parts are also named by way of "./" and "sub/..", so comparing the bare text of the
    // names would not recognise them.
    const struct
    {
        const char* what;
        bool asMonolith;
        const char* name;
    } cases[] = {
        { "a file over the next part", false, "Own.vpk2" },
        { "a file over the part being read", false, "./Own.vpk1" },
        { "a monolith over the part being read", true, "Own.vpk1" },
        { "a monolith over the next part", true, "sub/../Own.vpk2" },
    };

    for (const auto& c : cases)
    {
        ArchiveBuilder builder;
        builder.metadata();

        if (c.asMonolith)
            builder.monolith (c.name, juce::Time::getCurrentTime(), flac);
        else
            builder.flag (VexaArchiver::BeginAdditionalFile).length (4).text (c.name).bytes (juce::MemoryBlock ("junk", 4)).flag (VexaArchiver::EndAdditionalFile);

        // Split in two so that Own.vpk2 exists and is still unread when the entry before it is
        // handled. Keep comes out whole only if that part was left alone.
        builder.monolith ("Keep.ch1", juce::Time::getCurrentTime(), flac, 2);
        builder.flag (VexaArchiver::EndOfArchive);
        const auto archive = builder.save (source, "Own");
        const auto secondPart = source.getChildFile ("Own.vpk2");

        juce::MemoryBlock first, second;
        ASSERT_TRUE (archive.loadFileAsData (first) && secondPart.loadFileAsData (second));
        listener.errors.clear();

        EXPECT_FALSE (extract (archive, VexaArchiver::ForceOverwrite)) << c.what;
        juce::MemoryBlock firstAfter, secondAfter;
        EXPECT_TRUE (archive.loadFileAsData (firstAfter) && firstAfter == first) << c.what;
        EXPECT_TRUE (secondPart.loadFileAsData (secondAfter) && secondAfter == second) << c.what;
        EXPECT_EQ (countMismatches (source.getChildFile ("Keep.ch1"), audio), 0) << c.what;
        // Exactly one error, naming the entry. Unlike a path that leads outside, an additional
        // file aimed at a part is reported too.
        ASSERT_EQ (listener.errors.size(), 1) << c.what;
        EXPECT_TRUE (listener.errors[0].contains (c.name)) << listener.errors[0];
        source.getChildFile ("Keep.ch1").deleteFile();
    }
}

// The FLAC stream waits in a temporary file beside the monolith: a monolith of that very name
// must not be decoded into the file it is read from and then deleted with it.
TEST_F (VexaArchiverTest, AMonolithNamedLikeTheTemporaryFileComesOutIntact)
{
    auto audio = makeAudio (2, 5000);
    const auto archive = ArchiveBuilder().metadata().monolith ("TmpFlac.flac", juce::Time::getCurrentTime(), toFlac (audio)).flag (VexaArchiver::EndOfArchive).save (source, "Tmp");

    ASSERT_TRUE (extract (archive)) << listener.errors.joinIntoString ("\n");
    EXPECT_EQ (countMismatches (target.getChildFile ("TmpFlac.flac"), audio), 0);
    // One file in the target means that whatever held the FLAC stream meanwhile has been removed,
    // and the monolith has not.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Archives come from downloads: a mutated one (names, lengths, flags, the audio itself) is
// extracted or refused with a reason, and nothing is written beside the target folder.
TEST_F (VexaArchiverTest, MutatedArchivesExtractOrFailWithAReasonInsideTheTarget)
{
    ArchiveBuilder builder;
    builder.metadata();
    builder.flag (VexaArchiver::BeginAdditionalFile).length (3).text ("docs/readme.txt").bytes (juce::MemoryBlock ("abc", 3)).flag (VexaArchiver::EndAdditionalFile);
    auto audio = makeAudio (1, 500);
    builder.monolith ("Mono.ch1", juce::Time::getCurrentTime(), toFlac (audio));
    builder.flag (VexaArchiver::EndOfArchive);

    juce::MemoryBlock seed;
    ASSERT_TRUE (builder.save (source, "Seed").loadFileAsData (seed));

    brindle::test::Mutator mutator (146);

    // The index counts down, so with 300 iterations the first input is reported as 299 and the
    // last as 0.
    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        const auto mutated = mutator.mutate (seed);
        const auto archive = source.getChildFile ("Mutated.vpk1");
        ASSERT_TRUE (archive.replaceWithData (mutated.getData(), mutated.getSize()));
        listener.errors.clear();

        // Either outcome is accepted, since a mutation may leave a readable archive. A refusal,
        // though, has to come with at least one message.
        if (! extract (archive, VexaArchiver::ForceOverwrite))
        {
            EXPECT_FALSE (listener.errors.isEmpty()) << "input " << i;
        }

        // The scratch folder holds just "download" and "samples", so a third entry would be
        // something written through "..". The search is not recursive, as the content of the
        // target may vary.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2) << "input " << i;
        // Files and folders left by one input could influence the next, for instance a file
        // standing where a folder is needed.
        ASSERT_TRUE (target.deleteRecursively() && target.createDirectory());
    }
}

TEST_F (VexaArchiverTest, ExitRequestDuringDecodingStopsTheExtraction)
{
    auto longAudio = makeAudio (2, 300000);
    const auto archive = ArchiveBuilder().metadata().monolith ("Long.ch1", juce::Time::getCurrentTime(), toFlac (longAudio)).flag (VexaArchiver::EndOfArchive).save (source, "Stop");
    // The flag is set from within the status report, so the request arrives at a known point, when
    // decompression is announced, and does not depend on timing. It stays set, but each test has a
    // fixture and thread of its own.
    listener.onStatus = [this] (const juce::String& text) {
        if (text.startsWith ("Decompressing"))
            thread.signalThreadShouldExit();
    };

    // A stop on request returns false without an error, so a false result alone does not mean that
    // the archive is bad.
    EXPECT_FALSE (extract (archive));
    EXPECT_TRUE (listener.errors.isEmpty());
    // After a stop the temporary file is still in the target, in contrast to a completed
    // extraction.
    EXPECT_TRUE (target.getChildFile ("TmpFlac.flac").existsAsFile());
}

} // namespace
