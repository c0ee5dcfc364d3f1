/*
 * Decodes PNG, JPEG and GIF data into a juce::Image, or into a null image with a reason. The entry
 * point at the end reads the input into one memory block and chooses a route by its leading bytes.
 * A PNG is checked chunk by chunk and a reduced copy goes to JUCE's decoder, while JPEG and GIF
 * are decoded here through libjpeg and giflib. All three routes apply the same size limits before
 * pixel memory is allocated, and no state outlives a call.
 */
#include "engine/resources/PoolHelpers.h"

#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

namespace norvo
{
namespace
{
// The two pixel limits work together: 8192 x 8192 and 16384 x 4096 both hit 2^26 pixels exactly
// and pass, while 16384 x 16384 fails. The byte limit also keeps each length within the 32-bit
// counts zlib takes.
constexpr juce::uint32 maxImageSide = 16384;
constexpr juce::uint64 maxImagePixels = (juce::uint64) 1 << 26;
constexpr size_t maxImageFileBytes = (size_t) 256 * 1024 * 1024;

juce::uint32 readBigEndian32 (const juce::uint8* p) noexcept
{
    // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up
    // by 24 would overflow a signed int. The bytes 0, 0, 1, 0 give 256.
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

// Takes 64-bit values so that the product cannot wrap. A zero side is refused too, so later code
// may count on at least one pixel.
bool dimensionsAreSane (juce::uint64 width, juce::uint64 height) noexcept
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
    // Borrows the bytes, which must stay alive until run() returns.
    PngCheck (const juce::uint8* d, size_t n) : data (d), size (n) {}

    // Walks the chunks once, copying the kept ones as it goes, and then checks the joined image
    // data. After a failure the output holds a partial copy, so it is to be used only when the
    // result is ok.
    juce::Result run (juce::MemoryOutputStream& cleaned)
    {
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

        if (size < 8 || std::memcmp (data, signature, 8) != 0)
            return juce::Result::fail ("no PNG signature");

        cleaned.write (data, 8);
        juce::MemoryOutputStream compressed;
        bool seenHeader = false, seenPalette = false, seenData = false, seenEnd = false;
        size_t position = 8;

        while (! seenEnd)
        {
            // A chunk takes 12 bytes besides its body: length, type and checksum of 4 each. The
            // position never passes the size, so the subtraction cannot wrap.
            if (size - position < 12)
                return juce::Result::fail ("the file ends inside a chunk");

            const auto length = readBigEndian32 (data + position);

            // Written as a subtraction because adding 12 to a length near 2^32 could wrap. With 20
            // bytes left, a body of at most 8 is accepted.
            if (length > size - position - 12)
                return juce::Result::fail ("a chunk is longer than the file");

            const auto* type = data + position + 4;
            const auto* body = type + 4;

            // The checksum covers the type and the body but not the length field, and is stored
            // right after the body.
            if (::crc32 (0, type, length + 4) != readBigEndian32 (body + length))
                return juce::Result::fail ("a chunk's checksum does not match");

            const juce::String name (reinterpret_cast<const char*> (type), 4);
            bool keep = false;

            // The palette, transparency and data checks below depend on the colour type, so the
            // header has to be read before them.
            if (! seenHeader && name != "IHDR")
                return juce::Result::fail ("the header chunk is not first");

            if (name == "IHDR")
            {
                if (seenHeader || length != 13)
                    return juce::Result::fail ("the header chunk is malformed");

                if (auto r = readHeader (body); r.failed())
                    return r;

                seenHeader = keep = true;
            }
            else if (name == "PLTE")
            {
                // The palette comes once and before the image data, with three bytes per entry:
                // 768 bytes make the full 256 entries.
                if (seenPalette || seenData || length == 0 || length % 3 != 0 || length / 3 > 256)
                    return juce::Result::fail ("the palette is malformed");

                paletteSize = length / 3;
                seenPalette = keep = true;
            }
            else if (name == "tRNS")
            {
                // Grey images name one 16-bit sample and RGB images three; palette images give at
                // most one alpha byte per entry. Types 4 and 6 already carry alpha, so no length
                // fits them.
                const bool fits = (colourType == 0 && length == 2) || (colourType == 2 && length == 6)
                                  || (colourType == 3 && seenPalette && length <= paletteSize);

                if (! fits || seenData)
                    return juce::Result::fail ("the transparency chunk is malformed");

                keep = true;
            }
            else if (name == "IDAT")
            {
                if (colourType == 3 && ! seenPalette)
                    return juce::Result::fail ("a palette image has no palette");

                // Image data chunks are pieces of one zlib stream that may be split at any byte,
                // so they are joined before inflating.
                compressed.write (body, length);
                seenData = keep = true;
            }
            else if (name == "IEND")
            {
                seenEnd = keep = true;
            }
            else if ((type[0] & 0x20) == 0)
            {
                return juce::Result::fail ("an unknown critical chunk");
            }

            // Copies the chunk with its length and checksum, so nothing has to be computed again.
            if (keep)
                cleaned.write (data + position, length + 12);

            position += length + 12;
        }

        if (! seenData)
            return juce::Result::fail ("the file holds no image data");

        return checkImageData (compressed.getMemoryBlock());
    }

private:
    // Expects the 13 bytes the caller has checked for. It fills the fields that the later chunk
    // checks and checkImageData() rely on.
    juce::Result readHeader (const juce::uint8* body)
    {
        width = readBigEndian32 (body);
        height = readBigEndian32 (body + 4);
        const int bitDepth = body[8];
        colourType = body[9];
        interlaced = body[12] == 1;

        if (! dimensionsAreSane (width, height))
            return juce::Result::fail ("the image size is out of range");

        // Depths below 8 exist only for the single-channel types, and a palette index never needs
        // more than 8 bits.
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

        if (! depthFits || body[10] != 0 || body[11] != 0 || body[12] > 1)
            return juce::Result::fail ("the header holds an unsupported format");

        // Grey and palette images have one channel. RGBA at depth 8 comes to 32 bits per pixel,
        // RGB at depth 16 to 48.
        const int channels = colourType == 2 ? 3 : colourType == 4 ? 2
                                               : colourType == 6   ? 4
                                                                   : 1;
        bitsPerPixel = channels * bitDepth;
        return juce::Result::ok();
    }

    // Rounds up to whole bytes, since each row starts on a byte: 10 columns of 1 bit take 2 bytes.
    // The filter byte is not included.
    juce::uint64 rowBytes (juce::uint64 columns) const noexcept { return (columns * (juce::uint64) bitsPerPixel + 7) / 8; }

    // The inflated data must end exactly after the last row, and every row must start with a
    // known filter; the decoder underneath treats anything else as an error it cannot survive.
    juce::Result checkImageData (const juce::MemoryBlock& compressed) const
    {
        struct Pass
        {
            // The first pixel of the pass and the distance between its pixels in each direction.
            juce::uint32 x0, y0, dx, dy;
        };
        static const Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
        static const Pass plain[] = { { 0, 0, 1, 1 } };

        const auto* passes = interlaced ? adam7 : plain;
        const size_t numPasses = interlaced ? std::size (adam7) : std::size (plain);

        // Rows and row lengths (with the filter byte) of the passes that hold pixels.
        std::vector<std::pair<juce::uint64, juce::uint64>> layout;
        juce::uint64 expected = 0;

        for (size_t p = 0; p < numPasses; ++p)
        {
            const auto& pass = passes[p];
            // Counts the pixels of the pass by rounding up. A width of 5 gives pass 0 (5 + 7) / 8
            // = 1 column and pass 2 (5 + 3) / 4 = 2. The comparison first keeps the unsigned
            // subtraction from wrapping when the image ends before the pass starts.
            const juce::uint64 columns = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
            const juce::uint64 rows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;

            // A pass without pixels has no bytes in the stream at all, not even filter bytes, so
            // it must not enter the layout.
            if (columns > 0 && rows > 0)
            {
                layout.emplace_back (rows, rowBytes (columns) + 1);
                expected += rows * (rowBytes (columns) + 1);
            }
        }

        // The zeroed structure selects zlib's own allocators and gives inflateInit an empty input.
        z_stream stream {};

        if (inflateInit (&stream) != Z_OK)
            return juce::Result::fail ("the image data cannot be inflated");

        // zlib declares its input pointer without const but only reads through it.
        stream.next_in = const_cast<Bytef*> (static_cast<const Bytef*> (compressed.getData()));
        stream.avail_in = (uInt) compressed.getSize();

        // Only the filter bytes matter here, so the rows pass through one fixed window of 64 KB
        // and memory use does not grow with the image.
        std::vector<juce::uint8> chunk (65536);
        // Here nextFilter is the offset of the next row's filter byte from the start of the
        // inflated data, and produced is the offset at which the current window begins.
        juce::uint64 produced = 0, nextFilter = 0, rowInPass = 0;
        size_t pass = 0;
        int status = Z_OK;

        while (status == Z_OK)
        {
            stream.next_out = chunk.data();
            stream.avail_out = (uInt) chunk.size();
            status = inflate (&stream, Z_NO_FLUSH);
            const auto n = (juce::uint64) (chunk.size() - stream.avail_out);

            // Stops before the window is examined if zlib reports an error or the output passes
            // the expected size. A pass that yields nothing while the status stays Z_OK would
            // otherwise repeat for ever.
            if ((status != Z_OK && status != Z_STREAM_END) || produced + n > expected || (status == Z_OK && n == 0))
                break;

            // Rows may span windows, so the offset carries over. With rows of 100000 bytes the
            // second filter is at offset 100000, which is index 34464 of the second window.
            for (; pass < layout.size() && nextFilter < produced + n;)
            {
                // PNG defines the filter types 0 to 4.
                if (chunk[(size_t) (nextFilter - produced)] > 4)
                {
                    inflateEnd (&stream);
                    return juce::Result::fail ("a row has an unknown filter");
                }

                nextFilter += layout[pass].second;

                if (++rowInPass == layout[pass].first)
                {
                    rowInPass = 0;
                    ++pass;
                }
            }

            produced += n;
        }

        // The paths that leave the loop meet here to free zlib's state; the early return above
        // frees it itself.
        inflateEnd (&stream);

        if (status != Z_STREAM_END || produced != expected)
            return juce::Result::fail ("the image data is cut short or damaged");

        return juce::Result::ok();
    }

    const juce::uint8* data;
    size_t size;
    juce::uint32 width = 0, height = 0, paletteSize = 0;
    int colourType = 0, bitsPerPixel = 0;
    bool interlaced = false;
};

// JPEG is decoded here rather than by the dependency, whose error handler returns into the
// library after a fatal error. This one jumps out and reports the image as unreadable.
struct JpegErrors
{
    // Must stay the first member: onJpegError() receives a pointer to it and casts that to the
    // whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return. The jump lands at the setjmp in
// readJpegPixels(), which then sees 1 instead of 0.
[[noreturn]] void onJpegError (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

// Replaces the default handler, which prints messages to stderr.
void ignoreJpegMessage (j_common_ptr) {}

// Everything with a destructor lives outside the part that may be jumped out of.
bool readJpegPixels (const juce::uint8* data, size_t size, std::vector<juce::uint8>& pixels, juce::uint32& width,
                     juce::uint32& height, juce::String& error)
{
    // Zeroed so that destroying it is harmless even if the error comes while it is still being
    // created.
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = onJpegError;
    errors.manager.output_message = ignoreJpegMessage;

    // Has to be set before the first library call that can fail, as each of them may jump back
    // here.
    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        error = "the JPEG data is damaged";
        return false;
    }

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, data, (unsigned long) size);
    jpeg_read_header (&info, TRUE);

