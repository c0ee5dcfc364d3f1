#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{

/** Reads a tree written by juce::ValueTree::writeToStream, checking every count and length
    against the bytes that are left, so corrupt or truncated data gives an error instead of a
    huge allocation, a long loop or a crash.
*/
struct ValueTreeReader
{
    /** The deepest nesting a tree from outside may have; walks over such trees stop there too. */
    static constexpr int maxDepth = 512;

    /** The tree, or an invalid tree with the reason in error. */
    static juce::ValueTree read (const void* data, size_t numBytes, juce::String& error);

    /** Reads what is left of the stream, up to maxBytes, and the tree from it. */
    static juce::ValueTree read (juce::InputStream& input, juce::String& error,
                                 size_t maxBytes = 256u * 1024u * 1024u);

    /** Decompresses GZIP data (up to maxUncompressedBytes) and reads the tree from it. */
    static juce::ValueTree readGZipped (const juce::MemoryBlock& compressed, juce::String& error,
                                        size_t maxUncompressedBytes = 256u * 1024u * 1024u);
};

} // namespace norvo
