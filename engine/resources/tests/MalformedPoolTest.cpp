/*
 * Builds small images, pool files and MIDI files in memory, damages them in chosen or random ways,
 * and checks that the pool code decodes them or refuses them with an error. The fixed cases pair
 * one kind of damage with the error text expected for it, so the order of the decoder's checks
 * matters. The mutated cases ask only that an input yields a result or a message. Pool files are
 * put together by the fixture and restored through the image pool's data provider, while single
 * images go through decode.
 */
#include "engine/resources/tests/PoolTestSupport.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/resources/PoolKeys.h"
#include "tests/support/Mutator.h"

#include <gif_lib.h>
#include <zlib.h>

namespace
{
using namespace norvo;
using brindle::test::PoolFixture;

juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock gifBytes()
{
    static const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
                                       0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b };
    return juce::MemoryBlock (gif, sizeof (gif));
}

// A GIF written by the library's encoder: a picture of the screen size with one frame at
// (left, top), colours from a palette of four, index 3 transparent.
struct GifPicture
{
    int screenWidth, screenHeight, left, top, width, height;
    // Palette indices row by row, width * height of them. gifOf reads that many without checking,
    // so a shorter list would be read past its end.
    std::vector<GifPixelType> indices;
    bool interlaced = false;
};

// Output callback for EGifOpen, whose first argument comes back here as UserData. The library
// takes a return value other than n as a failed write.
int writeGifBytes (GifFileType* gif, const GifByteType* bytes, int n)
{
    static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (bytes, (size_t) n);
    return n;
}

