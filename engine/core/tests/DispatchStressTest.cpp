// Several producer threads hammer one broadcaster of each kind while the message thread
// delivers. Sized to finish well under a second; the point is to run it under ThreadSanitizer:
//
//   cmake -S . -B build-tsan -G Ninja -DBRINDLE_TSAN=ON -DBRINDLE_BUILD_BENCHMARKS=OFF
//   ninja -C build-tsan -j8 brindle_engine_core_tests
//   ./build-tsan/engine/core/brindle_engine_core_tests --gtest_filter='DispatchStress*'

#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/UpdateDispatcher.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace norvo;

namespace
{
// Each hammer() run makes 4 x 2000 = 8000 calls to the producer function.
constexpr int numProducers = 4;
constexpr int sendsPerProducer = 2000;

// Starts the producers, keeps the message thread delivering until they are done, then runs
// one more delivery so that nothing stays pending.
template <typename Produce, typename Deliver>
void hammer (Produce&& produce, Deliver&& deliver)
{
    std::atomic<int> finished { 0 };
    std::vector<std::thread> producers;

    // The index is captured by value because the loop changes it while earlier threads run. The
    // references stay valid because the threads are joined before this function returns.
    for (int t = 0; t < numProducers; ++t)
        producers.emplace_back ([&, t] {
            for (int i = 0; i < sendsPerProducer; ++i)
                produce (t, i);

            finished.fetch_add (1);
        });

    // Delivery stays on the calling thread, so the listeners it reaches need no locking of their
    // own.
    while (finished.load() < numProducers)
        deliver();

    for (auto& p : producers)
        p.join();

    // A send can arrive after the last delivery in the loop and before its thread counts itself
    // finished; this call picks it up.
    deliver();
}

// The plain int is enough because the updater's callback is run by hand on the test's thread
// alone.
struct Counter : public PooledUIUpdater::Listener
{
    void receivePooledUpdate (PooledUIUpdater::Broadcaster*) override { ++calls; }
    int calls = 0;
};

struct Owner : public dispatch::SourceOwner, public dispatch::ListenerOwner
{
};

// One module source with its own tree, flushed only by hand.
struct ModuleTree
{
    // Stops the updater's timer so that nothing is delivered between the flushes a test makes
    // itself.
    ModuleTree (const char* id, std::uint16_t numAttributes) : source (handler, owner, dispatch::HashedName (id))
    {
        updater.stopTimer();
        source.setNumAttributes (numAttributes);
    }

    // The order matters twice: each member is built from those above it and destroyed before them,
    // and the tests unpack the struct by position, so moving a member would change what their
    // names refer to.
    PooledUIUpdater updater;
    dispatch::RootObject root { &updater };
    dispatch::library::ProcessorHandler handler { root };
    Owner owner;
    dispatch::library::Processor source;
};
} // namespace

TEST (DispatchStress, PooledBroadcasterTakesSendsFromManyThreads)
{
    PooledUIUpdater updater;
    updater.stopTimer();

    std::vector<std::unique_ptr<PooledUIUpdater::Broadcaster>> broadcasters;
    Counter counter;

    for (int i = 0; i < 8; ++i)
    {
        broadcasters.push_back (std::make_unique<PooledUIUpdater::Broadcaster>());
        broadcasters.back()->setPooledUpdater (&updater);
        broadcasters.back()->addPooledChangeListener (&counter);
    }

    std::atomic<int> sent { 0 };
    hammer (
        [&] (int t, int i) {
            // Neighbouring threads start one broadcaster apart, at 0, 1, 2 and 3, and walk round
            // all eight, so they keep meeting on the same ones.
            broadcasters[(size_t) ((t + i) % 8)]->sendPooledChangeMessage();
            sent.fetch_add (1);
        },
        [&] { updater.timerCallback(); });

    EXPECT_GT (counter.calls, 0);
    // Sends that reach a broadcaster while it is still pending can share one delivery, so fewer
    // calls than sends is fine but more is not.
    EXPECT_LE (counter.calls, sent.load());

    for (auto& b : broadcasters)
        EXPECT_FALSE (b->isPending());
}

TEST (DispatchStress, SlotSenderMarksFromManyThreadsAreAllDelivered)
{
    ModuleTree tree ("stress", 32);
    auto& [updater, root, handler, owner, source] = tree;

    // Sync sends are made on the producer threads, so their bits are gathered atomically. The
    // async bits change only in the flushes on this thread. Attribute 5 sets bit 5, and 32
    // attributes just fill the mask.
    std::atomic<std::uint32_t> seenSync { 0 };
    std::uint32_t seenAsync = 0;
    dispatch::library::ProcessorHandler::AttributeListener syncListener (
        root, owner, [&] (dispatch::library::Processor*, std::uint16_t a) { seenSync.fetch_or (1u << a); });
    dispatch::library::ProcessorHandler::AttributeListener asyncListener (
        root, owner, [&] (dispatch::library::Processor*, std::uint16_t a) { seenAsync |= 1u << a; });

    std::vector<std::uint16_t> all;
    for (std::uint16_t a = 0; a < 32; ++a)
        all.push_back (a);

    source.addAttributeListener (&syncListener, all.data(), (int) all.size(), dispatch::DispatchType::sendNotificationSync);
    source.addAttributeListener (&asyncListener, all.data(), (int) all.size(),
                                 dispatch::DispatchType::sendNotificationAsync);

    hammer (
        [&] (int t, int i) {
            // Thread 1 at i = 30 sends (8 + 30) % 32 = 6. Since 3 and 32 share no factor, 96 sends
            // in a row take a thread through each attribute in both the sync and the async way.
            const auto attribute = (std::uint16_t) ((t * 8 + i) % 32);
            const auto type = (i % 3 == 0) ? dispatch::DispatchType::sendNotificationSync
                                           : dispatch::DispatchType::sendNotificationAsync;
            source.sendAttributeChangeMessage (attribute, type);
        },
        [&] { handler.flush (dispatch::DispatchType::sendNotificationAsync); });

    EXPECT_EQ (seenAsync, 0xFFFFFFFFu);
    EXPECT_EQ (seenSync.load(), 0xFFFFFFFFu);
}

