/*
 * Runs short scripts through NorvoJavascriptEngine and compares each outcome with a written
 * expectation. Most tests are tables: a row's script leaves its value in the root object's
 * "result" property or comes back from evaluate, and a formatter turns it into text naming both
 * kind and content. Scripts that could run very long go through a time-limited call, and scripts
 * expected to fail are checked by their error message. Two helper classes imitate a second thread
 * by changing shared data right after it is read, so those races play out the same way on each run
 * without real threads.
 */
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/RootObject_BuiltinClasses.h"
#include "norvoscript/SharedValuesObject.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/NorvoScriptRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using norvo::NorvoJavascriptEngine;

namespace
{
// The value's kind and its text, so that an integer 2 and a double 2.0 read differently.
juce::String describe (const juce::var& v)
{
    // The scalar kinds are told apart by stored type before any conversion, since a juce::var
    // converts freely: an int would also yield a valid bool or double. Arrays, objects and
    // whatever else is left fall through to the formatter at the end.
    if (v.isVoid())
        return "void";
    if (v.isUndefined())
        return "undefined";
    if (v.isInt())
        return "int " + v.toString();
    if (v.isInt64())
        return "int64 " + v.toString();
    if (v.isBool())
        return juce::String ("bool ") + ((bool) v ? "true" : "false");
    // Six fixed decimals keep expectations readable but hide smaller differences: a result of
    // 1e-310 would also read "double 0.000000".
    if (v.isDouble())
        return "double " + juce::String ((double) v, 6, false);
    // The quotes separate the text '3' from the number 3 and make an empty text visible as ''.
    // Line ends are reduced to a plain newline so that multi-line JSON text matches expectations
    // written with \n.
    if (v.isString())
        return "'" + v.toString().replace ("\r\n", "\n") + "'";
    return brindle::test::formatScriptValue (v);
}

// One table row. What code may hold depends on the loop that runs it: an expression where the loop
// supplies the assignment or calls evaluate, whole statements where the script sets "result"
// itself.
struct Case
{
    // In the timed tests this is a template whose % is replaced by a doubling loop before it runs.
    const char* code;
    // The text describe gives for the value, so a script text carries its own single quotes inside
    // the C++ string.
    const char* expected;
};

// Runs each row as an expression and checks its value. A script that fails ends the table at that
// row, because ASSERT returns from this function, but the calling test carries on with its next
// statement. A wrong value is only recorded and the later rows still run.
void runTable (std::initializer_list<Case> cases)
{
    for (auto& c : cases)
    {
        // A new engine for each row keeps variables and changed objects from reaching the next
        // one.
        NorvoJavascriptEngine engine;

        // script literals are 64-bit integers; this makes the 32-bit ones native code passes in
        engine.registerNativeObject ("int32", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) { return juce::var ((int) a.arguments[0]); }));

        // The row's code lands after "var result = ", so it has to be one expression. Rows that
        // need statements wrap them in a function called on the spot. The inline function doubled
        // is declared ahead of every row, which is what lets a row pass it as a callback.
        auto r = engine.execute (juce::String ("inline function doubled(x) { return x * 2; }\nvar result = ") + c.code + ";");
        ASSERT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        // A top-level var of the script becomes a property of the root object, which is how native
        // code reads it back.
        EXPECT_EQ (describe (engine.getRootObject()->getProperty ("result")), juce::String (c.expected)) << c.code;
    }
}

// The script's "result", or its error, from a run that must end: one that does not within the
// minute fails the test and ends the process.
juce::String resultWithinAMinute (const juce::String& code)
{
    // The engine lives wholly inside the timed call. The text that comes back is either a
    // described value or an error message, so a failing script shows up as a mismatch against the
    // expected text.
    return brindle::test::callWithin (std::chrono::seconds (60), [&] {
        NorvoJavascriptEngine engine;
        // The engine's own limit is set to twice the outer one. A run that is too slow therefore
        // hits the 60-second bound first, instead of coming back as an ordinary script error.
        engine.maximumExecutionTime = juce::RelativeTime::seconds (120);
        const auto r = engine.execute (code);
        return r.wasOk() ? describe (engine.getRootObject()->getProperty ("result")) : r.getErrorMessage();
    });
}

// Gives an empty text when the script succeeds, so a caller that looks for part of a message also
// fails if no error occurred.
juce::String errorOf (const char* code)
{
    NorvoJavascriptEngine engine;
    return engine.execute (code).getErrorMessage();
}
} // namespace

