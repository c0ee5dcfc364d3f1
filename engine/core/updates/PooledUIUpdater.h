#pragma once

#include "engine/core/dispatch/ListedWalk.h"
#include "engine/core/threading/MultithreadedQueue.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/updates/SuspendableTimer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
class Component;
}

namespace norvo
{
/** One suspendable 30 ms timer per instance that ticks every registered SimpleTimer client that is
    awake and then delivers every pending Broadcaster message. All registrations are weak, so
    clients, broadcasters and listeners may go away at any time. While it follows a display and no
    client is awake and nothing waits for delivery, it rests: it ticks no more and its timer stops
    until a client wakes or a message is sent. */
class PooledUIUpdater : public SuspendableTimer
{
    struct Anchor;

public:
    /** A client's link to its updater. Another thread may delete the updater, or set the link
        anew, while the audio thread goes through it: each use marks itself on the link and on
        the updater's anchor, and the setter and the updater's teardown wait until the uses in
        flight have left. A use allocates nothing and takes no lock. */
    class Link
    {
    public:
        explicit Link (PooledUIUpdater* updater = nullptr);
        ~Link();

        Link (const Link&) = delete;
        Link& operator= (const Link&) = delete;

        // Any thread but the audio thread: waits for the uses in flight through the old updater.
        void set (PooledUIUpdater* updater);

        // Any thread; the updater may go as soon as this returns, so only its owner's thread
        // may use what it gives.
        PooledUIUpdater* get() const noexcept;

        // While it lives, the updater it found stays alive.
        class Use
        {
        public:
            explicit Use (const Link& link) noexcept;
            ~Use();

            Use (const Use&) = delete;
            Use& operator= (const Use&) = delete;

            PooledUIUpdater* get() const noexcept { return updater; }

        private:
            const Link& link;
            Anchor* anchor = nullptr;
            PooledUIUpdater* updater = nullptr;
        };

    private:
        std::atomic<Anchor*> anchor { nullptr };
        mutable std::atomic<int> uses { 0 };
    };

    /** A client that the pooled timer ticks on the message thread while it is started. */
    class SimpleTimer
    {
    public:
        SimpleTimer (PooledUIUpdater* updater, bool shouldStart = true);
        virtual ~SimpleTimer();

        SimpleTimer (const SimpleTimer&) = delete;
        SimpleTimer& operator= (const SimpleTimer&) = delete;

        // Any thread. Off the message thread the request is carried out there later.
        void startOrStop (bool shouldStart);

        /** Any thread: stops at once, drops the starts and stops still on their way and returns
            once no tick on another thread is inside this client (without giving up, as
            ListenerCalls says). A client that may go off the message thread calls it first in
            its own destructor: the base's destructor runs only after the client's parts went. */
        void leave();
        void start() { startOrStop (true); }
        void stop() { startOrStop (false); }

        // The last start or stop request that was carried out.
        bool isTimerRunning() const noexcept { return running.load(); }

        /** Any thread, the audio thread too: allocates nothing and takes no lock. A started client
            that has work says so here; it is ticked from the next tick on, and a resting updater
            ticks again at its display's next refresh. Starting wakes a client too. */
        void wake() noexcept;

        /** Message thread. The client has no work until it wakes: the ticks skip it. A client
            sleeps before it looks for work in its tick, so a wake made meanwhile is kept. */
        void sleep() noexcept { awake.store (false); }

        bool isAwake() const noexcept { return awake.load(); }

        virtual void timerCallback() = 0;

    private:
        friend class PooledUIUpdater;
        static void carryOut (const juce::WeakReference<SimpleTimer>& client, bool shouldStart);

        std::atomic<bool> running { false };
        std::atomic<bool> awake { true };
        Link updater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleTimer)
    };

    class Broadcaster;

    /** A broadcaster's side that its listeners hold: a listener that goes on another thread than
        its broadcaster's end reaches the broadcaster through it, or learns that it went. */
    struct Listing : juce::ReferenceCountedObject
    {
        // Held while a listener leaves and while the broadcaster takes its listeners out; taken
        // before the broadcaster's list lock.
        std::mutex ending;
        Broadcaster* owner = nullptr;
        // Outlives the broadcaster while a listener waits in it.
        ListenerCalls calls;
    };

    /** Hears a Broadcaster's messages at the next tick, on the message thread. */
    class Listener
    {
    public:
        Listener() = default;
        virtual ~Listener();

        Listener (const Listener&) = delete;
        Listener& operator= (const Listener&) = delete;

        virtual void receivePooledUpdate (Broadcaster* b) = 0;

    protected:
        /** Leaves every broadcaster still listing it, under that broadcaster's lock, and waits for
            a call inside it on another thread, so a broadcaster's end on another thread never reads
            a weak reference this listener clears. A class built on it calls this first in its
            destructor, before its weak references are cleared. Safe to call twice. */
        void leaveAllBroadcasters();

    private:
        friend class Broadcaster;

