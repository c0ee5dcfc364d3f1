#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/ObjectWithJSONConverter.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
using Args = const juce::var::NativeFunctionArgs&;

juce::var arg0 (Args a) { return a.numArguments > 0 ? a.arguments[0] : juce::var(); }

// exec and eval act only when called as plain root functions
RO* getRootThis (Args a) { return dynamic_cast<RO*> (a.thisObject.getObject()); }

juce::String trimmedText (const juce::var& v)
{
    return v.toString().trim();
}

juce::var exec (Args a)
{
    if (auto* root = getRootThis (a))
    {
        auto code = arg0 (a).toString();
        RO::ScriptParser parser (code, {}, &root->getSpecialData());
        auto block = parser.readStatementList();
        parser.expect (TokenTypes::eof);

        const RO::Scope scope (nullptr, root, root);
        block->perform (scope, nullptr);
    }

    return juce::var::undefined();
}

juce::var eval (Args a)
{
    if (auto* root = getRootThis (a))
        return root->evaluateExpression (arg0 (a).toString());

    return juce::var::undefined();
}

juce::var typeOf (Args a)
{
    return NorvoJavascriptEngine::getTypeName (arg0 (a));
}
} // namespace

juce::String NorvoJavascriptEngine::getTypeName (const juce::var& v)
{
    if (v.isVoid())
        return "void";

    if (v.isString())
        return "string";

    if (v.isInt() || v.isDouble() || v.isInt64() || v.isBool())
        return "number";

    if (v.isMethod() || dynamic_cast<RO::FunctionObject*> (v.getObject()) != nullptr)
        return "function";

    if (v.isObject() || v.isArray())
        return "object";

    return "undefined";
}

juce::String script::toJSONText (const juce::var& value)
{
    checkNesting (value, "JSON");

    if (auto* converter = ObjectWithJSONConverter::get (value))
    {
        juce::MemoryOutputStream out;
        converter->writeAsJSON (out, 0, false, 15);
        return out.toString();
    }

    return juce::JSON::toString (value, false, 15);
}

juce::var script::parseIntValue (const juce::var& value)
{
    if (value.isDouble())
    {
        auto d = (double) value;
        return std::isfinite (d) ? (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, d) : 0;
    }

    auto t = trimmedText (value);

    if (t.startsWithChar ('0'))
    {
        if (t[1] == 'x')
            return t.substring (2).getHexValue64();

        // every octal digit counts, anything else is skipped
        juce::uint64 result = 0;

        for (auto p = t.getCharPointer(); ! p.isEmpty();)
            if (auto c = p.getAndAdvance(); c >= '0' && c <= '7')
                result = (result << 3) | (juce::uint64) (c - '0');

        return (juce::int64) (result & 0x7fffffffffffffffULL);
    }

    return (juce::int64) std::atoll (t.toRawUTF8());
}

juce::var script::parseFloatValue (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;

    auto t = trimmedText (value);

    // The dependency's reader overflows an int on a long exponent; such a number is out of range
    // of a double anyway, so it is infinite or zero.
    for (auto p = t.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != 'e' && *p != 'E')
            continue;

        auto q = p + 1;
        const bool negativeExponent = *q == '-';

        if (*q == '-' || *q == '+')
            ++q;

        while (*q == '0')
            ++q;

        int numDigits = 0;

        for (; q.isDigit(); ++q)
            ++numDigits;

        if (numDigits > 6)
        {
            const double magnitude = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
            return t.startsWithChar ('-') ? -magnitude : magnitude;
        }

        break;
    }

    return t.getDoubleValue();
}

RO::JSONClass::JSONClass()
{
    setMethod ("stringify", [] (Args a) -> juce::var { return script::toJSONText (arg0 (a)); });
}

RO::IntegerClass::IntegerClass()
{
    setMethod ("parseInt", [] (Args a) { return script::parseIntValue (arg0 (a)); });
    setMethod ("parseFloat", [] (Args a) { return script::parseFloatValue (arg0 (a)); });
}

void script::installBuiltins (RO& root, NorvoJavascriptEngine& engine)
{
    root.setMethod ("exec", exec);
    root.setMethod ("eval", eval);
    root.setMethod ("trace", [] (Args a) -> juce::var { return script::toJSONText (arg0 (a)); });
    root.setMethod ("charToInt", [] (Args a) -> juce::var {
        auto t = arg0 (a).toString();
        return (int) t[0];
    });
    root.setMethod ("parseInt", [] (Args a) { return script::parseIntValue (arg0 (a)); });
    root.setMethod ("parseFloat", [] (Args a) { return script::parseFloatValue (arg0 (a)); });
    root.setMethod ("typeof", typeOf);

    root.setProperty (RO::objectClassId, new RO::ObjectClass());
    root.setProperty (RO::arrayClassId, new RO::ArrayClass());
    root.setProperty (RO::stringClassId, new RO::StringClass());
    engine.registerApiClass (new RO::MathClass());
    root.setProperty ("JSON", new RO::JSONClass());
    root.setProperty ("Integer", new RO::IntegerClass());
}
} // namespace norvo
