#include "norvoscript/NorvoJavascriptEngine.h"

#include "engine/data/VariantBuffer.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/fixobj/Factory.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/IndexesPastTheIntRange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
using norvo::fixobj::Factory;
using norvo::fixobj::ObjectReference;

// "createFactory" stands in for the script namespace's factory method; the setup makes one
// factory F (an int, a float, a bool, three ints, two floats) and one object o. The literal true
// is an integer in scripts: a comparison gives the bool.
const char* const setup = "const var F = createFactory({ i: 3, f: 0.5, b: 1 == 1, arr: [1, 2, 3], fa: [0.25, 0.5] });\n"
                          "var o = F.create();\n";

struct Fixture
{
    Fixture()
    {
        auto* e = &engine;
        engine.registerNativeObject ("createFactory", juce::var::NativeFunction ([e] (const juce::var::NativeFunctionArgs& a) -> juce::var { return new Factory (nullptr, e, a.numArguments > 0 ? a.arguments[0] : juce::var()); }));
        engine.registerNativeObject ("Buffer", new norvo::VariantBuffer::Factory());
    }

    juce::Result run (const juce::String& code) { return engine.execute (juce::String (setup) + code); }

    // the type and the value, so that 1, 1.0 and true read differently
    juce::String describe (const juce::String& expression)
    {
        juce::Result r = juce::Result::ok();
        auto v = engine.evaluate (expression, &r);

        if (r.failed())
            return "error " + r.getErrorMessage();

        if (v.isVoid())
            return "void";
        if (v.isUndefined())
            return "undefined";
        if (v.isBool())
            return juce::String ("bool ") + (v ? "true" : "false");
        if (v.isInt() || v.isInt64())
            return "int " + v.toString();
        if (v.isDouble())
            return "double " + juce::String::formatted ("%.17g", (double) v);
        if (v.isArray())
            return "array " + juce::JSON::toString (v, true);

        return v.toString();
    }

    norvo::NorvoJavascriptEngine engine;
};

struct Case
{
    const char* code;
    const char* expression;
    const char* expected;
};

void runCases (std::initializer_list<Case> cases)
{
    for (auto& c : cases)
    {
        Fixture f;
        auto r = f.run (c.code);
        ASSERT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_EQ (f.describe (c.expression), c.expected) << c.code << " / " << c.expression;
    }
}

juce::String errorOf (const juce::String& code)
{
    Fixture f;
    auto r = f.run (code);
    return r.failed() ? r.getErrorMessage() : juce::String ("(no error)");
}
} // namespace

// Members read and write through the dot operator with the member's own conversion.
TEST (FixObjects, MembersConvertOnReadAndWrite)
{
    runCases ({
        { "", "o.i", "int 3" },
        { "", "o.f", "double 0.5" },
        { "", "o.b", "bool true" },
        { "o.b = false;", "o.b", "bool false" },
        { "o.b = 2;", "o.b", "bool true" },
        { "o.b = 0;", "o.b", "bool false" },
        { "o.b = 'text';", "o.b", "bool false" },
        { "o.f = 0.1;", "o.f", "double 0.10000000149011612" },
        { "o.f = 3;", "o.f", "double 3" },
        { "o.i = 2.9;", "o.i", "int 2" },
        { "o.i = -7.9;", "o.i", "int -7" },
        { "o.f = 1e39;", "o.f", "double 3.4028234663852886e+38" },
        { "o.f = -1e300;", "o.f", "double -3.4028234663852886e+38" },
        { "o.f = 1e400;", "o.f", "double inf" },
        { "o.i = true;", "o.i", "int 1" },
        { "o.i += 4;", "o.i", "int 7" },
        { "o.i++;", "o.i", "int 4" },
        { "o.i = [1];", "o.i", "int 3" },
        { "var p = F.create(); p.i = 10;", "o.i", "int 3" },
        { "var p = F.create(); p.i = 10;", "p.i", "int 10" },
    });
}

// A member with several values is a handle that scripts index; it writes into the same block.
TEST (FixObjects, MembersWithSeveralValues)
{
    runCases ({
        { "", "o.arr[1]", "int 2" },
        { "", "o.fa[0]", "double 0.25" },
        { "o.arr[1] = 9.5;", "o.arr[1]", "int 9" },
        { "o.fa[1] = 0.1;", "o.fa[1]", "double 0.10000000149011612" },
        { "", "o.arr[3]", "undefined" },
        { "", "o.arr[-1]", "undefined" },
        { "o.arr[3] = 7; o.arr[-1] = 7;", "o.arr[0] + o.arr[1] + o.arr[2]", "int 6" },
        { "o.arr = [4, 5, 6];", "o.arr[2]", "int 3" },
        { "o.arr = 4;", "o.arr[0]", "int 1" },
        { "o.arr.x = 4;", "o.arr[0]", "int 1" },
        { "var a = o.arr; a[0] = 8;", "o.arr[0]", "int 8" },
        { "o.arr[0] = 5; var p = F.create();", "p.arr[0]", "int 1" },
    });
}

