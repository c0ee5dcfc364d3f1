/*
 * Checks the vexa codec from both ends: generated signals are encoded, reopened and compared in
 * fixed-point form, while streams written or altered byte by byte pin down the layout and the
 * refusals. The fixture gives each test a folder of its own, and expectRoundTrip takes one signal
 * through the stream reader, the memory-mapped reader and a section of the mapped one. Material is
 * coded in blocks of 4096 frames, so many lengths here sit on, just beside or well between block
 * edges. A writer must be flushed or destroyed before its output is read back.
 */
#include "VexaTestSupport.h"

#include "codec/vexa/NorvoLosslessAudioFormatReader.h"
#include "codec/vexa/StreamHeader.h"
#include "codec/vexa/VexaMemoryMappedAudioFormatReader.h"
#include "codec/vexa/VexaSubSectionReader.h"

#include <gtest/gtest.h>

namespace
{

using namespace vexa;
using namespace vexa::test;

// Gives a reproducible test signal: a sine whose frequency rises with the channel number, plus
// noise from a generator started with the given seed. The peak stays below 0.6 + 0.025 = 0.625, so
// nothing clips, and the noise keeps neighbouring samples from being perfectly predictable.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.6f * std::sin (0.01f * static_cast<float> (i * (c + 1))) + 0.05f * (random.nextFloat() - 0.5f));

    return audio;
}

// Owns the scratch folder. GoogleTest builds a new fixture for each test, so files left by one
// test cannot be seen by another.
class VexaCodecTest : public ::testing::Test
{
protected:
    // Supplies a unique path only; SetUp makes a directory there. It must be declared before
    // folder, which is initialised from it.
    juce::TemporaryFile scratch { ".dir" };
    juce::File folder = scratch.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Encodes the audio once and reads that one stream in three ways. The name given in what also
    // becomes a file name, so it has to be valid as one. An ASSERT here leaves only this helper,
    // and the calling test goes on with its next signal.
    void expectRoundTrip (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& what)
    {
        const auto stream = encode (audio, sampleRate);
        const auto reader = openReader (stream);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (static_cast<int> (reader->numChannels), audio.getNumChannels()) << what;
        // The reader reports whole blocks, not the length that was written: 5000 frames come back
        // as 8192. Comparisons therefore use the length of the source audio.
        EXPECT_GE (reader->lengthInSamples, audio.getNumSamples()) << what;
        EXPECT_EQ (reader->lengthInSamples % 4096, 0) << what;

        const auto decoded = decode (*reader, 0, audio.getNumSamples());
        EXPECT_EQ (countFixedMismatches (audio, decoded), 0) << what;

        // The same stream read from a mapped file and through a section of it.
        const auto file = folder.getChildFile (what + ".vexa");
        ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getSize()));
        NorvoLosslessAudioFormat format;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));
        ASSERT_NE (mapped, nullptr);
        // The mapped reader can only be read once a range of the file is mapped, and the section
        // further down reads through this same mapping.
        ASSERT_TRUE (mapped->mapEntireFile());
        EXPECT_EQ (countFixedMismatches (audio, decode (*mapped, 0, audio.getNumSamples())), 0) << what;

        // Shorter signals leave too little room for the section and its level check, and for them
        // the fixed cost of header and padding would swamp the size ratio.
        if (audio.getNumSamples() < 4096)
            return;

        // The section starts inside a block and ends 7 frames before the audio does. With 4096
        // frames it starts at 1365 and holds 2724, which still covers the 2000 frames read from
        // position 100 below; with 30000 it starts at 5000 and holds 24993.
        const auto sectionStart = juce::jmin (5000, audio.getNumSamples() / 3);
        const auto sectionLength = audio.getNumSamples() - sectionStart - 7;
        VexaSubSectionReader section (*mapped, sectionStart, sectionLength);
        EXPECT_EQ (section.lengthInSamples, sectionLength);
        EXPECT_EQ (countFixedMismatches (audio, decode (section, 0, sectionLength), sectionStart), 0) << what;

        // Room for two channels, so the audio passed in may have no more than that. Position 100
        // of the section must give the same levels as sectionStart + 100 of its source.
        juce::Range<float> sectionLevels[2], sourceLevels[2];
        section.readMaxLevels (100, 2000, sectionLevels, audio.getNumChannels());
        mapped->readMaxLevels (sectionStart + 100, 2000, sourceLevels, audio.getNumChannels());
        EXPECT_EQ (sectionLevels[0], sourceLevels[0]) << what;

        // Compares the stream with plain 16-bit samples, two bytes each. The limit leaves 5
        // percent for header, block table and padding, so material that does not compress may grow
        // slightly but no further.
        const auto compressedRatio = static_cast<double> (stream.getSize())
                                     / (2.0 * audio.getNumChannels() * audio.getNumSamples());
        EXPECT_LT (compressedRatio, 1.05) << what;
    }
};