    if (! dimensionsAreSane (info.image_width, info.image_height))
    {
        jpeg_destroy_decompress (&info);
        error = "the image size is out of range";
        return false;
    }

    // Reading the header chooses a default colour space, so this comes after it, and before
    // decompression starts. Data that libjpeg cannot convert to RGB ends in the error handler.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);
    width = info.output_width;
    height = info.output_height;
    // Three bytes per pixel, at most 201326592 bytes under the pixel limit.
    pixels.resize ((size_t) width * height * 3);

    while (info.output_scanline < info.output_height)
    {
        // The library advances output_scanline itself, so the row address is worked out afresh for
        // each call.
        JSAMPROW row = pixels.data() + (size_t) info.output_scanline * width * 3;
        jpeg_read_scanlines (&info, &row, 1);
    }

    jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return true;
}

// Owns the pixel vector, so a jump inside readJpegPixels() skips no destructor and the memory is
// still released here.
juce::Image decodeJpeg (const juce::uint8* data, size_t size, juce::String& error)
{
    std::vector<juce::uint8> pixels;
    juce::uint32 width = 0, height = 0;

    if (! readJpegPixels (data, size, pixels, width, height, error))
        return {};

    // Not cleared, since the loops below write every pixel.
    juce::Image image (juce::Image::RGB, (int) width, (int) height, false);
    const juce::Image::BitmapData target (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < (int) height; ++y)
    {
        const auto* source = pixels.data() + (size_t) y * width * 3;

        for (int x = 0; x < (int) width; ++x, source += 3)
            target.setPixelColour (x, y, juce::Colour (source[0], source[1], source[2]));
    }

    return image;
}

// GIF goes through the library's record reader rather than the dependency's decoder, which
// reads past its buffers on a damaged file. The library checks the data stream; the sizes,
// the frame's place and every colour index are checked here. Only the first frame is read.
struct GifSource
{
    // The bytes are borrowed; position never passes size.
    const juce::uint8* data;
    size_t size;
    size_t position = 0;
};

// Called by giflib whenever it needs input. It copies what is left at most: with 10 bytes left and
// 16 wanted it returns 10, and the library takes the short count as a read error.
int readGifBytes (GifFileType* gif, GifByteType* target, int wanted)
{
    auto& source = *static_cast<GifSource*> (gif->UserData);
    const auto n = juce::jmin ((size_t) juce::jmax (0, wanted), source.size - source.position);
    std::memcpy (target, source.data + source.position, n);
    source.position += n;
    return (int) n;
}

// Lets a unique_ptr close the decoder on each way out of readGif(). The closing status is dropped
// because nothing depends on it any more.
struct GifCloser
{
    void operator() (GifFileType* gif) const
    {
        int status = 0;
        DGifCloseFile (gif, &status);
    }
};

bool isGif (const juce::uint8* bytes, size_t size) noexcept
{
    return size >= 6 && (std::memcmp (bytes, "GIF87a", 6) == 0 || std::memcmp (bytes, "GIF89a", 6) == 0);
}

// Expects the frame's descriptor to have just been read, so that the next data in the stream are
// its pixel lines. The caller has already checked the picture's size.
juce::Result readGifFrame (GifFileType& gif, int transparentIndex, juce::Image& image)
{
    const auto& frame = gif.Image;
    // A frame's own palette takes the place of the one shared by the whole file.
    const auto* palette = frame.ColorMap != nullptr ? frame.ColorMap : gif.SColorMap;

    if (palette == nullptr || palette->Colors == nullptr)
        return juce::Result::fail ("the GIF has no palette");

    // Keeps each pixel write below inside the picture. A frame at left 90 with width 20 would
    // reach 110 and is refused in a picture 100 wide. The sums use 64 bits so they cannot
    // overflow.
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0
        || (juce::int64) frame.Left + frame.Width > gif.SWidth || (juce::int64) frame.Top + frame.Height > gif.SHeight)
        return juce::Result::fail ("a GIF frame lies outside its picture");

