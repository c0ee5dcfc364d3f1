/*
 * Checks that WorkerReaper's shutdown returns, deletes nothing and logs a line while a kept
 * object's end check still answers false. The shutdown runs on its own thread, so the test can
 * poll for its return and give up after 30 seconds.
 */
#include "engine/core/threading/WorkerReaper.h"
#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace norvo::test
{
using brindle::test::CapturedLog;

TEST (WorkerReaperTest, AtShutdownAnObjectWhoseThreadNeverEndsIsKeptAliveAndTheReaperSaysSoInsteadOfWaiting)
{
    struct Kept
    {
        explicit Kept (std::atomic<bool>& d) : deleted (d) {}
        ~Kept() { deleted = true; }
        std::atomic<bool>& deleted;
    };

    std::atomic<bool> threadEnded { false }, keptDeleted { false }, shutDown { false };
    // The reaper is handed the only reference, so keptDeleted turns true as soon as the last hold
    // on the object ends.
    WorkerReaper::keepUntilEnded (std::make_shared<Kept> (keptDeleted), [&] { return threadEnded.load(); });

    CapturedLog log;
    std::thread shutdown ([&] {
        WorkerReaper::deleteInstance();
        shutDown = true;
    });

    // A reaper that waited for the thread would never return: the test gives up, then lets it.
    const auto giveUp = juce::Time::getMillisecondCounter() + 30000;

    while (! shutDown.load() && juce::Time::getMillisecondCounter() < giveUp)
        juce::Thread::sleep (5);

    // Read before threadEnded is raised: a shutdown that returns only because of that flag must
    // still count as having waited.
    const bool returned = shutDown.load();
    threadEnded = true;
    shutdown.join();

    EXPECT_TRUE (returned) << "the shutdown waited for a thread that ignores its stop";
    EXPECT_FALSE (keptDeleted.load()) << "the object went while its thread may still use it";

    const auto lines = log.get();
    // Both fragments must stand in one line; the 1 matches the single object kept above.
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [] (const juce::String& l) { return l.contains ("1 worker thread") && l.contains ("still runs"); }))
        << lines.joinIntoString ("\n");
}
} // namespace norvo::test
