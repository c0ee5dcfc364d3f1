/*
 * Pins how a text plus a resource type turns into a pool reference: its mode, reference text, file
 * and hash. The tests build references through the fixture's host, which supplies the project
 * handler and the expansion settings, and compare the public fields. Inputs run from placeholders
 * and bare names to absolute paths inside the project, inside expansions and outside both. The
 * last tests cover the trip through a var and the static name helpers, which need no project.
 */
#include "engine/resources/tests/PoolTestSupport.h"

namespace
{
using norvo::FileHandlerBase;
using Ref = norvo::PoolHelpers::Reference;
using brindle::test::PoolFixture;

// An Invalid row expects an empty reference, not the rejected input.
struct ReferenceCase
{
    const char* input;
    FileHandlerBase::SubDirectoryType type;
    Ref::Mode mode;
    const char* reference;
    const char* fileBelowSamples; // relative to the project's sample folder; null for no file
};

class PoolReferenceTest : public PoolFixture
{
};

TEST_F (PoolReferenceTest, ResolvesPlaceholdersByKind)
{
    // The type decides as much as the text. {PROJECT_FOLDER} is Embedded without a file for Images
    // but a sample file for Samples; {SAMPLE_FOLDER} works for AudioFiles and is Invalid for
    // Images. A bare name passes for SampleMaps, not for Images. A backslash stays in the
    // reference text while the file is a/b.wav.
    const ReferenceCase cases[] = {
        { "", FileHandlerBase::Images, Ref::Invalid, "", nullptr },
        { "", FileHandlerBase::SampleMaps, Ref::Invalid, "", nullptr },
        { "{PROJECT_FOLDER}x.png", FileHandlerBase::Images, Ref::Embedded, "{PROJECT_FOLDER}x.png", nullptr },
        { "{PROJECT_FOLDER}Piano/C3.wav", FileHandlerBase::Samples, Ref::ProjectSampleFile,
          "{PROJECT_FOLDER}Piano/C3.wav", "Piano/C3.wav" },
        { "Strings", FileHandlerBase::SampleMaps, Ref::Embedded, "Strings", nullptr },
        { "x.png", FileHandlerBase::Images, Ref::Invalid, "", nullptr },
        { "{SAMPLE_FOLDER}a\\b.wav", FileHandlerBase::AudioFiles, Ref::ProjectSampleFile, "{SAMPLE_FOLDER}a\\b.wav",
          "a/b.wav" },
        { "{SAMPLE_FOLDER}a\\b.wav", FileHandlerBase::Images, Ref::Invalid, "", nullptr },
        { "{AUDIO_FILES}loop.wav", FileHandlerBase::Images, Ref::Invalid, "", nullptr },
    };

    const auto samples = handler.getSubDirectory (FileHandlerBase::Samples);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " as type " + juce::String ((int) c.type));
        const Ref r (host, c.input, c.type);

        EXPECT_EQ (r.mode, c.mode);
        EXPECT_EQ (r.reference, juce::String (c.reference));
        // Hashed from the expected reference, not from the input, so a rejected "x.png" must hash
        // like the empty string.
        EXPECT_EQ (r.hashCode, Ref::hashOf (c.reference));
        EXPECT_EQ (r.embeddingPool, nullptr);

        if (c.fileBelowSamples != nullptr)
            EXPECT_EQ (r.file, samples.getChildFile (c.fileBelowSamples));
        else
            EXPECT_EQ (r.file, juce::File());
    }

    // The loop compares hashes only with hashOf(), so the plain zero of an empty reference is
    // checked on its own.
    EXPECT_EQ (Ref (host, "", FileHandlerBase::Images).hashCode, 0);
}

