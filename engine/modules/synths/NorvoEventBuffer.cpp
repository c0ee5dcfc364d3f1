/*
 * Keeps a block's events sorted by placing each new one as it arrives, and walks them past the
 * ignored ones. Position and flags share one 32-bit word, so code that changes one part has to
 * keep the other. A full buffer refuses new events and leaves the stored ones as they are.
 */
#include "engine/modules/synths/NorvoEventBuffer.h"

namespace norvo
{

// Audio thread.
bool NorvoEventBuffer::addEvent (const NorvoEvent& e, int samplePosition, bool artificial) noexcept
{
    // Without the clamp a negative position would set the flag bits; -5 becomes 0.
    const auto position = (juce::uint32) juce::jlimit (0, (int) positionMask, samplePosition);
    return insert ({ e, position | (artificial ? artificialFlag : 0u) });
}

// Audio thread.
void NorvoEventBuffer::addEvents (const NorvoEventBuffer& other) noexcept
{
    for (int i = 0; i < other.numUsed; ++i)
        if (! insert (other.entries[(size_t) i]))
            return;
}

// Audio thread. Later events of the same position stay after earlier ones.
bool NorvoEventBuffer::insert (const Entry& entry) noexcept
{
    if (numUsed >= bufferSize)
        return false;

    int insertAt = numUsed;

    while (insertAt > 0 && entries[(size_t) insertAt - 1].getPosition() > entry.getPosition())
        --insertAt;

    // With positions 0, 64, 64, 128 and a new 64, insertAt is 3 and only the 128 moves up.
    for (int i = numUsed; i > insertAt; --i)
        entries[(size_t) i] = entries[(size_t) i - 1];

    entries[(size_t) insertAt] = entry;
    ++numUsed;
    return true;
}

void NorvoEventBuffer::setIgnored (int index, bool shouldBeIgnored) noexcept
{
    if (! juce::isPositiveAndBelow (index, numUsed))
        return;

    auto& t = entries[(size_t) index].timestamp;
    t = shouldBeIgnored ? (t | ignoredFlag) : (t & ~ignoredFlag);
}

void NorvoEventBuffer::multiplyTimestamps (int factor) noexcept
{
    for (int i = 0; i < numUsed; ++i)
    {
        auto& t = entries[(size_t) i].timestamp;
        // The product is taken in 64 bits and capped at the mask, so it can neither wrap nor reach
        // the flags. A factor below 1 counts as 1.
        const auto position = juce::jmin ((juce::uint64) positionMask, (juce::uint64) (t & positionMask) * (juce::uint64) juce::jmax (1, factor));
        t = (t & ~positionMask) | (juce::uint32) position;
    }
}

NorvoEventBuffer::Entry* NorvoEventBuffer::Iterator::next() noexcept
{
    return nextBefore ((int) positionMask + 1);
}

NorvoEventBuffer::Entry* NorvoEventBuffer::Iterator::nextBefore (int samplePosition) noexcept
{
    while (index < buffer.numUsed)
    {
        auto& e = buffer.entries[(size_t) index];

        if (e.getPosition() >= samplePosition)
            return nullptr;

        // Moves on before the ignored check, or a skipped event would be met again forever.
        ++index;

        if (! e.isIgnored())
            return &e;
    }

    return nullptr;
}

} // namespace norvo
