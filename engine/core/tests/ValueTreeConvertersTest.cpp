#include "base/CheckedJson.h"
#include "base/TextValidation.h"
#include "engine/core/util/ValueTreeConverters.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
juce::var json (const char* text)
{
    juce::var v;
    juce::String error;
    parseCheckedJson (text, v, error);
    return v;
}

juce::ValueTree xmlTree (const char* text)
{
    return juce::ValueTree::fromXml (text);
}

juce::var toVar (const juce::ValueTree& tree)
{
    juce::var result (new juce::DynamicObject());
    valueTreeToVar (result, tree);
    return result;
}

juce::String compact (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

juce::String treeText (const juce::ValueTree& t)
{
    return t.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

TEST (ValueTreeConvertersTest, ObjectsAndArraysBecomeTreesOfTheirShapes)
{
    struct Case
    {
        const char* value;
        const char* root;
        const char* tree;
    };

    const Case cases[] = {
        { R"({"a": 1, "b": "x", "c": {"d": 2}})", "Root", R"(<Root a="1" b="x"><c d="2"/></Root>)" },
        { R"([1, "two"])", "L", R"(<L><L value="1"/><L value="two"/></L>)" },
        { "[]", "L", "<L/>" },
        { "5", "T", "<T/>" },
        { R"({"list": [[1, 2]], "o": [{"k": true}]})", "R",
          R"(<R><list><list><list><list value="1"/><list value="2"/></list></list></list><o><o k="1"/></o></R>)" },
    };

    for (auto& c : cases)
        EXPECT_EQ (treeText (valueTreeFromVar (json (c.value), c.root)), c.tree) << c.value;
}

TEST (ValueTreeConvertersTest, StoredTreesReadBackWithTheirDepthAndNumbers)
{
    struct Case
    {
        const char* tree;
        const char* value;
    };

    // Stored trees hold texts; only number-shaped ones come back as numbers.
    const Case cases[] = {
        { R"(<L><L value="1"/><L value="2.5"/></L>)", "[1, 2.5]" },
        { R"(<Root a="1"><Item x="1"/><Item x="2"/></Root>)", R"({"a": 1, "Item": {"x": 2}})" },
        { R"(<Item><Item a="3"/></Item>)", R"([{"a": 3}])" },
        { R"(<Root><Item a="3"/></Root>)", R"({"Item": {"a": 3}})" },
        { R"(<L><L><L><L value="1"/><L value="2"/></L></L></L>)", "[[1, 2]]" },
        { R"(<L><L><L/></L><L value="-"/><L value="1-2"/><L value="-3"/></L>)", R"([[], "-", "1-2", -3])" },
        // The older form: elements of the type "value", one of them alone too.
        { R"(<CustomJSON gain="0.5"><items><value value="1"/><value value="2"/></items><one><value><value value="7"/><value value="8"/></value></one></CustomJSON>)",
          R"({"gain": 0.5, "items": [1, 2], "one": [[7, 8]]})" },
    };

    for (auto& c : cases)
        EXPECT_EQ (compact (toVar (xmlTree (c.tree))), compact (json (c.value))) << c.tree;
}

TEST (ValueTreeConvertersTest, ValuesSurviveTheWayThroughStoredText)
{
    const char* values[] = {
        "[[1, 2]]",
        "[[[3]], [4, [5, 6]]]",
        R"({"e": -7, "a": [1, [2, 3]], "b": {"c": [{"d": "x"}, {"d": "1-2"}]}})",
        R"([{"v": 1}, [], {}])",
    };

    for (auto* text : values)
    {
        const auto stored = xmlTree (treeText (valueTreeFromVar (json (text), "Root")).toRawUTF8());
        EXPECT_EQ (compact (toVar (stored)), compact (json (text))) << text;
    }
}

TEST (ValueTreeConvertersTest, OnlyNumberShapedTextsBecomeNumbers)
{
    struct Case
    {
        const char* text;
        juce::var expected;
    };

    const Case cases[] = {
        { "42", 42 },
        { "-7", -7 },
        { "3000000000", (juce::int64) 3000000000LL },
        { "-9223372036854775808", std::numeric_limits<juce::int64>::min() },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "-", "-" },
        { "1-2", "1-2" },
        { "--1", "--1" },
        { "1.2.3", "1.2.3" },
        { "1e5", "1e5" },
        { "2.5e7", 2.5e7 },
        { "-1.0e-6", -1.0e-6 },
        { "1.0e", "1.0e" },
        { "1.0e-", "1.0e-" },
        { "1.0e5x", "1.0e5x" },
        { "1.0e+5", "1.0e+5" },
        { "1.0e400", "1.0e400" },
        { "12 ", "12 " },
        { "abc", "abc" },
        { "9223372036854775808", "9223372036854775808" },
        { "", "" },
    };

    for (auto& c : cases)
    {
        const auto v = varFromNumericText (juce::String (c.text));
        EXPECT_TRUE (v.hasSameTypeAs (c.expected)) << c.text;
        EXPECT_EQ (v, c.expected) << c.text;
    }

    EXPECT_TRUE (varFromNumericText (2.5).isDouble());
}

TEST (ValueTreeConvertersTest, WhatHoldsItselfIsLeftOut)
{
    auto* o = new juce::DynamicObject();
    juce::var self (o);
    o->setProperty ("a", 1);
    o->setProperty ("self", self);
    o->setProperty ("list", juce::Array<juce::var> { self, 2 });

    EXPECT_EQ (treeText (valueTreeFromVar (self, "Root")), R"(<Root a="1"><list><list/><list value="2"/></list></Root>)");
    o->removeProperty ("self");
    o->removeProperty ("list");
}

TEST (ValueTreeConvertersTest, DeepStoredTreesStopAtTheDepthLimit)
{
    juce::ValueTree root ("Root");
    auto t = root;

    for (int i = 0; i < 3 * maxValueTreeConversionDepth; ++i)
    {
        t.setProperty ("x", i, nullptr);
        juce::ValueTree child ("c");
        t.appendChild (child, nullptr);
        t = child;
    }

    auto v = toVar (root);
    int depth = 0;

    while (v.isObject())
    {
        const juce::var next = v["c"];
        v = next;
        ++depth;
    }

    EXPECT_EQ (depth, maxValueTreeConversionDepth + 1);
}

TEST (MalformedInput, MutatedTreesAndValuesConvertBothWays)
{
    const juce::String xml = R"(<Root a="1" b="-2.5"><L><L value="1"/><L><L><L value="x"/></L></L></L><c d="7"/></Root>)";
    const juce::String text = R"({"a": [1, [2, {"b": "3"}]], "c": {"d": [[]]}, "e": "1-2"})";
    brindle::test::Mutator mutator (63);

    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (xml);
        juce::String error;

        if (auto e = parseCheckedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), error))
        {
            const auto back = toVar (juce::ValueTree::fromXml (*e));
            EXPECT_TRUE (valueTreeFromVar (back, "Root").isValid());
        }

        const auto jsonBytes = mutator.mutate (text);
        juce::var value;

        if (parseCheckedJson (juce::String::fromUTF8 (static_cast<const char*> (jsonBytes.getData()), (int) jsonBytes.getSize()), value, error) == JsonFailure::none)
        {
            const auto tree = valueTreeFromVar (value, "Root");
            EXPECT_TRUE (tree.isValid());
            toVar (tree);
        }
    }
}
} // namespace norvo::test