juce::MemoryBlock gifOf (const GifPicture& p)
{
    juce::MemoryOutputStream out;
    int status = 0;
    auto* gif = EGifOpen (&out, writeGifBytes, &status);
    const GifColorType colours[] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 0, 0, 0 } };
    // The library makes colour maps only for a power of two entries. The screen descriptor takes
    // its own copy, so this one is freed separately at the end.
    auto* palette = GifMakeMapObject (4, colours);
    // The version has to be set before the screen descriptor, because that call writes the
    // signature.
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, p.screenWidth, p.screenHeight, 2, 0, palette);

    GraphicsControlBlock control {};
    control.TransparentColor = 3;
    GifByteType extension[4];
    // A graphics control block applies to the image that follows it, so it goes out before the
    // image descriptor.
    EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int) EGifGCBToExtension (&control, extension), extension);
    EGifPutImageDesc (gif, p.left, p.top, p.width, p.height, p.interlaced, nullptr);

    // An interlaced frame stores every eighth row from 0, then from 4, every fourth from 2 and
    // every second from 1.
    std::vector<int> order;
    // Collects the rows in the order they are stored. For three interlaced rows this gives 0, 2,
    // 1; without interlacing the first pass has step 1, covers all the rows, and the loop stops
    // after it.
    for (const auto& [first, step] : { std::pair { 0, p.interlaced ? 8 : 1 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
    {
        for (int y = first; y < p.height; y += step)
            order.push_back (y);

        if (! p.interlaced)
            break;
    }

    // The encoder masks the line it is given in place.
    auto indices = p.indices;

    for (auto y : order)
        EGifPutLine (gif, indices.data() + y * p.width, p.width);

    // Closing writes the trailer and frees the encoder, so the stream holds a complete GIF only
    // after this call.
    EGifCloseFile (gif, &status);
    GifFreeMapObject (palette);
    return out.getMemoryBlock();
}

juce::Image testImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.setPixelAt (1, 1, juce::Colours::red);
    return image;
}

juce::uint32 bigEndian (const juce::MemoryBlock& b, size_t at)
{
    // The cast to unsigned comes before the shift, since a first byte of 0x80 or more shifted by
    // 24 would not fit a signed int. The caller must leave four readable bytes at the offset.
    const auto* p = static_cast<const juce::uint8*> (b.getData()) + at;
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

void putBigEndian (juce::MemoryBlock& b, size_t at, juce::uint32 v)
{
    auto* p = static_cast<juce::uint8*> (b.getData()) + at;
    for (int i = 0; i < 4; ++i)
        p[i] = (juce::uint8) (v >> (24 - 8 * i));
}

// Gives every chunk of a PNG its right checksum again, so a change reaches the checks behind it.
void fixChecksums (juce::MemoryBlock& png)
{
    // Chunks start after the 8 byte signature and take 12 bytes besides their data: length, type
    // and checksum. A header chunk at 8 with 13 data bytes has its checksum at 29, and the next
    // chunk starts at 33.
    for (size_t at = 8; at + 12 <= png.getSize();)
    {
        const auto length = bigEndian (png, at);

        // A damaged length can point past the end. The walk stops there and leaves the rest as it
        // is, so the checksum is never written outside the block.
        if (at + 12 + length > png.getSize())
            break;

        const auto* type = static_cast<const juce::uint8*> (png.getData()) + at + 4;
        // The checksum covers the type and the data but not the length field, hence length + 4
        // bytes from the type on.
        putBigEndian (png, at + 8 + length, (juce::uint32)::crc32 (0, type, length + 4));
        at += 12 + length;
    }
}

// The offset of the first chunk of the type, its data starting 8 bytes later.
size_t findChunk (const juce::MemoryBlock& png, const char* type)
{
    for (size_t at = 8; at + 12 <= png.getSize(); at += 12 + bigEndian (png, at))
        if (std::memcmp (static_cast<const char*> (png.getData()) + at + 4, type, 4) == 0)
            return at;

    // Zero can stand for "not found" because no chunk starts before offset 8.
    return 0;
}

juce::Image decode (const juce::MemoryBlock& bytes, juce::String& error)
{
    // The stream only refers to the bytes, which outlive it here. Clearing the error first means
    // that any text found afterwards came from this call.
    juce::MemoryInputStream in (bytes, false);
    error = {};
    return PoolHelpers::decodeImage (in, error);
}
} // namespace

TEST (MalformedImages, DamagedImagesAreRefusedBeforeAnyDecoderSeesThem)
{
    const auto png = pngOf (testImage (4, 3));

    // Applies one change to a fresh copy, so the cases don't build on each other. With fix the
    // checksums are made right again and a later check has to catch the change; without it the
    // stale checksum or the bad length is what gets caught.
    auto changed = [&png] (const std::function<void (juce::MemoryBlock&)>& change, bool fix) {
        auto copy = png;
        change (copy);
        if (fix)
            fixChecksums (copy);
        return copy;
    };

    auto byteAt = [] (juce::MemoryBlock& b, size_t at) -> juce::uint8& { return static_cast<juce::uint8*> (b.getData())[at]; };
    // From the start of the header chunk, the width is at 8, the height at 12, the bit depth at 16
    // and the colour type at 17. In the data chunk the first two data bytes are the zlib header,
    // so offset 10 is the first byte behind it.
    const auto header = findChunk (png, "IHDR"), data = findChunk (png, "IDAT");

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* error;
    };

    const Case cases[] = {
        { "a flipped pixel byte", changed ([&] (auto& b) { byteAt (b, data + 10) ^= 0x40; }, false), "checksum does not match" },
        { "a width of 2^31", changed ([&] (auto& b) { putBigEndian (b, header + 8, 0x80000000u); }, true), "size is out of range" },
        { "a colour type of 5", changed ([&] (auto& b) { byteAt (b, header + 17) = 5; }, true), "unsupported format" },
        { "a height that needs more rows", changed ([&] (auto& b) { putBigEndian (b, header + 12, 300); }, true), "cut short or damaged" },
        { "cut inside the data", juce::MemoryBlock (png.getData(), data + 20), "longer than the file" },
        { "a chunk longer than the file", changed ([&] (auto& b) { putBigEndian (b, data, 0x7fffffffu); }, false), "longer than the file" },
        { "a palette image without a palette", changed ([&] (auto& b) { byteAt(b, header + 17) = 3; byteAt(b, header + 16) = 8; }, true), "has no palette" },
        { "no image format", juce::MemoryBlock ("plain text here", 15), "not a PNG, JPEG or GIF image" },
        { "a JPEG cut in its header", juce::MemoryBlock (jpegOf (testImage (8, 8)).getData(), 40), "the JPEG data is damaged" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_TRUE (decode (c.bytes, error).isNull()) << c.what;
        EXPECT_TRUE (error.contains (c.error) && error.isNotEmpty()) << c.what << ": " << error;
    }

    // The undamaged images must still decode, otherwise a decoder that refuses everything would
    // pass the cases above.
    for (const auto& good : { png, jpegOf (testImage (8, 8)) })
    {
        juce::String error;
        EXPECT_TRUE (decode (good, error).isValid()) << error;
    }
}

TEST (MalformedImages, AGifDecodesItsFirstFrameOverTheScreenAndADamagedOneIsRefused)
{
    // 4 x 3 screen, a 3 x 2 frame at (1, 1): red green blue / transparent red green
    const GifPicture picture { 4, 3, 1, 1, 3, 2, { 0, 1, 2, 3, 0, 1 } };
    // With two rows the interlaced order is still 0, 1, so this variant checks that the flag is
    // accepted, not that rows are reordered.
    auto interlaced = picture;
    interlaced.interlaced = true;

    for (const auto& bytes : { gifOf (picture), gifOf (interlaced) })
    {
        juce::String error;
        const auto image = decode (bytes, error);
        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_EQ (image.getWidth(), 4);
        EXPECT_EQ (image.getHeight(), 3);

        // Pixels outside the frame and those with the transparent index both come out as 0. The
        // pixel at (2, 2) is row 1, column 1 of the frame, so it takes indices[4], which is 0 and
        // therefore red.
        const std::pair<juce::Point<int>, juce::uint32> pixels[] = {
            { { 0, 0 }, 0u },
            { { 1, 1 }, 0xffff0000u },
            { { 2, 1 }, 0xff00ff00u },
            { { 3, 1 }, 0xff0000ffu },
            { { 1, 2 }, 0u },
            { { 2, 2 }, 0xffff0000u },
            { { 3, 2 }, 0xff00ff00u },
            { { 0, 2 }, 0u },
        };

        for (const auto& [at, argb] : pixels)
            EXPECT_EQ (image.getPixelAt (at.x, at.y).getARGB(), argb) << at.toString();
    }

    const auto good = gifOf (picture);
    const auto cut = [&good] (size_t n) { return juce::MemoryBlock (good.getData(), juce::jmin (n, good.getSize())); };
    // Overwrites bytes in a copy without changing its size. Offsets count 13 bytes of signature
    // and screen, 12 of palette and 8 of graphics control; the image separator is then at 33 and
    // the frame's left edge at 34. Writing 2 there makes the 3 wide frame end at 5 on a screen of
    // 4.
    auto patched = [&good] (size_t at, std::initializer_list<juce::uint8> bytes) {
        auto copy = good;
        std::memcpy (static_cast<juce::uint8*> (copy.getData()) + at, bytes.begin(), bytes.size());
        return copy;
    };

    // The frame is a single pixel, so the file stays tiny and only the declared screen width is
    // out of range.
    const GifPicture huge { 20000, 2, 0, 0, 1, 1, { 0 } };
    const auto bytesOf = [] (std::initializer_list<juce::uint8> bytes) { return juce::MemoryBlock (bytes.begin(), bytes.size()); };

    // 1 x 1 pictures written by hand, for what the encoder will not write: the pixel is index 3
    // of a palette of two, and one has no palette at all.
    auto offPalette = gifBytes();
    // Offset 39 is the first byte of pixel data: 13 for signature and screen, 6 for the palette, 8
    // for graphics control, 10 for the image descriptor, then the code size and the block length.
    static_cast<juce::uint8*> (offPalette.getData())[39] = 0x5c;
    const auto noPalette = bytesOf ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b });

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* error;
    };

    // Here the whole message has to match, unlike the PNG cases, which look for a part of it. The
    // file with only a trailer has no palette either, yet the absent picture is what must be
    // reported.
    const Case cases[] = {
        { "cut in the signature", cut (5), "not a PNG, JPEG or GIF image" },
        { "cut in the screen", cut (9), "the GIF data is damaged" },
        { "cut in the palette", cut (16), "the GIF data is damaged" },
        { "cut in the pixels", cut (good.getSize() - 6), "the GIF data is damaged" },
        { "cut before any frame", cut (13 + 12 + 8), "the GIF data is damaged" },
        { "a screen wider than any image", gifOf (huge), "the image size is out of range" },
        { "a frame outside the screen", patched (13 + 12 + 8 + 1, { 2, 0 }), "a GIF frame lies outside its picture" },
        { "a pixel outside the palette", offPalette, "a GIF pixel names a colour its palette lacks" },
        { "no palette anywhere", noPalette, "the GIF has no palette" },
        { "garbage after the palette", patched (13 + 12, { 'x', 'y', 'z', 'z', 'y' }), "the GIF data is damaged" },
        { "only a trailer", bytesOf ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3b }), "the GIF has no picture" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_TRUE (decode (c.bytes, error).isNull()) << c.what;
        EXPECT_EQ (error, c.error) << c.what;
    }
}