// Names the layout does not have are script errors at the member access.
TEST (FixObjects, UnknownMembersAreErrors)
{
    EXPECT_EQ (errorOf ("var y = o.nothing;"), "Line 3, column 18: can't find property nothing ");
    EXPECT_EQ (errorOf ("o.nothing = 1;"), "Line 3, column 11: Can't find property nothing ");
    EXPECT_EQ (errorOf ("o.nothing += 1;"), "Line 3, column 11: can't find property nothing ");
}

// The prototype's properties become the members; a faulty prototype (one whose array holds
// itself too) leaves the factory unable to make anything.
TEST (FixObjects, LayoutFromThePrototype)
{
    const std::pair<const char*, const char*> errors[] = {
        { "{ a: 'x' }", "illegal type" },
        { "{ a: [] }", "illegal data type: \"\"" },
        { "{ a: ['s'] }", "illegal data type: \"s\"" },
        { "{ a: 1, b: {} }", "illegal type" },
        { "{}", "No data" },
        { "5", "No data" },
        { "[1, 2]", "No data" },
        { "(function() { var r = [0]; r[0] = r; return { a: r }; })()", "illegal data type: \"\"" },
    };

    for (auto& [prototype, message] : errors)
    {
        Fixture f;
        // an array that holds itself has no innermost entry: the layout must still end
        const auto made = brindle::test::callWithin (std::chrono::seconds (60), [&] { return f.engine.execute (juce::String ("const var G = createFactory(") + prototype + ");"); });
        ASSERT_TRUE (made.wasOk()) << prototype;
        auto* factory = dynamic_cast<Factory*> (f.engine.evaluate ("G").getObject());
        ASSERT_NE (factory, nullptr);
        EXPECT_EQ (factory->initResult.getErrorMessage(), message) << prototype;
        EXPECT_EQ (f.describe ("G.create()"), "undefined") << prototype;
        EXPECT_EQ (f.describe ("G.createArray(4)"), "undefined") << prototype;
    }

    Fixture f;
    ASSERT_TRUE (f.engine.execute ("const var G = createFactory({ x: 1, arr: [1.0, 2.5], s: 'q', y: 1 > 0, n: [[1, 2], [3, 4]] });").wasOk());
    auto* factory = dynamic_cast<Factory*> (f.engine.evaluate ("G").getObject());
    ASSERT_NE (factory, nullptr);

    const std::tuple<const char*, int, int, int> items[] = {
        { "x", 0, 0, 1 }, { "arr", 2, 4, 2 }, { "s", 3, 12, 1 }, { "y", 1, 12, 1 }, { "n", 0, 16, 2 }
    };

    ASSERT_EQ (factory->layoutItems.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        auto* item = factory->layoutItems[i].get();
        auto [id, type, offset, numElements] = items[i];
        EXPECT_EQ (item->id.toString(), id);
        EXPECT_EQ (item->type, type) << id;
        EXPECT_EQ (item->offset, offset) << id;
        EXPECT_EQ (item->numElements, numElements) << id;
    }

    EXPECT_EQ (factory->layoutHash, juce::String ("x0arr2s3y1n0").hashCode());
    EXPECT_EQ (ObjectReference::computeElementSize (factory->layoutItems), 24);
}

// Assignment by value: bytes are copied between bound objects, an unbound object shares the
// source's block, and objects of another layout are refused.
TEST (FixObjects, AssignmentByValue)
{
    Fixture f;
    ASSERT_TRUE (f.run ("const var G = createFactory({ i: 0, arr: [0, 0] }); var p = F.create(); p.i = 9; p.arr[1] = 4;").wasOk());

    auto objectOf = [&f] (const char* name) { return ObjectReference::Ptr (ObjectReference::get (f.engine.evaluate (name))); };
    auto o = objectOf ("o"), p = objectOf ("p");

    *o = *p;
    EXPECT_EQ (f.describe ("o.i"), "int 9");
    EXPECT_EQ (f.describe ("o.arr[1]"), "int 4");
    EXPECT_NE (o->data, p->data);

    ASSERT_TRUE (f.engine.execute ("p.i = 1;").wasOk());
    EXPECT_EQ (f.describe ("o.i"), "int 9");

    auto other = objectOf ("G.create()");
    *o = *other;
    EXPECT_EQ (f.describe ("o.i"), "int 9");

    // unbinding, then sharing p's block again
    ObjectReference unbound;
    EXPECT_EQ (unbound.initResult.getErrorMessage(), "uninitialised");
    *o = unbound;
    EXPECT_FALSE (o->isBound());
    EXPECT_EQ (f.describe ("o.i"), "void");
    EXPECT_EQ (f.describe ("o.arr"), "void");

    *o = *p;
    EXPECT_EQ (o->data, p->data);
    ASSERT_TRUE (f.engine.execute ("o.i = 12; o.arr[0] = 6;").wasOk());
    EXPECT_EQ (f.describe ("p.i"), "int 12");
    EXPECT_EQ (f.describe ("p.arr[0]"), "int 6");
}