TEST_F (VexaCodecTest, RealWorldAudioRoundTripsBitExactly)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed";

    const struct
    {
        // Serves as the label of a failure and as the name of the file that expectRoundTrip
        // writes.
        const char* name;
        juce::StringArray arguments;
    } signals[] = {
        { "plucked-stereo", { "-r", "44100", "-b", "16", "-c", "2", "synth", "1.7", "pluck", "C3", "pluck", "G4", "fade", "0", "1.7", "0.3", "reverb", "40", "gain", "-n", "-1" } },
        { "sweep-mono", { "-r", "48000", "-b", "16", "-c", "1", "synth", "1.3", "sine", "220-880", "gain", "-3" } },
        { "noise-mono", { "-r", "44100", "-b", "16", "-c", "1", "synth", "0.5", "pinknoise", "gain", "-6" } },
        { "full-scale", { "-r", "96000", "-b", "16", "-c", "2", "synth", "0.3", "square", "110", "gain", "-n", "0" } },
    };

    for (const auto& signal : signals)
    {
        double sampleRate = 0;
        const auto audio = generateWithSox (folder, signal.name, signal.arguments, sampleRate);
        ASSERT_GT (audio.getNumSamples(), 0) << signal.name;
        // Makes sure that the last block is a partial one, so that padding is covered too. For
        // example, 1.7 s at 44100 Hz is 74970 frames: 18 blocks and 1242 frames over.
        ASSERT_NE (audio.getNumSamples() % 4096, 0) << signal.name;
        expectRoundTrip (audio, sampleRate, signal.name);
    }
}

TEST_F (VexaCodecTest, SpeechRoundTripsBitExactly)
{
    const juce::File speaker ("/usr/bin/espeak-ng");

    if (! speaker.existsAsFile())
        GTEST_SKIP() << "espeak-ng is not installed";

    const auto file = folder.getChildFile ("speech.wav");
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { speaker.getFullPathName(), "-w", file.getFullPathName(),
                                                    "Lossless coding keeps every sample of this sentence." }));
    // The file is complete only when the process has ended, so it must not be opened before this
    // returns.
    ASSERT_TRUE (process.waitForProcessToFinish (60000));

    juce::WavAudioFormat wav;
    // The stream is released to the format, which deletes it if no reader can be made; otherwise
    // the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    // Multiplies by slightly more than one, so that a sample held as v / 32768 becomes v / 32767
    // before it is coded.
    audio.applyGain (32768.0f / 32767.0f);
    expectRoundTrip (audio, reader->sampleRate, "speech");
}

