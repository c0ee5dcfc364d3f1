#include "engine/core/updates/PooledUIUpdater.h"

#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/util/ThreadChecks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace norvo
{
namespace
{
// The ticks under way, by updater: an updater whose owner goes on another thread than the
// message thread waits here for a tick inside it, and lets no later tick in. A timer stopped
// from that thread does not wait for its callback.
struct TickGate
{
    std::mutex lock;
    std::condition_variable ended;
    // The thread of the ticks inside an updater and how deep they are nested there.
    std::unordered_map<const void*, std::pair<std::thread::id, int>> inside;
    std::vector<const void*> left;
};

TickGate& tickGate()
{
    static TickGate gate;
    return gate;
}

// A tick of one updater: entered unless the updater went.
class ScopedTick
{
public:
    explicit ScopedTick (const void* u) : updater (u)
    {
        auto& g = tickGate();
        const std::lock_guard<std::mutex> sl (g.lock);
        entered = std::find (g.left.begin(), g.left.end(), u) == g.left.end();

        if (entered)
        {
            auto& [thread, depth] = g.inside[u];
            thread = std::this_thread::get_id();
            ++depth;
        }
    }

    ~ScopedTick()
    {
        if (! entered)
            return;

        auto& g = tickGate();

        {
            const std::lock_guard<std::mutex> sl (g.lock);

            if (--g.inside[updater].second == 0)
                g.inside.erase (updater);
        }

        g.ended.notify_all();
    }

    ScopedTick (const ScopedTick&) = delete;
    ScopedTick& operator= (const ScopedTick&) = delete;

    bool entered = false;

private:
    const void* const updater;
};

// Lets no later tick into the updater and waits for one inside it on another thread.
void leaveTicks (const void* u)
{
    auto& g = tickGate();
    std::unique_lock<std::mutex> sl (g.lock);
    g.left.push_back (u);
    g.ended.wait (sl, [&] {
        const auto i = g.inside.find (u);
        return i == g.inside.end() || i->second.first == std::this_thread::get_id();
    });
}

// A new updater at the address of one that went is ticked again.
void joinTicks (const void* u)
{
    auto& g = tickGate();
    const std::lock_guard<std::mutex> sl (g.lock);
    g.left.erase (std::remove (g.left.begin(), g.left.end(), u), g.left.end());
}

// Waits out a few atomic steps on another thread: the uses waited for hold no lock and call
// nothing that waits, but for a client leaving (bounded by ListenerCalls).
template <typename Done>
void waitBriefly (Done&& done)
{
    for (int spins = 0; ! done(); ++spins)
    {
        if (spins < 64)
            std::this_thread::yield();
        else
            juce::Thread::sleep (1);
    }
}

// The objects alive, each with a number of its own. What another thread posted or queued for
// one of them finds it here under the lock, never through a weak reference: the object may be
// deleted on that thread while the message thread reads one, and an address may be taken again.
struct LiveRegistry
{
    juce::uint64 add (const void* object)
    {
        const juce::ScopedLock sl (lock);
        return numbers[object] = ++lastNumber;
    }

    bool isAlive (const void* object, juce::uint64 number) const
    {
        const auto found = numbers.find (object);
        return found != numbers.end() && found->second == number;
    }

    juce::CriticalSection lock;
    std::unordered_map<const void*, juce::uint64> numbers;
    juce::uint64 lastNumber = 0;
    // The deliveries inside the objects, which an object going on another thread waits for.
    ListenerCalls calls;
};

LiveRegistry& liveTimers()
{
    static LiveRegistry timers;
    return timers;
}

LiveRegistry& liveBroadcasters()
{
    static LiveRegistry broadcasters;
    return broadcasters;
}
} // namespace

struct PooledUIUpdater::Anchor
{
    explicit Anchor (PooledUIUpdater& u) : target (&u) {}

    void retain() noexcept { refs.fetch_add (1); }

    void release() noexcept
    {
        if (refs.fetch_sub (1) == 1)
            delete this;
    }

    std::atomic<PooledUIUpdater*> target;
    std::atomic<int> uses { 0 };
    std::atomic<int> refs { 1 };
};

PooledUIUpdater::Link::Link (PooledUIUpdater* u)
{
    set (u);
}

PooledUIUpdater::Link::~Link()
{
    set (nullptr);
}

void PooledUIUpdater::Link::set (PooledUIUpdater* u)
{
    auto* next = u != nullptr ? u->linkAnchor : nullptr;

    if (next != nullptr)
        next->retain();

    // A use counts itself before it reads the anchor, so once none is counted here, none holds
    // the old one.
    auto* old = anchor.exchange (next);
    waitBriefly ([this] { return uses.load() == 0; });

    if (old != nullptr)
        old->release();
}

PooledUIUpdater* PooledUIUpdater::Link::get() const noexcept
{
    const Use use (*this);
    return use.get();
}

PooledUIUpdater::Link::Use::Use (const Link& l) noexcept : link (l)
{
    link.uses.fetch_add (1);
    anchor = link.anchor.load();

    if (anchor == nullptr)
        return;

    // Counted before the target is read, so a teardown that cleared the target after this read
    // waits for this use.
    anchor->uses.fetch_add (1);
    updater = anchor->target.load();
}

PooledUIUpdater::Link::Use::~Use()
{
    if (anchor != nullptr)
        anchor->uses.fetch_sub (1);

    link.uses.fetch_sub (1);
}

PooledUIUpdater::PooledUIUpdater() : linkAnchor (new Anchor (*this))
{
    joinTicks (this);
    suspendTimer (false);
    startTimer (intervalMs);
}

struct PooledUIUpdater::DisplayFollower
{
    DisplayFollower (PooledUIUpdater& u, juce::Component& c) : shown (&c), attachment (&c, [&u] { u.tickFromDisplay(); }) {}

    juce::Component::SafePointer<juce::Component> shown;
    juce::VBlankAttachment attachment;
};

PooledUIUpdater::~PooledUIUpdater()
{
    // An owner a host deletes on its own thread stops this updater's timer there, which does not
    // wait for a tick under way on the message thread.
    leaveTicks (this);

    // First of all: a wake or a send on another thread may be inside this updater right now.
    linkAnchor->target.store (nullptr);
    waitBriefly ([this] { return linkAnchor->uses.load() == 0; });
    linkAnchor->release();

    displayFollower.reset();
    broadcasterQueue.processAllElements ({});
    {
        const juce::ScopedWriteLock sl (clientLock);
        clients.clear();
    }
    stopTimer();
}

void PooledUIUpdater::followDisplayOf (juce::Component& shown)
{
    displayFollower = std::make_unique<DisplayFollower> (*this, shown);

    // A stopped updater stays stopped; a suspended one keeps the new interval for its resume.
    if (getTimerInterval() != -1)
        startTimer (standbyIntervalMs);
}

void PooledUIUpdater::stopFollowingDisplayOf (juce::Component& shown)
{
    if (displayFollower == nullptr || displayFollower->shown.getComponent() != &shown)
        return;

    displayFollower.reset();

    // Without refreshes nobody would see a wake from another thread, so the timer ticks again.
    setResting (false);

    if (getTimerInterval() != -1)
        startTimer (intervalMs);
}

void PooledUIUpdater::tickFromDisplay()
{
    const ScopedTick inside (this);

    if (! inside.entered)
        return;

    // Refreshes come faster than the interval: every second or third one ticks.
    constexpr juce::uint32 earlyMs = 4;

    if (getTimerInterval() == -1 || isSuspended())
        return;

    // Resting, a refresh only looks for a wake; the refreshes come anyway, so this costs no wake.
    if (isResting())
    {
        if (! tickRequested.load())
            return;

        setResting (false);
    }

    if (juce::Time::getMillisecondCounter() - lastTickMs + earlyMs < (juce::uint32) intervalMs)
        return;

    tick();
}

void PooledUIUpdater::timerCallback()
{
    const ScopedTick inside (this);

    if (! inside.entered)
        return;

    // Following a display, the timer covers only refreshes that stopped coming.
    if (displayFollower != nullptr && juce::Time::getMillisecondCounter() - lastTickMs < (juce::uint32) standbyIntervalMs)
        return;

    tick();
}

void PooledUIUpdater::tick()
{
    tickThread.store (juce::Thread::getCurrentThreadId());
    lastTickMs = juce::Time::getMillisecondCounter();
    ++numTicks;

    // Cleared before the work is looked at: a request made during this tick keeps the next one.
    tickRequested.store (false);

    // The client lock is held only to read the list, never through a client's tick: a tick may
    // take engine locks that another thread holds while it starts or stops a client. A tick may
    // also stop, start or delete clients, itself too: the walk goes through what was listed as it
    // began, and calls each that is still listed when its turn comes.
    dispatch::walkStillListed (clientLock, clients, this, [] (SimpleTimer& client) {
        if (client.isAwake())
            client.timerCallback();
    });

    broadcasterQueue.processAllElements ([] (Queued& q) {
        auto& live = liveBroadcasters();
        std::optional<ListenerCalls::Call> call;

        {
            const juce::ScopedLock sl (live.lock);
            call.emplace (live.calls, q.broadcaster, live.isAlive (q.broadcaster, q.number));
        }

        if (call->entered())
            q.broadcaster->deliverPooled();

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });

    restIfIdle();
}

void PooledUIUpdater::requestTick() noexcept
{
    tickRequested.store (true);

    // Called from elsewhere, the next refresh sees the request.
    if (tickThread.load() == juce::Thread::getCurrentThreadId())
        setResting (false);
}

bool PooledUIUpdater::hasWork()
{
    if (tickRequested.load() || broadcasterQueue.size() > 0)
        return true;

    const juce::ScopedReadLock sl (clientLock);
    return std::any_of (clients.begin(), clients.end(), [] (const dispatch::Listed<SimpleTimer>& c) { return c.item->isAwake(); });
}

void PooledUIUpdater::restIfIdle()
{
    // Only the refreshes of a shown editor see a wake from another thread while the timer rests.
    if (displayFollower == nullptr || displayFollower->shown == nullptr || displayFollower->shown->getPeer() == nullptr)
        return;

    if (! hasWork())
        setResting (true);
}

bool PooledUIUpdater::enqueue (Broadcaster& b)
{
    return broadcasterQueue.push ({ &b, b.pooledSendNumber });
}

PooledUIUpdater::SimpleTimer::SimpleTimer (PooledUIUpdater* updaterToUse, bool shouldStart) : updater (updaterToUse)
{
    // The weak references' shared holder is made now: starts, stops and the destructor make
    // weak references on any thread, and two making it first at once would race.
    const juce::WeakReference<SimpleTimer> self (this);
    liveTimers().add (this);

    if (updaterToUse != nullptr && shouldStart)
        startOrStop (true);
}

PooledUIUpdater::SimpleTimer::~SimpleTimer()
{
    // Leaves the list at once on any thread: a stop posted to the message thread by a timer that
    // a host deletes on its own thread would meet the timer gone.
    leave();

    auto& live = liveTimers();
    const juce::ScopedLock sl (live.lock);
    live.numbers.erase (this);
    masterReference.clear();
}

void PooledUIUpdater::SimpleTimer::leave()
{
    // Held through the wait: the updater stays until the tick waited for is out of this client.
    const Link::Use use (updater);
    auto* u = use.get();

    {
        // A new number turns away the starts and stops posted before.
        auto& live = liveTimers();
        const juce::ScopedLock sl (live.lock);
        live.numbers[this] = ++live.lastNumber;
        carryOut (juce::WeakReference<SimpleTimer> (this), false);
    }

    // Outside the registry's lock: the tick being waited for may start or stop other clients.
    if (u != nullptr)
        dispatch::waitUntilNoWalkIsInside (this, "PooledUIUpdater");
}

void PooledUIUpdater::SimpleTimer::startOrStop (bool shouldStart)
{
    if (updater.get() == nullptr)
        return;

    auto& live = liveTimers();

    if (isMessageThreadOrLocked())
    {
        const juce::ScopedLock sl (live.lock);
        carryOut (juce::WeakReference<SimpleTimer> (this), shouldStart);
        return;
    }

    juce::uint64 number = 0;

    {
        const juce::ScopedLock sl (live.lock);
        number = live.numbers[this];
    }

    juce::MessageManager::callAsync ([self = this, number, shouldStart] {
        auto& timers = liveTimers();
        const juce::ScopedLock sl (timers.lock);

        if (timers.isAlive (self, number))
            carryOut (juce::WeakReference<SimpleTimer> (self), shouldStart);
    });
}

void PooledUIUpdater::SimpleTimer::wake() noexcept
{
    awake.store (true);
    const Link::Use use (updater);

    if (auto* u = use.get())
        u->requestTick();
}

void PooledUIUpdater::SimpleTimer::carryOut (const juce::WeakReference<SimpleTimer>& client, bool shouldStart)
{
    auto* c = client.get();

    if (c == nullptr)
        return;

    const Link::Use use (c->updater);
    auto* u = use.get();

    if (u == nullptr)
        return;

    c->running.store (shouldStart);

    if (shouldStart)
    {
        c->wake();

        const juce::ScopedWriteLock sl (u->clientLock);

        if (! dispatch::isListed (u->clients, c))
            dispatch::addListed (u->clients, c);
    }
    else
    {
        const juce::ScopedWriteLock sl (u->clientLock);
        dispatch::removeListed (u->clients, c);
    }
}

PooledUIUpdater::Listener::~Listener()
{
    leaveAllBroadcasters();
    masterReference.clear();
}

void PooledUIUpdater::Listener::leaveAllBroadcasters()
{
    std::vector<juce::ReferenceCountedObjectPtr<Listing>> held;

    {
        const std::lock_guard<std::mutex> sl (listingsLock);
        held.swap (listings);
    }

    for (auto& l : held)
    {
        {
            const std::lock_guard<std::mutex> sl (l->ending);

            if (auto* b = l->owner)
            {
                const juce::ScopedLock bl (b->listenerLock);
                b->pooledListeners.removeIf ([this] (auto& ref) { return ref.get() == this; });
                b->forgetListener (this);
            }
        }

        l->calls.waitUntilLeft (this, "a listener's end");
    }
}

PooledUIUpdater::Broadcaster::Broadcaster()
    : listing (new Listing()), listenerCalls (listing->calls), pooledSendNumber (liveBroadcasters().add (this))
{
    listing->owner = this;

    // Creating the weak-reference holder now keeps deliveries free of allocation.
    juce::WeakReference<Broadcaster> self (this);
}

PooledUIUpdater::Broadcaster::~Broadcaster()
{
    // Gone from the registry, this broadcaster meets no later tick; one delivering it now on
    // another thread is waited for.
    auto& live = liveBroadcasters();

    {
        const juce::ScopedLock sl (live.lock);
        live.numbers.erase (this);
    }

    live.calls.waitUntilLeft (this, "pooled delivery");
    masterReference.clear();
    updater.set (nullptr);

    const std::lock_guard<std::mutex> el (listing->ending);
    const juce::ScopedLock sl (listenerLock);
    pooledListeners.clear();
    listing->owner = nullptr;
}

void PooledUIUpdater::Broadcaster::setPooledUpdater (PooledUIUpdater* updaterToUse)
{
    if (updater.get() == updaterToUse)
        return;

    updater.set (updaterToUse);

    // A send still queued at the old updater, which may never tick again, would hold the mark for
    // good and turn every later send away: it goes again through the new one. No send is inside
    // the old updater any more once the link is set.
    if (pending.exchange (false))
        sendPooledChangeMessage();
}

void PooledUIUpdater::Broadcaster::sendPooledChangeMessage()
{
    if (pending.load (std::memory_order_acquire))
        return;

    const Link::Use use (updater);
    auto* u = use.get();

    if (u == nullptr)
        return;

    if (pending.exchange (true, std::memory_order_acq_rel))
        return;

    // Only an exhausted memory refuses the push; clearing the mark lets a later send try again.
    if (! u->enqueue (*this))
        pending.store (false);
    else
        u->requestTick();
}

void PooledUIUpdater::Broadcaster::addPooledChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : pooledListeners)
        if (existing.get() == l)
            return;

    pooledListeners.add (l);

    const std::lock_guard<std::mutex> ll (l->listingsLock);

    if (std::find (l->listings.begin(), l->listings.end(), listing) == l->listings.end())
        l->listings.push_back (listing);
}

