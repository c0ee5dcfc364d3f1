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
} // namespace

juce::Result checkXmlText (const char* text, size_t numBytes, const XmlLimits& limits)
{
    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("the XML text is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    if (! isValidUtf8 (text, numBytes))
        return juce::Result::fail ("the XML text is not valid UTF-8");

    const char* p = text;
    const char* const end = text + numBytes;
    int depth = 0;

    while (p < end && *p != 0)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        const auto left = (size_t) (end - p);
        bool closed = true;

        if (left >= 4 && std::memcmp (p, "<!--", 4) == 0)
            closed = skipPast (p, end, "-->");
        else if (left >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
            closed = skipPast (p, end, "]]>");
        else if (left >= 9 && std::memcmp (p, "<!DOCTYPE", 9) == 0)
            // Its entities would be expanded recursively, without bound.
            return juce::Result::fail ("the XML text declares a document type, which is not read");
        else if (left >= 2 && (p[1] == '?' || p[1] == '!'))
            closed = skipPast (p, end, ">");
        else if (left >= 2 && p[1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            closed = skipPast (p, end, ">");
        }
        else
        {
            // An opening tag: count its attributes, skipping quoted values.
            int numAttributes = 0;
            char quote = 0;
            closed = false;

            for (++p; p < end && *p != 0; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                {
                    quote = *p;
                }
                else if (*p == '=')
                {
                    if (++numAttributes > limits.maxAttributesPerElement)
                        return juce::Result::fail ("an XML element has more than " + juce::String (limits.maxAttributesPerElement)
                                                   + " attributes");
                }
                else if (*p == '>')
                {
                    if (p[-1] != '/' && ++depth > limits.maxDepth)
                        return juce::Result::fail ("the XML text nests deeper than " + juce::String (limits.maxDepth) + " levels");

                    ++p;
                    closed = true;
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

    if (element == nullptr)
        error = document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("the text holds no XML element");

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