TEST_F (VexaCodecTest, GeneratedSignalsRoundTripInChunks)
{
    // The lengths surround the block size: a single frame, one short of a block, exactly one, one
    // over, and several blocks with a remainder. The length doubles as the seed.
    for (const auto channels : { 1, 2 })
        for (const auto length : { 1, 4095, 4096, 4097, 30000 })
        {
            const auto audio = makeSignal (channels, length, length);
            const auto what = juce::String (channels) + "ch-" + juce::String (length);
            expectRoundTrip (audio, 44100.0, what);

            // Writes of whole blocks and a short last one code the same samples.
            const auto chunked = encode (audio, 44100.0, nullptr, 8192);
            EXPECT_EQ (countFixedMismatches (audio, decode (*openReader (chunked), 0, length)), 0) << what;
        }
}

TEST_F (VexaCodecTest, ReadsSeekByBlockAndZeroThePadding)
{
    const auto audio = makeSignal (2, 9000, 1);
    const auto stream = encode (audio);
    const auto reader = openReader (stream);
    // 9000 frames take three blocks, 3 * 4096 = 12288, which leaves 3288 frames of padding.
    ASSERT_EQ (reader->lengthInSamples, 12288);

    // All reads share one reader, so each must work whatever position the one before it left. They
    // cover a continuation inside a block, a whole block, the very last frame, and finally a jump
    // back to 100 for a read that crosses into the second block.
    for (const auto& [start, count] : { std::pair { 0, 1000 }, { 1000, 1000 }, { 0, 4096 }, { 4096, 4096 }, { 5000, 100 }, { 8999, 1 }, { 100, 8000 } })
        EXPECT_EQ (countFixedMismatches (audio, decode (*reader, start, count), start), 0) << start;

    const auto padding = decode (*reader, 9000, 3288);
    EXPECT_EQ (padding.getMagnitude (0, 3288), 0.0f);

    // Frames past the stream's end read as silence, not as some other block.
    auto past = decode (*reader, 12000, 1000);
    EXPECT_EQ (past.getMagnitude (0, 1000), 0.0f);
}

TEST_F (VexaCodecTest, DecoderGivesRaisedSixteenBitValuesWhenAsked)
{
    auto audio = makeSignal (2, 4096, 3);
    // Makes the signal so quiet that 16-bit values alone would hold it coarsely, which gives the
    // raising of values something to gain.
    audio.applyGain (0.01f);
    StreamEncoder::Options options;
    options.normalisationMode = 2;
    const auto stream = encode (audio, 44100.0, &options);

    const auto reader = openReader (stream);
    const auto floats = decode (*reader, 0, 4096);

    // A 16-bit step is about 3.1e-5, some thirty times this tolerance. Rounding to plain 16-bit
    // values would fail here, so the raised precision has to survive the whole trip.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (floats.getSample (c, i), audio.getSample (c, i), 1.0e-6f);

    auto& decoder = static_cast<NorvoLosslessAudioFormatReader&> (*reader).getDecoder();
    // From here on the decoder delivers 16-bit values instead of floats, and the destination
    // pointers must point to int16 arrays.
    decoder.floatOutput = false;
    std::vector<juce::int16> left (4096), right (4096);
    void* dest[] = { left.data(), right.data() };
    ASSERT_TRUE (decoder.read (dest, 0, 0, 4096));

    // Wraps the same two arrays, so the decode below overwrites what the read has just put there.
    FixedOrFloatBuffer fixed (left.data(), right.data(), 4096);
    // Goes back to the start so that the same block can be decoded a second time, now into a
    // buffer that also records how the values were raised.
    decoder.seek (0);
    ASSERT_TRUE (decoder.decode (fixed, true, *decoder.getInputStream(), 0, 4096));
    EXPECT_TRUE (fixed.hasNormalisationInfo);
    ASSERT_GT (fixed.getNormalisationRanges().size(), 0);
    // Sample 100 is near 0.01 * 0.6 * sin(1), about 165 as a 16-bit value. A larger magnitude
    // shows that the array holds raised values, which mean nothing without their ranges.
    EXPECT_GT (std::abs (left[100]), std::abs (toFixed (audio.getSample (0, 100))));

    std::vector<float> l (4096), r (4096);
    float* out[] = { l.data(), r.data() };
    // Uses the recorded ranges to take the raise back, and so must return to the level of the
    // source.
    fixed.convertToFloat (out, 2, 0, 4096);
    EXPECT_NEAR (l[100], audio.getSample (0, 100), 1.0e-6f);
    EXPECT_NEAR (r[4000], audio.getSample (1, 4000), 1.0e-6f);
}