TEST_F (PoolReferenceTest, HashIsTheBase101PolynomialOfTheCodePoints)
{
    // The letters are 97, 98 and 99: 97 * 10201 + 98 * 101 + 99 = 989497 + 9898 + 99 = 999494.
    EXPECT_EQ (Ref::hashOf ("abc"), 999494);
    EXPECT_EQ (Ref::hashOf (""), 0);

    // Long strings wrap around in 64 bits instead of failing.
    const auto longText = juce::String::repeatedString ("xyz", 200);
    EXPECT_EQ (Ref::hashOf (longText), Ref::hashOf (longText));
    // Appending "a" turns h into 101 * h + 97. That equals h only if 100 * h + 97 wraps to zero,
    // which an odd number cannot do, so the hashes differ even after overflow.
    EXPECT_NE (Ref::hashOf (longText), Ref::hashOf (longText + "a"));
}

TEST_F (PoolReferenceTest, AbsolutePathsBecomeProjectSamplesOrStayAbsolute)
{
    // The wav is not created, so the mapping has to work from the path alone.
    const auto inside = handler.getSubDirectory (FileHandlerBase::Samples).getChildFile ("Keys/C1.wav");
    const Ref project (host, inside.getFullPathName(), FileHandlerBase::AudioFiles);
    EXPECT_EQ (project.mode, Ref::ProjectSampleFile);
    EXPECT_EQ (project.reference, "{SAMPLE_FOLDER}Keys/C1.wav");

    // A sibling of the project root lies outside the sample folder, so the full path is kept as it
    // came.
    const auto outside = root.getSiblingFile ("elsewhere.wav").getFullPathName();
    const Ref absolute (host, outside, FileHandlerBase::AudioFiles);
    EXPECT_EQ (absolute.mode, Ref::AbsoluteFile);
    EXPECT_EQ (absolute.reference, outside);

    // The drive letter marks the text as absolute on whatever system the test runs. The mode is
    // AbsoluteFile while isValid() is false, so the two answers are not interchangeable.
    const Ref drive (host, "C:\\Samples\\x.wav", FileHandlerBase::Images);
    EXPECT_EQ (drive.mode, Ref::AbsoluteFile);
    EXPECT_EQ (drive.reference, "C:\\Samples\\x.wav");
    EXPECT_FALSE (drive.isValid());
}

TEST_F (PoolReferenceTest, AbsolutePathsInsideAnExpansionGetItsWildcard)
{
    host.expansionsEnabled = true;
    host.expansionFolder = root.getChildFile ("Expansions");
    const auto strings = host.expansionFolder.getChildFile ("Strings");
    // The listed name differs from the folder name "Strings", which shows that the wildcard takes
    // its text from the host's list.
    host.listedExpansions.push_back ({ strings, "Strings Pack" });

    const auto file = strings.getChildFile ("SampleMaps/Legato/Long.xml");
    const Ref r (host, file.getFullPathName(), FileHandlerBase::SampleMaps);
    EXPECT_EQ (r.mode, Ref::ExpansionFile);
    EXPECT_EQ (r.reference, "{EXP::Strings Pack}Legato/Long");
    EXPECT_EQ (r.file, file);

    // An unlisted expansion is named by its info file, or not at all.
    const auto other = host.expansionFolder.getChildFile ("Brass");
    other.createDirectory();
    other.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Brass Set\"/>");
    EXPECT_EQ (Ref (host, other.getChildFile ("Images/a.png").getFullPathName(), FileHandlerBase::Images).reference,
               "{EXP::Brass Set}a.png");
    // Woods is neither listed nor given an info file. The name in the wildcard stays empty, yet
    // the path is still cut below Images.
    EXPECT_EQ (Ref (host, host.expansionFolder.getChildFile ("Woods/Images/a.png").getFullPathName(),
                    FileHandlerBase::Images)
                   .reference,
               "{EXP::}a.png");
}