    // Starts fully transparent, which is what the area outside the frame and the skipped pixels
    // keep.
    juce::Image picture (juce::Image::ARGB, gif.SWidth, gif.SHeight, true);
    const juce::Image::BitmapData target (picture, juce::Image::BitmapData::writeOnly);
    std::vector<GifPixelType> row ((size_t) frame.Width);

    // An interlaced frame stores every eighth row from 0, then from 4, every fourth from 2 and
    // every second from 1.
    static const int firstRows[] = { 0, 4, 2, 1 }, rowSteps[] = { 8, 8, 4, 2 };
    const int passes = frame.Interlace ? 4 : 1;

    for (int pass = 0; pass < passes; ++pass)
    {
        // For an interlaced frame of 10 lines the passes cover 0 and 8, then 4, then 2 and 6, then
        // the five odd lines, so each line is written once.
        for (int y = frame.Interlace ? firstRows[pass] : 0; y < frame.Height; y += frame.Interlace ? rowSteps[pass] : 1)
        {
            if (DGifGetLine (&gif, row.data(), frame.Width) == GIF_ERROR)
                return juce::Result::fail ("the GIF data is damaged");

            for (int x = 0; x < frame.Width; ++x)
            {
                const int index = row[(size_t) x];

                // Tested before the range check, so a transparent index beyond the palette is
                // allowed. The value -1, meaning none, matches no index.
                if (index == transparentIndex)
                    continue;

                if (index >= palette->ColorCount)
                    return juce::Result::fail ("a GIF pixel names a colour its palette lacks");

                const auto& c = palette->Colors[index];
                target.setPixelColour (frame.Left + x, frame.Top + y, juce::Colour (c.Red, c.Green, c.Blue));
            }
        }
    }