TEST_F (VexaCodecTest, StreamLayoutHoldsItsPromises)
{
    juce::AudioBuffer<float> silence (1, 4096);
    silence.clear();
    const auto silent = encode (silence);
    // Header of one block, then map, check word and four depth-0 segments of 1024.
    ASSERT_EQ (silent.getSize(), 15u + 8u + 12u);
    const auto* bytes = static_cast<const juce::uint8*> (silent.getData());
    EXPECT_EQ (bytes[0], 3);
    EXPECT_EQ (bytes[6], (1 << 2) | 1);
    // Header, map and check word fill the first 23 bytes, so index 23 is the first segment's type,
    // followed by its length in 16 bits, low byte first. Silence needs no sample data: four
    // segments of three bytes cover 4 * 1024 frames.
    EXPECT_EQ (bytes[23], 0x20);
    EXPECT_EQ (bytes[24] | (bytes[25] << 8), 1024);

    juce::AudioBuffer<float> noise (1, 4096);
    juce::Random random (9);

    for (int i = 0; i < 4096; ++i)
        noise.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

    // White noise offers nothing to predict, so the block is stored as one segment: three bytes,
    // then 4096 samples of two bytes. The cost over plain samples is 26 bytes.
    const auto raw = encode (noise);
    ASSERT_EQ (raw.getSize(), 15u + 8u + 3u + 8192u);
    EXPECT_EQ (static_cast<const juce::uint8*> (raw.getData())[23], 0x30);

    // 5000 stereo frames: one full block and one partial block of 904 frames per channel.
    const auto audio = makeSignal (2, 5000, 4);
    const auto stream = encode (audio);
    juce::MemoryInputStream input (stream, false);
    StreamHeader header;
    header.read (input);
    ASSERT_TRUE (header.isValid);
    EXPECT_EQ (header.numBlocks, 2);
    EXPECT_EQ (header.blockOffsets[0], 0);
    const auto* end = static_cast<const juce::uint8*> (stream.getData()) + stream.getSize();
    // Read backwards from the end: the stream closes with a segment that has no data and stands
    // for the padding of the last channel, 4096 - 904 = 3192 frames.
    EXPECT_EQ (end[-3], 0x20);
    EXPECT_EQ (end[-2] | (end[-1] << 8), 3192);

    // The rate is not kept for every input: 22050 comes back as 44100, while 96000 survives.
    const auto lowRate = encode (makeSignal (1, 100, 5), 22050.0);
    EXPECT_EQ (openReader (lowRate)->sampleRate, 44100.0);
    EXPECT_EQ (openReader (encode (makeSignal (1, 100, 5), 96000.0))->sampleRate, 96000.0);
}

TEST_F (VexaCodecTest, BrokenHeadersGiveEmptyReaders)
{
    auto stream = encode (makeSignal (1, 5000, 6));
    auto zeroCheck = stream;
    // Bytes 1 to 4 hold the header's check word. One copy gets it cleared, the other gets two bits
    // flipped in its last byte, so both a zero and a nonzero wrong value are tried.
    std::fill_n (static_cast<char*> (zeroCheck.getData()) + 1, 4, 0);
    auto badProduct = stream;
    static_cast<juce::uint8*> (badProduct.getData())[4] ^= 0x11;

    for (const auto* broken : { &zeroCheck, &badProduct })
    {
        // Built directly, the reader cannot refuse by returning null; it reports the failure
        // through its status and a length of zero.
        const auto reader = std::make_unique<NorvoLosslessAudioFormatReader> (
            new juce::MemoryInputStream (broken->getData(), broken->getSize(), true));
        EXPECT_EQ (reader->lengthInSamples, 0);
        EXPECT_TRUE (reader->getStatus().failed());

        // Through the format, as a format manager asks, the stream is refused and stays the caller's.
        juce::MemoryInputStream input (broken->getData(), broken->getSize(), false);
        NorvoLosslessAudioFormat format;
        // The false matters: the stream lives on the stack and must not be deleted when the format
        // refuses it.
        EXPECT_EQ (std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (&input, false)), nullptr);
        EXPECT_EQ (openReader (*broken), nullptr);
    }

    // Any other file tried against the format is refused as well.
    const juce::String text ("this is not audio at all");
    EXPECT_EQ (openReader (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())), nullptr);
}

