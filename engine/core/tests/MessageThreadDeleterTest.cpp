#include "engine/core/threading/MessageThreadDeleter.h"
#include "tests/support/ChildRun.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
struct Marked
{
    explicit Marked (std::atomic<int>& e) : ends (e) {}
    ~Marked() { ends.fetch_add (juce::MessageManager::existsAndIsCurrentThread() ? 1 : 100); }

    std::atomic<int>& ends;
};

// The child run's note of the object's end: a line appended to the file the parent names.
constexpr const char* endNoteVariable = "BRINDLE_DROPPED_QUEUE_END_NOTE";

struct NotesItsEnd
{
    ~NotesItsEnd()
    {
        if (auto* f = std::fopen (std::getenv (endNoteVariable), "a"))
        {
            std::fputs ("ended\n", f);
            std::fclose (f);
        }
    }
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

// An end posted from a worker and dropped unrun with the queue at shutdown still ends the object,
// once: the dropped call owns it.
TEST (MessageThreadDeleterTest, AnEndTheQueueDropsAtShutdownEndsTheObjectOnce)
{
    if (std::getenv (endNoteVariable) != nullptr)
    {
        // The child: the last hold goes on a worker and the message loop never runs again, so the
        // process's shutdown drops the queue with the posted end in it.
        std::shared_ptr<NotesItsEnd> held (new NotesItsEnd(), norvo::MessageThreadDeleter());
        std::thread ([h = std::move (held)]() mutable { h.reset(); }).join();
        return;
    }

    const brindle::test::ScratchFolder scratch;
    const auto note = scratch.folder.getChildFile ("end.txt"), output = scratch.folder.getChildFile ("child.out");
    juce::StringPairArray env;
    env.set (endNoteVariable, note.getFullPathName());

    brindle::test::ChildRun child ({ "--gtest_filter=MessageThreadDeleterTest.AnEndTheQueueDropsAtShutdownEndsTheObjectOnce" }, env, scratch.folder, output);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (child.isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    child.kill();
    ASSERT_TRUE (child.getOutcome().succeeded()) << output.loadFileAsString();
    EXPECT_EQ (note.loadFileAsString(), juce::String ("ended\n")) << output.loadFileAsString();
}
