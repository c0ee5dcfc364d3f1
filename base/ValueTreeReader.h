#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>

namespace norvo
{

/** What a tree from outside may claim. The defaults suit the product's own files; the host's
    state, which any host or file may hand over, is read with tighter ones. */
struct TreeLimits
{
    /** The deepest nesting a tree from outside may have; walks over such trees stop there too. */
    static constexpr int defaultMaxDepth = 512;

    size_t maxBytes = 256u * 1024u * 1024u;
    int maxDepth = defaultMaxDepth;
    /** Each property read is looked up among those before it; the same trees stored as XML
        hold no more attributes per element than this. */
    int maxPropertiesPerNode = 4096;
    /** Off: nothing but zero padding may follow the tree. */
    bool allowTrailingBytes = true;
};

/** Reads a tree written by juce::ValueTree::writeToStream, checking every count and length
    against the bytes that are left and every text for valid UTF-8, so corrupt or truncated data
    gives an error instead of a huge allocation, a long loop or a crash.
*/
struct ValueTreeReader
{
    static constexpr int maxDepth = TreeLimits::defaultMaxDepth;

    /** The tree, or an invalid tree with the reason in error. */
    static juce::ValueTree read (const void* data, size_t numBytes, juce::String& error,
                                 const TreeLimits& limits = {});

    /** Reads what is left of the stream, up to limits.maxBytes, and the tree from it. */
    static juce::ValueTree read (juce::InputStream& input, juce::String& error, const TreeLimits& limits = {});

    /** Decompresses GZIP data (up to maxUncompressedBytes) and reads the tree from it; the
        format says whether the data is a zlib stream or a gzip file's. */
    static juce::ValueTree readGZipped (const juce::MemoryBlock& compressed, juce::String& error,
                                        size_t maxUncompressedBytes = 256u * 1024u * 1024u,
                                        juce::GZIPDecompressorInputStream::Format format = juce::GZIPDecompressorInputStream::zlibFormat);
};

} // namespace norvo
