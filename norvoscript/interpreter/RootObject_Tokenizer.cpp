/*
 * Turns script text into tokens one at a time by moving a single cursor forward. advance() skips
 * blanks and comments, records where the token starts and lets readNextToken() choose a reader by
 * the first character; that reader moves the cursor past the token and, for a literal or an
 * identifier, leaves its value in currentValue. The keyword and operator tables are filled once
 * from the lists in the header. Errors go out through location, so its position must be set before
 * a token is read.
 */
#include "norvoscript/interpreter/RootObject.h"
#include "base/NumberLiteralText.h"

#include <limits>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
bool isWhitespace (juce::juce_wchar c) noexcept
{
    return (c >= 9 && c <= 13) || c == 32;
}

bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isIdentifierStart (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter (c) || c == '_';
}

bool isIdentifierBody (juce::juce_wchar c) noexcept
{
    return isIdentifierStart (c) || isDigit (c);
}

// The digits of an integer literal in some base. Past what 64 bits hold the literal is a number
// like 1e300 is, instead of wrapping around.
struct IntegerDigits
{
    // The largest value kept as an integer is the caller's choice: hex and octal pass the unsigned
    // 64-bit maximum, decimal the signed one.
    explicit IntegerDigits (juce::uint64 largestInteger) noexcept : largest (largestInteger) {}

    void add (int base, int digit) noexcept
    {
        // Kept up for every digit, even once fits is false, because toVar() then answers with it.
        approximation = approximation * base + digit;
        // Tests before multiplying, so value cannot wrap. With the signed maximum
        // 9223372036854775807 and value 922337203685477580, digit 7 gives (largest - 7) / 10 =
        // 922337203685477580 and fits; digit 8 gives ...579 and does not. Once false it stays
        // false.
        fits = fits && value <= (largest - (juce::uint64) digit) / (juce::uint64) base;

        if (fits)
            value = value * (juce::uint64) base + (juce::uint64) digit;
    }

    // The cast keeps the bits, so 0xffffffffffffffff becomes -1.
    juce::var toVar() const { return fits ? juce::var ((juce::int64) value) : juce::var (approximation); }

    juce::uint64 largest, value = 0;
    double approximation = 0.0;
    bool fits = true;
};

// Keywords by their length in bytes, in the order they are tried.
struct KeywordTable
{
    // Indexed by length up to 9. A longer keyword needs a larger array here and a higher bound in
    // readIdentifierOrKeyword().
    std::vector<TokenKind> byLength[10];

    KeywordTable()
    {
// sizeof counts the terminating null, hence the - 1: "if" goes to slot 2.
#define NORVO_ADD_KEYWORD(name, text) byLength[sizeof (text) - 1].push_back (TokenTypes::name);
        NORVO_KEYWORDS (NORVO_ADD_KEYWORD)
#undef NORVO_ADD_KEYWORD
    }
};

const KeywordTable& getKeywords()
{
    static const KeywordTable table;
    return table;
}

struct OperatorEntry
{
    TokenKind kind;
    int length;
};

const std::vector<OperatorEntry>& getOperators()
{
    static const std::vector<OperatorEntry> operators {
#define NORVO_ADD_OPERATOR(name, text) { TokenTypes::name, (int) sizeof (text) - 1 },
        NORVO_OPERATORS (NORVO_ADD_OPERATOR)
#undef NORVO_ADD_OPERATOR
    };

    return operators;
}
} // namespace

RO::TokenReader::TokenReader (const juce::String& code, const juce::String& externalFile)
    : location (code, externalFile), cursor (location.program.getCharPointer())
{
    // Reads the first token at once, so currentToken is valid after construction; a bad first
    // token therefore throws from here.
    advance();
}

