/*
 * Parses JSON text into a juce::var and refuses text that is malformed or goes past the limits on
 * bytes, nesting and properties. parseCheckedJson() checks the size, then runs one Reader over the
 * bytes in a single recursive descent, in which readValue() picks the method by the first
 * character. The methods share the position p, and each leaves it just past what it took. A
 * failure at any depth is thrown as a ReadFailure and caught in one place, so the caller gets a
 * kind and a message and no half-built value.
 */
#include "base/CheckedJson.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace norvo
{
namespace
{
// Thrown by the Reader and caught in parseCheckedJson(). The kind is kept apart from the message
// so that callers can tell broken text from text past a limit.
struct ReadFailure
{
    JsonFailure kind;
    juce::String message;
};

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Walks the UTF-8 bytes of the text; every character the grammar looks at is ASCII, so the
// bytes of other characters are copied through as they are.
class Reader
{
public:
    // Keeps pointers into the caller's bytes without copying them, so the text must outlive the
    // Reader.
    Reader (const char* text, size_t numBytes, const JsonLimits& limits) noexcept
        : start (text), p (text), end (text + numBytes), maxDepth (limits.maxDepth), maxProperties (limits.maxPropertiesPerObject) {}

    juce::var readTopLevel()
    {
        skipSpace();

        // Empty or blank text is not a failure: it reads as a void var.
        if (p == end)
            return {};

        if (*p != '{' && *p != '[')
            fail ("expected '{' or '['");

        auto value = readValue (0);
        skipSpace();

        if (p != end)
            fail ("text follows the value");

        return value;
    }

private:
    // The byte is the position when the problem was noticed, counted from 0: "[1 2]" fails at byte
    // 3, where a comma or bracket should be.
    [[noreturn]] void fail (const char* what) const
    {
        throw ReadFailure { JsonFailure::malformed, "not valid JSON at byte " + juce::String ((juce::int64) (p - start)) + ": " + what };
    }

    void skipSpace() noexcept
    {
        while (p != end && isSpace (*p))
            ++p;
    }

    // Moves on only when the character matches, so callers can try one after another.
    bool match (char c) noexcept
    {
        if (p == end || *p != c)
            return false;

        ++p;
        return true;
    }

    bool matchWord (const char* word) noexcept
    {
        const auto length = std::strlen (word);

        // The length is compared first so that memcmp stays inside the text. What follows the word
        // is not looked at: in "[truex]" the word is taken and readArray() then fails on the x.
        if ((size_t) (end - p) < length || std::memcmp (p, word, length) != 0)
            return false;

        p += length;
        return true;
    }

    // Expects p on the value's first character, with spaces already skipped. The depth is the
    // number of brackets open around the value, so only arrays and objects add to it.
    juce::var readValue (int depth)
    {
        if (p == end)
            fail ("the text ends where a value belongs");

        switch (*p)
        {
            case '{': return readObject (depth + 1);
            case '[': return readArray (depth + 1);
            case '"':
            case '\'': return readString();
            case 't':
                if (matchWord ("true"))
                    return true;
                break;
            case 'f':
                if (matchWord ("false"))
                    return false;
                break;
            case 'n':
                if (matchWord ("null"))
                    return {};
                break;
            default:
                if (*p == '-' || isDigit (*p))
                    return readNumber();
                break;
        }

        // Words that did not match end here too, with p still on their first letter.
        fail ("expected a value");
    }

    // Bounds the recursion, and with it the stack, before anything inside the bracket is read. The
    // outermost bracket is depth 1: with a limit of 2, "[[1]]" passes and the third bracket of
    // "[[[1]]]" throws.
    void enter (int depth)
    {
        if (depth > maxDepth)
            throw ReadFailure { JsonFailure::pastLimits, "the text nests deeper than " + juce::String (maxDepth) + " levels" };

        ++p;
    }

    // A comma before the closing bracket is taken, as juce::JSON takes it.
    juce::var readArray (int depth)
    {
        enter (depth);
        juce::Array<juce::var> items;

        for (;;)
        {
            skipSpace();

            if (match (']'))
                return items;

            items.add (readValue (depth));
            skipSpace();

            if (match (']'))
                return items;

            if (! match (','))
                fail ("expected ',' or ']'");
        }
    }

    // Takes a comma before the closing brace, as arrays do. A repeated name replaces the earlier
    // value but still counts towards the limit.
    juce::var readObject (int depth)
    {
        enter (depth);
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (int numProperties = 0;; ++numProperties)
        {
            skipSpace();

            if (match ('}'))
                return object.get();

            // Stricter than readString(), which would also take single quotes; those are left to
            // values.
            if (p == end || *p != '"')
                fail ("expected a property name in double quotes");

            // Checked when a further name begins, so an object with exactly the maximum passes,
            // even with a trailing comma. With a maximum of 2, the third name throws.
            if (numProperties >= maxProperties)
                throw ReadFailure { JsonFailure::pastLimits, "an object has more than " + juce::String (maxProperties) + " properties" };

            const auto name = readString();

            // An Identifier must not be empty, so this is refused before identifierFor() sees it.
            if (name.isEmpty())
                fail ("a property name is empty");

            skipSpace();

            if (! match (':'))
                fail ("expected ':'");

            skipSpace();
            object->setProperty (identifierFor (name), readValue (depth));
            skipSpace();

            if (match ('}'))
                return object.get();

            if (! match (','))
                fail ("expected ',' or '}'");
        }
    }

    // Objects of one shape repeat their names: the identifier pool, which locks and searches,
    // is asked once for each name that the recent ones do not hold.
    juce::Identifier identifierFor (const juce::String& name)
    {
        // The hash only picks the slot; different names can share one, so the name itself is
        // compared and a mismatch replaces the entry. The cast to an unsigned type keeps a
        // negative hash from giving a negative index. The Identifier is returned by value, so
        // names inside a nested value may overwrite the slot while the outer property is still
        // being set.
        auto& recent = recentNames[(size_t) name.hash() % numRecentNames];

        if (recent.toString() != name)
            recent = juce::Identifier (name);

        return recent;
    }

    juce::String readString()
    {
        // The string ends at the same kind of quote that opened it, so the other kind can stand
        // inside unescaped.
        const char quote = *p++;

        // a string without escapes, the usual kind, is taken from the text as it stands
        for (auto* q = p; q != end; ++q)
        {
            if (*q == quote)
            {
                const juce::String text { juce::CharPointer_UTF8 (p), juce::CharPointer_UTF8 (q) };
                p = q + 1;
                return text;
            }

            if (*q == '\\')
                break;
        }

        // Reached on a backslash or when no closing quote was found. The scan above moved only q,
        // so reading starts again from the first character; an unclosed string then fails with the
        // position at the end of the text.
        juce::MemoryOutputStream out;

        for (;;)
        {
            if (p == end)
                fail ("the text ends inside a string");

            const char c = *p++;

            if (c == quote)
                return out.toUTF8();

            if (c != '\\')
            {
                out.writeByte (c);
                continue;
            }

            if (p == end)
                fail ("the text ends inside a string");

            switch (const char escaped = *p++)
            {
                case 'a': out.writeByte ('\a'); break;
                case 'b': out.writeByte ('\b'); break;
                case 'f': out.writeByte ('\f'); break;
                case 'n': out.writeByte ('\n'); break;
                case 'r': out.writeByte ('\r'); break;
                case 't': out.writeByte ('\t'); break;
                case 'u': out.appendUTF8Char (readEscapedCharacter()); break;
                // A quote, a backslash, a slash and any letter without a meaning above stand for
                // themselves, so \q reads as q.
                default: out.writeByte (escaped); break;
            }
        }
    }

    // Expects p just past the u. Each digit pushes the earlier ones up by four bits: 00e9 becomes
    // 0xe, then 0xe9.
    juce::juce_wchar readCodeUnit()
    {
        if (end - p < 4)
            fail ("expected four hexadecimal digits");

        juce::juce_wchar unit = 0;

        for (int i = 0; i < 4; ++i)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p++);

            if (digit < 0)
                fail ("expected four hexadecimal digits");

            unit = (unit << 4) | (juce::juce_wchar) digit;
        }

        return unit;
    }

    // A surrogate pair is one character; a lone surrogate is none and reads as the replacement
    // character, so the string stays valid UTF-8.
    juce::juce_wchar readEscapedCharacter()
    {
        const auto unit = readCodeUnit();

        // juce::String ends at a zero character, so the rest of the text would be lost without
        // notice.
        if (unit == 0)
            fail ("a string holds a zero character");

        // Looks for a second escape only if all six of its bytes are there.
        if (unit >= 0xd800 && unit < 0xdc00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
        {
            const auto* const before = p;
            p += 2;

            if (const auto low = readCodeUnit(); low >= 0xdc00 && low < 0xe000)
                return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);

            p = before;
        }

        return unit >= 0xd800 && unit < 0xe000 ? (juce::juce_wchar) 0xfffd : unit;
    }

    // Returns the new position, so a caller that compares it with its start sees whether there was
    // any digit.
    const char* skipDigits() noexcept
    {
        while (p != end && isDigit (*p))
            ++p;

        return p;
    }

    juce::var readNumber()
    {
        const bool negative = match ('-');
        const auto* const integerStart = p;

        if (skipDigits() == integerStart)
            fail ("expected a digit");

        const auto* const integerEnd = p;
        const auto* fractionStart = p;
        const auto* fractionEnd = p;
        juce::int64 exponent = 0;
        // Cleared by a point or an exponent, so 1.0 and 1e3 become doubles although their values
        // are whole.
        bool isInteger = true;

        if (match ('.'))
        {
            isInteger = false;
            fractionStart = p;

            if ((fractionEnd = skipDigits()) == fractionStart)
                fail ("expected a digit after the decimal point");
        }

        if (p != end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            isInteger = false;
            const bool negativeExponent = match ('-');

            if (! negativeExponent)
                match ('+');

            const auto* const exponentStart = p;

            // Held to a million, far past what a double holds, so the count cannot overflow.
            for (; p != end && isDigit (*p); ++p)
                exponent = juce::jmin ((juce::int64) 1000000, exponent * 10 + (*p - '0'));

            if (p == exponentStart)
                fail ("expected a digit in the exponent");

            if (negativeExponent)
                exponent = -exponent;
        }

        // Refuses a number that runs into other text, such as 12abc, instead of stopping quietly
        // after the digits.
        if (p != end && ! isSpace (*p) && *p != ',' && *p != ']' && *p != '}')
            fail ("expected the end of a number");

        // An integer too large for 64 bits gives nothing here and is read as a double below.
        if (isInteger)
            if (const auto whole = readInteger (integerStart, integerEnd, negative))
                return *whole;

        return toDouble (integerStart, integerEnd, fractionStart, fractionEnd, exponent, negative);
    }

    // An int when it fits 32 bits, an int64 when it fits 64, else nothing.
    static std::optional<juce::var> readInteger (const char* first, const char* last, bool negative)
    {
        constexpr auto maximum = (juce::uint64) std::numeric_limits<juce::int64>::max();
        // The negative range reaches one further than the positive.
        const auto limit = negative ? maximum + 1 : maximum;
        juce::uint64 magnitude = 0;

        for (; first != last; ++first)
        {
            const auto digit = (juce::uint64) (*first - '0');

            // Tested before multiplying, as the product could overflow. After 922337203685477580 a
            // positive number may still take the digit 7, but for 8 the bound drops to
            // 922337203685477579 and the number is refused.
            if (magnitude > (limit - digit) / 10)
                return {};

            magnitude = magnitude * 10 + digit;
        }

        // The smallest int64 is named outright because its magnitude does not fit an int64 that
        // could then be negated.
        const auto value = negative ? (magnitude == maximum + 1 ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude)
                                    : (juce::int64) magnitude;

        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return juce::var ((int) value);

        return juce::var (value);
    }

    // The number rewritten as at most 18 significant digits and an exponent, without a decimal
    // point, so the conversion neither depends on the locale nor sees an unbounded exponent.
    static juce::var toDouble (const char* integerStart, const char* integerEnd, const char* fractionStart,
                               const char* fractionEnd, juce::int64 exponent, bool negative)
    {
        constexpr size_t maxDigits = 18;
        std::string digits;
        // The digits are joined as if there were no point, so each fraction digit lowers the
        // exponent by one: 12.5e3 becomes 125e2.
        exponent -= (juce::int64) (fractionEnd - fractionStart);

        for (const auto& [first, last] : { std::pair (integerStart, integerEnd), std::pair (fractionStart, fractionEnd) })
            for (const auto* d = first; d != last; ++d)
            {
                // Zeros in front carry no value and would use up the 18 places; 0.05 becomes 5e-2.
                if (digits.empty() && *d == '0')
                    continue;

                // A digit past the eighteenth is dropped and its place kept in the exponent:
                // 12345678901234567890 becomes 123456789012345678e2.
                if (digits.size() < maxDigits)
                    digits += *d;
                else
                    ++exponent;
            }

        // With zeros alone there are no digits to hand to strtod; the sign is kept.
        if (digits.empty())
            return negative ? -0.0 : 0.0;

        // With 18 digits at most, both bounds lie far outside a double's range, so the clamp does
        // not change the result.
        exponent = juce::jlimit ((juce::int64) -100000, (juce::int64) 100000, exponent);
        const auto text = (negative ? "-" : "") + digits + "e" + std::to_string (exponent);
        return std::strtod (text.c_str(), nullptr);
    }

    const char* const start;
    // The only one of these pointers that moves. It may equal end, so it is compared with end
    // before it is read.
    const char* p;
    const char* const end;
    const int maxDepth;
    const int maxProperties;

    static constexpr size_t numRecentNames = 16;
    juce::Identifier recentNames[numRecentNames];
};
} // namespace

JsonFailure parseCheckedJson (const juce::String& text, juce::var& result, juce::String& error, const JsonLimits& limits)
{
    // Both outputs are reset first, so neither keeps what an earlier call left in it.
    result = juce::var();
    error = {};
    const auto numBytes = text.getNumBytesAsUTF8();

    // Done before parsing, so the work and memory spent on a text are bounded by its permitted
    // size.
    if (numBytes > limits.maxBytes)
    {
        error = "the text is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes";
        return JsonFailure::pastLimits;
    }

    try
    {
        // Assigned only when the whole text has been read; on a throw the parts built so far are
        // released and result stays void.
        result = Reader (text.toRawUTF8(), numBytes, limits).readTopLevel();
        return JsonFailure::none;
    }
    catch (const ReadFailure& failure)
    {
        error = failure.message;
        return failure.kind;
    }
}
} // namespace norvo