        std::mutex listingsLock;
        std::vector<juce::ReferenceCountedObjectPtr<Listing>> listings;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Sends change messages that the pooled timer delivers to its listeners at the next tick;
        sends before a tick give one delivery. */
    class Broadcaster
    {
    public:
        Broadcaster();
        virtual ~Broadcaster();

        Broadcaster (const Broadcaster&) = delete;
        Broadcaster& operator= (const Broadcaster&) = delete;

        void setPooledUpdater (PooledUIUpdater* updaterToUse);
        PooledUIUpdater* getPooledUpdater() const noexcept { return updater.get(); }

        // Audio thread. Any thread: a flag test, and a queue push when not pending.
        void sendPooledChangeMessage();

        void addPooledChangeListener (Listener* l);
        void removePooledChangeListener (Listener* l);

        bool isPending() const noexcept { return pending.load(); }

    protected:
        /** Takes every pooled listener out and waits for a call inside one on another thread, as
            removals do: none is told from now on. A class built on this calls it (or a base's
            stop that does) first in its destructor, as a listener may read its parts. */
        void removeAllPooledChangeListeners();

        /** The same, for a class with lists of its own: takeOthers runs under the list lock and
            adds the listeners it took out of them. Listeners going on other threads leave before
            it or not at all. */
        void removeAllPooledChangeListeners (const std::function<void (std::vector<Listener*>&)>& takeOthers);

        // Under the list lock: a listener that goes leaves the class's own lists too.
        virtual void forgetListener (Listener*) {}
        // Under the list lock: whether one of the class's own lists still has it.
        virtual bool stillLists (const Listener*) const { return false; }

        // Guards the listener lists; never held while a listener is called, so a callback's own
        // locks never order after it.
        juce::CriticalSection listenerLock;

        /** Held by a delivery while it calls: a listener that deletes this broadcaster inside its
            call still leaves the record, which the ends of the listeners wait in. */
        juce::ReferenceCountedObjectPtr<Listing> keepCallRecord() const noexcept { return listing; }

    private:
        const juce::ReferenceCountedObjectPtr<Listing> listing;

    protected:
        // The calls into listeners, which a removal waits for.
        ListenerCalls& listenerCalls;

    private:
        friend class PooledUIUpdater;
        void deliverPooled();

        std::atomic<bool> pending { false };
        juce::Array<juce::WeakReference<Listener>> pooledListeners;
        Link updater;
        // Tells a queued send of this broadcaster from one of another made at its address later.
        const juce::uint64 pooledSendNumber;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
    };

    PooledUIUpdater();
    ~PooledUIUpdater() override;

    // Message thread: ticks the clients, then delivers the broadcasters.
    void timerCallback() override;

    /** Message thread. While a shown editor is followed, its display's refreshes drive the ticks,
        at least about intervalMs apart, so an open editor wakes the message thread for one clock
        instead of two; the timer then only stands by, for a display that stops refreshing. */
    void followDisplayOf (juce::Component& shown);

    // Message thread: gives the ticks back to the timer if this component is the one followed.
    void stopFollowingDisplayOf (juce::Component& shown);

    bool isFollowingADisplay() const noexcept { return displayFollower != nullptr; }

    // Message thread: true while no client is awake and nothing waits, so no tick runs.
    bool isResting() const noexcept { return SuspendableTimer::isResting(); }

    // The ticks run so far, for telling an idle updater from a busy one.
    juce::uint64 getNumTicks() const noexcept { return numTicks; }

    static constexpr int intervalMs = 30;
    static constexpr int standbyIntervalMs = 250;
    static constexpr size_t queueCapacity = 8192;

private:
    struct DisplayFollower;

    // A queued send names its broadcaster by address and number: the broadcaster may be deleted
    // on another thread before the tick, which finds it only under the live registry's lock.
    struct Queued
    {
        Broadcaster* broadcaster = nullptr;
        juce::uint64 number = 0;
    };

    bool enqueue (Broadcaster& b);
    void tick();
    void tickFromDisplay();

    // Any thread: asks a resting updater to tick again.
    void requestTick() noexcept;
    bool hasWork();
    void restIfIdle();

    std::unique_ptr<DisplayFollower> displayFollower;
    juce::uint32 lastTickMs = 0;
    juce::uint64 numTicks = 0;
    std::atomic<bool> tickRequested { false };

    // The thread the last tick ran on. The audio thread's wakes compare with it: the framework's
    // own question which thread is the message thread takes a mutex.
    std::atomic<juce::Thread::ThreadID> tickThread { nullptr };

    // A client leaves the list under the write lock before it goes, and waits for a tick inside
    // it on another thread (the walk's calls, dispatch::waitUntilNoWalkIsInside).
    juce::ReadWriteLock clientLock;
    std::vector<dispatch::Listed<SimpleTimer>> clients;

    // Pooled sends come from the audio, scripting and message threads at once, so the queue
    // takes pushes from many producers.
    MultithreadedQueue<Queued> broadcasterQueue { queueCapacity };

    // Shared with the links; torn down first, so no use goes on past the destructor's start.
    Anchor* const linkAnchor;
};
} // namespace norvo