// A stream that cannot say how long it is, as a network or decompressing stream cannot.
class UnknownLengthStream : public juce::MemoryInputStream
{
public:
    using juce::MemoryInputStream::MemoryInputStream;
    // Only the reported length changes. Reads still stop at the end of the data, and that is how
    // an overlong table comes to be noticed.
    juce::int64 getTotalLength() override { return -1; }
};

TEST_F (VexaCodecTest, AStreamOfUnknownLengthGivesItsTableAsFarAsItGoes)
{
    const auto stream = encode (makeSignal (2, 5000, 4));
    // Returns a copy of the stream with its block count replaced. The count is four bytes from
    // index 7, low byte first, so 40 becomes 0x28, 0, 0, 0.
    const auto withCount = [&stream] (juce::uint32 count) {
        auto s = stream;
        auto* bytes = static_cast<juce::uint8*> (s.getData()) + 7;

        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<juce::uint8> (count >> (8 * i));

        return s;
    };

    const juce::String corrupt ("The vexa stream's block table is corrupt"), truncated ("The vexa stream is truncated inside its block table");

    // Past the table the audio is read as offsets, which fail their order, until the stream ends.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        int numBlocks;
        juce::String error;
    } cases[] = { { "as written", stream, 2, {} },
                  { "a count past the stream", withCount (40), 0, corrupt },
                  { "a count whose table passes 2 GB", withCount ((1u << 29) + 1), 0, truncated },
                  { "the largest count", withCount (0x7fffffff), 0, truncated } };

    // At four bytes an entry, a count of 40 asks for 160 bytes, which the stream can supply from
    // its audio, so the order of the offsets must expose it. The two large counts ask for 2^31 + 4
    // and 2^33 - 4 bytes, beyond a signed 32-bit size, and must end as a truncated table.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UnknownLengthStream input (c.bytes, false);
        StreamHeader header;
        header.read (input);
        EXPECT_EQ (header.isValid, c.error.isEmpty());
        EXPECT_EQ (header.status.getErrorMessage(), c.error);
        EXPECT_EQ (header.numBlocks, c.numBlocks);
        // After a failure no partly read offsets may remain, so the table always agrees with the
        // block count.
        EXPECT_EQ ((int) header.blockOffsets.size(), c.numBlocks);
    }
}

