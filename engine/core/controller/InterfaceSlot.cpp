/*
 * Keeps one process-wide table that owns objects by controller address and kind, with one lock
 * around each access. Objects leave the table under the lock but are deleted after it is released.
 */
#include "engine/core/controller/InterfaceSlot.h"

#include <juce_core/juce_core.h>

#include <map>
#include <utility>

namespace norvo
{
namespace
{
using Key = std::pair<const MainController*, InterfaceSlot::Kind>;

struct Slots
{
    juce::CriticalSection lock;
    std::map<Key, std::unique_ptr<InterfaceSlot>> objects;
};

Slots& getSlots()
{
    static Slots slots;
    return slots;
}
} // namespace

// The lock covers the lookup only: the pointer is good until set replaces the object or releaseAll
// removes it.
InterfaceSlot* InterfaceSlot::get (const MainController& mc, Kind kind)
{
    auto& s = getSlots();
    const juce::ScopedLock sl (s.lock);
    const auto it = s.objects.find ({ &mc, kind });
    return it != s.objects.end() ? it->second.get() : nullptr;
}

void InterfaceSlot::set (const MainController& mc, Kind kind, std::unique_ptr<InterfaceSlot> object)
{
    // Declared outside the locked block so that the replaced object outlives the lock.
    std::unique_ptr<InterfaceSlot> old;
    auto& s = getSlots();

    {
        const juce::ScopedLock sl (s.lock);
        // A new key gets an empty entry here, so old stays null. Storing null keeps the entry, and
        // get then returns null.
        auto& slot = s.objects[{ &mc, kind }];
        old = std::move (slot);
        slot = std::move (object);
    }
}

void InterfaceSlot::releaseAll (const MainController& mc)
{
    std::vector<std::unique_ptr<InterfaceSlot>> released;
    auto& s = getSlots();

    {
        const juce::ScopedLock sl (s.lock);

        for (auto it = s.objects.begin(); it != s.objects.end();)
        {
            if (it->first.first == &mc)
            {
                released.push_back (std::move (it->second));
                it = s.objects.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Deleted outside the lock: an object's destructor may look for other slots.
}
} // namespace norvo
