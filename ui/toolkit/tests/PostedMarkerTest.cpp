#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace norvo::test
{
namespace
{
// Posts a marker that writes into this frame, waits for it without running the loop, as a wait
// does that gave up, and returns before the marker ran.
[[gnu::noinline]] bool waitThatGivesUp (std::atomic<bool>& firstRan)
{
    bool writtenHere = false;
    brindle::test::PostedMarker marker;
    marker.post ([&] {
        writtenHere = true;
        firstRan = true;
    });
    return marker.runLoopUntilRun (0) || writtenHere;
}
} // namespace

// The posted call of a marker whose wait gave up runs later, once the frame it was posted from
// is gone, and runs nothing of it; a marker that is waited for runs its call, then marks.
TEST (PostedMarkerTest, AMarkerRunsItsCallOnlyWhileItsWaitIsThere)
{
    std::atomic<bool> firstRan { false };
    ASSERT_FALSE (waitThatGivesUp (firstRan));
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
    EXPECT_FALSE (firstRan.load()) << "the call ran after its marker went";

    bool ranFirst = false;
    brindle::test::PostedMarker marker;
    marker.post ([&] { ranFirst = true; });
    ASSERT_TRUE (marker.runLoopUntilRun());
    EXPECT_TRUE (marker.hasRun());
    EXPECT_TRUE (ranFirst);
}
} // namespace norvo::test