TEST_F (VexaCodecTest, UncompressedFormReadsAsSixteenBitFrames)
{
    juce::MemoryBlock mono, stereo;
    // One leading byte and 1000 bytes of samples: 500 frames in mono or 250 in stereo. The memory
    // is cleared, so only the bytes set below differ from silence.
    mono.setSize (1001, true);
    stereo.setSize (1001, true);
    static_cast<juce::uint8*> (stereo.getData())[0] = 0;
    // The first byte tells the forms apart, 1 for mono and 0 for stereo. Samples follow low byte
    // first: 0x00, 0x40 is 0x4000, or 16384 / 32768 = 0.5. In stereo the frames are interleaved,
    // so bytes 3 and 4 are the right sample of frame 0, and 0xC000 gives -0.5.
    static_cast<juce::uint8*> (mono.getData())[0] = 1;
    static_cast<juce::uint8*> (mono.getData())[1] = 0x00;
    static_cast<juce::uint8*> (mono.getData())[2] = 0x40;
    static_cast<juce::uint8*> (stereo.getData())[3] = 0x00;
    static_cast<juce::uint8*> (stereo.getData())[4] = 0xC0;

    const auto monoReader = openReader (mono);
    EXPECT_EQ (monoReader->lengthInSamples, 500);
    EXPECT_EQ (monoReader->numChannels, 1u);
    EXPECT_FLOAT_EQ (decode (*monoReader, 0, 2).getSample (0, 0), 0.5f);

    const auto stereoReader = openReader (stereo);
    EXPECT_EQ (stereoReader->lengthInSamples, 250);
    const auto frames = decode (*stereoReader, 0, 300);
    EXPECT_FLOAT_EQ (frames.getSample (1, 0), -0.5f);
    // The read asked for 300 frames of a 250-frame stream, and the 50 in excess must be cleared.
    EXPECT_EQ (frames.getMagnitude (250, 50), 0.0f);

    const auto file = folder.getChildFile ("raw.ch1");
    ASSERT_TRUE (file.replaceWithData (mono.getData(), mono.getSize()));
    NorvoLosslessAudioFormat format;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));
    ASSERT_TRUE (mapped->mapEntireFile());
    EXPECT_FLOAT_EQ (decode (*mapped, 0, 2).getSample (0, 0), 0.5f);
    float sample = 0;
    mapped->getSample (0, &sample);
    EXPECT_FLOAT_EQ (sample, 0.5f);
}

TEST_F (VexaCodecTest, SegmentKindsRebuildFromTheReference)
{
    juce::MemoryOutputStream out;
    const auto put16 = [&] (int v) { out.writeShort (static_cast<short> (v)); };
    const auto segment = [&] (int type, int field) {
        out.writeByte (static_cast<char> (type));
        put16 (field);
    };

    // A mono header written by hand with one block at offset 0, then that block's map and check
    // word: 23 bytes before the first segment.
    out.writeByte (3);
    out.writeInt (0x00060203);
    out.writeByte (0);
    out.writeByte ((1 << 2) | 1);
    out.writeInt (1);
    out.writeInt (0);
    out.writeInt (0);
    out.writeInt (0x00060203);

    // The number added to the type is the bits stored for each value: 16 before the shorts, 8
    // before single bytes, and 0 where no data follows.
    segment (StreamLayout::plainSegment + 16, 4);
    for (const int v : { 100, -200, 300, -400 })
        put16 (v);
    segment (StreamLayout::plainSegment, 4);
    // Without residuals this repeats the reference, still the first four samples, since the plain
    // zeros before it do not replace it. The next segment adds its bytes to the same reference:
    // -200 + 2 = -198.
    segment (0, 4);
    segment (8, 4);
    for (const int v : { 1, 2, 3, 4 })
        out.writeByte (static_cast<char> (v));

    // Four samples from two anchors by the last-group rule, then two residuals.
    segment (0xC0 + 16, 2 | (16 << 8));
    put16 (0);
    put16 (30);
    put16 (1);
    put16 (-2);
    segment (0, 4);

    // Runs past the block's end: the block ends after it.
    segment (StreamLayout::plainSegment, 4095);

    const auto reader = openRawReader (out.getMemoryBlock());
    ASSERT_EQ (reader->lengthInSamples, 4096);
    const auto decoded = decode (*reader, 0, 4096);

    const int expected[] = { 100, -200, 300, -400, 0, 0, 0, 0, 100, -200, 300, -400,
                             101, -198, 303, -396, 0, 9, 22, 30, 0, 9, 22, 30 };

    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (toFixed (decoded.getSample (0, i)), expected[i]) << "sample " << i;

    EXPECT_EQ (decoded.getMagnitude (24, 4096 - 24), 0.0f);
}

