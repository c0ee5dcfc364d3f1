#pragma once

#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/core/threading/BoundedQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

namespace norvo
{
/** The instance's keyboard state with a colour for each of the 128 keys, and the notes played
    from the interface on their way into the next block. */
class CustomKeyboardState : public juce::MidiKeyboardState, public juce::ChangeBroadcaster
{
public:
    static constexpr int numKeys = 128;
    static constexpr int pendingCapacity = 256;

    // A note that waited longer than this (no block was rendered meanwhile) is not played.
    static constexpr juce::uint32 maxPendingAgeMs = 500;

    static constexpr int maxMessageListeners = 8;

    /** Told of every message that passes through the state and is no note. Called on the audio
        thread: it may only queue the message. */
    class MessageListener
    {
    public:
        virtual ~MessageListener() = default;
        virtual void handleIncomingMessage (const juce::MidiMessage& m) = 0;
    };

    CustomKeyboardState() { keyColours.fill (juce::Colours::transparentBlack); }

    // Message thread. At most maxMessageListeners are kept; false for one that found no room.
    bool addMessageListener (MessageListener* l)
    {
        const juce::SpinLock::ScopedLockType sl (messageListenerLock);

        for (auto& slot : messageListeners)
            if (slot == l)
                return true;

        for (auto& slot : messageListeners)
        {
            if (slot == nullptr)
            {
                slot = l;
                return true;
            }
        }

        return false;
    }

    void removeMessageListener (MessageListener* l)
    {
        const juce::SpinLock::ScopedLockType sl (messageListenerLock);

        for (auto& slot : messageListeners)
            if (slot == l)
                slot = nullptr;
    }

    // Message thread; out-of-range notes are ignored.
    void setColourForSingleKey (int noteNumber, juce::Colour c)
    {
        if (juce::isPositiveAndBelow (noteNumber, numKeys))
        {
            keyColours[(size_t) noteNumber] = c;
            sendChangeMessage();
        }
    }

    juce::Colour getColourForSingleKey (int noteNumber) const
    {
        return juce::isPositiveAndBelow (noteNumber, numKeys) ? keyColours[(size_t) noteNumber] : juce::Colours::transparentBlack;
    }

    // The lowest key that on-screen keyboards are to show; scripts set it unchecked.
    void setLowestKeyToDisplay (int noteNumber) noexcept { lowestKey.store (noteNumber); }
    int getLowestKeyToDisplay() const noexcept { return lowestKey.load(); }

    // Any thread, the audio thread included: no lock, no allocation. False when the queue is full.
    bool addMessageFromInterface (const juce::MidiMessage& m, juce::uint32 nowMs) noexcept
    {
        return pending.push ({ m, nowMs });
    }

    // Audio thread: the queued notes join the block's events at its start and show on the keys.
    // What waited too long is dropped.
    void injectPendingMessages (NorvoEventBuffer& target, juce::uint32 nowMs) noexcept
    {
        PendingMessage p;

        while (pending.pop (p))
        {
            if (nowMs - p.timeMs > maxPendingAgeMs)
                continue;

            processNextMidiEvent (p.message);
            target.addEvent (NorvoEvent (p.message));

            if (! p.message.isNoteOnOrOff())
                tellMessageListeners (p.message);
        }
    }

private:
    // Audio thread: a list being edited right now misses the message rather than wait for it.
    void tellMessageListeners (const juce::MidiMessage& m) noexcept
    {
        const juce::SpinLock::ScopedTryLockType sl (messageListenerLock);

        if (! sl.isLocked())
            return;

        for (auto* l : messageListeners)
            if (l != nullptr)
                l->handleIncomingMessage (m);
    }

    struct PendingMessage
    {
        juce::MidiMessage message;
        juce::uint32 timeMs = 0;
    };

    std::array<juce::Colour, numKeys> keyColours;
    std::atomic<int> lowestKey { 0 };
    BoundedQueue<PendingMessage> pending { (size_t) pendingCapacity };
    juce::SpinLock messageListenerLock;
    std::array<MessageListener*, maxMessageListeners> messageListeners {};
};
} // namespace norvo
