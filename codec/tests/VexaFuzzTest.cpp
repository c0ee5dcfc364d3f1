/*
 * Encodes short synthetic signals, damages the bytes and checks that the decoder either delivers
 * frames or stops with an error status. makeStream builds the sound input, each test applies its
 * own kind of damage, and readEverything pulls the frames and turns the first failed read into a
 * Result. Tests whose damage may hit the header build the raw reader or the memory-mapped one and
 * then consult the reader's own status. The juce::Random generators start from fixed seeds, so a
 * failing round can be repeated.
 */
#include "VexaTestSupport.h"

#include "codec/vexa/NorvoLosslessAudioFormatReader.h"
#include "codec/vexa/VexaMemoryMappedAudioFormatReader.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace
{

using namespace vexa;

// The length of 3 * 4096 + 500 = 12788 frames ends inside a block, so the last of the four blocks
// is only partly filled. The channel count doubles as the random seed, so equal arguments give
// equal audio.
juce::MemoryBlock makeStream (int numChannels, juce::uint8 normalisationMode)
{
    juce::Random random (numChannels);
    juce::AudioBuffer<float> audio (numChannels, 3 * 4096 + 500);

    // The first 6000 frames stay below about 0.004 and the rest reach about 0.5, so the level
    // jumps inside the second block (frames 4096 to 8191).
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (i < 6000 ? 0.003f : 0.5f) * std::sin (0.02f * static_cast<float> (i)) + 0.001f * random.nextFloat());

    StreamEncoder::Options options;
    options.normalisationMode = normalisationMode;
    return test::encode (audio, 48000.0, &options);
}

// Reads everything the reader claims in odd-sized pieces; returns the first failure.
juce::Result readEverything (NorvoLosslessAudioFormatReader& reader)
{
    // The claimed length may itself be damaged, so no more than 65536 frames are read however
    // large it is. A length of zero reads nothing and returns ok.
    const auto length = static_cast<int> (juce::jmin (reader.lengthInSamples, juce::int64 (1 << 16)));
    juce::AudioBuffer<float> buffer (static_cast<int> (reader.numChannels), 3000);

    // Reads of up to 3000 frames in steps of 2999 overlap by one and drift across the block
    // borders, and the last one runs past the end. With 16384 frames it starts at 14995 and asks
    // for min (3000, 1389 + 10) = 1399 frames, ten more than are left.
    for (int start = 0; start < length; start += 2999)
        if (! reader.read (&buffer, 0, juce::jmin (3000, length - start + 10), start, true, true))
            return reader.getStatus().failed() ? reader.getStatus() : juce::Result::fail ({});

    return juce::Result::ok();
}

TEST (VexaFuzz, TruncatedStreamsAreRefused)
{
    for (const auto channels : { 1, 2 })
    {
        const auto stream = makeStream (channels, 2);

        // Cuts fall on every byte up to 300 and on every 97th after that, which keeps the number
        // of decodes down.
        for (size_t size = 0; size < stream.getSize(); size += (size < 300 ? 1 : 97))
        {
            const juce::MemoryBlock truncated (stream.getData(), size);
            auto reader = test::openRawReader (truncated);
            auto& vexaReader = static_cast<NorvoLosslessAudioFormatReader&> (*reader);
            // Copied before any read, because a failed read can change the reader's status and the
            // checks below must tell a refused header from a failed read.
            const auto headerStatus = vexaReader.getStatus();
            const auto readStatus = readEverything (vexaReader);

            // A header that survives the cut still promises the full length, so the missing tail
            // has to surface as a failed read.
            if (headerStatus.wasOk())
            {
                EXPECT_TRUE (readStatus.failed()) << channels << " channels cut at " << size;
            }

            EXPECT_TRUE (headerStatus.getErrorMessage().isNotEmpty() || readStatus.getErrorMessage().isNotEmpty())
                << channels << " channels cut at " << size;
        }
    }
}

