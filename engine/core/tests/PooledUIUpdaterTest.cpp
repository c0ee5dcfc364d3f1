#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/updates/ComplexDataUIUpdaterBase.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/core/updates/UpdateDispatcher.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MadeOnAWorker.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MessageThreadLatch.h"
#include "tests/support/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <utility>

using namespace norvo;
using brindle::test::runMessageLoopUntil;

namespace
{
struct Client : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;
    ~Client() override { leave(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// Ticks by reading under the script lock.
struct ScriptLockReader : public PooledUIUpdater::SimpleTimer
{
    ScriptLockReader (PooledUIUpdater* u, MainController& m, const int& v) : SimpleTimer (u, true), read (m, v) {}
    void timerCallback() override { read.run(); }
    norvo::test::ScriptLockRead read;
};

struct PooledCounter : public PooledUIUpdater::Listener
{
    void receivePooledUpdate (PooledUIUpdater::Broadcaster*) override { ++calls; }
    int calls = 0;
};

struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override { received.push_back (b); }
    std::vector<SafeChangeBroadcaster*> received;
};

// Has work only when woken: each tick it sleeps again and counts.
struct WokenClient : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;
    void timerCallback() override
    {
        sleep();
        ++ticks;
    }
    int ticks = 0;
};

struct Dispatched : public UpdateDispatcher::Listener
{
    using Listener::Listener;
    void handleDispatch() override { ++calls; }
    int calls = 0;
};

struct Triggered : public LockfreeAsyncUpdater
{
    using LockfreeAsyncUpdater::LockfreeAsyncUpdater;
    void handleAsyncUpdate() override { ++calls; }
    int calls = 0;
};

// The real clients that a worker may make, each telling the message thread its index at its first tick.
struct MadeOnAWorker
{
    virtual ~MadeOnAWorker() = default;
};

struct PostingData : public ComplexDataUIUpdaterBase
{
    void attach (PooledUIUpdater* u) { setUpdater (u); }
};

struct HeardEvents : public ComplexDataUIUpdaterBase::EventListener
{
    explicit HeardEvents (brindle::test::Arrivals& a) : arrivals (a) {}
    // Each delivery is followed by the display position, which says nothing of the object.
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var value) override
    {
        if (t == ComplexDataUIUpdaterBase::EventType::ContentEdited)
            arrivals.arrive ((int) value);
    }
    brindle::test::Arrivals& arrivals;
};

// An event posted before the updater joins waits for its first tick.
struct DataMadeOnAWorker : public MadeOnAWorker
{
    DataMadeOnAWorker (PooledUIUpdater& u, int index, brindle::test::Arrivals& a) : heard (a)
    {
        data.addEventListener (&heard);
        data.sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, index, juce::sendNotificationAsync);
        data.attach (&u);
    }

    HeardEvents heard;
    PostingData data;
};

struct ToldDispatch : public UpdateDispatcher::Listener
{
    ToldDispatch (UpdateDispatcher* d, int i, brindle::test::Arrivals& a) : Listener (d), index (i), arrivals (a) {}
    ~ToldDispatch() override { stopDispatches(); }
    void handleDispatch() override { arrivals.arrive (index); }
    int index;
    brindle::test::Arrivals& arrivals;
};

struct DispatcherMadeOnAWorker : public MadeOnAWorker
{
    DispatcherMadeOnAWorker (PooledUIUpdater& u, int index, brindle::test::Arrivals& a) : dispatcher (&u), told (&dispatcher, index, a)
    {
        told.requestDispatch();
    }

    UpdateDispatcher dispatcher;
    ToldDispatch told;
};

struct UpdaterTest : public ::testing::Test
{
    PooledUIUpdater updater;
};
} // namespace

TEST_F (UpdaterTest, ClientsAreTickedOnceEachAndStoppedClientsNotAtAll)
{
    Client noUpdater (nullptr, true);
    Client c (&updater, false);
    c.startOrStop (true);
    c.startOrStop (true);
    EXPECT_TRUE (c.isTimerRunning());

    updater.timerCallback();
    EXPECT_EQ (c.ticks, 1);
    EXPECT_EQ (noUpdater.ticks, 0);

    c.startOrStop (false);
    updater.timerCallback();
    EXPECT_EQ (c.ticks, 1);
}

