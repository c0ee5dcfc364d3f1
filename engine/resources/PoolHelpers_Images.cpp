#include "engine/resources/PoolHelpers.h"

#include <array>

namespace norvo
{
namespace
{
constexpr juce::uint32 maxImageSide = 16384;
constexpr juce::uint64 maxImagePixels = (juce::uint64) 1 << 26;
constexpr size_t maxImageFileBytes = (size_t) 256 * 1024 * 1024;

juce::uint32 readBigEndian32(const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

juce::uint32 crc32(const juce::uint8* data, size_t numBytes) noexcept
{
    static const auto table = [] {
        std::array<juce::uint32, 256> t {};

        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;

            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

            t[n] = c;
        }

        return t;
    }();

    juce::uint32 c = 0xffffffffu;

    for (size_t i = 0; i < numBytes; ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);

    return c ^ 0xffffffffu;
}

bool dimensionsAreSane(juce::uint64 width, juce::uint64 height) noexcept
{
    return width > 0 && height > 0 && width <= maxImageSide && height <= maxImageSide
           && width * height <= maxImagePixels;
}

// The PNG decoder underneath cannot recover from an error in the data (it jumps into a frame that
// is gone), so a PNG is checked down to its pixel rows first: chunk lengths and checksums, the
// header, the palette, and the inflated image data with every row's filter byte. Only the chunks
// that make up the picture are handed on.
class PngCheck
{
public:
    PngCheck(const juce::uint8* d, size_t n) : data(d), size(n) {}

    juce::Result run(juce::MemoryOutputStream& cleaned)
    {
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

        if (size < 8 || std::memcmp(data, signature, 8) != 0)
            return juce::Result::fail("no PNG signature");

        cleaned.write(data, 8);
        juce::MemoryOutputStream compressed;
        bool seenHeader = false, seenPalette = false, seenData = false, seenEnd = false;
        size_t position = 8;

        while (!seenEnd)
        {
            if (size - position < 12)
                return juce::Result::fail("the file ends inside a chunk");

            const auto length = readBigEndian32(data + position);

            if (length > size - position - 12)
                return juce::Result::fail("a chunk is longer than the file");

            const auto* type = data + position + 4;
            const auto* body = type + 4;

            if (crc32(type, length + 4) != readBigEndian32(body + length))
                return juce::Result::fail("a chunk's checksum does not match");

            const juce::String name(reinterpret_cast<const char*>(type), 4);
            bool keep = false;

            if (!seenHeader && name != "IHDR")
                return juce::Result::fail("the header chunk is not first");

            if (name == "IHDR")
            {
                if (seenHeader || length != 13)
                    return juce::Result::fail("the header chunk is malformed");

                if (auto r = readHeader(body); r.failed())
                    return r;

                seenHeader = keep = true;
            }
            else if (name == "PLTE")
            {
                if (seenPalette || seenData || length == 0 || length % 3 != 0 || length / 3 > 256)
                    return juce::Result::fail("the palette is malformed");

                paletteSize = length / 3;
                seenPalette = keep = true;
            }
            else if (name == "tRNS")
            {
                const bool fits = (colourType == 0 && length == 2) || (colourType == 2 && length == 6)
                                  || (colourType == 3 && seenPalette && length <= paletteSize);

                if (!fits || seenData)
                    return juce::Result::fail("the transparency chunk is malformed");

                keep = true;
            }
            else if (name == "IDAT")
            {
                if (colourType == 3 && !seenPalette)
                    return juce::Result::fail("a palette image has no palette");

                compressed.write(body, length);
                seenData = keep = true;
            }
            else if (name == "IEND")
            {
                seenEnd = keep = true;
            }
            else if ((type[0] & 0x20) == 0)
            {
                return juce::Result::fail("an unknown critical chunk");
            }

            if (keep)
                cleaned.write(data + position, length + 12);

            position += length + 12;
        }

        if (!seenData)
            return juce::Result::fail("the file holds no image data");

        return checkImageData(compressed.getMemoryBlock());
    }

private:
    juce::Result readHeader(const juce::uint8* body)
    {
        width = readBigEndian32(body);
        height = readBigEndian32(body + 4);
        const int bitDepth = body[8];
        colourType = body[9];
        interlaced = body[12] == 1;

        if (!dimensionsAreSane(width, height))
            return juce::Result::fail("the image size is out of range");

        const bool depthFits = [&] {
            switch (colourType)
            {
                case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
                case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
                case 2:
                case 4:
                case 6: return bitDepth == 8 || bitDepth == 16;
                default: return false;
            }
        }();

        if (!depthFits || body[10] != 0 || body[11] != 0 || body[12] > 1)
            return juce::Result::fail("the header holds an unsupported format");

        const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        bitsPerPixel = channels * bitDepth;
        return juce::Result::ok();
    }

    juce::uint64 rowBytes(juce::uint64 columns) const noexcept { return (columns * (juce::uint64) bitsPerPixel + 7) / 8; }

