#include "base/Base64Text.h"

#include "base/TextValidation.h"

#include <cstring>

namespace norvo
{
namespace
{
constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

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
    if (! isValidUtf8 (text))
        return false;

    const int dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > 10)
        return false;

    const auto countText = text.substring (0, dot);

    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto numBytes = countText.getLargeIntValue();
    const auto characters = text.substring (dot + 1);
    const auto expectedCharacters = (numBytes * 8 + 5) / 6;

    if (characters.length() != expectedCharacters)
        return false;

    for (auto p = characters.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isInAlphabet (*p))
            return false;

    juce::MemoryBlock decoded;

    if (! decoded.fromBase64Encoding (text))
        return false;

    result.swapWith (decoded);
    return true;
}
} // namespace norvo