TEST_F (VexaCodecTest, FormatClaimsOnlyItsExtensions)
{
    NorvoLosslessAudioFormat format;
    EXPECT_TRUE (format.canHandleFile (juce::File ("/a/b.vexa")));
    EXPECT_TRUE (format.canHandleFile (juce::File ("/a/b.ch3")));
    EXPECT_TRUE (format.canHandleFile (juce::File ("/a/b.CH3")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/a/b.wav")));
    // Starting with ".ch" is not enough: the ending must be one of the known ones, whatever its
    // case, and ".ch6" is not among them.
    EXPECT_FALSE (format.canHandleFile (juce::File ("/a/b.chunk")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/a/b.ch6")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/a/b.cache")));
}

// An output that accepts a given number of bytes and refuses the rest.
class FailingOutput : public juce::OutputStream
{
public:
    explicit FailingOutput (size_t capacityToUse) : capacity (capacityToUse) {}
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (written); }

    bool write (const void*, size_t numBytes) override
    {
        // A write is taken whole or not at all, and a refused one leaves the count unchanged.
        if (written + numBytes > capacity)
            return false;

        written += numBytes;
        return true;
    }

private:
    size_t capacity, written = 0;
};

TEST_F (VexaCodecTest, WriteFailuresAreReported)
{
    const auto audio = makeSignal (1, 8192, 7);
    const float* channels[] = { audio.getReadPointer (0) };
    NorvoLosslessAudioFormat format;

    // Two blocks need a header of 19 bytes, so 20 bytes can never hold the stream. The write still
    // succeeds because coded data is collected first; the failure only appears when flush sends it
    // to the output.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new FailingOutput (20), 44100.0, 1, 16, {}, 0));
    ASSERT_TRUE (writer->write (reinterpret_cast<const int**> (channels), 8192));
    EXPECT_FALSE (writer->flush());

    // A temporary file that cannot be created makes the writes fail.
    auto* unwritable = new NorvoLosslessAudioFormatWriter (
        new juce::FileOutputStream (folder.getChildFile ("missing/big.vexa")), 44100.0, 1);
    // The owner deletes the writer, while the raw pointer remains for preallocate, which the base
    // class does not offer. Once that call has failed, write and flush must go on failing.
    writer.reset (unwritable);
    EXPECT_FALSE (unwritable->preallocate (2000000000, 1));
    EXPECT_FALSE (unwritable->write (reinterpret_cast<const int**> (channels), 8192));
    EXPECT_FALSE (unwritable->flush());

    // Very large material collects in a temporary file beside the target.
    const auto target = folder.getChildFile ("big.vexa");
    auto* vexaWriter = new NorvoLosslessAudioFormatWriter (new juce::FileOutputStream (target), 44100.0, 1);
    writer.reset (vexaWriter);
    EXPECT_TRUE (vexaWriter->preallocate (2000000000, 1));
    EXPECT_TRUE (vexaWriter->write (reinterpret_cast<const int**> (channels), 8192));
    EXPECT_TRUE (writer->flush());
    // The first flush completes the file. A second one is harmless, but further samples are
    // refused, since the finished stream cannot take more blocks.
    EXPECT_TRUE (writer->flush());
    EXPECT_FALSE (writer->write (reinterpret_cast<const int**> (channels), 8192));
    // Destroys the writer, and with it the output, before the file is read and the folder counted.
    writer.reset();

    juce::AudioBuffer<float> restored (1, 8192);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    reader->read (&restored, 0, 8192, 0, true, false);
    EXPECT_EQ (countFixedMismatches (audio, restored), 0);
    // Only the target may remain; the temporary file must be gone by now.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);

    // A refused stream stays with the caller.
    juce::MemoryOutputStream refused;
    // Three channels are not supported. The stream is on the stack, so the format must not take
    // ownership when it returns null.
    EXPECT_EQ (format.createWriterFor (&refused, 44100.0, 3, 16, {}, 0), nullptr);
}