namespace
{
// Writes its letter into the tick's record, then does what its case asks of the others.
struct Acting : public PooledUIUpdater::SimpleTimer
{
    Acting (PooledUIUpdater& u, char l, std::string& r) : SimpleTimer (&u, true), letter (l), record (r) {}
    ~Acting() override { leave(); }

    void timerCallback() override
    {
        record += letter;

        if (act)
            std::exchange (act, {})();
    }

    const char letter;
    std::string& record;
    std::function<void()> act;
};
} // namespace

// Clients a, b and c, started in that order, where one of them starts, stops or deletes a client
// (itself too) inside its first tick: each client still listed when its turn comes is ticked in
// that same tick, one stopped before its turn is not, and one started meanwhile is ticked at its end.
TEST_F (UpdaterTest, AClientChangingTheListInsideItsTickLeavesEveryOtherOneTickedInThatTick)
{
    struct Case
    {
        const char* what;
        char actor;
        std::function<void (std::unique_ptr<Acting> (&)[4], Acting& actor)> act;
        const char* firstTick;
        const char* secondTick;
    };

    const Case cases[] = {
        { "a stops itself", 'a', [] (auto&, Acting& self) { self.stop(); }, "abc", "bc" },
        { "a is deleted inside its tick", 'a', [] (auto& clients, Acting&) { clients[0].reset(); }, "abc", "bc" },
        { "b stops a, ticked already", 'b', [] (auto& clients, Acting&) { clients[0]->stop(); }, "abc", "bc" },
        { "b stops itself and a", 'b',
          [] (auto& clients, Acting& self) {
              self.stop();
              clients[0]->stop();
          },
          "abc", "c" },
        { "a stops b before its turn", 'a', [] (auto& clients, Acting&) { clients[1]->stop(); }, "ac", "ac" },
        { "a starts d", 'a', [] (auto& clients, Acting&) { clients[3]->start(); }, "abcd", "abcd" },
        { "b stops a and starts d", 'b',
          [] (auto& clients, Acting&) {
              clients[0]->stop();
              clients[3]->start();
          },
          "abcd", "bcd" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string record;
        std::unique_ptr<Acting> clients[4];

        for (int i = 0; i < 4; ++i)
            clients[i] = std::make_unique<Acting> (updater, (char) ('a' + i), record);

        clients[3]->stop();
        auto& actor = *clients[c.actor - 'a'];
        actor.act = [&] { c.act (clients, actor); };

        updater.timerCallback();
        EXPECT_EQ (record, c.firstTick);

        record.clear();
        updater.timerCallback();
        EXPECT_EQ (record, c.secondTick);
    }
}

TEST_F (UpdaterTest, StartFromAWorkerThreadTakesEffectOnTheMessageThread)
{
    Client c (&updater, false);
    auto doomed = std::make_unique<Client> (&updater, false);

    std::thread worker ([&] {
        c.startOrStop (true);
        doomed->startOrStop (true);
    });
    worker.join();
    doomed.reset();

    EXPECT_FALSE (c.isTimerRunning());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return c.isTimerRunning(); }));
    updater.timerCallback();
    EXPECT_GE (c.ticks, 1);
}

TEST_F (UpdaterTest, ClientDestroyedOnAWorkerThreadIsDroppedWithoutACall)
{
    auto c = std::make_unique<Client> (&updater, true);
    std::thread worker ([&] { c.reset(); });
    worker.join();
    updater.timerCallback();
    SUCCEED();
}

TEST_F (UpdaterTest, TimersStartedAndDeletedOnAWorkerWhileTheMessageThreadCarriesOutTheirStartsLeaveOnlyTheLastingOne)
{
    Client lasting (&updater, false);
    std::atomic<bool> done { false };

    std::thread worker ([&] {
        for (int i = 0; i < 300; ++i)
        {
            auto passing = std::make_unique<Client> (&updater, false);
            passing->startOrStop (true);
            std::this_thread::yield();
        }

        lasting.startOrStop (true);
        done = true;
    });

    EXPECT_TRUE (runMessageLoopUntil ([&] { return done.load() && lasting.isTimerRunning(); }));
    worker.join();
    brindle::test::runMessageLoopFor (20);

    updater.timerCallback();
    EXPECT_GE (lasting.ticks, 1) << "the lasting timer's start arrived";
}

