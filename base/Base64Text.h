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
};
} // namespace norvo
