#include "base/NestedValueRelease.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace norvo
{
// The holder sits in the var's value right after the type pointer.
const juce::ReferenceCountedObject* arrayHolderOf (const juce::var& v) noexcept
{
    static_assert (sizeof (juce::var) == 2 * sizeof (void*), "a var holds a type pointer and one value");

    if (! v.isArray() || ! arrayHoldersAreReadable())
        return nullptr;

    const juce::ReferenceCountedObject* holder = nullptr;
    std::memcpy (&holder, reinterpret_cast<const char*> (&v) + sizeof (void*), sizeof (holder));
    return holder;
}

bool arrayHoldersAreReadable() noexcept
{
    static const bool readable = [] {
        const auto read = [] (const juce::var& v) {
            const juce::ReferenceCountedObject* holder = nullptr;
            std::memcpy (&holder, reinterpret_cast<const char*> (&v) + sizeof (void*), sizeof (holder));
            return holder;
        };

        juce::var a { juce::Array<juce::var>() };
        const auto* holder = read (a);
        const auto* array = reinterpret_cast<const char*> (a.getArray());
        const auto* start = reinterpret_cast<const char*> (holder);

        if (holder == nullptr || array < start || array > start + 64 || holder->getReferenceCount() != 1)
            return false;

        juce::var b = a;
        return holder->getReferenceCount() == 2;
    }();

    return readable;
}

bool isOnlyReference (const juce::var& v) noexcept
{
    if (v.isArray())
    {
        // without a readable holder an array counts as shared and is dropped as it is
        auto* holder = arrayHolderOf (v);
        return holder != nullptr && holder->getReferenceCount() == 1;
    }

    auto* o = v.getObject();
    return o != nullptr && o->getReferenceCount() == 1;
}

namespace
{
bool holdsContainers (const juce::var& v)
{
    if (auto* a = v.getArray())
        return std::any_of (a->begin(), a->end(), [] (const juce::var& e) { return e.isArray() || e.isObject(); });

    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            if (p.value.isArray() || p.value.isObject())
                return true;

    return false;
}
} // namespace

void releaseNestedValue (juce::var& value)
{
    // a flat container goes at once, without the work list: scripts run this when every call returns
    if (! isOnlyReference (value) || ! holdsContainers (value))
    {
        value = juce::var();
        return;
    }

    std::vector<juce::var> pending;
    pending.push_back (std::move (value));
    value = juce::var();

    while (! pending.empty())
    {
        auto item = std::move (pending.back());
        pending.pop_back();

        if (! isOnlyReference (item))
            continue;

        if (auto* a = item.getArray())
        {
            for (auto& element : *a)
                if (element.isArray() || element.isObject())
                    pending.push_back (std::move (element));

            a->clear();
        }
        else if (auto* o = item.getDynamicObject(); o != nullptr && typeid (*o) == typeid (juce::DynamicObject))
        {
            auto& properties = o->getProperties();

            for (int i = 0; i < properties.size(); ++i)
                if (auto* p = properties.getVarPointerAt (i); p != nullptr && (p->isArray() || p->isObject()))
                    pending.push_back (std::move (*p));

            o->clear();
        }
    }
}

void clearReleasingNestedValues (juce::DynamicObject& object)
{
    auto& properties = object.getProperties();

    for (int i = 0; i < properties.size(); ++i)
        if (auto* p = properties.getVarPointerAt (i); p != nullptr && p->isObject())
            releaseNestedValue (*p);

    object.clear();
}
} // namespace norvo