// A client made off the message thread has its start carried out there; a start posted from the
// timer base's constructor could have the client ticked before its own parts were written.
TEST_F (UpdaterTest, ClientsMadeOnAWorkerWhileTheMessageThreadTicksAreTickedOnlyOnceWhole)
{
    using Make = std::function<std::unique_ptr<MadeOnAWorker> (int, brindle::test::Arrivals&)>;
    const struct
    {
        const char* what;
        Make make;
    } cases[] = {
        { "a data object's updater", [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<DataMadeOnAWorker> (updater, i, a); } },
        { "a dispatcher's pooled tick", [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<DispatcherMadeOnAWorker> (updater, i, a); } },
    };

    constexpr int count = 200;
    std::vector<int> expected (count);
    std::iota (expected.begin(), expected.end(), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto heard = brindle::test::makeOnAWorkerWhileTheMessageThreadTicks<MadeOnAWorker> (count, c.make, [&] { updater.timerCallback(); });
        EXPECT_EQ (heard, expected);
    }
}

TEST_F (UpdaterTest, PooledSendsCoalesceAndDeadBroadcastersAreSkipped)
{
    PooledUIUpdater::Broadcaster b;
    b.setPooledUpdater (&updater);
    PooledCounter l;
    b.addPooledChangeListener (&l);
    b.addPooledChangeListener (&l);

    for (int i = 0; i < 10; ++i)
        b.sendPooledChangeMessage();

    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);
    EXPECT_FALSE (b.isPending());

    auto gone = std::make_unique<PooledUIUpdater::Broadcaster>();
    gone->setPooledUpdater (&updater);
    gone->addPooledChangeListener (&l);
    gone->sendPooledChangeMessage();
    gone.reset();
    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);

    PooledUIUpdater::Broadcaster withoutUpdater;
    withoutUpdater.sendPooledChangeMessage();
    EXPECT_FALSE (withoutUpdater.isPending());
}

TEST_F (UpdaterTest, SuspendedUpdaterDeliversAfterResuming)
{
    PooledUIUpdater::Broadcaster b;
    b.setPooledUpdater (&updater);
    PooledCounter l;
    b.addPooledChangeListener (&l);

    updater.suspendTimer (true);
    b.sendPooledChangeMessage();
    brindle::test::runMessageLoopFor (70);
    EXPECT_EQ (l.calls, 0);

    updater.suspendTimer (false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return l.calls == 1; }));
}

TEST_F (UpdaterTest, SafeChangeListenerHearsEveryKindOfMessage)
{
    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);
    ChangeCounter l;
    b.addChangeListener (&l);
    b.addChangeListener (&l);

    b.sendSynchronousChangeMessage();
    ASSERT_EQ (l.received.size(), 1u);

    b.sendPooledChangeMessage();
    updater.timerCallback();
    ASSERT_EQ (l.received.size(), 2u);
    EXPECT_EQ (l.received[1], &b);

    std::thread worker ([&] { b.sendSynchronousChangeMessage(); });
    worker.join();
    EXPECT_EQ (l.received.size(), 2u);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return l.received.size() == 3; }));

    b.sendAsynchronousChangeMessage();
    b.sendAsynchronousChangeMessage();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return l.received.size() == 4; }));
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (l.received.size(), 4u);

    PooledUIUpdater::Broadcaster plain;
    plain.setPooledUpdater (&updater);
    plain.addPooledChangeListener (&l);
    plain.sendPooledChangeMessage();
    updater.timerCallback();
    ASSERT_EQ (l.received.size(), 5u);
    EXPECT_EQ (l.received[4], nullptr);

    b.removeChangeListener (&l);
    b.sendSynchronousChangeMessage();
    EXPECT_EQ (l.received.size(), 5u);
}

