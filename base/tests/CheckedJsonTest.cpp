/*
 * Holds parseCheckedJson to its contract: a text is read whole, or it is refused with a kind of
 * failure, a message and a void result. Where juce::JSON reads the same text it serves as the
 * yardstick, and tables give the expected numbers, messages and bounds elsewhere. Most reading
 * goes through read, which expects success, while the refusal tests call the parser themselves and
 * hand it a result that already has a value, so that a stale one would show. The last test feeds
 * in mutated text and asks only that one of the two outcomes holds.
 */
#include "base/CheckedJson.h"
#include "base/TextValidation.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo::test
{
namespace
{
// Records a failure but still returns, since a fatal assertion cannot be used in a function with a
// return value. After a refusal the caller therefore goes on with whatever result holds.
juce::var read (const juce::String& text)
{
    juce::var result;
    juce::String error;
    EXPECT_EQ (parseCheckedJson (text, result, error), JsonFailure::none) << text << ": " << error;
    return result;
}

// Decodes the bytes as UTF-8 explicitly, because juce::String's plain char constructor is meant
// for ASCII. The bytes must end in a zero.
juce::String utf8 (const char* bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes));
}
} // namespace

// Texts that juce::JSON reads safely come back the same, strings in either quote and with every
// escape, and objects that repeat, reorder or escape their names; a surrogate pair is one
// character and a lone one the replacement character.
TEST (CheckedJson, ReadsWhatJuceJsonReads)
{
    // The rows with several objects repeat names in another order, with extra names or with
    // escapes in them, so a reader that carries names over from one object to the next must still
    // match each one correctly.
    for (const juce::String text : { "[]", "{}", "  [1, -2, 3.5, -0.25e-3, 1E3, true, false, null]  ",
                                     "{\"a\": {\"b\": [1, [2, [3]]]}, \"c\": \"t\", \"a\": 2}", "[1, 2, ]", "{\"x\": 1, }",
                                     "['single', \"dq \\\" \\\\ \\/ \\n \\t \\r \\b \\f \\a\"]", "[\"\\u00e9\\u20AC\"]",
                                     "[2147483647, -2147483648, 2147483648, 9223372036854775807]", "[007, 0.1, 123456789.123456789]",
                                     "[{\"id\": 1, \"k\": \"a\"}, {\"id\": 2, \"k\": \"\"}, {\"k\": \"c\", \"id\": 3, \"idx\": 4}]",
                                     "[{\"a\\nb\": \"x\\ty\", \"ab\": \"plain\", \"\\u00e9\": 1}, {\"ab\": 2, \"a\\nb\": 3}]",
                                     "[{\"k0\": 0, \"k1\": 1, \"k2\": 2, \"k3\": 3, \"k4\": 4, \"k5\": 5, \"k6\": 6, \"k7\": 7, \"k8\": 8, "
                                     "\"k9\": 9, \"k10\": 10, \"k11\": 11, \"k12\": 12, \"k13\": 13, \"k14\": 14, \"k15\": 15, \"k16\": 16, "
                                     "\"k17\": 17}, {\"k17\": 0, \"k3\": 1, \"k16\": 2, \"k0\": 3}]" })
    {
        juce::var expected;
        // Stops the test if juce::JSON itself refuses a row, as there would be nothing to compare
        // with.
        ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk()) << text;
        // Both values are written out on one line and compared as text, so the order of properties
        // counts as well as their values. The name "a" that comes twice must end up where
        // juce::JSON leaves it.
        EXPECT_EQ (juce::JSON::toString (read (text), true), juce::JSON::toString (expected, true)) << text;
    }

    // Empty and blank texts count as success with a void value, so a void result alone does not
    // mean a refusal; callers have to look at the returned failure.
    EXPECT_TRUE (read ("").isVoid());
    EXPECT_TRUE (read (" \n ").isVoid());
    // The pair combines as 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, which is the four bytes
    // expected here.
    EXPECT_EQ (read ("[\"\\ud83d\\ude00\"]")[0].toString(), utf8 ("\xf0\x9f\x98\x80"));
    // Only the lone surrogate is replaced, by U+FFFD; the x after it must survive.
    EXPECT_EQ (read ("[\"\\ud800x\"]")[0].toString(), utf8 ("\xef\xbf\xbdx"));
    EXPECT_EQ (read (utf8 ("[\"gr\xc3\xbc\xc3\x9f\"]"))[0].toString(), utf8 ("gr\xc3\xbc\xc3\x9f"));
}

