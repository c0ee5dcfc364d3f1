/*
 * Tests two queues: one that several threads push into and a single pass empties through a
 * callback, and a bounded one that refuses a push when it is full. The callback's answer steers a
 * pass, which may go on, drop the rest or stop and keep the rest. drain runs a pass of its own to
 * collect what an earlier one left, so tests can compare the remainder.
 */
#include "engine/core/threading/LockfreeQueue.h"
#include "engine/core/threading/MultithreadedQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace norvo;
using Status = MultithreadedQueueHelpers::ReturnStatus;

namespace
{
// Collects the elements in the order the pass delivers them. It empties the queue, so a second
// call finds nothing.
std::vector<int> drain (MultithreadedQueue<int>& q)
{
    std::vector<int> seen;
    q.processAllElements ([&] (int& v) {
        seen.push_back (v);
        return Status::Continue;
    });
    return seen;
}
} // namespace

TEST (MultithreadedQueue, UnusedQueueReturnsAtOnce)
{
    MultithreadedQueue<int> q (16);
    int calls = 0;
    q.processAllElements ([&] (int&) {
        ++calls;
        return Status::Continue;
    });
    EXPECT_EQ (calls, 0);
    // A pass over an untouched queue does not count as use.
    EXPECT_FALSE (q.wasUsed());
}

TEST (MultithreadedQueue, AnswersSteerThePass)
{
    struct Case
    {
        Status firstAnswer;
        int expectedCalls;
        std::vector<int> expectedLeft;
    };

    // With 1, 2 and 3 queued, Continue visits all three. DrainWithoutCalling visits the 1 and
    // discards the others, and Abort consumes the 1 but leaves 2 and 3 for the next pass.
    const Case cases[] = {
        { Status::Continue, 3, {} },
        { Status::DrainWithoutCalling, 1, {} },
        { Status::Abort, 1, { 2, 3 } },
    };

    for (auto& c : cases)
    {
        MultithreadedQueue<int> q (16);
        q.push (1);
        q.push (2);
        q.push (3);

        int calls = 0;
        // Only the first element gets the answer under test; later ones, if the pass reaches them,
        // get Continue.
        q.processAllElements ([&] (int&) { return ++calls == 1 ? c.firstAnswer : Status::Continue; });
        EXPECT_EQ (calls, c.expectedCalls);
        EXPECT_EQ (drain (q), c.expectedLeft);
    }
}

TEST (MultithreadedQueue, ElementPushedDuringThePassIsSeenInIt)
{
    MultithreadedQueue<int> q (16);
    q.push (1);
    std::vector<int> seen;
    q.processAllElements ([&] (int& v) {
        seen.push_back (v);
        // The push happens inside the callback, so the pass has to run until the queue is empty
        // and not for a count taken at its start.
        if (v == 1)
            q.push (2);
        return Status::Continue;
    });
    EXPECT_EQ (seen, (std::vector<int> { 1, 2 }));

    q.push (5);
    // An empty function is allowed: the pass then discards the 5 without calling anything.
    q.processAllElements ({});
    EXPECT_TRUE (drain (q).empty());
}

TEST (MultithreadedQueue, ManyProducersLoseNothingAndKeepTheirOrder)
{
    // The size given is no limit for this queue: 8000 elements go in before the first pass takes
    // any out.
    MultithreadedQueue<int> q (64);
    constexpr int numThreads = 4, perThread = 2000;
    std::vector<std::thread> producers;

    for (int t = 0; t < numThreads; ++t)
        producers.emplace_back ([&q, t] {
            for (int i = 0; i < perThread; ++i)
                q.push (t * perThread + i);
        });

    for (auto& p : producers)
        p.join();

    // Order is promised per producer, not across them. Dividing by 2000 gives back the producer,
    // so 4001 is the second value of thread 2. Starting at -1 lets the very first value, 0, count
    // as greater.
    std::vector<int> last (numThreads, -1);
    int total = 0;
    q.processAllElements ([&] (int& v) {
        const auto t = v / perThread;
        EXPECT_GT (v, last[(size_t) t]);
        last[(size_t) t] = v;
        ++total;
        return Status::Continue;
    });
    EXPECT_EQ (total, numThreads * perThread);
}

TEST (MultithreadedQueue, ThreadsWithTokensUseTheirOwnPair)
{
    MultithreadedQueue<int> q (16);
    // Only the test's thread gets a token entry; the other thread pushes without one, and both
    // elements must still arrive.
    q.addTokenEntry ("test", { std::this_thread::get_id() });
    q.setTokensEnabled (true);
    q.push (7);
    std::thread other ([&] { q.push (8); });
    other.join();

    auto seen = drain (q);
    // The order between elements of different threads is not promised, hence the sort.
    std::sort (seen.begin(), seen.end());
    EXPECT_EQ (seen, (std::vector<int> { 7, 8 }));
}

TEST (LockfreeQueue, RefusesWhenFullAndAcceptsAgainAfterPops)
{
    LockfreeQueue<int> q (8192);
    int pushed = 0;

    // The counter doubles as the value, so the queue holds 0 to 8191 when the first push is
    // refused.
    while (q.push (pushed))
        ++pushed;

    EXPECT_EQ (pushed, 8192);

    int v = -1;
    ASSERT_TRUE (q.pop (v));
    EXPECT_EQ (v, 0);
    // One pop frees exactly one place: 8192 fits into it and 8193 is refused.
    EXPECT_TRUE (q.push (pushed));
    EXPECT_FALSE (q.push (pushed + 1));
}

TEST (LockfreeQueue, DestroyingReleasesEveryQueuedElement)
{
    auto shared = std::make_shared<int> (1);
    {
        LockfreeQueue<std::shared_ptr<int>> q (16);
        for (int i = 0; i < 5; ++i)
            q.push (shared);
        // The local pointer and five queued copies make six owners. The queue is destroyed without
        // a pop, so its destructor has to release the five.
        EXPECT_EQ (shared.use_count(), 6);
    }
    EXPECT_EQ (shared.use_count(), 1);
}
