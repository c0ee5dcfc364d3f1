/*
 * Evaluates regular expression calls in a script engine and checks the answer, the fallback and
 * the console message they leave. One script processor, made with the fixture, serves a whole
 * test. Short calls are pasted together from function, text and pattern, while the table of
 * ordinary patterns holds ready-made script source. Patterns that would backtrack without end are
 * evaluated under a time limit.
 */
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/BoundedCall.h"

namespace norvo::test
{
namespace
{
class RegexApiTest : public ScriptChainTest
{
protected:
    // A search that never ends fails the test instead of hanging the suite.
    juce::var boundedEval (const juce::String& expression)
    {
        // The minute is a limit against hanging, not a speed target: a slow answer inside it still
        // passes.
        return brindle::test::callWithin (std::chrono::seconds (60), [&] { return eval (script, expression); });
    }

    // Text and pattern go between the quotes unescaped, so an argument must hold no quote or
    // backslash of its own. For "abc" and "(" the result is Engine.matchesRegex("abc", "(").
    static juce::String call (const char* function, const juce::String& text, const char* pattern)
    {
        return juce::String ("Engine.") + function + "(\"" + text + "\", \"" + pattern + "\")";
    }

    JavascriptMidiProcessor& script = addScript ({});
};

// The search of a long text keeps its backtracking off the stack.
TEST_F (RegexApiTest, ALongTextGetsAnAnswer)
{
    const auto pairs = juce::String::repeatedString ("ab", 8192);
    // 8191 pairs and "ac" make 2 * 8191 + 2 = 16384 characters, the length of the other text, so
    // the two differ just in their last letter.
    const auto withC = juce::String::repeatedString ("ab", 8191) + "ac";
    ASSERT_EQ (withC.length(), 16384);

    EXPECT_FALSE ((bool) eval (script, call ("matchesRegex", pairs, "(a|b)*c")));
    EXPECT_TRUE ((bool) eval (script, call ("matchesRegex", withC, "(a|b)*c")));
    // Element 0 is the whole match and element 1 the group, which keeps its last repetition: the
    // "a" right before the "c". The JSON form adds the quotes.
    EXPECT_EQ (juce::JSON::toString (eval (script, call ("getRegexMatches", withC, "(a|b)*c") + "[1]")), "\"a\"");
}

// A pattern that backtracks without end gives its fallback and tells the console why.
TEST_F (RegexApiTest, ACatastrophicPatternGivesUpWithTheLimitError)
{
    const auto forties = juce::String::repeatedString ("a", 40);

    EXPECT_FALSE ((bool) boundedEval (call ("matchesRegex", forties, "(a+)+b")));
    // This text does hold a "b", but the "!" parts it from the run of "a", so the pattern still
    // can't match and a look for the letter alone would not settle it.
    EXPECT_FALSE ((bool) boundedEval (call ("matchesRegex", forties + "!b", "(a+)+b")));
    EXPECT_TRUE (consoleHas (mc, "Engine.matchesRegex \"(a+)+b\": the search gave up: the pattern tries too many ways to match this text"));

    EXPECT_TRUE (boundedEval (call ("getRegexMatches", forties + "!b", "(a+)+b")).isUndefined());
    EXPECT_TRUE (consoleHas (mc, "Engine.getRegexMatches \"(a+)+b\": the search gave up"));
}

TEST_F (RegexApiTest, AnInvalidPatternGivesItsFallbackAndTellsTheConsoleWhy)
{
    EXPECT_FALSE ((bool) eval (script, call ("matchesRegex", "abc", "(")));
    EXPECT_TRUE (consoleHas (mc, "Engine.matchesRegex \"(\": not a valid regular expression: missing closing parenthesis"));

    // The fallbacks differ by function: matchesRegex answers false, getRegexMatches answers
    // undefined.
    EXPECT_TRUE (eval (script, call ("getRegexMatches", "abc", "[")).isUndefined());
    EXPECT_TRUE (consoleHas (mc, "Engine.getRegexMatches \"[\": not a valid regular expression"));

    // Deep nesting is refused before it reaches the compiler's stack.
    const auto nested = juce::String::repeatedString ("(", 100000) + "a" + juce::String::repeatedString (")", 100000);
    EXPECT_FALSE ((bool) eval (script, call ("matchesRegex", "a", nested.toRawUTF8())));
}

// Patterns that scripts have always used give what they gave.
TEST_F (RegexApiTest, OrdinaryPatternsMatchAsBefore)
{
    struct Case
    {
        const char* expression;
        const char* json;
    };

    // The literals break after \x9f because the hex escape would take the following "e" as one
    // more digit.
    const Case cases[] = {
        { "Engine.matchesRegex(\"Hello\", \"ell\")", "true" },
        { "Engine.matchesRegex(\"Hello\", \"HELLO\")", "false" },
        { "Engine.matchesRegex(\"hELLO\", \"[Hh]ELLO\")", "true" },
        { "Engine.matchesRegex(\"Hello\", \"^ell$\")", "false" },
        { "Engine.matchesRegex(\"Hello\", \"^H.*o$\")", "true" },
        { "Engine.matchesRegex(\"Hello\\n\", \"o$\")", "false" },
        { "Engine.matchesRegex(\"a\\rb\", \"a.b\")", "false" },
        { "Engine.getRegexMatches(\"Gain=3 Pan=-2\", \"(\\\\w+)=(-?\\\\d+)\")", "[\"Gain=3\", \"Gain\", \"3\", \"Pan=-2\", \"Pan\", \"-2\"]" },
        { "Engine.getRegexMatches(\"piano_C3.wav\", \"_(C[34])\\\\.wav$\")", "[\"_C3.wav\", \"C3\"]" },
        { "Engine.getRegexMatches(\"a-b\", \"([a-z])(x)?\")", "[\"a\", \"a\", \"\", \"b\", \"b\", \"\"]" },
        { "Engine.getRegexMatches(\"Gr\xc3\xbc\xc3\x9f"
          "e aus K\xc3\xb6ln\", \"K(\xc3\xb6)ln\")",
          "[\"K\\u00f6ln\", \"\\u00f6\"]" },
        { "Engine.getRegexMatches(\"Gr\xc3\xbc\xc3\x9f"
          "e\", \"[a-z]+\")",
          "[\"r\", \"e\"]" },
        { "Engine.matchesRegex(\"Gr\xc3\xbc\xc3\x9f"
          "e\", \"^Gr\xc3\xbc\")",
          "true" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (eval (script, juce::String::fromUTF8 (c.expression)), true), c.json) << c.expression;
}
} // namespace
} // namespace norvo::test
