#include "codec/zstd/ZCompressor.h"

#include "base/ContainedPath.h"
#include "base/ValueTreeReader.h"
#include "base/TextValidation.h"

namespace zstd
{

namespace
{
const juce::String writingFailed { "Writing to memory failed" };
const juce::String creationFailed { "Creation from memory failed" };
const juce::String noContentSize { "Can't resolve content size" };
} // namespace

void throwIfError (size_t resultCode)
{
    if (ZSTD_isError (resultCode))
        throw juce::String (ZSTD_getErrorName (resultCode));
}

juce::uint64 getContentSize (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        throw noContentSize;

    const auto size = ZSTD_getFrameContentSize (data, numBytes);

    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR)
        throw noContentSize;

    // A header may claim any size. Before anything is allocated for it, the claim must fit
    // what the frame can produce at most: every block takes at least three bytes and yields
    // at most ZSTD_BLOCKSIZE_MAX.
    const auto frameSize = ZSTD_findFrameCompressedSize (data, numBytes);
    throwIfError (frameSize);
    const auto bound = (static_cast<juce::uint64> (frameSize) / 3 + 1) * ZSTD_BLOCKSIZE_MAX;

    if (size > bound)
        throw noContentSize;

    return size;
}

size_t decompressFrame (const juce::MemoryBlock& source, size_t sourceSize, juce::MemoryBlock& destination,
                        ZSTD_DCtx* context, const ZSTD_DDict* dictionary)
{
    sourceSize = juce::jmin (sourceSize, source.getSize());
    const auto contentSize = static_cast<size_t> (getContentSize (source.getData(), sourceSize));

    if (destination.getSize() < contentSize)
        destination.setSize (contentSize, false);

    // Checked here because a frame that needs a dictionary would otherwise decode to garbage
    // or an unrelated error when none is given.
    const auto frameDictionary = ZSTD_getDictID_fromFrame (source.getData(), sourceSize);
    const auto ownDictionary = dictionary != nullptr ? ZSTD_getDictID_fromDDict (dictionary) : 0u;

    if (frameDictionary != 0 && frameDictionary != ownDictionary)
        throw juce::String ("Dictionary mismatch");

    const auto result = dictionary != nullptr
                            ? ZSTD_decompress_usingDDict (context, destination.getData(), contentSize, source.getData(), sourceSize,
                                                          dictionary)
                            : ZSTD_decompressDCtx (context, destination.getData(), contentSize, source.getData(), sourceSize);

    throwIfError (result);

    if (result != contentSize)
        throw juce::String ("Corrupted block detected");

    return result;
}

size_t compressToMemoryBlock (ZSTD_CCtx* context, juce::MemoryBlock& destination, const juce::MemoryBlock& source,
                              const ZSTD_CDict* dictionary, int level)
{
    const auto capacity = ZSTD_compressBound (source.getSize());

    if (destination.getSize() < capacity)
        destination.setSize (capacity, true);

    const auto result = dictionary != nullptr
                            ? ZSTD_compress_usingCDict (context, destination.getData(), destination.getSize(), source.getData(),
                                                        source.getSize(), dictionary)
                            : ZSTD_compressCCtx (context, destination.getData(), destination.getSize(), source.getData(),
                                                 source.getSize(), level);

    throwIfError (result);
    return result;
}

void ByteForm::toBytes (const juce::ValueTree& source, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream output (bytes, false);
    source.writeToStream (output);
}

void ByteForm::toBytes (const juce::String& source, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream output (bytes, false);

    if (! output.writeString (source))
        throw writingFailed;
}

void ByteForm::toBytes (const juce::MemoryBlock& source, juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream output (bytes, false);

    if (! output.write (source.getData(), source.getSize()))
        throw writingFailed;
}

void ByteForm::toBytes (const juce::File& source, juce::MemoryBlock& bytes)
{
    bytes.reset();

    // A pipe or device reads as a missing file: opened, it could wait or read for ever.
    if (! norvo::ContainedPath::isRegularFile (source))
        return;

    juce::FileInputStream input (source);
    const auto expected = source.getSize();

    if (! input.openedOk() || input.readIntoMemoryBlock (bytes) != static_cast<size_t> (expected))
        throw writingFailed;
}

