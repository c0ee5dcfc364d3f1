#include "base/BoundedRegex.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
juce::String utf8 (const char* bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes));
}

// The first match's groups joined with "|", "no match", or the error.
juce::String firstMatch (const juce::String& pattern, const juce::String& text, const RegexLimits& limits = {})
{
    std::vector<juce::StringArray> matches;
    const auto r = BoundedRegex (pattern, limits).findAll (text, 1, matches);

    if (r.failed())
        return r.getErrorMessage();

    return matches.empty() ? "no match" : matches.front().joinIntoString ("|");
}
} // namespace

// Patterns that scripts and stored files were written with match as they always did.
TEST (BoundedRegexTest, OrdinaryPatternsMatchAsEcmaScriptDoes)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "ell", "Hello", "ell" },
        { "HELLO", "Hello", "no match" },
        { "[Hh]ELLO", "hELLO", "hELLO" },
        { "^ell$", "Hello", "no match" },
        { "^$", "", "" },
        { "a$", "a\n", "no match" },
        { "a.b", "a\rb", "no match" },
        { "a.b", "a\nb", "no match" },
        { "a.b", "a\tb", "a\tb" },
        { "(a|b)*c", "abac", "abac|a" },
        { "([a-z])(x)?", "a-", "a|a|" },
        { "(\\w+)@(\\w+)\\.com", "me@host.com", "me@host.com|me|host" },
        { "_C[34]\\.wav$", "piano_C3.wav", "_C3.wav" },
        { "\\.wav$", "x.WAV", "no match" },
        { "a{2}", "aaa", "aa" },
        { "a|", "b", "" },
        { "(?=a)a", "a", "a" },
        { "\\d+", "ab123", "123" },
        { "\\bfoo\\b", "a foo b", "foo" },
        { "\\u0041\\x42", "AB", "AB" },
        { "a\\/b", "a/b", "a/b" },
        { "[\\b]", "\b", "\b" },
        // ECMAScript's escapes and sets, where the library's own grammar differs
        { "\\v", "\v", "\v" },
        { "\\v", "\n", "no match" },
        { "\\Qa\\E", "QaE", "QaE" },
        { "\\A\\h", "Ah", "Ah" },
        { "[^]", "x", "x" },
        { "[]", "x", "no match" },
        { "(a)?\\1b", "b", "b|" },
    };

    for (auto [pattern, text, expected] : cases)
        EXPECT_EQ (firstMatch (pattern, text), expected) << pattern << " on " << text;
}

// The text is UTF-8: a character is one character whatever its bytes, and groups cut whole
// characters out.
TEST (BoundedRegexTest, UnicodeTextIsSearchedByCharacter)
{
    EXPECT_EQ (firstMatch (utf8 ("w(\xc3\xb6)r"), utf8 ("H\xc3\xa9llo w\xc3\xb6rld")), utf8 ("w\xc3\xb6r|\xc3\xb6"));
    EXPECT_EQ (firstMatch ("[a-z]+", utf8 ("gr\xc3\xb6\xc3\x9f"
                                           "e")),
               "gr");
    EXPECT_EQ (firstMatch (utf8 ("^.$"), utf8 ("\xc3\xa4")), utf8 ("\xc3\xa4"));
    EXPECT_EQ (firstMatch (utf8 ("\xc3\xa4+"), utf8 ("x\xc3\xa4\xc3\xa4y")), utf8 ("\xc3\xa4\xc3\xa4"));
    EXPECT_EQ (firstMatch ("[\\u00e4]", utf8 ("\xc3\xa4")), utf8 ("\xc3\xa4"));

    std::vector<juce::StringArray> matches;
    ASSERT_TRUE (BoundedRegex ("x*").findAll (utf8 ("\xc3\xa4\xc3\xb6"), 100, matches).wasOk());
    EXPECT_EQ (matches.size(), 3u) << "one empty match before each character and one at the end";
}

TEST (BoundedRegexTest, FindAllWalksTheWholeTextOnce)
{
    std::vector<juce::StringArray> matches;
    ASSERT_TRUE (BoundedRegex ("([a-z])([0-9]+)").findAll ("a1b22", 100, matches).wasOk());
    ASSERT_EQ (matches.size(), 2u);
    EXPECT_EQ (matches[1].joinIntoString ("|"), "b22|b|22");

    // ^ is the start of the text, not of the place where the walk goes on.
    ASSERT_TRUE (BoundedRegex ("^a").findAll ("aaa", 100, matches).wasOk());
    EXPECT_EQ (matches.size(), 1u);

    ASSERT_TRUE (BoundedRegex ("a").findAll ("aaaa", 3, matches).wasOk());
    EXPECT_EQ (matches.size(), 3u);
}

TEST (BoundedRegexTest, APatternThatDoesNotCompileSaysWhy)
{
    const char* const patterns[] = { "(", "[abc", "*a", "\\", "a**" };

    for (auto* pattern : patterns)
    {
        const BoundedRegex re (pattern);
        bool found = true;
        const auto r = re.search ("abc", found);

        EXPECT_TRUE (re.getCompileResult().failed()) << pattern;
        EXPECT_TRUE (r.getErrorMessage().startsWith ("not a valid regular expression: ")) << pattern << ": " << r.getErrorMessage();
        EXPECT_FALSE (found);
    }

    EXPECT_EQ (BoundedRegex ("(").getCompileResult().getErrorMessage(), "not a valid regular expression: missing closing parenthesis");

    // Nesting is bounded before the compiler's stack is.
    const auto nested = juce::String::repeatedString ("(", 100000) + "a" + juce::String::repeatedString (")", 100000);
    EXPECT_TRUE (BoundedRegex (nested).getCompileResult().getErrorMessage().contains ("too deeply nested"));
}

// Each search stops with the reason once it has spent its steps or its memory, whether the
// steps go to one place in the text or to each of many.
TEST (BoundedRegexTest, ASearchThatReachesItsLimitsGivesUp)
{
    const auto tooManyWays = "the search gave up: the pattern tries too many ways to match this text";
    const auto forties = juce::String::repeatedString ("a", 40);
    const auto longText = juce::String::repeatedString ("a", 16384);

    EXPECT_EQ (firstMatch ("(a+)+b", forties), "no match") << "no b at all is known at once";
    EXPECT_EQ (firstMatch ("(a+)+b", forties + "!b"), tooManyWays);
    EXPECT_EQ (firstMatch ("(a|aa)+$", forties + "!"), tooManyWays);
    EXPECT_EQ (firstMatch ("(a|b)*[cb]", longText), tooManyWays);

    RegexLimits littleMemory;
    littleMemory.maxHeapKiB = 1024;
    EXPECT_EQ (firstMatch ("(a|b)*c", longText + "c", littleMemory), "the search gave up: the pattern needs too much memory to match this text");

    // The same text and pattern within the usual limits: the backtracking is on the heap.
    EXPECT_EQ (firstMatch ("(a|b)*c", longText + "c"), longText + "c|a");

    bool found = true;
    EXPECT_EQ (BoundedRegex ("(a+)+b").search (forties + "!b", found).getErrorMessage(), tooManyWays);
    EXPECT_FALSE (found);

    // A walk shares one budget over all its matches and keeps none of them when it runs out.
    std::vector<juce::StringArray> matches;
    RegexLimits fewSteps;
    fewSteps.maxSteps = 1000;
    EXPECT_TRUE (BoundedRegex ("a", fewSteps).findAll (longText, 100000, matches).failed());
    EXPECT_TRUE (matches.empty());
}
} // namespace norvo::test
