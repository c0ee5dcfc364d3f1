#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

namespace
{
enum class Kind
{
    int32,
    int64,
    dbl,
    boolean,
    string,
    undefined,
    empty
};

struct Case
{
    const char* expression;
    juce::var expected;
    Kind kind;
};

bool hasKind (const juce::var& v, Kind k)
{
    switch (k)
    {
        case Kind::int32: return v.isInt();
        case Kind::int64: return v.isInt64();
        case Kind::dbl: return v.isDouble();
        case Kind::boolean: return v.isBool();
        case Kind::string: return v.isString();
        case Kind::undefined: return v.isUndefined();
        case Kind::empty: return v.isVoid();
    }

    return false;
}

juce::int64 i64 (juce::int64 v) { return v; }
const double inf = std::numeric_limits<double>::infinity();
} // namespace

TEST (Expressions, ValuesAndPrecedence)
{
    const Case cases[] = {
        // precedence and associativity
        { "1 + 2 * 3", i64 (7), Kind::int64 },
        { "(1 + 2) * 3", i64 (9), Kind::int64 },
        { "10 - 4 - 3", i64 (3), Kind::int64 },
        { "2 * 3 % 4", i64 (2), Kind::int64 },
        { "1 && 0 | 1", i64 (1), Kind::int64 },
        { "0 || 1 && 0", false, Kind::boolean },
        { "0 || 'abc'", true, Kind::boolean },
        { "'abc' && 1", true, Kind::boolean },
        { "'x' ? 1 : 2", i64 (1), Kind::int64 },
        { "2 << 2 == 8", 2, Kind::int32 },
        { "1 ? 2 : 3", i64 (2), Kind::int64 },
        { "0 ? 2 : 1 ? 3 : 4", i64 (3), Kind::int64 },
        // arithmetic
        { "7 / 2", 3.5, Kind::dbl },
        { "1 / 0", inf, Kind::dbl },
        { "-1 / 0", inf, Kind::dbl },
        { "0 / 0", inf, Kind::dbl },
        { "7 % 0", inf, Kind::dbl },
        { "7.5 % 0.4", inf, Kind::dbl },
        { "5.5 % 2", 0, Kind::int32 },
        { "-7 % 3", i64 (-1), Kind::int64 },
        { "-7.5 % 2", 0, Kind::int32 },
        { "-9223372036854775807 - 1", i64 (std::numeric_limits<juce::int64>::min()), Kind::int64 },
        { "(-9223372036854775807 - 1) % -1", i64 (0), Kind::int64 },
        { "-2147483648.0 % -1", 0, Kind::int32 },
        { "9223372036854775807 + 1", i64 (std::numeric_limits<juce::int64>::min()), Kind::int64 },
        { "undefined + undefined", i64 (0), Kind::int64 },
        { "true + true", i64 (2), Kind::int64 },
        { "1 + 2.0", 3.0, Kind::dbl },
        { "0x10 + 010 + 1e1", 34.0, Kind::dbl },
        // bits and shifts
        { "6 & 3", i64 (2), Kind::int64 },
        { "6 | 3", i64 (7), Kind::int64 },
        { "6 ^ 3", i64 (5), Kind::int64 },
        { "1 << 33", 2, Kind::int32 },
        { "1 << 32", 1, Kind::int32 },
        { "1 << 31", std::numeric_limits<int>::min(), Kind::int32 },
        { "-8 >> 1", -4, Kind::int32 },
        { "-1 >>> 0", -1, Kind::int32 },
        { "-1 >>> 28", 15, Kind::int32 },
        { "1 >>> 32", 1, Kind::int32 },
        // strings
        { "'a' + 1", "a1", Kind::string },
        { "1 + 'a'", "1a", Kind::string },
        { "'a' + -12 + 'b'", "a-12b", Kind::string },
        { "(-9223372036854775807 - 1) + 'x'", "-9223372036854775808x", Kind::string },
        { "'n' + (1 << 31)", "n-2147483648", Kind::string },
        { "'' + 7", "7", Kind::string },
        { "7 + ''", "7", Kind::string },
        { "true + 'x'", "1x", Kind::string },
        { "'x' + 2.5", "x2.5", Kind::string },
        { "'a\\tb' + \"\\\"\"", "a\tb\"", Kind::string },
        { "'' + 'x'", "x", Kind::string },
        { "'x' + ''", "x", Kind::string },
        { "'' + ''", "", Kind::string },
        { "(('ab' + 'cd') + ('' + 'ef')) + 1.5 + 'g'", "abcdef1.5g", Kind::string },
        // comparison and equality
        { "1 == 1.0", true, Kind::boolean },
        { "1 === 1.0", false, Kind::boolean },
        { "1 === 1", true, Kind::boolean },
        { "undefined === undefined", true, Kind::boolean },
        { "undefined == undefined", true, Kind::boolean },
        { "undefined < undefined", false, Kind::boolean },
        { "null === undefined", false, Kind::boolean },
        { "'abc' < 'abd'", true, Kind::boolean },
        { "'B' < 'a'", true, Kind::boolean },
        { "10 < '9'", true, Kind::boolean },
        { "[1, 2] == [1, 2]", true, Kind::boolean },
        { "'x' != 'y'", true, Kind::boolean },
        { "3 >= 3", true, Kind::boolean },
        // unary
        { "-(3)", i64 (-3), Kind::int64 },
        { "!0", true, Kind::boolean },
        { "!''", true, Kind::boolean },
        { "!'0'", true, Kind::boolean },
        { "!undefined", true, Kind::boolean },
        // literals
        { "true", 1, Kind::int32 },
        { "false", 0, Kind::int32 },
        { "null", juce::var(), Kind::empty },
        { "undefined", juce::var::undefined(), Kind::undefined },
        { "isDefined(null)", false, Kind::boolean },
        { "isDefined(0)", true, Kind::boolean },
        { "(1, 2, 3)", juce::var(), Kind::empty },
        { "[1, 2,].length", 2, Kind::int32 },
        { "'h\\u00e4h'.length", 3, Kind::int32 },
        { "{ a: 1, a: 2, }.a", i64 (2), Kind::int64 },
        { "{ 'quoted': 5 }['quoted']", i64 (5), Kind::int64 },
        { "[0, 1][10]", juce::var(), Kind::empty },
        { "{}.missing", juce::var(), Kind::empty },
        { "SyncNotification + AsyncNotification", i64 (911 + 912), Kind::int64 },
    };

    for (auto& c : cases)
    {
        norvo::NorvoJavascriptEngine engine;
        juce::Result r = juce::Result::ok();
        auto v = engine.evaluate (c.expression, &r);

        EXPECT_TRUE (r.wasOk()) << c.expression << ": " << r.getErrorMessage();
        EXPECT_TRUE (hasKind (v, c.kind)) << c.expression << " gave the wrong kind: " << v.toString();

        if (c.expected.isDouble() && std::isinf ((double) c.expected))
            EXPECT_TRUE (std::isinf ((double) v)) << c.expression;
        else
            EXPECT_TRUE (v == c.expected) << c.expression << " gave " << v.toString();
    }
}

