#include "engine/core/updates/AsyncValueTreePropertyListener.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace norvo;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;

namespace
{
struct Client : public UpdateDispatcher::Listener
{
    using Listener::Listener;

    // Some go on another thread: no call may reach a half-destroyed client.
    ~Client() override { stopDispatches(); }

    void handleDispatch() override { ++calls; }

    int calls = 0;
};

// Drives the dispatcher's timer by running the message loop until the client settles.
void tickOnce()
{
    runMessageLoopFor (UpdateDispatcher::intervalMs * 3);
}

struct PropertyRecorder : public AsyncValueTreePropertyListener
{
    using AsyncValueTreePropertyListener::AsyncValueTreePropertyListener;

    void handleCoalescedPropertyChange (juce::ValueTree& tree, const juce::Identifier& id) override
    {
        changes.push_back ({ tree, id });

        if (onChange)
            onChange (tree, id);
    }

    std::vector<std::pair<juce::ValueTree, juce::Identifier>> changes;
    std::function<void (juce::ValueTree&, const juce::Identifier&)> onChange;
};

const juce::Identifier first ("first"), second ("second");

// Asks for the next call during every call it gets, itself or through another thread, while it
// is told to.
struct ReAskingClient : public UpdateDispatcher::Listener
{
    ReAskingClient (UpdateDispatcher* d, bool fromAnotherThread) : Listener (d), viaThread (fromAnotherThread) {}
    ~ReAskingClient() override { stopDispatches(); }

    void handleDispatch() override
    {
        calls.fetch_add (1);

        // A bound, so a tick that takes every request made meanwhile ends.
        if (! askAgain || calls.load() > 50)
            return;

        if (viaThread)
            std::thread ([this] { requestDispatch(); }).join();
        else
            requestDispatch();
    }

    const bool viaThread;
    std::atomic<int> calls { 0 };
    bool askAgain = true;
};
} // namespace

TEST (UpdateDispatcher, RequestsCoalesceAndCancelHoldsUntilTheTick)
{
    UpdateDispatcher d;
    Client c (&d);

    std::thread worker ([&] {
        for (int i = 0; i < 3; ++i)
            c.requestDispatch();
    });
    worker.join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return c.calls == 1; }));
    tickOnce();
    EXPECT_EQ (c.calls, 1);

    c.requestDispatch();
    c.cancelDispatch();
    tickOnce();
    EXPECT_EQ (c.calls, 1);
    EXPECT_FALSE (c.isPending());

    c.requestDispatch();
    c.cancelDispatch();
    c.requestDispatch();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return c.calls == 2; }));
    tickOnce();
    EXPECT_EQ (c.calls, 2);
}

// A request made while the tick runs, by the listener inside its own call or by another
// thread meanwhile, is delivered by the next tick, not this one: a client that asks again during
// every call once kept one tick (and so one pass of the message loop) going for as long as it
// asked. Each tick here delivers one call, and the last request is not lost.
TEST (UpdateDispatcher, RequestsMadeWhileTheTickRunsAreDeliveredByTheNextOne)
{
    struct Case
    {
        const char* who;
        bool fromAnotherThread;
    };

    const Case cases[] = { { "the listener, inside its call", false }, { "another thread, while the call runs", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.who);
        UpdateDispatcher d;
        ReAskingClient client (&d, c.fromAnotherThread);
        client.requestDispatch();

        for (int tick = 1; tick <= 3; ++tick)
        {
            d.dispatchPending();
            EXPECT_EQ (client.calls.load(), tick);
            EXPECT_TRUE (client.isPending());
        }

        client.askAgain = false;
        d.dispatchPending();
        EXPECT_EQ (client.calls.load(), 4);
        d.dispatchPending();
        EXPECT_EQ (client.calls.load(), 4);
        EXPECT_FALSE (client.isPending());
    }
}

