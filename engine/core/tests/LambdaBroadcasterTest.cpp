#include "engine/core/updates/LambdaBroadcaster.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace norvo;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;

namespace
{
struct Receiver
{
    std::vector<int> values;
    JUCE_DECLARE_WEAK_REFERENCEABLE (Receiver)
};

void record (Receiver& r, int v)
{
    r.values.push_back (v);
}
} // namespace

TEST (LambdaBroadcaster, LastValueReachesNewListenersOnlyWhenAsked)
{
    LambdaBroadcaster<int> b;
    b.sendMessage (juce::sendNotificationSync, 5);

    Receiver withValue, without;
    b.addListener (withValue, record);
    b.addListener (without, record, false);
    EXPECT_EQ (withValue.values, std::vector<int> { 5 });
    EXPECT_TRUE (without.values.empty());

    b.sendMessage (juce::dontSendNotification, 6);
    EXPECT_EQ (std::get<0> (b.getLastValue()), 6);
    EXPECT_TRUE (without.values.empty());

    b.sendMessage (juce::sendNotification, 7);
    EXPECT_EQ (without.values, std::vector<int> { 7 });
}

TEST (LambdaBroadcaster, DeadListenersAreSkippedAndRemovalTakesAllOfAnObject)
{
    LambdaBroadcaster<int> b;
    Receiver stays;
    auto gone = std::make_unique<Receiver>();

    b.addListener (*gone, record, false);
    for (int i = 0; i < 3; ++i)
        b.addListener (stays, record, false);
    EXPECT_EQ (b.getNumListeners(), 4);

    gone.reset();
    b.sendMessage (juce::sendNotificationSync, 1);
    EXPECT_EQ (b.getNumListeners(), 3);
    EXPECT_EQ (stays.values.size(), 3u);

    b.removeListener (stays);
    EXPECT_EQ (b.getNumListeners(), 0);
}

TEST (LambdaBroadcaster, AsyncSendsCollapseToTheLastValue)
{
    LambdaBroadcaster<int> b;
    Receiver r;
    b.addListener (r, record, false);

    b.sendMessage (juce::sendNotificationAsync, 1);
    b.sendMessage (juce::sendNotificationAsync, 2);
    EXPECT_TRUE (r.values.empty());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! r.values.empty(); }));
    runMessageLoopFor (20);
    EXPECT_EQ (r.values, std::vector<int> { 2 });
}

TEST (LambdaBroadcaster, QueueDeliversEveryValueInOrder)
{
    LambdaBroadcaster<int> b;
    b.enableQueue (1024);
    Receiver r;
    b.addListener (r, record, false);

    for (int i = 0; i < 2000; ++i)
        b.sendMessage (juce::sendNotificationAsync, i);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! r.values.empty(); }));
    // Values beyond the queue's room are not queued; the first ones arrive, in order.
    ASSERT_GE (r.values.size(), 1023u);
    ASSERT_LE (r.values.size(), 1024u);

    for (size_t i = 0; i < r.values.size(); ++i)
        EXPECT_EQ (r.values[i], (int) i);
}

// A queue that keeps the last value: past its room the first values arrive in order and then
// the last one sent, once; within its room every value arrives once.
TEST (LambdaBroadcaster, AQueueThatKeepsTheLastDeliversItAfterTheFirstOnes)
{
    struct Case
    {
        int numSent;
        size_t expectedCount;
    };

    const Case cases[] = { { 3, 3u }, { 4, 4u }, { 10, 5u } };

    for (const auto& c : cases)
    {
        LambdaBroadcaster<int> b;
        b.enableQueue (4, true);
        Receiver r;
        b.addListener (r, record, false);

        for (int i = 0; i < c.numSent; ++i)
            b.sendMessage (juce::sendNotificationAsync, i);

        EXPECT_TRUE (runMessageLoopUntil ([&] { return r.values.size() >= c.expectedCount; })) << c.numSent;
        runMessageLoopFor (20);
        ASSERT_EQ (r.values.size(), c.expectedCount) << c.numSent;
        EXPECT_EQ (r.values.front(), 0) << c.numSent;
        EXPECT_EQ (r.values.back(), c.numSent - 1) << c.numSent;
    }
}

