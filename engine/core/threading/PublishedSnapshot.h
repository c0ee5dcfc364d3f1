#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace norvo
{
/** A value (a list, mostly) that some threads change while others read it, an audio thread
    among them. A change edits a copy and publishes it in one step; a read sees whichever copy is
    current and never waits, locks or allocates. A change returns only once no other thread
    reads the copy it replaced, so what only that copy held may be released then. A change made
    from inside a read on the same thread keeps the replaced copy until a later change, as that
    read still uses it.
*/
template <class Value>
class PublishedSnapshot
{
public:
    PublishedSnapshot() = default;
    ~PublishedSnapshot() { delete current.load(); }

    PublishedSnapshot (const PublishedSnapshot&) = delete;
    PublishedSnapshot& operator= (const PublishedSnapshot&) = delete;

    /** Calls f with the current value and returns what it returns. Any thread. */
    template <class Function>
    decltype (auto) read (Function&& f) const
    {
        const ReadScope scope (*this);
        return f (std::as_const (*current.load()));
    }

    /** A copy of the current value. Not on an audio thread. */
    Value copy() const
    {
        return read ([] (const Value& v) { return v; });
    }

    /** Edits a copy of the value and publishes it; the replaced value is destroyed before this
        returns, unless the calling thread still reads it. What it held goes outside the lock,
        so its destructors may change the value again. Not on an audio thread. */
    template <class Edit>
    void change (Edit&& edit)
    {
        std::unique_ptr<Value> old;
        juce::OwnedArray<Value> released;

        {
            const std::lock_guard<std::mutex> sl (changeLock);
            auto next = std::make_unique<Value> (*current.load());
            edit (*next);
            old.reset (current.exchange (next.release()));
            const int ownReads = readHere == this ? readsHere : 0;

            while (readers.load() > ownReads)
                std::this_thread::yield();

            if (ownReads > 0)
                retired.add (old.release());
            else
                released.swapWith (retired);
        }
    }

private:
    // Counts the readers, and the reads of this value on this thread, which a change must not
    // wait for.
    struct ReadScope
    {
        explicit ReadScope (const PublishedSnapshot& s) : snapshot (s), previousSnapshot (readHere), previousDepth (readsHere)
        {
            snapshot.readers.fetch_add (1);
            readsHere = readHere == &snapshot ? readsHere + 1 : 1;
            readHere = &snapshot;
        }

        ~ReadScope()
        {
            readHere = previousSnapshot;
            readsHere = previousDepth;
            snapshot.readers.fetch_sub (1);
        }

        const PublishedSnapshot& snapshot;
        const void* previousSnapshot;
        int previousDepth;
    };

    inline static thread_local const void* readHere = nullptr;
    inline static thread_local int readsHere = 0;

    std::mutex changeLock;
    std::atomic<Value*> current { new Value() };
    mutable std::atomic<int> readers { 0 };
    juce::OwnedArray<Value> retired;
};
} // namespace norvo
