/*
 * Writes a dialog description and the state's assets as one stream of markers and zstd blocks, and
 * reads such a stream back. Writing goes through BlockCompressor and writeBlock(): a size, then a
 * frame. Reading mirrors it with readMarker(), readFrame() and expandFrame(), so the order of
 * fields in write() and in read() with readAsset() has to change together. Each step reports its
 * outcome, and the first failure ends the whole call. Asset bytes stay compressed when read, while
 * their headers are expanded and parsed.
 */
#include "ui/dialogs/core/DataFile.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/CheckedJson.h"
#include "base/TextValidation.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/dialogs/core/DialogDescription.h"

namespace norvo::multipage
{
namespace D = DialogKeys;

namespace
{
// No block of a dialog expands past this: a damaged frame header cannot ask for more.
constexpr juce::uint64 maxExpandedSize = (juce::uint64) 1 << 31;

// One context serves all blocks of a file, which saves setting one up per block; it belongs to
// this object, hence no copies.
class BlockCompressor
{
public:
    explicit BlockCompressor (int l) : level (l), context (ZSTD_createCCtx()) {}
    ~BlockCompressor() { ZSTD_freeCCtx (context); }

    juce::Result compress (const juce::MemoryBlock& source, juce::MemoryBlock& frame)
    {
        if (context == nullptr)
            return juce::Result::fail ("no compression context");

        // Every frame carries its checksum: a damaged block then fails to expand instead of
        // giving other bytes.
        ZSTD_CCtx_reset (context, ZSTD_reset_session_and_parameters);

        // The reset also clears the parameters, so both are set again for each frame.
        if (ZSTD_isError (ZSTD_CCtx_setParameter (context, ZSTD_c_compressionLevel, level))
            || ZSTD_isError (ZSTD_CCtx_setParameter (context, ZSTD_c_checksumFlag, 1)))
            return juce::Result::fail ("the compression level " + juce::String (level) + " was refused");

        // Room for the worst case first, since ZSTD_compress2() fails when the frame doesn't fit;
        // setSize() below then trims the block to the bytes written.
        frame.setSize (ZSTD_compressBound (source.getSize()), false);
        const auto size = ZSTD_compress2 (context, frame.getData(), frame.getSize(), source.getData(), source.getSize());

        if (ZSTD_isError (size))
            return juce::Result::fail (ZSTD_getErrorName (size));

        frame.setSize (size);
        return juce::Result::ok();
    }

private:
    const int level;
    ZSTD_CCtx* context;

