#include "engine/core/tests/RemovalRace.h"
#include "engine/core/updates/CallListedListeners.h"
#include "engine/core/updates/ListenerCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace norvo
{
namespace
{
struct Listener : public test::RemovalWitness
{
    virtual ~Listener() = default;

    void hear()
    {
        witnessCall();
        ++calls;

        if (onCall)
            onCall();
    }

    std::function<void()> onCall;
    std::atomic<int> calls { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
};

// A list that listeners join and leave, the leaving one waiting for the calls inside it.
template <typename Entry>
struct ListOf
{
    void add (Listener& l)
    {
        const juce::ScopedLock sl (lock);
        listeners.add (&l);
    }

    void remove (Listener& l)
    {
        {
            const juce::ScopedLock sl (lock);
            listeners.removeAllInstancesOf (&l);
        }

        calls.waitUntilLeft (&l, "test");
    }

    juce::CriticalSection lock;
    juce::Array<Entry> listeners;
    ListenerCalls calls;
};

// Told outside its lock, as the sample map and the pooled broadcasters tell theirs.
struct Broadcaster : public ListOf<juce::WeakReference<Listener>>
{
    void tell()
    {
        callListenersOutsideLock (
            lock, listeners, calls, [] (Listener& l) { l.hear(); }, [] { return true; });
    }
};

// The same with plain pointers, as a component tells its views.
struct PlainBroadcaster : public ListOf<Listener*>
{
    void tell()
    {
        callListedListeners (lock, listeners, calls, [] (Listener& l) { l.hear(); });
    }
};

struct Removals
{
    int lateCalls = 0;
    int missedByTheOneThatStays = 0;
};

// Two threads tell the list while its first listener, on its first call, removes the next one,
// deletes it and removes itself; a third stays and hears every message.
template <typename B>
Removals removeFromInsideACallOnTwoThreads()
{
    Removals result;
    constexpr int tellsPerThread = 20;

    for (int round = 0; round < 200; ++round)
    {
        B b;
        Listener remover, stays;
        auto victim = std::make_unique<Listener>();
        std::atomic<bool> victimRemoved { false }, acted { false };
        std::atomic<int> lateVictimCalls { 0 };

        victim->onCall = [&] {
            if (victimRemoved.load())
                ++lateVictimCalls;
        };

        remover.onCall = [&] {
            if (acted.exchange (true))
                return;

            b.remove (*victim);
            victimRemoved = true;
            victim.reset();
            b.remove (remover);
            remover.removed = true;
        };

        b.add (remover);
        b.add (*victim);
        b.add (stays);

        const auto tell = [&] {
            for (int i = 0; i < tellsPerThread; ++i)
                b.tell();
        };

        std::thread other (tell);
        tell();
        other.join();

        result.lateCalls += lateVictimCalls.load() + remover.lateCalls.load();
        result.missedByTheOneThatStays += 2 * tellsPerThread - stays.calls.load();
    }

    return result;
}
} // namespace

TEST (ListenerCallsTest, NoCallIsInsideAListenerOnceItsRemovalReturned)
{
    Broadcaster b;
    const auto late = test::countLateCalls<Listener> ([&] { b.tell(); }, [&] (Listener& l) { b.add (l); }, [&] (Listener& l) { b.remove (l); });
    EXPECT_EQ (late, 0);
}
} // namespace norvo

namespace norvo
{
TEST (ListenerCallsTest, AListenerThatRemovesAnotherAndItselfFromInsideItsCallOnTwoThreadsLeavesTheRestWhole)
{
    const std::vector<std::pair<const char*, std::function<Removals()>>> lists {
        { "weak references", &removeFromInsideACallOnTwoThreads<Broadcaster> },
        { "plain pointers", &removeFromInsideACallOnTwoThreads<PlainBroadcaster> },
    };

    for (const auto& [name, run] : lists)
    {
        const auto r = run();
        EXPECT_EQ (r.lateCalls, 0) << name;
        EXPECT_EQ (r.missedByTheOneThatStays, 0) << name;
    }
}
} // namespace norvo