// Arrays index their elements in place; assignments copy objects of the same layout only.
TEST (FixObjects, ArrayElements)
{
    runCases ({
        { "const var A = F.createArray(4);", "A.length", "int 4" },
        { "const var A = F.createArray(4);", "A.size()", "int 4" },
        { "const var A = F.createArray(4); A[1].i = 5;", "A[1].i", "int 5" },
        { "const var A = F.createArray(4); A[1].i = 5;", "A[0].i + A[2].i", "int 6" },
        { "const var A = F.createArray(4);", "A[4]", "undefined" },
        { "const var A = F.createArray(4);", "A[-1]", "undefined" },
        { "const var A = F.createArray(4);", "A[Math.sqrt(-1)]", "undefined" },
        { "const var A = F.createArray(4);", "A[1e308]", "undefined" },
        { "const var A = F.createArray(4);", "A[4294967296.0]", "undefined" },
        { "const var A = F.createArray(4); A[Math.sqrt(-1)] = o; A[-1e308] = o;", "A[0].i", "int 3" },
        { "const var A = F.createArray(4); A[0] = 5;", "A[0].i", "int 3" },
        { "const var A = F.createArray(4); o.i = 8; A[2] = o; o.i = 1;", "A[2].i", "int 8" },
        { "const var A = F.createArray(4); A[9] = o;", "A[3].i", "int 3" },
        { "const var A = F.createArray(4); const var G = createFactory({ i: 0 }); A[0] = G.create();", "A[0].i", "int 3" },
        { "const var A = F.createArray(-3);", "A.length", "int 0" },
        { "const var A = F.createArray(0);", "A[0]", "undefined" },
        { "const var A = F.createArray(3); o.i = 7; A.fill(o);", "A[0].i + A[1].i + A[2].i", "int 21" },
        { "const var A = F.createArray(3); A[1].i = 7; A[2].arr[0] = 4; A.fill(0);", "A[1].i * 10 + A[2].arr[0]", "int 31" },
        { "const var A = F.createArray(3); A[1].i = 7; A.clear();", "A[1].i", "int 3" },
        { "const var A = F.createArray(3); var t = A.toBase64(); A[1].i = 7;", "A.toBase64() != t", "bool true" },
        { "const var A = F.createArray(3); A[1].i = 7; var t = A.toBase64(); A.clear(); A.fromBase64(t);", "A[1].i", "int 7" },
        { "const var A = F.createArray(3);", "A.fromBase64(F.createArray(2).toBase64())", "bool false" },
        { "const var A = F.createArray(3);", "A.fromBase64('nonsense')", "bool false" },
        { "const var A = F.createArray(3); var s = 0; for (e in A) { e.i = 2; s += e.i; }", "s * 10 + A[2].i", "int 62" },
        { "const var A = F.createArray(3); o.i = 5; for (e in A) e = o;", "A[0].i + A[1].i + A[2].i", "int 15" },
        { "const var A = F.createArray(3); for (e in A) e = 1;", "A[0].i", "int 3" },
        // an object of a factory that has gone holds no block: the elements keep their place
        { "const var A = F.createArray(3); var G = createFactory({ i: 0 }); var e = G.create(); G = 0; A[0] = e; o.i = 8; A[0] = o; o.i = 1;", "A[0].i", "int 8" },
        { "const var A = F.createArray(3); var G = createFactory({ i: 0 }); var e = G.create(); G = 0; A[0].i = 6; A[0] = e;", "A[0].i", "int 6" },
        { "const var A = F.createArray(3); var G = createFactory({ i: 0 }); var e = G.create(); G = 0; A.fill(e); o.i = 8; A.fill(o); o.i = 1;", "A[0].i + A[2].i", "int 16" },
    });
}

// An index from outside the int range names no element: it is held to the range (NaN gives -1)
// instead of converted undefined, also as a text.
TEST (FixObjects, IndexesPastTheIntRangeNameNoElement)
{
    Fixture f;
    ASSERT_TRUE (f.run ("const var A = F.createArray(4);").wasOk());

    auto* array = norvo::fixobj::Array::get (f.engine.evaluate ("A"));
    auto* member = dynamic_cast<ObjectReference::MemberReference*> (f.engine.evaluate ("o.arr").getObject());
    ASSERT_NE (array, nullptr);
    ASSERT_NE (member, nullptr);

    for (auto& [index, expected] : norvo::test::indexesPastTheIntRange())
    {
        EXPECT_EQ (array->getCachedIndex (index), expected) << index.toString();
        EXPECT_EQ (member->getCachedIndex (index), expected) << index.toString();
    }

    EXPECT_EQ (f.describe ("A['-2147483648']"), "undefined");
    EXPECT_EQ (f.describe ("o.arr['-2147483648']"), "undefined");
    EXPECT_EQ (f.describe ("A['1'].i"), "int 3");
}