// The framework hands a writer a null pointer for each channel the source buffer lacks: a
// stereo file written from one channel holds that channel and silence, as other formats do.
TEST_F (VexaCodecTest, AStereoWriterGivenOneChannelWritesSilenceBesideIt)
{
    const auto mono = makeSignal (1, 5000, 3);
    juce::MemoryBlock stream;
    {
        NorvoLosslessAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (stream, false), 44100.0, 2, 16, {}, 0));
        // The inner scope ends the writer's life here, which completes the memory block before it
        // is opened below.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (mono, 0, 5000));
    }

    const auto reader = openReader (stream);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    const auto decoded = decode (*reader, 0, 5000);
    EXPECT_EQ (countFixedMismatches (mono, decoded), 0);
    EXPECT_EQ (decoded.getMagnitude (1, 0, 5000), 0.0f);
}

// A count from outside may be negative or so large that its product with the channels wraps:
// neither may make the writer reserve all of memory.
TEST_F (VexaCodecTest, PreallocationForCountsOutOfRangeLeavesAWorkingWriter)
{
    const auto audio = makeSignal (2, 5000, 9);
    const juce::int64 counts[] = { 1000, -3, -1000000, std::numeric_limits<juce::int64>::max(), std::numeric_limits<juce::int64>::min() };

    // The largest count collects in a temporary file beside the working folder: this test's own.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());

    for (const auto count : counts)
    {
        juce::MemoryBlock stream;
        {
            auto* writer = new NorvoLosslessAudioFormatWriter (new juce::MemoryOutputStream (stream, false), 44100.0, 2);
            std::unique_ptr<juce::AudioFormatWriter> owner (writer);
            // The result is left unchecked, because a refusal is as good as an acceptance as long
            // as the writer still codes the audio correctly afterwards.
            writer->preallocate (count, 2);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 5000)) << count;
        }

        const auto reader = openReader (stream);
        ASSERT_NE (reader, nullptr) << count;
        EXPECT_EQ (countFixedMismatches (audio, decode (*reader, 0, 5000)), 0) << count;
    }

    // Must come before TearDown, which deletes the folder that is the working directory until
    // then.
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (VexaCodecTest, WritersOfOneFormatKeepTheirOwnBlockTables)
{
    const auto first = makeSignal (1, 12288, 8);
    const auto second = makeSignal (1, 8192, 9);
    // Declared before the writers, because their output goes into these blocks up to the moment
    // they are destroyed.
    juce::MemoryBlock firstStream, secondStream;
    NorvoLosslessAudioFormat format;

    // The two writers take turns: a writes two blocks, b writes two, then a adds its third. With a
    // shared block table the offsets of one would end up in the other's header, and its blocks
    // would decode from the wrong places.
    std::unique_ptr<juce::AudioFormatWriter> a (format.createWriterFor (new juce::MemoryOutputStream (firstStream, false), 44100.0, 1, 16, {}, 0));
    const float* firstChannels[] = { first.getReadPointer (0) };
    ASSERT_TRUE (a->write (reinterpret_cast<const int**> (firstChannels), 8192));

    std::unique_ptr<juce::AudioFormatWriter> b (format.createWriterFor (new juce::MemoryOutputStream (secondStream, false), 44100.0, 1, 16, {}, 0));
    const float* secondChannels[] = { second.getReadPointer (0) };
    ASSERT_TRUE (b->write (reinterpret_cast<const int**> (secondChannels), 8192));

    const float* rest[] = { first.getReadPointer (0) + 8192 };
    ASSERT_TRUE (a->write (reinterpret_cast<const int**> (rest), 4096));
    a.reset();
    b.reset();

    EXPECT_EQ (countFixedMismatches (first, decode (*openReader (firstStream), 0, 12288)), 0);
    EXPECT_EQ (countFixedMismatches (second, decode (*openReader (secondStream), 0, 8192)), 0);
}

} // namespace
