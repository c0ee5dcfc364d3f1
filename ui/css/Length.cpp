/*
 * Turns the text of a length into a float. Text that starts with a letter or an opening bracket
 * goes through a recursive-descent reader, whose leaves use the same token evaluation that plain
 * text such as "10px" reaches directly. The reader reports bad syntax by throwing a juce::Result,
 * which the entry point catches and turns into one em. Nothing is kept between calls: the reader
 * lives on the stack for one text and borrows both that text and the context.
 */
#include "ui/css/Length.h"

#include "base/NumberLiteralText.h"

#include <cmath>
#include <limits>

namespace norvo::simple_css
{
namespace
{
// The test comes after the narrowing, since a finite double may not fit a float: 1e300 turns
// infinite and gives 0. NaN and subnormal values give 0 as well.
float cleanUp (double v)
{
    const auto f = (float) v;
    return std::isnormal (f) ? f : 0.0f;
}

/** A recursive-descent reader over the text in place. Parse errors throw a failed result;
    every step consumes input or ends, so no text can make it loop. */
class ExpressionReader
{
public:
    // Keeps a pointer into the text and a reference to the context, so both must outlive the
    // reader.
    ExpressionReader (const juce::String& text, const LengthContext& c) : p (text.getCharPointer()), context (c) {}

    // Reads a single primary and ignores what follows it; operators are handled inside brackets
    // and function arguments.
    double read()
    {
        skipSpace();
        return readPrimary();
    }

private:
    enum class Function
    {
        Calc,
        Min,
        Max,
        Clamp
    };

    // Bounds the call stack. The innermost token counts as a level too, so 63 brackets around a
    // number pass and 64 throw.
    static constexpr int maxDepth = 64;

    bool atEnd() const { return p.isEmpty(); }

