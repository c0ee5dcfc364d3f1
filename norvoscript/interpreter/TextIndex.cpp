#include "norvoscript/interpreter/TextIndex.h"

#include <array>
#include <cstring>

namespace norvo::script
{
namespace
{
using Pointer = juce::CharPointer_UTF8;

// Shorter texts are walked: building an entry would cost as much as the walk.
constexpr size_t minCachedBytes = 64;

struct Entry
{
    juce::String text;
    int numCharacters = 0;
    bool ascii = true;

    // the character a walk reached last, and where it starts
    int cursorIndex = 0;
    Pointer cursor { nullptr };

    const char* address() const noexcept { return text.getCharPointer().getAddress(); }

    Pointer pointerTo (int index) noexcept
    {
        if (ascii)
            return Pointer (address() + index);

        if (index < cursorIndex)
        {
            cursorIndex = 0;
            cursor = text.getCharPointer();
        }

        for (; cursorIndex < index; ++cursorIndex)
            ++cursor;

        return cursor;
    }
};

struct Measure
{
    size_t numBytes = 0;
    int numCharacters = 0;
    bool ascii = true, wellFormed = true;
};

// Bytes and characters of a text, and whether every sequence in it is complete UTF-8 of one to
// four bytes: only then does a step from character to character agree with how juce::String
// counts them.
Measure measure (const char* text) noexcept
{
    Measure m;
    auto* bytes = reinterpret_cast<const unsigned char*> (text);
    unsigned char highBits = 0;

    // two passes that the compiler turns into vector code, rather than one that it cannot
    m.numBytes = std::strlen (text);

    for (size_t i = 0; i < m.numBytes; ++i)
        highBits |= bytes[i];

    m.ascii = (highBits & 0x80) == 0;

    if (m.ascii)
    {
        m.numCharacters = (int) m.numBytes;
        return m;
    }

    for (size_t i = 0; i < m.numBytes; ++m.numCharacters)
    {
        const auto lead = bytes[i++];
        const int numFollowing = lead < 0x80 ? 0 : lead < 0xc0 ? -1
                                               : lead < 0xe0   ? 1
                                               : lead < 0xf0   ? 2
                                               : lead < 0xf8   ? 3
                                                               : -1;

        if (numFollowing < 0)
        {
            m.wellFormed = false;
            return m;
        }

        for (int k = 0; k < numFollowing; ++k, ++i)
        {
            if ((bytes[i] & 0xc0) != 0x80)
            {
                m.wellFormed = false;
                return m;
            }
        }
    }

    return m;
}

struct Cache
{
    std::array<Entry, 4> entries;
    size_t nextSlot = 0;

    // The entry of a long text, made when it is not cached yet; null for a short text and for
    // one that is not well-formed UTF-8 (juce::String walks those its own way).
    Entry* find (const juce::String& text)
    {
        const auto* address = text.getCharPointer().getAddress();

        for (auto& e : entries)
            if (e.address() == address && e.text.isNotEmpty())
                return &e;

        const auto m = measure (address);

        if (m.numBytes < minCachedBytes || ! m.wellFormed)
            return nullptr;

        auto& e = entries[nextSlot];
        nextSlot = (nextSlot + 1) % entries.size();

        e.text = text;
        e.ascii = m.ascii;
        e.numCharacters = m.numCharacters;
        e.cursorIndex = 0;
        e.cursor = e.text.getCharPointer();
        return &e;
    }
};

Cache& cache()
{
    thread_local Cache c;
    return c;
}

// A loop that reads a text a character at a time gets each ASCII character as a copy of a text
// made once, not as a new allocation.
const juce::String& asciiCharacter (char c)
{
    static const auto table = [] {
        std::array<juce::String, 128> t;

        for (int i = 1; i < 128; ++i)
            t[(size_t) i] = juce::String::charToString ((juce::juce_wchar) i);

        return t;
    }();

    return table[(size_t) (unsigned char) c];
}
} // namespace

bool TextIndex::isAscii (const juce::String& text)
{
    if (auto* e = cache().find (text))
        return e->ascii;

    return measure (text.toRawUTF8()).ascii;
}

int TextIndex::length (const juce::String& text)
{
    if (auto* e = cache().find (text))
        return e->numCharacters;

    return text.length();
}

juce::juce_wchar TextIndex::characterAt (const juce::String& text, int index)
{
    if (auto* e = cache().find (text))
        return *e->pointerTo (index);

    return text[index];
}

namespace
{
juce::String substringOf (Entry* e, const juce::String& text, int start, int end)
{
    if (e == nullptr)
        return text.substring (start, end);

    start = juce::jmax (0, start);

    if (end <= start || start >= e->numCharacters)
        return {};

    if (start == 0 && end >= e->numCharacters)
        return text;

    end = juce::jmin (end, e->numCharacters);
    const auto first = e->pointerTo (start);

    if (e->ascii)
    {
        if (end - start == 1)
            return asciiCharacter (*first.getAddress());

        return juce::String (first, Pointer (first.getAddress() + (end - start)));
    }

    auto last = first;

    for (int i = start; i < end; ++i)
        ++last;

    return juce::String (first, last);
}
} // namespace

juce::juce_wchar TextIndex::characterOrZero (const juce::String& text, int index)
{
    // one search of the cache for the length and the character
    if (auto* e = cache().find (text))
        return juce::isPositiveAndBelow (index, e->numCharacters) ? *e->pointerTo (index) : 0;

    return juce::isPositiveAndBelow (index, text.length()) ? text[index] : 0;
}

juce::String TextIndex::characterText (const juce::String& text, int index)
{
    auto* e = cache().find (text);

    if (! juce::isPositiveAndBelow (index, e != nullptr ? e->numCharacters : text.length()))
        return {};

    return substringOf (e, text, index, index + 1);
}

juce::String TextIndex::substring (const juce::String& text, int start, int end)
{
    return substringOf (cache().find (text), text, start, end);
}
} // namespace norvo::script
