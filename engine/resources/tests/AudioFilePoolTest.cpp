/*
 * Writes small audio files under the fixture's root folder, loads them through the audio sample
 * pool and checks what the pool reports. The loop tests go through describe(), which loads a file
 * again and hands back the metadata stored with its entry. The refusal tests put lying, cut or
 * damaged bytes on disk and then search the host's log. A refused file may give no entry or one
 * without channels, so the log line with path and reason is the firm evidence. One log serves all
 * cases of a test, and the full path in the line ties it to its case.
 */
#include "engine/resources/tests/PoolTestSupport.h"

#include "tests/support/LyingAudioHeaders.h"

namespace
{
using namespace norvo;
using Ref = PoolHelpers::Reference;
using brindle::test::PoolFixture;

class AudioFilePoolTest : public PoolFixture
{
protected:
    // Loads with a reload mode because the loop tests write new content under the same file name
    // in each round; an entry found from the round before would carry the old loop points.
    juce::var describe (const juce::File& file)
    {
        auto entry = pools().getAudioSampleBufferPool().loadFromReference (
            Ref (host, file.getFullPathName(), FileHandlerBase::AudioFiles), PoolHelpers::ReloadWeak);
        EXPECT_TRUE (entry);
        return entry.getAdditionalData();
    }

    juce::File file (const juce::String& name) { return root.getChildFile (name); }
};

TEST_F (AudioFilePoolTest, WavLoopsFollowTheSmplChunk)
{
    struct Case
    {
        // The loop points as written into the file. The expected ones differ from them when the
        // end lies past the last sample.
        int start, end;
        bool enabled;
        int expectedStart, expectedEnd;
    };

    // 4,000 samples: the last one is 3,999, and an end past it is pulled back to it.
    const Case cases[] = {
        { 1000, 3999, true, 1000, 3999 },
        { 1000, 5000, true, 1000, 3999 },
        { 1000, 1000, false, 1000, 1000 },
        { 0, 0, false, 0, 0 },
    };

    // An end equal to its start turns the loop off, yet both points are still reported: 1000..1000
    // gives LoopEnabled false with LoopStart and LoopEnd at 1000.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end));
        const auto f = file ("loop.wav");
        brindle::test::writeWav (f, 4000, 48000.0, 1, brindle::test::wavLoop (c.start, c.end));

        const auto d = describe (f);
        EXPECT_EQ ((bool) d["LoopEnabled"], c.enabled);
        EXPECT_EQ ((int) d["LoopStart"], c.expectedStart);
        EXPECT_EQ ((int) d["LoopEnd"], c.expectedEnd);
        EXPECT_EQ ((double) d["SampleRate"], 48000.0);
    }

    // Without loop metadata the three loop properties must still read as off, 0 and 0.
    const auto plain = file ("plain.wav");
    brindle::test::writeWav (plain, 4000);
    const auto d = describe (plain);
    EXPECT_FALSE ((bool) d["LoopEnabled"]);
    EXPECT_EQ ((int) d["LoopStart"], 0);
    EXPECT_EQ ((int) d["LoopEnd"], 0);
}

TEST_F (AudioFilePoolTest, AiffLoopsFollowTheInstChunkPlayMode)
{
    // The loop names its ends by marker identifier, not by position: start identifier 1 leads to
    // the cue at 500, end identifier 2 to the cue at 1500. The identifiers in the loop, cue and
    // label entries therefore have to agree, or the loop points at nothing.
    auto aiffWithLoop = [] (int playMode) {
        juce::StringPairArray m;
        m.set ("MidiUnityNote", "60");
        m.set ("Loop0Type", juce::String (playMode));
        m.set ("Loop0StartIdentifier", "1");
        m.set ("Loop0EndIdentifier", "2");
        m.set ("NumCuePoints", "2");
        m.set ("NumCueLabels", "2");
        m.set ("Cue0Identifier", "1");
        m.set ("Cue0Offset", "500");
        m.set ("CueLabel0Identifier", "1");
        m.set ("Cue1Identifier", "2");
        m.set ("Cue1Offset", "1500");
        m.set ("CueLabel1Identifier", "2");
        return m;
    };

    juce::AiffAudioFormat aiff;

    struct Case
    {
        int playMode;
        bool enabled;
    };

    // The markers are the same in all three rounds, so the play mode alone decides whether the
    // loop is on.
    for (const auto& c : { Case { 0, false }, Case { 1, true }, Case { 2, true } })
    {
        SCOPED_TRACE (c.playMode);
        const auto f = file ("loop.aif");
        brindle::test::writeAudioFile (aiff, f, 2000, 44100.0, 1, aiffWithLoop (c.playMode));

        const auto d = describe (f);
        EXPECT_EQ ((bool) d["LoopEnabled"], c.enabled);
        // Checked for play mode 0 too: a loop that is switched off still reports its markers.
        EXPECT_EQ ((int) d["LoopStart"], 500);
        EXPECT_EQ ((int) d["LoopEnd"], 1499); // the end marker sits after the loop's last sample
    }

    const auto plain = file ("plain.aif");
    brindle::test::writeAudioFile (aiff, plain, 2000, 44100.0, 1);
    EXPECT_FALSE ((bool) describe (plain)["LoopEnabled"]);
}

