#include "base/SvgNumbers.h"

#include <cmath>
#include <cstdlib>

namespace norvo
{
namespace
{
bool holdsNumberPastTheLimit (const juce::String& text)
{
    const auto* start = text.toRawUTF8();

    for (const auto* p = start; *p != 0; ++p)
    {
        // A colour or a reference to a part by its name holds no number.
        if (*p == '#')
        {
            while (p[1] != 0 && (juce::CharacterFunctions::isLetterOrDigit (p[1]) || p[1] == '-' || p[1] == '_'))
                ++p;

            continue;
        }

        if (! juce::CharacterFunctions::isDigit (*p))
            continue;

        // The sign or point before the digits is part of the number.
        auto* from = p;

        if (from > start && from[-1] == '.')
            --from;

        if (from > start && (from[-1] == '-' || from[-1] == '+'))
            --from;

        char* end = nullptr;
        const auto value = std::strtod (from, &end);

        if (! (std::abs (value) <= largestSvgNumber))
            return true;

        p = juce::jmax (p, static_cast<const char*> (end) - 1);
    }

    return false;
}
} // namespace

// Every attribute (the style too) and every style sheet of the document.
bool holdsSvgNumberPastTheLimit (const juce::XmlElement& e)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        // Names, which may end in any digits.
        const auto name = e.getAttributeName (i).fromLastOccurrenceOf (":", false, false);

        if (name != "id" && name != "class" && name != "href" && holdsNumberPastTheLimit (e.getAttributeValue (i)))
            return true;
    }

    for (const auto* child : e.getChildIterator())
    {
        if (child->isTextElement() ? e.hasTagNameIgnoringNamespace ("style") && holdsNumberPastTheLimit (child->getText())
                                   : holdsSvgNumberPastTheLimit (*child))
            return true;
    }

    return false;
}
} // namespace norvo
