#include "base/TextValidation.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < times; ++i)
        out << piece;

    return out.toString();
}

juce::String nestedElements (int levels)
{
    return repeated ("<a>", levels) + repeated ("</a>", levels);
}

juce::String elementWithAttributes (int n)
{
    juce::MemoryOutputStream out;
    out << "<a";

    for (int i = 0; i < n; ++i)
        out << " x" << i << "=\"" << i << "\"";

    out << "/>";
    return out.toString();
}
} // namespace

// An XML text is read up to each of its limits and refused one past it with the reason, and a
// text the check lets through parses to the element it holds.
TEST (TextValidation, XmlIsReadUpToEachBoundAndRefusedOnePast)
{
    constexpr XmlLimits bounds;
    const auto atSize = "<a b=\"" + repeated ("x", 91) + "\"/>";
    XmlLimits hundredBytes;
    hundredBytes.maxBytes = 100;

    const struct
    {
        const char* what;
        juce::String text;
        XmlLimits limits;
        juce::String error;
    } cases[] = {
        { "elements nested to the bound", nestedElements (bounds.maxDepth), {}, {} },
        { "one element deeper", nestedElements (bounds.maxDepth + 1), {}, "the XML text nests deeper than 256 levels" },
        { "attributes at their count", elementWithAttributes (bounds.maxAttributesPerElement), {}, {} },
        { "one attribute past it", elementWithAttributes (bounds.maxAttributesPerElement + 1), {}, "an XML element has more than 4096 attributes" },
        { "bytes at their size", atSize, hundredBytes, {} },
        { "a byte past it", atSize + " ", hundredBytes, "the XML text is larger than 100 bytes" },
    };

    ASSERT_EQ (atSize.getNumBytesAsUTF8(), hundredBytes.maxBytes);

    for (const auto& c : cases)
    {
        const auto* text = c.text.toRawUTF8();
        const auto numBytes = c.text.getNumBytesAsUTF8();
        EXPECT_EQ (checkXmlText (text, numBytes, c.limits).getErrorMessage(), c.error) << c.what;

        juce::String error;
        const auto element = parseCheckedXml (text, numBytes, error, c.limits);
        EXPECT_EQ (error, c.error) << c.what;
        EXPECT_EQ (element != nullptr, c.error.isEmpty()) << c.what;

        if (element != nullptr)
        {
            EXPECT_EQ (element->getTagName(), "a") << c.what;
        }
    }
}
} // namespace norvo::test