// An integer is an int within 32 bits, an int64 within 64 and a double past them; exponents of
// any length give infinity or zero.
TEST (CheckedJson, NumbersPast64BitsAreDoubles)
{
    struct Case
    {
        const char* text;
        // Carries the expected kind of number as well as its value: the constructor chosen for
        // each row makes it an int, an int64 or a double.
        juce::var expected;
    };

    const Case cases[] = {
        { "[2147483647]", 2147483647 },
        { "[-2147483648]", std::numeric_limits<int>::min() },
        { "[2147483648]", (juce::int64) 2147483648LL },
        { "[9223372036854775807]", std::numeric_limits<juce::int64>::max() },
        { "[-9223372036854775808]", std::numeric_limits<juce::int64>::min() },
        { "[9223372036854775808]", 9223372036854775808.0 },
        { "[-9223372036854775809]", -9223372036854775809.0 },
        { "[99999999999999999999]", 1.0e20 },
        { "[123456789012345678901234567890.5]", 1.234567890123456789e29 },
        { "[0.000000000000000000001234567890123456789]", 1.234567890123456789e-21 },
        { "[1e99999999999999]", std::numeric_limits<double>::infinity() },
        { "[-1e99999999999999]", -std::numeric_limits<double>::infinity() },
        { "[1e-99999999999999]", 0.0 },
        { "[1.5e3]", 1500.0 },
    };

    for (const auto& c : cases)
    {
        // The numbers sit in an array because a bare number is refused as a whole text. The
        // element is copied, as the array it comes from is gone at the end of this statement.
        const auto v = read (c.text)[0];
        // The kinds are compared first, since the casts below convert between them and would hide
        // an int64 that came back as a double.
        EXPECT_EQ (v.isInt(), c.expected.isInt()) << c.text;
        EXPECT_EQ (v.isInt64(), c.expected.isInt64()) << c.text;
        EXPECT_EQ (v.isDouble(), c.expected.isDouble()) << c.text;

        // Integers are compared as int64, because a double cannot tell 9223372036854775807 from
        // 9223372036854775808. Doubles may differ by a few units in the last place.
        if (c.expected.isDouble())
            EXPECT_DOUBLE_EQ ((double) v, (double) c.expected) << c.text;
        else
            EXPECT_EQ ((juce::int64) v, (juce::int64) c.expected) << c.text;
    }

    // A 1 with 400 zeros is 1e400, past the largest double of about 1.8e308, so digits alone must
    // reach infinity without any exponent.
    EXPECT_TRUE (std::isinf ((double) read ("[1" + juce::String::repeatedString ("0", 400) + "]")[0]));
}

TEST (CheckedJson, RefusedTextsSayWhy)
{
    struct Case
    {
        const char* what;
        juce::String text;
        JsonFailure failure;
        // A fragment of the message, searched for below, so the words around it may change without
        // breaking a row.
        const char* error;
    };

    // The two deep texts are never closed, yet they must be reported as past the limits and not as
    // malformed: the reader has to stop at the depth bound before it meets the end of the text.
    const Case cases[] = {
        { "20,000 levels", juce::String::repeatedString ("[", 20000), JsonFailure::pastLimits, "nests deeper than 512 levels" },
        { "20,000 levels of objects", juce::String::repeatedString ("{\"a\":", 20000), JsonFailure::pastLimits, "nests deeper than 512 levels" },
        { "no object or array", "5", JsonFailure::malformed, "expected '{' or '['" },
        { "unterminated", "[1, 2", JsonFailure::malformed, "expected ',' or ']'" },
        { "open string", "[\"abc", JsonFailure::malformed, "ends inside a string" },
        { "text after the value", "[1] x", JsonFailure::malformed, "text follows the value" },
        { "a name in single quotes", "{'a': 1}", JsonFailure::malformed, "property name in double quotes" },
        { "an empty name", "{\"\": 1}", JsonFailure::malformed, "property name is empty" },
        { "a zero character", "[\"a\\u0000\"]", JsonFailure::malformed, "zero character" },
        { "a short escape", "[\"\\u12\"]", JsonFailure::malformed, "four hexadecimal digits" },
        { "a broken number", "[1x]", JsonFailure::malformed, "end of a number" },
        { "a bare decimal point", "[1.]", JsonFailure::malformed, "after the decimal point" },
        { "an empty exponent", "[1e+]", JsonFailure::malformed, "in the exponent" },
        { "a lone minus", "[-]", JsonFailure::malformed, "expected a digit" },
        { "a word", "[nul]", JsonFailure::malformed, "expected a value" },
    };

    for (const auto& c : cases)
    {
        // Starts with a value, so that a void result proves the parser cleared it.
        juce::var result (1);
        juce::String error;
        EXPECT_EQ (parseCheckedJson (c.text, result, error), c.failure) << c.what;
        EXPECT_TRUE (error.contains (c.error)) << c.what << ": " << error;
        EXPECT_TRUE (result.isVoid()) << c.what;
    }

    juce::var result;
    juce::String error;
    // The text is 9 bytes against a bound of 8. The two calls after the message check keep the
    // size well within 64 bytes and differ only in depth, three levels and two against a bound of
    // two.
    EXPECT_EQ (parseCheckedJson ("[1, 2, 3]", result, error, { 8, 512 }), JsonFailure::pastLimits);
    EXPECT_TRUE (error.contains ("larger than 8 bytes")) << error;
    EXPECT_EQ (parseCheckedJson ("[[[1]]]", result, error, { 64, 2 }), JsonFailure::pastLimits);
    EXPECT_EQ (parseCheckedJson ("[[1]]", result, error, { 64, 2 }), JsonFailure::none);
}