// A client whose call lets its dispatcher go (the script's interface rebuilt by a callback): the
// tick ends there, with the requests still waiting behind it dropped uncalled. Beside it, the same
// calls with the dispatcher kept.
TEST (UpdateDispatcher, ADispatcherDeletedInsideACallEndsItsTick)
{
    struct Ending : public UpdateDispatcher::Listener
    {
        Ending (UpdateDispatcher* d, std::unique_ptr<UpdateDispatcher>& h, bool e) : Listener (d), holder (h), endIt (e) {}
        ~Ending() override { stopDispatches(); }

        void handleDispatch() override
        {
            ++calls;

            if (endIt)
                holder.reset();
        }

        std::unique_ptr<UpdateDispatcher>& holder;
        const bool endIt;
        int calls = 0;
    };

    struct Case
    {
        const char* what;
        bool endIt, pooled;
    };

    const Case cases[] = { { "kept", false, false }, { "deleted in the call", true, false }, { "deleted in the call of a pooled tick", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PooledUIUpdater updater;
        auto d = std::make_unique<UpdateDispatcher> (c.pooled ? &updater : nullptr);
        Client before (d.get());
        Ending ending (d.get(), d, c.endIt);
        Client after (d.get());

        before.requestDispatch();
        ending.requestDispatch();
        after.requestDispatch();

        if (c.pooled)
            updater.timerCallback();
        else
            d->dispatchPending();

        EXPECT_EQ (before.calls, 1);
        EXPECT_EQ (ending.calls, 1);
        EXPECT_EQ (after.calls, c.endIt ? 0 : 1);
        EXPECT_EQ (d == nullptr, c.endIt);
    }
}

TEST (UpdateDispatcher, DestroyedListenersAndDispatchersDeliverNothing)
{
    UpdateDispatcher d;
    auto gone = std::make_unique<Client> (&d);
    gone->requestDispatch();
    gone.reset();

    std::vector<std::unique_ptr<Client>> clients;
    {
        auto doomed = std::make_unique<UpdateDispatcher>();
        for (int i = 0; i < 10; ++i)
        {
            clients.push_back (std::make_unique<Client> (doomed.get()));
            clients.back()->requestDispatch();
        }
    }

    tickOnce();
    for (auto& c : clients)
    {
        EXPECT_EQ (c->calls, 0);
        EXPECT_EQ (c->getDispatcher(), nullptr);
    }
}

TEST (AsyncValueTreePropertyListener, ChangesOfOnePairCoalesceInFirstSeenOrder)
{
    UpdateDispatcher d;
    juce::ValueTree tree ("root"), child ("child");
    tree.appendChild (child, nullptr);
    PropertyRecorder r (tree, &d);

    for (int i = 0; i < 5; ++i)
        tree.setProperty (first, i, nullptr);

    tree.setProperty (second, 1, nullptr);
    tree.setProperty (first, 10, nullptr);
    child.setProperty (first, 1, nullptr);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! r.changes.empty(); }));
    ASSERT_EQ (r.changes.size(), 3u);
    EXPECT_EQ (r.changes[0], std::make_pair (tree, first));
    EXPECT_EQ (r.changes[1], std::make_pair (tree, second));
    EXPECT_EQ (r.changes[2], std::make_pair (child, first));
}

// A change made while the owner is handed the pending changes, inside its call or by another
// thread meanwhile, arrives at the next hand-over: a writer that changes the tree during every
// call once kept one hand-over going for as long as it wrote. The value written last arrives.
TEST (AsyncValueTreePropertyListener, ChangesMadeDuringTheHandOverArriveAtTheNextOne)
{
    struct Case
    {
        const char* who;
        bool fromAnotherThread;
    };

    const Case cases[] = { { "the owner, inside its call", false }, { "another thread, while the call runs", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.who);
        UpdateDispatcher d;
        juce::ValueTree tree ("root");
        PropertyRecorder r (tree, &d);
        int written = 0;
        bool writing = true;

        r.onChange = [&] (juce::ValueTree& t, const juce::Identifier& id) {
            const auto property = id == first ? second : first;

            // A bound, so a hand-over that takes every change made meanwhile ends.
            if (! writing || written >= 50)
                return;

            ++written;

            if (c.fromAnotherThread)
                std::thread ([&, property] { t.setProperty (property, written, nullptr); }).join();
            else
                t.setProperty (property, written, nullptr);
        };

        tree.setProperty (first, 0, nullptr);

        for (size_t tick = 1; tick <= 3; ++tick)
        {
            d.dispatchPending();
            EXPECT_EQ (r.changes.size(), tick);
            EXPECT_EQ (r.getNumPendingChanges(), 1);
        }

        writing = false;
        d.dispatchPending();
        ASSERT_EQ (r.changes.size(), 4u);
        EXPECT_EQ (r.changes.back().second, second);
        EXPECT_EQ ((int) tree[second], 3);
        EXPECT_EQ (r.getNumPendingChanges(), 0);
    }
}

