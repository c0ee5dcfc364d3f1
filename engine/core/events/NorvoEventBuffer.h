#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <array>

namespace norvo
{

/** The events of one block, at most 256, kept in time-stamp order.

    Fixed storage: the audio thread fills, sorts, moves and reads it without allocating. A new
    event goes after those with an equal time stamp; a full buffer refuses it. Vacated slots are
    zero.
*/
class NorvoEventBuffer
{
public:
    static constexpr int bufferSize = 256;

    NorvoEventBuffer() noexcept = default;

    /** Zeroes the used slots. Audio thread. */
    void clear() noexcept;

    /** Copies the other buffer's used events and count. Audio thread. */
    void copyFrom (const NorvoEventBuffer& other) noexcept;

    /** Inserts in time-stamp order; answers false (and drops the event) when full. Audio thread. */
    bool addEvent (const NorvoEvent& e) noexcept;

    /** Adds the other buffer's events (ignored ones too) while there is room; answers how many
        did not fit. Audio thread.
    */
    int addEvents (const NorvoEventBuffer& other) noexcept;

    /** Sorts by time stamp; events of equal time stamps keep their order. Audio thread. */
    void sortTimeStamps() noexcept;

    /** Moves the leading events before the limit into target, as many as fit; the rest stay
        here in order. Answers how many of the events before the limit stayed because target was
        full. Audio thread.
    */
    int moveEventsBelow (NorvoEventBuffer& target, int limit) noexcept;

    /** Moves the events at or after the limit into target, as many as fit; the rest stay here.
        Answers how many stayed because target was full. Audio thread.
    */
    int moveEventsAbove (NorvoEventBuffer& target, int limit) noexcept;

    /** Shifts every position back by n samples, not below 0; flags stay. Audio thread. */
    void subtractFromTimeStamps (int numSamples) noexcept;

    /** Scales every position, as oversampling needs; flags stay. Audio thread. */
    void multiplyTimeStamps (int factor) noexcept;

    int getNumUsed() const noexcept { return numUsed; }
    bool isEmpty() const noexcept { return numUsed == 0; }

    NorvoEvent& operator[] (int index) noexcept { return events[(size_t) index]; }
    const NorvoEvent& operator[] (int index) const noexcept { return events[(size_t) index]; }

    /** Walks the events that are not ignored, in order, reading the count again at each step
        so that events added behind the current one are visited too.
    */
    class Iterator
    {
    public:
        explicit Iterator (NorvoEventBuffer& b) noexcept : buffer (b) {}

        /** The next event that is not ignored, or null at the end. */
        NorvoEvent* next() noexcept;

    private:
        NorvoEventBuffer& buffer;
        int index = 0;
    };

private:
    void removeRange (int start, int end) noexcept;

    std::array<NorvoEvent, bufferSize> events {};
    int numUsed = 0;
};

} // namespace norvo