TEST_F (UpdaterTest, ATickTakingTheScriptLockRunsWhileAClientIsStartedUnderThatLock)
{
    norvo::test::TestController mc;
    int written = 0;
    ScriptLockReader reader (&updater, mc, written);
    Client late (&updater, false);

    std::thread ticker;

    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        ticker = std::thread ([&] { updater.timerCallback(); });
        reader.read.begun.wait();

        written = 42;
        late.startOrStop (true);
    }

    ticker.join();
    EXPECT_EQ (reader.read.seen, 42);
    EXPECT_EQ (late.ticks, 1) << "a client started during a tick is ticked in that pass";

    updater.timerCallback();
    EXPECT_EQ (late.ticks, 2);
}

namespace
{
// Takes a lock that another thread holds while that thread adds a listener.
struct LockTakingListener : public SafeChangeListener
{
    explicit LockTakingListener (juce::CriticalSection& l) : other (l) {}

    void changeListenerCallback (SafeChangeBroadcaster*) override
    {
        entered.signal();
        const auto until = juce::Time::getMillisecondCounter() + 5000;

        while (! gotLock && juce::Time::getMillisecondCounter() < until)
        {
            if (other.tryEnter())
            {
                gotLock = true;
                other.exit();
            }
            else
            {
                juce::Thread::sleep (1);
            }
        }
    }

    juce::CriticalSection& other;
    juce::WaitableEvent entered;
    bool gotLock = false;
};
} // namespace

TEST_F (UpdaterTest, AListenerMayTakeALockAThreadAddingAListenerHolds)
{
    for (const bool pooled : { false, true })
    {
        SCOPED_TRACE (pooled ? "pooled" : "synchronous");
        SafeChangeBroadcaster b;
        b.setPooledUpdater (&updater);
        juce::CriticalSection scriptLock;
        LockTakingListener l (scriptLock);
        ChangeCounter added;
        b.addChangeListener (&l);

        std::thread adder ([&] {
            const juce::ScopedLock sl (scriptLock);
            l.entered.wait (5000);
            b.addChangeListener (&added);
        });

        if (pooled)
        {
            b.sendPooledChangeMessage();
            updater.timerCallback();
        }
        else
        {
            b.sendSynchronousChangeMessage();
        }

        adder.join();
        EXPECT_TRUE (l.gotLock);

        b.sendSynchronousChangeMessage();
        EXPECT_EQ (added.received.size(), 1u);
    }
}

TEST_F (UpdaterTest, AListenerMayRemoveAnotherOrDeleteTheBroadcasterWhileCalled)
{
    struct Remover : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster* b) override
        {
            ++calls;

            if (toRemove != nullptr)
                b->removeChangeListener (toRemove);

            if (toDelete != nullptr)
                toDelete.reset();
        }

        SafeChangeListener* toRemove = nullptr;
        std::unique_ptr<SafeChangeBroadcaster> toDelete;
        int calls = 0;
    };

    SafeChangeBroadcaster b;
    Remover first;
    ChangeCounter removed;
    first.toRemove = &removed;
    b.addChangeListener (&first);
    b.addChangeListener (&removed);
    b.sendSynchronousChangeMessage();
    EXPECT_EQ (first.calls, 1);
    EXPECT_TRUE (removed.received.empty());

    Remover deleter;
    ChangeCounter after;
    deleter.toDelete = std::make_unique<SafeChangeBroadcaster>();
    auto* doomed = deleter.toDelete.get();
    doomed->addChangeListener (&deleter);
    doomed->addChangeListener (&after);
    doomed->sendSynchronousChangeMessage();
    EXPECT_EQ (deleter.calls, 1);
    EXPECT_TRUE (after.received.empty());
}