TEST (Expressions, TypeErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "3.0 & 1", "'&' is not allowed on the Double type" },
        { "'a' - 1", "'-' is not allowed on the String type" },
        { "'2' * 2", "'*' is not allowed on the String type" },
        { "[1] + 1", "'+' is not allowed on the Array type" },
        { "{} * 2", "'*' is not allowed on the Object type" },
        { "[1] < [2]", "'<' is not allowed on the Array type" },
        { "4.0 >>> 1", "'>>>' is not allowed on the Double type" },
        { "2.5 << 1", "'<<' is not allowed on the Double type" },
    };

    for (auto& [expression, message] : cases)
    {
        norvo::NorvoJavascriptEngine engine;
        juce::Result r = juce::Result::ok();
        engine.evaluate (expression, &r);
        EXPECT_TRUE (r.getErrorMessage().contains (message)) << expression << ": " << r.getErrorMessage();
    }
}

// Every condition of the language reads a value the same way: a text is true unless it is empty or
// "0"; arrays, objects and functions are true; && and || give a boolean, never an operand.
TEST (Expressions, EveryConditionReadsAValueTheSameWay)
{
    const std::pair<const char*, bool> cases[] = {
        { "0", false },
        { "1", true },
        { "0.5", true },
        { "0.0", false },
        { "-1", true },
        { "true", true },
        { "false", false },
        { "undefined", false },
        { "null", false },
        { "''", false },
        { "'0'", false },
        { "'abc'", true },
        { "'1'", true },
        { "'true'", true },
        { "'0.0'", true },
        { "' '", true },
        { "'x' + ''", true },
        { "[]", true },
        { "{}", true },
        { "function() {}", true },
        { "Math.PI", true },
    };

    for (const auto& [value, isTrue] : cases)
    {
        const juce::String v (value);
        auto script = "var t = '';\n"
                      "var V = "
                      + v + ";\n"
                            "if (V) t += 'i';\n"
                            "while (V) { t += 'w'; break; }\n"
                            "for (var k = 0; V; k++) { t += 'f'; break; }\n"
                            "var d = 0; do { if (++d > 1) break; } while (V); if (d == 2) t += 'd';\n"
                            "t += V ? 'c' : '';\n"
                            "if (0 || V) t += 'o';\n"
                            "if (V && 1) t += 'a';\n"
                            "if (! V) {} else t += 'n';\n"
                            "if (! V == 0) t += 'N';\n";

        norvo::NorvoJavascriptEngine engine;
        auto r = engine.execute (script);
        ASSERT_TRUE (r.wasOk()) << value << ": " << r.getErrorMessage();
        EXPECT_EQ (engine.getRootObject()->getProperty ("t").toString(), isTrue ? "iwfdcoanN" : "") << value;
    }

    norvo::NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var called = 0; function f() { called = 1; return 1; }\n"
                                 "var a = false && f(); var b = 'x' || f();")
                     .wasOk());
    EXPECT_EQ ((int) engine.getRootObject()->getProperty ("called"), 0);
}

