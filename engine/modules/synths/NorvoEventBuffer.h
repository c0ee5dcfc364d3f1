#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <array>

namespace norvo
{

/** The events of one block, at most 256, kept in time order.

    Each event carries its time stamp beside it: the sample position in the block in the low
    bits, bit 30 marking it as ignored and bit 31 as artificial. Iteration skips ignored events.
    Fixed storage: the audio thread fills and reads it without allocating.
*/
class NorvoEventBuffer
{
public:
    static constexpr int bufferSize = 256;
    static constexpr juce::uint32 ignoredFlag = 1u << 30;
    static constexpr juce::uint32 artificialFlag = 1u << 31;
    static constexpr juce::uint32 positionMask = ignoredFlag - 1u;

    struct Entry
    {
        NorvoEvent event;
        juce::uint32 timestamp = 0;

        int getPosition() const noexcept { return (int) (timestamp & positionMask); }
        bool isIgnored() const noexcept { return (timestamp & ignoredFlag) != 0; }
        bool isArtificial() const noexcept { return (timestamp & artificialFlag) != 0; }
    };

    /** Inserts after every event at or before the position; drops the event when the buffer is
        full and answers false. Audio thread.
    */
    bool addEvent (const NorvoEvent& e, int samplePosition, bool artificial = false) noexcept;

    /** Appends the other buffer's events (ignored ones too), at most up to the capacity. */
    void addEvents (const NorvoEventBuffer& other) noexcept;

    void clear() noexcept { numUsed = 0; }
    int getNumUsed() const noexcept { return numUsed; }
    bool isEmpty() const noexcept { return numUsed == 0; }

    Entry& getEntry (int index) noexcept { return entries[(size_t) index]; }
    const Entry& getEntry (int index) const noexcept { return entries[(size_t) index]; }

    void setIgnored (int index, bool shouldBeIgnored) noexcept;

    /** Multiplies every position by the factor, as oversampling needs. */
    void multiplyTimestamps (int factor) noexcept;

    /** Walks the events that are not ignored, in time order. */
    class Iterator
    {
    public:
        explicit Iterator (NorvoEventBuffer& b) noexcept : buffer (b) {}

        /** The next event that is not ignored, or null at the end. */
        Entry* next() noexcept;

        /** Like next(), but leaves events at or after the position for a later call. */
        Entry* nextBefore (int samplePosition) noexcept;

    private:
        NorvoEventBuffer& buffer;
        int index = 0;
    };

private:
    bool insert (const Entry& entry) noexcept;

    std::array<Entry, bufferSize> entries {};
    int numUsed = 0;
};

} // namespace norvo