TEST (MalformedImages, MutatedImagesDecodeOrAreRefused)
{
    const juce::MemoryBlock seeds[] = { pngOf (testImage (9, 7)), jpegOf (testImage (16, 9)), gifBytes(),
                                        gifOf ({ 5, 4, 1, 0, 4, 3, { 0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1 }, true }) };
    brindle::test::Mutator mutator (50);

    for (int i = brindle::test::fuzzIterations (4000); --i >= 0;)
    {
        // The seeds take turns, so the PNG comes up whenever i is a multiple of 4. Of those, i = 8
        // gets its checksums back and i = 12 keeps the stale ones, which exercises the checksum
        // test too.
        auto bytes = mutator.mutate (seeds[i % 4]);

        // Half the PNGs get their checksums back, so the mutation reaches the header and the rows.
        if (i % 8 == 0)
            fixChecksums (bytes);

        juce::String error;
        const auto image = decode (bytes, error);
        EXPECT_TRUE (image.isValid() || error.isNotEmpty());
    }
}

class MalformedPoolFiles : public PoolFixture
{
protected:
    // A pool file: the metadata size, the compressed metadata, then the data.
    static juce::MemoryBlock poolFile (const juce::MemoryBlock& metadata, const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream out;
        // This is the size of the compressed metadata, not of the expanded tree, so the data
        // begins at 8 plus this value. Chunk positions in the metadata are counted from there, the
        // first image starting at 0.
        out.writeInt64 ((juce::int64) metadata.getSize());
        out.write (metadata.getData(), metadata.getSize());
        out.write (data.getData(), data.getSize());
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock compressed (const juce::MemoryBlock& bytes)
    {
        juce::MemoryBlock frame;
        // A failed expectation doesn't stop the test, so the frame is returned either way.
        EXPECT_TRUE (zstd::DefaultCompressor().compress (bytes, frame).wasOk());
        return frame;
    }

    static juce::MemoryBlock treeBytes (const juce::ValueTree& v)
    {
        juce::MemoryOutputStream out;
        v.writeToStream (out);
        return out.getMemoryBlock();
    }
};

TEST_F (MalformedPoolFiles, HugeCountsAndOffsetsAreRefused)
{
    auto& provider = pools().getImagePool().getDataProvider();

    // The metadata asks for 2^31 children.
    const juce::uint8 manyChildren[] = { 'P', 'o', 'o', 'l', 'D', 'a', 't', 'a', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };
    // The stream keeps its own copy because the pool file is a temporary that is gone after this
    // statement. The tree in it is only a type name, an empty property list and a child count with
    // no child behind it, so the count has to be refused without being trusted for a loop or an
    // allocation.
    const auto refused = provider.restorePool (new juce::MemoryInputStream (
        poolFile (compressed (juce::MemoryBlock (manyChildren, sizeof (manyChildren))), {}), true));
    EXPECT_TRUE (refused.getErrorMessage().startsWith ("The pool metadata cannot be expanded")) << refused.getErrorMessage();

    // A chunk that starts near 2^63 is no chunk of this file.
    juce::ValueTree metadata (PoolKeys::PoolData);
    // The start lies below the end and the chunk is just 15 bytes long, so a check of order or
    // length alone would let it pass. The start is 2^63 - 16, and adding a base offset of 16 or
    // more would overflow a signed 64 bit value.
    metadata.appendChild (juce::ValueTree (PoolKeys::Item)
                              .setProperty (PoolKeys::ID, "far", nullptr)
                              .setProperty (PoolKeys::ChunkStart, (juce::int64) 0x7ffffffffffffff0LL, nullptr)
                              .setProperty (PoolKeys::ChunkEnd, (juce::int64) 0x7fffffffffffffffLL, nullptr),
                          nullptr);
    const auto file = poolFile (compressed (treeBytes (metadata)), pngOf (testImage (4, 4)));
    // Restoring succeeds even with the bad chunk; it is refused only when a stream for that item
    // is asked for.
    ASSERT_TRUE (provider.restorePool (new juce::MemoryInputStream (file, true)).wasOk());
    EXPECT_EQ (provider.createInputStream ("far"), nullptr);
}

TEST_F (MalformedPoolFiles, MutatedPoolFilesRestoreOrFailCleanly)
{
    const auto png = pngOf (testImage (6, 5));
    juce::ValueTree metadata (PoolKeys::PoolData);

    // The end is exclusive: image0 covers 0 up to the PNG's size and image1 starts exactly where
    // it stops, matching the two copies joined below.
    for (int i = 0; i < 2; ++i)
        metadata.appendChild (juce::ValueTree (PoolKeys::Item)
                                  .setProperty (PoolKeys::ID, "image" + juce::String (i), nullptr)
                                  .setProperty (PoolKeys::ChunkStart, (juce::int64) png.getSize() * i, nullptr)
                                  .setProperty (PoolKeys::ChunkEnd, (juce::int64) png.getSize() * (i + 1), nullptr),
                              nullptr);

    juce::MemoryBlock data (png);
    data.append (png.getData(), png.getSize());
    const auto file = poolFile (compressed (treeBytes (metadata)), data);
    auto& provider = pools().getImagePool().getDataProvider();
    brindle::test::Mutator mutator (60);

    // One provider serves all the rounds, so each file is restored on top of whatever the previous
    // one left behind.
    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto input = mutator.mutate (file);
        const auto restored = provider.restorePool (new juce::MemoryInputStream (input.getData(), input.getSize(), true));

        if (restored.failed())
        {
            EXPECT_TRUE (restored.getErrorMessage().isNotEmpty());
            continue;
        }

        for (const auto* id : { "image0", "image1" })
        {
            juce::Image image;
            // The outcome isn't checked, since a mutation may have hit the pixels, an ID or a
            // chunk position. createInputStream can give nullptr, as the test above expects for a
            // bad chunk, and that goes straight into readImage.
            provider.getCompressor().readImage (provider.createInputStream (id), image);
        }
    }
}