TEST (BuiltinClasses, RootFunctions)
{
    // Numbers and texts take different ways through parseInt. A double is cut to a 32-bit int (3.9
    // gives 3), while a 64-bit literal stays 64-bit. A text starting with lower-case 0x is read as
    // hexadecimal and one with a leading 0 as octal, so '017' is 1 * 8 + 7 = 15. Neither an
    // upper-case 0X nor a sign before 0x is taken as hexadecimal: '0X1F' gives 1 and '-0x10' gives
    // 0.
    runTable ({
        { "typeof(true)", "'number'" },
        { "typeof([])", "'object'" },
        { "typeof(undefined)", "'undefined'" },
        { "typeof(function(a) { return a; })", "'function'" },
        { "typeof('x')", "'string'" },
        { "typeof(parseInt)", "'function'" },
        { "parseInt(3.9)", "int 3" },
        { "parseInt('0x1F')", "int64 31" },
        { "parseInt('017')", "int64 15" },
        { "parseInt('0X1F')", "int64 1" },
        { "parseInt(' 42abc')", "int64 42" },
        { "parseInt('')", "int64 0" },
        { "parseInt(5)", "int64 5" },
        { "parseInt('0x')", "int64 0" },
        { "parseInt('-0x10')", "int64 0" },
        { "parseInt('089')", "int64 0" },
        { "parseFloat('1e3')", "double 1000.000000" },
        { "parseFloat(true)", "double 1.000000" },
        { "parseFloat(' -2.5kg')", "double -2.500000" },
        { "Integer.parseInt('12')", "int64 12" },
        { "Integer.parseFloat(3)", "double 3.000000" },
        { "charToInt('')", "int 0" },
        { "charToInt('\\u20AC')", "int 8364" },
        { "charToInt('A')", "int 65" },
        { "trace([1, 2])", "'[\n  1,\n  2\n]'" },
        { "JSON.stringify({a: 1})", "'{\n  \"a\": 1\n}'" },
        { "eval('1 + 2')", "int64 3" },
        { "SyncNotification + AsyncNotification", "int64 1823" },
    });

    // Code given to exec runs in the root scope: its var is found on the root object after the
    // outer script has ended.
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("exec('var fromExec = 7;');").wasOk());
    EXPECT_EQ ((int) engine.getRootObject()->getProperty ("fromExec"), 7);

    // A syntax error inside the text given to exec has to fail the outer run too, not be
    // swallowed.
    EXPECT_EQ (errorOf ("exec('var = ;');").isNotEmpty(), true);
}

TEST (BuiltinClasses, JSONRoundTrips)
{
    // Malformed JSON yields void without failing the script, since runTable insists on a
    // successful run before it compares. The 0.1 row checks that a double is written back in its
    // short form, without trailing digits from its binary value.
    runTable ({
        { "JSON.stringify('[1, {\"a\": [true, \"x\"]}, 2.5]'.parseAsJSON())", "'[\n  1,\n  {\n    \"a\": [\n      true,\n      \"x\"\n    ]\n  },\n  2.5\n]'" },
        { "'{\"a\": 1, \"b\": \"t\"}'.parseAsJSON().b", "'t'" },
        { "'{\"a\": 1,'.parseAsJSON()", "void" },
        { "'[1, 2'.parseAsJSON()", "void" },
        { "'nonsense'.parseAsJSON()", "void" },
        { "trace('{\"v\": 0.1}'.parseAsJSON())", "'{\n  \"v\": 0.1\n}'" },
    });
}

// JSON.stringify writes the same bytes as the dependency's writer in its multi-line form, for values
// made by scripts (literals, functions, script objects) and by native code (32-bit integers, texts
// with every kind of character).
TEST (BuiltinClasses, JSONTextMatchesTheDependencysWriter)
{
    // Each entry is assigned to a variable as it stands, so it must be a script expression. There
    // is no expected text here: both writers get the same value and their outputs are compared, so
    // a new entry needs nothing besides its code.
    const char* scriptValues[] = {
        "{}",
        "[]",
        "[[], {}, [[]], {a: {}}]",
        "{name: 'x', values: [1, 2.5, -0.125, 1e21, 1e-7, 123456789012, -3], nested: {a: [true, false], b: {c: null}}}",
        "{'quote\"back\\slash': 'tab\there\nnew\rline\bbell\fform', 'é': 'ü€𝄞'}",
        "[0.1, 1 / 3, 100000, 1000000, 0.00001, -1e300, 2.5e-300, Math.PI]",
        "[1 / 0, -1 / 0, 0 / 0]",
        "[undefined, int32(-2147483648), int32(7), 9223372036854775807]",
        "{f: function(a) { return a + 1; }, g: [function() {}]}",
        "'plain text'",
        "42",
        "true",
        "'a\u0001b\u001fc\u007fd\u0080e'",
    };

    for (auto* code : scriptValues)
    {
        NorvoJavascriptEngine engine;
        // These values don't pass through runTable, so int32 has to be registered again for the
        // entries that call it.
        engine.registerNativeObject ("int32", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) { return juce::var ((int) a.arguments[0]); }));

        auto r = engine.execute (juce::String ("var value = ") + code + ";");
        ASSERT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();

        auto value = engine.getRootObject()->getProperty ("value");
        // The false asks for the multi-line form and 15 is the greatest number of decimal places.
        // Both have to match what toJSONText does, or the doubles and the layout would differ for
        // reasons unrelated to the value.
        EXPECT_EQ (norvo::script::toJSONText (value), juce::JSON::toString (value, false, 15)) << code;
    }

    juce::DynamicObject::Ptr inner (new juce::DynamicObject());
    inner->setProperty ("deep", juce::Array<juce::var> { juce::var(), juce::var ((juce::int64) -5), juce::var (juce::String::charToString (0x1f600)) });
    juce::DynamicObject::Ptr outer (new juce::DynamicObject());
    outer->setProperty ("inner", inner.get());
    outer->setProperty ("empty", new juce::DynamicObject());
    outer->setProperty ("list", juce::Array<juce::var> { juce::Array<juce::var>(), juce::Array<juce::var> { 1.0, 2 } });

    // The second value holds the same object twice. That is sharing and not a cycle, so it has to
    // be written out in full both times. The last value is a bare void at the top level.
    for (const auto& value : { juce::var (outer.get()), juce::var (juce::Array<juce::var> { outer.get(), outer.get() }), juce::var() })
        EXPECT_EQ (norvo::script::toJSONText (value), juce::JSON::toString (value, false, 15));
}

