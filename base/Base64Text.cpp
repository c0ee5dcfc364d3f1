/*
 * Writes bytes as base-64 text with a leading byte count and reads such text back only once the
 * whole of it has been checked. decode() runs decodeInto() twice, first to check and measure, then
 * to fill a block of exactly that size.
 */
#include "base/Base64Text.h"

#include "base/TextValidation.h"

#include <cstring>

namespace norvo
{
namespace
{
// A character's position is its value, so '.' is 0 and '+' is 63.
constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Line breaks and blanks of a text that went through a file or a mail, skipped as the
// dependency's decoder skips them.
bool isBlank (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Zero is ruled out first because strchr would find the alphabet's own terminator.
bool isInAlphabet (juce::juce_wchar c)
{
    return c != 0 && c < 128 && std::strchr (alphabet, (int) c) != nullptr;
}
} // namespace

juce::String Base64Text::encode (const void* data, size_t numBytes)
{
    return juce::MemoryBlock (data, numBytes).toBase64Encoding();
}

bool Base64Text::decode (const juce::String& text, juce::MemoryBlock& result)
{
    const auto numBytes = decodeInto (text, nullptr, 0);

    if (numBytes < 0)
        return false;

    // Allocated only after the count has been matched against the characters present, so a short
    // text cannot ask for a huge block.
    juce::MemoryBlock decoded ((size_t) numBytes);
    decodeInto (text, decoded.getData(), decoded.getSize());
    result.swapWith (decoded);
    return true;
}

juce::int64 Base64Text::decodeInto (const juce::String& text, void* dest, size_t capacity) noexcept
{
    if (! isValidUtf8 (text))
        return -1;

    auto p = text.getCharPointer();

    while (isBlank (*p))
        ++p;

    juce::int64 numBytes = 0;
    int numDigits = 0;

    // The text's end is no digit either, so a text without a dot fails here. Ten digits at most
    // keep numBytes * 8 well inside 64 bits.
    for (; *p != '.'; ++p, ++numDigits)
    {
        if (*p < '0' || *p > '9' || numDigits == 10)
            return -1;

        numBytes = numBytes * 10 + (*p - '0');
    }

    if (numDigits == 0)
        return -1;

    // Rounded up to whole characters: 4 bytes are 32 bits and take 6.
    const auto expectedCharacters = (numBytes * 8 + 5) / 6;
    const auto characters = p + 1;
    juce::int64 numCharacters = 0;

    for (auto c = characters; ! c.isEmpty(); ++c)
    {
        if (isBlank (*c))
            continue;

        if (! isInAlphabet (*c))
            return -1;

        ++numCharacters;
    }

    if (numCharacters != expectedCharacters)
        return -1;

    // Six bits a character, its lowest bit first, fill the bytes from their lowest bit up.
    auto* out = static_cast<juce::uint8*> (dest);
    const auto numToWrite = (size_t) juce::jmin ((juce::int64) capacity, numBytes);
    size_t written = 0;
    juce::uint32 bits = 0;
    int numBits = 0;

    for (auto c = characters; written < numToWrite && ! c.isEmpty(); ++c)
    {
        if (isBlank (*c))
            continue;

        // "1.A." gives 1, then 0 shifted up by 6; with 12 bits gathered, the low 8 are written as
        // the byte 1.
        bits |= (juce::uint32) (std::strchr (alphabet, (int) *c) - alphabet) << numBits;
        numBits += 6;

        if (numBits >= 8)
        {
            out[written++] = (juce::uint8) (bits & 0xff);
            bits >>= 8;
            numBits -= 8;
        }
    }

    return numBytes;
}
} // namespace norvo