// Expanded bytes come from files, so the tree goes through the checked reader.
void ByteForm::fromBytes (const void* data, size_t numBytes, juce::ValueTree& target)
{
    juce::String error;
    target = norvo::ValueTreeReader::read (data, numBytes, error);

    if (! target.isValid())
        throw creationFailed;
}

void ByteForm::fromBytes (const void* data, size_t numBytes, juce::String& target)
{
    const auto* text = static_cast<const char*> (data);
    size_t length = 0;

    while (length < numBytes && text[length] != 0)
        ++length;

    if (length == 0)
        throw creationFailed;

    if (! norvo::isValidUtf8 (text, length))
        throw creationFailed;

    target = juce::String::fromUTF8 (text, static_cast<int> (length));
}

void ByteForm::fromBytes (const void* data, size_t numBytes, juce::MemoryBlock& target)
{
    if (numBytes == 0)
        target.reset();
    else
        target.replaceAll (data, numBytes);
}

void ByteForm::fromBytes (const void* data, size_t numBytes, const juce::File& target)
{
    if (numBytes > 0)
        target.getParentDirectory().createDirectory();

    if (! target.replaceWithData (data, numBytes))
        throw creationFailed;
}

ZDictionary<juce::MemoryBlock>::ZDictionary (const juce::MemoryBlock& dictionaryBytes, bool forCompression,
                                             int level)
    : bytes (dictionaryBytes)
{
    if (forCompression)
        compressionDictionary = ZSTD_createCDict (bytes.getData(), bytes.getSize(), level);
    else
        decompressionDictionary = ZSTD_createDDict (bytes.getData(), bytes.getSize());
}

ZDictionary<juce::MemoryBlock>::~ZDictionary()
{
    ZSTD_freeCDict (compressionDictionary);
    ZSTD_freeDDict (decompressionDictionary);
}

ZCompressorBase::ZCompressorBase (const juce::MemoryBlock& dictionaryBytes) : dictionarySource (dictionaryBytes)
{
    compressionContext = ZSTD_createCCtx();
    decompressionContext = ZSTD_createDCtx();

    if (dictionaryBytes.getSize() > 0)
        decompressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionaryBytes, false, compressionLevel);
}

ZCompressorBase::~ZCompressorBase()
{
    ZSTD_freeCCtx (compressionContext);
    ZSTD_freeDCtx (decompressionContext);
}

juce::Result ZCompressorBase::compressInplace (juce::MemoryBlock& block)
{
    return run ([&] {
        const auto frameSize = compressIntoWorkBuffer (block);
        block.replaceAll (workBuffer.getData(), frameSize);
    });
}

juce::Result ZCompressorBase::expandInplace (juce::MemoryBlock& block)
{
    return run ([&] {
        const auto contentSize = expandIntoWorkBuffer (block);
        ByteForm::fromBytes (workBuffer.getData(), contentSize, block);
    });
}

size_t ZCompressorBase::compressIntoWorkBuffer (const juce::MemoryBlock& bytes)
{
    if (workBuffer.getSize() < bytes.getSize())
        workBuffer.setSize (bytes.getSize());

    if (compressionDictionary == nullptr && dictionarySource.getSize() > 0)
        compressionDictionary = new ZDictionary<juce::MemoryBlock> (dictionarySource, true, compressionLevel);

    const auto* dictionary = compressionDictionary != nullptr ? compressionDictionary->getCompressionDictionary()
                                                              : nullptr;
    return compressToMemoryBlock (compressionContext, workBuffer, bytes, dictionary, compressionLevel);
}

size_t ZCompressorBase::expandIntoWorkBuffer (const juce::MemoryBlock& bytes)
{
    const auto contentSize = static_cast<size_t> (getContentSize (bytes.getData(), bytes.getSize()));

    if (workBuffer.getSize() < contentSize)
        workBuffer.setSize (contentSize);

    const auto* dictionary = decompressionDictionary != nullptr
                                 ? decompressionDictionary->getDecompressionDictionary()
                                 : nullptr;
    decompressFrame (bytes, bytes.getSize(), workBuffer, decompressionContext, dictionary);
    return contentSize;
}

} // namespace zstd

#include "codec/zstd/ZStdUnitTests.h"

namespace zstd
{
// Defined beside the compressor so that every program that compresses also carries its self-test.
static ZStdUnitTests zstdUnitTests;
} // namespace zstd