// Two threads send at once: every value arrives, each thread's in its own order.
TEST (LambdaBroadcaster, QueueTakesValuesFromTwoThreadsAtOnce)
{
    struct PairReceiver
    {
        std::vector<std::pair<juce::String, int>> values;
        JUCE_DECLARE_WEAK_REFERENCEABLE (PairReceiver)
    } r;

    LambdaBroadcaster<juce::Identifier, int> b;
    b.enableQueue (4096);
    b.addListener (
        r, [] (PairReceiver& pr, juce::Identifier id, int v) { pr.values.emplace_back (id.toString(), v); }, false);

    const juce::Identifier ids[] = { "loader", "script" };
    std::atomic<bool> go { false };
    std::vector<std::thread> senders;

    for (const auto& id : ids)
        senders.emplace_back ([&b, &go, id] {
            while (! go.load())
                std::this_thread::yield();

            for (int i = 0; i < 1500; ++i)
                b.sendMessage (juce::sendNotificationAsync, id, i);
        });

    go.store (true);

    for (auto& t : senders)
        t.join();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return r.values.size() == 3000u; }, 3000));

    int next[2] = { 0, 0 };

    for (const auto& [id, v] : r.values)
    {
        auto& expected = next[id == "script" ? 1 : 0];
        EXPECT_EQ (v, expected);
        expected = v + 1;
    }

    EXPECT_EQ (next[0], 1500);
    EXPECT_EQ (next[1], 1500);
}

TEST (LambdaBroadcaster, LockFreeUpdaterRunsOnlyWithListeners)
{
    PooledUIUpdater updater;
    LambdaBroadcaster<int> b;
    b.enableLockFreeUpdate (&updater);
    EXPECT_FALSE (b.isLockFreeUpdateRunning());

    Receiver r;
    b.addListener (r, record, false);
    EXPECT_TRUE (b.isLockFreeUpdateRunning());

    std::thread audio ([&] { b.sendMessage (juce::sendNotificationAsync, 3); });
    audio.join();
    updater.timerCallback();
    EXPECT_EQ (r.values, std::vector<int> { 3 });

    updater.timerCallback();
    EXPECT_EQ (r.values.size(), 1u);

    b.removeListener (r);
    EXPECT_FALSE (b.isLockFreeUpdateRunning());

    LambdaBroadcaster<int> withoutUpdater;
    withoutUpdater.enableLockFreeUpdate (nullptr);
    withoutUpdater.addListener (r, record, false);
    withoutUpdater.sendMessage (juce::sendNotificationAsync, 4);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return r.values.size() == 2; }));
}

// A broadcaster of a script's dialog is made and deleted on the script's thread while the message
// thread ticks its lock-free updater: the tick finds it whole or not at all.
TEST (LambdaBroadcaster, BroadcastersDeletedOnAWorkerWhileTheTimerDeliversLeaveTheLastingOnesValue)
{
    PooledUIUpdater updater;
    Receiver passingValues, lastingValues;
    LambdaBroadcaster<int> lasting;
    lasting.enableLockFreeUpdate (&updater);
    lasting.addListener (lastingValues, record, false);
    std::atomic<bool> done { false };

    std::thread worker ([&] {
        for (int i = 0; i < 200; ++i)
        {
            auto passing = std::make_unique<LambdaBroadcaster<int>>();
            passing->enableLockFreeUpdate (&updater);
            passing->addListener (passingValues, record, false);

            // The start is carried out on the message thread, which ticks all along.
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            while (! passing->isLockFreeUpdateRunning() && juce::Time::getMillisecondCounter() < end)
                std::this_thread::yield();

            passing->sendMessage (juce::sendNotificationAsync, i);
            std::this_thread::yield();
        }

        lasting.sendMessage (juce::sendNotificationAsync, 7);
        done = true;
    });

    EXPECT_TRUE (runMessageLoopUntil (
        [&] {
            updater.timerCallback();
            return done.load() && ! lastingValues.values.empty();
        },
        20000));
    worker.join();

    EXPECT_EQ (lastingValues.values, std::vector<int> { 7 });

    for (auto v : passingValues.values)
        EXPECT_TRUE (v >= 0 && v < 200) << v;
}

