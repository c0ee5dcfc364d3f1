/*
 * Feeds SFZ text to SfzImporter and compares the sample map it returns, or the SfzParsingError it
 * throws, with values worked out by hand. The text cases go through the import helper, which
 * parses a string as if it stood in one fixed file, so expected sample paths are built from that
 * file's folder. The missing file, the pipe and the mutated bytes go through importSfzFile
 * instead, since what they check lies in opening and decoding a file. Tables hold input and
 * expected result side by side, and each check prints its input on failure.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/SfzImporter.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace norvo::test
{
namespace
{
namespace SK = SampleKeys;

// No test writes this file. Only its folder counts, because sample names resolve against it, and
// the missing-file case takes a sibling of it.
const juce::File sfzFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("set/piano.sfz");

// Parsing errors pass through to the caller, so a test that expects one has to catch it around
// this call.
juce::ValueTree import (const juce::String& text)
{
    return SfzImporter::importSfzText (text, sfzFile);
}
} // namespace

TEST (SfzImporterTest, NoteNamesFollowTheSfzConvention)
{
    // A named note is 12 * (octave + 1) plus its semitone: "db3" gives 12 * 4 + 1 = 49 and "g9"
    // gives 120 + 7 = 127. "a#9" would be 130, so it counts as no note and gives -1, as do an
    // unknown letter and a missing octave.
    const std::pair<const char*, int> cases[] = {
        { "c4", 60 },
        { "C4", 60 },
        { "c#-1", 1 },
        { "db3", 49 },
        { "g9", 127 },
        { "c-1", 0 },
        { "60", 60 },
        { "a#9", -1 },
        { "h3", -1 },
        { "c", -1 },
    };

    for (auto [text, note] : cases)
        EXPECT_EQ (SfzImporter::parseNoteValue (text), note) << text;
}

// Numbers past an int's range are held to the range of what they set instead of overflowing.
TEST (SfzImporterTest, ValuesBeyondTheirRangeAreHeldToIt)
{
    // Named notes and plain numbers differ past the range: a name with a huge octave gives -1,
    // while a plain number is held, to 127 above and to -1 below.
    const std::pair<const char*, int> notes[] = {
        { "c2147483647", -1 },
        { "c-2147483648", -1 },
        { "b99999999999", -1 },
        { "2147483648", 127 },
        { "-2147483649", -1 },
    };

    for (auto [text, note] : notes)
        EXPECT_EQ (SfzImporter::parseNoteValue (text), note) << text;

    struct Case
    {
        const char* opcodes;
        int volume, group;
    };

    // The third row shows that the limit applies to the sum: holding volume to 18 first and then
    // adding -1 would give 17. The group from a random range is lorand / width + 1, so 1 /
    // 0.0000000001 lands far above 65536 and is held there, and -3 / 1 + 1 = -2 is held to 1. The
    // width of -1e308 to 1e308 and the number -1e999 do not fit a double.
    const Case cases[] = {
        { "volume=2147483647 group_volume=2147483647", 18, 1 },
        { "volume=-2147483648 group_volume=-2147483648", -100, 1 },
        { "volume=99999999999 group_volume=-1", 18, 1 },
        { "volume=-7 group_volume=-2", -9, 1 },
        { "lorand=1 hirand=1.0000000001", 0, 65536 },
        { "lorand=-3 hirand=-2", 0, 1 },
        { "lorand=-1e308 hirand=1e308", 0, 1 },
        { "lorand=-1e999 hirand=0", 0, 1 },
        { "lorand=-1e9999999999 hirand=0", 0, 1 },
        { "lorand=0e99999999999 hirand=-1e-99999999", 0, 1 },
        { "seq_length=1 seq_position=2147483647", 0, 65536 },
    };

    for (const auto& c : cases)
    {
        const auto map = import (juce::String ("<region> sample=a.wav ") + c.opcodes);
        // ASSERT leaves the test when it fails, so child 0 is read only once it is known to exist.
        ASSERT_EQ (map.getNumChildren(), 1) << c.opcodes;
        EXPECT_EQ ((int) map.getChild (0)[SK::Volume], c.volume) << c.opcodes;
        EXPECT_EQ ((int) map.getChild (0)[SK::RRGroup], c.group) << c.opcodes;
        // With a single region, the map's group amount has to equal that region's own group.
        EXPECT_EQ ((int) map[SampleMapKeys::RRGroupAmount], c.group) << c.opcodes;
    }
}

TEST (SfzImporterTest, RegionsInheritWithTheNearerSectionWinning)
{
    // The text mixes what the parser must tell apart: a backslash in a path, tabs between opcodes,
    // a space inside a sample name, a comment behind an opcode and two headers on one line. The
    // note c2 is 12 * 3 = 36.
    const auto map = import ("<control> default_path=samples\\\n"
                             "// a comment\n"
                             "<global> volume=-3 lokey=c2\n"
                             "<group>\tlokey=36\thikey=40 group_volume=-3\n"
                             "<region> sample=piano c4.wav key=38 lokey=10\n"
                             "<region> sample=/b.wav volume=-6 lovel=64 // the second\n"
                             "<group> <region> sample=c.wav lorand=0.5 hirand=0.75\n"
                             "<region> sample=d.wav seq_length=3 seq_position=2 loop_mode=loop_continuous\n");

    ASSERT_EQ (map.getNumChildren(), 4);
    EXPECT_EQ ((int) map[SampleMapKeys::SaveMode], 1);

    const auto a = map.getChild (0), b = map.getChild (1), c = map.getChild (2), d = map.getChild (3);
    // The region's key=38 beats the group's lokey=36 and hikey=40, and also the lokey=10 that
    // follows it in the same region.
    EXPECT_EQ ((int) a[SK::Root], 38);
    EXPECT_EQ ((int) a[SK::LoKey], 38) << "key sets all three";
    EXPECT_EQ ((int) a[SK::HiKey], 38);
    // The name runs through its space up to the next opcode, and the backslash of default_path has
    // become a slash.
    EXPECT_EQ (a[SK::FileName].toString(), sfzFile.getSiblingFile ("samples/piano c4.wav").getFullPathName());
    // The global's volume -3 plus the group's group_volume -3. Below, the region's own -6 replaces
    // the global's -3 before the same -3 is added, which makes -9.
    EXPECT_EQ ((int) a[SK::Volume], -6);
    EXPECT_EQ ((int) a[SK::HiVel], 127);

    EXPECT_EQ ((int) b[SK::LoKey], 36) << "the group's key over the global's";
    EXPECT_EQ ((int) b[SK::Volume], -9) << "the region's volume over the global's, plus the group's";
    EXPECT_EQ ((int) b[SK::LoVel], 64);
    // A leading slash does not make the name absolute: it still lands under default_path.
    EXPECT_EQ (b[SK::FileName].toString(), sfzFile.getSiblingFile ("samples/b.wav").getFullPathName());
    EXPECT_EQ ((int) b[SK::RRGroup], 1);
    EXPECT_EQ ((int) b[SK::ID], 2);

    EXPECT_EQ ((int) c[SK::LoKey], 36) << "the global's c2 only";
    // The range 0.5 to 0.75 is 0.25 wide, so two ranges of that width lie before it and it is the
    // third.
    EXPECT_EQ ((int) c[SK::RRGroup], 3) << "lorand 0.5 of 0.25 wide";
    EXPECT_EQ ((int) d[SK::RRGroup], 2);
    EXPECT_EQ ((int) d[SK::LoopEnabled], 1);
    // The four regions use groups 1, 1, 3 and 2, so the map needs three.
    EXPECT_EQ ((int) map[SampleMapKeys::RRGroupAmount], 3);
}

// Files written on other systems end their lines with CR LF or CR alone: no line break stays in
// a name or a number.
TEST (SfzImporterTest, LineEndsOfEverySystemReadAlike)
{
    for (const auto* end : { "\n", "\r\n", "\r" })
    {
        // The key stands on the line after its region, so a line break has to end the sample name
        // without ending the region. A CR left in the text would show up in the file name compared
        // below.
        const auto text = juce::String ("<group> volume=-3") + end + "<region> sample=a b.wav" + end + "key=c4" + end
                          + "<region> sample=c.wav key=61 // last" + end;
        const auto map = import (text);
        ASSERT_EQ (map.getNumChildren(), 2) << juce::String (end).replace ("\r", "CR").replace ("\n", "LF");
        EXPECT_EQ (map.getChild (0)[SK::FileName].toString(), sfzFile.getSiblingFile ("a b.wav").getFullPathName());
        EXPECT_EQ ((int) map.getChild (0)[SK::Root], 60);
        EXPECT_EQ ((int) map.getChild (0)[SK::Volume], -3);
        EXPECT_EQ (map.getChild (1)[SK::FileName].toString(), sfzFile.getSiblingFile ("c.wav").getFullPathName());
    }
}

TEST (SfzImporterTest, EveryGlobalCountsAndUnknownSectionsLeakNothing)
{
    // The second global sets nothing, so b.wav shows whether the first one's pan is dropped. The
    // lokey under the curve header belongs to no region and must not reach c.wav.
    const auto map = import ("<global> pan=20\n<group> <region> sample=a.wav\n"
                             "<global>\n<group> <region> sample=b.wav\n"
                             "<curve> lokey=3\n<region> sample=c.wav\n");

    ASSERT_EQ (map.getNumChildren(), 3);
    EXPECT_EQ ((int) map.getChild (0)[SK::Pan], 20);
    EXPECT_FALSE (map.getChild (1).hasProperty (SK::Pan)) << "a new global starts afresh";
    EXPECT_EQ ((int) map.getChild (1)[SK::RRGroup], 2);
    EXPECT_FALSE (map.getChild (2).hasProperty (SK::LoKey));
    // Text without any region is no error: it gives a map without samples.
    EXPECT_EQ (import ("// nothing\n").getNumChildren(), 0);
}

// Sample paths belong to the SFZ file's folder, whatever their first character: a name that
// starts with "~" is a file there, not the home folder or another user's.
TEST (SfzImporterTest, SamplePathsStayInTheFolderOfTheFile)
{
    const auto folder = sfzFile.getParentDirectory().getFullPathName();
    const std::pair<const char*, const char*> cases[] = {
        { "sample=~snare.wav", "/~snare.wav" },
        { "sample=~/kick.wav", "/~/kick.wav" },
        { "default_path=~root/ sample=hat.wav", "/~root/hat.wav" },
        { "sample=/abs.wav", "/abs.wav" },
        { "sample=sub\\tom.wav", "/sub/tom.wav" },
        { "sample=../shared/ride.wav", "/../shared/ride.wav" },
    };

    for (auto [opcodes, path] : cases)
    {
        const auto map = import (juce::String ("<region> ") + opcodes);
        ASSERT_EQ (map.getNumChildren(), 1) << opcodes;
        // The expected path starts with the folder, so the "~" is never its first character and
        // juce::File does not expand it.
        EXPECT_EQ (map.getChild (0)[SK::FileName].toString(), juce::File (folder + path).getFullPathName()) << opcodes;
    }
}

TEST (SfzImporterTest, ErrorsNameTheirLine)
{
    const std::tuple<const char*, int, const char*> cases[] = {
        { "// one\n// two\n<region> sample\n", 3, "Invalid token!" },
        { "<region> sample=a.wav\n=5\n", 2, "No opcode found" },
        { "lokey=3\n", 1, "No Region for opcode" },
        { "#define $X 1\n", 1, "Invalid token!" },
        { "\n<region sample=a.wav\n", 2, "Unterminated header" },
        { "// one\r\n<region> sample=a.wav\r\n=5\r\n", 3, "No opcode found" },
        { "// one\r<region> sample=a.wav\r\rlokey\r", 4, "Invalid token!" },
    };

    for (auto [text, line, message] : cases)
    {
        try
        {
            import (text);
            // Reached only when the import returned without throwing.
            ADD_FAILURE() << text;
        }
        catch (const SfzImporter::SfzParsingError& e)
        {
            EXPECT_EQ (e.lineNumber, line) << text;
            EXPECT_EQ (e.message, message) << text;
            EXPECT_EQ (e.toString(), "line " + juce::String (line) + ": " + message);
        }
    }

    // Constructed outside EXPECT_THROW, so the error has to come from the import and not from the
    // constructor.
    SfzImporter missing (sfzFile.getSiblingFile ("missing.sfz"));
    EXPECT_THROW (missing.importSfzFile(), SfzImporter::SfzParsingError);
}
// A file of megabytes on one line reads in one pass: a reading that copied the rest of the line
// for each header, or the value for each piece of a file name, would not end for hours.
TEST (SfzImporterTest, LongLinesOfHeadersAndSpacedNamesEnd)
{
    // Collects the pieces and joins them once, so building megabytes of text costs little beside
    // the parsing under test.
    const auto repeated = [] (const char* piece, int times) {
        juce::StringArray pieces;
        pieces.ensureStorageAllocated (times);

        for (int i = 0; i < times; ++i)
            pieces.add (piece);

        return pieces.joinIntoString ({});
    };

    struct Case
    {
        juce::String text;
        int numSamples;
        int nameLength;
    };

    // The first text holds 14 million characters of headers. In the second, "x " and three million
    // "a " make 6,000,002 characters; the space before "key" does not belong to the name, which
    // leaves 6,000,001.
    const Case cases[] = {
        { repeated ("<curve>", 2000000) + "<region> sample=a.wav", 1, 5 },
        { "<region> sample=x " + repeated ("a ", 3000000) + "key=60", 1, 6000001 },
    };

    for (const auto& c : cases)
    {
        const auto map = brindle::test::callWithin (std::chrono::seconds (60), [&] { return import (c.text); });

        ASSERT_EQ (map.getNumChildren(), c.numSamples);
        EXPECT_EQ (juce::File (map.getChild (0)[SK::FileName].toString()).getFileName().length(), c.nameLength);
    }
}

// A reference text names any path: a pipe would wait for a writer for ever.
TEST (SfzImporterTest, APipeIsAnErrorNotAWait)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto pipe = folder.getFile().getChildFile ("pipe.sfz");
    // Nothing opens the pipe for writing, so an importer that simply opened it for reading would
    // block.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto plain = folder.getFile().getChildFile ("plain.sfz");
    ASSERT_TRUE (plain.replaceWithText ("<region> sample=a.wav\n"));

    // The plain file in the same folder imports, so the pipe's error cannot come from the folder.
    EXPECT_EQ (SfzImporter (plain).importSfzFile().getNumChildren(), 1);

    const auto message = brindle::test::callWithin (std::chrono::seconds (20), [&] {
        try
        {
            SfzImporter (pipe).importSfzFile();
        }
        catch (const SfzImporter::SfzParsingError& e)
        {
            return e.message;
        }

        // No exception gives an empty text, which fails the comparison below.
        return juce::String();
    });

    EXPECT_EQ (message, "Can't open " + pipe.getFullPathName());
    // Deleting a directory as a plain file works only when it is empty, so its contents are
    // removed along with it here.
    folder.getFile().deleteRecursively();
}

TEST (SfzImporterTest, MutatedFilesGiveAMapOrALineError)
{
    const juce::String seed = "// kit\n<control> default_path=samples/\n<global> ampeg_release=0.3\n"
                              "<group> lorand=0 hirand=0.5 seq_position=1\n"
                              "<region> sample=kick a.wav lokey=c1 hikey=d#1 pitch_keycenter=c1\n"
                              "<region>\tsample=snare.wav key=62 lovel=1 hivel=90 offset=10 end=4000\n"
                              "<curve> v000=0 v127=1\n<group> seq_position=2 <region> sample=hat.wav key=g9\n";

    // Through a file, as users import them: the bytes may hold malformed UTF-8. A file of this
    // run's own, so test runs side by side do not write each other's.
    const juce::TemporaryFile temporary (".sfz");
    const auto& file = temporary.getFile();
    brindle::test::Mutator mutator (5150);

    for (int i = 0; i < brindle::test::fuzzIterations (400); ++i)
    {
        const auto bytes = mutator.mutate (seed);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // A mutated file may give a map or an SfzParsingError. Any other exception leaves the test
        // body and fails it.
        try
        {
            const auto map = SfzImporter (file).importSfzFile();
            EXPECT_TRUE (map.isValid());

            for (const auto& sample : map)
                EXPECT_TRUE (sample.isValid());
        }
        catch (const SfzImporter::SfzParsingError& e)
        {
            // Zero is allowed, so an error need not belong to a line.
            EXPECT_GE (e.lineNumber, 0);
            EXPECT_TRUE (e.message.isNotEmpty());
        }
    }

    // 0xC3 opens a two-byte UTF-8 character, but a dot cannot be its second byte. The size less
    // one leaves out the string's closing zero.
    const char malformed[] = "<region> sample=\xc3.wav\n";
    ASSERT_TRUE (file.replaceWithData (malformed, sizeof (malformed) - 1));
    EXPECT_THROW (SfzImporter (file).importSfzFile(), SfzImporter::SfzParsingError);
}
} // namespace norvo::test
