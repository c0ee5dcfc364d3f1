#include "base/CheckedJson.h"
#include "base/SaturatingCast.h"
#include "base/TextCipher.h"
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/TextIndex.h"

#include <string>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
using Args = const juce::var::NativeFunctionArgs&;

juce::String text (Args a) { return a.thisObject.toString(); }
juce::String textArg (Args a, int index) { return index < a.numArguments ? a.arguments[index].toString() : juce::String(); }

int intArg (Args a, int index) { return index < a.numArguments ? RO::StringClass::toIndex (a.arguments[index]) : 0; }

// The dependency's own reader overflows on a long run of digits.
int trailingIntValue (const juce::String& s)
{
    auto end = s.getCharPointer().findTerminatingNull();
    auto start = end;

    while (start > s.getCharPointer() && (start - 1).isDigit())
        --start;

    juce::int64 value = 0;

    for (auto p = start; p != end; ++p)
    {
        value = value * 10 + (*p - '0');

        if (value > 2147483648LL)
            throw juce::String ("getTrailingIntValue: the number at the end of the text does not fit 32 bits");
    }

    const bool negative = start > s.getCharPointer() && *(start - 1) == '-';

    if (! negative && value > 2147483647LL)
        throw juce::String ("getTrailingIntValue: the number at the end of the text does not fit 32 bits");

    return (int) (negative ? -value : value);
}

juce::var splitAt (const juce::String& s, const juce::String& separator)
{
    if (s.isEmpty())
        return {};

    juce::Array<juce::var> pieces;

    if (separator.isEmpty())
    {
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
            pieces.add (juce::String::charToString (p.getAndAdvance()));

        return pieces;
    }

    // Each piece is cut out whole: one appended a character at a time is copied again and again.
    auto cut = separator[0];
    auto pieceStart = s.getCharPointer();

    for (auto p = pieceStart; ! p.isEmpty();)
    {
        const auto here = p;

        if (p.getAndAdvance() == cut)
        {
            pieces.add (juce::String (pieceStart, here));
            pieceStart = p;
        }
    }

    pieces.add (juce::String (pieceStart, s.getCharPointer().findTerminatingNull()));
    return pieces;
}

juce::var splitCamelCase (const juce::String& s)
{
    juce::Array<juce::var> words;
    auto cleaned = s.removeCharacters (" \t\n\r");

    auto isUpper = [] (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c) != c; };
    auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    // A word is a run of the cleaned text, cut out whole when the next one starts.
    auto wordStart = cleaned.getCharPointer();

    auto endWordAt = [&] (juce::String::CharPointerType end) {
        if (end != wordStart)
            words.add (juce::String (wordStart, end));

        wordStart = end;
    };

    for (auto p = wordStart; ! p.isEmpty();)
    {
        auto c = *p;

        if (isDigit (c) || isUpper (c))
        {
            auto sameRun = isDigit (c) ? +isDigit : +isUpper;
            endWordAt (p);

            while (! p.isEmpty() && sameRun (*p))
                ++p;

            continue;
        }

        ++p;
    }

    endWordAt (cleaned.getCharPointer().findTerminatingNull());
    return words;
}

juce::String capitalize (const juce::String& s)
{
    juce::StringArray pieces;
    int start = 0;

    for (;;)
    {
        auto space = s.indexOfChar (start, ' ');
        pieces.add (s.substring (start, space < 0 ? s.length() : space));

        if (space < 0)
            break;

        start = space + 1;
    }

    for (auto& p : pieces)
        if (p.isNotEmpty())
            p = p.substring (0, 1).toUpperCase() + p.substring (1);

    return pieces.joinIntoString (" ");
}

juce::int64 hashOf (const juce::String& s)
{
    juce::uint64 hash = 0;

    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101 + (juce::uint64) p.getAndAdvance();

    return (juce::int64) hash;
}
} // namespace