namespace
{
struct ResultCase
{
    const char* code;
    const char* expected;
};

// Runs each code in a fresh engine and compares its variable result, as JSON, with the text.
void expectResults (std::initializer_list<ResultCase> cases)
{
    for (const auto& c : cases)
    {
        norvo::NorvoJavascriptEngine engine;
        const auto r = engine.execute (c.code);
        ASSERT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_EQ (juce::JSON::toString (engine.getRootObject()->getProperty ("result"), true), juce::String (c.expected)) << c.code;
    }
}
} // namespace

// A text grown by += where its variable holds it changes only that variable: every other holder
// of the old text (a copy, an element, a member, the right side itself, a function's local) keeps
// it, and a right side that replaces the variable's text leaves the sum of the old one.
TEST (Expressions, ATextGrownByPlusEqualsLeavesEveryOtherHolderOfItAsItWas)
{
    expectResults ({
        { "var a = 'ab'; a += 'c'; var result = [a];", "[\"abc\"]" },
        { "var a = 'ab'; var b = a; a += 'c'; var result = [a, b];", "[\"abc\", \"ab\"]" },
        { "var a = 'ab'; a += a; a += a; var result = [a];", "[\"abababab\"]" },
        { "var a = 'x'; var b = a; b += b; a += 'y'; var result = [a, b];", "[\"xy\", \"xx\"]" },
        { "var a = 'p'; var list = [a]; a += 'q'; list[0] += 'r'; var result = [a, list[0]];", "[\"pq\", \"pr\"]" },
        { "var a = 'p'; var o = { k: a }; a += 'q'; o.k += 's'; var result = [a, o.k];", "[\"pq\", \"ps\"]" },
        { "var a = ''; for (var i = 0; i < 40; i++) { a += 'z'; if (i == 19) var half = a; } var result = [half.length, a.length];",
          "[20, 40]" },
        { "var a = 'm'; function f() { a = 'n'; return 'o'; } a += f(); var result = [a];", "[\"mo\"]" },
        { "var a = 'm'; a += (a = 'n'); var result = [a];", "[\"mn\"]" },
        { "var a = 'm'; var kept = []; function keep() { kept.push(a); return '!'; } a += keep(); a += '?'; var result = [a, kept[0]];",
          "[\"m!?\", \"m\"]" },
        { "var a = 'm'; var r = (a += 'n'); a += 'o'; var result = [a, r];", "[\"mno\", \"mn\"]" },
        { "function g(t) { var s = t; s += '-'; s += '+'; return [s, t]; } var result = g('u');", "[\"u-+\", \"u\"]" },
        { "var a = 'v'; a += 7; a += 0.5; var result = [a];", "[\"v70.5\"]" },
        { "var a = 'w'; a = ''; a += 'x'; var b = a; a += 'y'; var result = [a, b];", "[\"xy\", \"x\"]" },
        // a member's text grows as a variable's does
        { "var o = { k: 'a' }; var t = o.k; o.k += 'b'; o.k += 'c'; var r = (o.k += 'd'); var result = [o.k, t, r];",
          "[\"abcd\", \"a\", \"abcd\"]" },
        { "var o = { k: 'a' }; function f() { o.k = 'z'; return 'b'; } o.k += f(); var result = [o.k];", "[\"ab\"]" },
        { "var o = { k: 'a' }; var p = o; function g() { o = { k: 'y' }; return 'b'; } o.k += g(); var result = [p.k, o.k];",
          "[\"ab\", \"y\"]" },
    });
}