    juce::Result checkImageData(const juce::MemoryBlock& compressed) const
    {
        // Each pass as start and step in columns and rows; a plain image is one pass.
        struct Pass { juce::uint32 x0, y0, dx, dy; };
        static const Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                                      { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
        static const Pass plain[] = { { 0, 0, 1, 1 } };

        juce::MemoryInputStream source(compressed, false);
        juce::GZIPDecompressorInputStream inflater(&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::HeapBlock<juce::uint8> row(rowBytes(width) + 1);

        const auto* passes = interlaced ? adam7 : plain;
        const size_t numPasses = interlaced ? std::size(adam7) : std::size(plain);

        for (size_t p = 0; p < numPasses; ++p)
        {
            const auto& pass = passes[p];
            const juce::uint64 columns = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
            const juce::uint64 rows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;

            if (columns == 0 || rows == 0)
                continue;

            const auto bytes = (int) (rowBytes(columns) + 1);

            for (juce::uint64 y = 0; y < rows; ++y)
            {
                if (inflater.read(row, bytes) != bytes)
                    return juce::Result::fail("the image data is cut short or damaged");

                if (row[0] > 4)
                    return juce::Result::fail("a row has an unknown filter");
            }
        }

        return juce::Result::ok();
    }

    const juce::uint8* data;
    size_t size;
    juce::uint32 width = 0, height = 0, paletteSize = 0;
    int colourType = 0, bitsPerPixel = 0;
    bool interlaced = false;
};

// JPEG: the segments up to the start of the scan must fit the file and a frame header must give a
// sane size. What follows the scan header is left to the decoder, which survives damaged scans.
juce::Result checkJpeg(const juce::uint8* data, size_t size)
{
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return juce::Result::fail("no JPEG start marker");

    bool seenFrame = false;
    size_t position = 2;

    while (position + 4 <= size)
    {
        if (data[position] != 0xff)
            return juce::Result::fail("a segment marker is missing");

        const auto marker = data[position + 1];

        if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
        {
            position += marker == 0xff ? 1 : 2;
            continue;
        }

        const size_t length = ((size_t) data[position + 2] << 8) | data[position + 3];

        if (length < 2 || position + 2 + length > size)
            return juce::Result::fail("a segment is longer than the file");

        const bool isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (isFrame)
        {
            if (length < 8)
                return juce::Result::fail("the frame header is malformed");

            const auto* body = data + position + 4;
            const juce::uint32 height = ((juce::uint32) body[1] << 8) | body[2];
            const juce::uint32 width = ((juce::uint32) body[3] << 8) | body[4];
            const int components = body[5];

            if (!dimensionsAreSane(width, height) || components < 1 || components > 4
                || length != 8 + 3 * (size_t) components)
                return juce::Result::fail("the frame header is malformed");

            seenFrame = true;
        }

        if (marker == 0xda)
            return seenFrame ? juce::Result::ok() : juce::Result::fail("the scan comes before a frame header");

        position += 2 + length;
    }

    return juce::Result::fail("the file ends before its scan");
}

juce::Result checkGif(const juce::uint8* data, size_t size)
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return juce::Result::fail("no GIF signature");

    const juce::uint32 width = (juce::uint32) data[6] | ((juce::uint32) data[7] << 8);
    const juce::uint32 height = (juce::uint32) data[8] | ((juce::uint32) data[9] << 8);

    return dimensionsAreSane(width, height) ? juce::Result::ok() : juce::Result::fail("the image size is out of range");
}

juce::Image decodeWith(juce::ImageFileFormat& format, const void* data, size_t size, juce::String& error)
{
    try
    {
        juce::MemoryInputStream in(data, size, false);
        auto image = format.decodeImage(in);

        if (image.isNull())
            error = "the decoder could not read it";

        return image;
    }
    catch (...)
    {
        error = "the decoder failed";
        return {};
    }
}
} // namespace

juce::Image PoolHelpers::decodeImage(juce::InputStream& input, juce::String& error)
{
    const auto left = input.getNumBytesRemaining();

    if (left > (juce::int64) maxImageFileBytes)
    {
        error = "the file is too large";
        return {};
    }

    juce::MemoryBlock block;
    input.readIntoMemoryBlock(block, left >= 0 ? (ssize_t) left : (ssize_t) maxImageFileBytes);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    const auto size = block.getSize();

    if (size >= 8 && bytes[0] == 0x89 && bytes[1] == 'P')
    {
        juce::MemoryOutputStream cleaned;

        if (auto r = PngCheck(bytes, size).run(cleaned); r.failed())
        {
            error = r.getErrorMessage();
            return {};
        }

        juce::PNGImageFormat png;
        return decodeWith(png, cleaned.getData(), cleaned.getDataSize(), error);
    }

    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8)
    {
        if (auto r = checkJpeg(bytes, size); r.failed())
        {
            error = r.getErrorMessage();
            return {};
        }

        juce::JPEGImageFormat jpeg;
        return decodeWith(jpeg, bytes, size, error);
    }

    if (size >= 6 && std::memcmp(bytes, "GIF", 3) == 0)
    {
        if (auto r = checkGif(bytes, size); r.failed())
        {
            error = r.getErrorMessage();
            return {};
        }

        juce::GIFImageFormat gif;
        return decodeWith(gif, bytes, size, error);
    }

    error = "not a PNG, JPEG or GIF image";
    return {};
}
} // namespace norvo
