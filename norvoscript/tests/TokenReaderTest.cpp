/*
 * Feeds short source texts to the script's token reader and checks the kinds, values,
 * documentation comments and error positions it reports. Most tests go through tokenise, which
 * drives a reader to the end and collects its tokens; errorOf runs the same path and returns the
 * error thrown on the way. Tests about what the reader keeps between tokens use it directly.
 */
#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

using RO = norvo::NorvoJavascriptEngine::RootObject;
namespace TT = norvo::TokenTypes;

namespace
{
// A copy of what the reader held at one token, as the reader overwrites its state when it
// advances.
struct Token
{
    norvo::TokenKind kind;
    // Void for operators and keywords.
    juce::var value;
};

std::vector<Token> tokenise (const juce::String& text)
{
    RO::TokenReader reader (text, {});
    std::vector<Token> tokens;

    // The constructor has already read the first token, so the loop looks before it advances. The
    // end token is not collected, and an empty text gives an empty list.
    while (reader.currentToken != TT::eof)
    {
        auto kind = reader.currentToken;
        // The reader keeps the last value when it moves on to an operator, so copying it
        // unconditionally would give the + in "abc + ;" the value abc.
        tokens.push_back ({ kind, kind == TT::identifier || kind == TT::literal ? reader.currentValue : juce::var() });
        reader.advance();
    }

    return tokens;
}

// Covers errors from the reader's constructor as well as from advancing, since tokenise does both.
RO::Error errorOf (const juce::String& text)
{
    try
    {
        tokenise (text);
    }
    catch (const RO::Error& e)
    {
        return e;
    }

    // A non-fatal failure, because gtest's fatal ones need a function that returns void. The empty
    // error returned afterwards lets the caller finish its comparisons.
    ADD_FAILURE() << "no error for " << text;
    return {};
}
} // namespace

TEST (TokenReader, NumbersInEveryNotation)
{
    struct Case
    {
        const char* text;
        juce::var value;
        // Checked apart from the value, since comparing vars treats 5 and 5.0 as equal.
        bool isDouble;
    };

    // A leading zero means octal, so 017 is 8 + 7 = 15, unless a decimal point follows: 00.5 is
    // 0.5. A point or an exponent makes the value a double even when it is whole, as in 5. and
    // 1e3.
    const Case cases[] = {
        { "0x1F", (juce::int64) 31, false },
        { "0XfF", (juce::int64) 255, false },
        { "017", (juce::int64) 15, false },
        { "0", (juce::int64) 0, false },
        { "1234567890123", (juce::int64) 1234567890123LL, false },
        { "0.5", 0.5, true },
        { "00.5", 0.5, true },
        { "1e3", 1000.0, true },
        { "2.5E-3", 0.0025, true },
        { "5.", 5.0, true },
        { "5.e3", 5000.0, true },
        { ".5", 0.5, true },
    };

    for (auto& c : cases)
    {
        auto tokens = tokenise (c.text);
        // Must stop the test here, as the lines below index the first token.
        ASSERT_EQ (tokens.size(), 1u) << c.text;
        EXPECT_EQ (tokens[0].kind, TT::literal) << c.text;
        EXPECT_EQ (tokens[0].value.isDouble(), c.isDouble) << c.text;
        EXPECT_TRUE (tokens[0].value == c.value) << c.text << " gave " << tokens[0].value.toString();
    }
}

TEST (TokenReader, SplitsNumbersFromWhatFollows)
{
    // A prefix or exponent without digits is not part of the number: 0xg reads as 0 and the name
    // xg, 1e as the integer 1 and the name e.
    auto hexWithoutDigits = tokenise ("0xg");
    ASSERT_EQ (hexWithoutDigits.size(), 2u);
    EXPECT_TRUE (hexWithoutDigits[0].value == juce::var ((juce::int64) 0));
    EXPECT_EQ (hexWithoutDigits[1].value.toString(), "xg");

    auto exponentWithoutDigits = tokenise ("1e");
    ASSERT_EQ (exponentWithoutDigits.size(), 2u);
    EXPECT_TRUE (exponentWithoutDigits[0].value.isInt64());
    EXPECT_EQ (exponentWithoutDigits[1].value.toString(), "e");

    auto runOn = tokenise ("12abc");
    ASSERT_EQ (runOn.size(), 2u);
    EXPECT_EQ (runOn[1].kind, TT::identifier);
}

TEST (TokenReader, OperatorsKeywordsAndComments)
{
    // Longer operators win over their beginnings, yet >>>= has no token of its own and splits into
    // >>> and =. Keywords match whole words in their exact case, so ifx and isdefined are names.
    auto tokens = tokenise ("a+=b x=>1 a===b !== >>>= ifx if isDefined isdefined # // comment\n /**/ c /* x */ .");
    std::vector<norvo::TokenKind> kinds;

    for (auto& t : tokens)
        kinds.push_back (t.kind);

    const std::vector<norvo::TokenKind> expected {
        TT::identifier, TT::plusEquals, TT::identifier, TT::identifier, TT::arrow, TT::literal,
        TT::identifier, TT::typeEquals, TT::identifier, TT::typeNotEquals, TT::rightShiftUnsigned, TT::assign,
        TT::identifier, TT::if_, TT::isDefined, TT::identifier, TT::hash, TT::identifier, TT::dot
    };

    EXPECT_EQ (kinds, expected);
}

TEST (TokenReader, StringsWithEscapes)
{
    // A raw string, so the backslashes reach the reader, which has to resolve them itself.
    auto tokens = tokenise (R"("a\"b\n" 'it\'s' "\u00e4")");
    ASSERT_EQ (tokens.size(), 3u);
    EXPECT_EQ (tokens[0].value.toString(), "a\"b\n");
    EXPECT_EQ (tokens[1].value.toString(), "it's");
    EXPECT_EQ (tokens[2].value.toString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa4")));
}

TEST (TokenReader, KeepsTheLastValueAcrossOperators)
{
    RO::TokenReader reader ("abc + ;", {});
    reader.advance();
    EXPECT_EQ (reader.currentToken, TT::plus);
    EXPECT_EQ (reader.currentValue.toString(), "abc");
}

TEST (TokenReader, DocumentationComments)
{
    RO::TokenReader plain ("/* plain */ var", {});
    EXPECT_TRUE (plain.lastDocComment.isEmpty());

    RO::TokenReader doc ("/**   Gain in dB  */ const", {});
    // The text is trimmed at both ends and survives the next advance, so it can still be read
    // after the token it stands before.
    EXPECT_EQ (doc.lastDocComment, "Gain in dB");
    doc.advance();
    EXPECT_EQ (doc.lastDocComment, "Gain in dB");
}

TEST (TokenReader, LexicalErrorsWithTheirPositions)
{
    struct Case
    {
        const char* text;
        const char* message;
        int line, column;
    };

    const Case cases[] = {
        { "a\n  /* open", "Unterminated '/*' comment", 2, 3 },
        { "x ~", "Unexpected character '~' in source", 1, 3 },
        { "  019", "Decimal digit in octal constant", 1, 3 },
        { "/*/", "Unterminated '/*' comment", 1, 1 },
    };

    for (auto& c : cases)
    {
        auto e = errorOf (c.text);
        EXPECT_EQ (e.errorMessage, c.message) << c.text;
        EXPECT_EQ (e.lineNumber, c.line) << c.text;
        EXPECT_EQ (e.columnNumber, c.column) << c.text;
    }

    // For an unclosed string only the presence of a message is checked, not its wording or
    // position.
    EXPECT_FALSE (errorOf ("'abc").errorMessage.isEmpty());
}