TEST (LambdaBroadcaster, CopyModeLetsListenersRemoveOthers)
{
    LambdaBroadcaster<int> b;
    b.setDeliverToCopy (true);
    Receiver second;
    struct Remover
    {
        JUCE_DECLARE_WEAK_REFERENCEABLE (Remover)
    } remover;

    b.addListener (
        remover, [&] (Remover&, int) { b.removeListener (second); }, false);
    b.addListener (second, record, false);

    b.sendMessage (juce::sendNotificationSync, 1);
    EXPECT_EQ (b.getNumListeners(), 1);
    b.sendMessage (juce::sendNotificationSync, 2);
    EXPECT_LE (second.values.size(), 1u);
}

// A listener that lets another listener's owner go and sends again from inside its call (a view
// rebuilt on the change that tells the others): the inner send finds the dead item while the
// outer one walks the list in place. It skips it, the walks go on, and the item goes at a later
// send. Beside it, the same nested send with every owner alive.
TEST (LambdaBroadcaster, ANestedSendAfterAnOwnerWentInsideACallReachesTheOthers)
{
    for (const bool letOneGo : { false, true })
    {
        SCOPED_TRACE (letOneGo ? "one owner let go of" : "every owner kept");
        LambdaBroadcaster<int> b;
        Receiver sender, last;
        auto doomed = std::make_unique<Receiver>();

        b.addListener (
            sender,
            [&] (Receiver& r, int v) {
                record (r, v);

                if (v != 1)
                    return;

                if (letOneGo)
                    doomed.reset();

                EXPECT_EQ (b.getNumListeners(), 3);
                b.sendMessage (juce::sendNotificationSync, 2);
            },
            false);
        b.addListener (*doomed, record, false);
        b.addListener (last, record, false);

        b.sendMessage (juce::sendNotificationSync, 1);

        EXPECT_EQ (sender.values, (std::vector<int> { 1, 2 }));
        EXPECT_EQ (last.values.size(), 2u);

        b.sendMessage (juce::sendNotificationSync, 3);
        EXPECT_EQ (b.getNumListeners(), letOneGo ? 2 : 3);
    }
}

// A listener that sends a newer value from inside its call (a knob's owner holding it to its
// range): the listeners after it are left with the newer value, not the one the outer send began
// with. Beside it, the same sends with nobody sending from inside.
TEST (LambdaBroadcaster, ListenersAfterOneThatSendsFromItsCallAreLeftWithTheNewestValue)
{
    for (const bool copy : { false, true })
        for (const bool sendInside : { false, true })
        {
            SCOPED_TRACE (juce::String (copy ? "to a copy, " : "in place, ") + (sendInside ? "a newer value sent inside" : "nothing sent inside"));
            LambdaBroadcaster<int> b;
            b.setDeliverToCopy (copy);
            Receiver clamping, last;

            b.addListener (
                clamping,
                [&] (Receiver& r, int v) {
                    record (r, v);

                    if (sendInside && v > 5)
                        b.sendMessage (juce::sendNotificationSync, 5);
                },
                false);
            b.addListener (last, record, false);

            b.sendMessage (juce::sendNotificationSync, 9);

            const auto newest = std::get<0> (b.getLastValue());
            EXPECT_EQ (newest, sendInside ? 5 : 9);
            ASSERT_FALSE (last.values.empty());
            EXPECT_EQ (last.values.back(), newest);
        }
}

// A listener that lets its broadcaster go inside its call (a dialog closed by its own message):
// the send ends there, and the listeners after it hear nothing of it. Beside it, the same send
// with the broadcaster kept.
TEST (LambdaBroadcaster, ABroadcasterDeletedByItsOwnListenerEndsTheSend)
{
    enum class Send
    {
        atOnce,
        throughTheMessageThread,
        throughThePooledTick
    };

    for (const auto send : { Send::atOnce, Send::throughTheMessageThread, Send::throughThePooledTick })
        for (const bool copy : { false, true })
            for (const bool letGo : { false, true })
            {
                SCOPED_TRACE (juce::String ((int) send) + (copy ? ", to a copy, " : ", in place, ") + (letGo ? "deleted in the call" : "kept"));
                PooledUIUpdater updater;
                auto b = std::make_unique<LambdaBroadcaster<int>>();
                b->setDeliverToCopy (copy);

                if (send == Send::throughThePooledTick)
                    b->enableLockFreeUpdate (&updater);

                Receiver closing, after;

                b->addListener (
                    closing,
                    [&] (Receiver& r, int v) {
                        record (r, v);

                        if (letGo)
                            b.reset();
                    },
                    false);
                b->addListener (after, record, false);

                b->sendMessage (send == Send::atOnce ? juce::sendNotificationSync : juce::sendNotificationAsync, 1);

                if (send == Send::throughThePooledTick)
                {
                    updater.timerCallback();
                }
                else if (send == Send::throughTheMessageThread)
                {
                    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! closing.values.empty(); }));
                }

                EXPECT_EQ (closing.values, std::vector<int> { 1 });
                EXPECT_EQ (after.values.size(), letGo ? 0u : 1u);
            }
}