void RO::TokenReader::skipSpaceAndComments()
{
    for (;;)
    {
        auto c = *cursor;

        if (isWhitespace (c))
        {
            ++cursor;
            continue;
        }

        if (c != '/')
            return;

        auto next = cursor[1];

        if (next == '/')
        {
            while (! cursor.isEmpty() && *cursor != '\n')
                ++cursor;

            continue;
        }

        if (next != '*')
            return;

        // Moved to the comment's start so that the error below points there and not at the
        // previous token.
        location.position = cursor;
        auto start = cursor;
        auto end = juce::CharacterFunctions::find (cursor + 2, juce::CharPointer_ASCII ("*/"));

        if (end.isEmpty())
            throwError ("Unterminated '/*' comment");

        auto commentText = juce::String (start, end);
        auto docStart = commentText.indexOf ("/**");
        lastDocComment = docStart >= 0 ? commentText.substring (docStart + 3).trim() : juce::String();

        cursor = end + 2;
    }
}

TokenKind RO::TokenReader::readNextToken()
{
    auto c = *cursor;

    if (isIdentifierStart (c))
        return readIdentifierOrKeyword();

    if (isDigit (c))
    {
        // The order matters: "0x10" would be read as octal 0 if hex did not come first, "0.5" must
        // reach the float reader before the octal one stops at the point, and "017" must be taken
        // as octal 15 before the decimal reader sees 17.
        if (readHexLiteral() || readFloatLiteral() || readOctalLiteral() || readDecimalLiteral())
            return TokenTypes::literal;
    }

    if (c == '"' || c == '\'')
    {
        readStringLiteral();
        return TokenTypes::literal;
    }

    // Comes before the operators, or ".5" would become a dot followed by 5.
    if (c == '.' && isDigit (cursor[1]) && readFloatLiteral())
        return TokenTypes::literal;

    for (auto& op : getOperators())
        if (matchesText (op.kind, op.length))
            return op.kind;

    if (cursor.isEmpty())
        return TokenTypes::eof;

    throwError ("Unexpected character '" + juce::String::charToString (c) + "' in source");
}

TokenKind RO::TokenReader::readIdentifierOrKeyword()
{
    auto end = cursor;

    while (isIdentifierBody (*end))
        ++end;

    // Bytes, not characters, as the keyword table is sorted by bytes; a letter outside ASCII takes
    // more than one.
    auto numBytes = (size_t) (end.getAddress() - cursor.getAddress());

    if (numBytes >= 2 && numBytes <= 9)
    {
        for (auto kind : getKeywords().byLength[numBytes])
        {
            // Needs no terminator check, since the slot holds only kinds of exactly this length:
            // "iffy" is compared with "else" or "null" but not with "if".
            if (memcmp (kind, cursor.getAddress(), numBytes) == 0)
            {
                cursor = end;
                return kind;
            }
        }
    }

    currentValue = juce::String (cursor, end);
    cursor = end;
    return TokenTypes::identifier;
}

bool RO::TokenReader::readHexLiteral()
{
    if (*cursor != '0' || (cursor[1] != 'x' && cursor[1] != 'X'))
        return false;

    ++cursor;
    auto t = cursor + 1;

    if (juce::CharacterFunctions::getHexDigitValue (*t) < 0)
        return false;

    // a hex literal is a bit pattern, so all 64 bits count
    IntegerDigits digits (std::numeric_limits<juce::uint64>::max());

    for (int digit; (digit = juce::CharacterFunctions::getHexDigitValue (*t)) >= 0; ++t)
        digits.add (16, digit);

    cursor = t;
    currentValue = digits.toVar();
    return true;
}

