#include "engine/core/controller/EventDataTable.h"

#include <cmath>

namespace norvo
{
EventDataTable::EventDataTable() = default;

EventDataTable::Entry& EventDataTable::entryFor (juce::uint16 eventId, int slotIndex) noexcept
{
    return entries[(size_t) ((eventId & (numRows - 1)) * numSlots + (slotIndex & (numSlots - 1)))];
}

const EventDataTable::Entry& EventDataTable::entryFor (juce::uint16 eventId, int slotIndex) const noexcept
{
    return entries[(size_t) ((eventId & (numRows - 1)) * numSlots + (slotIndex & (numSlots - 1)))];
}

void EventDataTable::setValue (juce::uint16 eventId, int slotIndex, double value) noexcept
{
    // Scripts and networks write what they compute; NaN or infinity would reach voices' gains.
    if (! std::isfinite (value))
        value = 0.0;

    auto& e = entryFor (eventId, slotIndex);

    // An odd count marks the write in progress; a second writer waits for the first.
    auto s = e.sequence.load (std::memory_order_relaxed);

    for (;;)
    {
        if ((s & 1u) == 0 && e.sequence.compare_exchange_weak (s, s + 1, std::memory_order_acquire))
            break;

        s = e.sequence.load (std::memory_order_relaxed);
    }

    // Release stores, not a fence: a reader that sees either field also sees the odd count, and
    // ThreadSanitizer models orderings on the atomics themselves but not fences.
    e.eventId.store (eventId, std::memory_order_release);
    e.value.store (value, std::memory_order_release);
    e.sequence.store (s + 2, std::memory_order_release);
}

std::optional<double> EventDataTable::getValue (juce::uint16 eventId, int slotIndex) const noexcept
{
    if (eventId == 0)
        return {};

    const auto& e = entryFor (eventId, slotIndex);

    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = e.sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        // Acquire loads keep the second count read after the fields.
        const auto id = e.eventId.load (std::memory_order_acquire);
        const auto v = e.value.load (std::memory_order_acquire);

        if (e.sequence.load (std::memory_order_relaxed) != before)
            continue;

        if (id != eventId)
            return {};

        return v;
    }

    return {};
}

} // namespace norvo
