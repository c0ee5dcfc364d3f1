/*
 * Tests whether an audio file really holds what a reader made from it reports, by opening the
 * bytes afresh and picking a check by the reader's format name. Ogg pages are walked and
 * checksummed, WAV and AIFF are probed through a second reader over a stream that notes short
 * reads, and FLAC is decoded once to count its frames. The Ogg walk words its own reason, while
 * the other checks yield a frame count that is compared with the reader's length. A count of -1
 * stands for "cannot tell" and leads to an empty answer.
 */
#include "base/AudioFileTruncation.h"

#include <FLAC/stream_decoder.h>

#include <array>
#include <cstring>

namespace norvo
{
namespace
{
using Opener = AudioFileTruncation::StreamOpener;

// A stream that remembers whether a read came back short, which for the PCM readers means the data
// a header promised is not in the file.
class ShortReadStream : public juce::InputStream
{
public:
    explicit ShortReadStream (std::unique_ptr<juce::InputStream> source) : input (std::move (source)) {}

    bool cameBackShort() const noexcept { return shortRead; }
    void clearShortRead() noexcept { shortRead = false; }

    juce::int64 getTotalLength() override { return input->getTotalLength(); }
    bool isExhausted() override { return input->isExhausted(); }
    juce::int64 getPosition() override { return input->getPosition(); }
    bool setPosition (juce::int64 position) override { return input->setPosition (position); }

    int read (void* destination, int numBytes) override
    {
        const int numRead = input->read (destination, numBytes);
        // Stays set until clearShortRead(), because reading one frame may take several reads and a
        // later full one must not hide an earlier short one.
        shortRead = shortRead || numRead < numBytes;
        return numRead;
    }

private:
    std::unique_ptr<juce::InputStream> input;
    bool shortRead = false;
};

// The Ogg page checksum: CRC-32 with the polynomial 0x04c11db7, most significant bit first, from 0
// and not inverted, over the page with its checksum field read as zeros.
class OggChecksum
{
public:
    // Entry i is what byte i leaves after eight shifts through the polynomial. For i = 1, seven
    // shifts bring the bit to the top and the eighth drops it and leaves 0x04c11db7.
    OggChecksum()
    {
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;

            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

            table[i] = r;
        }
    }

    // Takes the sum so far, so a page can be added in pieces: header, segment table, body.
    juce::uint32 add (juce::uint32 crc, const juce::uint8* data, size_t size) const noexcept
    {
        for (size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];

        return crc;
    }

private:
    std::array<juce::uint32, 256> table {};
};

// Ogg: the pages are walked by their headers and checked against their checksums. A whole stream
// ends on a page that is complete and carries the end-of-stream flag; the reader takes the last
// complete page for the end and passes over a damaged one.
juce::String findCutOrDamagedOggStream (const Opener& open)
{
    constexpr int headerSize = 27;
    constexpr juce::uint8 endOfStream = 0x04;
    static const OggChecksum checksum;

    auto input = open();

    if (input == nullptr)
        return {};

    // Starts without the end flag, so an input with no bytes at all is reported as stopping before
    // its last page.
    juce::uint8 lastFlags = 0;
    juce::MemoryBlock body;

    for (;;)
    {
        juce::uint8 header[headerSize];
        const auto numRead = input->read (header, headerSize);

        // Running out exactly between two pages is the one regular way out of the walk; running
        // out inside a page is a cut.
        if (numRead == 0)
            break;

        if (numRead < headerSize)
            return "its last Ogg page is cut short";

        // Bytes that do not start a page end the check without a finding, since no page length can
        // be read from them.
        if (std::memcmp (header, "OggS", 4) != 0)
            return {};

        juce::uint8 segments[255];
        const int numSegments = header[26];

        if (input->read (segments, numSegments) < numSegments)
            return "its last Ogg page is cut short";

        // The segment table lists the body's length in parts: 255, 255 and 10 make 520 bytes. At
        // most 255 parts of 255 give 65025, so the casts to int below cannot overflow.
        size_t bodySize = 0;

        for (int i = 0; i < numSegments; ++i)
            bodySize += segments[i];

        body.setSize (bodySize);

        if (input->read (body.getData(), (int) bodySize) < (int) bodySize)
            return "its last Ogg page is cut short";

        // The stored sum has to be taken out before its four bytes are zeroed, as it was computed
        // with zeros in their place.
        const auto stored = juce::ByteOrder::littleEndianInt (header + 22);
        std::memset (header + 22, 0, 4);
        auto crc = checksum.add (0, header, headerSize);
        crc = checksum.add (crc, segments, (size_t) numSegments);
        crc = checksum.add (crc, static_cast<const juce::uint8*> (body.getData()), bodySize);

        if (crc != stored)
            return "an Ogg page does not match its checksum";

        // Reached only by a page that is complete and matches its checksum, so the flags judged
        // after the loop come from such a page.
        lastFlags = header[5];
    }

    return (lastFlags & endOfStream) != 0 ? juce::String() : juce::String ("its Ogg stream stops before its last page");
}

// WAV and AIFF: whether the frame at an index can be read in full, found by bisection.
juce::int64 countPcmFrames (const Opener& open, juce::AudioFormat& format, juce::int64 claimed)
{
    auto source = open();

    if (source == nullptr)
        return 0;

    // The reader owns this stream, and passing true has it deleted if no reader can be made. The
    // bare pointer is therefore good only while the reader lives.
    auto* stream = new ShortReadStream (std::move (source));
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));

    if (reader == nullptr)
        return 0;

    juce::AudioBuffer<float> frame ((int) reader->numChannels, 1);

    // The reader's own result is not enough, as it fills missing data with silence and still
    // succeeds. The flag is cleared first so that an earlier probe does not count against this
    // one.
    auto holds = [&] (juce::int64 index) {
        stream->clearShortRead();
        return reader->read (&frame, 0, 1, index, true, true) && ! stream->cameBackShort();
    };

    // An intact file is settled here with a single probe of its last frame.
    if (claimed <= 0 || holds (claimed - 1))
        return claimed;

    // Frames below low are known to be there and the one at high is known to be missing, so they
    // meet at the first missing index, which is also the count. With 8 claimed and 5 held, the
    // probes of 3, 5 and 4 end at 5.
    juce::int64 low = 0, high = claimed - 1;

    while (low < high)
    {
        const auto middle = low + (high - low) / 2;

        if (holds (middle))
            low = middle + 1;
        else
            high = middle;
    }

    return low;
}