namespace
{
// A display's listener that another thread is calling while the message thread removes and deletes it.
struct CalledElsewhere
{
    ~CalledElsewhere() { gone = true; }

    void holdInside()
    {
        inside = true;

        for (int i = 0; i < 5000000 && ! removing.load(); ++i)
            std::this_thread::yield();

        // A removal that does not wait for this call is over within these turns. They stay far
        // inside the removal's two-second limit on a loaded machine: a call still inside past it is
        // left, and its owner deleted under it.
        for (int i = 0; i < 20000 && ! gone.load(); ++i)
            std::this_thread::yield();

        goneWhileInside = gone.load();
        value = 1;
    }

    static inline std::atomic<bool> inside { false }, removing { false }, gone { false };
    static inline bool goneWhileInside = false;
    int value = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CalledElsewhere)
};
} // namespace

// A synchronous send on another thread is inside a listener while the message thread removes the
// listener and deletes its owner: the removal returns only once the call has left.
TEST (LambdaBroadcaster, AListenerRemovedWhileAnotherThreadCallsItIsLeftBeforeTheRemovalReturns)
{
    for (const bool toCopy : { true, false })
    {
        SCOPED_TRACE (toCopy ? "delivered to a copy" : "delivered in place");
        CalledElsewhere::inside = false;
        CalledElsewhere::removing = false;
        CalledElsewhere::gone = false;
        CalledElsewhere::goneWhileInside = false;

        LambdaBroadcaster<int> b;
        b.setDeliverToCopy (toCopy);
        auto* owner = new CalledElsewhere();
        b.addListener (
            *owner, [] (CalledElsewhere& c, int) { c.holdInside(); }, false);

        std::thread sender ([&b] { b.sendMessage (juce::sendNotificationSync, 1); });

        for (int i = 0; i < 5000000 && ! CalledElsewhere::inside.load(); ++i)
            std::this_thread::yield();

        ASSERT_TRUE (CalledElsewhere::inside.load()) << "the send never reached the listener";
        CalledElsewhere::removing = true;
        b.removeListener (*owner);
        delete owner;
        sender.join();

        EXPECT_FALSE (CalledElsewhere::goneWhileInside) << "the owner went while the other thread called it";
        EXPECT_EQ (b.getNumListeners(), 0);

        // A fresh listener hears the next send.
        Receiver fresh;
        b.addListener (fresh, record, false);
        std::thread next ([&b] { b.sendMessage (juce::sendNotificationSync, 5); });
        next.join();
        EXPECT_EQ (fresh.values, std::vector<int> { 5 });
    }
}

namespace
{
// Held by a listener's function: notes the thread its item is freed on.
struct FreedOn
{
    explicit FreedOn (std::thread::id* t) : thread (t) {}
    ~FreedOn() { *thread = std::this_thread::get_id(); }
    std::thread::id* thread;
};
} // namespace