// Lookup and sorting follow the factory's compare function.
TEST (FixObjects, LookupAndSorting)
{
    const char* const fill = "const var A = F.createArray(4); A[0].i = 4; A[1].i = 1; A[2].i = 3; A[3].i = 1; A[3].f = 2.0;\n"
                             "var q = F.create(); q.i = 1;\n";

    auto code = [fill] (const char* more) { return juce::String (fill) + more; };

    struct Named
    {
        juce::String code;
        const char* expression;
        const char* expected;
    };

    const Named cases[] = {
        { code (""), "A.indexOf(q)", "int 1" },
        { code (""), "A.contains(q)", "bool true" },
        { code ("q.i = 2;"), "A.contains(q)", "bool false" },
        { code (""), "A.indexOf(5)", "int -1" },
        { code ("F.setCompareFunction('i');"), "A.indexOf(q)", "int 1" },
        { code ("F.setCompareFunction('i'); A.sort();"), "[A[0].i, A[1].i, A[2].i, A[3].i]", "array [1, 1, 3, 4]" },
        { code ("F.setCompareFunction('f,i'); q.f = 2.0; A.sort();"), "[A[0].i, A[1].i, A[2].i, A[3].i, A.indexOf(q)]", "array [1, 3, 4, 1, 3]" },
        { code ("F.setCompareFunction(function(a, b) { return b.i - a.i; }); A.sort();"), "[A[0].i, A[1].i, A[2].i, A[3].i]", "array [4, 3, 1, 1]" },
        { code ("F.setCompareFunction('nothing'); A.sort();"), "[A[0].i, A[1].i, A[2].i, A[3].i]", "array [4, 1, 3, 1]" },
        { code ("F.setCompareFunction(function(a, b) { return 1; }); A.sort();"), "A[0].i + A[1].i + A[2].i + A[3].i", "int 9" },
        { code ("var t = []; A.copy('i', t);"), "t", "array [4, 1, 3, 1]" },
        { code ("F.setCompareFunction('i'); A.sort(); var t = []; A.copy('i', t);"), "t", "array [4, 1, 3, 1]" },
        { code ("var t = [9, 9, 9, 9, 9]; A.copy('nothing', t);"), "t[3] == undefined && t[4] == 9", "bool true" },
        { code ("var b = Buffer.create(5); A.copy('f', b);"), "[b[0], b[3], b[4]]", "array [0.5, 2.0, 0.0]" },
        { code (""), "A.copy('i', 5)", "bool false" },
    };

    for (auto& c : cases)
    {
        Fixture f;
        auto r = f.run (c.code);
        ASSERT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_EQ (f.describe (c.expression), c.expected) << c.code << " / " << c.expression;
    }

    EXPECT_EQ (errorOf (juce::String (fill) + "var b = Buffer.create(2);\nA.copy('i', b);").upToFirstOccurrenceOf (":", false, false), "Line 6, column 7");
}

// A compare function that changes what its sort works with: the array (sorted again from inside),
// the factory's compare function, or the factory (let go of). The sort ends with the elements it
// began with, each once; it orders by the function it began with while its factory is there; a
// sort from inside the compare function is refused with the script's error.
TEST (FixObjects, ACompareFunctionThatChangesWhatItsSortWorksWithLeavesTheArrayWhole)
{
    struct Named
    {
        const char* name;
        const char* code;
        const char* order; // of the members i after the sort, or null where it is not known
        const char* error; // the start of the sort's error, or null
    };

    const Named cases[] = {
        { "sorts the array again", "var inner = 0; F.setCompareFunction(function(a, b) { if (inner++ == 0) A.sort(); return a.i - b.i; }); A.sort();", "array [1, 2, 3, 4]",
          "Line 4, column 110: an array can't be sorted from its own compare function" },
        { "replaces the compare function", "F.setCompareFunction(function(a, b) { F.setCompareFunction(function(x, y) { return y.i - x.i; }); return a.i - b.i; }); A.sort();",
          "array [1, 2, 3, 4]", nullptr },
        { "lets go of the factory", "var G = createFactory({ i: 0 }); A = G.createArray(4); for (var k = 0; k < 4; ++k) A[k].i = 4 - k;\n"
                                    "G.setCompareFunction(function(a, b) { G = 0; return a.i - b.i; }); A.sort();",
          nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        {
            Fixture f;
            const auto r = f.run (juce::String ("var A = F.createArray(4); A[0].i = 4; A[1].i = 1; A[2].i = 3; A[3].i = 2;\n") + c.code);

            const juce::String error = c.error != nullptr ? c.error : "";
            EXPECT_TRUE (error.isEmpty() ? r.wasOk() : r.getErrorMessage().startsWith (error)) << r.getErrorMessage();

            if (c.order != nullptr)
            {
                EXPECT_EQ (f.describe ("[A[0].i, A[1].i, A[2].i, A[3].i]"), c.order);
            }

            EXPECT_EQ (f.describe ("A[0].i + A[1].i + A[2].i + A[3].i"), "int 10");

            const juce::var array = f.engine.evaluate ("A");
            auto* a = norvo::fixobj::Array::get (array);
            ASSERT_NE (a, nullptr);
            std::set<const ObjectReference*> distinct (a->elements.begin(), a->elements.end());
            EXPECT_EQ ((int) distinct.size(), a->elements.size()) << "an element stands in two places";
        }
    }
}

// A compare function that changes what a lookup works with: the stack (filled or emptied from
// inside), or the compare function itself (replaced while it runs). The stack keeps to its
// length, each lookup ends with the function it began with.
TEST (FixObjects, ACompareFunctionThatChangesWhatALookupWorksWithLeavesTheStackWhole)
{
    const char* const make = "var S = F.createStack(2); var inner = 0;\n"
                             "var a = F.create(); a.i = 1; var b = F.create(); b.i = 2; var c = F.create(); c.i = 3;\n";

    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "F.setCompareFunction(function(x, y) { if (inner++ == 0) S.insert(c); return x.i - y.i; }); S.insert(a); var r = S.insert(b);",
          "[r, S.size(), S[0].i, S[1].i]", "array [false, 2, 1, 3]" },
        { "F.setCompareFunction(function(x, y) { if (inner++ == 0) S.set(c); return x.i - y.i; }); S.insert(a); S.set(b);",
          "[S.size(), S[0].i, S[1].i]", "array [2, 1, 3]" },
        { "S.insert(a); S.insert(b); F.setCompareFunction(function(x, y) { if (inner++ == 0) S.clearQuick(); return x.i - y.i; }); var r = S.remove(b);",
          "[r, S.size()]", "array [false, 0]" },
        { "S.insert(a); S.insert(b); F.setCompareFunction(function(x, y) { F.setCompareFunction('i'); return 1; }); var r = [S.indexOf(b), S.indexOf(b)];", "r",
          "array [-1, 1]" },
    };

    for (auto& [c, expression, expected] : cases)
    {
        Fixture f;
        auto r = f.run (juce::String (make) + c);
        ASSERT_TRUE (r.wasOk()) << c << ": " << r.getErrorMessage();
        EXPECT_EQ (f.describe (expression), expected) << c << " / " << expression;
    }
}