namespace
{
// Values another thread writes, as a dialog's: after each read of all the members that thread
// nests the member v deeper than a walk may go, as if its write landed just after the read.
class ValuesNestedAfterEachRead final : public norvo::SharedValuesObject
{
public:
    // The C++ literal makes v a 32-bit int, which is why the clone row expects "int 1" and not
    // "int64 1". The qualified call writes straight to the plain object's storage.
    ValuesNestedAfterEachRead() { juce::DynamicObject::setProperty ("v", 1); }

    // Stores the new value and hands back the one it replaced. Unlike a read of all the members,
    // it doesn't set off the nesting.
    juce::var exchangeMember (const juce::Identifier& name, const juce::var& v) override
    {
        auto old = juce::DynamicObject::getProperty (name);
        juce::DynamicObject::setProperty (name, v);
        return old;
    }

    juce::var readMember (const juce::Identifier& name) const override { return juce::DynamicObject::getProperty (name); }

    // Copies by way of readMembers, so taking a copy counts as a read of all the members and
    // leaves the deep value behind as well.
    juce::DynamicObject::Ptr copyMembers() override
    {
        juce::DynamicObject::Ptr copy (new juce::DynamicObject());
        copy->getProperties() = readMembers();
        return copy;
    }

    // The first call returns { v: 1 } and leaves v nested 600 objects deep; a second call would
    // return that deep value. A walk that checks with one read and writes from another therefore
    // gives a visibly different result.
    juce::NamedValueSet readMembers() override
    {
        // This is a copy of the whole set, not a reference to it. With a reference, the write
        // further down would show up in what is returned.
        auto members = getProperties();
        juce::var deep (1);

        // Each pass wraps the previous value in a new object with a single member v, so the 1 ends
        // up under 600 levels.
        for (int i = 0; i < 600; ++i)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("v", deep);
            deep = juce::var (o);
        }

        juce::DynamicObject::setProperty ("v", deep);
        return members;
    }

    bool accessesInPlace() const override { return false; }
};
} // namespace

// A walk over a value that holds such values writes or copies what its nesting check read of
// them, not what a later read finds.
TEST (BuiltinClasses, AWholeWalkOfAValueHoldingChangingValuesTakesWhatItsCheckRead)
{
    // The changing object is placed in an object, in an array and in a clone. Each expected text
    // shows v as the plain 1 that only the first read can see.
    const Case cases[] = {
        { "JSON.stringify({ values: values })", "'{\n  \"values\": {\n    \"v\": 1\n  }\n}'" },
        { "JSON.stringify([values])", "'[\n  {\n    \"v\": 1\n  }\n]'" },
        { "({ values: values }).clone().values.v", "int 1" },
    };

    for (const auto& c : cases)
    {
        NorvoJavascriptEngine engine;
        // The root object's reference keeps the new object alive. Each case needs its own, because
        // one whole read is enough to change v for good.
        engine.getRootObject()->setProperty ("values", new ValuesNestedAfterEachRead());

        juce::Result r = juce::Result::ok();
        // Unlike execute, evaluate returns the expression's value directly and reports failure
        // through r.
        const auto result = engine.evaluate (c.code, &r);
        ASSERT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_EQ (describe (result), c.expected) << c.code;
    }
}

namespace
{
// The order of values that hold an array another thread writes: just after each read in it,
// that thread changes the array, as if its write landed right after the read.
class ChangedAfterEachRead final : public norvo::SharedArrays::Order
{
public:
    // Copying a var that holds an array shares the array, so the member refers to the same
    // elements the script sees and a change made through it reaches the script.
    ChangedAfterEachRead (juce::var a, std::function<void (const juce::var&)> c) : array (std::move (a)), change (std::move (c)) {}

    // The change comes after the access has finished, never during it. What the access took is
    // thus whole, and only a further access meets the new content.
    void run (const std::function<void()>& write) const override
    {
        write();
        change (array);
    }

    juce::var share (const juce::var& v) const override { return v; }

    // Clones inside run, so the result holds the elements from before the change. With [1] and a
    // change that sets element 0 to 2, the copy is still [1] while the live array is already [2].
    juce::var copy (const juce::var& a) const override
    {
        juce::var result;
        run ([&] { result = a.clone(); });
        return result;
    }

private:
    juce::var array;
    const std::function<void (const juce::var&)> change;
};
} // namespace

