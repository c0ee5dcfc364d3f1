#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace norvo
{
/** True when the bytes are well-formed UTF-8 up to the first zero byte or the end. Text from
    files must pass this before it becomes a juce::String: the string's iterators trust the
    lead bytes and walk past the end of a malformed one.
*/
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

/** The same check on the bytes a string holds. */
bool isValidUtf8 (const juce::String& text) noexcept;

/** The text of bytes from outside, or nothing when they are not well-formed UTF-8. A leading
    byte-order mark is left out; bytes with a UTF-16 one are read as UTF-16, as a file's text
    always was. */
std::optional<juce::String> textFromBytes (const void* data, size_t numBytes);

/** The same for a whole file; nothing too when it cannot be read. */
std::optional<juce::String> loadTextFile (const juce::File& file);

/** Limits of an XML text from outside, checked before it is parsed: the parser recurses once per
    level and takes time that grows with the square of an element's attribute count. */
struct XmlLimits
{
    size_t maxBytes = (size_t) 64 * 1024 * 1024;
    int maxDepth = 256;
    int maxAttributesPerElement = 4096;
};

/** Checks the text's size, UTF-8, element nesting and attribute counts; fails with the reason. */
juce::Result checkXmlText (const char* text, size_t numBytes, const XmlLimits& limits = {});

/** The parsed element of an XML text that passes checkXmlText, or null with the reason in error.
    A text the parser read only in part gives the element it made and the parser's error. */
std::unique_ptr<juce::XmlElement> parseCheckedXml (const char* text, size_t numBytes, juce::String& error,
                                                   const XmlLimits& limits = {});
/** The same for an XML file; a file larger than the limit is not read at all. */
std::unique_ptr<juce::XmlElement> parseCheckedXmlFile (const juce::File& file, juce::String& error,
                                                       const XmlLimits& limits = {});
} // namespace norvo
