#include "base/TextValidation.h"

namespace norvo
{
bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes == 0)
        return true;

    return juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data),
                                                  (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max()));
}

bool isValidUtf8 (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return isValidUtf8 (raw, std::strlen (raw));
}

std::optional<juce::String> textFromBytes (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr || numBytes == 0)
        return juce::String();

    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) numBytes);

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (! isValidUtf8 (bytes, numBytes))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, (int) numBytes);
}

std::optional<juce::String> loadTextFile (const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return std::nullopt;

    return textFromBytes (data.getData(), data.getSize());
}

namespace
{
// Skips to just past the end marker; false when the text ends first.
bool skipPast (const char*& p, const char* end, const char* marker)
{
    const auto length = std::strlen (marker);

    for (; p + length <= end; ++p)
    {
        if (std::memcmp (p, marker, length) == 0)
        {
            p += length;
            return true;
        }
    }

    return false;
}

bool startsWithIgnoringCase (const char* p, const char* end, const char* text)
{
    for (; *text != 0; ++p, ++text)
        if (p >= end || juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *p) != *text)
            return false;

    return true;
}

const char* nextCharacter (const char* p, const char* end)
{
    ++p;

    while (p < end && (*p & 0xc0) == 0x80)
        ++p;

    return p;
}

// One past an escape (p at its '&') as the parser reads it, in text and in quoted values: a name
// runs to the next semicolon wherever it is, past quotes and tags; a number runs to its semicolon
// or takes the character that breaks it too. stop is where the last search for a name's end
// stopped (the first semicolon or zero byte from where it began): the scan only moves on, so no
// text is searched twice.
const char* escapeEnd (const char* p, const char* end, const char*& stop)
{
    ++p;

    for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWithIgnoringCase (p, end, name))
            return p + std::strlen (name);

    if (p >= end)
        return p;

    if (*p != '#')
    {
        // The parser's text ends at a zero byte: the name runs to the first semicolon before it.
        if (stop < p)
            for (stop = p; stop < end && *stop != ';' && *stop != 0; ++stop)
            {
            }

        return stop < end && *stop == ';' ? stop + 1 : p;
    }

    ++p;

    if (p < end && (*p == 'x' || *p == 'X'))
    {
        ++p;

        for (int digits = 0; p < end && *p != ';'; ++p)
            if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p) < 0 || ++digits > 8)
                break;

        return p < end && *p != 0 ? nextCharacter (p, end) : p;
    }

    if (p < end && *p >= '0' && *p <= '9')
    {
        for (int characters = 0; p < end && *p != ';' && *p != 0; p = nextCharacter (p, end))
            if (++characters > 12)
                break;

        return p < end && *p != 0 ? nextCharacter (p, end) : p;
    }

    return p;
}

