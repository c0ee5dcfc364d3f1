#include "base/NestedValueRelease.h"

#include <gtest/gtest.h>

namespace
{
// A million levels of arrays and plain objects in turn, with a value at the bottom.
juce::var deepChain (const juce::var& bottom)
{
    auto chain = bottom;

    for (int i = 0; i < 1000000; ++i)
    {
        if (i % 2 == 0)
        {
            chain = juce::Array<juce::var> { chain };
        }
        else
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("next", chain);
            chain = juce::var (o);
        }
    }

    return chain;
}
} // namespace

// A chain of any depth goes without overflowing the stack, from a value or from an object's
// properties; what someone else still holds keeps everything inside it.
TEST (NestedValueRelease, FreesChainsOfAnyDepthAndKeepsWhatOthersHold)
{
    juce::var shared (juce::Array<juce::var> { 1, 2, 3 });

    auto chain = deepChain (shared);
    norvo::releaseNestedValue (chain);
    EXPECT_TRUE (chain.isVoid());
    EXPECT_EQ (shared.size(), 3) << "the array held outside the chain is left whole";

    juce::DynamicObject::Ptr holder (new juce::DynamicObject());
    holder->setProperty ("deep", deepChain (shared));
    holder->setProperty ("number", 4);
    norvo::clearReleasingNestedValues (*holder);
    EXPECT_TRUE (holder->getProperties().isEmpty());
    EXPECT_EQ (shared.size(), 3);

    juce::var kept (juce::Array<juce::var> { juce::Array<juce::var> { 5 } });
    auto copy = kept;
    norvo::releaseNestedValue (copy);
    ASSERT_EQ (kept.size(), 1) << "a value held elsewhere is only let go of";
    EXPECT_EQ ((int) kept[0][0], 5);
}
