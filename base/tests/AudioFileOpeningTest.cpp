/*
 * Checks that AudioFileOpening refuses damaged headers alike from memory and from disk, with a
 * one-line reason and no reader, and that it opens sound ones up to the ends of the accepted
 * rates. The fixture builds the WAV and AIFF bytes that the cases start from, and removes its
 * folder afterwards.
 */
#include "base/AudioFileOpening.h"

#include "tests/support/BoundedCall.h"
#include "tests/support/LyingAudioHeaders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using norvo::AudioFileOpening;
using brindle::test::LyingAudioHeaders;

struct AudioFileOpeningTest : public ::testing::Test
{
    AudioFileOpeningTest() { formats.registerBasicFormats(); }
    ~AudioFileOpeningTest() override { folder.deleteRecursively(); }

    norvo::OpenedAudioFile openStream (const juce::MemoryBlock& bytes)
    {
        // The stream keeps its own copy, so the reader does not depend on the caller's block.
        return AudioFileOpening::open (formats, std::make_unique<juce::MemoryInputStream> (bytes, true));
    }

    norvo::OpenedAudioFile openFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return AudioFileOpening::open (formats, file);
    }

    juce::AudioFormatManager formats;
    juce::File folder { juce::File::createTempFile ("audio-file-opening") };
    juce::MemoryBlock wavBytes { LyingAudioHeaders::writeMaskedWav() };
    // Must stay declared after wavBytes, since members are built in that order and this one is
    // converted from it.
    juce::MemoryBlock aiffBytes { LyingAudioHeaders::convertToAiff (wavBytes) };
};

TEST_F (AudioFileOpeningTest, RefusesHeadersThatLieWithOneLineFromAFileOrAStream)
{
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : LyingAudioHeaders::cases (wavBytes, aiffBytes))
    {
        SCOPED_TRACE (c.name);

        const norvo::OpenedAudioFile both[] = { openStream (c.bytes), openFile (c.name, c.bytes) };

        for (const auto& opened : both)
        {
            EXPECT_EQ (opened.reader, nullptr);
            // The case gives only the start of the message; the rest may vary.
            EXPECT_TRUE (opened.problem.startsWith (c.reason)) << opened.problem;
            EXPECT_FALSE (opened.problem.containsAnyOf ("\r\n")) << opened.problem;
        }
    }

    EXPECT_EQ (openStream (juce::MemoryBlock ("not audio at all", 16)).problem, "not an audio file in a known format");
    // The folder exists at this point, yet a directory is reported like a missing file.
    EXPECT_EQ (AudioFileOpening::open (formats, folder).problem, "no such file");
    EXPECT_EQ (AudioFileOpening::open (formats, folder.getChildFile ("gone.wav")).problem, "no such file");

    // Opening a pipe waits for a writer for ever.
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // The time limit is there because an opening that blocks would otherwise hang the whole test
    // run.
    EXPECT_EQ (brindle::test::callWithin (std::chrono::seconds (20), [&] { return AudioFileOpening::open (formats, pipe).problem; }), "not a plain file");
}

TEST_F (AudioFileOpeningTest, OpensHonestHeadersAtTheEdgesOfTheRates)
{
    struct Case
    {
        juce::MemoryBlock bytes;
        double rate;
    };

    // Both ends count as valid: exactly 8000 and exactly 768000 must open.
    const Case cases[] = {
        { wavBytes, 44100.0 },
        { aiffBytes, 44100.0 },
        { LyingAudioHeaders::withRate (wavBytes, 8000u), 8000.0 },
        { LyingAudioHeaders::withRate (wavBytes, 768000u), 768000.0 },
    };

    for (const auto& c : cases)
    {
        const auto opened = openStream (c.bytes);
        // Stops the test here on a null reader, which the lines below dereference.
        ASSERT_NE (opened.reader, nullptr) << opened.problem;
        EXPECT_TRUE (opened.problem.isEmpty());
        EXPECT_EQ (opened.reader->sampleRate, c.rate);
        EXPECT_EQ (opened.reader->numChannels, 2u);
        EXPECT_EQ (opened.reader->lengthInSamples, 2000);
    }
}
} // namespace
