#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvo::dispatch::signals
{
class Observer;

/** Whether an observer still takes calls, and the calls inside it. Shared by the observer and the
    slot lists that name it, so an emitter still holding an old list finds it after the observer
    went. Entering and leaving a call take no lock and allocate nothing (the audio thread flushes
    synchronous listeners); only the observer's leaving waits. */
class Deliveries
{
public:
    /** One call into the observer, entered only while it takes calls. */
    class Call
    {
    public:
        explicit Call (Deliveries& d) noexcept;
        ~Call();

        Call (const Call&) = delete;
        Call& operator= (const Call&) = delete;

        bool entered() const noexcept { return entered_; }

        // Whether the observer of the innermost call on this thread left during it: a call that
        // goes on after its callback must not touch the observer then.
        static bool innermostLeft() noexcept { return innermost != nullptr && innermost->deliveries.closed.load(); }

        static bool isInsideOne() noexcept { return innermost != nullptr; }

        // Whether the thread given leaves the observer of a call this thread is inside: it waits
        // for that call then.
        static bool leftBy (std::thread::id leaver) noexcept;

    private:
        friend class Deliveries;

        Deliveries& deliveries;
        bool entered_ = false;
        const Call* outer;

        // The calls this thread is inside, innermost first: a leaving never waits for its own.
        static inline thread_local const Call* innermost = nullptr;
    };

    // Lets no call in from now on and returns once none is inside on another thread: the
    // observer's owner may go right after. One still inside after two seconds is logged and
    // waited for on; a call that needs an engine lock the leaving thread holds goes on under it
    // (see LockHelpers).
    void closeAndWait();

private:
    std::atomic<bool> closed { false };
    std::atomic<int> inside { 0 };
    std::atomic<std::thread::id> leaver {};
};

// Audio thread. Any thread: the order of the count and the flag pairs with closeAndWait, which
// sets the flag before it reads the count.
inline Deliveries::Call::Call (Deliveries& d) noexcept : deliveries (d), outer (innermost)
{
    d.inside.fetch_add (1);

    if (d.closed.load())
    {
        d.inside.fetch_sub (1);
        return;
    }

    entered_ = true;
    innermost = this;
}

inline Deliveries::Call::~Call()
{
    if (! entered_)
        return;

    innermost = outer;
    deliveries.inside.fetch_sub (1);
}

/** What an observer needs of the signals it is connected to: that they drop its slots when it goes
    away. Called with the link mutex held. */
class SignalBase
{
public:
    virtual ~SignalBase() = default;

private:
    friend class Observer;
    virtual void removeSlotsOfObserverLocked (const Observer* o) = 0;
};

namespace detail
{
// Every change of a link between a signal and an observer happens under this mutex, which keeps
// both sides' bookkeeping consistent when either side goes away. Emission never takes it.
inline std::mutex& linkMutex()
{
    static std::mutex m;
    return m;
}
} // namespace detail

/** Base of objects whose member functions are connected to signals. It tracks its connections
    and disconnects all of them when it is destroyed. It must not be destroyed while another
    thread emits a signal it is connected to. */
class Observer
{
public:
    Observer() = default;
    virtual ~Observer() { leave(); }

    Observer (const Observer&) = delete;
    Observer& operator= (const Observer&) = delete;

    void disconnectAll()
    {
        const std::lock_guard<std::mutex> link (detail::linkMutex());

        for (auto* s : signalsConnected)
            s->removeSlotsOfObserverLocked (this);

        signalsConnected.clear();
    }

    // For good: disconnects and returns once no call into this observer runs on another thread
    // (see Deliveries). An observer whose calls read its own parts leaves before they go.
    void leave()
    {
        deliveries->closeAndWait();
        disconnectAll();
    }

private:
    template <typename>
    friend class Signal;

    const std::shared_ptr<Deliveries> deliveries = std::make_shared<Deliveries>();

    void addSignalLocked (SignalBase* s)
    {
        if (std::find (signalsConnected.begin(), signalsConnected.end(), s) == signalsConnected.end())
            signalsConnected.push_back (s);
    }

    void forgetSignalLocked (SignalBase* s)
    {
        signalsConnected.erase (std::remove (signalsConnected.begin(), signalsConnected.end(), s),
                                signalsConnected.end());
    }

    std::vector<SignalBase*> signalsConnected;
};

/** A thread-safe signal with one argument passed by constant reference. The slot list is shared
    copy-on-write: emission calls the slots of a snapshot taken under the signal's mutex, and a
    change of the list copies it only while a snapshot is in use. */
template <typename Arg>
class Signal : public SignalBase
{
public:
    using Function = std::function<void (const Arg&)>;

    Signal() = default;
    ~Signal() override { disconnectAll(); }

    Signal (const Signal&) = delete;
    Signal& operator= (const Signal&) = delete;

    // Connects a function on behalf of an observer; it is disconnected when the observer dies.
    void connect (Observer& observer, Function f)
    {
        const std::lock_guard<std::mutex> link (detail::linkMutex());
        {
            const std::lock_guard<std::mutex> sl (mutex);
            auto& list = writableSlots();
            list.push_back ({ &observer, observer.deliveries, std::move (f) });
            numSlots.store (list.size(), std::memory_order_release);
            changes.fetch_add (1, std::memory_order_release);
        }
        observer.addSignalLocked (this);
    }

    template <typename T>
    void connect (T& observer, void (T::*member) (const Arg&))
    {
        connect (static_cast<Observer&> (observer), [&observer, member] (const Arg& a) { (observer.*member) (a); });
    }

    void disconnect (Observer& observer)
    {
        const std::lock_guard<std::mutex> link (detail::linkMutex());
        removeSlotsOfObserverLocked (&observer);
        observer.forgetSignalLocked (this);
    }

    void disconnectAll()
    {
        const std::lock_guard<std::mutex> link (detail::linkMutex());
        std::shared_ptr<SlotList> old;
        {
            const std::lock_guard<std::mutex> sl (mutex);
            old = std::move (slots);
            numSlots.store (0, std::memory_order_release);
            changes.fetch_add (1, std::memory_order_release);
        }

        if (old != nullptr)
            for (auto& s : *old)
                s.observer->forgetSignalLocked (this);
    }

    bool isConnected (const Observer& observer) const
    {
        auto snapshot = getSnapshot();

        if (snapshot != nullptr)
            for (auto& s : *snapshot)
                if (s.observer == &observer)
                    return true;

        return false;
    }

    // Lock-free; a quick test before taking a snapshot.
    size_t getNumSlots() const noexcept { return numSlots.load (std::memory_order_acquire); }

    // Lock-free; moves on at every change of the slot list, so a caller that holds a snapshot
    // takes a new one only when the list changed.
    std::uint64_t getChangeCount() const noexcept { return changes.load (std::memory_order_acquire); }

    void setBlocked (bool shouldBeBlocked) noexcept { blocked.store (shouldBeBlocked, std::memory_order_release); }
    bool isBlocked() const noexcept { return blocked.load (std::memory_order_acquire); }

    // Calls every connected slot unless the signal is blocked. Allocates nothing.
    void emit (const Arg& a) const
    {
        if (isBlocked())
            return;

        emitTo (getSnapshot(), a);
    }

    struct Slot
    {
        Observer* observer;
        std::shared_ptr<Deliveries> deliveries;
        Function function;

        // Calls the function unless its observer left; its leaving waits for the call.
        void call (const Arg& a) const
        {
            const Deliveries::Call c (*deliveries);

            if (c.entered())
                function (a);
        }
    };

    using SlotList = std::vector<Slot>;
    using Snapshot = std::shared_ptr<const SlotList>;

    Snapshot getSnapshot() const
    {
        const std::lock_guard<std::mutex> sl (mutex);
        return slots;
    }

    static void emitTo (const Snapshot& snapshot, const Arg& a)
    {
        if (snapshot != nullptr)
            for (auto& s : *snapshot)
                s.call (a);
    }

private:
    // Called with the signal's mutex held.
    SlotList& writableSlots()
    {
        if (slots == nullptr)
            slots = std::make_shared<SlotList>();
        else if (slots.use_count() > 1)
            slots = std::make_shared<SlotList> (*slots);

        return *slots;
    }

    void removeSlotsOfObserverLocked (const Observer* o) override
    {
        const std::lock_guard<std::mutex> sl (mutex);

        if (slots == nullptr)
            return;

        auto& list = writableSlots();
        list.erase (std::remove_if (list.begin(), list.end(), [o] (const Slot& s) { return s.observer == o; }),
                    list.end());
        numSlots.store (list.size(), std::memory_order_release);
        changes.fetch_add (1, std::memory_order_release);
    }

    mutable std::mutex mutex;
    std::shared_ptr<SlotList> slots;
    std::atomic<size_t> numSlots { 0 };
    std::atomic<std::uint64_t> changes { 0 };
    std::atomic<bool> blocked { false };
};
} // namespace norvo::dispatch::signals