// A comparison of an array another thread changes compares what its nesting check read of it,
// not what a later read finds: the array held [1] when the check read it.
TEST (BuiltinClasses, AComparisonOfAChangingArrayComparesWhatItsCheckRead)
{
    struct Change
    {
        const char* name;
        std::function<void (const juce::var&)> change;
    };

    // Each change spoils a second read in its own way. The first gives a wrong answer, the second
    // makes the array contain itself so that a walk down it has no end, and the third nests it 600
    // levels deep.
    const Change changes[] = {
        { "another element", [] (const juce::var& a) { a.getArray()->set (0, 2); } },
        { "the array itself", [] (const juce::var& a) { a.getArray()->set (0, a); } },
        { "an array nested deeper than a check goes", [] (const juce::var& a) {
             juce::var deep (1);

             // Every pass puts the previous value into a new one-element array, giving 600 arrays
             // around the 1.
             for (int i = 0; i < 600; ++i)
                 deep = juce::Array<juce::var> { deep };

             a.getArray()->set (0, deep);
         } },
    };

    // The changing array stands on the left, on the right and inside another array. With the first
    // change, "list == [2]" would turn true if the comparison used a later read, so its false
    // shows that the checked content was compared.
    const Case comparisons[] = {
        { "list == [1]", "bool true" },
        { "[1] == list", "bool true" },
        { "list != [1]", "bool false" },
        { "[list] == [[1]]", "bool true" },
        { "list == [2]", "bool false" },
    };

    for (const auto& c : changes)
    {
        for (const auto& comparison : comparisons)
        {
            // A new list for each pairing, since the change runs on the first access and the array
            // no longer holds [1] afterwards.
            juce::var list (juce::Array<juce::var> { 1 });
            const auto order = std::make_shared<const ChangedAfterEachRead> (list, c.change);
            // The order is attached to the array itself, not to the var that holds it, and must be
            // in place before the script first touches the list.
            norvo::SharedArrays::note (*list.getArray(), order);

            NorvoJavascriptEngine engine;
            engine.getRootObject()->setProperty ("list", list);

            juce::Result r = juce::Result::ok();
            const auto result = engine.evaluate (comparison.code, &r);
            // EXPECT and not ASSERT: an early return here would skip the clear below and leave an
            // array that holds itself, which reference counting can't free.
            EXPECT_TRUE (r.wasOk()) << c.name << ", " << comparison.code << ": " << r.getErrorMessage();
            EXPECT_EQ (describe (result).toStdString(), comparison.expected) << c.name << ", " << comparison.code;

            // a ring the change made is broken before the array goes
            list.getArray()->clear();
        }
    }
}

// Integers one past 64 bits are read as doubles, in JSON text and in the script's own literals,
// never wrapped to the other end of the range.
TEST (BuiltinClasses, IntegersPast64BitsAreReadAsDoubles)
{
    // The highest 64-bit integer is 9223372036854775807, so the next one up is the first to become
    // a double. One below the lowest also reads as -9223372036854775808, the nearest double.
    // Values such as 1e400 are checked by a comparison, so no expectation depends on how infinity
    // is printed.
    runTable ({
        { "'[9223372036854775807]'.parseAsJSON()[0]", "int64 9223372036854775807" },
        { "'[9223372036854775808]'.parseAsJSON()[0]", "double 9223372036854775808.000000" },
        { "'[-9223372036854775809]'.parseAsJSON()[0]", "double -9223372036854775808.000000" },
        { "'{\"a\": 1e400}'.parseAsJSON().a > 1e308", "bool true" },
        { "'[-1e400]'.parseAsJSON()[0] < -1e308", "bool true" },
        { "9223372036854775807", "int64 9223372036854775807" },
        { "9223372036854775808", "double 9223372036854775808.000000" },
        { "-9223372036854775809", "double -9223372036854775808.000000" },
        { "1e400 > 1e308", "bool true" },
    });
}