void PooledUIUpdater::Broadcaster::removePooledChangeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = pooledListeners.size(); --i >= 0;)
            if (pooledListeners.getReference (i).get() == l)
                pooledListeners.remove (i);

        // Listed nowhere here, it has no reason to reach this broadcaster as it goes.
        if (! stillLists (l))
        {
            const std::lock_guard<std::mutex> ll (l->listingsLock);
            l->listings.erase (std::remove (l->listings.begin(), l->listings.end(), listing), l->listings.end());
        }
    }

    listenerCalls.waitUntilLeft (l, "pooled updates");
}

void PooledUIUpdater::Broadcaster::removeAllPooledChangeListeners()
{
    removeAllPooledChangeListeners ([] (std::vector<Listener*>&) {});
}

void PooledUIUpdater::Broadcaster::removeAllPooledChangeListeners (const std::function<void (std::vector<Listener*>&)>& takeOthers)
{
    std::vector<Listener*> left;

    {
        // A listener going on another thread leaves under this first, or finds no broadcaster.
        const std::lock_guard<std::mutex> el (listing->ending);
        const juce::ScopedLock sl (listenerLock);
        left = takeAllListed (listenerLock, pooledListeners);
        takeOthers (left);
        listing->owner = nullptr;
    }

    for (auto* l : left)
        listenerCalls.waitUntilLeft (l, "pooled updates");
}

void PooledUIUpdater::Broadcaster::deliverPooled()
{
    pending.store (false, std::memory_order_release);

    const juce::WeakReference<Broadcaster> self (this);
    const auto kept = keepCallRecord();
    callListenersOutsideLock (
        listenerLock, pooledListeners, listenerCalls, [this] (Listener& l) { l.receivePooledUpdate (this); }, [&self] { return self != nullptr; },
        CallRecord::keptByCaller);
}
} // namespace norvo
