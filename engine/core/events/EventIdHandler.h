#pragma once

#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <atomic>
#include <memory>

namespace norvo
{

/** Hands out the 16-bit ids that tie a note-on to its note-off, fades and voice, keeps the
    recent artificial note-ons by id, and links the choke listeners of one instance.

    The id operations run on the audio thread, one thread at a time, without a lock; only
    new ids may also be taken on other threads.
*/
class EventIdHandler
{
public:
    /** Everything that takes part in choke groups. */
    class ChokeListener
    {
    public:
        virtual ~ChokeListener() = default;

        /** Another listener of the same group received a note-on. Audio thread. */
        virtual void chokeMessageSent() = 0;

        int getChokeGroup() const noexcept { return chokeGroup.load (std::memory_order_relaxed); }
        void setChokeGroup (int group) noexcept { chokeGroup.store (group, std::memory_order_relaxed); }

    private:
        std::atomic<int> chokeGroup { 0 };

        JUCE_DECLARE_WEAK_REFERENCEABLE (ChokeListener)
    };

    static constexpr int numArtificialSlots = 16384;
    static constexpr int maxChokeListeners = 1024;

    explicit EventIdHandler (NorvoEventBuffer& masterBuffer);
    ~EventIdHandler();

    /** Gives the note-on the next id and keeps it under that id. Audio thread. */
    void storeArtificialNoteOn (NorvoEvent& noteOn) noexcept;

    /** The note-on stored under this id, which leaves the table; an "Empty" event when the
        slot holds none or a note-on of another id. Audio thread.
    */
    NorvoEvent popNoteOnFromEventId (juce::uint16 eventId) noexcept;

    /** Puts a popped note-on back under its own id, as the last of its channel and key. Audio thread. */
    void restoreArtificialNoteOn (const NorvoEvent& noteOn) noexcept;

    /** Whether the note-on of this id is still stored. Audio thread. */
    bool isArtificialEventActive (juce::uint16 eventId) const noexcept;

    juce::uint16 getLastArtificialEventId (int midiChannel, int noteNumber) const noexcept;

    /** The id a note-off takes: the last artificial note-on of its channel and key for an
        artificial note-off, else that of the held note-on it ends (0 for none). Audio thread.
    */
    juce::uint16 getEventIdForNoteOff (const NorvoEvent& noteOff) const noexcept;

    NorvoEventBuffer& getMasterEventBuffer() noexcept { return masterBuffer; }

    //==============================================================================
    /** Not on the audio thread: these wait for a choke message being sent to finish. False
        when the listener could not be added (null, or the fixed list is full).
    */
    bool addChokeListener (ChokeListener* l);

    /** Removes every entry of l, or with null every entry whose listener is gone. */
    void removeChokeListener (ChokeListener* l);

    /** Tells every other listener of the source's group. Skipped while the list changes, so
        the audio thread never waits. Audio thread.
    */
    void sendChokeMessage (ChokeListener* source);

    int getNumChokeListeners() const noexcept { return numChokeListeners; }

private:
    static int keyIndex (int noteNumber) noexcept { return noteNumber & 127; }

    NorvoEventBuffer& masterBuffer;
    std::unique_ptr<NorvoEvent[]> artificialEvents;
    juce::uint16 lastArtificialEventIds[16][128] {};
    NorvoEvent realNoteOnEvents[16][128] {};
    std::atomic<juce::uint16> currentEventId { 1 };
    NorvoEventBuffer overlappingNoteOns;

    // Fixed storage so the audio thread walks it without allocation; a spin lock it only tries.
    mutable SpinReadWriteLock chokeLock;
    std::array<juce::WeakReference<ChokeListener>, maxChokeListeners> chokeListeners;
    int numChokeListeners = 0;

    JUCE_DECLARE_NON_COPYABLE (EventIdHandler)
};

} // namespace norvo