// A member named by a text (o[name]) is the member that text names at that moment: a text grown
// in place since, texts made anew in a loop, and texts that come and go name their own members.
TEST (Expressions, AMemberNamedByATextIsTheOneTheTextNamesNow)
{
    expectResults ({
        { "var o = { x: 1, xy: 2 }; var k = 'x'; var a = o[k]; k += 'y'; var result = [a, o[k]];", "[1, 2]" },
        { "var o = {}; var k = 'a'; o[k] = 1; k += 'b'; o[k] = 2; var result = [o.a, o.ab];", "[1, 2]" },
        { "var o = {}; var s = 0; for (var i = 0; i < 300; i++) o['k' + i] = i; for (var j = 0; j < 300; j++) s += o['k' + j]; "
          "var result = [s, o.k7, o.k299];",
          "[44850, 7, 299]" },
        { "var o = { p: 1, q: 2 }; var names = ['p', 'q']; var r = []; for (var i = 0; i < 4; i++) { var n = names[i % 2]; "
          "r.push(o[n]); names[i % 2] = n == 'p' ? 'q' : 'p'; } var result = r;",
          "[1, 2, 2, 1]" },
        { "var o = {}; o['5'] = 'five'; var k = 5; var result = [o[k], o['5']];", "[\"five\", \"five\"]" },
    });
}

// A compound assignment to a member that holds a number combines the number the member held
// before the right side ran, and writes that member of the object it read: a right side that
// rewrites the member or replaces it by a text changes nothing of that, one that replaces the
// object leaves the new object as it made it, and a member that holds no number yet takes the
// operator's result as it is.
TEST (Expressions, AMembersCompoundAssignmentCombinesTheNumberItHeldBeforeTheRightSide)
{
    expectResults ({
        { "var o = { a: 1 }; function f() { o.a = 10; return 2; } o.a += f(); var result = [o.a];", "[3]" },
        { "var o = { a: 1 }; var p = o; function g() { o = { a: 50 }; return 2; } o.a += g(); var result = [p.a, o.a];", "[3, 50]" },
        { "var o = { a: 1 }; function h() { o.a = 'x'; return 2; } o.a += h(); var result = [o.a];", "[3]" },
        { "var o = { a: 1 }; o.a += 'x'; var result = [o.a];", "[\"1x\"]" },
        { "var o = { a: 1.5 }; o.a *= 2; o.a -= 1; o.a /= 4; o.a += 0.25; var result = [o.a];", "[0.75]" },
        { "var o = { n: 0, add: function(v) { this.n += v; return this.n; } }; var r = o.add(2) + o.add(3); var result = [r, o.n];",
          "[7, 5]" },
        { "var o = { a: 1 }; var r = (o.a += 2); var result = [r, o.a];", "[3, 3]" },
        { "var o = { a: 1 }; o.a += o.a += 2; var result = [o.a];", "[4]" },
        { "var o = { a: true }; o.a += 1; var result = [o.a];", "[2]" },
        { "var o = {}; o.a += 1; var result = [o.a];", "[1]" },
        { "var o = { a: 7 }; o.a %= 4; o.a <<= 2; o.a |= 1; o.a ^= 3; o.a &= 6; o.a >>= 1; var result = [o.a];", "[3]" },
        { "var o = { a: 2147483647 }; o.a += 1; o.a *= 4; var result = [o.a];", "[8589934592]" },
    });
}

// An element stored over takes the new value whatever either holds, an element just past the end
// or further on lengthens the array, and a container stored over lives on in its other holders.
TEST (Expressions, AnArrayElementStoredOverTakesTheNewValueOfAnyKind)
{
    expectResults ({
        { "var a = [1, 'x', true, [2], { k: 1 }]; a[0] = 'y'; a[1] = 2; a[2] = [3]; a[3] = false; a[4] = 5.5; var result = a;",
          "[\"y\", 2, [3], 0, 5.5]" },
        { "var a = [1]; a[1] = 'two'; a[2] = a[1]; a[4] = 4; var result = [a.length, a[1], a[2], a[4]];", "[5, \"two\", \"two\", 4]" },
        { "var inner = [1]; var a = [inner, { k: inner }]; a[0] = 0; a[1] = 'gone'; inner.push(2); var result = [a, inner];",
          "[[0, \"gone\"], [1, 2]]" },
        { "var a = []; for (var i = 0; i < 5; i++) a[i] = i % 2 == 0; for (var j = 0; j < 5; j++) a[j] = ! a[j]; var result = a;",
          "[false, true, false, true, false]" },
    });
}

