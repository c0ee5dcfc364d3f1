#include "engine/core/util/CheckedClone.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}

// Arrays nested this many levels, the innermost empty.
juce::var nestedArrays (int levels)
{
    juce::var v { juce::Array<juce::var>() };

    for (int i = 1; i < levels; ++i)
        v = juce::Array<juce::var> { v };

    return v;
}
} // namespace

// A value within the limits comes back as juce::var::clone copies it: equal as JSON, and no
// array or object shared with the original, even where the original shares a branch.
TEST (CheckedClone, CopiesAValueWithinTheLimitsAsCloneDoes)
{
    const auto shared = object ({ { "n", 1 } });
    const auto value = object ({ { "a", juce::Array<juce::var> { shared, shared, "text", 2.5 } }, { "b", shared }, { "deep", nestedArrays (511) } });

    juce::var copy;
    ASSERT_TRUE (cloneChecked (value, copy).wasOk());
    EXPECT_EQ (juce::JSON::toString (copy), juce::JSON::toString (value));
    EXPECT_NE (copy.getDynamicObject(), value.getDynamicObject());
    EXPECT_NE (copy["b"].getDynamicObject(), shared.getDynamicObject());
    EXPECT_NE (copy["a"].getArray(), value["a"].getArray());

    shared.getDynamicObject()->setProperty ("n", 2);
    EXPECT_EQ ((int) copy["b"]["n"], 1);

    for (const auto& plain : { juce::var(), juce::var (3), juce::var ("x") })
    {
        ASSERT_TRUE (cloneChecked (plain, copy).wasOk());
        EXPECT_EQ (copy, plain);
    }
}

// A value holding itself, nested past the depth a JSON text may have, or reaching one branch along
// so many paths that the copy would hold millions of values, gives no copy and names the reason.
TEST (CheckedClone, RefusesCyclesDepthAndBlowUpsWithTheReason)
{
    auto selfHolding = object ({});
    selfHolding.getDynamicObject()->setProperty ("me", selfHolding);

    auto list = juce::var (juce::Array<juce::var> { 1 });
    auto holder = object ({ { "list", list } });
    list.append (object ({ { "up", holder } }));

    // Each level holds the one below twice: 2^40 paths lead to the innermost.
    auto doubling = object ({});

    for (int i = 0; i < 40; ++i)
        doubling = object ({ { "a", doubling }, { "b", doubling } });

    struct Case
    {
        const char* what;
        juce::var value;
        const char* error;
    };

    const Case cases[] = {
        { "an object holding itself", selfHolding, "the layout refers to itself" },
        { "a cycle through an array and an object", holder, "the layout refers to itself" },
        { "513 levels", nestedArrays (513), "the layout nests deeper than 512 levels" },
        { "a branch reached along 2^40 paths", doubling, "the layout holds more than 4194304 values" },
    };

    for (const auto& c : cases)
    {
        juce::var copy (5);
        const auto r = cloneChecked (c.value, copy, "the layout");
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.what;
        EXPECT_TRUE (copy.isVoid()) << c.what;
    }

    juce::var deepest;
    EXPECT_TRUE (cloneChecked (nestedArrays (512), deepest).wasOk()) << "512 levels are as deep as JSON goes";

    // The cycles are broken by hand, so that the test frees what it made.
    selfHolding.getDynamicObject()->clear();
    holder.getDynamicObject()->clear();
}
} // namespace norvo::test