// Stacks: the first `position` elements are in use; the stack holds as many as its length.
TEST (FixObjects, Stacks)
{
    const char* const make = "const var S = F.createStack(3); F.setCompareFunction('i');\n"
                             "var a = F.create(); a.i = 1; var b = F.create(); b.i = 2; var c = F.create(); c.i = 3; var d = F.create(); d.i = 4;\n";

    auto code = [make] (const char* more) { return juce::String (make) + more; };

    const std::tuple<juce::String, const char*, const char*> cases[] = {
        { code (""), "[S.size(), S.isEmpty(), S.length]", "array [0, true, 3]" },
        { code ("S.insert(a);"), "[S.size(), S[0].i, S.isEmpty()]", "array [1, 1, false]" },
        { code ("S.insert(a);"), "S.insert(a)", "bool false" },
        { code ("S.insert(a); S.insert(b);"), "S.insert(c)", "bool true" },
        { code ("S.insert(a); S.insert(b); S.insert(c);"), "[S.insert(d), S.size(), S[2].i]", "array [false, 3, 3]" },
        { code ("S.insert(5);"), "S.size()", "int 0" },
        { code ("S.insert(a); S.insert(b); S.insert(c);"), "[S.remove(a), S.size(), S[0].i, S[1].i, S[2].i]", "array [true, 2, 3, 2, 3]" },
        { code ("S.insert(a); S.insert(b); S.insert(c);"), "[S.removeElement(2), S.size(), S[2].i]", "array [true, 2, 3]" },
        { code ("S.insert(a);"), "[S.removeElement(1), S.removeElement(-1), S.remove(b)]", "array [false, false, false]" },
        { code ("S.insert(a); S.insert(b);"), "[S.indexOf(b), S.contains(c)]", "array [1, false]" },
        { code ("S.set(a);"), "[S.size(), S[0].i]", "array [1, 1]" },
        { code ("S.insert(a); a.f = 4.0; S.set(a);"), "[S.size(), S[0].f]", "array [1, 4.0]" },
        { code ("S.set(a); S.set(b); S.set(c); S.set(d);"), "[S.size(), S[2].i]", "array [3, 3]" },
        { code ("S.set(7);"), "S.size()", "int 0" },
        { code ("S.insert(a); S.insert(b); S.clearQuick();"), "[S.size(), S[1].i]", "array [0, 2]" },
        { code ("S.insert(a); S.insert(b); S.clear();"), "[S.size(), S[1].i]", "array [0, 3]" },
        { code ("S.insert(b); S.insert(a); S.sort();"), "[S[0].i, S[1].i]", "array [1, 2]" },
        { code ("S.insert(a); S.insert(b); var n = 0; for (e in S) n += e.i;"), "n", "int 3" },
        { code ("S.insert(a); S.insert(b); S.fill(d);"), "[S.size(), S[2].i]", "array [2, 4]" },
        { code ("var G = createFactory({ i: 0 }); var e = G.create(); G = 0;"), "[S.insert(e), S.size()]", "array [false, 0]" },
        { code ("var G = createFactory({ i: 0 }); var e = G.create(); G = 0; S.set(e); S.insert(a); a.i = 7;"), "[S.size(), S[0].i]", "array [1, 1]" },
        { "const var S = F.createStack(0); var a = F.create();", "[S.insert(a), S.size()]", "array [false, 0]" },
        { "const var S = F.createStack(0); var a = F.create(); S.set(a);", "S.size()", "int 0" },
    };

    for (auto& [c, expression, expected] : cases)
    {
        Fixture f;
        auto r = f.run (c);
        ASSERT_TRUE (r.wasOk()) << c << ": " << r.getErrorMessage();
        EXPECT_EQ (f.describe (expression), expected) << c << " / " << expression;
    }
}

