#include "engine/core/controller/MessageThreadPark.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/util/ThreadChecks.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvo::test
{
namespace
{
void waitUntil (const std::function<bool()>& done)
{
    while (! done())
        std::this_thread::yield();
}

/** Takes a WorkerMessageLock on its own thread once started, asked to exit while it waits. */
struct ExitingWaiter : public juce::Thread
{
    ExitingWaiter() : juce::Thread ("park waiter") {}

    void run() override
    {
        const WorkerMessageLock lock (this);
        gained = lock.lockWasGained();
        finished = true;
    }

    std::atomic<bool> gained { true }, finished { false };
};
} // namespace

// Threads that wait for the message thread's lock, from before the park and from during it, take
// the park one at a time and count as holding the lock there (a nested lock takes nothing); one
// asked to exit gives up; the park ends only once the last of them left, so all they wrote has
// arrived; after it, a thread takes the message manager's own lock again.
TEST (MessageThreadParkTest, WaitersForTheMessageThreadTakeItsParkOneAtATimeAndItEndsAfterThem)
{
    const brindle::test::DeadlockWatchdog watchdog ("threads beside the parked message thread", std::chrono::seconds (30));
    std::atomic<int> inside { 0 }, mostInside { 0 }, notHeld { 0 }, done { 0 };
    std::atomic<bool> lastEntered { false }, closing { false };
    std::vector<int> written;

    auto section = [&] (int id, bool waitsForTheClose) {
        const WorkerMessageLock lock;
        const WorkerMessageLock nested;

        if (! lock.lockWasGained() || ! nested.lockWasGained() || ! isMessageThreadOrLocked())
            ++notHeld;

        const int now = ++inside;
        mostInside = std::max (mostInside.load(), now);

        if (waitsForTheClose)
        {
            lastEntered = true;
            waitUntil ([&] { return closing.load(); });
        }

        for (int i = 0; i < 100; ++i)
            written.push_back (id);

        --inside;
        ++done;
    };

    std::vector<std::thread> threads;
    std::atomic<int> started { 0 };

    for (int id = 0; id < 3; ++id)
        threads.emplace_back ([&, id] {
            ++started;
            section (id, false);
        });

    waitUntil ([&] { return started.load() == 3; });
    auto exiting = std::make_unique<ExitingWaiter>();

    {
        const MessageThreadPark park;
        waitUntil ([&] { return done.load() == 3; });

        threads.emplace_back ([&] { section (3, true); });
        waitUntil ([&] { return lastEntered.load(); });

        exiting->startThread();
        exiting->signalThreadShouldExit();
        waitUntil ([&] { return exiting->finished.load(); });

        closing = true;
    }

    ASSERT_EQ (written.size(), 400u) << "the park ended before the last thread in it left";
    EXPECT_TRUE (std::all_of (written.end() - 100, written.end(), [] (int id) { return id == 3; }));
    EXPECT_EQ (mostInside.load(), 1);
    EXPECT_EQ (notHeld.load(), 0);
    EXPECT_FALSE (exiting->gained.load());

    for (auto& t : threads)
        t.join();

    exiting->stopThread (-1);

    std::atomic<bool> ownLock { false }, after { false };
    std::thread late ([&] {
        const WorkerMessageLock lock;
        ownLock = juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
        after = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return after.load(); }));
    late.join();
    EXPECT_TRUE (ownLock.load());
}

// A park for a wait inside any message admits only the sections that touch no view: such a thread
// takes the park and its writes arrive before the park ends, while a section that may touch a view
// goes on waiting for the message manager's own lock and writes only once the message loop runs.
TEST (MessageThreadParkTest, AParkForSectionsTouchingNoViewLeavesTheOthersWaitingForTheMessageLoop)
{
    const brindle::test::DeadlockWatchdog watchdog ("sections beside a park for sections touching no view", std::chrono::seconds (30));
    std::mutex writing;
    std::vector<int> written;
    std::atomic<bool> viewsStarted { false }, noViewDone { false }, viewsDone { false }, viewsOwnLock { false }, noViewHeld { false };

    auto write = [&] (int id) {
        const std::lock_guard<std::mutex> sl (writing);
        written.push_back (id);
    };

    std::thread views ([&] {
        viewsStarted = true;
        const WorkerMessageLock lock (nullptr, SectionReach::mayTouchViews);
        viewsOwnLock = juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
        write (1);
        viewsDone = true;
    });

    waitUntil ([&] { return viewsStarted.load(); });
    std::vector<int> atTheParksEnd;

    {
        const MessageThreadPark park (MessageThreadPark::Admits::sectionsTouchingNoView);

        std::thread noView ([&] {
            const WorkerMessageLock lock (nullptr, SectionReach::touchesNoView);
            noViewHeld = lock.lockWasGained() && isMessageThreadOrLocked();
            write (0);
            noViewDone = true;
        });

        waitUntil ([&] { return noViewDone.load(); });
        noView.join();

        const std::lock_guard<std::mutex> sl (writing);
        atTheParksEnd = written;
    }

    EXPECT_EQ (atTheParksEnd, std::vector<int> ({ 0 })) << "a section that may touch a view took the park";
    EXPECT_TRUE (noViewHeld.load());

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return viewsDone.load(); }));
    views.join();
    EXPECT_TRUE (viewsOwnLock.load());
    EXPECT_EQ (written, std::vector<int> ({ 0, 1 }));
}
} // namespace norvo::test
