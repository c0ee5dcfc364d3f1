#include "norvoscript/interpreter/TextIndex.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using norvo::script::TextIndex;

namespace
{
juce::String repeated (const juce::String& piece, int times)
{
    juce::String s;

    for (int i = 0; i < times; ++i)
        s << piece;

    return s;
}

// A string that holds the bytes as they are. The string's constructors measure broken UTF-8 by
// its characters but copy it byte by byte, which writes past what they allocated, so the bytes go
// into room made for them first.
juce::String holdingTheBytes (const char* bytes)
{
    const auto size = std::strlen (bytes) + 1;
    juce::String s;
    s.preallocateBytes (size);
    std::memcpy (const_cast<char*> (s.toRawUTF8()), bytes, size);
    return s;
}

// Short and long texts, plain ASCII, with two-, three- and four-byte characters, and bytes that
// are no valid UTF-8: a stray continuation byte, a surrogate and sequences past the last code
// point. A lead byte cut short is left out: the string's own length and stepping disagree on it
// and step past the end, so the string cannot be the reference there.
juce::StringArray texts()
{
    const auto broken = holdingTheBytes ("a\x80"
                                         "b\xed\xa0\x80"
                                         "c\xf4\x90\x80\x80"
                                         "d\xf8\x88\x80\x80"
                                         "e");

    return { "", "short", juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f"), repeated ("abcdefghij", 40),
             repeated (juce::String::fromUTF8 ("a\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5z"), 30), repeated (broken, 12) };
}

void expectSameAsTheText (const juce::String& text)
{
    const int n = text.length();
    ASSERT_EQ (TextIndex::length (text), n) << text;

    const auto* bytes = text.toRawUTF8();
    EXPECT_EQ (TextIndex::isAscii (text), std::none_of (bytes, bytes + std::strlen (bytes), [] (char c) { return (c & 0x80) != 0; }));

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (TextIndex::characterAt (text, i), text[i]) << "forward " << i;

    for (int i = n; --i >= 0;)
        ASSERT_EQ (TextIndex::characterAt (text, i), text[i]) << "backward " << i;

    for (int i = 0; i < n; i += 7)
        ASSERT_EQ (TextIndex::characterAt (text, (i * 13) % n), text[(i * 13) % n]) << "jumping " << i;

    for (int i = -1; i <= n; ++i)
    {
        ASSERT_EQ (TextIndex::substring (text, i, i + 1), text.substring (i, i + 1)) << "one character at " << i;

        // past either end: no character, and no text of one
        const bool within = i >= 0 && i < n;
        ASSERT_EQ (TextIndex::characterOrZero (text, i), within ? text[i] : 0) << "character or zero at " << i;
        ASSERT_EQ (TextIndex::characterText (text, i), within ? text.substring (i, i + 1) : juce::String()) << "character's text at " << i;
    }

    for (int start = -3; start <= n + 3; start += juce::jmax (1, n / 9))
        for (int end = start - 2; end <= n + 5; end += juce::jmax (1, n / 11))
            ASSERT_EQ (TextIndex::substring (text, start, end), text.substring (start, end)) << start << ".." << end;
}
} // namespace

// Length, characters, substrings and whether the text is plain ASCII agree with the text's own for every kind of text, walked
// forward, backward and in jumps, also while more texts are in use than the index keeps.
TEST (TextIndex, AgreesWithTheTextsOwnLengthCharactersAndSubstrings)
{
    const auto all = texts();

    for (auto& text : all)
        expectSameAsTheText (text);

    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < all.size(); ++k)
            for (auto& text : all)
            {
                if (text.isNotEmpty())
                {
                    ASSERT_EQ (TextIndex::characterAt (text, (k * 5 + round) % text.length()), text[(k * 5 + round) % text.length()]);
                }
            }
}

// A text that grows in place is a new text to the index: it is measured again.
TEST (TextIndex, FollowsATextThatGrows)
{
    juce::String text = repeated ("0123456789", 10);
    ASSERT_EQ (TextIndex::length (text), 100);

    for (int i = 0; i < 50; ++i)
    {
        text << juce::String::fromUTF8 ("\xc3\xa4");
        ASSERT_EQ (TextIndex::length (text), 101 + i);
        ASSERT_EQ (TextIndex::characterAt (text, 100 + i), (juce::juce_wchar) 0xe4);
    }
}

// Once a long text is known, its length and characters cost no allocation.
TEST (TextIndex, ReadsAKnownTextWithoutAllocating)
{
    for (auto& text : texts())
    {
        const int n = TextIndex::length (text);
        juce::juce_wchar sum = 0;

        EXPECT_EQ (norvo::test::countAllocations ([&] {
                       for (int i = 0; i < n; ++i)
                           sum += TextIndex::characterAt (text, i) + (juce::juce_wchar) TextIndex::length (text);
                   }),
                   0)
            << text;

        juce::juce_wchar expected = 0;

        for (int i = 0; i < n; ++i)
            expected += text[i] + (juce::juce_wchar) n;

        EXPECT_EQ (sum, expected);
    }
}

// A loop that takes a long ASCII text apart a character at a time allocates nothing for the characters.
TEST (TextIndex, GivesTheCharactersOfALongAsciiTextWithoutAllocating)
{
    const auto text = repeated ("a~ Z\t", 30);
    const int n = TextIndex::length (text);
    int numWrong = 0;

    // the first call makes the characters once
    TextIndex::substring (text, 0, 1);

    EXPECT_EQ (norvo::test::countAllocations ([&] {
                   for (int i = 0; i < n; ++i)
                       if (auto c = TextIndex::substring (text, i, i + 1); c.length() != 1 || c[0] != text[i])
                           ++numWrong;
               }),
               0);

    EXPECT_EQ (numWrong, 0);
}