TEST_F (AudioFilePoolTest, OtherFormatsGetTheRateAndNoLoop)
{
    // Stands for the formats whose loop metadata is not looked at here: the sample rate has to
    // arrive all the same, and LoopEnabled has to read as false.
    juce::FlacAudioFormat flac;
    const auto f = file ("a.flac");
    brindle::test::writeAudioFile (flac, f, 1000, 96000.0, 2);

    const auto d = describe (f);
    EXPECT_EQ ((double) d["SampleRate"], 96000.0);
    EXPECT_FALSE ((bool) d["LoopEnabled"]);
}

} // namespace

namespace
{
// A file whose header lies, loaded fresh or over the audio that was in the pool, is named in the
// log with the reason; the pool keeps what it had.
TEST_F (AudioFilePoolTest, RefusesHeadersThatLieAndKeepsWhatItHeld)
{
    using brindle::test::LyingAudioHeaders;
    const auto wavBytes = LyingAudioHeaders::writeMaskedWav();
    const auto aiffBytes = LyingAudioHeaders::convertToAiff (wavBytes);
    auto& pool = pools().getAudioSampleBufferPool();

    // A rate of 0 Hz no reader opens: it is named, and what was held stays, like the others.
    auto cases = LyingAudioHeaders::cases (wavBytes, aiffBytes);
    cases.push_back ({ "0Hz.wav", LyingAudioHeaders::withRate (wavBytes, 0u), "not an audio file in a known format" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case uses two paths, so that a first load and a reload are judged apart and each
        // has its own line in the log.
        const auto fresh = file (juce::String ("fresh-") + c.name);
        ASSERT_TRUE (fresh.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const Ref freshRef (host, fresh.getFullPathName(), FileHandlerBase::AudioFiles);

        // Both outcomes are accepted for a file the pool never held: no entry, or an entry whose
        // buffer has no channels.
        if (auto entry = pool.loadFromReference (freshRef, PoolHelpers::FindOrLoadStrong))
        {
            EXPECT_EQ (entry.getData()->getNumChannels(), 0);
        }

        const auto held = file (juce::String ("held-") + c.name);
        // The honest bytes must be in the format the extension names, as the first load of this
        // path has to succeed before the lying bytes replace them.
        const auto& honest = held.hasFileExtension ("aiff") ? aiffBytes : wavBytes;
        ASSERT_TRUE (held.replaceWithData (honest.getData(), honest.getSize()));
        const Ref heldRef (host, held.getFullPathName(), FileHandlerBase::AudioFiles);
        auto entry = pool.loadFromReference (heldRef, PoolHelpers::FindOrLoadStrong);
        ASSERT_TRUE (entry);
        // Taken by value before the reload, so the comparison below has the earlier audio to go by
        // and not the entry's current buffer.
        const auto before = *entry.getData();
        ASSERT_EQ (before.getNumSamples(), 2000);

        ASSERT_TRUE (held.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // The path is already in the pool, so a find-or-load could answer with the held entry
        // without looking at the new bytes. The reload makes the pool meet the lying header.
        auto reloaded = pool.loadFromReference (heldRef, PoolHelpers::ReloadStrong);
        ASSERT_TRUE (reloaded);
        // The sizes are asserted, not just expected, because the loops below index the reloaded
        // buffer by the old buffer's channel and sample counts.
        ASSERT_EQ (reloaded.getData()->getNumSamples(), before.getNumSamples());
        ASSERT_EQ (reloaded.getData()->getNumChannels(), before.getNumChannels());

        for (int ch = 0; ch < before.getNumChannels(); ++ch)
            for (int i = 0; i < before.getNumSamples(); ++i)
                ASSERT_EQ (reloaded.getData()->getSample (ch, i), before.getSample (ch, i));

        const auto log = host.getLog();
        for (const auto& name : { fresh, held })
        {
            const auto line = name.getFullPathName() + " is not a readable audio file: " + c.reason;
            // A prefix match, so the log line may go on after the reason.
            EXPECT_TRUE (std::any_of (log.begin(), log.end(), [&] (const juce::String& l) { return l.startsWith (line); }))
                << line << "\n"
                << log.joinIntoString ("\n");
        }
    }
}
} // namespace

namespace
{
// The readers fill what a file lacks with silence and report success. A file cut short or an Ogg
// page damaged inside is named in the log with the reason and leaves no entry audio; the whole
// files load.
TEST_F (AudioFilePoolTest, RefusesFilesThatHoldLessThanTheirHeaderClaims)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    // Leaves the whole file on disk as well as returning its bytes; the whole files are loaded
    // from there further down. The check is an EXPECT because an ASSERT returns without a value,
    // which a lambda that returns a block can't do.
    auto bytesOf = [&] (juce::AudioFormat& format, const char* name) {
        const auto f = file (name);
        brindle::test::writeAudioFile (format, f, 40000, 44100.0, 2);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (f.loadFileAsData (bytes));
        return bytes;
    };

    const auto wavBytes = bytesOf (wav, "whole.wav");
    const auto aiffBytes = bytesOf (aiff, "whole.aif");
    const auto flacBytes = bytesOf (flac, "whole.flac");
    const auto oggBytes = bytesOf (ogg, "whole.ogg");

    // A view into oggBytes, not a copy, so that block has to stay alive and unchanged while the
    // view is used; the damage is done to a separate copy.
    const auto oggPages = std::string_view (static_cast<const char*> (oggBytes.getData()), oggBytes.getSize());
    // Every Ogg page starts with "OggS", so the last match is taken as the offset of the last
    // page. It serves below as the length of a file that ends exactly between two pages.
    const auto lastPage = oggPages.rfind ("OggS");
    ASSERT_NE (lastPage, std::string_view::npos);

    // One byte flipped in the body of the last page: the page no longer matches its checksum.
    auto damagedOgg = oggBytes;
    damagedOgg[oggBytes.getSize() - 20] = (char) ~damagedOgg[oggBytes.getSize() - 20];

    // Keeps the front half, so the header survives with its claim of 40000 samples while much of
    // the audio behind it is gone.
    const auto half = [] (const juce::MemoryBlock& b) { return juce::MemoryBlock (b.getData(), b.getSize() / 2); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // The start of the expected reason. For the cut WAV, AIFF and FLAC files it stops before
        // the number of samples found, which depends on the encoding.
        const char* reason;
    };

    const Case cases[] = {
        { "cut.wav", half (wavBytes), "its header claims 40000 samples, the file holds " },
        { "cut.aif", half (aiffBytes), "its header claims 40000 samples, the file holds " },
        { "cut.flac", half (flacBytes), "its header claims 40000 samples, the file holds " },
        { "cut.ogg", juce::MemoryBlock (oggBytes.getData(), oggBytes.getSize() - 10), "its last Ogg page is cut short" },
        { "cutAtAPage.ogg", juce::MemoryBlock (oggBytes.getData(), lastPage), "its Ogg stream stops before its last page" },
        { "damaged.ogg", damagedOgg, "an Ogg page does not match its checksum" },
    };

    // The two shortened Ogg files differ in where they end: 10 bytes less leaves the last page
    // incomplete, while a cut at lastPage leaves whole pages and no closing one. The damaged one
    // keeps its full length, so a length check finds nothing wrong with it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = file (c.name);
        ASSERT_TRUE (f.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        auto entry = pools().getAudioSampleBufferPool().loadFromReference (
            Ref (host, f.getFullPathName(), FileHandlerBase::AudioFiles), PoolHelpers::FindOrLoadStrong);

        if (entry)
        {
            EXPECT_EQ (entry.getData()->getNumChannels(), 0);
        }

        const auto line = f.getFullPathName() + " is not a readable audio file: " + c.reason;
        const auto log = host.getLog();
        EXPECT_TRUE (std::any_of (log.begin(), log.end(), [&] (const juce::String& l) { return l.startsWith (line); }))
            << line << "\n"
            << log.joinIntoString ("\n");
    }

    // The counterpart to the refusals: checks that reject too much would fail here.
    for (const auto* name : { "whole.wav", "whole.aif", "whole.flac", "whole.ogg" })
    {
        SCOPED_TRACE (name);
        auto entry = pools().getAudioSampleBufferPool().loadFromReference (
            Ref (host, file (name).getFullPathName(), FileHandlerBase::AudioFiles), PoolHelpers::FindOrLoadStrong);
        ASSERT_TRUE (entry);
        EXPECT_EQ (entry.getData()->getNumSamples(), 40000);
        // Looks at the last quarter, samples 30000 to 39999. The sample count alone would also be
        // right for a file padded with silence, but its magnitude there would be 0.
        EXPECT_GT (entry.getData()->getMagnitude (0, 30000, 10000), 0.4f);
    }

    // A pool file's audio chunks are FLAC: a cut one gives no audio, as a cut file does.
    const std::pair<juce::MemoryBlock, int> chunks[] = { { flacBytes, 40000 }, { half (flacBytes), 0 } };

    // Goes straight to the compressor of the pool's data provider, with no file or log involved.
    // The whole chunk must give 40000 frames in 2 channels, the cut one must leave the buffer at 0
    // and 0.
    for (const auto& [bytes, frames] : chunks)
    {
        juce::AudioBuffer<float> embedded;
        pools().getAudioSampleBufferPool().getDataProvider().getCompressor().readAudioFile (new juce::MemoryInputStream (bytes, true),
                                                                                            embedded);
        EXPECT_EQ (embedded.getNumSamples(), frames) << bytes.getSize() << " bytes";
        EXPECT_EQ (embedded.getNumChannels(), frames > 0 ? 2 : 0) << bytes.getSize() << " bytes";
    }
}
} // namespace
