#include "engine/core/events/NorvoEventBuffer.h"

#include <algorithm>

namespace norvo
{

// Audio thread.
void NorvoEventBuffer::clear() noexcept
{
    std::fill (events.begin(), events.begin() + numUsed, NorvoEvent());
    numUsed = 0;
}

// Audio thread.
void NorvoEventBuffer::copyFrom (const NorvoEventBuffer& other) noexcept
{
    if (&other == this)
        return;

    const int oldNumUsed = numUsed;
    std::copy (other.events.begin(), other.events.begin() + other.numUsed, events.begin());
    numUsed = other.numUsed;

    if (oldNumUsed > numUsed)
        std::fill (events.begin() + numUsed, events.begin() + oldNumUsed, NorvoEvent());
}

// Audio thread. The scan runs from the back: events arrive mostly in order.
bool NorvoEventBuffer::addEvent (const NorvoEvent& e) noexcept
{
    if (numUsed >= bufferSize)
        return false;

    const int position = e.getTimeStamp();
    int insertAt = numUsed;

    while (insertAt > 0 && events[(size_t) insertAt - 1].getTimeStamp() > position)
        --insertAt;

    std::copy_backward (events.begin() + insertAt, events.begin() + numUsed, events.begin() + numUsed + 1);
    events[(size_t) insertAt] = e;
    ++numUsed;
    return true;
}

// Audio thread.
int NorvoEventBuffer::addEvents (const NorvoEventBuffer& other) noexcept
{
    for (int i = 0; i < other.numUsed; ++i)
        if (! addEvent (other.events[(size_t) i]))
            return other.numUsed - i;

    return 0;
}

// Audio thread. An insertion sort: stable, so a note-off never passes its note-on of the same
// position, allocation-free, and quick on the nearly sorted buffers it gets.
void NorvoEventBuffer::sortTimeStamps() noexcept
{
    for (int i = 1; i < numUsed; ++i)
    {
        const auto e = events[(size_t) i];
        const int position = e.getTimeStamp();
        int j = i;

        while (j > 0 && events[(size_t) j - 1].getTimeStamp() > position)
        {
            events[(size_t) j] = events[(size_t) j - 1];
            --j;
        }

        events[(size_t) j] = e;
    }
}

// Audio thread. Only what the target takes leaves this buffer: dropping the rest would lose
// note-offs and leave notes hanging.
int NorvoEventBuffer::moveEventsBelow (NorvoEventBuffer& target, int limit) noexcept
{
    int numBelow = 0;

    while (numBelow < numUsed && events[(size_t) numBelow].getTimeStamp() < limit)
        ++numBelow;

    int numMoved = 0;

    while (numMoved < numBelow && target.addEvent (events[(size_t) numMoved]))
        ++numMoved;

    removeRange (0, numMoved);
    return numBelow - numMoved;
}

// Audio thread.
int NorvoEventBuffer::moveEventsAbove (NorvoEventBuffer& target, int limit) noexcept
{
    if (numUsed == 0 || events[(size_t) numUsed - 1].getTimeStamp() < limit)
        return 0;

    int first = numUsed;

    while (first > 0 && events[(size_t) first - 1].getTimeStamp() >= limit)
        --first;

    const int numAbove = numUsed - first;
    int numMoved = 0;

    while (numMoved < numAbove && target.addEvent (events[(size_t) (first + numMoved)]))
        ++numMoved;

    removeRange (first, first + numMoved);
    return numAbove - numMoved;
}

// Audio thread.
void NorvoEventBuffer::subtractFromTimeStamps (int numSamples) noexcept
{
    for (int i = 0; i < numUsed; ++i)
        events[(size_t) i].setTimeStamp ((int) juce::jlimit ((juce::int64) 0, (juce::int64) NorvoEvent::positionMask,
                                                             (juce::int64) events[(size_t) i].getTimeStamp() - numSamples));
}

// Audio thread.
void NorvoEventBuffer::multiplyTimeStamps (int factor) noexcept
{
    for (int i = 0; i < numUsed; ++i)
        events[(size_t) i].setTimeStamp ((int) juce::jlimit ((juce::int64) 0, (juce::int64) NorvoEvent::positionMask,
                                                             (juce::int64) events[(size_t) i].getTimeStamp() * factor));
}

// Audio thread. Closes the gap of [start, end) and zeroes the slots it frees.
void NorvoEventBuffer::removeRange (int start, int end) noexcept
{
    if (end <= start)
        return;

    std::copy (events.begin() + end, events.begin() + numUsed, events.begin() + start);
    const int newNumUsed = numUsed - (end - start);
    std::fill (events.begin() + newNumUsed, events.begin() + numUsed, NorvoEvent());
    numUsed = newNumUsed;
}

// Audio thread.
NorvoEvent* NorvoEventBuffer::Iterator::next() noexcept
{
    while (index < buffer.numUsed)
    {
        auto& e = buffer.events[(size_t) index++];

        if (! e.isIgnored())
            return &e;
    }

    return nullptr;
}

} // namespace norvo