TEST (DispatchStress, UpdateDispatcherAndLambdaBroadcasterTakeRequestsFromManyThreads)
{
    struct Client : public UpdateDispatcher::Listener
    {
        using Listener::Listener;
        void handleDispatch() override { ++calls; }
        int calls = 0;
    };

    struct Receiver
    {
        // Atomic because odd values of i are sent synchronously from the producer threads, while
        // the client above is called from the message loop.
        std::atomic<int> calls { 0 };
        JUCE_DECLARE_WEAK_REFERENCEABLE (Receiver)
    };

    UpdateDispatcher dispatcher;
    Client client (&dispatcher);

    PooledUIUpdater updater;
    updater.stopTimer();
    LambdaBroadcaster<int> broadcaster;
    broadcaster.enableLockFreeUpdate (&updater);
    Receiver receiver;
    broadcaster.addListener (
        receiver, [] (Receiver& r, int) { r.calls.fetch_add (1); }, false);

    hammer (
        [&] (int, int i) {
            client.requestDispatch();
            broadcaster.sendMessage (i % 2 == 0 ? juce::sendNotificationAsync : juce::sendNotificationSync, i);
        },
        [&] {
            // The two receivers are served differently: the broadcaster's async messages need the
            // updater's callback, the dispatcher needs the message loop to run.
            updater.timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        });

    // The client's request may still be waiting in the message loop when hammer() returns, so the
    // loop runs on until it has been handled.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return client.calls > 0; }));
    EXPECT_GT (receiver.calls.load(), 0);
}

// A queue suspended and resumed on another thread while the message thread flushes it: a change
// marked before the flush arrives in that flush or in the next one, never in neither. Each round
// marks one change, so the listener is told once per round.
TEST (DispatchStress, AChangeFlushedWhileAnotherThreadSuspendsItsQueueIsKeptForTheNextFlush)
{
    // The first pass leaves the queue alone and serves as the baseline for the second.
    for (const bool suspending : { false, true })
    {
        SCOPED_TRACE (suspending ? "suspended meanwhile" : "left running");
        ModuleTree tree ("suspended", 1);
        auto& [updater, root, handler, owner, source] = tree;

        int calls = 0;
        dispatch::library::ProcessorHandler::AttributeListener listener (root, owner, [&] (dispatch::library::Processor*, std::uint16_t) { ++calls; });
        const std::uint16_t attribute = 0;
        source.addAttributeListener (&listener, &attribute, 1, dispatch::DispatchType::sendNotificationAsync);

        auto& sender = *source.getSlotSender (3);
        auto& queue = sender.getListenerQueue (dispatch::DispatchType::sendNotificationAsync);

        constexpr int rounds = 20000;
        // These two counters keep the threads in step: the test raises the first to open a round,
        // the other thread raises the second once it is through with its part.
        std::atomic<int> started { 0 }, suspended { 0 };

        std::thread suspender ([&] {
            for (int r = 1; r <= rounds; ++r)
            {
                while (started.load() < r)
                    std::this_thread::yield();

                if (suspending)
                {
                    // Meant to overlap with the first flush of the round. The queue is running
                    // again before the round is reported as done, so the second flush never finds
                    // it suspended.
                    queue.setState (dispatch::State::Suspended);
                    queue.setState (dispatch::State::Running);
                }

                suspended.store (r);
            }
        });

        int lostRounds = 0;

        for (int r = 1; r <= rounds; ++r)
        {
            const auto before = calls;
            // The change is marked before the round opens, so the suspension can collide with its
            // delivery but not with the marking.
            source.sendAttributeChangeMessage (attribute, dispatch::DispatchType::sendNotificationAsync);
            started.store (r);
            sender.flush (dispatch::DispatchType::sendNotificationAsync);

            while (suspended.load() < r)
                std::this_thread::yield();

            // Delivers the change if the first flush met a suspended queue; otherwise there is
            // nothing left to deliver.
            sender.flush (dispatch::DispatchType::sendNotificationAsync);
            lostRounds += calls == before ? 1 : 0;
        }

        suspender.join();
        EXPECT_EQ (lostRounds, 0);
        // Lost rounds alone would not reveal a change delivered by both flushes; the exact total
        // does.
        EXPECT_EQ (calls, rounds);
    }
}
