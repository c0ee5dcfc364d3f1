#include "norvoscript/interpreter/Value.h"

#include <gtest/gtest.h>

#include <limits>

using norvo::script::Value;

namespace
{
/** A var of every kind the interpreter meets, with the kind its compact form must take. */
struct KindCase
{
    const char* name;
    juce::var var;
    Value::Kind kind;
};

std::vector<KindCase> kindCases()
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("k", 1);

    return { { "void", juce::var(), Value::Kind::empty },
             { "undefined", juce::var::undefined(), Value::Kind::undefined },
             { "true", true, Value::Kind::boolean },
             { "false", false, Value::Kind::boolean },
             { "int", -7, Value::Kind::int32 },
             { "int64", (juce::int64) 1 << 40, Value::Kind::int64 },
             { "zero double", 0.0, Value::Kind::real },
             { "double", -2.5, Value::Kind::real },
             { "empty text", "", Value::Kind::boxed },
             { "text", "12", Value::Kind::boxed },
             { "array", juce::Array<juce::var> { 1, 2 }, Value::Kind::boxed },
             { "object", object.get(), Value::Kind::boxed } };
}

bool isSameVar (const juce::var& a, const juce::var& b)
{
    return a.hasSameTypeAs (b) && (a.isObject() ? a.getObject() == b.getObject() : a.equals (b));
}
} // namespace

// Every var comes back from the compact form as the var it was, of the same kind, whether it was
// unboxed, boxed or boxed later where it is stored, and tests as a condition as the var does.
TEST (ScriptValue, TurnsBackIntoTheVarItStandsForAndTestsAsItDoes)
{
    for (auto& c : kindCases())
    {
        auto unboxed = Value::unboxed (c.var);
        EXPECT_EQ (unboxed.getKind(), c.kind) << c.name;
        EXPECT_TRUE (isSameVar (unboxed.toVar(), c.var)) << c.name;
        EXPECT_EQ (unboxed.isTrue(), (bool) c.var) << c.name;

        const Value boxed (c.var);
        EXPECT_TRUE (boxed.isBoxed()) << c.name;
        EXPECT_TRUE (isSameVar (boxed.toVar(), c.var)) << c.name;

        auto stored = unboxed;
        auto& inPlace = stored.box();
        EXPECT_TRUE (stored.isBoxed()) << c.name;
        EXPECT_TRUE (isSameVar (inPlace, c.var)) << c.name;
        EXPECT_TRUE (isSameVar (std::move (stored).toVar(), c.var)) << c.name;
    }
}

// The kind read from a var's type agrees with the var's own tests for every kind, the numbers and
// objects read out of it are the var's, and the compact forms made with it stand for the same var.
TEST (ScriptValue, TellsTheKindOfEveryVarAsTheVarDoes)
{
    using norvo::script::VarKind;

    auto cases = kindCases();
    cases.push_back ({ "largest int64", std::numeric_limits<juce::int64>::max(), Value::Kind::int64 });
    cases.push_back ({ "smallest int", std::numeric_limits<int>::min(), Value::Kind::int32 });
    cases.push_back ({ "function", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); }), Value::Kind::boxed });

    for (auto& c : cases)
    {
        const auto expected = c.var.isInt64() ? VarKind::int64 : c.var.isDouble() ? VarKind::real
                                                             : c.var.isInt()      ? VarKind::int32
                                                                                  : VarKind::other;
        EXPECT_EQ (VarKind::of (c.var), expected) << c.name;
        EXPECT_EQ (VarKind::objectOf (c.var), c.var.getObject()) << c.name;
        // the one plain object of the cases is told by its type, so the layout was recognised
        EXPECT_EQ (VarKind::holdsObject (c.var), juce::String (c.name) == "object") << c.name;

        // a text is read where the var holds it: the var's own text, not a copy of it
        auto* text = VarKind::textOf (c.var);
        ASSERT_EQ (text != nullptr, c.var.isString()) << c.name;
        EXPECT_TRUE (text == nullptr || text->getCharPointer() == c.var.toString().getCharPointer()) << c.name;

        if (expected == VarKind::int64)
        {
            EXPECT_EQ (VarKind::int64Of (c.var), (juce::int64) c.var) << c.name;
        }
        else if (expected == VarKind::real)
        {
            EXPECT_EQ (VarKind::realOf (c.var), (double) c.var) << c.name;
        }
        else if (expected == VarKind::int32)
        {
            EXPECT_EQ (VarKind::int32Of (c.var), (int) c.var) << c.name;
        }

        // a copy of a function's var holds a copy of the function, so a function only keeps its kind
        auto standsFor = [&c] (const juce::var& v) { return c.var.isMethod() ? v.isMethod() : isSameVar (v, c.var); };
        EXPECT_TRUE (standsFor (Value::compact (c.var).toVar())) << c.name;
        EXPECT_TRUE (standsFor (Value::compactNumber (c.var).toVar())) << c.name;

        Value read;
        EXPECT_EQ (Value::readNumberKind (c.var, read), expected != VarKind::other) << c.name;
        EXPECT_TRUE (expected == VarKind::other || isSameVar (read.toVar(), c.var)) << c.name;
    }
}

// A number assigned where a var of a number is stored leaves the var that assigning the number's
// own var would; any other var or value is left to the assignment.
TEST (ScriptValue, AssignsANumberOverANumberAsANewVarWould)
{
    using norvo::script::VarKind;

    const std::vector<Value> numbers = { 7, (juce::int64) -1 << 40, 2.5, std::numeric_limits<juce::int64>::min(), std::numeric_limits<int>::min() };
    const std::vector<Value> others = { true, Value::undefined(), Value(), Value (juce::var ("12")) };

    for (auto& c : kindCases())
    {
        const bool holdsNumber = VarKind::of (c.var) != VarKind::other;

        for (auto& n : numbers)
        {
            auto slot = c.var;
            EXPECT_EQ (VarKind::assignNumber (slot, n), holdsNumber) << c.name;
            EXPECT_TRUE (isSameVar (slot, holdsNumber ? n.toVar() : c.var)) << c.name << " given " << n.toVar().toString();
        }

        for (auto& other : others)
        {
            auto slot = c.var;
            EXPECT_FALSE (VarKind::assignNumber (slot, other)) << c.name;
            EXPECT_TRUE (isSameVar (slot, c.var)) << c.name;
        }
    }
}

// Copies, moves and assignments between boxed and unboxed values hold each reference once, and a
// value that is reset or overwritten lets its object go.
TEST (ScriptValue, HoldsItsObjectOnceAcrossCopiesMovesAndAssignments)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    const auto baseCount = object->getReferenceCount();

    {
        Value a (juce::var (object.get()));
        Value b = a;
        EXPECT_EQ (object->getReferenceCount(), baseCount + 2);

        Value c = std::move (b);
        EXPECT_EQ (object->getReferenceCount(), baseCount + 2);

        c = (juce::int64) 3;
        EXPECT_EQ (object->getReferenceCount(), baseCount + 1);
        EXPECT_EQ (c.getKind(), Value::Kind::int64);
        EXPECT_EQ (c.asInt64(), 3);

        c = a;
        EXPECT_EQ (object->getReferenceCount(), baseCount + 2);

        a.reset();
        EXPECT_EQ (a.getKind(), Value::Kind::empty);
        EXPECT_EQ (object->getReferenceCount(), baseCount + 1);

        a = std::move (c);
        EXPECT_EQ (object->getReferenceCount(), baseCount + 1);
        EXPECT_EQ (a.toVar().getObject(), object.get());
    }

    EXPECT_EQ (object->getReferenceCount(), baseCount);
}