TEST (BuiltinClasses, MathFunctions)
{
    // Many results depend on the argument's kind: with 32-bit ints min, max, abs and sign stay
    // int, while the script's own 64-bit literals give doubles. Halves round to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4. An int value in Math.range has its bounds read as
    // ints too, so the bound 2.5 holds 5 at 2. A middlePosition is the value found at 0.5: with 0
    // to 100 and a middle of 10, 0.5 maps to 10 and back.
    runTable ({
        { "Math.round(2.5)", "int 2" },
        { "Math.round(3.5)", "int 4" },
        { "Math.round(-0.5)", "int 0" },
        { "Math.round(int32(7))", "int 7" },
        { "Math.abs(int32(-3))", "int 3" },
        { "Math.abs(-3)", "double 3.000000" },
        { "Math.abs(-3.5)", "double 3.500000" },
        { "Math.min(2, 3.0)", "double 2.000000" },
        { "Math.min(int32(2), int32(3))", "int 2" },
        { "Math.min(2, 3)", "double 2.000000" },
        { "Math.max(int32(2), int32(3))", "int 3" },
        { "Math.range(int32(5), 0.5, 2.5)", "int 2" },
        { "Math.range(5, 0.5, 2.5)", "double 2.500000" },
        { "Math.range(5.0, 0.5, 2.5)", "double 2.500000" },
        { "Math.sign(int32(-4))", "int -1" },
        { "Math.sign(-4)", "double -1.000000" },
        { "Math.sign(0.0)", "double 0.000000" },
        { "Math.randInt(5, 5)", "int 5" },
        { "Math.randInt(5, 3)", "int 5" },
        { "Math.smoothstep(0.5, 1, 1)", "double 0.000000" },
        { "Math.smoothstep(-1, 0, 1)", "double 0.000000" },
        { "Math.smoothstep(2, 0, 1)", "double 1.000000" },
        { "Math.smoothstep(0.5, 0, 1)", "double 0.500000" },
        { "Math.sanitize(1e-310)", "double 0.000000" },
        { "Math.sanitize(1.0 / 0.0)", "double 0.000000" },
        { "Math.sanitize(-2.0)", "double -2.000000" },
        { "Math.wrap(-1, 4)", "double 3.000000" },
        { "Math.wrap(-4, 4)", "double 0.000000" },
        { "Math.wrap(5, 4)", "double 1.000000" },
        { "Math.from0To1(0.5, {min: 0, max: 100, middlePosition: 10})", "double 10.000000" },
        { "Math.to0To1(10, {min: 0, max: 100, middlePosition: 10})", "double 0.500000" },
        // A middle at an end leaves the range linear rather than giving NaN or infinity.
        { "Math.from0To1(0.5, {min: 20, max: 20000, middlePosition: 20})", "double 10010.000000" },
        { "Math.from0To1(0.5, {min: 20, max: 20000, middlePosition: 20000})", "double 10010.000000" },
        { "Math.to0To1(10010, {min: 20, max: 20000, middlePosition: 20})", "double 0.500000" },
        { "Math.to0To1(10010, {min: 20, max: 20000, middlePosition: 20000})", "double 0.500000" },
        { "Math.skew(20, 20000, 20)", "double 1.000000" },
        { "Math.skew(0, 1, 1)", "double 1.000000" },
        { "Math.from0To1(0.33, {MinValue: 0, MaxValue: 10, StepSize: 1})", "double 3.000000" },
        { "Math.to0To1(3.7, {MinValue: 0, MaxValue: 10, StepSize: 1})", "double 0.300000" },
        { "Math.from0To1(0.5, {Start: 0, End: 10, Interval: 3})", "double 5.000000" },
        { "Math.from0To1(0, {min: 2, max: 8, Inverted: true})", "double 8.000000" },
        { "Math.to0To1(8, {min: 2, max: 8, Inverted: true})", "double 0.000000" },
        { "Math.from0To1(0.25, 7)", "double 0.250000" },
        { "Math.pow(2, 10)", "double 1024.000000" },
        { "Math.sqr(3)", "double 9.000000" },
        { "Math.fmod(-7, 3)", "double -1.000000" },
        { "Math.skew(0, 100, 50)", "double 1.000000" },
        { "Math.isnan(Math.sqrt(-1)) == true", "bool true" },
        { "Math.SQRT2", "double 1.414214" },
        { "Math.LOG10E", "double 0.434294" },
        { "Math.PI", "double 3.141593" },
    });

    // Random results have no fixed expectation, so a thousand draws are checked against half-open
    // ranges: random may give 0 but not 1, and randInt(-3, 3) may give -3 but not 3.
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var ok = true; for (var i = 0; i < 1000; i++) { var r = Math.random(); var n = Math.randInt(-3, 3);"
                                 " if (r < 0 || r >= 1 || n < -3 || n >= 3) ok = false; }")
                     .wasOk());
    EXPECT_TRUE ((bool) engine.getRootObject()->getProperty ("ok"));
}

// NaN, infinities and numbers beyond 32 bits become the nearest int (NaN zero) where an int
// argument is read, so a bound past the range still bounds from its own side.
TEST (BuiltinClasses, MathTakesHostileNumbersAsTheNearestInt)
{
    // Large arguments are chosen so that wrapping would show. 4294967296 is 2 to the power 32 and
    // would wrap to 0, making indexOf find the 1 at index 0; the expected -1 shows that it stays
    // past the end. The lowest 32-bit int has no positive counterpart of that size, so its abs
    // comes back as a double.
    runTable ({
        { "Math.range(int32(5), 0, 1e10)", "int 5" },
        { "Math.range(int32(5), -1e308, 1e400)", "int 5" },
        { "Math.range(int32(5), Math.sqrt(-1), 2)", "int 2" },
        { "Math.range(int32(5), 9007199254740992, 1e308)", "int 2147483647" },
        { "Math.range(int32(-5), -1e400, -2147483649)", "int -2147483648" },
        { "Math.randInt(1e10, 1e308)", "int 2147483647" },
        { "Math.randInt(1e400, Math.sqrt(-1))", "int 2147483647" },
        { "Math.randInt(-1e400, -2147483648.5)", "int -2147483648" },
        { "Math.abs(int32(-2147483648))", "double 2147483648.000000" },
        { "Math.round(1e308)", "int 2147483647" },
        { "Math.round(Math.sqrt(-1))", "int 0" },
        { "[1, 2].indexOf(1, 4294967296)", "int -1" },
        { "[1, 2].indexOf(1, Math.sqrt(-1))", "int 0" },
        { "[1, 2].indexOf(2, -1e400, 1e308)", "int 1" },
    });

    // 4294967297 cut to 32 bits would be 1 and sort before 2, so finding 2 first shows that whole
    // values are compared. removeElement ignores both an index past the range and NaN: neither may
    // remove element 0.
    const Case statements[] = {
        { "var a = [4294967297, 2]; a.sort(); var result = a[0];", "int64 2" },
        { "var a = [1, 2]; a.removeElement(4294967296); var result = a.length;", "int 2" },
        { "var a = [1, 2]; a.removeElement(Math.sqrt(-1)); var result = a.length;", "int 2" },
    };

    // These scripts set "result" themselves with statements, so they can't go through runTable,
    // which puts an assignment in front of the code.
    for (const auto& c : statements)
    {
        NorvoJavascriptEngine engine;
        ASSERT_TRUE (engine.execute (c.code).wasOk()) << c.code;
        EXPECT_EQ (describe (engine.getRootObject()->getProperty ("result")), juce::String (c.expected)) << c.code;
    }
}