namespace
{
juce::MemoryBlock midiFileBytes()
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    // The writer closes the track with an end of track event when the sequence has none, which is
    // why two added notes read back as three events.
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

int numMidiEvents (const juce::MidiFile& file)
{
    int n = 0;

    for (int t = 0; t < file.getNumTracks(); ++t)
        n += file.getTrack (t)->getNumEvents();

    return n;
}
} // namespace

// The reader of the dependency drops a cut track without a word; the pool reports it and keeps
// no half of it, from a file as from its own embedded chunk.
TEST_F (MalformedPoolFiles, AMidiFileCutShortIsReportedAndLeftEmpty)
{
    const auto whole = midiFileBytes();
    // The last three bytes are exactly the end of track event. Both notes are still complete in
    // the cut file, so the expected count of 0 shows that they are dropped on purpose and not just
    // unreadable.
    juce::MemoryBlock cut (whole.getData(), whole.getSize() - 3);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int events;
        const char* problem;
    };

    const Case cases[] = { { "whole.mid", whole, 3, "" },
                           { "cut.mid", cut, 0, "cut.mid is not a readable MIDI file: the MIDI file is truncated" },
                           { "text.mid", juce::MemoryBlock ("no MIDI file at all", 19), 0, "text.mid is not a readable MIDI file: not a standard MIDI file" } };

    auto& pool = pools().getMidiFilePool();

    for (const auto& c : cases)
    {
        const auto file = root.getChildFile ("MidiFiles").getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // The log keeps growing over the cases, so its size is noted to tell a new line from one
        // left by an earlier file.
        const auto before = host.getLog().size();

        const auto entry = pool.loadFromReference (PoolHelpers::Reference (host, file.getFullPathName(), FileHandlerBase::MidiFiles),
                                                   PoolHelpers::FindOrLoadStrong);
        // An unreadable file still gives an entry, only one with no events in it.
        ASSERT_NE (entry.get(), nullptr) << c.name;
        EXPECT_EQ (numMidiEvents (entry.get()->data.getData()), c.events) << c.name;

        const auto log = host.getLog();
        // No new line counts as an empty text, which is what the intact file expects. The message
        // starts with the full path, so the comparison uses only what follows the last slash,
        // beginning with the file name.
        const auto line = log.size() > before ? log[log.size() - 1] : juce::String();
        EXPECT_EQ (line.fromLastOccurrenceOf ("/", false, false), juce::String (c.problem)) << c.name;

        MidiFileReference embedded;
        // The same bytes now go straight to the compressor, as an embedded chunk would, and must
        // give the same count.
        pool.getDataProvider().getCompressor().readMidiFile (new juce::MemoryInputStream (c.bytes, true), embedded);
        EXPECT_EQ (numMidiEvents (embedded.getData()), c.events) << c.name;
    }
}

TEST (PoolFigures, ByteFiguresOfLongBuffersStopAtTheIntRange)
{
    struct Case
    {
        int rows, columns, figure;
    };

    // The figure is rows * columns * 4, held at the largest int. 2 * 268435456 * 4 is 2^31, just
    // one too many, while 23170 squared times 4 is 2147395600 and still fits; 23171 squared times
    // 4 is 2147580964 and doesn't. The case with 16 rows goes far beyond 32 bits, so a product
    // that wraps would show up.
    const Case cases[] = { { 2, 44100, 352800 },
                           { 0, 1000, 0 },
                           { 2, 268435456, std::numeric_limits<int>::max() },
                           { 16, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
                           { 23170, 23170, 2147395600 },
                           { 23171, 23171, std::numeric_limits<int>::max() } };

    for (const auto& c : cases)
        EXPECT_EQ (PoolHelpers::getByteFigure (c.rows, c.columns), c.figure) << c.rows << " x " << c.columns;
}
