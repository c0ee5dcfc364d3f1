#include "engine/core/threading/ThreadEnd.h"

#include <gtest/gtest.h>

#include <atomic>

using norvo::ThreadEnd;

namespace
{
// Runs until asked to stop, or, while held, until let go.
struct Worker : public juce::Thread
{
    Worker() : juce::Thread ("ThreadEndTest") {}
    ~Worker() override { stopThread (5000); }

    void run() override
    {
        const ThreadEnd::RunScope running (end);
        runs.fetch_add (1);

        while (! threadShouldExit() || held.load())
            juce::Thread::sleep (1);
    }

    ThreadEnd end;
    std::atomic<bool> held { false };
    std::atomic<int> runs { 0 };
};
} // namespace

// A thread that never ran has ended; one asked to stop ends and has ended when the wait returns;
// one that keeps running past the wait is reported as running, and ends when let go; a second
// run of the same thread is waited for again.
TEST (ThreadEndTest, TheWaitReturnsWhenTheThreadHasEndedAndSaysWhenItOverruns)
{
    Worker w;
    EXPECT_TRUE (w.end.waitForEnd (w, 1000));

    for (int round = 1; round <= 2; ++round)
    {
        ASSERT_TRUE (w.startThread());

        while (w.runs.load() < round)
            juce::Thread::yield();

        w.signalThreadShouldExit();
        EXPECT_TRUE (w.end.waitForEnd (w, 5000)) << round;
        EXPECT_FALSE (w.isThreadRunning()) << round;
    }

    w.held.store (true);
    ASSERT_TRUE (w.startThread());
    w.signalThreadShouldExit();
    EXPECT_FALSE (w.end.waitForEnd (w, 30));
    EXPECT_TRUE (w.isThreadRunning());

    w.held.store (false);
    EXPECT_TRUE (w.end.waitForEnd (w, -1));
    EXPECT_FALSE (w.isThreadRunning());
    EXPECT_EQ (w.runs.load(), 3);
}