namespace
{
// A double argument out of the int range would be undefined behaviour when converted.
int doubleToIndex (double d) { return std::isfinite (d) ? (int) juce::jlimit (-2147483648.0, 2147483647.0, d) : 0; }
} // namespace

int RO::StringClass::toIndex (const juce::var& v)
{
    if (v.isDouble())
        return doubleToIndex ((double) v);

    // A 64-bit integer past the int range is its nearest end, not its low 32 bits: no far index
    // reads a character near the start.
    return saturatingInt (v);
}

int RO::StringClass::toIndex (const script::Value& v)
{
    if (auto* boxed = v.getBoxed())
        return toIndex (*boxed);

    // the other kinds read as their vars do: integers held to the int range, booleans as 0 or
    // 1, undefined and void as 0
    if (v.getKind() == script::Value::Kind::real)
        return doubleToIndex (v.asDouble());

    return saturatingInt (juce::var (v.asInt64()));
}

int RO::StringClass::charCodeAt (const juce::String& s, int i) { return (int) script::TextIndex::characterOrZero (s, i); }

juce::String RO::StringClass::charAt (const juce::String& s, int i) { return script::TextIndex::characterText (s, i); }

void RO::StringClass::setProperty (const juce::Identifier& name, const juce::var& newValue)
{
    methodsChanged = true;
    juce::DynamicObject::setProperty (name, newValue);
}

void RO::StringClass::removeProperty (const juce::Identifier& name)
{
    methodsChanged = true;
    juce::DynamicObject::removeProperty (name);
}

