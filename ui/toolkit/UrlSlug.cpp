/*
 * Turns titles and paths into lower-case link text: "01 Intro/Getting Started.md" becomes
 * "intro/getting-started" through sanitizeName, which ends in createUrlSlug.
 */
#include "ui/toolkit/UrlSlug.h"

namespace norvo
{
juce::String createUrlSlug (const juce::String& text)
{
    auto s = text.removeCharacters ("():,;?");

    if (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);

    return s.replace (".md", "").replaceCharacter (' ', '-').toLowerCase();
}

juce::String sanitizeName (const juce::String& name)
{
    if (name.startsWith ("http"))
        return name;

    const auto s = name.replaceCharacter ('\\', '/');
    int start = 0;

    // Strips digits and spaces at the very start only; later path parts keep theirs.
    while (start < s.length() && (juce::CharacterFunctions::isDigit (s[start]) || juce::CharacterFunctions::isWhitespace (s[start])))
        ++start;

    return createUrlSlug (s.substring (start).removeCharacters ("()[]"));
}
} // namespace norvo
