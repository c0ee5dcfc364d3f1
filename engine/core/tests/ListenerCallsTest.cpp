#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/core/updates/CallListedListeners.h"
#include "engine/core/updates/ListenerCalls.h"
#include "tests/support/CapturedLog.h"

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

namespace norvo
{
namespace
{
// A listener whose call reads its own parts under the engine's script lock; they go with it.
struct LockingListener : public Listener
{
    ~LockingListener() override { gone = true; }

    std::unique_ptr<int> value = std::make_unique<int> (1000);
    static inline std::atomic<bool> gone { false };
};

struct CallUnderTheLock
{
    bool inside = false;
    bool goneWhileInside = true;
    int seen = 0;
};

// A script's thread holds the script lock while it removes and deletes a listener that a call on
// this thread is inside, about to take that lock.
template <typename B>
CallUnderTheLock removeWhileACallWaitsForTheLockHeld (MainController& mc)
{
    B b;
    CallUnderTheLock result;
    std::atomic<bool> held { false }, inside { false };
    LockingListener::gone = false;

    auto* l = new LockingListener;
    l->onCall = [&, l] {
        inside = true;
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        result.seen = *l->value;
        result.goneWhileInside = LockingListener::gone.load();
    };
    b.add (*l);

    std::thread scriptThread ([&, l] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        held = true;

        for (int i = 0; i < 5000000 && ! inside.load(); ++i)
            std::this_thread::yield();

        b.remove (*l);
        delete l;
    });

    for (int i = 0; i < 5000000 && ! held.load(); ++i)
        std::this_thread::yield();

    b.tell();
    scriptThread.join();
    result.inside = inside.load();
    return result;
}
} // namespace

// The removal waits for the call, which goes on under the lock while its holder waits for it, and
// the listener goes after the call: nothing of it is read once it went, and nobody gives up.
TEST (ListenerCallsTest, ACallNeedingTheScriptLockThatItsRemoverHoldsGoesOnUnderItBeforeTheListenerGoes)
{
    const brindle::test::CapturedLog log;
    test::TestController mc;

    const std::vector<std::pair<const char*, std::function<CallUnderTheLock (MainController&)>>> lists {
        { "weak references", &removeWhileACallWaitsForTheLockHeld<Broadcaster> },
        { "plain pointers", &removeWhileACallWaitsForTheLockHeld<PlainBroadcaster> },
    };

    for (const auto& [name, run] : lists)
    {
        SCOPED_TRACE (name);
        const auto r = run (mc);
        EXPECT_TRUE (r.inside) << "the call never reached the listener";
        EXPECT_FALSE (r.goneWhileInside) << "the listener went while its call ran";
        EXPECT_EQ (r.seen, 1000);
    }

    EXPECT_FALSE (mc.getKillStateHandler().currentThreadHoldsLock (LockHelpers::Type::ScriptLock));
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

// A call into a listed listener needs the script lock while another thread holds it without
// removing the listener (taken outside the engine's record, so no holder is known): the call
// waits for the lock and never goes on without it.
TEST (ListenerCallsTest, ACallNeedingTheScriptLockThatAnotherThreadHoldsWaitsForIt)
{
    test::TestController mc;
    Broadcaster b;
    Listener l;
    std::atomic<bool> held { false }, inside { false }, past { false }, released { false };
    bool releasedWhenPast = false;

    l.onCall = [&] {
        inside = true;
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        releasedWhenPast = released.load();
        past = true;
    };
    b.add (l);

    std::thread other ([&] {
        const juce::ScopedLock sl (mc.getScriptLock());
        held = true;

        for (int i = 0; i < 5000000 && ! inside.load(); ++i)
            std::this_thread::yield();

        // A call that goes on without the lock is past it within these turns.
        for (int i = 0; i < 200000 && ! past.load(); ++i)
            std::this_thread::yield();

        released = true;
    });

    for (int i = 0; i < 5000000 && ! held.load(); ++i)
        std::this_thread::yield();

    b.tell();
    other.join();

    EXPECT_TRUE (past.load());
    EXPECT_TRUE (releasedWhenPast) << "the call went on without the lock while another thread held it";
}
} // namespace norvo
