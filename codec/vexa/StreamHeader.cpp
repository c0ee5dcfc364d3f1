/*
 * Reads and checks the head of a stream and holds the small codes it is built from: check words,
 * sample rates and channel counts. StreamHeader::read goes from the version byte through the check
 * word and format to the block table, and stops at the first value that does not fit, with the
 * reason in status. isValid and numBlocks are set last for compressed streams, so callers can rely
 * on the table once isValid is true.
 */
#include "codec/vexa/StreamHeader.h"

namespace vexa
{

namespace StreamLayout
{
juce::uint32 createCheckWord (juce::Random& random) noexcept
{
    // The upper bound of the range is exclusive, so 65534 is the largest value. For 0x0302 the
    // product is 3 * 2 = 6 and the word becomes 0x00060302.
    const auto r = static_cast<juce::uint32> (random.nextInt (juce::Range<int> (2, 65535)));
    return r | (((r >> 8) * (r & 0xff)) << 16);
}

bool isValidCheckWord (juce::uint32 word) noexcept
{
    const auto r = word & 0xffff;
    // Zero would satisfy the product rule, so it is refused separately. This also catches a stream
    // that ends here, where readInt gives 0.
    return word != 0 && (word >> 16) == (((r >> 8) * (r & 0xff)) & 0xffff);
}

int getSampleRateCode (double sampleRate) noexcept
{
    if (juce::approximatelyEqual (sampleRate, 48000.0))
        return 1;

    if (juce::approximatelyEqual (sampleRate, 88200.0))
        return 2;

    if (juce::approximatelyEqual (sampleRate, 96000.0))
        return 3;

    // 44100 and every rate not listed above share code 0, which getSampleRateForCode turns back
    // into 44100.
    return 0;
}

double getSampleRateForCode (int code) noexcept
{
    constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
    return rates[code & 3];
}
} // namespace StreamLayout

void StreamHeader::read (juce::InputStream& input)
{
    *this = {};

    if (input.read (&version, 1) != 1)
    {
        status = juce::Result::fail ("The vexa stream is empty");
        return;
    }

    // These streams have no further header: the data starts right after the version byte.
    if (version < 2)
    {
        isUncompressed = true;
        isValid = true;
        headerSize = input.getPosition();
        return;
    }

    const auto checkWord = static_cast<juce::uint32> (input.readInt());

    if (! StreamLayout::isValidCheckWord (checkWord))
    {
        status = juce::Result::fail ("The vexa stream has a broken header");
        return;
    }

    flags = static_cast<juce::uint8> (input.readByte());
    formatByte = static_cast<juce::uint8> (input.readByte());

    // Bits 2 to 5 hold the channel count and the top two the rate code: 0x48 means two channels at
    // 48000.
    if (const auto channels = (formatByte >> 2) & 0x0f; channels < 1 || channels > 2)
    {
        status = juce::Result::fail ("The vexa stream names " + juce::String (channels) + " channels");
        formatByte = 0;
        return;
    }

    const auto declaredBlocks = input.readInt();
    const auto totalLength = input.getTotalLength();
    // A total length below zero means unknown, which leaves the count unlimited here. The
    // comparison below is made in 64 bits, as the count times four may exceed an int.
    const auto remaining = totalLength >= 0 ? totalLength - input.getPosition() : std::numeric_limits<juce::int64>::max();

    // A count that the stream cannot hold would otherwise make us allocate and read blindly.
    if (input.isExhausted() || declaredBlocks < 0 || static_cast<juce::int64> (declaredBlocks) * 4 > remaining)
    {
        status = juce::Result::fail ("The vexa stream is truncated or its block count is corrupt");
        return;
    }

    // A stream of unknown length passes the check above with any count: the table grows in
    // pieces with what the stream holds, never at once to what it claims.
    constexpr int entriesPerPiece = 4096;

    if (totalLength >= 0)
        blockOffsets.reserve (static_cast<size_t> (declaredBlocks));

    for (int numRead = 0; numRead < declaredBlocks;)
    {
        const auto n = juce::jmin (entriesPerPiece, declaredBlocks - numRead);
        blockOffsets.resize (static_cast<size_t> (numRead + n));

        // A short read drops the entries already taken, so a failed header never shows half a
        // table.
        if (input.read (blockOffsets.data() + numRead, n * 4) != n * 4)
        {
            blockOffsets.clear();
            status = juce::Result::fail ("The vexa stream is truncated inside its block table");
            return;
        }

        numRead += n;
    }

    headerSize = input.getPosition();
    const auto dataLength = totalLength >= 0 ? totalLength - headerSize : std::numeric_limits<juce::int64>::max();

    for (size_t i = 0; i < blockOffsets.size(); ++i)
    {
        // Entries are converted in place and in order, so the one before is already in native byte
        // order when compared. Equal neighbours pass; falling, negative or too large offsets do
        // not.
        blockOffsets[i] = static_cast<juce::int32> (juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (blockOffsets[i])));

        if (blockOffsets[i] < 0 || blockOffsets[i] >= dataLength || (i > 0 && blockOffsets[i] < blockOffsets[i - 1]))
        {
            blockOffsets.clear();
            status = juce::Result::fail ("The vexa stream's block table is corrupt");
            return;
        }
    }

    numBlocks = declaredBlocks;
    isValid = true;
}

int StreamHeader::getNumChannels() const noexcept
{
    // Without a format byte the version itself tells the channels: 0 is stereo, 1 is mono.
    if (isUncompressed)
        return version == 0 ? 2 : 1;

    return (formatByte >> 2) & 0x0f;
}

double StreamHeader::getSampleRate() const noexcept
{
    return isUncompressed ? 44100.0 : StreamLayout::getSampleRateForCode (formatByte >> 6);
}

} // namespace vexa