// At each bound the text is read whole; one past it is refused in the reader's words, with no
// half-read value.
TEST (CheckedJson, ReadsUpToEachBoundAndRefusesOnePast)
{
    const auto arrays = [] (int levels) { return juce::String::repeatedString ("[", levels) + "1" + juce::String::repeatedString ("]", levels); };
    const auto objects = [] (int levels) { return juce::String::repeatedString ("{\"a\": ", levels) + "1" + juce::String::repeatedString ("}", levels); };
    // The bounds come from the defaults, but the messages below spell out 512 and 4096, so a
    // changed default needs those texts changed too.
    constexpr int bound = JsonLimits().maxDepth;
    constexpr int keys = JsonLimits().maxPropertiesPerObject;

    // n properties, the last one "a": 1, so that its arrival shows the whole object was read.
    const auto properties = [] (int n) {
        // For n = 3 this gives {"k0": 0, "k1": 0, "a": 1}, and for n = 1 just {"a": 1}.
        juce::MemoryOutputStream text;
        text << "{";

        for (int i = 0; i < n - 1; ++i)
            text << "\"k" << i << "\": 0, ";

        text << "\"a\": 1}";
        return text.toString();
    };

    struct Case
    {
        const char* what;
        juce::String text;
        JsonLimits limits;
        // How many arrays or objects to step through to reach the innermost 1; refused rows leave
        // it at 0.
        int levels;
        // The whole message expected, or null where the text must be read.
        const char* error;
    };

    // The row that repeats a name writes "k0" twice, which makes 4097 properties but only 4096
    // different names. It must be refused, so the count is of properties as written, not of
    // distinct names.
    const Case cases[] = {
        { "arrays as deep as allowed", arrays (bound), {}, bound, nullptr },
        { "arrays a level deeper", arrays (bound + 1), {}, 0, "the text nests deeper than 512 levels" },
        { "objects as deep as allowed", objects (bound), {}, bound, nullptr },
        { "objects a level deeper", objects (bound + 1), {}, 0, "the text nests deeper than 512 levels" },
        { "as many bytes as allowed", "[[1]]", { 5, bound }, 2, nullptr },
        { "a byte more", "[[1]]", { 4, bound }, 0, "the text is larger than 4 bytes" },
        { "as many properties as allowed", properties (keys), {}, 1, nullptr },
        { "one property more", properties (keys + 1), {}, 0, "an object has more than 4096 properties" },
        { "one more that repeats a name", properties (keys).replace ("{", "{\"k0\": 0, "), {}, 0, "an object has more than 4096 properties" },
        { "as many in an object a level down", "[" + properties (keys) + "]", {}, 2, nullptr },
        { "one more a level down", "[" + properties (keys + 1) + "]", {}, 0, "an object has more than 4096 properties" },
        { "one more in data read for its own use", properties (keys + 1), JsonLimits::forData(), 1, nullptr },
        { "past the count data may hold", properties (JsonLimits::maxDataPropertiesPerObject + 1), JsonLimits::forData(), 0, "an object has more than 65536 properties" },
    };

    for (const auto& c : cases)
    {
        juce::var result (7);
        juce::String error;
        const auto failure = parseCheckedJson (c.text, result, error, c.limits);

        if (c.error != nullptr)
        {
            EXPECT_EQ (failure, JsonFailure::pastLimits) << c.what;
            EXPECT_EQ (error, c.error) << c.what;
            EXPECT_TRUE (result.isVoid()) << c.what;
            // A refused text has no value to step into.
            continue;
        }

        ASSERT_EQ (failure, JsonFailure::none) << c.what << ": " << error;
        auto v = result;

        for (int i = 0; i < c.levels; ++i)
        {
            // Takes the first element of an array or the property "a" of an object. It is copied
            // out before v is assigned, because an element lives inside the array that v is about
            // to let go of.
            const juce::var inner = v.isArray() ? v[0] : v.getProperty ("a", {});
            v = inner;
        }

        EXPECT_EQ ((int) v, 1) << c.what << ": the innermost value arrives";
    }
}

TEST (CheckedJson, MutatedTextsAreReadOrRefused)
{
    // Mixes nesting, an integer past 64 bits, escapes and both kinds of quotes, so that small
    // changes land in many branches of the reader.
    const juce::String text = "{\"a\": [1, -2.5e3, 99999999999999999999, true, null], \"b\": {\"c\": \"x\\u00e9\\n\"}, \"d\": 'q'}";
    brindle::test::Mutator mutator (31);

    for (int i = brindle::test::fuzzIterations (5000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (text);

        // juce::String::fromUTF8 expects valid UTF-8, so other byte sequences are passed over and
        // do not reach the parser.
        if (! isValidUtf8 (bytes.getData(), bytes.getSize()))
            continue;

        juce::var result;
        juce::String error;
        const auto failure = parseCheckedJson (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()), result, error);
        // A mutated text that is accepted has no known value to compare with; a refused one must
        // give a reason and leave nothing behind.
        EXPECT_TRUE (failure == JsonFailure::none || (error.isNotEmpty() && result.isVoid()));
    }
}
} // namespace norvo::test
