#pragma once

#include "engine/core/threading/PublishedSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace norvo
{
/** A list of reference-counted objects with names (T::getName() gives a juce::Identifier) that
    some threads change while others read it, an audio thread among them, published as
    PublishedSnapshot publishes a value: a read never waits, locks or allocates, and an object
    the list drops goes only once no thread reads a list that held it. An object added at the end
    joins the storage of the list it extends instead of a copy of it, and a name is looked up in
    an index, so a list built one object at a time costs in proportion to its length. The first
    object of a name is the one a look-up finds.
*/
template <class T>
class PublishedNamedList
{
    struct Storage;

public:
    using Ptr = juce::ReferenceCountedObjectPtr<T>;

    /** The list as one read sees it. */
    class View
    {
    public:
        int size() const noexcept { return numItems; }

        T* operator[] (int index) const noexcept { return juce::isPositiveAndBelow (index, numItems) ? storage->items[(size_t) index].get() : nullptr; }

        const Ptr* begin() const noexcept { return storage != nullptr ? storage->items.get() : nullptr; }
        const Ptr* end() const noexcept { return begin() + numItems; }

        /** The place of the first object of the name, -1 when none has it. */
        int indexOf (const juce::Identifier& name) const noexcept
        {
            if (storage == nullptr)
                return -1;

            const auto i = storage->find (name);
            return i < numItems ? i : -1;
        }

        T* find (const juce::Identifier& name) const noexcept { return (*this)[indexOf (name)]; }

        /** The object's place, -1 when the list does not hold it. */
        int indexOf (const T* item) const noexcept
        {
            if (item == nullptr)
                return -1;

            if (const auto i = indexOf (item->getName()); (*this)[i] == item)
                return i;

            for (int i = 0; i < numItems; ++i)
                if (storage->items[(size_t) i].get() == item)
                    return i;

            return -1;
        }

        juce::ReferenceCountedArray<T> toArray() const
        {
            juce::ReferenceCountedArray<T> a;
            a.ensureStorageAllocated (numItems);

            for (const auto& item : *this)
                a.add (item.get());

            return a;
        }

    private:
        friend class PublishedNamedList;

        void append (const Ptr& item)
        {
            if (storage == nullptr || numItems != storage->used || numItems == storage->capacity)
            {
                auto grown = std::make_shared<Storage> (juce::nextPowerOfTwo (juce::jmax (16, numItems * 2)));

                for (int i = 0; i < numItems; ++i)
                    grown->add (storage->items[(size_t) i]);

                storage = std::move (grown);
            }

            storage->add (item);
            ++numItems;
        }

        std::shared_ptr<Storage> storage;
        int numItems = 0;
    };

    /** Calls f with the current view and returns what it returns. Any thread. */
    template <class Function>
    decltype (auto) read (Function&& f) const
    {
        return views.read (std::forward<Function> (f));
    }

    /** Not on an audio thread. */
    void add (const Ptr& item)
    {
        views.change ([&item] (View& v) { v.append (item); });
    }

    /** Not on an audio thread. */
    void clear()
    {
        views.change ([] (View& v) { v = View(); });
    }

private:
    // The objects in slots that only the changing thread writes, each before a view that
    // reaches it is published; the index is an open-addressed table of twice as many entries,
    // whose entries readers of older views may meet while one is written.
    struct Storage
    {
        explicit Storage (int numSlots)
            : capacity (numSlots),
              items (new Ptr[(size_t) numSlots]),
              tableMask ((size_t) numSlots * 2 - 1),
              keys (new std::atomic<const void*>[(size_t) numSlots * 2]),
              places (new std::atomic<int>[(size_t) numSlots * 2])
        {
            jassert (juce::isPowerOfTwo (numSlots));
        }

        static const void* keyOf (const juce::Identifier& name) noexcept { return name.getCharPointer().getAddress(); }

        static size_t hash (const void* key) noexcept
        {
            auto h = (std::uint64_t) (std::uintptr_t) key;
            h ^= h >> 33;
            h *= 0xff51afd7ed558ccdULL;
            return (size_t) (h ^ (h >> 33));
        }

        void add (const Ptr& item)
        {
            items[(size_t) used] = item;
            const auto* key = keyOf (item->getName());

            for (auto slot = hash (key) & tableMask;; slot = (slot + 1) & tableMask)
            {
                const auto* existing = keys[slot].load (std::memory_order_relaxed);

                if (existing == key)
                    break;

                if (existing == nullptr)
                {
                    places[slot].store (used, std::memory_order_relaxed);
                    keys[slot].store (key, std::memory_order_release);
                    break;
                }
            }

            ++used;
        }

        int find (const juce::Identifier& name) const noexcept
        {
            const auto* key = keyOf (name);

            for (auto slot = hash (key) & tableMask;; slot = (slot + 1) & tableMask)
            {
                const auto* k = keys[slot].load (std::memory_order_acquire);

                if (k == key)
                    return places[slot].load (std::memory_order_relaxed);

                if (k == nullptr)
                    return -1;
            }
        }

        const int capacity;
        int used = 0;
        const std::unique_ptr<Ptr[]> items;
        const size_t tableMask;
        const std::unique_ptr<std::atomic<const void*>[]> keys;
        const std::unique_ptr<std::atomic<int>[]> places;
    };

    PublishedSnapshot<View> views;
};
} // namespace norvo