TEST (BuiltinClasses, StringMethods)
{
    // Several rows fix answers that are easy to get wrong. substring without an end gives an empty
    // text. Where the searched text is missing, fromFirstOccurrenceOf gives an empty text but its
    // three relatives give the whole one. The hash multiplies by 101 and adds each character code:
    // for 'abc', (97 * 101 + 98) * 101 + 99 = 999494. An index of 4294967297 must not wrap round
    // to 1 and return 'e'.
    runTable ({
        { "'hello'.substring(2)", "''" },
        { "'hello'.substring(2, 100)", "'llo'" },
        { "'hello'.substring(-3, 2)", "'he'" },
        { "'hello'.charAt(-1)", "''" },
        { "'hello'.charAt(5)", "''" },
        { "'hello'.charAt(1)", "'e'" },
        { "'hello'.charAt(4294967297)", "''" },
        { "'hello'.charCodeAt(4294967296)", "int 0" },
        { "'hello'.substring(1, 4294967298)", "'ello'" },
        { "'hello'.substring(0, -4294967295)", "''" },
        { "'hello'.charCodeAt(5)", "int 0" },
        { "'hello'.charCodeAt(0)", "int 104" },
        { "'x'.indexOf('')", "int 0" },
        { "'x'.lastIndexOf('')", "int -1" },
        { "'x'.contains('')", "bool true" },
        { "'abcabc'.lastIndexOf('b')", "int 4" },
        { "''.split(',')", "void" },
        { "'a,,b'.split(',')", "[\"a\", \"\", \"b\"]" },
        { "'a;b'.split(';x')", "[\"a\", \"b\"]" },
        { "'ab'.split('')", "[\"a\", \"b\"]" },
        { "'a,'.split(',')", "[\"a\", \"\"]" },
        { "'   '.splitCamelCase()", "[]" },
        { "'helloWorld'.splitCamelCase()", "[\"hello\", \"World\"]" },
        { "'XMLHttpRequest'.splitCamelCase()", "[\"XMLHttp\", \"Request\"]" },
        { "'abc123def'.splitCamelCase()", "[\"abc\", \"123def\"]" },
        { "'Hello World'.splitCamelCase()", "[\"Hello\", \"World\"]" },
        { "'one  two three'.capitalize()", "'One  Two Three'" },
        { "' x '.capitalize()", "' X '" },
        { "'a-b-a'.replace('a', 'aa')", "'aa-b-aa'" },
        { "'abc'.replace('', 'x')", "'abc'" },
        { "'abc'.replace('x', 'yz')", "'abc'" },
        { "'Mix'.toUpperCase() + 'Mix'.toLowerCase()", "'MIXmix'" },
        { "'  t \\n'.trim()", "'t'" },
        { "'a'.concat(1, 'b', 2.5)", "'a1b2.5'" },
        { "'track-5'.getTrailingIntValue()", "int -5" },
        { "'track5x'.getTrailingIntValue()", "int 0" },
        { "' -12px'.getIntValue()", "int64 -12" },
        { "''.hash()", "int64 0" },
        { "'abc'.hash()", "int64 999494" },
        { "'a.b.c'.fromFirstOccurrenceOf('.')", "'b.c'" },
        { "'a.b.c'.fromLastOccurrenceOf('.')", "'c'" },
        { "'a.b.c'.upToFirstOccurrenceOf('.')", "'a'" },
        { "'a.b.c'.upToLastOccurrenceOf('.')", "'a.b'" },
        { "'abc'.fromFirstOccurrenceOf('x')", "''" },
        { "'abc'.fromLastOccurrenceOf('x')", "'abc'" },
        { "'abc'.upToFirstOccurrenceOf('x')", "'abc'" },
        { "'abc'.upToLastOccurrenceOf('x')", "'abc'" },
        { "String.fromCharCode(8364) == '\\u20AC'", "bool true" },
        { "String.fromCharCode(-1)", "''" },
        { "'secret text'.encrypt('key').decrypt('key')", "'secret text'" },
        { "''.encrypt('key').decrypt('key')", "''" },
        { "''.encrypt('key').substring(0, 2)", "'8.'" },
        { "'\\u00E9t\\u00E9'.encrypt('cl\\u00E9').decrypt('cl\\u00E9') == '\\u00E9t\\u00E9'", "bool true" },
        { "'text'.encrypt('').decrypt('')", "'text'" },
        { "'no stop'.decrypt('key')", "''" },
    });
}

// A text of a million matches is replaced in one pass: a replacement that searched and rebuilt
// the text from its start for each match would not end for hours.
TEST (BuiltinClasses, ReplacingEveryOneOfAMillionMatchesEnds)
{
    // Each text is doubled twenty times before its replacement.
    const Case cases[] = {
        { "var t = 'x'; % t = t.replace('x', 'yz');", "'2097152 yzyz'" },
        { "var t = 'ab'; % t = t.replace('ab', '');", "'0 '" },
        { "var t = '\\u20ACa'; % t = t.replace('\\u20AC', 'e');", "'2097152 eaea'" },
    };

    for (const auto& c : cases)
    {
        // Twenty doublings give 2 to the power 20, or 1048576 matches. Replacing each 'x' by two
        // characters makes the length 2097152. The result carries only the length and the first
        // four characters, which keeps a failure message short.
        const auto code = juce::String (c.code).replace ("%", "for (var i = 0; i < 20; i++) t += t;")
                          + " var result = t.length + ' ' + t.substring(0, 4);";

        EXPECT_EQ (resultWithinAMinute (code), juce::String (c.expected)) << code;
    }
}

