/*
 * Supplies the functions and objects a script finds at its root, and the conversions behind them.
 * installBuiltins hooks everything up; the native functions read their first argument through arg0
 * and hand it to the shared script:: conversions, so a root function and its namesake on a class
 * object give the same result. JSON text is built by one recursive writer, after toJSONText has
 * prepared and checked the value. exec and eval go back into the interpreter and need the root
 * itself as their this object.
 */
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/ObjectWithJSONConverter.h"
#include "norvoscript/SharedValuesObject.h"
#include "base/NumberLiteralText.h"

#include <charconv>

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
using Args = const juce::var::NativeFunctionArgs&;

// A call without arguments reads as void rather than failing, so typeof() yields "void".
juce::var arg0 (Args a) { return a.numArguments > 0 ? a.arguments[0] : juce::var(); }

// exec and eval act only when called as plain root functions
RO* getRootThis (Args a) { return dynamic_cast<RO*> (a.thisObject.getObject()); }

// Trimming comes first because parseIntValue picks the number base from the first two characters:
// " 0x1F" has to start with its 0.
juce::String trimmedText (const juce::var& v)
{
    return v.toString().trim();
}

// The whole text is parsed up to its end before any of it runs, so a syntax error leaves nothing
// half done. The result is undefined whatever the code returns, since perform gets no place to
// store a return value.
juce::var exec (Args a)
{
    if (auto* root = getRootThis (a))
    {
        auto code = arg0 (a).toString();
        RO::ScriptParser parser (code, {}, &root->getSpecialData());
        auto block = parser.readStatementList();
        parser.expect (TokenTypes::eof);

        // The root is also the scope object and there is no parent level, so the code sees none of
        // the locals of the function that called exec.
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

// The order of the tests matters: a function object is an object too and has to be recognised
// before the object test. Booleans count as "number", arrays as "object", and whatever no test
// claims, such as binary data, ends as "undefined".
const char* NorvoJavascriptEngine::getTypeName (const juce::var& v) noexcept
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

namespace
{
/** The multi-line JSON text that the dependency's writer gives, byte for byte, written into one
    growing buffer: that writer passes every character through a stream call of its own. Plain
    objects, arrays and the simple values are written here; any other object writes itself as it
    would there. */
class JSONTextWriter
{
public:
    // Applies only to objects that write themselves; doubles met by this writer take the text of
    // their own toString.
    static constexpr int maximumDecimalPlaces = 15;

    // indent is the column of the line the value starts on, used for its closing bracket; entries
    // stand indentSize further in. Infinite and NaN doubles become null, as JSON has no text for
    // them.
    void write (const juce::var& v, int indent)
    {
        if (v.isString())
        {
            text += '"';
            writeEscaped (v.toString().getCharPointer());
            text += '"';
        }
        else if (v.isVoid())
            text += "null";
        else if (v.isUndefined())
            text += "undefined";
        else if (v.isBool())
            text += (bool) v ? "true" : "false";
        else if (v.isInt() || v.isInt64())
            writeInteger (v.isInt() ? (juce::int64) (int) v : (juce::int64) v);
        else if (v.isDouble())
            text += std::isfinite ((double) v) ? v.toString().toRawUTF8() : "null";
        else if (v.isArray())
            writeArray (*v.getArray(), indent);
        else if (v.isObject())
        {
            // The exact type is compared, not a cast, because a derived class may override
            // writeAsJSON and its own form has to be kept.
            if (auto* object = v.getDynamicObject(); object != nullptr && typeid (*object) == typeid (juce::DynamicObject))
                writeObject (*object, indent);
            else if (object != nullptr)
                writeItself (*object, indent);
        }
        else
            text += v.toString().toRawUTF8();
    }

    juce::String takeText() const { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

private:
    static constexpr int indentSize = 2;

    // JUCE's default is CR LF on every platform, so the text doesn't depend on where it is
    // written.
    void newLine() { text += juce::newLine.getDefault(); }

    void writeInteger (juce::int64 number)
    {
        // The longest 64-bit number, -9223372036854775808, takes 20 characters, so the conversion
        // can't run out of room and its error code needs no check.
        char digits[24];
        auto end = std::to_chars (digits, digits + sizeof (digits), number).ptr;
        text.append (digits, end);
    }

    void writeEscaped (juce::String::CharPointerType t)
    {
        for (;;)
        {
            // runs of plain characters go in at once
            auto* start = t.getAddress();
            auto* p = start;

            // The terminating zero and the bytes of multi-byte characters both fail this test,
            // whether char is signed or not, so a run never passes the end or splits a character.
            while (*p >= 32 && *p < 127 && *p != '"' && *p != '\\')
                ++p;

            text.append (start, p);
            t = juce::String::CharPointerType (p);

            switch (auto c = t.getAndAdvance())
            {
                case 0: return;
                case '\"': text += "\\\""; break;
                case '\\': text += "\\\\"; break;
                case '\a': text += "\\a"; break;
                case '\b': text += "\\b"; break;
                case '\f': text += "\\f"; break;
                case '\t': text += "\\t"; break;
                case '\r': text += "\\r"; break;
                case '\n': text += "\\n"; break;
                default:
                    if (c >= 0x10000)
                    {
                        c -= 0x10000;
                        writeEscapedUnit (0xd800 + (c >> 10));
                        writeEscapedUnit (0xdc00 + (c & 0x3ff));
                    }
                    else
                        writeEscapedUnit (c);
            }
        }
    }

    void writeEscapedUnit (juce::juce_wchar unit)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const char escaped[] = { '\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15] };
        text.append (escaped, sizeof (escaped));
    }

    void writeArray (const juce::Array<juce::var>& array, int indent)
    {
        text += '[';

        // An empty array stays on one line as [].
        if (! array.isEmpty())
        {
            newLine();
            writeEntries (array.size(), indent, [&] (int i) { write (array.getReference (i), indent + indentSize); });
            text.append ((size_t) indent, ' ');
        }

        text += ']';
    }

    // an empty object is written over two lines too
    void writeObject (juce::DynamicObject& object, int indent)
    {
        auto& properties = object.getProperties();
        text += '{';
        newLine();

        writeEntries (properties.size(), indent, [&] (int i) {
            text += '"';
            writeEscaped (properties.getName (i).getCharPointer());
            text += "\": ";
            write (properties.getValueAt (i), indent + indentSize);
        });

        text.append ((size_t) indent, ' ');
        text += '}';
    }

    // one entry a line, indented one level deeper, with a comma after all but the last
    template <typename WriteEntry>
    void writeEntries (int numEntries, int indent, WriteEntry&& writeEntry)
    {
        // Each entry ends its own line, the last one included, so the caller only has to indent
        // and write the closing bracket.
        for (int i = 0; i < numEntries; ++i)
        {
            text.append ((size_t) (indent + indentSize), ' ');
            writeEntry (i);

            if (i < numEntries - 1)
                text += ',';

            newLine();
        }
    }

    void writeItself (juce::DynamicObject& object, int indent)
    {
        // The object can only write to a stream, so its text is collected here and then appended;
        // passing indent on lines its nested lines up with the surrounding text.
        juce::MemoryOutputStream out;
        object.writeAsJSON (out, indent, false, maximumDecimalPlaces);
        text.append (static_cast<const char*> (out.getData()), out.getDataSize());
    }

    std::string text;
};
} // namespace

juce::String script::toJSONText (const juce::var& given)
{
    // values another thread writes are written from a copy taken in the order they keep, those
    // met inside plain ones from what the check read of them
    const auto value = checkNestingForWalk (SharedValuesObject::forWalk (given), "JSON");

    // Only the outermost value is asked for a converter here; objects nested in it are dealt with
    // by the writer, which recurses once per level and has no depth limit of its own.
    if (auto* converter = ObjectWithJSONConverter::get (value))
    {
        juce::MemoryOutputStream out;
        converter->writeAsJSON (out, 0, false, JSONTextWriter::maximumDecimalPlaces);
        return out.toString();
    }

    JSONTextWriter writer;
    writer.write (value, 0);
    return writer.takeText();
}

// Yields an int for a double and a 64-bit integer for everything read as text, plain ints
// included.
juce::var script::parseIntValue (const juce::var& value)
{
    if (value.isDouble())
    {
        auto d = (double) value;
        // Clamping comes before the cast because converting an out-of-range double to int is
        // undefined. The cast drops the fraction: 3.9 gives 3, -3.9 gives -3, and 1e12 gives
        // 2147483647.
        return std::isfinite (d) ? (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, d) : 0;
    }

    auto t = trimmedText (value);

    if (t.startsWithChar ('0'))
    {
        // For the text "0" alone, t[1] is the terminator, so it falls through to the octal loop
        // and gives 0.
        if (t[1] == 'x')
            return t.substring (2).getHexValue64();

        // every octal digit counts, anything else is skipped
        juce::uint64 result = 0;

        // Each digit shifts the result by three bits: "017" becomes 1, then 8 + 7 = 15. The
        // unsigned type lets surplus high bits drop off without undefined behaviour.
        for (auto p = t.getCharPointer(); ! p.isEmpty();)
            if (auto c = p.getAndAdvance(); c >= '0' && c <= '7')
                result = (result << 3) | (juce::uint64) (c - '0');

        // Clearing the top bit keeps the signed result from turning negative.
        return (juce::int64) (result & 0x7fffffffffffffffULL);
    }

    // Reading stops at the first character that is no digit, so "12px" gives 12 and text without
    // leading digits gives 0; numbers beyond 64 bits stop at the type's limits.
    return (juce::int64) std::strtoll (t.toRawUTF8(), nullptr, 10);
}

juce::var script::parseFloatValue (const juce::var& value)
{
    // Numbers skip the detour through text; a 64-bit integer beyond 2^53 may be rounded.
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;

    return doubleFromText (trimmedText (value));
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

// The root holds a reference to each object set as a property. MathClass goes to the engine
// instead, as an API class.
void script::installBuiltins (RO& root, NorvoJavascriptEngine& engine)
{
    root.setMethod ("exec", exec);
    root.setMethod ("eval", eval);
    root.setMethod ("trace", [] (Args a) -> juce::var { return script::toJSONText (arg0 (a)); });
    root.setMethod ("charToInt", [] (Args a) -> juce::var {
        auto t = arg0 (a).toString();
        // The code point of the first character only: "A" gives 65, and empty text gives 0, its
        // terminator.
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
