#include "norvoscript/interpreter/ValueOfEachThread.h"

#include "base/NestedValueRelease.h"

#include <algorithm>
#include <vector>

namespace norvo::script
{
namespace
{
// An entry's holder while its thread lets go of the value, and once the list went.
const void* const leaving = &leaving;
const void* const listGone = &listGone;
} // namespace

struct ValueOfEachThread::Entry
{
    // the record of the thread using the entry; null while it is free
    std::atomic<const void*> holder;
    Entry* next;
    juce::var value;

    // one for the list, one while a thread's record lists it
    std::atomic<int> holds;

    void letGo()
    {
        if (holds.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

// The entries a thread holds, let go of when the thread ends.
struct ValueOfEachThread::ThreadRecord
{
    ~ThreadRecord()
    {
        for (auto* e : entries)
        {
            // a list going on another thread may take the value first
            const void* expected = this;

            if (e->holder.compare_exchange_strong (expected, leaving, std::memory_order_acq_rel))
            {
                releaseNestedValue (e->value);
                expected = leaving;
                e->holder.compare_exchange_strong (expected, nullptr, std::memory_order_acq_rel);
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
                                           if (listed->holder.load (std::memory_order_acquire) != listGone)
                                               return false;

                                           listed->letGo();
                                           return true;
                                       }),
                       entries.end());

        entries.push_back (e);
    }

    std::vector<Entry*> entries;
};

ValueOfEachThread::~ValueOfEachThread()
{
    for (auto* e = first.load (std::memory_order_acquire); e != nullptr;)
    {
        // a thread ending meanwhile lets go of its own value
        if (e->holder.exchange (listGone, std::memory_order_acq_rel) != leaving)
            releaseNestedValue (e->value);

        std::exchange (e, e->next)->letGo();
    }
}

juce::var& ValueOfEachThread::get() const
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

int ValueOfEachThread::getNumEntries() const
{
    int n = 0;

    for (auto* e = first.load (std::memory_order_acquire); e != nullptr; e = e->next)
        ++n;

    return n;
}
} // namespace norvo::script
