/*
 * Checks two helpers that work on components: SafeAsyncCall, which runs a function on a target
 * that may be gone, and the custom type tag of the style sheets. A call from a worker waits for
 * the message loop, while one from the message thread runs before it returns. Tagging a component
 * reaches up its parents to the nearest cache owner.
 */
#include "ui/toolkit/widgets/CustomType.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
// Runs the loop until everything posted before now has been delivered.
void deliverPostedCalls()
{
    // A failed assertion here returns from this helper only; the calling test goes on to its own
    // checks.
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
}

void callFromWorker (juce::Component* target, std::atomic<int>& runs)
{
    // The worker is joined before this function returns, but the inner function runs later from
    // the loop, so the caller's counter must live until the calls are delivered.
    std::thread worker ([&] { SafeAsyncCall::call<juce::Component> (target, [&] (juce::Component&) { ++runs; }); });
    worker.join();
}
} // namespace

TEST (SafeAsyncCallTest, ACallFromAWorkerRunsLaterAndOnlyOnATargetThatStillExists)
{
    std::atomic<int> runs { 0 };
    juce::Component alive;
    callFromWorker (&alive, runs);
    EXPECT_EQ (runs.load(), 0) << "nothing runs before the loop";
    deliverPostedCalls();
    EXPECT_EQ (runs.load(), 1);

    auto doomed = std::make_unique<juce::Component>();
    callFromWorker (doomed.get(), runs);
    // The target goes after the call was posted and before the loop runs, so the check for its
    // existence has to happen at delivery.
    doomed.reset();
    callFromWorker (nullptr, runs);
    deliverPostedCalls();
    EXPECT_EQ (runs.load(), 1) << "a deleted or null target sees nothing";
}

TEST (SafeAsyncCallTest, OnTheMessageThreadItRunsAtOnceAndNeverOnNothing)
{
    juce::Component c;
    int runs = 0;
    SafeAsyncCall::call<juce::Component> (&c, [&] (juce::Component& target) {
        EXPECT_EQ (&target, &c);
        ++runs;
    });
    EXPECT_EQ (runs, 1);

    SafeAsyncCall::call<juce::Component> (nullptr, [&] (juce::Component&) { ++runs; });
    SafeAsyncCall::call<juce::Component> (&c, {});
    std::thread worker ([&] { SafeAsyncCall::call<juce::Component> (&c, {}); });
    worker.join();
    deliverPostedCalls();
    EXPECT_EQ (runs, 1);
}

namespace
{
// Records which component each request names, so a test can tell which root was asked.
struct Root : public juce::Component, public simple_css::StyleCacheOwner
{
    void clearCachedSheets (juce::Component* c) override { cleared.add (c); }
    juce::Array<juce::Component*> cleared;
};
} // namespace

TEST (CustomTypeTest, TaggingStoresTheTypeAndDropsTheNearestRootsCachedSheet)
{
    juce::Component lone;
    simple_css::setCustomType (lone, "button");
    EXPECT_EQ (simple_css::getCustomType (lone), "button");

    Root outer, inner;
    juce::Component middle, leaf;
    outer.addChildComponent (inner);
    inner.addChildComponent (middle);
    middle.addChildComponent (leaf);

    simple_css::setCustomType (leaf, "select");
    EXPECT_EQ (simple_css::getCustomType (leaf), "select");
    EXPECT_EQ (inner.cleared, juce::Array<juce::Component*> { &leaf });
    EXPECT_TRUE (outer.cleared.isEmpty());

    simple_css::setCustomType (inner, "div");
    EXPECT_EQ (inner.cleared.getLast(), &inner) << "a root counts as its own nearest root";
}
} // namespace norvo::test