// The client data of the decoder's callbacks: it owns the input and adds up the frames.
struct FlacCount
{
    std::unique_ptr<juce::InputStream> input;
    juce::int64 frames = 0;

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& self = *static_cast<FlacCount*> (data);
        // Capped at 1 MiB a call so that the size fits an int; the decoder asks again for the
        // rest.
        const auto numRead = self.input->read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        *bytes = numRead > 0 ? (size_t) numRead : 0;
        return numRead > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const[], void* data)
    {
        static_cast<FlacCount*> (data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // The decoder demands an error callback. It does nothing here because the total alone decides.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

// FLAC: decoded through once; a frame cut short fails its checksum and is not counted.
juce::int64 countFlacFrames (const Opener& open)
{
    FlacCount count { open() };
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr || count.input == nullptr)
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);

        return -1;
    }

    FLAC__stream_decoder_set_md5_checking (decoder, false);
    // Without seek, tell, length and end callbacks the decoder reads straight through and learns
    // of the end from read().
    const auto status = FLAC__stream_decoder_init_stream (decoder, FlacCount::read, nullptr, nullptr, nullptr, nullptr,
                                                          FlacCount::write, nullptr, FlacCount::error, &count);

    if (status == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);

    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return status == FLAC__STREAM_DECODER_INIT_STATUS_OK ? count.frames : -1;
}
} // namespace

juce::String AudioFileTruncation::find (const StreamOpener& open, const juce::AudioFormatReader& reader)
{
    const auto formatName = reader.getFormatName();

    if (formatName == "Ogg-Vorbis file")
        return findCutOrDamagedOggStream (open);

    auto available = juce::int64 (-1);

    if (formatName == "WAV file")
    {
        juce::WavAudioFormat wav;
        available = countPcmFrames (open, wav, reader.lengthInSamples);
    }
    else if (formatName == "AIFF file")
    {
        juce::AiffAudioFormat aiff;
        available = countPcmFrames (open, aiff, reader.lengthInSamples);
    }
    else if (formatName == "FLAC file")
    {
        available = countFlacFrames (open);
    }

    // Holding more than was claimed is no truncation. With 1000 claimed, 1000 or 1200 held passes
    // and 999 is reported.
    if (available < 0 || available >= reader.lengthInSamples)
        return {};

    return "its header claims " + juce::String (reader.lengthInSamples) + " samples, the file holds " + juce::String (available);
}
} // namespace norvo
