#pragma once

#include <juce_core/juce_core.h>

namespace norvo::script
{
/** The character count and the n-th character of script texts without walking the UTF-8 text
    each time.

    Each thread keeps a few recently used long texts with their character count, whether they are
    plain ASCII (then a character is a byte) and, for the others, the position of the character
    reached last, so that a walk forward through the text moves one character per step. An entry
    holds a reference to its text, which keeps the text unchanged while it is cached. Results are
    those of juce::String's own length, operator[] and substring, for any text.

    Any thread, the audio thread too: takes no lock, and allocates nothing but the text that
    substring returns.
*/
struct TextIndex
{
    /** The number of characters, as juce::String::length counts them. */
    static int length (const juce::String& text);

    /** The character at an index below the length. */
    static juce::juce_wchar characterAt (const juce::String& text, int index);

    /** The character at an index, or 0 for an index that is negative or not below the length. */
    static juce::juce_wchar characterOrZero (const juce::String& text, int index);

    /** The text of the character at an index, as substring gives it, or an empty text for an
        index that is negative or not below the length. */
    static juce::String characterText (const juce::String& text, int index);

    /** The characters from start up to end, as juce::String::substring gives them. */
    static juce::String substring (const juce::String& text, int start, int end);

    /** Whether every byte of the text is below 0x80, so that each character is one byte. */
    static bool isAscii (const juce::String& text);
};
} // namespace norvo::script
