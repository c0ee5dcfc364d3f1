/*
 * Checks how a script tokeniser cuts text into typed pieces, and the colour list that goes with
 * it. A helper runs a tokeniser over a whole document and collects type and text pairs, which the
 * tests compare with written-out lists or with what JUCE's C++ tokeniser makes of the same text.
 * The helper takes the base class, so both tokenisers go through the same loop.
 */
#include "ui/toolkit/JavascriptTokeniser.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using T = JavascriptTokeniser;

struct Token
{
    int type;
    juce::String text;

    bool operator== (const Token& o) const { return type == o.type && text == o.text; }
};

std::vector<Token> tokenise (juce::CodeTokeniser& tokeniser, const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);
    juce::CodeDocument::Iterator it (doc);
    std::vector<Token> tokens;

    // The loop ends only if each readNextToken call moves the iterator on; one that consumed
    // nothing would hang the test.
    while (! it.isEOF())
    {
        const auto start = it.getPosition();
        const auto type = tokeniser.readNextToken (it);
        // The range starts where the previous token ended, so it can include blanks skipped before
        // the token; trimming removes them, and a range of blanks alone is dropped below.
        const auto s = doc.getTextBetween (juce::CodeDocument::Position (doc, start), juce::CodeDocument::Position (doc, it.getPosition())).trim();

        if (s.isNotEmpty())
            tokens.push_back ({ type, s });
    }

    return tokens;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Token's namespace;
// failures then print "5:12" style pairs instead of raw bytes.
void PrintTo (const Token& t, std::ostream* os)
{
    *os << t.type << ":" << t.text;
}
} // namespace

TEST (JavascriptTokeniserTest, SplitsScriptTextIntoTypedTokens)
{
    T t;

    struct Case
    {
        const char* text;
        std::vector<Token> tokens;
    };

    // The rows pin the edge cases: a leading minus joins its number, keywords are case-sensitive,
    // an escaped quote does not end a string, an unclosed string runs to the end of the text, and
    // a preprocessor line stops before its comment.
    for (const auto& c : std::initializer_list<Case> {
             { "a+=1", { { T::tokenType_identifier, "a" }, { T::tokenType_operator, "+=" }, { T::tokenType_integer, "1" } } },
             { "-.5e3", { { T::tokenType_float, "-.5e3" } } },
             { "-5", { { T::tokenType_integer, "-5" } } },
             { "x--", { { T::tokenType_identifier, "x" }, { T::tokenType_operator, "--" } } },
             { "Server server Synth", { { T::tokenType_keyword, "Server" }, { T::tokenType_identifier, "server" }, { T::tokenType_keyword, "Synth" } } },
             { "@value", { { T::tokenType_identifier, "@value" } } },
             { "f(a, b);", { { T::tokenType_identifier, "f" }, { T::tokenType_bracket, "(" }, { T::tokenType_identifier, "a" }, { T::tokenType_punctuation, "," }, { T::tokenType_identifier, "b" }, { T::tokenType_bracket, ")" }, { T::tokenType_punctuation, ";" } } },
             { "x <<= 2 // note", { { T::tokenType_identifier, "x" }, { T::tokenType_operator, "<<=" }, { T::tokenType_integer, "2" }, { T::tokenType_comment, "// note" } } },
             { "/* c */ 'q\\'s'", { { T::tokenType_comment, "/* c */" }, { T::tokenType_string, "'q\\'s'" } } },
             { "#include \"x\" // y", { { T::tokenType_preprocessor, "#include \"x\"" }, { T::tokenType_comment, "// y" } } },
             { "\"open", { { T::tokenType_string, "\"open" } } },
             { "a ? b : ~c", { { T::tokenType_identifier, "a" }, { T::tokenType_operator, "?" }, { T::tokenType_identifier, "b" }, { T::tokenType_punctuation, ":" }, { T::tokenType_operator, "~" }, { T::tokenType_identifier, "c" } } } })
    {
        EXPECT_EQ (tokenise (t, c.text), c.tokens) << c.text;
    }
}

TEST (JavascriptTokeniserTest, NumberLiteralsReadAsTheCppTokeniserReadsThem)
{
    T script;
    juce::CPlusPlusCodeTokeniser cpp;

    // Malformed literals such as "0xZ" and "1.2.3" may split into several tokens; only the first
    // of each is compared.
    for (const auto* literal : { "0x1F", "09", "017", "1.5f", "1e-3", ".5", "3.", "12L", "0", "123456789", "0xZ", "1.2.3" })
    {
        const auto ours = tokenise (script, literal);
        const auto theirs = tokenise (cpp, literal);
        ASSERT_FALSE (ours.empty()) << literal;
        ASSERT_FALSE (theirs.empty()) << literal;
        EXPECT_EQ (ours[0].text, theirs[0].text) << literal;
        // Types are compared as plain integers, so the script tokeniser's numbering must match
        // JUCE's for number tokens.
        EXPECT_EQ (ours[0].type, theirs[0].type) << literal;
    }

    // Agreement alone would also hold if both gave the wrong type, so this names the type expected
    // for "09", which is not valid octal.
    EXPECT_EQ (tokenise (script, "09")[0].type, T::tokenType_integer);
}

TEST (JavascriptTokeniserTest, TheSchemeHasThirteenNamedColours)
{
    T t;
    const auto scheme = t.getDefaultColourScheme();
    // JUCE's code editor uses the token type as an index into this list, so the order of entries
    // matters as well as their number.
    ASSERT_EQ (scheme.types.size(), 13);
    EXPECT_EQ (scheme.types[0].name, "Error");
    EXPECT_EQ (scheme.types[5].colour, juce::Colour (0xFFDDAADD));
    EXPECT_EQ (scheme.types[12].name, "Preprocessor Deactive");
}
} // namespace norvo