// Arrays too large to be meant are refused before anything is allocated.
TEST (FixObjects, HugeArraysAreRefused)
{
    EXPECT_EQ (errorOf ("const var A = F.createArray(100000000);"), "Line 3, column 28: Array length 100000000 is too large (at most 65536 elements) ");
    EXPECT_EQ (errorOf ("const var G = createFactory({ a: Buffer.create(1) });"), "(no error)");
}

// The JSON text: one member a line, floats in their literal form, arrays of the used elements.
TEST (FixObjects, JsonText)
{
    Fixture f;
    ASSERT_TRUE (f.engine.execute ("const var G = createFactory({ x: 3, gain: 0.5, on: true });\n"
                                   "var o = G.create(); o.x = -7; o.gain = 2.0;\n"
                                   "const var S = G.createStack(2); S.insert(o);\n"
                                   "const var E = G.createStack(2);\n"
                                   "const var H = createFactory({ n: [1, 2], big: 12.0004 });")
                     .wasOk());

    auto jsonOf = [&f] (const char* name, int indent, bool oneLine) {
        juce::MemoryOutputStream out;
        out.setNewLineString ("\n");
        dynamic_cast<norvo::ObjectWithJSONConverter*> (f.engine.evaluate (name).getObject())->writeAsJSON (out, indent, oneLine, 15);
        return out.toString();
    };

    EXPECT_EQ (jsonOf ("G.create()", 2, false), "{\n  x: 3,\n  gain: 0.5,\n  on: 1\n}\n");
    EXPECT_EQ (jsonOf ("o", 0, false), "{\nx: -7,\ngain: 2.,\non: 1\n}\n");
    EXPECT_EQ (jsonOf ("o", 0, true), "{ x: -7, gain: 2., on: 1 } ");
    EXPECT_EQ (jsonOf ("S", 1, false), " [\n{\n  x: -7,\n  gain: 2.,\n  on: 1\n}\n ]\n");
    EXPECT_EQ (jsonOf ("E", 1, false), " [\n ]\n");
    EXPECT_EQ (jsonOf ("H.create()", 0, true), "{ n: [1, 2], big: 12. } ");

    EXPECT_EQ (f.engine.evaluate ("JSON.stringify(o)").toString().removeCharacters ("\r"), "{\nx: -7,\ngain: 2.,\non: 1\n}\n");
}

// A float past the int range or with an exponent keeps its value in the text; a number past the
// int range stored in an int member becomes the nearest int, NaN zero.
TEST (FixObjects, JsonTextOfNumbersPastTheIntRange)
{
    const std::pair<const char*, const char*> cases[] = {
        { "o.n = 1e10;", "{ big: 1e+20, tiny: 1.5e-10, n: 2147483647 } " },
        { "o.n = -1e400;", "{ big: 1e+20, tiny: 1.5e-10, n: -2147483648 } " },
        { "o.n = Math.sqrt(-1);", "{ big: 1e+20, tiny: 1.5e-10, n: 0 } " },
        { "o.big = -4294967296; o.tiny = 1e400;", "{ big: -4294967296., tiny: inf, n: 3 } " },
    };

    for (const auto& [statements, expected] : cases)
    {
        Fixture f;
        ASSERT_TRUE (f.engine.execute ("const var G = createFactory({ big: 1e20, tiny: 1.5e-10, n: 3 }); var o = G.create();").wasOk());
        ASSERT_TRUE (f.engine.execute (statements).wasOk()) << statements;

        juce::MemoryOutputStream out;
        dynamic_cast<norvo::ObjectWithJSONConverter*> (f.engine.evaluate ("o").getObject())->writeAsJSON (out, 0, true, 15);
        EXPECT_EQ (out.toString(), juce::String (expected)) << statements;
    }
}

// The debugger lists an object's members and the values of a member with several.
TEST (FixObjects, DebuggerEntries)
{
    Fixture f;
    ASSERT_TRUE (f.run ("o.f = 0.25;").wasOk());
    auto o = ObjectReference::Ptr (ObjectReference::get (f.engine.evaluate ("o")));
    ASSERT_NE (o, nullptr);

    EXPECT_EQ (o->getObjectName().toString(), "FixObject");
    ASSERT_EQ (o->getNumChildElements(), 5);

    auto f1 = o->getChildElement (1);
    EXPECT_EQ (f1->getNameText(), "%PARENT%.f");
    EXPECT_EQ (f1->getTypeNumber(), 4);

    auto* member = o->getMember ("f");
    EXPECT_EQ (member->getObjectName().toString(), "FixObjectMember");
    EXPECT_EQ (member->getDebugValue(), "0.25");
    EXPECT_EQ (member->getDataTypeText(), "float");

    auto* arr = o->getMember ("arr");
    EXPECT_EQ (arr->getDataTypeText(), "int[3]");
    EXPECT_EQ (arr->getDebugValue(), "");
    ASSERT_EQ (arr->getNumChildElements(), 3);

    auto second = arr->getChildElement (1);
    EXPECT_EQ (second->getNameText(), "%PARENT%[1]");
    auto* value = dynamic_cast<norvo::DebugInformation*> (second.get());
    ASSERT_NE (value, nullptr);
    auto* handle = dynamic_cast<ObjectReference::MemberReference*> (value->getValue().getObject());
    ASSERT_NE (handle, nullptr);
    EXPECT_EQ (handle->getDebugValue(), "2");

    // a handle of one value writes that value
    handle->writeOwnValue (20);
    EXPECT_EQ (f.describe ("o.arr[1]"), "int 20");

    auto array = f.engine.evaluate ("F.createArray(2)");
    auto* a = dynamic_cast<norvo::fixobj::Array*> (array.getObject());
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getNumChildElements(), 2);
    EXPECT_EQ (a->getChildElement (1)->getNameText(), "%PARENT%[1]");
}