// A listener that goes without removing itself while its broadcaster goes on another thread (a
// script's item whose module a builder deletes): neither end reads what the other clears, and a
// listener that was listed beside it on each one still hears a lasting broadcaster.
TEST_F (UpdaterTest, AListenerGoingUnremovedBesideItsBroadcastersEndElsewhereLeavesTheOthersHearing)
{
    ChangeCounter kept;

    for (int round = 0; round < 20; ++round)
    {
        auto doomed = std::make_unique<SafeChangeBroadcaster>();
        auto going = std::make_unique<ChangeCounter>();
        doomed->addChangeListener (going.get());
        doomed->addChangeListener (&kept);

        std::thread builder ([&doomed] { doomed.reset(); });
        going.reset();
        builder.join();
    }

    SafeChangeBroadcaster lasting;
    lasting.addChangeListener (&kept);
    lasting.sendSynchronousChangeMessage();
    EXPECT_EQ (kept.received, std::vector<SafeChangeBroadcaster*> { &lasting });
}

// A builder deletes a module on its thread while the asynchronous change message of the module's
// routing matrix calls a listener on the message thread: the broadcaster waits for that call, so
// the listener reads it whole, and a lasting broadcaster's message still arrives.
TEST_F (UpdaterTest, ABroadcasterDeletedOnAnotherThreadWhileItsAsynchronousMessageRunsWaitsForIt)
{
    struct Held : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster* b) override
        {
            latch.hold();
            names.add (b->getName());
        }

        brindle::test::MessageThreadLatch latch;
        juce::StringArray names;
    } held;

    auto doomed = std::make_unique<SafeChangeBroadcaster> ("RoutingMatrix");
    doomed->addChangeListener (&held);
    SafeChangeBroadcaster lasting ("Lasting");
    ChangeCounter lastingListener;
    lasting.addChangeListener (&lastingListener);

    const auto send = [&] {
        doomed->sendAsynchronousChangeMessage();
        lasting.sendAsynchronousChangeMessage();
    };

    EXPECT_TRUE (held.latch.deleteWhileHeld (send, [&] { doomed.reset(); }));
    EXPECT_EQ (held.names, juce::StringArray ("RoutingMatrix"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return lastingListener.received.size() == 1; }));
    EXPECT_EQ (lastingListener.received.front(), &lasting);
}

// Following a shown component, the updater rests while no client is awake and nothing waits:
// no tick runs. Work posted from another thread while it rests still arrives at the next
// refresh: a client's wake, a pooled message, a dispatch request and a lock-free trigger.
TEST_F (UpdaterTest, AFollowingUpdaterRestsWithoutWorkAndTicksForWorkPostedFromAnyThread)
{
    juce::Component shown;
    shown.setSize (100, 100);
    shown.addToDesktop (0);
    shown.setVisible (true);
    updater.followDisplayOf (shown);

    WokenClient client (&updater);
    PooledUIUpdater::Broadcaster b;
    b.setPooledUpdater (&updater);
    PooledCounter heard;
    b.addPooledChangeListener (&heard);
    UpdateDispatcher dispatcher (&updater);
    Dispatched dispatched (&dispatcher);
    Triggered triggered (&updater);

    // The clients' first ticks, then none.
    brindle::test::runMessageLoopFor (300);
    const auto ticks = updater.getNumTicks();
    brindle::test::runMessageLoopFor (300);
    EXPECT_EQ (updater.getNumTicks() - ticks, 0u) << "ticks without work";
    EXPECT_EQ (client.ticks, 1);

    const auto settle = [&] { return runMessageLoopUntil ([&] { return updater.isResting(); }); };
    ASSERT_TRUE (settle());

    struct Post
    {
        const char* what;
        std::function<void()> post;
        std::function<bool()> arrived;
    };

    const Post posts[] = {
        { "a client's wake", [&] { client.wake(); }, [&] { return client.ticks == 2; } },
        { "a pooled message", [&] { b.sendPooledChangeMessage(); }, [&] { return heard.calls == 1; } },
        { "a dispatch request", [&] { dispatched.requestDispatch(); }, [&] { return dispatched.calls == 1; } },
        { "a lock-free trigger", [&] { triggered.triggerAsyncUpdate(); }, [&] { return triggered.calls == 1; } },
    };

    // Posted from the audio thread, each takes no lock, not even the one behind the framework's
    // question which thread is the message thread (-1: not counted under a sanitizer).
    for (const auto& p : posts)
    {
        int numLocks = 0;
        std::thread ([&] { numLocks = norvo::test::countLocks (p.post); }).join();
        EXPECT_LE (numLocks, 0) << p.what;
        EXPECT_TRUE (runMessageLoopUntil (p.arrived, 1000)) << p.what;
        ASSERT_TRUE (settle()) << p.what;
    }

    // On the message thread a post starts the resting timer at once.
    b.sendPooledChangeMessage();
    EXPECT_FALSE (updater.isResting());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return heard.calls == 2; }, 1000));

    // Without the display nobody would see a wake from another thread: the timer runs again.
    ASSERT_TRUE (settle());
    updater.stopFollowingDisplayOf (shown);
    EXPECT_FALSE (updater.isResting());
    EXPECT_TRUE (updater.isTimerRunning());
    EXPECT_EQ (client.ticks, 2);
}

