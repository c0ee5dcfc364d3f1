/*
 * Turns names into hashed segments and matches them, so that dotted paths can address dispatch
 * targets. Each name constructor goes through one initialiser, which sorts the text into empty,
 * wildcard or proper and hashes only the proper ones. A path holds four such segments next to its
 * text, given directly or parsed.
 */
#include "engine/core/dispatch/DispatchTypes.h"

namespace norvo::dispatch
{
HashedName::HashedName (const juce::Identifier& id)
{
    init (id.toString(), FromIdentifier);
}

HashedName::HashedName (const char* literal)
{
    init (juce::String (literal), FromLiteral);
}

HashedName::HashedName (const juce::String& t)
{
    init (t, FromString);
}

void HashedName::init (const juce::String& t, std::int32_t kindIfProper)
{
    text = t;
    // Points into the member's own storage, so the text must be assigned first and stay unchanged
    // while this is in use.
    const auto* utf8 = text.toRawUTF8();
    length = text.getNumBytesAsUTF8();

    if (length == 0)
    {
        kind = Empty;
        hash = 0;
    }
    else if (length == 1 && utf8[0] == '*')
    {
        kind = Wildcard;
        hash = Wildcard;
    }
    else
    {
        kind = kindIfProper;
        hash = hashOf (utf8, length);
    }
}

std::int32_t HashedName::hashOf (const char* t, size_t numBytes) noexcept
{
    // Unsigned, so overflow wraps instead of being undefined; "ab" gives 97 * 31 + 98 = 3105. The
    // signed char cast makes bytes above 127 hash alike on every platform.
    std::uint32_t h = 0;

    for (size_t i = 0; i < numBytes; ++i)
        h = h * 31u + (std::uint32_t) (std::int32_t) (signed char) t[i];

    return (std::int32_t) h;
}

bool HashedName::matches (const HashedName& other) const noexcept
{
    // Tested before the wildcards: an empty name matches nothing, not even "*".
    if (isEmpty() || other.isEmpty())
        return false;

    // The kind of a proper name is not compared, so one made from an identifier matches the same
    // text made from a literal.
    return isWildcard() || other.isWildcard() || hash == other.hash;
}

HashedPath::HashedPath()
    : segments { HashedName::wildcard(), HashedName::wildcard(), HashedName::wildcard(), HashedName::wildcard() },
      text ("*.*.*.*")
{
}

HashedPath::HashedPath (const HashedName& manager, const HashedName& source, const HashedName& slotSender,
                        const HashedName& slot)
    : segments { manager, source, slotSender, slot },
      text (manager.getText() + "." + source.getText() + "." + slotSender.getText() + "." + slot.getText())
{
}

HashedPath::HashedPath (const juce::String& t)
{
    // A malformed text must not turn into four wildcards: it addresses nothing instead.
    if (! parse (t, *this).wasOk())
    {
        segments = {};
        text = t;
    }
}

juce::Result HashedPath::parse (const juce::String& t, HashedPath& result)
{
    if (t.startsWithChar ('.'))
        return juce::Result::fail ("expected token");

    auto tokens = juce::StringArray::fromTokens (t, ".", "");

    // A "*" ends its segment: it is followed by "." or the end of the text.
    for (auto& token : tokens)
        if (const int star = token.indexOfChar ('*'); star >= 0 && star < token.length() - 1)
            return juce::Result::fail ("expected '.'");

    // Only the upper bound is checked, as shorter paths are allowed.
    if (tokens.size() > 4)
        return juce::Result::fail ("expected token");

    // Starts as four wildcards, so "a.b" ends up with the segments a, b, *, * while its text stays
    // "a.b".
    HashedPath p;

    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        p.segments[(size_t) i] = token == "*" ? HashedName::wildcard() : HashedName (token);
    }

    p.text = t;
    // Reached only on success: a failed parse leaves the caller's path untouched.
    result = p;
    return juce::Result::ok();
}
} // namespace norvo::dispatch