// Scans with a copy of the cursor and moves the real one only on success, so that after a false
// answer the integer readers start at the same digit.
bool RO::TokenReader::readFloatLiteral()
{
    auto t = cursor;
    int numDigits = 0;

    while (isDigit (*t))
    {
        ++t;
        ++numDigits;
    }

    const bool hasPoint = *t == '.';

    if (hasPoint)
    {
        ++t;

        while (isDigit (*t))
        {
            ++t;
            ++numDigits;
        }
    }

    if (numDigits == 0)
        return false;

    auto c = *t;
    const bool hasExponent = c == 'e' || c == 'E';

    if (hasExponent)
    {
        ++t;
        c = *t;

        if (c == '+' || c == '-')
            ++t;

        // With no digit after it the e is not an exponent: "1e" is left to the decimal reader,
        // which takes 1, and e starts the next token.
        if (! isDigit (*t))
            return false;

        // Leading zeros do not count towards the length limit: "1e0000005" has one exponent digit,
        // "1e1000000" has seven and throws.
        while (*t == '0')
            ++t;

        int numExponentDigits = 0;

        for (; isDigit (*t); ++t)
            ++numExponentDigits;

        // An exponent this long is a slip in the script, not a number meant.
        if (numExponentDigits > 6)
            throwError ("Number literal out of range");
    }

    // A plain row of digits is refused here so that it stays an integer where it fits.
    if (! hasPoint && ! hasExponent)
        return false;

    currentValue = norvo::readDouble (cursor);
    cursor = t;
    return true;
}

bool RO::TokenReader::readOctalLiteral()
{
    auto t = cursor;

    if (*t != '0')
        return false;

    IntegerDigits digits (std::numeric_limits<juce::uint64>::max());

    for (;;)
    {
        // The first step passes the leading 0, so a lone "0" ends the loop at once with value 0,
        // and "017" adds 1 and 7 for 15. Characters below '0' give a negative digit, which both
        // range checks turn down.
        auto digit = (int) (*++t - '0');

        if (juce::isPositiveAndBelow (digit, 8))
            digits.add (8, digit);
        else if (juce::isPositiveAndBelow (digit, 10))
            throwError ("Decimal digit in octal constant");
        else
            break;
    }

    currentValue = digits.toVar();
    cursor = t;
    return true;
}

bool RO::TokenReader::readDecimalLiteral()
{
    const auto start = cursor;
    // Bounded by the signed maximum, so a large decimal turns into a double and not into a
    // negative integer.
    IntegerDigits digits ((juce::uint64) std::numeric_limits<juce::int64>::max());

    while (isDigit (*cursor))
        digits.add (10, (int) (cursor.getAndAdvance() - '0'));

    if (digits.fits)
    {
        currentValue = digits.toVar();
        return true;
    }

    // read again by the number reader, which rounds a long row of digits correctly
    auto digitsAgain = start;
    currentValue = norvo::readDouble (digitsAgain);
    return true;
}

void RO::TokenReader::readStringLiteral()
{
    // Unescapes the text into currentValue and moves the cursor past the closing quote.
    auto r = juce::JSON::parseQuotedString (cursor, currentValue);

    if (r.failed())
        throwError (r.getErrorMessage());
}

void RO::TokenReader::advance()
{
    skipSpaceAndComments();
    // Set after the skipping, so errors point at the token and not at the blanks before it.
    location.position = cursor;
    currentToken = readNextToken();
}

bool RO::TokenReader::accept (TokenKind kind)
{
    if (currentToken != kind)
        return false;

    advance();
    return true;
}

void RO::TokenReader::expect (TokenKind kind)
{
    // Thrown before advancing, so the error is placed at the unexpected token.
    if (currentToken != kind)
        throwError ("Found " + getTokenName (currentToken) + " when expecting " + getTokenName (kind));

    advance();
}

bool RO::TokenReader::matchesText (const char* text, int length) noexcept
{
    // Works on a copy, so a partial match leaves the cursor in place. The terminating null differs
    // from any operator character, which stops the loop at the end of the text.
    auto t = cursor;

    for (int i = 0; i < length; ++i)
        if (t.getAndAdvance() != (juce::juce_wchar) (juce::uint8) text[i])
            return false;

    cursor = t;
    return true;
}

juce::String RO::TokenReader::getTokenName (TokenKind kind)
{
    // "$eof" gives eof, "if" gives 'if' in quotes.
    return kind[0] == '$' ? juce::String (kind + 1) : "'" + juce::String (kind) + "'";
}
} // namespace norvo
