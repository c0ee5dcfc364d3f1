/*
 * Tests how monolith files, one per microphone and part, are named, opened, checked and played.
 * makeMap builds a sample map in memory and writeMonolith writes the matching audio. Most tests
 * then store each sample's offset and length in the map, hand map and files to the pool's
 * loadMonolithData, and compare what readers or voices give back with the signals that were
 * written. The rest cover file names, missing files, and maps whose stored numbers can't be met.
 * The files passed to the pool are in microphone order, with the parts of one microphone next to
 * each other.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "engine/sampler/ModulatorSamplerSound.h"

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "tests/support/Mutator.h"

#include <limits>

namespace norvo::test
{
namespace
{
namespace MK = MonolithInfoKeys;

// Sample s is named Ss.wav. Microphone children are added only from two microphones up, so a map
// with one microphone has plain sample nodes without children, and numParts of 0 leaves the split
// property out altogether instead of storing a zero.
juce::ValueTree makeMap (const juce::String& id, int numSamples, int numMics, int numParts = 0)
{
    juce::NamedValueSet properties { { SampleMapKeys::ID, id }, { SampleMapKeys::SaveMode, 2 } };

    if (numParts > 0)
        properties.set (MK::MonolithSplitAmount, numParts);

    std::vector<juce::ValueTree> samples;

    for (int s = 0; s < numSamples; ++s)
    {
        auto sample = sampleTree ("S" + juce::String (s) + ".wav");

        for (int m = 0; m < (numMics > 1 ? numMics : 0); ++m)
            sample.appendChild (sampleTree ("S" + juce::String (s) + "_m" + juce::String (m) + ".wav"), nullptr);

        samples.push_back (sample);
    }

    return sampleMapTree (samples, properties);
}

// Writes 16-bit audio at 44100 Hz, whatever rate the map stores. Comparisons with the source
// signal therefore have to allow for rounding to 16 bits.
void writeMonolith (const juce::File& f, const juce::AudioBuffer<float>& audio)
{
    // A FileOutputStream on an existing file starts at its end, so without the delete a second
    // write to the same path would append to the old data.
    f.deleteFile();
    vexa::NorvoLosslessAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (f), 44100.0,
                                                                        (unsigned int) audio.getNumChannels(), 16, {}, 0));
    // A fatal assertion in a helper ends only the helper: the calling test goes on, and fails
    // later when it loads the file.
    ASSERT_NE (w, nullptr);
    w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

TEST (MonolithFileReferenceTest, NamesTheFilesOfEveryChannelAndPart)
{
    struct Case
    {
        int mics, parts;
        juce::StringArray expected;
    };

    // With one microphone the number counts parts, and with several it counts microphones while a
    // letter counts parts. So 1 microphone in 3 parts gives the same names as 3 unsplit
    // microphones, and 3 microphones in 2 parts give ch1a to ch3b.
    const Case cases[] = {
        { 1, 0, { "Keys_Soft.ch1" } },
        { 1, 3, { "Keys_Soft.ch1", "Keys_Soft.ch2", "Keys_Soft.ch3" } },
        { 3, 0, { "Keys_Soft.ch1", "Keys_Soft.ch2", "Keys_Soft.ch3" } },
        { 3, 2, { "Keys_Soft.ch1a", "Keys_Soft.ch1b", "Keys_Soft.ch2a", "Keys_Soft.ch2b", "Keys_Soft.ch3a", "Keys_Soft.ch3b" } },
    };

    // createTempFile only picks an unused name, and createDirectory then turns that name into a
    // folder.
    auto folder = juce::File::createTempFile ("monolith-names");
    folder.createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mics) + " mics, " + juce::String (c.parts) + " parts");
        // The slash in the id must become an underscore in the file names, or the name would point
        // into a subfolder.
        MonolithFileReference ref (makeMap ("Keys/Soft", 2, c.mics, c.parts));
        EXPECT_EQ (ref.numChannels, c.mics);

        // The files must exist before getAllFiles is asked for them. The folder is not emptied
        // between cases, so in the last one Keys_Soft.ch1 to ch3 still lie beside the lettered
        // files and must not turn up in the list.
        for (auto& name : c.expected)
            folder.getChildFile (name).replaceWithText ("x");

        ref.sampleDirectories.add (folder);
        juce::StringArray names;

        for (auto& f : ref.getAllFiles())
            names.add (f.getFileName());

        // Compares the order too: all parts of one microphone come before the next microphone.
        EXPECT_EQ (names, c.expected);
    }

    folder.deleteRecursively();
}

TEST (MonolithFileReferenceTest, MissingDirectoriesAndFilesAreFailures)
{
    auto map = makeMap ("Keys", 1, 1);
    // A MonolithReference on the map takes the place of its own ID, here "Keys", as the name of
    // the monolith. It is set before the reference object is built, which takes its id from the
    // map.
    map.setProperty (MK::MonolithReference, "Other/Map", nullptr);
    MonolithFileReference ref (map);
    EXPECT_EQ (ref.id, "Other/Map");

    // Failures come as a thrown juce::Result. FAIL is reached only when nothing is thrown, and it
    // returns from the test.
    try
    {
        ref.getFile();
        FAIL();
    }
    catch (const juce::Result& r)
    {
        EXPECT_EQ (r.getErrorMessage(), "No sample directory specified");
    }

    // The folder exists but holds no such file, so this reaches the second failure: the message
    // names the full path of the file looked for, with the first channel's ending ch1.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    ref.sampleDirectories.add (folder);

    try
    {
        ref.getFile();
        FAIL();
    }
    catch (const juce::Result& r)
    {
        EXPECT_EQ (r.getErrorMessage(), folder.getChildFile ("Other_Map.ch1").getFullPathName() + " can't be found");
    }

    // With allowMissing set, the same lookup returns an empty File and no longer throws.
    ref.allowMissing = true;
    EXPECT_EQ (ref.getFile(), juce::File());
}

// Adds nothing to the fixture and only gives these tests a suite name of their own.
struct MonolithInfoTest : public SamplerFixture
{
};

TEST_F (MonolithInfoTest, ReadersGiveEachSampleAndMicrophoneAsWritten)
{
    // Laid end to end, the samples start at 0, 3000 and 8000, and each file holds 9234 frames.
    const int lengths[] = { 3000, 5000, 1234 };
    auto map = makeMap ("Piano/Hard", 3, 2);
    juce::Array<juce::File> files;

    for (int mic = 0; mic < 2; ++mic)
    {
        juce::AudioBuffer<float> all (2, 3000 + 5000 + 1234);
        int offset = 0;

        for (int s = 0; s < 3; ++s)
        {
            // The last argument is 0, 1, 2 for the first microphone and 7, 8, 9 for the second. No
            // two signals share a value, so a reader that takes the wrong sample or microphone is
            // noticed.
            auto signal = makeSignal (2, lengths[s], s + mic * 7);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, offset, signal, c, 0, lengths[s]);

            // The properties sit on the sample, not on its microphone children, so one offset and
            // length serve the files of both microphones. The second pass writes the same values
            // again.
            auto sample = map.getChild (s);
            sample.setProperty (MK::MonolithOffset, offset, nullptr);
            // The last sample claims more than the file holds: its reader stops at the file's end.
            sample.setProperty (MK::MonolithLength, s == 2 ? lengths[s] + 100000 : lengths[s], nullptr);
            sample.setProperty (MK::SampleRate, 48000.0, nullptr);
            offset += lengths[s];
        }

        auto f = sampleFolder().getChildFile ("Piano_Hard.ch" + juce::String (mic + 1));
        writeMonolith (f, all);
        files.add (f);
    }

    auto info = soundPool().loadMonolithData (map, files);
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getId().toString(), "Piano/Hard");
    EXPECT_TRUE (info->matchesId ("Piano/Hard"));
    EXPECT_EQ (soundPool().getMonolithInfo ("Piano/Hard"), info);
    EXPECT_EQ (info->getNumChannels(), 2);

    for (int mic = 0; mic < 2; ++mic)
    {
        for (int s = 0; s < 3; ++s)
        {
            SCOPED_TRACE ("sample " + juce::String (s) + ", mic " + juce::String (mic));
            auto expected = makeSignal (2, lengths[s], s + mic * 7);

            // Both ways of getting a reader must give the same length and audio.
            for (int kind = 0; kind < 2; ++kind)
            {
                std::unique_ptr<juce::AudioFormatReader> reader;

                if (kind == 0)
                    reader = info->createSubSectionReader (s, mic);
                else
                    reader = info->createReaderForSample (s, mic);

                ASSERT_NE (reader, nullptr);

                // The map claims 1234 + 100000 frames from offset 8000. The expected length is
                // what remains of the file after 8000, taken from the length the format itself
                // reports and not from the 1234 frames written.
                if (s == 2)
                {
                    std::unique_ptr<juce::AudioFormatReader> whole (vexa::NorvoLosslessAudioFormat().createReaderFor (
                        new juce::FileInputStream (files[mic]), true));
                    ASSERT_EQ (reader->lengthInSamples, whole->lengthInSamples - 8000);
                }
                else
                {
                    ASSERT_EQ (reader->lengthInSamples, lengths[s]);
                }

                juce::AudioBuffer<float> got (2, lengths[s]);
                reader->read (&got, 0, lengths[s], 0, true, true);

                // The tolerance is one and a half 16-bit steps, about 0.00005, which leaves room
                // for the rounding done when the file was written.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < lengths[s]; ++i)
                        ASSERT_NEAR (got.getSample (c, i), expected.getSample (c, i), 1.5f / 32767.0f) << "frame " << i;
            }
        }
    }

    // Indices count from zero, so sample 3 of three and microphone 2 of two are the first ones
    // past the end. They give a null reader.
    EXPECT_EQ (info->createSubSectionReader (3, 0), nullptr);
    EXPECT_EQ (info->createSubSectionReader (0, 2), nullptr);
}

TEST_F (MonolithInfoTest, BrokenMonolithsAreReportedAndNotKept)
{
    struct Case
    {
        const char* name;
        bool dropMetadata;
        bool emptyFile;
        juce::String expectedText;
        int mics = 1, parts = 0, splitIndex = 0;
    };

    // The messages count parts from 1: split index 1 is reported as part 2, and 2147483646 as
    // 2147483647, the largest int, which shows that adding the 1 does not overflow.
    const Case cases[] = {
        { "no metadata", true, false, "Error at loading sample S0.wav: \nhas no monolith metadata (probably an export error)" },
        { "empty file", false, true, "File is corrupt" },
        // Part 1 of the first microphone would be the second microphone's file.
        { "split index past the parts", false, false,
          "Error at loading sample S0.wav: \nlies in monolith part 2, but the map has 1 part", 2, 1, 1 },
        { "split index far past the parts", false, false,
          "Error at loading sample S0.wav: \nlies in monolith part 2147483647, but the map has 3 parts", 2, 3, 2147483646 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto map = makeMap ("Broken", 1, c.mics, c.parts);

        // Without this block the sample has no offset or length, which is the failure the first
        // case expects.
        if (! c.dropMetadata)
        {
            map.getChild (0).setProperty (MK::MonolithOffset, 0, nullptr);
            map.getChild (0).setProperty (MK::MonolithLength, 100, nullptr);
            map.getChild (0).setProperty (MK::MonolithSplitIndex, c.splitIndex, nullptr);
        }

        // Serves only to build the file names, before any of the files exist.
        MonolithFileReference ref (map);
        ref.allowMissing = true;
        juce::Array<juce::File> files;

        // Walks the parts of one microphone before going to the next. With 2 microphones and 3
        // parts, i = 4 gives channel 1 and part 1. For an unsplit map jmax makes the divisor 1, so
        // i is the microphone itself.
        for (int i = 0; i < c.mics * juce::jmax (1, c.parts); ++i)
        {
            ref.channelIndex = i / juce::jmax (1, c.parts);
            ref.partIndex = c.parts > 0 ? i % c.parts : 0;
            files.add (sampleFolder().getChildFile (ref.getFileName()));
        }

        // Apart from the empty-file case, every file is a readable monolith, so the load can fail
        // only because of what the map says.
        for (auto& f : files)
        {
            if (c.emptyFile)
                f.replaceWithText ({});
            else
                writeMonolith (f, makeSignal (1, 100, files.indexOf (f)));
        }

        EXPECT_EQ (soundPool().loadMonolithData (map, files), nullptr);
        EXPECT_TRUE (host.getLog()[host.getLog().size() - 1].endsWith (c.expectedText)) << host.getLog().joinIntoString ("|");
        EXPECT_EQ (host.overlayState, 12);
        // A refused monolith leaves nothing in the pool, neither in the count nor under its id.
        // All cases share the id "Broken", so one that was kept would also show up in the next
        // case.
        EXPECT_EQ (soundPool().getNumLoadedMonoliths(), 0);
        EXPECT_EQ (soundPool().getMonolithInfo ("Broken"), nullptr);
    }
}

// Also a rate the plug-in does not run at: the sample would play at a speed of millions or next
// to none.
TEST_F (MonolithInfoTest, AStoredRateNoAudioHasGivesWayToTheRateOfTheMonolithFile)
{
    // NaN, zero, a negative rate and infinity are no rates at all. 1.0e39 is finite as a double
    // but past the range of a float, and 5.0 is an ordinary number but far too low to play at.
    const double stored[] = { std::numeric_limits<double>::quiet_NaN(), 0.0, -44100.0, std::numeric_limits<double>::infinity(), 1.0e39, 5.0 };

    for (const auto rate : stored)
    {
        SCOPED_TRACE ("stored rate " + juce::String (rate));
        auto map = makeMap ("Rates", 1, 1);
        map.getChild (0).setProperty (MK::MonolithOffset, 0, nullptr);
        map.getChild (0).setProperty (MK::MonolithLength, 1000, nullptr);
        map.getChild (0).setProperty (MK::SampleRate, rate, nullptr);
        auto f = sampleFolder().getChildFile ("Rates.ch1");
        writeMonolith (f, makeSignal (2, 1000));

        auto info = soundPool().loadMonolithData (map, { f });
        ASSERT_NE (info, nullptr);
        // 44100 is the rate writeMonolith puts in the file. The sample info and the reader must
        // both report it, since either could pass the stored value on.
        EXPECT_EQ (info->getSampleInfo (0)->sampleRate, 44100.0);
        auto reader = info->createReaderForSample (0, 0);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 44100.0);
    }
}

// A sample map comes from a preset or an expansion: its stored numbers set to hostile values load
// into readers that stay inside the monolith and play at a usable rate, or the map is refused.
TEST_F (MonolithInfoTest, AMapWithHostileStoredNumbersLoadsInsideItsFileOrIsRefused)
{
    // Besides NaN and the infinities these sit at the edges of integer types: 4294967296 is 2 to
    // the 32nd and becomes 0 when cut to 32 bits, 2147483647 and -2147483648 are the limits of an
    // int, and 9.3e18 is just above the largest 64-bit integer.
    const double hostile[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), -1.0, 0.0, 1.0e300, 4294967296.0,
                               -2147483648.0, 2147483647.0, 9.3e18 };
    const juce::Identifier sampleKeys[] = { MK::MonolithOffset, MK::MonolithLength, MK::MonolithSplitIndex, MK::SampleRate };
    constexpr int fileLength = 1000;
    brindle::test::Mutator mutator (1462);
    auto& random = mutator.getRandom();

    // Counts down to 0, so each pass gets an id and a monolith file of its own.
    for (int i = brindle::test::fuzzIterations (200); --i >= 0;)
    {
        const auto id = "Hostile" + juce::String (i);
        auto map = makeMap (id, 1, 1);
        auto sample = map.getChild (0);
        // Starts from an offset and length that fit the file, so a pass that changes a single
        // value tests that value alone.
        sample.setProperty (MK::MonolithOffset, 0, nullptr);
        sample.setProperty (MK::MonolithLength, fileLength, nullptr);

        // Makes one to three changes. The same property can be drawn twice, and then the later
        // value stands.
        for (int n = 1 + random.nextInt (3); --n >= 0;)
        {
            const auto value = hostile[random.nextInt ((int) std::size (hostile))];

            // About one change in five goes to the split amount, which belongs to the map. The
            // others go to one of the four sample properties.
            if (random.nextInt (5) == 0)
                map.setProperty (MK::MonolithSplitAmount, value, nullptr);
            else
                sample.setProperty (sampleKeys[random.nextInt ((int) std::size (sampleKeys))], value, nullptr);
        }

        // Puts the whole map into the failure message, as the values drawn can't be seen from the
        // test's code.
        SCOPED_TRACE (map.toXmlString());
        const auto f = sampleFolder().getChildFile (id + ".ch1");
        writeMonolith (f, makeSignal (1, fileLength));
        vexa::NorvoLosslessAudioFormat format;
        const std::unique_ptr<juce::AudioFormatReader> whole (format.createReaderFor (f.createInputStream().release(), true));
        ASSERT_NE (whole, nullptr);

        // A refused map is a valid outcome, and so is a null reader further down. Only what does
        // load has to meet the limits.
        if (auto info = soundPool().loadMonolithData (map, { f }))
        {
            const auto rate = info->getSampleInfo (0)->sampleRate;
            EXPECT_TRUE (std::isfinite (rate) && rate > 0.0) << rate;

            if (auto reader = info->createReaderForSample (0, 0))
            {
                EXPECT_TRUE (std::isfinite (reader->sampleRate) && reader->sampleRate > 0.0) << reader->sampleRate;
                // The length has to be checked by fatal assertions before it sizes the buffer
                // below, where a negative or huge value would do harm before the test could report
                // it.
                ASSERT_GE (reader->lengthInSamples, 0);
                ASSERT_LE (reader->lengthInSamples, whole->lengthInSamples);
                juce::AudioBuffer<float> read ((int) reader->numChannels, (int) reader->lengthInSamples);
                // Reads the full length the reader claims. The audio is not compared, because a
                // changed offset may rightly select other frames.
                reader->read (&read, 0, read.getNumSamples(), 0, true, true);
            }
        }
    }
}

TEST_F (MonolithInfoTest, MonolithSoundsStreamEachMicrophoneAndRenameAbsolutePaths)
{
    const int lengths[] = { 9000, 7000 };
    auto map = makeMap ("Strings", 2, 2);
    // Gives the two microphones of the first sample absolute paths in Unix and Windows style. Both
    // end in Piano and C3.wav, so the file name alone can't tell them apart, and the references
    // checked at the end must still differ.
    map.getChild (0).getChild (0).setProperty (MK::FileName, "/Users/a/Samples/Piano/C3.wav", nullptr);
    map.getChild (0).getChild (1).setProperty (MK::FileName, "C:\\Samples\\Piano\\C3.wav", nullptr);
    juce::Array<juce::File> files;
    juce::AudioBuffer<float> sources[2][2];

    for (int mic = 0; mic < 2; ++mic)
    {
        juce::AudioBuffer<float> all (2, lengths[0] + lengths[1]);
        int offset = 0;

        for (int s = 0; s < 2; ++s)
        {
            // The last argument is 0 and 1 for the first sample and 3 and 4 for the second, so all
            // four signals differ.
            sources[s][mic] = makeSignal (2, lengths[s], 3 * s + mic);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, offset, sources[s][mic], c, 0, lengths[s]);

            map.getChild (s).setProperty (MK::MonolithOffset, offset, nullptr);
            map.getChild (s).setProperty (MK::MonolithLength, lengths[s], nullptr);
            map.getChild (s).setProperty (MK::SampleRate, 44100.0, nullptr);
            offset += lengths[s];
        }

        auto f = sampleFolder().getChildFile ("Strings.ch" + juce::String (mic + 1));
        writeMonolith (f, all);
        files.add (f);
    }

    auto info = soundPool().loadMonolithData (map, files);
    ASSERT_NE (info, nullptr);

    TestSoundOwner owner (soundPool());
    owner.map = map;
    // Shorter than both samples, so playing them to the end needs data from beyond the preload.
    owner.preloadSize = 2048;

    for (int s = 0; s < 2; ++s)
    {
        ModulatorSamplerSound::Ptr sound = new ModulatorSamplerSound (owner, map.getChild (s), info.get());
        ASSERT_EQ (sound->getNumMultiMicSamples(), 2);

        for (int mic = 0; mic < 2; ++mic)
        {
            SCOPED_TRACE ("sample " + juce::String (s) + ", mic " + juce::String (mic));
            auto* stream = sound->getSound (mic);
            ASSERT_TRUE (stream->isMonolithic());
            EXPECT_EQ (stream->getSampleLength(), lengths[s]);

            VoicePlayer player (512);
            player.start (*stream);
            // Plays 1024 frames past the end of the sample, but only the sample's own frames are
            // compared.
            const auto out = player.play (lengths[s] + 1024);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < lengths[s]; ++i)
                    ASSERT_NEAR (out.getSample (c, i), sources[s][mic].getSample (c, i), 1.5f / 32767.0f) << "frame " << i;
        }
    }

    juce::StringArray references;

    for (int i = 0; i < soundPool().getNumLoadedFiles(); ++i)
        references.add (soundPool().getReference (i).reference);

    EXPECT_TRUE (references.contains ("{PROJECT_FOLDER}C3.wav")) << references.joinIntoString (", ");
    EXPECT_TRUE (references.contains ("{PROJECT_FOLDER}Piano/C3.wav")) << references.joinIntoString (", ");
}

// Plays the same audio from a monolith and from a WAV file side by side, with equal settings, and
// expects equal output while the monolith sound keeps its data as 16-bit integers.
TEST_F (MonolithInfoTest, MonolithSoundsKeepSixteenBitDataAndPlayAsTheFloatPathDoes)
{
    const int length = 40000;
    const auto source = makeSignal (2, length, 7);
    auto map = makeMap ("Fixed", 1, 1);
    map.getChild (0).setProperty (MK::MonolithOffset, 0, nullptr);
    map.getChild (0).setProperty (MK::MonolithLength, length, nullptr);
    map.getChild (0).setProperty (MK::SampleRate, 44100.0, nullptr);
    auto monolith = sampleFolder().getChildFile ("Fixed.ch1");
    writeMonolith (monolith, source);
    auto info = soundPool().loadMonolithData (map, { monolith });
    ASSERT_NE (info, nullptr);

    // The same 16-bit values as floats in a WAV file.
    const auto wav = writeFile ("Fixed.wav", source, 44100.0, 16);

    struct Case
    {
        double pitch;
        bool reversed;
        // A loopEnd of 0 means the case sets no loop, and a releaseStart of 0 that it sets no
        // release start.
        int loopStart, loopEnd, crossfade;
        int releaseStart = 0;
    };

    // Each case plays 8192 + 51200 = 59392 frames. The loop from 9000 to 30000 thus comes round at
    // about 30000 and again at about 51000, while the one from 10000 to 14000 is shorter than the
    // first 8192 frames asked for and repeats many times.
    const Case cases[] = {
        { 1.0, false, 0, 0, 0 },
        { 0.73, false, 0, 0, 0 },
        { 1.9, true, 0, 0, 0 },
        { 1.0, false, 9000, 30000, 2000 },
        { 1.0, false, 10000, 14000, 1000 },
        { 1.0, false, 0, 0, 0, 20000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pitch " + juce::String (c.pitch) + (c.reversed ? " reversed" : "") + " loop "
                      + juce::String (c.loopStart) + ".." + juce::String (c.loopEnd));
        StreamingSamplerSound::Ptr fixed = new StreamingSamplerSound (info.get(), 0, 0);
        StreamingSamplerSound::Ptr floats = new StreamingSamplerSound (wav, &soundPool());
        floats->checkFileReference();

        // Both sounds go through the same calls, so the type of their data is the difference left
        // to compare.
        for (auto* s : { fixed.get(), floats.get() })
        {
            s->setReversed (c.reversed);

            if (c.loopEnd > 0)
            {
                s->setLoopEnabled (true);
                s->setLoopStart (c.loopStart);
                s->setLoopEnd (c.loopEnd);
                s->setLoopCrossfade (c.crossfade);
            }

            if (c.releaseStart > 0)
            {
                auto options = new StreamingHelpers::ReleaseStartOptions();
                options->gainMatchingMode = StreamingHelpers::ReleaseStartOptions::Volume;
                options->releaseFadeTime = 1024;
                s->setReleaseStartOptions (options);
                s->setReleaseStart (c.releaseStart);
            }

            s->setPreloadSize (2048, true);
        }

        // If the monolith sound held floats, the comparison below would set one float path against
        // another and prove nothing about 16-bit data, so this ends the test.
        ASSERT_FALSE (fixed->usesFloatData());
        const auto& preload = fixed->getPreloadBuffer();
        EXPECT_FALSE (preload.isFloatingPoint);
        // The float buffer has no channels, so the preload is not held a second time as floats.
        EXPECT_EQ (preload.getFloatBuffer().getNumChannels(), 0);
        EXPECT_EQ (preload.getChannel (1).size, fixed->getInternalPreloadSize());
        EXPECT_EQ (floats->getPreloadBuffer().getFloatBuffer().getNumSamples(), floats->getInternalPreloadSize());

        // A voice whose buffers hold floats does not start on 16-bit data.
        if (&c == cases)
        {
            // Runs in the first case only, as c refers to the array's own element. The note is
            // started on the voice itself and not through VoicePlayer::start, which the players
            // below use.
            VoicePlayer floatsOnly (512);
            floatsOnly.voice.startNote (60, 1.0f, fixed.get(), 8192);
            EXPECT_FALSE (floatsOnly.voice.isActive());
        }

        VoicePlayer fixedPlayer (512), floatPlayer (512);
        fixedPlayer.start (*fixed, c.pitch);
        floatPlayer.start (*floats, c.pitch);
        // A release start fades in after the first blocks.
        for (const auto frames : { 8192, 51200 })
        {
            // The second call goes on where the first stopped. Even at pitch 0.73 the 40000 frames
            // are used up after about 54800, so the cases without a loop also cover the end of the
            // sound.
            const auto a = fixedPlayer.play (frames);
            const auto b = floatPlayer.play (frames);

            // Three 16-bit steps, twice what the comparisons with the written signal permit,
            // because here two played outputs are set against each other.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 3.0f / 32767.0f) << "frame " << i;

            // Two silent outputs would also be equal, so this demands a real signal. The window
            // stays at 8192 frames in the long pass too, where the rest may have run past the end:
            // at pitch 1.9 it ends near frame 31100 of 40000.
            EXPECT_GT (a.getMagnitude (0, 0, 8192), 0.2f);

            // Both voices are triggered at the same point, after 8192 frames, so the long second
            // pass compares the jump to the release start and its fade.
            if (c.releaseStart > 0 && frames == 8192)
                for (auto* p : { &fixedPlayer, &floatPlayer })
                    p->voice.triggerReleaseStart();
        }

        EXPECT_EQ (fixedPlayer.voice.getLoader().getNumStreamingFailures(), 0);
    }
}
} // namespace norvo::test