// The file's path below its type folder is taken after the expansion's own folder, whose name
// may end in a type folder's name too.
TEST_F (PoolReferenceTest, AnExpansionFolderNamedLikeATypeFolderGivesThePathBelowItsTypeFolder)
{
    host.expansionsEnabled = true;
    host.expansionFolder = root.getChildFile ("Expansions");

    // Cutting at the first "Images/" in "Piano Images/Images/a.png" would leave "Images/a.png";
    // cutting at the last one in the third row would lose "sub/Images/". Together the rows pin the
    // cut to the type folder directly below the expansion.
    const struct
    {
        const char* folder;
        const char* below;
        FileHandlerBase::SubDirectoryType type;
        const char* reference;
    } cases[] = {
        { "Piano", "Images/a.png", FileHandlerBase::Images, "{EXP::Piano}a.png" },
        { "Piano Images", "Images/a.png", FileHandlerBase::Images, "{EXP::Piano Images}a.png" },
        { "Piano Images", "Images/sub/Images/a.png", FileHandlerBase::Images, "{EXP::Piano Images}sub/Images/a.png" },
        { "Retro SampleMaps", "SampleMaps/Keys/Soft.xml", FileHandlerBase::SampleMaps, "{EXP::Retro SampleMaps}Keys/Soft" },
        { "Drum AudioFiles", "AudioFiles/loop.wav", FileHandlerBase::AudioFiles, "{EXP::Drum AudioFiles}loop.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        const auto pack = host.expansionFolder.getChildFile (c.folder);
        // Entries pile up over the rows, so "Piano Images" is listed twice. The host returns the
        // first match, and both carry the same name.
        host.listedExpansions.push_back ({ pack, c.folder });
        const auto file = pack.getChildFile (c.below);
        const Ref r (host, file.getFullPathName(), c.type);
        EXPECT_EQ (r.mode, Ref::ExpansionFile);
        EXPECT_EQ (r.reference, c.reference);
        EXPECT_EQ (r.file, file);
    }
}

TEST_F (PoolReferenceTest, SurvivesTheTripThroughAVar)
{
    const Ref original (host, "{SAMPLE_FOLDER}a/b.wav", FileHandlerBase::AudioFiles);
    // Only the var is passed, no host, so the fields compared below must be recoverable from its
    // content.
    const Ref back (original.toVar());

    EXPECT_EQ (back.hashCode, original.hashCode);
    EXPECT_EQ (back.mode, original.mode);
    EXPECT_EQ (back.reference, original.reference);
    EXPECT_EQ (back.type, original.type);
    EXPECT_EQ (back.file, original.file);

    // A var that holds no object gives an Invalid reference instead of failing.
    const Ref nothing (juce::var ("not an object"));
    EXPECT_EQ (nothing.mode, Ref::Invalid);
    EXPECT_TRUE (nothing.reference.isEmpty());
}

TEST (FileHandlerNames, FolderNamesAndWildcards)
{
    // Some names end in a slash and others do not, so code that joins paths cannot count on it.
    EXPECT_EQ (FileHandlerBase::getSubDirectoryName (FileHandlerBase::AudioFiles), "AudioFiles/");
    EXPECT_EQ (FileHandlerBase::getSubDirectoryName (FileHandlerBase::DspNetworks), "DspNetworks");
    // A value without a folder gives an empty name, and its wildcard falls back to matching
    // everything.
    EXPECT_EQ (FileHandlerBase::getSubDirectoryName ((FileHandlerBase::SubDirectoryType) 13), "");
    EXPECT_EQ (FileHandlerBase::getWildcardForFiles ((FileHandlerBase::SubDirectoryType) 13), "*.*");
    EXPECT_EQ (FileHandlerBase::getWildcardForFiles (FileHandlerBase::MidiFiles), "*.mid;*.MID");

    // The start of the text decides: a slash, a tilde or a drive letter. A slash further in, as in
    // "a/b", does not make a path absolute.
    EXPECT_TRUE (FileHandlerBase::looksLikeAbsolutePath ("/a"));
    EXPECT_TRUE (FileHandlerBase::looksLikeAbsolutePath ("~/a"));
    EXPECT_TRUE (FileHandlerBase::looksLikeAbsolutePath ("D:\\a"));
    EXPECT_FALSE (FileHandlerBase::looksLikeAbsolutePath ("{SAMPLE_FOLDER}/a"));
    EXPECT_FALSE (FileHandlerBase::looksLikeAbsolutePath ("a/b"));
}

} // namespace