namespace
{
// every method of the class, in the order the class lists them
const RO::StringClass::NamedMethod textMethods[] = {
    { "substring", [] (Args a) -> juce::var {
         auto start = juce::jmax (0, intArg (a, 0)), end = intArg (a, 1);
         return end <= start ? juce::String() : script::TextIndex::substring (text (a), start, end);
     } },

    { "indexOf", [] (Args a) -> juce::var { return text (a).indexOf (textArg (a, 0)); } },

    { "charAt", [] (Args a) -> juce::var { return RO::StringClass::charAt (text (a), intArg (a, 0)); } },
    { "charCodeAt", [] (Args a) -> juce::var { return RO::StringClass::charCodeAt (text (a), intArg (a, 0)); } },

    { "fromCharCode", [] (Args a) -> juce::var {
         auto code = intArg (a, 0);

         // no text for codes outside Unicode or in the surrogate range
         if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
             return juce::String();

         return juce::String::charToString ((juce::juce_wchar) code);
     } },

    { "replace", [] (Args a) -> juce::var {
         auto find = textArg (a, 0);

         if (find.isEmpty())
             return text (a);

         const auto source = text (a);
         const auto replacement = textArg (a, 1);
         const auto findBytes = find.getNumBytesAsUTF8();
         const auto replacementBytes = replacement.getNumBytesAsUTF8();

         // the result's size is known before it is built, so a growing replacement fails cleanly
         if (replacementBytes > findBytes)
         {
             size_t numBytes = source.getNumBytesAsUTF8();

             const int findLength = find.length();

             for (auto p = juce::CharacterFunctions::find (source.getCharPointer(), find.getCharPointer()); ! p.isEmpty();
                  p = juce::CharacterFunctions::find (p + findLength, find.getCharPointer()))
             {
                 numBytes += replacementBytes - findBytes;
                 script::checkTextSize (numBytes);
             }
         }

         // One pass from the start: the dependency's replace searches the text again from its
         // start and rebuilds it for every match.
         const auto findLength = find.length();
         auto rest = source.getCharPointer();
         const auto first = juce::CharacterFunctions::find (rest, find.getCharPointer());

         // Nothing matches: the text is handed back shared, not copied.
         if (first.isEmpty())
             return source;

         std::string result;
         result.reserve (source.getNumBytesAsUTF8());

         for (auto p = first; ! p.isEmpty();
              p = juce::CharacterFunctions::find (rest, find.getCharPointer()))
         {
             result.append (rest.getAddress(), (size_t) (p.getAddress() - rest.getAddress()));
             result.append (replacement.toRawUTF8(), replacementBytes);
             rest = p + findLength;
         }

         result.append (rest.getAddress());
         return juce::String::fromUTF8 (result.data(), (int) result.size());
     } },

    { "split", [] (Args a) -> juce::var { return splitAt (text (a), textArg (a, 0)); } },
    { "splitCamelCase", [] (Args a) -> juce::var { return splitCamelCase (text (a)); } },
    { "lastIndexOf", [] (Args a) -> juce::var {
         auto sub = textArg (a, 0);
         return sub.isEmpty() ? -1 : text (a).lastIndexOf (sub);
     } },
    { "toLowerCase", [] (Args a) -> juce::var { return text (a).toLowerCase(); } },
    { "toUpperCase", [] (Args a) -> juce::var { return text (a).toUpperCase(); } },
    { "capitalize", [] (Args a) -> juce::var { return capitalize (text (a)); } },
    { "parseAsJSON", [] (Args a) -> juce::var {
         // A malformed text gives no value; one past the limits is an error.
         juce::var result;
         juce::String error;

         if (parseCheckedJson (text (a), result, error, { script::maxTextBytes, script::maxValueNesting, JsonLimits::maxDataPropertiesPerObject }) == JsonFailure::pastLimits)
             throw juce::String ("parseAsJSON: " + error);

         return result;
     } },
    { "trim", [] (Args a) -> juce::var { return text (a).trim(); } },

    { "concat", [] (Args a) -> juce::var {
         auto s = text (a);
         auto numBytes = s.getNumBytesAsUTF8();

         for (int i = 0; i < a.numArguments; ++i)
         {
             const auto piece = a.arguments[i].toString();
             numBytes += piece.getNumBytesAsUTF8();
             script::checkTextSize (numBytes);

             s << piece;
         }

         return s;
     } },

    { "encrypt", [] (Args a) -> juce::var { return TextCipher::encrypt (text (a), textArg (a, 0)); } },
    { "decrypt", [] (Args a) -> juce::var { return TextCipher::decrypt (text (a), textArg (a, 0)); } },
    { "contains", [] (Args a) -> juce::var { return text (a).contains (textArg (a, 0)); } },
    { "getTrailingIntValue", [] (Args a) -> juce::var { return trailingIntValue (text (a)); } },
    { "getIntValue", [] (Args a) -> juce::var { return (juce::int64) std::atoll (text (a).toRawUTF8()); } },
    { "hash", [] (Args a) -> juce::var { return hashOf (text (a)); } },
    { "fromFirstOccurrenceOf", [] (Args a) -> juce::var { return text (a).fromFirstOccurrenceOf (textArg (a, 0), false, false); } },
    { "fromLastOccurrenceOf", [] (Args a) -> juce::var { return text (a).fromLastOccurrenceOf (textArg (a, 0), false, false); } },
    { "upToFirstOccurrenceOf", [] (Args a) -> juce::var { return text (a).upToFirstOccurrenceOf (textArg (a, 0), false, false); } },
    { "upToLastOccurrenceOf", [] (Args a) -> juce::var { return text (a).upToLastOccurrenceOf (textArg (a, 0), false, false); } },
};
} // namespace

RO::StringClass::StringClass()
{
    for (auto& m : textMethods)
        setMethod (m.name, m.function);
}

RO::StringClass::Method RO::StringClass::findMethod (const juce::Identifier& name)
{
    static const auto named = [] {
        std::vector<std::pair<juce::Identifier, Method>> methods;

        for (auto& m : textMethods)
            methods.emplace_back (m.name, m.function);

        return methods;
    }();

    for (auto& [methodName, function] : named)
        if (methodName == name)
            return function;

    return nullptr;
}
} // namespace norvo
