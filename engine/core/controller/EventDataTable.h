#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>

namespace norvo
{
/** Values that scripts and networks attach to a note by its event id: 1024 rows (event id & 1023)
    of 16 slots, each entry holding the id that wrote it and a double.

    Every entry is published whole under a sequence count: a reader never sees the id of one write
    with the value of another, and never waits. A reader that meets a write in progress reads again
    a few times and otherwise misses, as if the entry held another note's value.

    Any thread, the audio thread too: nothing allocates, and only two writers of the same entry wait
    for each other. */
class EventDataTable
{
public:
    static constexpr int numRows = 1024;
    static constexpr int numSlots = 16;

    EventDataTable();

    // Any thread; concurrent writers of one entry take turns. A value that is not finite is not
    // written.
    void setValue (juce::uint16 eventId, int slotIndex, double value) noexcept;

    // The value when the entry was last written for this (non-zero) id. Any thread, lock-free.
    std::optional<double> getValue (juce::uint16 eventId, int slotIndex) const noexcept;

private:
    struct Entry
    {
        std::atomic<juce::uint32> sequence { 0 };
        std::atomic<juce::uint32> eventId { 0 };
        std::atomic<double> value { 0.0 };
    };

    static_assert (std::atomic<double>::is_always_lock_free, "entries must be readable without a lock");

    Entry& entryFor (juce::uint16 eventId, int slotIndex) noexcept;
    const Entry& entryFor (juce::uint16 eventId, int slotIndex) const noexcept;

    std::array<Entry, (size_t) (numRows* numSlots)> entries;

    JUCE_DECLARE_NON_COPYABLE (EventDataTable)
};
} // namespace norvo
