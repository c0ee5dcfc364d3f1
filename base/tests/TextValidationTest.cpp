#include "base/TextValidation.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchFolder.h"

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
// Whatever its tags and escapes hold, a text that nests past the bound in the parser is refused
// before the parse: the parser recurses once a level, and a text let through this deep would run
// it out of stack. Each case hides the levels from a scan that takes quotes and semicolons at
// face value.
TEST (TextValidation, ElementsTheParserNestsCountTowardTheDepth)
{
    const auto deep = nestedElements (100000);

    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "a double quote after an unquoted value", "<a><a b=x\"" + deep + "\"</a>" },
        { "a single quote after an unquoted value", "<a><a b=x'" + deep + "'</a>" },
        { "a quote after a spaced unquoted value", "<a><a b = x \"" + deep + "\"</a>" },
        { "a quote after an end of tag with no value", "<a><a b=/\"" + deep + "\"</a>" },
        { "a quote where an attribute's name belongs", "<a><a \"" + deep + "\"</a>" },
        { "a quote after a name without a value", "<a><a b\"" + deep + "\"</a>" },
        { "a slash and a quote before the end of a tag", "<a><a /\"" + deep + "\"</a>" },
        { "a value after a comment", "<a>" + repeated ("<a b=<!-- c -->\"/>\">", 100000) + "</a>" },
        { "the end of a tag after a comment", "<a>" + repeated ("<a <!-- /> -->>", 100000) + "</a>" },
        { "an escape in the text whose end lies past a closing tag", "<a>" + repeated ("<a>&x</a>;", 100000) + "</a>" },
        { "an escape in a value whose end lies past the quote", "<a>" + repeated ("<a b=\"&x\"/>;\">", 100000) + "</a>" },
        { "a hexadecimal escape that takes the quote", "<a>" + repeated ("<a b=\"&#x\"/>\">", 100000) + "</a>" },
        { "a decimal escape that runs over the quote", "<a>" + repeated ("<a b=\"&#1\"/>;\">", 100000) + "</a>" },
        { "an unknown escape whose name is tags, read as elements", "<a>&" + deep + ";</a>" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (parseCheckedXml (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), error), nullptr) << c.what;
        EXPECT_EQ (error, "the XML text nests deeper than 256 levels") << c.what;
    }
}

// An error the parser reads past, as an escape it does not know, gives the element it made and
// the parser's error, so a reader that takes only faultless texts can tell.
TEST (TextValidation, AnErrorTheParserReadsPastGivesTheElementAndTheError)
{
    const juce::String text = "<a b=\"1\">&x;</a>";
    ASSERT_TRUE (checkXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk());

    juce::String error;
    const auto element = parseCheckedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("b"), "1");
    EXPECT_TRUE (error.isNotEmpty());
}
// Mutated documents, document types among them (one that only names its type and one that
// declares entities, which the parser would expand by calling itself), are read or refused with
// a reason: none that the check lets through sends the parser down without end.
TEST (TextValidation, MutatedXmlTextsAreReadOrRefused)
{
    const char* const seeds[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//x//a//EN\" \"a.dtd\"><svg w=\"1\"><g><rect/></g><!-- c --></svg>",
        "<!DOCTYPE a [ <!ENTITY x \"&x;x;\"> ]><a b=\"&x;\">&x;</a>",
        "<a t=\"<b>\"><![CDATA[<c>]]><b>&amp;&lt;&#65;</b></a>",
    };
    brindle::test::Mutator mutator (146);

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (juce::String (seeds[mutator.getRandom().nextInt ((int) std::size (seeds))]));
        juce::String error;
        const auto xml = parseCheckedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), error);
        EXPECT_TRUE (xml != nullptr || error.isNotEmpty());
    }
}
} // namespace norvo::test

namespace norvo::test
{
// Bytes from outside become text only when they are UTF-8, a byte-order mark left out, or carry
// the mark of UTF-16; a lead byte without its followers, in the text or at its end, gives none.
TEST (TextValidation, BytesBecomeTextOnlyAsWellFormedUtf8OrMarkedUtf16)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        std::optional<juce::String> text;
    };

    const Case cases[] = {
        { "plain", juce::MemoryBlock ("abc", 3), juce::String ("abc") },
        { "two-byte characters", juce::MemoryBlock ("gr\xc3\xbc\xc3\x9f", 6), juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")) },
        { "a UTF-8 mark", juce::MemoryBlock ("\xef\xbb\xbf"
                                             "abc",
                                             6),
          juce::String ("abc") },
        { "UTF-16 with its mark", juce::MemoryBlock ("\xff\xfe"
                                                     "a\0b\0",
                                                     6),
          juce::String ("ab") },
        { "nothing", juce::MemoryBlock(), juce::String() },
        { "a lead byte without its follower", juce::MemoryBlock ("a\xc3(b", 4), std::nullopt },
        { "a lead byte at the end", juce::MemoryBlock ("ab\xf0", 3), std::nullopt },
    };

    brindle::test::ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("text.txt");

    for (const auto& c : cases)
    {
        EXPECT_EQ (textFromBytes (c.bytes.getData(), c.bytes.getSize()), c.text) << c.what;

        // A file written with no bytes is no file.
        if (c.bytes.isEmpty())
            continue;

        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (loadTextFile (file), c.text) << c.what;
    }

    EXPECT_EQ (loadTextFile (scratch.folder.getChildFile ("missing.txt")), std::nullopt);
}
} // namespace norvo::test