    // Handed over only after the last line, so a failure part way leaves the caller's image as it
    // was.
    image = picture;
    return juce::Result::ok();
}

juce::Result readGif (const juce::uint8* data, size_t size, juce::Image& image)
{
    // Declared before the decoder because giflib keeps a pointer to it until it is closed.
    GifSource source { data, size };
    int status = 0;
    std::unique_ptr<GifFileType, GifCloser> gif (DGifOpen (&source, readGifBytes, &status));
    const auto damaged = juce::Result::fail ("the GIF data is damaged");

    if (gif == nullptr)
        return damaged;

    // Negative sizes are raised to 0 first, which the check refuses; converted directly they would
    // become huge unsigned values.
    if (! dimensionsAreSane ((juce::uint64) juce::jmax (0, gif->SWidth), (juce::uint64) juce::jmax (0, gif->SHeight)))
        return juce::Result::fail ("the image size is out of range");

    int transparentIndex = -1;

    // Walks the records up to the first image. Extensions are read past, and the transparent index
    // found in one is kept for the frame.
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;

        if (DGifGetRecordType (gif.get(), &type) == GIF_ERROR)
            return damaged;

        if (type == TERMINATE_RECORD_TYPE)
            return juce::Result::fail ("the GIF has no picture");

        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc (gif.get()) == GIF_ERROR ? damaged : readGifFrame (*gif, transparentIndex, image);

        if (type != EXTENSION_RECORD_TYPE)
            return damaged;

        int code = 0;
        GifByteType* block = nullptr;

        if (DGifGetExtension (gif.get(), &code, &block) == GIF_ERROR)
            return damaged;

        // The control block before the frame names its transparent colour (byte 0 is the
        // block's length).
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
            transparentIndex = block[4];

        // The remaining blocks of the extension must be consumed, or the next record type would be
        // read from the middle of it.
        while (block != nullptr)
            if (DGifGetExtensionNext (gif.get(), &block) == GIF_ERROR)
                return damaged;
    }
}

