#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The enciphered text form of script strings and enciphered object files: the UTF-8 text and a
    zero byte, padded to whole 8-byte blocks, BlowFish in ECB mode, in the memory block's own
    Base64 form. The key bytes are the key's whole UTF-8 form, at most 72 of them. Stored data
    relies on the format; it hides text from a casual look and protects nothing. Any thread. */
struct TextCipher
{
    static juce::String encrypt (const juce::String& text, const juce::String& key);

    /** The empty text for input that is not in the form, and for bytes that are no UTF-8 (what
        a wrong key mostly gives); a wrong key may still give garbled text. */
    static juce::String decrypt (const juce::String& enciphered, const juce::String& key);
};
} // namespace norvo
