#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The stored text form of binary content: the dependency's MemoryBlock base-64 form ("<bytes>."
    followed by the characters). The dependency's own decoder accepts anything with a dot in it and
    trusts the byte count, so stored texts are checked here before they are decoded. */
struct Base64Text
{
    static juce::String encode (const void* data, size_t numBytes);

    // True when the text is well formed and its byte count matches its characters; the block then
    // holds the decoded bytes. On false the block is left as it was.
    static bool decode (const juce::String& text, juce::MemoryBlock& result);

    /** The same check, decoding into the caller's memory without allocating (the audio thread may
        restore data this way): the number of bytes the text holds, of which the first capacity
        are written, or -1 for a text that is not well formed. */
    static juce::int64 decodeInto (const juce::String& text, void* dest, size_t capacity) noexcept;
};
} // namespace norvo