// Turns both a null result and an exception into a null image with a reason, so callers have one
// failure to test for.
juce::Image decodeWith (juce::ImageFileFormat& format, const void* data, size_t size, juce::String& error)
{
    try
    {
        juce::MemoryInputStream in (data, size, false);
        auto image = format.decodeImage (in);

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

// The reason is written only on failure and is not cleared on success, so the returned image is
// what tells the two apart.
juce::Image PoolHelpers::decodeImage (juce::InputStream& input, juce::String& error)
{
    const auto left = input.getNumBytesRemaining();

    if (left > (juce::int64) maxImageFileBytes)
    {
        error = "the file is too large";
        return {};
    }

    juce::MemoryBlock block;
    // A stream of unknown length reports a negative count, and then the read itself is capped at
    // the limit.
    input.readIntoMemoryBlock (block, left >= 0 ? (ssize_t) left : (ssize_t) maxImageFileBytes);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    // Two bytes are enough to choose the route; PngCheck compares the full signature and gives the
    // more precise reason.
    if (size >= 8 && bytes[0] == 0x89 && bytes[1] == 'P')
    {
        juce::MemoryOutputStream cleaned;

        if (auto r = PngCheck (bytes, size).run (cleaned); r.failed())
        {
            error = r.getErrorMessage();
            return {};
        }

        // The decoder receives the reduced copy, not the original bytes.
        juce::PNGImageFormat png;
        return decodeWith (png, cleaned.getData(), cleaned.getDataSize(), error);
    }

    // The bytes 0xff 0xd8 are the start marker of a JPEG stream.
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return decodeJpeg (bytes, size, error);

    if (isGif (bytes, size))
    {
        juce::Image image;

        if (auto r = readGif (bytes, size, image); r.failed())
            error = r.getErrorMessage();

        return image;
    }

    error = "not a PNG, JPEG or GIF image";
    return {};
}
} // namespace norvo
