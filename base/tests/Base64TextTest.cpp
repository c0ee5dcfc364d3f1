#include "base/Base64Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvo::test
{
// Text made by encode gives back its bytes, whole into a block or into memory of any size, of
// which nothing past the capacity is written; malformed text gives nothing either way.
TEST (Base64Text, DecodesWhatItEncodedIntoABlockOrIntoMemoryOfAnySize)
{
    juce::Random random (7);

    for (const int numBytes : { 1, 2, 3, 4, 5, 17, 4096 })
    {
        SCOPED_TRACE (numBytes);
        juce::MemoryBlock original ((size_t) numBytes);
        random.fillBitsRandomly (original.getData(), original.getSize());
        const auto text = Base64Text::encode (original.getData(), original.getSize());

        juce::MemoryBlock block;
        ASSERT_TRUE (Base64Text::decode (text, block));
        EXPECT_EQ (block, original);

        const auto capacity = (size_t) numBytes / 2;
        std::vector<juce::uint8> part (capacity + 1, 0xaa);
        EXPECT_EQ (Base64Text::decodeInto (text, part.data(), capacity), numBytes);
        EXPECT_EQ (std::memcmp (part.data(), original.getData(), capacity), 0);
        EXPECT_EQ (part[capacity], 0xaa) << "written past the capacity";
    }

    for (const char* malformed : { "", ".", "4.", "4.AAAAA", "4.AAAAAAA", "x4.AAAAAA", "4.AA*AAA", "12345678901.AAAA" })
    {
        SCOPED_TRACE (malformed);
        juce::MemoryBlock block ("kept", 4);
        EXPECT_FALSE (Base64Text::decode (malformed, block));
        EXPECT_EQ (block, juce::MemoryBlock ("kept", 4));
        EXPECT_EQ (Base64Text::decodeInto (malformed, nullptr, 0), -1);
    }

    juce::uint8 four[4] {};
    EXPECT_EQ (Base64Text::decodeInto ("4.AAAAAA", four, sizeof (four)), 4) << "the shortest well-formed text of four bytes";
}
// Text that went through a file or a mail comes with line breaks, wrapped lines and blanks
// around it: they are no characters of the text, as the dependency's decoder skips them too.
TEST (Base64Text, LineBreaksAndBlanksAroundAndInsideTheCharactersAreSkipped)
{
    juce::MemoryBlock original (200);
    juce::Random (3).fillBitsRandomly (original.getData(), original.getSize());
    const auto text = Base64Text::encode (original.getData(), original.getSize());
    const auto count = text.upToFirstOccurrenceOf (".", true, false);
    const auto characters = text.fromFirstOccurrenceOf (".", false, false);

    juce::String wrapped;

    for (int i = 0; i < characters.length(); i += 64)
        wrapped << characters.substring (i, i + 64) << "\r\n";

    for (const auto& variant : { text + "\n", text + "\r\n", "\r\n " + text + " \t", count + wrapped, count + "\n" + characters })
    {
        SCOPED_TRACE (variant.quoted());
        juce::MemoryBlock block;
        ASSERT_TRUE (Base64Text::decode (variant, block));
        EXPECT_EQ (block, original);
        EXPECT_EQ (Base64Text::decodeInto (variant, nullptr, 0), (juce::int64) original.getSize());
    }

    // A blank inside the count, or characters one short once the blanks are skipped, stay refused.
    juce::MemoryBlock block;
    EXPECT_FALSE (Base64Text::decode ("2 00." + characters, block));
    EXPECT_FALSE (Base64Text::decode (count + wrapped.dropLastCharacters (3), block));
}

} // namespace norvo::test