namespace
{
// Ticks the updater on this (the message) thread until the condition holds, within a generous
// ceiling.
bool tickUntil (PooledUIUpdater& u, const std::function<bool()>& done)
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > giveUpAt)
            return false;

        u.timerCallback();
        std::this_thread::yield();
    }

    return true;
}
} // namespace

// While the audio thread goes on waking a client and sending, one broadcaster is linked to a
// second updater and the first updater is deleted: nothing reaches the first once it goes, and
// a change still waiting in the first when the link moved arrives through the second.
TEST (PooledUpdaterLinks, AnUpdaterDeletedOrReplacedWhileAnotherThreadWakesAndSendsIsLeftBehindWhole)
{
    auto first = std::make_unique<PooledUIUpdater>();
    PooledUIUpdater second;
    WokenClient client (first.get());
    PooledUIUpdater::Broadcaster staying, moving;
    staying.setPooledUpdater (first.get());
    moving.setPooledUpdater (first.get());
    PooledCounter heard;
    moving.addPooledChangeListener (&heard);

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            client.wake();
            staying.sendPooledChangeMessage();
            moving.sendPooledChangeMessage();
            rounds.fetch_add (1);
            std::this_thread::yield();
        }
    });

    ASSERT_TRUE (tickUntil (*first, [&] { return heard.calls > 0 && client.ticks > 0; }));

    // The sends go on between the ticks: the first holds one when the link moves.
    const auto sent = rounds.load();
    while (rounds.load() < sent + 2)
        std::this_thread::yield();

    moving.setPooledUpdater (&second);
    const auto goneAt = rounds.load();
    first.reset();

    while (rounds.load() < goneAt + 100)
        std::this_thread::yield();

    stop.store (true);
    audio.join();

    EXPECT_EQ (staying.getPooledUpdater(), nullptr);
    EXPECT_EQ (moving.getPooledUpdater(), &second);

    const auto before = heard.calls;
    second.timerCallback();
    EXPECT_EQ (heard.calls, before + 1) << "the change sent last arrives through the second updater";
}

// Broadcasters made, sent and deleted on another thread while the message thread ticks are
// delivered before they go or not at all, and a lasting one beside them hears its send.
TEST_F (UpdaterTest, BroadcastersDeletedOnAnotherThreadWhileTheTickDeliversThemAreNeverReachedOnceGone)
{
    PooledCounter heard, lastingHeard;
    PooledUIUpdater::Broadcaster lasting;
    lasting.setPooledUpdater (&updater);
    lasting.addPooledChangeListener (&lastingHeard);
    std::atomic<bool> done { false };

    std::thread worker ([&] {
        for (int i = 0; i < 300; ++i)
        {
            auto passing = std::make_unique<PooledUIUpdater::Broadcaster>();
            passing->setPooledUpdater (&updater);
            passing->addPooledChangeListener (&heard);
            passing->sendPooledChangeMessage();
            std::this_thread::yield();
        }

        lasting.sendPooledChangeMessage();
        done.store (true);
    });

    EXPECT_TRUE (tickUntil (updater, [&] { return done.load() && lastingHeard.calls == 1; }));
    worker.join();
    EXPECT_LE (heard.calls, 300);
}