TEST (BuiltinClasses, SplittingAMillionCharacterTextIntoLongPiecesEnds)
{
    // % doubles the text the given number of times; each piece is cut out whole. Four million
    // characters copied again for each appended one would not end within the minute.
    const Case cases[] = {
        { "var t = 'x'; %22 var r = t.split(',');", "'1 4194304 x'" },
        { "var t = 'xy,'; %16 var r = t.split(',');", "'65537 2 x'" },
        { "var t = 'A'; %22 var r = t.splitCamelCase();", "'1 4194304 A'" },
        { "var t = 'a'; %22 var r = t.splitCamelCase();", "'1 4194304 a'" },
        { "var t = 'aB1'; %16 var r = t.splitCamelCase();", "'131073 1 a'" },
        { "var t = 'a1 B'; %2 var r = t.splitCamelCase();", "'9 1 a'" },
    };

    for (const auto& c : cases)
    {
        auto code = juce::String (c.code);
        // The count is read from the digits after the %, stopping at the first character that
        // isn't one, so "%22 var" gives 22 and a one-character text grows to 4194304.
        const auto doublings = code.fromFirstOccurrenceOf ("%", false, false).getIntValue();
        // The marker is replaced together with its digits. For 'xy,' doubled 16 times there are
        // 65536 commas and so 65537 pieces, the last one empty. The result reports the number of
        // pieces, then the length and first character of the first piece.
        code = code.replace ("%" + juce::String (doublings), "for (var i = 0; i < " + juce::String (doublings) + "; i++) t += t;")
               + " var result = r.length + ' ' + r[0].length + ' ' + r[0].substring(0, 1);";

        EXPECT_EQ (resultWithinAMinute (code), juce::String (c.expected)) << code;
    }

    // The long runs only count pieces and look at the first, so these short texts pin down where
    // the cuts fall: a digit starts a new piece but a lower-case letter after it stays with it,
    // and a comma at either end yields an empty piece.
    runTable ({
        { "'a1 B'.splitCamelCase()", "[\"a\", \"1\", \"B\"]" },
        { "'helloWorld2x'.splitCamelCase()", "[\"hello\", \"World\", \"2x\"]" },
        { "',a,,b,'.split(',')", "[\"\", \"a\", \"\", \"b\", \"\"]" },
    });
}

TEST (BuiltinClasses, EncryptionKeepsItsStoredFormat)
{
    // enciphered with an ASCII key by an earlier build: must stay readable
    NorvoJavascriptEngine engine;
    auto text = engine.evaluate ("'Brindle'.encrypt('preset')").toString();
    EXPECT_TRUE (text.startsWith ("16."));
    // The enciphered text is pasted between single quotes into new script code, which works only
    // as long as it contains no quote or backslash.
    EXPECT_EQ (engine.evaluate ("'" + text + "'.decrypt('preset')").toString(), "Brindle");
    EXPECT_NE (engine.evaluate ("'" + text + "'.decrypt('other')").toString(), "Brindle");
}

TEST (BuiltinClasses, ArrayMethods)
{
    // remove takes a value and drops every match, while removeElement takes an index and ignores
    // one outside the array. A non-zero third argument to indexOf makes the kinds count, so 1.0 no
    // longer matches 1. concat changes the array in place, returns nothing useful and skips
    // arguments that aren't arrays. Joining an array to itself must end after its original
    // elements, giving [1, 1]. The clone row shows a deep copy: pushing to the copy's inner array
    // leaves the original's alone.
    runTable ({
        { "[1, 2].contains(1.0)", "bool true" },
        { "[1, 2].indexOf(1.0, 0, 1)", "int -1" },
        { "[1, 2].indexOf(2)", "int 1" },
        { "[1, 2, 1].indexOf(1, 1)", "int 2" },
        { "[1, 2, 1].indexOf(1, -5)", "int 0" },
        { "(function() { var a = [1, 2, 1, 3]; a.remove(1); return a; })()", "[2, 3]" },
        { "(function() { var a = [1, 2]; a.removeElement(-1); a.removeElement(2); return a; })()", "[1, 2]" },
        { "(function() { var a = [1, 2]; a.removeElement(0); return a; })()", "[2]" },
        { "[].join(',')", "''" },
        { "[1, 'a', 2.5].join()", "'1a2.5'" },
        { "[1, 2].push()", "int 2" },
        { "[1].push(2, 3)", "int 3" },
        { "(function() { var a = [1]; a.pushIfNotAlreadyThere(1, 2, 2); return a; })()", "[1, 2]" },
        { "[].pop()", "void" },
        { "[1, 2].pop()", "int64 2" },
        { "['item2', 'Item10', 'item1'].sortNatural()", "[\"item1\", \"item2\", \"Item10\"]" },
        { "(function() { var a = [1, 2]; a.insert(-1, 3); a.insert(9, 4); a.insert(0); return a; })()", "[1, 2, 3, 4]" },
        { "(function() { var a = [1, 4]; a.insert(1, 2, 3); return a; })()", "[1, 2, 3, 4]" },
        { "(function() { var a = [1]; var r = a.concat(5); return [a, r]; })()", "[[1], null]" },
        { "(function() { var a = [1]; a.concat([2], [3, 4]); return a; })()", "[1, 2, 3, 4]" },
        { "(function() { var a = [1]; a.concat(a); return a; })()", "[1, 1]" },
        { "Array.isArray([]) == true && Array.isArray(1) == false", "bool true" },
        { "(function() { var a = [1, 2, 3]; a.reverse(); return a; })()", "[3, 2, 1]" },
        { "(function() { var a = [1]; a.reserve(100); a.reserve(-1); return a.length; })()", "int 1" },
        { "(function() { var a = [1, 2]; a.clear(); return a.length; })()", "int 0" },
        { "Object.dump()", "undefined" },
        { "(function() { var o = {a: [1]}; var c = o.clone(); c.a.push(2); return [o, c]; })()", "[{\"a\": [1]}, {\"a\": [1, 2]}]" },
    });
}

