#include "engine/core/tests/RemovalRace.h"
#include "engine/core/updates/ListenerCalls.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
struct Listener : public test::RemovalWitness
{
    virtual ~Listener() = default;
    void hear() { witnessCall(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
};

// A list told outside its lock, as the sample map and the pooled broadcasters tell theirs.
struct Broadcaster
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

    void tell()
    {
        callListenersOutsideLock (
            lock, listeners, calls, [] (Listener& l) { l.hear(); }, [] { return true; });
    }

    juce::CriticalSection lock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls calls;
};
} // namespace

TEST (ListenerCallsTest, NoCallIsInsideAListenerOnceItsRemovalReturned)
{
    Broadcaster b;
    const auto late = test::countLateCalls<Listener> ([&] { b.tell(); }, [&] (Listener& l) { b.add (l); }, [&] (Listener& l) { b.remove (l); });
    EXPECT_EQ (late, 0);
}
} // namespace norvo