// The debugger reads a member value's entry on the message thread while the script lets the
// object go on its own thread: the entry keeps the member, and every read gives its value.
TEST (FixObjects, ADebuggerEntryOfAMemberValueReadWhileTheScriptDropsItsObjectGivesTheValue)
{
    Fixture f;
    ASSERT_TRUE (f.run ("var G = createFactory({ arr: [1, 2, 3] }); var p = G.create();").wasOk());

    norvo::DebugInformationBase::Ptr entry;

    {
        auto p = f.engine.evaluate ("p");
        entry = ObjectReference::get (p)->getMember ("arr")->getChildElement (1);
    }

    auto* value = dynamic_cast<norvo::DebugInformation*> (entry.get());
    ASSERT_NE (value, nullptr);

    std::atomic<bool> done { false };
    std::thread script ([&] {
        EXPECT_TRUE (f.engine.execute ("p = 0; G = 0;").wasOk());
        done = true;
    });

    juce::String seen;

    while (! done.load())
    {
        const auto v = value->getValue();
        auto* handle = dynamic_cast<ObjectReference::MemberReference*> (v.getObject());

        if (handle == nullptr || handle->getDebugValue() != "2")
            seen = handle != nullptr ? handle->getDebugValue() : juce::String ("nothing");
    }

    script.join();
    EXPECT_EQ (seen, "");

    auto* kept = dynamic_cast<ObjectReference::MemberReference*> (value->getValue().getObject());
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getDebugValue(), "2");
}

// A MIDI callback writes an object's members on the audio thread, which takes no lock, while the
// debugger's member entries read them on the message thread: each read shows a value a run left,
// and the last run's once the runs are done.
TEST (FixObjects, DebuggerEntriesReadMembersWholeWhileACallbackWritesThemOnAnotherThread)
{
    Fixture f;
    auto onControl = f.engine.registerCallbackName ("onControl", 2, 1.0);
    ASSERT_TRUE (f.run ("function onControl(number, value) { o.i = number; o.arr[1] = value; }").wasOk());
    auto o = ObjectReference::Ptr (ObjectReference::get (f.engine.evaluate ("o")));
    ASSERT_NE (o, nullptr);

    auto* single = o->getMember ("i");
    auto element = o->getMember ("arr")->getChildElement (1);
    auto* handle = dynamic_cast<ObjectReference::MemberReference*> (dynamic_cast<norvo::DebugInformation&> (*element).getValue().getObject());
    ASSERT_NE (handle, nullptr);

    constexpr int numRuns = 2000;
    auto& callback = *f.engine.getRootObject()->getSpecialData().callbacks[onControl];
    std::atomic<bool> done { false };
    int unwritten = 0;

    std::thread audio ([&] {
        for (int i = 1; i <= numRuns; ++i)
        {
            callback.setParameterValue (0, i);
            callback.setParameterValue (1, -i);
            EXPECT_TRUE (f.engine.executeCallback (onControl).wasOk());
        }

        done = true;
    });

    while (! done.load())
    {
        const auto i = single->getDebugValue().getIntValue(), element1 = handle->getDebugValue().getIntValue();

        if (! juce::isPositiveAndNotGreaterThan (i, numRuns) || ! (element1 == 2 || juce::isPositiveAndNotGreaterThan (-element1, numRuns)))
            ++unwritten;
    }

    audio.join();
    EXPECT_EQ (unwritten, 0);
    EXPECT_EQ (single->getDebugValue(), juce::String (numRuns));
    EXPECT_EQ (handle->getDebugValue(), juce::String (-numRuns));
}

