#include "engine/core/updates/PacedCall.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace norvo;
using brindle::test::runMessageLoopUntil;

namespace
{
// An owner whose call reads another of its parts, as a view's or a component's call does.
struct Owner
{
    explicit Owner (std::vector<juce::String>& l) : log (l) {}

    std::vector<juce::String>& log;
    juce::String text { "whole" };
    std::function<void (Owner&)> duringCall;
    bool deletesItselfInItsCall = false;

    // Last, so it goes first, before the parts its call reads.
    PacedCall paced { [this] {
        if (deletesItselfInItsCall)
        {
            auto& l = log;
            delete this;
            l.push_back ("deleted");
            return;
        }

        if (duringCall)
            duringCall (*this);

        log.push_back (text);
    } };
};

// Waits on another thread for a flag the message thread sets; a generous ceiling keeps a call
// that never comes from hanging the test.
void waitFor (const std::atomic<bool>& flag)
{
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds (20 * brindle::test::waitCeilingScale);

    while (! flag.load() && std::chrono::steady_clock::now() < ceiling)
        std::this_thread::yield();
}

// Runs the message loop until everything posted before now has run.
bool runPostedCalls()
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { reached->store (true); });
    return runMessageLoopUntil ([reached] { return reached->load(); });
}
} // namespace

// Asks from two threads while one is posted give one call; an ask during the call gives one
// more, which sees what was set meanwhile.
TEST (PacedCall, AsksWhileOneIsPostedAreOneCallAndAnAskDuringItIsTheNext)
{
    std::vector<juce::String> log;
    Owner owner (log);
    std::thread first ([&] { owner.paced.ask(); }), second ([&] { owner.paced.ask(); });
    first.join();
    second.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.size() == 1; }));
    ASSERT_TRUE (runPostedCalls());
    EXPECT_EQ (log.size(), 1u);

    owner.duringCall = [] (Owner& o) {
        o.duringCall = {};
        std::thread ([&o] {
            o.text = "set during the call";
            o.paced.ask();
        }).join();
    };
    owner.paced.ask();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return log.size() == 3; }));
    EXPECT_EQ (log.back(), "set during the call");
}

// The owner goes while its call waits in the queue or runs: on another thread (a script's, which
// lets go of its components there) or from inside its own call. A waiting call finds it gone, a
// running one meets it whole, and a fresh owner's call still arrives. The queued call once
// checked a weak reference on the message thread that the other thread cleared, and a running
// call went on inside its deleted owner.
TEST (PacedCall, AnOwnerThatGoesWhileItsCallWaitsOrRunsIsReadOnlyWhole)
{
    struct Case
    {
        const char* when;
        std::function<void (std::vector<juce::String>&)> run;
        // What each call reads, and how many calls come (a call may come before its owner goes).
        const char* eachRead;
        size_t fewest, most;
    };

    const Case cases[] = {
        { "on another thread, while its calls wait",
          [] (std::vector<juce::String>& log) {
              std::atomic<bool> done { false };
              std::thread deleter ([&] {
                  for (int i = 0; i < 200; ++i)
                  {
                      auto owner = std::make_unique<Owner> (log);
                      owner->paced.ask();
                  }

                  done = true;
              });

              EXPECT_TRUE (runMessageLoopUntil ([&] { return done.load(); }));
              deleter.join();
          },
          "whole", 0, 200 },
        { "on another thread, while its call runs",
          [] (std::vector<juce::String>& log) {
              auto owner = std::make_unique<Owner> (log);
              std::atomic<bool> running { false }, deleting { false }, deleted { false };
              owner->duringCall = [&] (Owner&) {
                  running = true;
                  waitFor (deleting);
              };

              std::thread deleter ([&] {
                  owner->paced.ask();
                  waitFor (running);
                  deleting = true;
                  owner.reset();
                  deleted = true;
              });

              EXPECT_TRUE (runMessageLoopUntil ([&] { return deleted.load(); }));
              deleter.join();
          },
          "whole", 1, 1 },
        { "from inside its own call, on the message thread",
          [] (std::vector<juce::String>& log) {
              auto* owner = new Owner (log);
              owner->deletesItselfInItsCall = true;
              owner->paced.ask();
              EXPECT_TRUE (runMessageLoopUntil ([&] { return ! log.empty(); }));
          },
          "deleted", 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);
        std::vector<juce::String> log;
        c.run (log);
        ASSERT_TRUE (runPostedCalls());
        EXPECT_GE (log.size(), c.fewest);
        EXPECT_LE (log.size(), c.most);

        for (const auto& t : log)
            EXPECT_EQ (t, c.eachRead);
    }

    std::vector<juce::String> log;
    Owner fresh (log);
    std::thread ([&] { fresh.paced.ask(); }).join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return log.size() == 1; }));
    EXPECT_EQ (log, std::vector<juce::String> { "whole" });
}