// An owner let go of inside its own call (a view rebuilt on the change) hears nothing more of the
// changes that waited with it, and its hand-over reads nothing of it after the call. Beside it, the
// same changes without the letting go all arrive.
TEST (AsyncValueTreePropertyListener, AnOwnerDeletedInsideItsCallHearsNoMore)
{
    struct Recorder : public PropertyRecorder
    {
        using PropertyRecorder::PropertyRecorder;
        void handleParentChange() override { onParentChange(); }
        std::function<void()> onParentChange = [] {};
    };

    struct Case
    {
        const char* when;
        bool inPropertyCall, inParentCall;
    };

    const Case cases[] = { { "kept", false, false }, { "deleted in a property call", true, false }, { "deleted in the parent call", false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);
        UpdateDispatcher d;
        juce::ValueTree parent ("parent"), tree ("root");
        auto owner = std::make_unique<Recorder> (tree, &d);
        int calls = 0;

        owner->onChange = [&] (juce::ValueTree&, const juce::Identifier&) {
            ++calls;

            if (c.inPropertyCall)
                owner.reset();
        };

        owner->onParentChange = [&] {
            if (c.inParentCall)
                owner.reset();
        };

        parent.appendChild (tree, nullptr);
        tree.setProperty (first, 1, nullptr);
        tree.setProperty (second, 2, nullptr);
        d.dispatchPending();

        EXPECT_EQ (calls, c.inParentCall ? 0 : (c.inPropertyCall ? 1 : 2));
        EXPECT_EQ (owner == nullptr, c.inPropertyCall || c.inParentCall);
    }
}

TEST (AsyncValueTreePropertyListener, WithoutADispatcherNothingPilesUp)
{
    juce::ValueTree tree ("root");
    PropertyRecorder r (tree, nullptr);

    for (int i = 0; i < 100; ++i)
        tree.setProperty (juce::Identifier ("p" + juce::String (i)), i, nullptr);

    EXPECT_EQ (r.getNumPendingChanges(), 0);
}

TEST (DelayedFunctionCaller, RunsOnceAndDeletesItself)
{
    int calls = 0;
    new DelayedFunctionCaller ([&] { ++calls; }, 10);
    new DelayedFunctionCaller ({}, 10);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return calls == 1; }));
    runMessageLoopFor (30);
    EXPECT_EQ (calls, 1);
}

namespace
{
// Counted by reference with its notifier as a member, as a script component is.
struct CountedOwner : public juce::ReferenceCountedObject
{
    struct Notifier : public UpdateDispatcher::Listener
    {
        Notifier (CountedOwner& o, UpdateDispatcher* d) : Listener (d), owner (o) {}
        juce::ReferenceCountedObject* getOwnerToKeep() override { return &owner; }

        void handleDispatch() override
        {
            owner.delivered += owner.value;
            owner.heard = true;
        }

        CountedOwner& owner;
    };

    CountedOwner (UpdateDispatcher& d, int v, int& sum, std::atomic<int>& ends) : value (v), delivered (sum), destroyed (ends), notifier (*this, &d) {}
    ~CountedOwner() override { destroyed.fetch_add (1); }

    const int value;
    int& delivered;
    std::atomic<int>& destroyed;
    std::atomic<bool> heard { false };
    Notifier notifier;
};
} // namespace

