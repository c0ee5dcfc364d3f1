#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <zstd.h>

#include <mutex>

namespace zstd
{

/** Throws the library's text for a zstd error code; returns for every other value. */
void throwIfError (size_t resultCode);

/** Reads the content size from a frame header. A skippable frame gives 0. Throws
    "Can't resolve content size" when the header is incomplete, invalid or silent on it. */
juce::uint64 getContentSize (const void* data, size_t numBytes);

/** Decompresses one frame into the front of destination (grown to the content size when
    smaller) and returns the decompressed size. */
size_t decompressFrame (const juce::MemoryBlock& source, size_t sourceSize, juce::MemoryBlock& destination,
                        ZSTD_DCtx* context, const ZSTD_DDict* dictionary);

/** Compresses source into the front of destination and returns the frame size. The
    destination is grown to the library's worst-case bound first, so incompressible data fits. */
size_t compressToMemoryBlock (ZSTD_CCtx* context, juce::MemoryBlock& destination, const juce::MemoryBlock& source,
                              const ZSTD_CDict* dictionary, int level);

/** The byte forms of the types the compressors take and give. Failures throw their text. */
struct ByteForm
{
    static void toBytes (const juce::ValueTree& source, juce::MemoryBlock& bytes);
    static void toBytes (const juce::String& source, juce::MemoryBlock& bytes);
    static void toBytes (const juce::MemoryBlock& source, juce::MemoryBlock& bytes);
    static void toBytes (const juce::File& source, juce::MemoryBlock& bytes);

    static void fromBytes (const void* data, size_t numBytes, juce::ValueTree& target);
    static void fromBytes (const void* data, size_t numBytes, juce::String& target);
    static void fromBytes (const void* data, size_t numBytes, juce::MemoryBlock& target);
    static void fromBytes (const void* data, size_t numBytes, const juce::File& target);
};

template <typename DataType>
class ZDictionary;

/** A dictionary prepared for one direction; owned by one compressor alone. */
template <>
class ZDictionary<juce::MemoryBlock> : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ZDictionary>;

    ZDictionary (const juce::MemoryBlock& dictionaryBytes, bool forCompression, int level);
    ~ZDictionary() override;

    const ZSTD_CDict* getCompressionDictionary() const noexcept { return compressionDictionary; }
    const ZSTD_DDict* getDecompressionDictionary() const noexcept { return decompressionDictionary; }

private:
    juce::MemoryBlock bytes;
    ZSTD_CDict* compressionDictionary = nullptr;
    ZSTD_DDict* decompressionDictionary = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZDictionary)
};

/** The state every compressor shares: contexts, dictionaries and the reused work buffer.
    An instance must not be used by two threads at once. */
class ZCompressorBase
{
public:
    virtual ~ZCompressorBase();

    template <typename SourceType, typename TargetType>
    juce::Result compress (const SourceType& source, TargetType& target)
    {
        return transform (source, target, &ZCompressorBase::compressIntoWorkBuffer);
    }

    template <typename SourceType, typename TargetType>
    juce::Result expand (const SourceType& source, TargetType& target)
    {
        return transform (source, target, &ZCompressorBase::expandIntoWorkBuffer);
    }

    juce::Result compressInplace (juce::MemoryBlock& block);
    juce::Result expandInplace (juce::MemoryBlock& block);

    int getCompressionLevel() const noexcept { return compressionLevel; }

protected:
    explicit ZCompressorBase (const juce::MemoryBlock& dictionaryBytes);

private:
    using Step = size_t (ZCompressorBase::*) (const juce::MemoryBlock&);

    template <typename SourceType, typename TargetType>
    juce::Result transform (const SourceType& source, TargetType& target, Step step)
    {
        return run ([&] {
            juce::MemoryBlock bytes;
            ByteForm::toBytes (source, bytes);
            const auto size = (this->*step) (bytes);
            ByteForm::fromBytes (workBuffer.getData(), size, target);
        });
    }

    template <typename Function>
    static juce::Result run (Function&& function)
    {
        try
        {
            function();
            return juce::Result::ok();
        }
        catch (const juce::String& message)
        {
            return juce::Result::fail (message);
        }
    }

    size_t compressIntoWorkBuffer (const juce::MemoryBlock& bytes);
    size_t expandIntoWorkBuffer (const juce::MemoryBlock& bytes);

    int compressionLevel = 19;
    juce::MemoryBlock workBuffer;
    ZSTD_CCtx* compressionContext = nullptr;
    ZSTD_DCtx* decompressionContext = nullptr;
    // Made at the first compression: its tables at the high level take megabytes to set up,
    // and most users only ever expand.
    juce::MemoryBlock dictionarySource;
    ZDictionary<juce::MemoryBlock>::Ptr compressionDictionary;
    ZDictionary<juce::MemoryBlock>::Ptr decompressionDictionary;

    JUCE_DECLARE_NON_COPYABLE (ZCompressorBase)
};

/** A compressor whose dictionary comes from DictionaryProviderType::getDictionary()
    (an empty block means no dictionary). */
template <typename DictionaryProviderType>
class ZCompressor : public ZCompressorBase
{
public:
    ZCompressor() : ZCompressorBase (DictionaryProviderType::getDictionary()) {}
};

/** The provider of compressors that use no dictionary. */
template <typename Unused>
struct NoDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return {}; }
};

using DefaultCompressor = ZCompressor<NoDictionaryProvider<void>>;

/** One compressor shared by many callers, each call made under its lock so that calls
    never overlap. */
template <typename DictionaryProviderType>
class SharedZCompressor
{
public:
    /** The process-wide instance, created on first use. */
    static SharedZCompressor& getInstance()
    {
        static SharedZCompressor instance;
        return instance;
    }

    template <typename Function>
    auto call (Function&& function)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return function (compressor);
    }

private:
    std::mutex mutex;
    ZCompressor<DictionaryProviderType> compressor;
};

} // namespace zstd
