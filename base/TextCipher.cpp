#include "base/TextCipher.h"

#include "base/Base64Text.h"
#include "base/TextValidation.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace norvo
{
namespace
{
// The key bytes are the whole UTF-8 form (at most 72 bytes, the cipher's limit). An empty key
// becomes one zero byte: the cipher cannot take an empty key.
juce::BlowFish makeCipher (const juce::String& key)
{
    juce::MemoryBlock keyBytes (key.toRawUTF8(), juce::jmin ((size_t) 72, key.getNumBytesAsUTF8()));

    if (keyBytes.isEmpty())
        keyBytes.setSize (1, true);

    return juce::BlowFish (keyBytes.getData(), (int) keyBytes.getSize());
}

void writeLittleEndian (juce::uint32 value, juce::uint8* destination)
{
    for (int i = 0; i < 4; ++i)
        destination[i] = (juce::uint8) (value >> (8 * i));
}

template <typename Operation>
void forEachBlock (juce::MemoryBlock& data, Operation&& operation)
{
    auto* bytes = static_cast<juce::uint8*> (data.getData());

    for (size_t i = 0; i + 8 <= data.getSize(); i += 8)
    {
        auto left = juce::ByteOrder::littleEndianInt (bytes + i);
        auto right = juce::ByteOrder::littleEndianInt (bytes + i + 4);
        operation (left, right);
        writeLittleEndian (left, bytes + i);
        writeLittleEndian (right, bytes + i + 4);
    }
}

} // namespace

juce::String TextCipher::encrypt (const juce::String& s, const juce::String& key)
{
    juce::MemoryBlock data (s.toRawUTF8(), s.getNumBytesAsUTF8() + 1);
    auto padding = 8 - (int) (data.getSize() % 8);

    for (int i = 0; i < padding; ++i)
        data.append (&padding, 1);

    auto cipher = makeCipher (key);
    forEachBlock (data, [&cipher] (juce::uint32& l, juce::uint32& r) { cipher.encrypt (l, r); });
    return data.toBase64Encoding();
}

juce::String TextCipher::decrypt (const juce::String& s, const juce::String& key)
{
    juce::MemoryBlock data;

    if (! Base64Text::decode (s, data))
        return {};

    if (data.getSize() > 0 && data.getSize() % 8 == 0)
    {
        auto cipher = makeCipher (key);
        forEachBlock (data, [&cipher] (juce::uint32& l, juce::uint32& r) { cipher.decrypt (l, r); });

        auto last = (size_t) static_cast<const juce::uint8*> (data.getData())[data.getSize() - 1];

        if (last >= 1 && last <= 8 && data.getSize() >= last)
            data.setSize (data.getSize() - last);
    }

    // stops at the zero byte encrypt appended, and at the first one a wrong key produced
    auto* bytes = static_cast<const char*> (data.getData());
    auto length = std::find (bytes, bytes + data.getSize(), '\0') - bytes;

    // A wrong key gives arbitrary bytes, which must not become a string unchecked.
    if (! isValidUtf8 (bytes, (size_t) length))
        return {};

    return juce::String::fromUTF8 (bytes, (int) length);
}

} // namespace norvo
