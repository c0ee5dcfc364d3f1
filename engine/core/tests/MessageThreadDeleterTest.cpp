#include "engine/core/threading/MessageThreadDeleter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct Marked
{
    explicit Marked (std::atomic<int>& e) : ends (e) {}
    ~Marked() { ends.fetch_add (juce::MessageManager::existsAndIsCurrentThread() ? 1 : 100); }

    std::atomic<int>& ends;
};
} // namespace

// The last hold let go of on a worker ends the object on the message thread, once; on the message
// thread it ends at once.
TEST (MessageThreadDeleterTest, TheObjectEndsOnTheMessageThreadWhereverItsLastHoldGoes)
{
    std::atomic<int> ends { 0 };
    std::shared_ptr<Marked> held (new Marked (ends), norvo::MessageThreadDeleter());
    std::thread ([h = std::move (held)]() mutable { h.reset(); }).join();

    EXPECT_EQ (ends.load(), 0);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ends.load() != 0; }));
    EXPECT_EQ (ends.load(), 1);

    std::shared_ptr<Marked> here (new Marked (ends), norvo::MessageThreadDeleter());
    here.reset();
    EXPECT_EQ (ends.load(), 2);
}