// An owner that went without removing itself leaves a dead item: a synchronous send on another
// thread (the audio thread's block-size news) skips it without freeing it; the message thread prunes it.
TEST (LambdaBroadcaster, ASendOnAnotherThreadSkipsAGoneOwnersItemAndLeavesItsFreeingToTheMessageThread)
{
    LambdaBroadcaster<int> b;
    std::thread::id freedOn;
    auto gone = std::make_unique<Receiver>();
    b.addListener (
        *gone, [guard = std::make_shared<FreedOn> (&freedOn)] (Receiver& r, int v) { r.values.push_back (v); }, false);
    Receiver stays;
    b.addListener (stays, record, false);
    gone = nullptr;

    std::thread::id sender;
    std::thread elsewhere ([&] {
        sender = std::this_thread::get_id();
        b.sendMessage (juce::sendNotificationSync, 3);
    });
    elsewhere.join();

    EXPECT_EQ (stays.values, std::vector<int> { 3 });
    EXPECT_NE (freedOn, sender) << "the dead item was freed on the sending thread";

    b.sendMessage (juce::sendNotificationSync, 4);
    EXPECT_EQ (freedOn, std::this_thread::get_id());
    EXPECT_EQ (b.getNumListeners(), 1);
    EXPECT_EQ (stays.values, (std::vector<int> { 3, 4 }));
}

namespace
{
struct Lingering
{
    JUCE_DECLARE_WEAK_REFERENCEABLE (Lingering)
};
} // namespace

// An asynchronous delivery is inside the first of two listeners on the message thread while a
// worker deletes the broadcaster: the call stays until the worker's removal has taken the list,
// then the delivery goes on to the second listener as the broadcaster goes.
TEST (LambdaBroadcaster, ABroadcasterDeletedOnAWorkerWhileTheMessageThreadDeliversIsLeftWhole)
{
    for (const bool toCopy : { true, false })
    {
        SCOPED_TRACE (toCopy ? "delivered to a copy" : "delivered in place");
        auto b = std::make_unique<LambdaBroadcaster<int>>();
        b->setDeliverToCopy (toCopy);
        auto* raw = b.get();
        Lingering first;
        Receiver second;
        std::atomic<bool> inside { false }, deleting { false }, deleted { false };

        b->addListener (
            first,
            [&] (Lingering&, int) {
                inside = true;

                // Delivered to a copy, the removal takes the list, then waits for this call; in
                // place it waits for the whole delivery, so this call only waits for its start.
                for (int i = 0; i < 5000000 && ! deleting.load(); ++i)
                    std::this_thread::yield();

                for (int i = 0; i < 5000000 && toCopy && raw->getNumListeners() > 0; ++i)
                    std::this_thread::yield();
            },
            false);
        b->addListener (second, record, false);
        b->sendMessage (juce::sendNotificationAsync, 1);

        std::thread worker ([&] {
            for (int i = 0; i < 5000000 && ! inside.load(); ++i)
                std::this_thread::yield();

            deleting = true;
            b.reset();
            deleted = true;
        });

        EXPECT_TRUE (runMessageLoopUntil ([&] { return deleted.load(); }, 20000));
        worker.join();
        EXPECT_TRUE (inside.load());
        EXPECT_LE (second.values.size(), 1u);
    }
}

// A worker deletes each broadcaster as the message thread turns to its message: the marker posted
// just before it has run, and the deletion comes after a spin that grows round by round, so some
// land between the framework's pending check and the delivery's start. Each receiver hears its
// round's value once or not at all, and nothing reads a broadcaster that went.
TEST (LambdaBroadcaster, ABroadcasterDeletedOnAWorkerAsItsMessageBeginsToBeDeliveredIsNeverReached)
{
    constexpr int numRounds = 3000;
    std::vector<Receiver> receivers ((size_t) numRounds);
    std::atomic<bool> done { false };

    std::thread worker ([&] {
        for (int round = 0; round < numRounds; ++round)
        {
            auto b = std::make_unique<LambdaBroadcaster<int>>();
            b->addListener (receivers[(size_t) round], record, false);

            auto turned = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([turned] { turned->store (true); });
            b->sendMessage (juce::sendNotificationAsync, round);

            for (int i = 0; i < 50000000 && ! turned->load(); ++i)
                std::this_thread::yield();

            std::atomic<int> spin { 0 };

            while (spin.fetch_add (1, std::memory_order_relaxed) < (round % 200) * 4)
            {
            }

            b.reset();
        }

        done = true;
    });

    const auto ended = runMessageLoopUntil ([&] { return done.load(); }, 120000);
    worker.join();
    runMessageLoopFor (20);
    ASSERT_TRUE (ended);

    for (int round = 0; round < numRounds; ++round)
    {
        const auto& heard = receivers[(size_t) round].values;
        EXPECT_TRUE (heard.empty() || heard == std::vector<int> { round }) << round;
    }
}
