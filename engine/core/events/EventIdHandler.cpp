/*
 * Gives artificial note-ons 16-bit ids, finds them again by id, and passes choke messages between
 * listeners of one group. The low 14 bits of an id pick its slot in a fixed table, and a second
 * table remembers the last id per channel and key, from which artificial note-offs take theirs.
 * The id functions take no lock; the choke list has a spin lock that sendChokeMessage only tries.
 */
#include "engine/core/events/EventIdHandler.h"

namespace norvo
{

EventIdHandler::EventIdHandler (NorvoEventBuffer& masterEventBuffer)
    : masterBuffer (masterEventBuffer), artificialEvents (new NorvoEvent[(size_t) numArtificialSlots])
{
}

EventIdHandler::~EventIdHandler()
{
    overlappingNoteOns.clear();
}

// Audio thread. Scripts on other threads take ids too: the counter never gives one twice.
void EventIdHandler::storeArtificialNoteOn (NorvoEvent& noteOn) noexcept
{
    const auto id = currentEventId.fetch_add (1, std::memory_order_relaxed);
    // Set before the copy below, because lookups compare the id inside the slot: ids 1 and 16385
    // both fall on slot 1.
    noteOn.setEventId (id);
    artificialEvents[(size_t) (id & (numArtificialSlots - 1))] = noteOn;
    lastArtificialEventIds[noteOn.getChannel() & 15][keyIndex (noteOn.getNoteNumber())] = id;
}

void EventIdHandler::restoreArtificialNoteOn (const NorvoEvent& noteOn) noexcept
{
    artificialEvents[(size_t) (noteOn.getEventId() & (numArtificialSlots - 1))] = noteOn;
    lastArtificialEventIds[noteOn.getChannel() & 15][keyIndex (noteOn.getNoteNumber())] = noteOn.getEventId();
}

// Audio thread. Two ids share a slot 16,384 notes apart: only the note of the asked id counts,
// so ending an old id never ends the newer note that took its slot.
NorvoEvent EventIdHandler::popNoteOnFromEventId (juce::uint16 eventId) noexcept
{
    auto& slot = artificialEvents[(size_t) (eventId & (numArtificialSlots - 1))];

    // An empty slot has id 0, so the id test alone would accept a request for id 0.
    if (slot.isEmpty() || slot.getEventId() != eventId)
        return {};

    const auto e = slot;
    slot = NorvoEvent();
    return e;
}

// Audio thread.
bool EventIdHandler::isArtificialEventActive (juce::uint16 eventId) const noexcept
{
    const auto& slot = artificialEvents[(size_t) (eventId & (numArtificialSlots - 1))];
    return ! slot.isEmpty() && slot.getEventId() == eventId;
}

// Popping a note-on does not reset this entry, so the id may belong to a note that has left the
// table; isArtificialEventActive tells. 0 until one is stored for the channel and key.
juce::uint16 EventIdHandler::getLastArtificialEventId (int midiChannel, int noteNumber) const noexcept
{
    return lastArtificialEventIds[midiChannel & 15][keyIndex (noteNumber)];
}

// Audio thread.
juce::uint16 EventIdHandler::getEventIdForNoteOff (const NorvoEvent& noteOff) const noexcept
{
    const int key = keyIndex (noteOff.getNoteNumber());

    if (noteOff.isArtificial())
        return lastArtificialEventIds[noteOff.getChannel() & 15][key];

    // Rows count by channel - 1 here but by channel & 15 in the artificial table: channel 1 is row
    // 0 here, row 1 there.
    const auto& held = realNoteOnEvents[juce::jlimit (0, 15, noteOff.getChannel() - 1)][key];

    if (! held.isEmpty())
        return held.getEventId();

    for (int i = 0; i < overlappingNoteOns.getNumUsed(); ++i)
    {
        const auto& e = overlappingNoteOns[i];

        if (e.getNoteNumber() == noteOff.getNoteNumber() && e.getChannel() == noteOff.getChannel())
            return e.getEventId();
    }

    return 0;
}

//==============================================================================
bool EventIdHandler::addChokeListener (ChokeListener* l)
{
    if (l == nullptr)
        return false;

    SpinReadWriteLock::WriteScope sl (chokeLock);

    // Adding twice succeeds without a second entry, so one message reaches a listener once.
    for (int i = 0; i < numChokeListeners; ++i)
        if (chokeListeners[(size_t) i].get() == l)
            return true;

    // Growing the list would allocate where the audio thread reads it.
    if (numChokeListeners >= maxChokeListeners)
        return false;

    chokeListeners[(size_t) numChokeListeners++] = l;
    return true;
}

void EventIdHandler::removeChokeListener (ChokeListener* l)
{
    SpinReadWriteLock::WriteScope sl (chokeLock);

    // Runs backwards so that closing a gap moves only entries already checked: removing B from A,
    // B, C shifts C down.
    for (int i = numChokeListeners; --i >= 0;)
    {
        auto* entry = chokeListeners[(size_t) i].get();

        if (l != nullptr ? entry == l : entry == nullptr)
        {
            for (int j = i; j < numChokeListeners - 1; ++j)
                chokeListeners[(size_t) j] = chokeListeners[(size_t) j + 1];

            chokeListeners[(size_t) --numChokeListeners] = nullptr;
        }
    }
}

// Audio thread.
void EventIdHandler::sendChokeMessage (ChokeListener* source)
{
    if (source == nullptr)
        return;

    SpinReadWriteLock::TryReadScope sl (chokeLock);

    if (! sl.hasReadAccess())
        return;

    const int group = source->getChokeGroup();

    for (int i = 0; i < numChokeListeners; ++i)
    {
        auto* l = chokeListeners[(size_t) i].get();

        // Called with the read lock held: a listener that adds or removes itself in here would
        // wait for its own thread.
        if (l != nullptr && l != source && l->getChokeGroup() == group)
            l->chokeMessageSent();
    }
}

} // namespace norvo