// A MIDI callback sorts an array in place on the audio thread, which takes no lock, while the
// debugger's element entries of the array's constant read the elements on the message thread: each
// element read shows a number some run wrote, and the elements end in the last sort's order.
TEST (FixObjects, DebuggerElementEntriesReadWholeWhileACallbackSortsTheArray)
{
    Fixture f;
    auto onControl = f.engine.registerCallbackName ("onControl", 2, 1.0);
    ASSERT_TRUE (f.run ("const var A = F.createArray(4);\nF.setCompareFunction('i');\n"
                        "function onControl(number, value) { A[0].i = number; A.sort(); }")
                     .wasOk());
    f.engine.rebuildDebugInformation();

    norvo::DebugInformationBase::Ptr entry;

    for (int i = 0; i < f.engine.getNumDebugEntries(); ++i)
        if (f.engine.getDebugEntry (i)->getNameText() == "A")
            entry = f.engine.getDebugEntry (i);

    ASSERT_NE (entry, nullptr);
    ASSERT_EQ (entry->getNumChildElements(), 4);

    // the member i of each element, in the array's order
    const auto elements = [&entry] {
        juce::StringArray texts;

        for (int e = 0; e < 4; ++e)
        {
            auto member = entry->getChildElement (e)->getChildElement (0);
            texts.add (member != nullptr ? member->getValueText() : juce::String ("none"));
        }

        return texts;
    };

    constexpr int numRuns = 2000;
    auto& callback = *f.engine.getRootObject()->getSpecialData().callbacks[onControl];
    std::atomic<bool> reading { false }, done { false };
    int unwritten = 0;
    juce::String firstUnwritten;

    std::thread audio ([&] {
        while (! reading.load())
            std::this_thread::yield();

        for (int i = 1; i <= numRuns; ++i)
        {
            callback.setParameterValue (0, i);
            EXPECT_TRUE (f.engine.executeCallback (onControl).wasOk());
        }

        done = true;
    });

    reading = true;

    while (! done.load())
        for (auto& text : elements())
            if (! juce::isPositiveAndNotGreaterThan (text.getIntValue(), numRuns) || juce::String (text.getIntValue()) != text)
                if (unwritten++ == 0)
                    firstUnwritten = text;

    audio.join();
    EXPECT_EQ (unwritten, 0) << "a value no run left, first: " << firstUnwritten;
    EXPECT_EQ (elements().joinIntoString (" "), juce::String (numRuns - 3) + " " + juce::String (numRuns - 2) + " " + juce::String (numRuns - 1) + " " + juce::String (numRuns));
}

// Math reads the range layouts by their layout hash; any other layout is a script error.
TEST (FixObjects, RangesForMath)
{
    Fixture f;
    ASSERT_TRUE (f.engine.execute ("const var G = createFactory({ a: 10.0, b: 20.0, c: 2.0, d: 0.0, e: 0.0 });\n"
                                   "var r = G.create();")
                     .wasOk());

    EXPECT_EQ (f.describe ("Math.from0To1(0.5, r)"), "error Line 1, column 1: unknown type layout { a: 10., b: 20., c: 2., d: 0., e: 0. }  ");

    auto* r = ObjectReference::get (f.engine.evaluate ("r"));
    ASSERT_NE (r, nullptr);

    const std::pair<juce::uint32, const char*> cases[] = {
        { 0x5FF76414u, "double 12" }, // start, end, interval
        { 0x7F7B7A55u, "double 15" }, // start, end, skew: 10 + 10 * 0.25^(1 / 2)
        { 0x47F98D7Fu, "double 15" },
    };

    for (auto& [hash, expected] : cases)
    {
        r->layoutHash = (int) hash;
        EXPECT_EQ (f.describe ("Math.from0To1(0.25, r)"), expected) << hash;
    }

    ASSERT_TRUE (f.engine.execute ("r.e = 1.0;").wasOk());
    EXPECT_EQ (f.describe ("Math.from0To1(0.25, r)"), "double 18.660254037844389");
}

// A member named by a text in a callback is looked up among the names the layout made: no name
// is made of the text there, which would wait on the shared name pool's lock.
TEST (FixObjects, CopyingAMemberNamedByATextInACallbackTakesNoLock)
{
    const struct
    {
        const char* name;
        float first;
    } cases[] = {
        { "i", 3.0f },
        { "f", 1.5f },
        { "notAMember", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        auto onRun = f.engine.registerCallbackName ("onRun", 0, 1.0);
        ASSERT_TRUE (f.run (juce::String ("const var A = F.createArray(2); A[0].i = 3; A[0].f = 1.5;\n"
                                          "const var name = \"")
                            + c.name + "\";\nconst var t = Buffer.create(2);\nfunction onRun() { A.copy(name, t); }")
                         .wasOk());

        f.engine.executeCallback (onRun);
        const int locks = norvo::test::countLocks ([&] { f.engine.executeCallback (onRun); });

        if (locks != -1)
        {
            EXPECT_EQ (locks, 0);
        }

        EXPECT_EQ (f.describe ("t[0]"), juce::String ("double ") + juce::String::formatted ("%.17g", (double) c.first));
    }
}

// Member and element access in a callback allocates nothing: a run of 1000 iterations makes no
// more allocations than a run of one.
TEST (FixObjects, AccessInCallbacksAllocatesNothing)
{
    Fixture f;
    auto onRun = f.engine.registerCallbackName ("onRun", 0, 1.0);
    ASSERT_TRUE (f.run ("const var A = F.createArray(8); const var S = F.createStack(8); F.setCompareFunction('i');\n"
                        "reg n = 1; reg r = 0;\n"
                        "function onRun() {\n"
                        "  for (i = 0; i < n; i++) {\n"
                        "    o.i = i; o.f = o.i * 0.5; o.b = o.f > 1.0; o.arr[i % 3] = o.i; r += o.arr[1] + o.fa[0];\n"
                        "    A[i % 8] = o; A[i % 8].i += 1; S.insert(o); S.remove(A[i % 8]); S.removeElement(0);\n"
                        "  }\n"
                        "}")
                     .wasOk());

    auto runWith = [&] (int n) {
        f.engine.execute ("n = " + juce::String (n) + ";");
        return norvo::test::countAllocations ([&] { f.engine.executeCallback (onRun); });
    };

    runWith (2);
    EXPECT_EQ (runWith (1000), runWith (1));
}