// A script's builder lets go of components on its own thread while the message thread's tick
// calls their notifiers: one still held hears its value, one let go of at once may or may not,
// and every one goes whole.
TEST (UpdateDispatcher, OwnersLetGoOfOnAnotherThreadWhileTheTickRunsGoWhole)
{
    constexpr int repeats = 2000;
    UpdateDispatcher d;
    int delivered = 0;
    std::atomic<int> destroyed { 0 }, heldAndHeard { 0 };
    std::atomic<bool> done { false };
    int heldSum = 0, totalSum = 0;

    std::thread builder ([&] {
        for (int i = 1; i <= repeats; ++i)
        {
            juce::ReferenceCountedObjectPtr<CountedOwner> owner (new CountedOwner (d, i, delivered, destroyed));
            owner->notifier.requestDispatch();
            totalSum += i;

            if (i % 2 == 0)
                continue;

            heldSum += i;
            const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds (30);

            while (! owner->heard.load() && std::chrono::steady_clock::now() < ceiling)
                std::this_thread::yield();

            if (owner->heard.load())
                heldAndHeard.fetch_add (1);
        }

        done = true;
    });

    while (! done.load())
        d.dispatchPending();

    builder.join();
    d.dispatchPending();

    EXPECT_EQ (heldAndHeard.load(), repeats / 2);
    EXPECT_GE (delivered, heldSum);
    EXPECT_LE (delivered, totalSum);
    EXPECT_EQ (destroyed.load(), repeats);
}

// Listeners with no owner to keep, destroyed on another thread while the tick runs: none is
// read after it went, and one that stays hears every request made meanwhile.
TEST (UpdateDispatcher, ListenersDestroyedOnAnotherThreadWhileTheTickRunsAreNotRead)
{
    UpdateDispatcher d;
    Client stays (&d);
    std::atomic<bool> done { false };
    std::atomic<int> requests { 0 };

    std::thread other ([&] {
        for (int i = 0; i < 2000; ++i)
        {
            auto doomed = std::make_unique<Client> (&d);
            doomed->requestDispatch();

            if (i % 100 == 0 && ! stays.isPending())
            {
                stays.requestDispatch();
                requests.fetch_add (1);
            }
        }

        done = true;
    });

    while (! done.load())
        d.dispatchPending();

    other.join();
    d.dispatchPending();

    EXPECT_GE (requests.load(), 1);
    EXPECT_EQ (stays.calls, requests.load());
    EXPECT_FALSE (stays.isPending());
}

// An interface content (and its dispatcher) goes on the script's thread while a loading thread
// writes its controls' values: a request or a property change made meanwhile finds the
// dispatcher whole or gone, with its own timer or the pooled one, and a listener of a dispatcher
// that went neither asks nor gathers any more. A fresh dispatcher still hears a request from
// another thread.
TEST (UpdateDispatcher, ListenersAskingWhileTheirDispatcherGoesOnAnotherThreadFindItWholeOrGone)
{
    PooledUIUpdater updater;
    juce::ValueTree tree ("root");

    for (const bool pooled : { false, true })
    {
        for (int i = 0; i < 300; ++i)
        {
            auto d = std::make_unique<UpdateDispatcher> (pooled ? &updater : nullptr);
            Client c (d.get());
            PropertyRecorder r ({}, d.get());
            std::atomic<bool> go { false };

            std::thread writer ([&] {
                while (! go.load())
                    std::this_thread::yield();

                c.requestDispatch();
                r.propertyChanged (tree, first);
            });

            go = true;
            std::thread deleter ([&] { d.reset(); });
            writer.join();
            deleter.join();

            EXPECT_EQ (c.getDispatcher(), nullptr);
            r.propertyChanged (tree, second);
            EXPECT_EQ (r.getNumPendingChanges(), 0) << "pooled " << pooled << ", run " << i;

            if (HasFailure())
                return;
        }
    }

    UpdateDispatcher fresh (&updater);
    Client heard (&fresh);
    std::thread ([&] { heard.requestDispatch(); }).join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return heard.calls == 1; }));
    EXPECT_EQ (heard.calls, 1);
}