TEST (BuiltinClasses, ScopedArrayMethods)
{
    // An empty array gives void from map, filter, some and every, not an empty array or a bool.
    // Undefined elements are skipped, so three elements can map to two. forEach's second argument
    // becomes this: 1 * 3 + 2 * 3 = 9. Sorting keeps the order of equal elements, so [1, 2] stays
    // ahead of [1, 1] when only the first number is compared. A comparison that answers at random
    // has no right order, so that row asks only that the sort ends with all three elements
    // present.
    runTable ({
        { "[].map(function(x) { return x; })", "void" },
        { "[].filter(function(x) { return x; })", "void" },
        { "[].some(function(x) { return x; })", "void" },
        { "[].every(function(x) { return x; })", "void" },
        { "[1, undefined, 3].map(function(x) { return x * 2; })", "[2, 6]" },
        { "[1, 2, 3].filter(function(x) { return x > 1; })", "[2, 3]" },
        { "[1, 2, 3].find(function(x) { return x > 1; })", "int64 2" },
        { "[1, 2, 3].findIndex(function(x) { return x > 1; })", "int 1" },
        { "[1, 2, 3].findIndex(function(x) { return x > 5; })", "void" },
        { "[1, 2, 3].some(function(x) { return x == 2; })", "bool true" },
        { "[1, 2, 3].every(function(x) { return x < 3; })", "bool false" },
        // a callback's result reads as a condition does: a text is true unless empty or "0"
        { "['a', '', '0', 'b'].filter(function(x) { return x; })", "[\"a\", \"b\"]" },
        { "[1, 2].some(function(x) { return 'yes!'; })", "bool true" },
        { "[1, 2].every(function(x) { return 'abc'; })", "bool true" },
        { "['', 'x'].findIndex(function(x) { return x; })", "int 1" },
        { "[5, 6].map(function(e, i, a, extra) { return [e, i, a.length, typeof(extra)]; })", "[[5, 0, 2, \"undefined\"], [6, 1, 2, \"undefined\"]]" },
        { "(function() { var o = {k: 3}; var s = 0; [1, 2].forEach(function(x) { s += x * this.k; }, o); return s; })()", "int64 9" },
        { "[3, 1, 2].sort()", "[1, 2, 3]" },
        { "['b', 'a', 'c'].sort()", "[\"a\", \"b\", \"c\"]" },
        { "[2.5, 1, -3].sort()", "[-3, 1, 2.5]" },
        { "[[1, 2], [0, 1], [1, 1]].sort(function(a, b) { return a[0] - b[0]; })", "[[0, 1], [1, 2], [1, 1]]" },
        { "[3, 1, 2].sort(function(a, b) { return Math.random() - 0.5; }).length", "int 3" },
        { "'abc'.map(function(x) { return x; })", "void" },
        { "(5).sort()", "int64 5" },
    });

    // Without a comparison function there is no order for nested arrays, so sort has to stop the
    // script with an error. The message is also printed on failure, to show what came back
    // instead.
    EXPECT_TRUE (errorOf ("var a = [[1], [2]].sort();").contains ("Can't compare arrays or objects")) << errorOf ("var a = [[1], [2]].sort();");
    EXPECT_TRUE (errorOf ("var a = [1].map(5);").contains ("not a function"));
}

TEST (BuiltinClasses, InlineFunctionsAsCallbacks)
{
    // doubled comes from the line runTable puts before each row. It is used both as the callback
    // itself and called from within one, where doubling both sides and subtracting in reverse
    // gives a descending order.
    runTable ({
        { "[1, 2, 3].map(doubled)", "[2, 4, 6]" },
        { "[3, 1, 2].sort(function(a, b) { return doubled(b) - doubled(a); })", "[3, 2, 1]" },
    });
}

TEST (BuiltinClasses, RandomNumbersFromEnginesOnSeveralThreads)
{
    // one generator for the process, stepped by engines of several instances at once
    std::atomic<int> outOfRange { 0 };
    // The threads refer to the counter above by reference, so they have to be joined before this
    // test returns.
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&outOfRange] {
            // Each thread has an engine of its own, so the script variables are separate and only
            // the generator behind Math.random is shared.
            NorvoJavascriptEngine engine;
            auto r = engine.execute ("var bad = 0; for (i = 0; i < 2000; i++) { var x = Math.random(); if (x < 0 || x >= 1) bad++; }");
            // A script that fails counts as one bad number, so an error on a thread breaks the
            // final check too instead of passing unnoticed. The counter is atomic because the
            // threads add to it at the same time.
            outOfRange += r.wasOk() ? (int) engine.getRootObject()->getProperty ("bad") : 1;
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (outOfRange.load(), 0);
}
