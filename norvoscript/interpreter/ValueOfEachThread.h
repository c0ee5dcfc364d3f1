#pragma once

#include "base/NestedValueRelease.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace norvo::script
{
/** A value for each thread that uses it, as a thread-local value keeps one, kept only while its
    thread runs: a thread's end lets go of its value and leaves its entry to the next thread that
    comes, so threads that come and go leave neither values nor entries behind. When this goes,
    the value of every thread still running goes with it (waiting for a thread that is letting go
    of its own at that moment). A var is let go of as releaseValue does, a deep chain without
    recursion. */
template <typename Type>
class ValueOfEachThread
{
public:
    ValueOfEachThread() = default;

    ~ValueOfEachThread()
    {
        for (auto* e = first.load (std::memory_order_acquire); e != nullptr;)
        {
            // a thread ending meanwhile lets go of its own value first: every value is gone once
            // this returns, as what the values hold may not outlive their engine
            for (auto* h = e->holder.load (std::memory_order_acquire);; h = e->holder.load (std::memory_order_acquire))
            {
                if (h == leaving())
                    std::this_thread::yield();
                else if (e->holder.compare_exchange_strong (h, listGone(), std::memory_order_acq_rel))
                    break;
            }

            letGoOf (e->value);
            std::exchange (e, e->next)->letGo();
        }
    }

    /** The calling thread's value. Any thread, the audio thread too: once the thread has its
        entry this allocates nothing and takes no lock; its first use on a thread takes an entry an
        ended thread left or allocates one, and lets go of the thread's entries of lists that went.
        Not while this goes. */
    Type& get() const
    {
        auto& record = ThreadRecord::here();
        auto* head = first.load (std::memory_order_acquire);

        for (auto* e = head; e != nullptr; e = e->next)
            if (e->holder.load (std::memory_order_acquire) == &record)
                return e->value;

        for (auto* e = head; e != nullptr; e = e->next)
        {
            const void* expected = nullptr;

            if (e->holder.compare_exchange_strong (expected, &record, std::memory_order_acq_rel))
            {
                e->holds.fetch_add (1, std::memory_order_relaxed);
                record.add (e);
                return e->value;
            }
        }

        // only this thread adds an entry for itself, so the entries prepended meanwhile are others'
        auto* entry = new Entry { { &record }, head, {}, { 2 } };

        while (! first.compare_exchange_weak (entry->next, entry, std::memory_order_acq_rel))
        {
        }

        record.add (entry);
        return entry->value;
    }

    /** The number of entries, each held by a running thread or left free by an ended one. */
    int getNumEntries() const
    {
        int n = 0;

        for (auto* e = first.load (std::memory_order_acquire); e != nullptr; e = e->next)
            ++n;

        return n;
    }

private:
    // An entry's holder while its thread lets go of the value, and once the list went.
    static const void* leaving() noexcept
    {
        static const char marker = 0;
        return &marker;
    }

    static const void* listGone() noexcept
    {
        static const char marker = 0;
        return &marker;
    }

    static void letGoOf (Type& value)
    {
        if constexpr (std::is_same_v<Type, juce::var>)
            releaseNestedValue (value);
        else
            value = Type();
    }

    struct Entry
    {
        // the record of the thread using the entry; null while it is free
        std::atomic<const void*> holder;
        Entry* next;
        Type value;

        // one for the list, one while a thread's record lists it
        std::atomic<int> holds;

        void letGo()
        {
            if (holds.fetch_sub (1, std::memory_order_acq_rel) == 1)
                delete this;
        }
    };

    // The entries a thread holds, let go of when the thread ends.
    struct ThreadRecord
    {
        ~ThreadRecord()
        {
            for (auto* e : entries)
            {
                // a list going on another thread may take the value first
                const void* expected = this;

                if (e->holder.compare_exchange_strong (expected, leaving(), std::memory_order_acq_rel))
                {
                    letGoOf (e->value);
                    e->holder.store (nullptr, std::memory_order_release);
                }

                e->letGo();
            }
        }

        static ThreadRecord& here()
        {
            thread_local ThreadRecord record;
            return record;
        }

        void add (Entry* e)
        {
            // entries of lists that went are dropped here, where the thread allocates anyway
            entries.erase (std::remove_if (entries.begin(), entries.end(),
                                           [] (Entry* listed) {
                                               if (listed->holder.load (std::memory_order_acquire) != listGone())
                                                   return false;

                                               listed->letGo();
                                               return true;
                                           }),
                           entries.end());

            entries.push_back (e);
        }

        std::vector<Entry*> entries;
    };

    // entries are only ever prepended, and go when neither this nor their thread holds them
    mutable std::atomic<Entry*> first { nullptr };

    JUCE_DECLARE_NON_COPYABLE (ValueOfEachThread)
};
} // namespace norvo::script