    JUCE_DECLARE_NON_COPYABLE (BlockCompressor)
};

juce::MemoryBlock jsonBytes (const juce::var& v)
{
    const auto text = juce::JSON::toString (v, false, 15);
    // The terminating zero is part of the block.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() + 1 };
}

// The size goes first so that readFrame() knows how much to take: a frame of 20 bytes uses 28 in
// the stream.
bool writeBlock (juce::OutputStream& out, const juce::MemoryBlock& frame)
{
    return out.writeInt64 ((juce::int64) frame.getSize()) && out.write (frame.getData(), frame.getSize());
}

juce::Result readMarker (juce::InputStream& in, int expected, const char* what)
{
    // The remaining bytes are tested first, because readInt() gives 0 at the end of a stream
    // instead of reporting it.
    if (in.getNumBytesRemaining() < 4 || in.readInt() != expected)
        return juce::Result::fail (juce::String ("The data file is damaged: expected the ") + what);

    return juce::Result::ok();
}

juce::Result readFrame (juce::InputStream& in, juce::MemoryBlock& frame, const juce::String& what)
{
    if (in.getNumBytesRemaining() < 8)
        return juce::Result::fail ("The data file ends inside " + what);

    // A size of 500 with 300 bytes left is refused below, and so is 0, as even empty content gives
    // a frame with bytes in it.
    const auto numBytes = in.readInt64();

    // Checked against what the stream holds before anything is allocated for it.
    if (numBytes <= 0 || numBytes > in.getNumBytesRemaining())
        return juce::Result::fail ("The data file is damaged: " + what + " claims " + juce::String (numBytes) + " bytes");

    frame.setSize ((size_t) numBytes);

    if (in.read (frame.getData(), (int) numBytes) != (int) numBytes)
        return juce::Result::fail ("The data file ends inside " + what);

    return juce::Result::ok();
}

// The size the frame claims is tested before anything is expanded, and exactly 2147483648 bytes
// still pass. getContentSize() reports trouble by throwing a juce::String, which becomes a failed
// result here.
juce::Result expandFrame (const juce::MemoryBlock& frame, juce::MemoryBlock& content, const juce::String& what)
{
    try
    {
        if (zstd::getContentSize (frame.getData(), frame.getSize()) > maxExpandedSize)
            return juce::Result::fail (what + " is too large");
    }
    catch (const juce::String& message)
    {
        return juce::Result::fail (what + " does not expand: " + message);
    }

    zstd::DefaultCompressor compressor;

    if (auto r = compressor.expand (frame, content); r.failed())
        return juce::Result::fail (what + " does not expand: " + r.getErrorMessage());

    return juce::Result::ok();
}

// Takes what follows the assetStart marker, which read() has already consumed. Header and data
// both have to expand and the closing marker has to match, or the whole read ends.
juce::Result readAsset (juce::InputStream& in, juce::var& entry)
{
    juce::MemoryBlock headerFrame, header, dataFrame, probe;

    if (auto r = readFrame (in, headerFrame, "an asset header"); r.failed())
        return r;

    if (auto r = expandFrame (headerFrame, header, "An asset header"); r.failed())
        return r;

    // jsonBytes() puts a terminating zero into the block; it is no part of the JSON text and goes
    // before the UTF-8 check.
    auto numTextBytes = header.getSize();

    while (numTextBytes > 0 && header[numTextBytes - 1] == 0)
        --numTextBytes;

    const auto text = textFromBytes (header.getData(), numTextBytes);

    if (! text.has_value())
        return juce::Result::fail ("An asset header is not UTF-8 text");

    juce::String error;

    if (parseCheckedJson (*text, entry, error) != JsonFailure::none || entry.getDynamicObject() == nullptr)
        return juce::Result::fail ("An asset header is no JSON object");

    for (auto [marker, what] : { std::pair { (int) DataFile::assetHeaderEnd, "end of an asset header" },
                                 std::pair { (int) DataFile::assetDataStart, "start of an asset's data" } })
        if (auto r = readMarker (in, marker, what); r.failed())
            return r;

    if (auto r = readFrame (in, dataFrame, "the data of asset " + entry[D::ID].toString()); r.failed())
        return r;

    // The frame is checked here and kept as stored: the state expands it when it loads it.
    if (auto r = expandFrame (dataFrame, probe, "The data of asset " + entry[D::ID].toString()); r.failed())
        return r;

    entry.getDynamicObject()->setProperty (D::Data, dataFrame);
    return readMarker (in, DataFile::assetEnd, "end of an asset");
}
} // namespace

juce::Result DataFile::write (State& state, juce::OutputStream& out, int compressionLevel)
{
    const auto dialogs = state.getDialogs();
    const Dialog* dialog = nullptr;

    // Picks the first attached component that really is a Dialog; entries of another kind, or with
    // a null component, are passed over.
    for (const auto& d : dialogs)
        if ((dialog = dynamic_cast<const Dialog*> (d.getComponent())) != nullptr)
            break;

    if (dialog == nullptr)
        return juce::Result::fail ("No dialog attached");

    return write (dialog->exportAsJSON(), state, out, compressionLevel);
}

juce::Result DataFile::write (const juce::var& description, State& state, juce::OutputStream& out, int compressionLevel)
{
    // What the reader would refuse is not written.
    if (auto r = DescriptionChunk::checkParts (description); r.failed())
        return r;

    state.adoptAssets (description);

    // The values and the assets have no place in the description's block; the assets follow it.
    juce::var json (new juce::DynamicObject());

    for (const auto& p : description.getDynamicObject()->getProperties())
        if (p.name != D::GlobalState && p.name != D::Assets)
            json.getDynamicObject()->setProperty (p.name, p.value);

    // The loop above copied only the top level, and nested objects are still the caller's. Without
    // the deep copy, removeHandlers() would strip the handlers from the description in use.
    json = copyVarTree (json);
    removeHandlers (json);

    // The description is compressed before the first byte goes out, but the assets are compressed
    // one by one between writes, so a failure there leaves a partial stream.
    BlockCompressor compressor (compressionLevel);
    juce::MemoryBlock frame;

    if (auto r = compressor.compress (jsonBytes (json), frame); r.failed())
        return juce::Result::fail ("Error compressing the description: " + r.getErrorMessage());

    const auto failWriting = [] (const juce::String& what) { return juce::Result::fail ("Error writing " + what); };

    for (const int v : DescriptionChunk::fileHeader)
        if (! out.writeInt (v))
            return failWriting ("the file header");

    if (! out.writeInt (DescriptionChunk::marker))
        return failWriting ("the file header");

    if (! writeBlock (out, frame) || ! out.writeInt (descriptionEnd) || ! out.writeInt (assetListStart))
        return failWriting ("the description");

    const auto root = state.getRootDirectory();

    for (const auto& a : state.getAssets())
    {
        if (! a->isForThisSystem())
            continue;

        // Asked only of assets meant for this system, so a missing file of another system's asset
        // doesn't stop the export.
        if (a->missing)
            return juce::Result::fail ("Asset " + a->id + " is missing: its file could not be read");

        auto header = a->toJSON (root);
        header.getDynamicObject()->removeProperty (D::Filename);

        // Only the file name travels, not the folders of this machine: "/home/a/logo.png" becomes
        // "logo.png". An asset whose path is relative or whose file is gone gets no filename at
        // all.
        if (const juce::File f (juce::File::isAbsolutePath (a->filename) ? a->filename : juce::String()); f.existsAsFile())
            header.getDynamicObject()->setProperty (D::Filename, f.getFileName());

        juce::MemoryBlock headerFrame, dataFrame;

        if (auto r = compressor.compress (jsonBytes (header), headerFrame); r.failed())
            return juce::Result::fail ("Error compressing asset " + a->id + ": " + r.getErrorMessage());

        if (auto r = compressor.compress (a->data, dataFrame); r.failed())
            return juce::Result::fail ("Error compressing asset " + a->id + ": " + r.getErrorMessage());

        if (! out.writeInt (assetStart) || ! writeBlock (out, headerFrame) || ! out.writeInt (assetHeaderEnd) || ! out.writeInt (assetDataStart)
            || ! writeBlock (out, dataFrame) || ! out.writeInt (assetEnd))
            return failWriting ("asset " + a->id);
    }

    if (! out.writeInt (assetListEnd))
        return failWriting ("the end of the asset list");

    out.flush();
    return juce::Result::ok();
}

juce::Result DataFile::read (juce::InputStream& in, juce::var& description)
{
    // Filled and completed on the side: the caller's description changes only in the last step,
    // after everything was read.
    juce::var parsed;

    if (auto r = DescriptionChunk::read (in, parsed); r.failed())
        return r;

    juce::Array<juce::var> assets;

    // A file of the description chunk alone ends here.
    if (! in.isExhausted())
    {
        if (auto r = readMarker (in, descriptionEnd, "end of the description"); r.failed())
            return r;

        if (auto r = readMarker (in, assetListStart, "asset list"); r.failed())
            return r;

        // The list carries no count: assets are read until the end marker shows up, so a stream
        // that stops before it fails.
        for (;;)
        {
            if (in.getNumBytesRemaining() < 4)
                return juce::Result::fail ("The data file ends inside the asset list");

            const auto marker = in.readInt();

            if (marker == assetListEnd)
                break;

            if (marker != assetStart)
                return juce::Result::fail ("The data file is damaged: expected an asset");

            juce::var entry;

            if (auto r = readAsset (in, entry); r.failed())
                return r;

            assets.add (entry);
        }
    }

    // Set even when the file holds no assets, so that "Assets" is an array in each description
    // read; it replaces one the description block may carry.
    parsed.getDynamicObject()->setProperty (D::Assets, assets);
    description = parsed;
    return juce::Result::ok();
}
} // namespace norvo::multipage
