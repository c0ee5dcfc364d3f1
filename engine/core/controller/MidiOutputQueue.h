#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace norvo
{
/** The fixed-size queue of MIDI messages that leave the instance through the host's MIDI output,
    each with its position in samples from the start of the next block. Pushing and moving never
    allocate: channel messages are held inside juce::MidiMessage itself. It has no lock of its own;
    the controller guards its queue with a spin lock that the audio thread only tries. */
class MidiOutputQueue
{
public:
    static constexpr int capacity = 256;
    static constexpr int maxPosition = 0x3FFFFFFF;

    struct Entry
    {
        juce::MidiMessage message;
        int samplePosition = 0;
    };

    // Refuses longer messages than channel messages: copying those would allocate.
    bool push (const juce::MidiMessage& m, int samplePosition) noexcept
    {
        if (numUsed >= capacity || m.getRawDataSize() > 3)
            return false;

        entries[(size_t) numUsed++] = { m, juce::jlimit (0, maxPosition, samplePosition) };
        return true;
    }

    // Moves every entry before the limit into target, in order, and closes the gap.
    void moveEntriesBelow (MidiOutputQueue& target, int limit) noexcept
    {
        int kept = 0;

        for (int i = 0; i < numUsed; ++i)
        {
            auto& e = entries[(size_t) i];

            if (e.samplePosition < limit && target.push (e.message, e.samplePosition))
                continue;

            if (kept != i)
                entries[(size_t) kept] = e;

            ++kept;
        }

        numUsed = kept;
    }

    // Moves every remaining entry closer to the block start by the given number of samples.
    void shiftBack (int numSamples) noexcept
    {
        for (int i = 0; i < numUsed; ++i)
        {
            auto& p = entries[(size_t) i].samplePosition;
            p = juce::jlimit (0, maxPosition, p - numSamples);
        }
    }

    void clear() noexcept { numUsed = 0; }
    bool isEmpty() const noexcept { return numUsed == 0; }
    int size() const noexcept { return numUsed; }

    const Entry* begin() const noexcept { return entries.data(); }
    const Entry* end() const noexcept { return entries.data() + numUsed; }

private:
    std::array<Entry, capacity> entries;
    int numUsed = 0;
};
} // namespace norvo
