/*
 * Keeps one process-wide table from a container's address to the order it was noted with. Entries
 * hold the order weakly, so the table keeps neither containers nor orders alive, and an expired
 * order marks an entry as stale. Stale entries go in a sweep while noting, or when orderOf meets
 * one. Each change to the table ends in recount, under the same lock.
 */
#include "norvoscript/SharedValuesObject.h"

#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/RootObject_Nodes.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace norvo
{
namespace
{
struct Noted
{
    std::weak_ptr<const SharedArrays::Order> order;
    bool isObject = false;
};

struct NotedArrays
{
    std::mutex lock;
    std::unordered_map<const void*, Noted> containers;
    size_t sizeAfterLastSweep = 0, numObjects = 0;
};

NotedArrays& notedArrays()
{
    static NotedArrays noted;
    return noted;
}
} // namespace

void SharedArrays::recount (size_t numContainers, size_t numObjects) noexcept
{
    // Arrays are what remains: five containers with two objects give three.
    numNoted = numContainers - numObjects;
    numNotedObjects = numObjects;
}

void SharedArrays::noteContainer (const void* container, bool isObject, const std::shared_ptr<const Order>& order)
{
    auto& noted = notedArrays();
    const std::lock_guard<std::mutex> sl (noted.lock);
    auto [entry, isNew] = noted.containers.try_emplace (container);

    // A container noted again may change kind, so its old share of the object count comes off
    // before the new one is added.
    if (! isNew && entry->second.isObject)
        --noted.numObjects;

    entry->second = { order, isObject };
    noted.numObjects += isObject ? 1 : 0;

    // what values that went noted is forgotten now and then, so the list grows with the live ones
    if (noted.containers.size() > 2 * noted.sizeAfterLastSweep + 16)
    {
        // The limit doubles with what survived, which spreads the cost of the full walk: the first
        // sweep comes at 17 entries, and one that leaves 10 is followed by the next at 37.
        for (auto i = noted.containers.begin(); i != noted.containers.end();)
        {
            if (i->second.order.expired())
            {
                noted.numObjects -= i->second.isObject ? 1 : 0;
                i = noted.containers.erase (i);
            }
            else
            {
                ++i;
            }
        }

        noted.sizeAfterLastSweep = noted.containers.size();
    }

    recount (noted.containers.size(), noted.numObjects);
}

void SharedArrays::note (const juce::Array<juce::var>& array, const std::shared_ptr<const Order>& order)
{
    noteContainer (&array, false, order);
}

void SharedArrays::noteReached (const juce::var& v, const std::shared_ptr<const Order>& order)
{
    if (auto* array = v.getArray())
    {
        noteContainer (array, false, order);
        return;
    }

    // Objects of a derived type are passed over without an entry.
    if (auto* o = v.getDynamicObject(); o != nullptr && &typeid (*o) == &typeid (juce::DynamicObject))
        noteContainer (o, true, order);
}

std::shared_ptr<const SharedArrays::Order> SharedArrays::orderOf (const void* container)
{
    auto& noted = notedArrays();

    // A realtime thread must not wait for the mutex, so it gets the same empty answer as for a
    // container never noted.
    if (script::ReleasedContainers::isRealtimeThread())
        return {};

    const std::lock_guard<std::mutex> sl (noted.lock);
    const auto found = noted.containers.find (container);

    if (found == noted.containers.end())
        return {};

    // Locking the weak pointer gives the caller a share of its own, so the order outlives the
    // table's lock.
    auto order = found->second.order.lock();

    if (order == nullptr)
    {
        noted.numObjects -= found->second.isObject ? 1 : 0;
        noted.containers.erase (found);
        recount (noted.containers.size(), noted.numObjects);
    }

    return order;
}
} // namespace norvo
