/*
 * These tests cover the XML syntax check and the tree reading that reports its errors by file. The
 * first two run checkXmlSyntax on texts in memory, one set that must pass and one whose messages
 * must match word for word. The last two write sources into a temporary folder and read them
 * through readXmlTree, whose messages start with the name of the root folder passed in. The last
 * one damages fixture files at random and accepts either outcome, as long as the result and the
 * tree agree.
 */
#include <gtest/gtest.h>

#include "tests/support/Mutator.h"
#include "tools/pack/XmlSourceReader.h"

using brindle::pack::checkXmlSyntax;

TEST (XmlSourceReader, AcceptsWhatXmlAllowsAndWhatJuceWrites)
{
    // Covers the less common legal forms: a byte order mark before the declaration, a '>' inside a
    // comment, single quotes, spaces around '=', decimal and hexadecimal character references, and
    // UTF-8 beyond ASCII in a value.
    const char* valid[] = {
        "<a/>",
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n<!-- a > b -->\n<a x='1' y = \"2\"/>\n",
        "<a><![CDATA[ <not> & markup ]]><b t=\"&lt;&amp;&#10;&#x41;\">text &gt; more</b></a>",
        "<a>\n  <b>\n  </b>\n</a>\n<!-- trailing -->",
        "<ns:a-b c.d=\"\xc3\xa9\"></ns:a-b>",
    };

    for (const auto* text : valid)
        EXPECT_TRUE (checkXmlSyntax (juce::String::fromUTF8 (text)).wasOk())
            << text << ": " << checkXmlSyntax (juce::String::fromUTF8 (text)).getErrorMessage();

    // Whatever the tree's texts hold, the writer's XML passes.
    juce::ValueTree tree ("Preset", { { "Script", "include(\"a.js\");\n\tif (a < b && c > d) { s = 'x'; }" },
                                      { "Name", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 \"quoted\" <tag> & more") } });
    // createXml writes properties as attributes, so the quotes, line breaks and '<' in these
    // values pass only if they come out escaped.
    tree.appendChild (juce::ValueTree ("Content", { { "text", "line\nline" } }), nullptr);
    const auto written = tree.createXml()->toString();
    EXPECT_TRUE (checkXmlSyntax (written).wasOk()) << checkXmlSyntax (written).getErrorMessage();
}

TEST (XmlSourceReader, NamesTheLineOfEachFault)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        { "<a>\n<b>\n</a>", "line 3: the closing tag </a> does not match <b> of line 2" },
        { "<a>\n<b/>\n", "line 3: <a> of line 1 is never closed" },
        { "<a>\n</a>\n<b/>", "line 3: a second root element <b>" },
        { "<a x=1/>", "line 1: the value of x in <a> is not quoted" },
        { "<a\n x=\"1\" x=\"2\"/>", "line 2: the attribute x appears twice in <a>" },
        { "<a\nx=\"1/>\n\n", "line 2: the value of x in <a> is never closed" },
        { "<a x=\"a<b\"/>", "line 1: '<' in the value of x in <a>" },
        { "<a>\n\nfish & chips</a>", "line 3: a '&' that starts no entity" },
        { "<a>\n<!-- open\n</a>", "line 2: the comment is never closed" },
        { "<a>\n< b/></a>", "line 2: a '<' that starts no tag" },
        { "text<a/>", "line 1: text outside the root element" },
        { "<a x>", "line 1: the attribute x of <a> has no value" },
        { "<a></a", "line 1: the closing tag </a is malformed" },
        { "", "line 1: no root element" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkXmlSyntax (c.text).getErrorMessage(), c.message) << c.text;
}

// The parser and the tree's reading recurse once per level: a source nested deeper than any XML
// text from outside may be is refused with its name, before it is parsed.
TEST (XmlSourceReader, ASourceNestedPastTheXmlBoundIsRefusedWithItsName)
{
    // createTempFile only picks an unused name; file.create() then makes the missing parent
    // folders along with the file.
    const auto root = juce::File::createTempFile ("xml-reader-depth");
    const auto file = root.getChildFile ("resources").getChildFile ("Deep.xml");
    ASSERT_TRUE (file.create().wasOk());

    // nested (2) gives "<a><a></a></a>", so the text is well formed at each depth and only the
    // nesting can be refused.
    const auto nested = [] (int levels) { return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels); };

    const struct
    {
        const char* what;
        int levels;
        const char* error;
    } cases[] = {
        { "at the bound", 256, "" },
        { "100,000 levels", 100000, "resources/Deep.xml: the XML text nests deeper than 256 levels" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (nested (c.levels)));
        juce::ValueTree tree;
        EXPECT_EQ (brindle::pack::readXmlTree (file, root.getChildFile ("resources"), tree).getErrorMessage(), c.error) << c.what;
        // An empty expected error stands for success, so the tree must be valid in just that case.
        // It is declared inside the loop so that no earlier read can satisfy this.
        EXPECT_EQ (tree.isValid(), juce::String (c.error).isEmpty()) << c.what;
    }

    root.deleteRecursively();
}

TEST (XmlSourceReader, MutatedSourcesAreReadOrRefusedWithTheirFileAndLine)
{
    const juce::File fixture { BRINDLE_PACK_FIXTURE };
    const auto folder = juce::File::createTempFile ("xml-reader-fuzz");
    const auto root = folder.getChildFile ("resources");
    ASSERT_TRUE (root.createDirectory().wasOk());
    brindle::test::Mutator mutator (57);

    for (const auto* path : { "Preset.xml", "networks/script_fx1.xml", "UserPresets/Extra/Second.preset" })
    {
        const auto original = fixture.getChildFile (path).loadFileAsString();
        ASSERT_TRUE (original.isNotEmpty()) << path;
        // Each fixture is written under this one name, whatever its own, which keeps the prefix
        // expected in the messages constant.
        const auto file = root.getChildFile ("Source.xml");

        for (int i = brindle::test::fuzzIterations (1000); --i >= 0;)
        {
            const auto bytes = mutator.mutate (original);
            // Written as raw bytes, since a mutation may break the UTF-8 and writing it as text
            // could alter it.
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            juce::ValueTree tree;
            const auto r = brindle::pack::readXmlTree (file, root, tree);

            if (r.wasOk())
            {
                // What was read writes an XML text that reads again.
                ASSERT_TRUE (tree.isValid()) << path;
                EXPECT_TRUE (checkXmlSyntax (tree.createXml()->toString()).wasOk()) << path;
                continue;
            }

            // A refused source leaves the tree alone and names the file, and a line of it if any.
            EXPECT_FALSE (tree.isValid()) << path;
            const auto message = r.getErrorMessage();
            ASSERT_TRUE (message.startsWith ("resources/Source.xml:")) << message;
            const auto rest = message.fromFirstOccurrenceOf (":", false, false);

            // After "resources/Source.xml:12: ..." the rest is "12: ..." and getIntValue stops at
            // 12. A message about the whole file has a space after the colon and skips the line
            // check.
            if (juce::CharacterFunctions::isDigit (rest[0]))
            {
                const auto text =
                    juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
                const auto line = rest.getIntValue();
                EXPECT_GE (line, 1) << message;
                EXPECT_LE (line, juce::StringArray::fromLines (text).size() + 1) << message;
            }
        }
    }

    folder.deleteRecursively();
}