// A compound assignment or an increment runs its target's object and index once: the element read
// is the element written, whatever the index or the right side runs or replaces meanwhile.
TEST (Expressions, ACompoundAssignmentRunsItsTargetsOperandsOnce)
{
    expectResults ({
        { "var d = [0, 0, 0]; var i = 1; d[i++] += 5; var result = [d, i];", "[[0, 5, 0], 2]" },
        { "var d = [1, 1, 1]; var j = 0; d[j++]++; var result = [d, j];", "[[2, 1, 1], 1]" },
        { "var d = [1, 1, 1]; var j = 2; ++d[j--]; var result = [d, j];", "[[1, 1, 2], 1]" },
        { "var d = [10, 10]; var j = 0; var old = d[j++]--; var result = [d, j, old];", "[[9, 10], 1, 10]" },
        { "var d = [1, 2]; var n = 0; function f() { n++; return d; } f()[1] *= 3; var result = [d, n];", "[[1, 6], 1]" },
        { "var d = [1, 2]; function g() { d = [7, 7]; return 1; } var old = d; d[0] += g(); var result = [old, d];",
          "[[2, 2], [7, 7]]" },
        { "var d = [0, 0]; var i = 0; d[i] += (i = 1); var result = [d, i];", "[[1, 0], 1]" },
        { "var o = { a: 1 }; var n = 0; function h() { n++; return o; } h().a += 2; var result = [o.a, n];", "[3, 1]" },
        { "var o = { k: 'x' }; var n = 0; function key() { n++; return 'k'; } o[key()] += 'y'; var result = [o.k, n];",
          "[\"xy\", 1]" },
        // a chosen target is chosen once
        { "var a = 0; var b = 0; var n = 0; function c() { n++; return n == 1; } (c() ? a : b)++; var result = [a, b, n];", "[1, 0, 1]" },
        { "var a = 0; var b = 0; var n = 0; function c() { n++; return n == 1; } ++(c() ? a : b); var result = [a, b, n];", "[1, 0, 1]" },
        { "var a = 0; var b = 0; var t = true; (t ? a : b)--; var result = [a, b];", "[-1, 0]" },
        // a member named with a point is the element a subscript names
        { "var o = { a: 1 }; var p = o; function g() { o = { a: 50 }; return 2; } o['a'] += g(); var result = [p.a, o.a];", "[3, 50]" },
        { "var o = { a: 1 }; var p = o; function g() { o = 0; return 2; } o.a *= g(); var result = [p.a, o];", "[2, 0]" },
        { "var o = { a: 'x' }; var p = o; function g() { o = 0; return 'y'; } o.a += g(); var result = [p.a, o];", "[\"xy\", 0]" },
        { "var o = { a: 1 }; var p = o; function g() { o = { a: 50 }; return 2; } var r = (o.a -= g()); var result = [r, p.a, o.a];",
          "[-1, -1, 50]" },
        // within the right side the same statement runs again on its own
        { "var d = [0, 0, 0]; var i = 0; function r(k) { if (k > 0) d[i++] += r(k - 1); return 1; } r(2); var result = [d, i];",
          "[[1, 1, 0], 2]" },
        { "var d = [1, 2, 3]; var i = 1; d[i] += 1; d[i - 1] -= 1; var result = d;", "[0, 3, 3]" },
    });
}

// An index past the int range names no element, as one past the end does: it is not cut to its
// low 32 bits (4294967297 reading element 1), and NaN and the infinities are not element 0.
TEST (Expressions, AnIndexPastTheIntRangeNamesNoElement)
{
    expectResults ({
        { "var a = [10, 20, 30]; var result = [a[4294967297], a[4294967296], a[-4294967295], a[1e10], a[1 / 0], a[Math.sqrt(-1)], a[2.9], a[1]];",
          "[null, null, null, null, null, null, 30, 20]" },
        { "function f(a) { var i = 4294967297; var j = 1e10; return [a[i], a[j], a[i - 4294967296]]; } var result = f([10, 20, 30]);",
          "[null, null, 20]" },
    });

    for (const auto* index : { "4294967296", "1 / 0", "Math.sqrt(-1)" })
    {
        norvo::NorvoJavascriptEngine engine;
        engine.execute ("var a = [10]; a[" + juce::String (index) + "] = 5;");
        EXPECT_EQ (juce::JSON::toString (engine.getRootObject()->getProperty ("a"), true), "[10]") << index;
    }
}