bool isNameCharacter (char c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// The end of the name at p (p itself where none starts).
const char* nameEnd (const char* p, const char* end)
{
    while (p < end && isNameCharacter (*p))
        ++p;

    return p;
}

// Moves past the quoted value at p, its escapes read as the parser reads them. False when the
// text ends first.
bool skipQuotedValue (const char*& p, const char* end, const char*& stop)
{
    const auto quote = *p;

    for (++p; p < end && *p != 0;)
    {
        if (*p == quote)
        {
            ++p;
            return true;
        }

        p = *p == '&' ? escapeEnd (p, end, stop) : p + 1;
    }

    return false;
}

// Skips what the parser skips between the parts of a tag: white space, comments and processing
// instructions. False when the text ends first.
bool skipSpaceInTag (const char*& p, const char* end)
{
    for (;;)
    {
        while (p < end && juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        if (p >= end || *p == 0)
            return false;

        const auto left = (size_t) (end - p);

        if (left >= 4 && std::memcmp (p, "<!--", 4) == 0)
        {
            p += 4;

            if (! skipPast (p, end, "-->"))
                return false;
        }
        else if (left >= 2 && std::memcmp (p, "<?", 2) == 0)
        {
            p += 2;

            if (! skipPast (p, end, "?>"))
                return false;
        }
        else
        {
            return true;
        }
    }
}
} // namespace

juce::Result checkXmlText (const char* text, size_t numBytes, const XmlLimits& limits)
{
    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("the XML text is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    if (! isValidUtf8 (text, numBytes))
        return juce::Result::fail ("the XML text is not valid UTF-8");

    const char* p = text;
    const char* const end = text + numBytes;
    const char* escapeStop = text;
    int depth = 0;

    while (p < end && *p != 0)
    {
        if (*p != '<')
        {
            // An escape whose name starts a tag is read as elements where it stands.
            p = *p == '&' && p + 1 < end && p[1] != '<' ? escapeEnd (p, end, escapeStop) : p + 1;
            continue;
        }

        const auto left = (size_t) (end - p);
        bool closed = true;

        if (left >= 4 && std::memcmp (p, "<!--", 4) == 0)
            closed = skipPast (p, end, "-->");
        else if (left >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
            closed = skipPast (p, end, "]]>");
        else if (left >= 9 && std::memcmp (p, "<!DOCTYPE", 9) == 0)
        {
            // Entities are declared only in a document type's own part in brackets, and the reader
            // expands them by calling itself, without bound. One that only names its type (as
            // drawings and pages often do) declares none. Its end is found as the reader finds it.
            int open = 1;

            for (p += 9; open > 0 && p < end && *p != 0; ++p)
            {
                if (*p == '[')
                    return juce::Result::fail ("the XML text declares a document type, which is not read");

                open += *p == '<' ? 1 : (*p == '>' ? -1 : 0);
            }

            closed = open == 0;
        }
        else if (left >= 2 && (p[1] == '?' || p[1] == '!'))
            closed = skipPast (p, end, ">");
        else if (left >= 2 && p[1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            closed = skipPast (p, end, ">");
        }
        else
        {
            // An opening tag, read as the parser reads one: a name, then names with quoted
            // values, up to '>', which opens it, or "/>". Anything else ends the element there,
            // childless, and what follows is its parent's content, so a quote or a '>' further
            // on belongs to that content.
            closed = false;
            ++p;

            const bool named = skipSpaceInTag (p, end) && nameEnd (p, end) != p;

            if (! named && p < end && *p != 0)
            {
                // The parser gives up on a tag without a name; what follows is read as text.
                closed = true;
            }
            else if (named)
            {
                for (int numAttributes = 0;;)
                {
                    p = nameEnd (p, end);

                    if (! skipSpaceInTag (p, end))
                        break;

                    if (*p == '/' && p + 1 < end && p[1] == '>')
                    {
                        p += 2;
                        closed = true;
                        break;
                    }

                    if (*p == '>')
                    {
                        if (++depth > limits.maxDepth)
                            return juce::Result::fail ("the XML text nests deeper than " + juce::String (limits.maxDepth) + " levels");

                        ++p;
                        closed = true;
                        break;
                    }

                    if (nameEnd (p, end) == p)
                    {
                        closed = true;
                        break;
                    }

                    p = nameEnd (p, end);

                    if (! skipSpaceInTag (p, end))
                        break;

                    if (*p != '=')
                    {
                        // The parser has taken this character already.
                        p = nextCharacter (p, end);
                        closed = true;
                        break;
                    }

                    if (++numAttributes > limits.maxAttributesPerElement)
                        return juce::Result::fail ("an XML element has more than " + juce::String (limits.maxAttributesPerElement)
                                                   + " attributes");

                    ++p;

                    if (! skipSpaceInTag (p, end))
                        break;

                    if (*p != '"' && *p != '\'')
                    {
                        closed = true;
                        break;
                    }

                    if (! skipQuotedValue (p, end, escapeStop))
                        break;
                }
            }
        }

        if (! closed)
            return juce::Result::fail ("the XML text ends inside a tag");
    }

    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parseCheckedXml (const char* text, size_t numBytes, juce::String& error,
                                                   const XmlLimits& limits)
{
    if (auto r = checkXmlText (text, numBytes, limits); r.failed())
    {
        error = r.getErrorMessage();
        return {};
    }

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) numBytes));
    auto element = document.getDocumentElement();

    error = document.getLastParseError();

    if (element == nullptr && error.isEmpty())
        error = "the text holds no XML element";

    return element;
}

std::unique_ptr<juce::XmlElement> parseCheckedXmlFile (const juce::File& file, juce::String& error, const XmlLimits& limits)
{
    if (! file.existsAsFile())
    {
        error = "the file does not exist";
        return {};
    }

    if (file.getSize() > (juce::int64) limits.maxBytes)
    {
        error = "the file is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return {};
    }

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
    {
        error = "the file cannot be read";
        return {};
    }

    return parseCheckedXml (static_cast<const char*> (data.getData()), data.getSize(), error, limits);
}
} // namespace norvo
