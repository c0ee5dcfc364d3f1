#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace norvo
{
/** The calls a broadcaster makes into its listeners outside its list lock. A call is entered
    under the list lock, right after the check that the listener is still listed; a removal,
    once the listener left the list, waits until no call on another thread is inside it, so the
    listener may be deleted as soon as the removal returns. A call on the remover's own thread is
    the remover itself and is not waited for; one still inside after two seconds is logged and
    waited for on. A call that needs an engine lock its remover holds goes on under it (see
    LockHelpers). Never the audio thread. */
class ListenerCalls
{
public:
    class Call
    {
    public:
        // Under the broadcaster's list lock: enters only when the listener is listed.
        Call (ListenerCalls& calls, const void* listener, bool isListed);
        ~Call();

        bool entered() const noexcept { return owner != nullptr; }

        // For a call whose record went with its owner: ends without touching it.
        void abandon() noexcept { owner = nullptr; }

        static bool isInsideOne() noexcept { return innermost != nullptr; }

        // Whether the thread given removes the listener of a call this thread is inside: it
        // waits for that call then.
        static bool removedBy (std::thread::id remover) noexcept;

    private:
        friend class ListenerCalls;

        ListenerCalls* owner = nullptr;
        const void* listener;
        const std::thread::id thread = std::this_thread::get_id();
        std::atomic<std::thread::id> remover {};
        const Call* outer = nullptr;

        // The calls this thread is inside, innermost first.
        static inline thread_local const Call* innermost = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Call)
    };

    // After the listener left the list, outside the list lock. The text names the broadcaster in
    // the log line of a wait that lasts.
    void waitUntilLeft (const void* listener, const char* broadcaster);

    // Frees the record's room while no call is inside (as a library unloads).
    void giveBackRoom();

private:
    std::mutex lock;
    std::condition_variable callEnded;
    std::vector<Call*> calls;
};

/** A walk of an owner's listeners under way on this thread. A call may let the owner go (the last
    hold on it dropped, a view rebuilt): the owner's destructor calls ownerGoes, and the walk then
    reads nothing more of it. Any thread; allocates nothing. */
class OwnerWalk
{
public:
    explicit OwnerWalk (const void* o) noexcept : owner (o), outer (innermost) { innermost = this; }
    ~OwnerWalk() { innermost = outer; }

    OwnerWalk (const OwnerWalk&) = delete;
    OwnerWalk& operator= (const OwnerWalk&) = delete;

    bool ownerWent() const noexcept { return went; }

    // From the owner's destructor: ends every walk of it on this thread.
    static void ownerGoes (const void* o) noexcept
    {
        for (auto* w = innermost; w != nullptr; w = w->outer)
            if (w->owner == o)
                w->went = true;
    }

private:
    const void* const owner;
    bool went = false;
    OwnerWalk* const outer;
    static inline thread_local OwnerWalk* innermost = nullptr;
};

// Whether a list's record of calls goes with the list's owner, or the caller keeps it alive for
// the calls: a call that deleted the owner then still leaves the record, where a listener's end
// elsewhere may wait for it.
enum class CallRecord
{
    goesWithOwner,
    keptByCaller
};

/** The loop every list told outside its lock goes through. `listed` holds plain pointers, read
    under the list's lock (from weak references there, as a listener leaves the list under it
    before it goes); `underLock (f)` runs f under that lock, where `isListed (l)` checks that l is
    still listed when its turn comes and the call is recorded in `calls`. So a listener removed
    meanwhile (by another thread, or by an earlier call or itself) is skipped or waited for by its
    remover, and is never reached through a reference read outside the lock. Returns early once
    `ownerIsAlive` says a call deleted the owner of the list, the lock and the record, and after
    the first call with firstOnly. */
template <typename Listed, typename UnderLock, typename IsListed, typename Call, typename Alive>
void callEachStillListed (const Listed& listed, UnderLock&& underLock, IsListed&& isListed, ListenerCalls& calls, Call&& call,
                          Alive&& ownerIsAlive, bool firstOnly = false, CallRecord record = CallRecord::goesWithOwner)
{
    for (auto* l : listed)
    {
        std::optional<ListenerCalls::Call> inside;
        underLock ([&] { inside.emplace (calls, l, isListed (l)); });

        if (! inside->entered())
            continue;

        call (*l);

        if (! ownerIsAlive())
        {
            // A call that deleted the owner deleted the record with it, unless the caller keeps it.
            if (record == CallRecord::goesWithOwner)
                inside->abandon();

            return;
        }

        if (firstOnly)
            return;
    }
}

/** Takes every listener out of `listeners` under `lock` and gives those still there, for the
    waits of their removals (ListenerCalls::waitUntilLeft) outside the lock. */
template <typename ListenerType>
std::vector<ListenerType*> takeAllListed (juce::CriticalSection& lock, juce::Array<juce::WeakReference<ListenerType>>& listeners)
{
    std::vector<ListenerType*> taken;
    const juce::ScopedLock sl (lock);

    for (auto& ref : listeners)
        if (auto* l = ref.get())
            taken.push_back (l);

    listeners.clear();
    return taken;
}

/** Calls `call` for each listener of `listeners` that is still among them when its turn comes,
    without holding `lock` while it runs: a listener that takes a lock of its own then never orders
    it after this one (a thread holding that lock may be adding a listener), and listeners may add
    or remove listeners. Returns early once `ownerIsAlive` says a call deleted the owner of the
    list, the lock and the record. */
template <typename ListenerType, typename Call, typename Alive>
void callListenersOutsideLock (juce::CriticalSection& lock, const juce::Array<juce::WeakReference<ListenerType>>& listeners,
                               ListenerCalls& calls, Call&& call, Alive&& ownerIsAlive, CallRecord record = CallRecord::goesWithOwner)
{
    std::vector<ListenerType*> listed;

    {
        const juce::ScopedLock sl (lock);
        listed.reserve ((size_t) listeners.size());

        for (auto& ref : listeners)
            if (auto* l = ref.get())
                listed.push_back (l);
    }

    callEachStillListed (
        listed,
        [&lock] (auto&& f) {
            const juce::ScopedLock sl (lock);
            f();
        },
        [&listeners] (ListenerType* l) { return std::any_of (listeners.begin(), listeners.end(), [l] (auto& ref) { return ref.get() == l; }); },
        calls, std::forward<Call> (call), std::forward<Alive> (ownerIsAlive), false, record);
}

} // namespace norvo