TEST (VexaFuzz, DamagedFilesAreSafeThroughTheMemoryMap)
{
    juce::TemporaryFile file (".ch1");
    juce::Random random (77);
    const auto stream = makeStream (2, 2);
    NorvoLosslessAudioFormat format;

    for (int round = 0; round < 200; ++round)
    {
        // Even rounds keep a random prefix of 1 to size - 1 bytes; odd rounds keep the full size
        // and get bit flips instead.
        juce::MemoryBlock damaged (stream.getData(), round % 2 == 0 ? static_cast<size_t> (1 + random.nextInt (static_cast<int> (stream.getSize()) - 1))
                                                                    : stream.getSize());
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());

        // Two flips may hit the same bit and cancel out, but with three at least one bit stays
        // changed.
        if (round % 2 == 1)
            for (int flips = 0; flips < 3; ++flips)
                bytes[random.nextInt (static_cast<int> (damaged.getSize()))] ^= static_cast<juce::uint8> (1 << random.nextInt (8));

        ASSERT_TRUE (file.getFile().replaceWithData (damaged.getData(), damaged.getSize()));
        // The reader lives for one round only, so its mapping is gone before the next round
        // replaces the file.
        std::unique_ptr<VexaMemoryMappedAudioFormatReader> reader (
            static_cast<VexaMemoryMappedAudioFormatReader*> (format.createMemoryMappedReader (file.getFile())));
        ASSERT_NE (reader, nullptr);

        if (! reader->mapEntireFile())
        {
            EXPECT_TRUE (reader->getStatus().failed() || reader->lengthInSamples == 0) << round;
            continue;
        }

        juce::AudioBuffer<float> buffer (2, 5000);

        // Damage may go unnoticed by the decoder, so a successful read is accepted; a refused one
        // must leave a failed status behind.
        for (juce::int64 start = 0; start < reader->lengthInSamples; start += 4999)
            if (! reader->read (&buffer, 0, 5000, start, true, true))
            {
                EXPECT_TRUE (reader->getStatus().failed()) << round;
                break;
            }
    }
}

TEST (VexaFuzz, ImpossibleNormalisationShiftIsRefused)
{
    auto stream = makeStream (1, 2);
    // Only one byte past dataStart changes. The header stays as encoded, so the reader opens and
    // the error can come only from decoding the block.
    const auto dataStart = 11 + 4 * 4;
    static_cast<juce::uint8*> (stream.getData())[dataStart + 1] = 64;

    auto reader = test::openReader (stream);
    auto& vexaReader = static_cast<NorvoLosslessAudioFormatReader&> (*reader);
    // 12788 frames are rounded up to four whole blocks, 16384 frames. Checking this first shows
    // that the header was still read correctly.
    ASSERT_EQ (reader->lengthInSamples, 4 * 4096);
    EXPECT_EQ (readEverything (vexaReader).getErrorMessage(), "A vexa block has a corrupt normalisation shift");
}

TEST (VexaFuzz, BitFlippedStreamsNeverReadOutOfBounds)
{
    juce::Random random (1234);

    for (const auto channels : { 1, 2 })
    {
        const auto stream = makeStream (channels, static_cast<juce::uint8> (channels == 2 ? 2 : 0));

        for (int round = 0; round < 1500; ++round)
        {
            auto damaged = stream;
            auto* bytes = static_cast<juce::uint8*> (damaged.getData());

            // The decrement sits in the condition, so the loop makes one to four flips: a start
            // value of 1 runs once and then stops at -1.
            for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            {
                // Bias towards the header and the first segments, where counts and depths live.
                const auto limit = random.nextBool() ? juce::jmin<int> (200, static_cast<int> (damaged.getSize()))
                                                     : static_cast<int> (damaged.getSize());
                bytes[random.nextInt (limit)] ^= static_cast<juce::uint8> (1 << random.nextInt (8));
            }

            if (random.nextInt (4) == 0)
                bytes[random.nextInt (static_cast<int> (damaged.getSize()))] = static_cast<juce::uint8> (random.nextInt (256));

            auto reader = test::openRawReader (damaged);
            auto& vexaReader = static_cast<NorvoLosslessAudioFormatReader&> (*reader);

            // Decoding damaged data without an error is allowed. The expectation covers only the
            // failure text; an access outside a buffer would show as a crash or a sanitizer
            // report.
            if (const auto status = readEverything (vexaReader); status.failed())
            {
                EXPECT_TRUE (status.getErrorMessage().isNotEmpty());
            }
        }
    }
}

TEST (VexaFuzz, MutatedStreamsAreReadOrRefused)
{
    const juce::MemoryBlock seeds[] = { makeStream (1, 0), makeStream (2, 2) };
    brindle::test::Mutator mutator (80);

    // Counting down, odd i takes the stereo seed and even i the mono one, so both stream layouts
    // get mutated.
    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto input = mutator.mutate (seeds[i % 2]);
        auto reader = test::openRawReader (input);

        if (reader == nullptr)
            continue;

        auto& vexaReader = static_cast<NorvoLosslessAudioFormatReader&> (*reader);

        if (const auto status = readEverything (vexaReader); status.failed())
        {
            EXPECT_TRUE (status.getErrorMessage().isNotEmpty() || vexaReader.getStatus().failed());
        }
    }
}

} // namespace