    void skipSpace()
    {
        while (! atEnd() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    }

    // A sum of products: "+" and "-" bind looser than "*" and "/".
    double readSum()
    {
        // Folding from the left keeps subtraction in order: "10px - 2px - 3px" goes 10, 8, 5.
        double v = readProduct();

        for (;;)
        {
            skipSpace();

            if (atEnd() || (*p != '+' && *p != '-'))
                return v;

            const auto op = *p++;
            skipSpace();
            const double rhs = readProduct();
            v = op == '+' ? v + rhs : v - rhs;
        }
    }

    double readProduct()
    {
        double v = readPrimary();

        for (;;)
        {
            skipSpace();

            if (atEnd() || (*p != '*' && *p != '/'))
                return v;

            const auto op = *p++;
            skipSpace();
            const double rhs = readPrimary();
            // A divisor that is not above zero gives 0, so a division by zero puts no infinity
            // into the sum.
            v = op == '*' ? v * rhs : (rhs > 0.0 ? v / rhs : 0.0);
        }
    }

    double readPrimary()
    {
        if (atEnd())
            return 0.0;

        if (++depth > maxDepth)
            throw juce::Result::fail ("expression nested too deeply");

        double v;

        if (*p == '(')
        {
            ++p;
            skipSpace();
            v = readSum();
            closeBracket();
        }
        else if (*p == 'c' || *p == 'm')
        {
            // calc, clamp, min and max; any other word ("auto") is a token.
            v = readFunction();
        }
        else
        {
            v = readToken();
        }

        --depth;
        return v;
    }

    void closeBracket()
    {
        skipSpace();

        if (atEnd())
            return; // a missing ')' is tolerated

        if (*p != ')')
            throw juce::Result::fail (juce::String ("expected: ), got: ") + juce::String::charToString (*p));

        ++p;
    }

    double readToken()
    {
        auto start = p;

        // Operators do not end a token, which keeps "-5px" and "1e-3" whole. It also means "10px -
        // 2px" needs its space before the minus: "10px-2px" is one token.
        while (! atEnd() && ! juce::CharacterFunctions::isWhitespace (*p) && *p != ',' && *p != ')' && *p != '(')
            ++p;

        // Reached when a comma or closing bracket stands where a value should, as in "calc(1px +
        // )".
        if (p == start)
            throw juce::Result::fail (juce::String ("unexpected ") + juce::String::charToString (*p));

        return evaluateLengthToken (juce::String (start, p), context);
    }

    double readFunction()
    {
        auto start = p;

        while (! atEnd() && *p != '(' && ! juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        const juce::String name (start, p);

        // A word that runs to the end of the text without a bracket is no call and gives 0, before
        // its name is looked up.
        if (atEnd())
            return 0.0;

        const auto f = functionFor (name);
        skipSpace();

        if (atEnd())
            throw juce::Result::fail ("expected: (, got EOF");

        if (*p != '(')
            throw juce::Result::fail (juce::String ("expected: (, got: ") + juce::String::charToString (*p));

        ++p;
        juce::Array<double> args;

        // The end of the text closes the call like a ')'. A comma just before the ')' adds no
        // argument, so "min(1px, )" has one, while two commas in a row throw in readToken.
        for (;;)
        {
            skipSpace();

            if (atEnd())
                break;

            if (*p == ')')
            {
                ++p;
                break;
            }

            args.add (readSum());
            skipSpace();

            if (! atEnd() && *p == ',')
                ++p;
            else if (! atEnd() && *p != ')')
                throw juce::Result::fail (juce::String ("unexpected ") + juce::String::charToString (*p));
        }

        return apply (f, args);
    }

    static Function functionFor (const juce::String& name)
    {
        // The order settles shared beginnings, as the first entry that starts with the name wins.
        const std::pair<const char*, Function> names[] = {
            { "calc", Function::Calc }, { "clamp", Function::Clamp }, { "min", Function::Min }, { "max", Function::Max }
        };

        // Leading parts count: "c" is calc, "cl" clamp, "m" min, "ma" max.
        for (const auto& [full, f] : names)
            if (name.isNotEmpty() && juce::String (full).startsWith (name))
                return f;

        throw juce::Result::fail ("Unknown expression type " + name);
    }

    // A wrong number of arguments gives 0 here and not a parse error, so it does not lead to the
    // one-em fallback.
    static double apply (Function f, const juce::Array<double>& args)
    {
        switch (f)
        {
            case Function::Calc:
                return args.size() == 1 ? args[0] : 0.0;
            case Function::Min:
            {
                if (args.isEmpty())
                    return 0.0;
                double v = std::numeric_limits<float>::max();
                for (auto a : args)
                    v = std::min (v, a);
                return v;
            }
            case Function::Max:
            {
                if (args.isEmpty())
                    return 0.0;
                double v = std::numeric_limits<float>::lowest();
                for (auto a : args)
                    v = std::max (v, a);
                return v;
            }
            case Function::Clamp:
                if (args.size() != 3)
                    return 0.0;
                // The arguments are lower bound, value, upper bound: (10, 5, 30) gives 10 and (10,
                // 50, 30) gives 30.
                return args[1] < args[0] ? args[0] : std::min (args[1], args[2]);
        }

        return 0.0;
    }

    juce::String::CharPointerType p;
    const LengthContext& context;
    int depth = 0;
};
} // namespace

juce::String toValidText (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto numBytes = (int) text.getNumBytesAsUTF8();

    // The extra byte takes in the terminating null.
    if (juce::CharPointer_UTF8::isValidString (raw, numBytes + 1))
        return text;

    juce::String ascii;
    ascii.preallocateBytes ((size_t) numBytes);

    // Each byte of a multi-byte UTF-8 sequence is 0x80 or above, so this drops them whole. Without
    // the unsigned cast, a signed char would make those bytes negative and let them through.
    for (int i = 0; i < numBytes; ++i)
        if ((unsigned char) raw[i] < 0x80)
            ascii += (juce::juce_wchar) raw[i];

    return ascii;
}

float evaluateLengthToken (const juce::String& token, const LengthContext& context)
{
    const double reference = context.horizontal ? context.area.getWidth() : context.area.getHeight();

    if (token == "auto")
        return (float) reference;

    // Sign, digits, decimal point and exponent only: "0x10px" is 0 and a unit, not sixteen.
    const double v = doubleFromText (token);

    if (token.endsWith ("vh"))
        return cleanUp (v * 0.01 * (double) context.area.getHeight());
    if (token.endsWithChar ('x'))
        return cleanUp (v);
    // With a width of 200, "50%" gives 200 * 50 * 0.01 = 100.
    if (token.endsWithChar ('%'))
        return cleanUp (reference * v * 0.01);
    // Also catches "rem", which is thus measured against the context's font size.
    if (token.endsWith ("em"))
        return cleanUp (v * context.fontSize);
    if (token.endsWith ("deg"))
        return cleanUp (v / 180.0 * juce::MathConstants<double>::pi);

    return cleanUp (v);
}

float evaluateLength (const juce::String& unchecked, const LengthContext& context)
{
    const auto text = toValidText (unchecked);

    if (text.isEmpty())
        return 0.0f;

    // Digits, signs and a decimal point take this short way without a reader. Words, "auto" among
    // them, go through the reader and reach the token evaluation from there.
    if (! juce::CharacterFunctions::isLetter (text[0]) && text[0] != '(')
        return cleanUp (evaluateLengthToken (text, context));

    try
    {
        return cleanUp (ExpressionReader (text, context).read());
    }
    catch (const juce::Result&)
    {
        return cleanUp (context.fontSize);
    }
}
} // namespace norvo::simple_css
