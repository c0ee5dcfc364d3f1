/*
 * Picks one voice index for a note by asking the child synths which of their voices are active.
 * The slots only remember which note an index was last given to and in what order, so what a slot
 * holds counts just while a child still plays there. A call to getVoiceIndex returns the note's
 * own index if it has one, else a free one, else the oldest.
 */
#include "engine/modules/synths/UniformVoiceHandler.h"

#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo
{
int UniformVoiceHandler::getNumIndices() const noexcept
{
    // Starting from the slot count keeps every index inside the array, however many voices the
    // children have.
    int n = (int) slots.size();

    for (auto* s : synths)
        n = juce::jmin (n, s->getNumVoices(), s->getSoftVoiceLimit());

    return synths.isEmpty() ? 0 : n;
}

bool UniformVoiceHandler::isIndexInUse (int index) const noexcept
{
    for (auto* s : synths)
        if (auto* v = s->getModulatorSynthVoice (index); v != nullptr && v->isVoiceActive())
            return true;

    return false;
}

bool UniformVoiceHandler::belongsTo (const Slot& s, const NorvoEvent& e) noexcept
{
    return s.eventId == e.getEventId() && s.noteNumber == e.getNoteNumber() && s.channel == e.getChannel();
}

// Audio thread. The children render one after another: the first to see the note-on takes a
// free index, and the others find the note there while its voice plays.
int UniformVoiceHandler::getVoiceIndex (const NorvoEvent& noteOn) noexcept
{
    const int numIndices = getNumIndices();
    int freeIndex = -1;
    int oldestIndex = -1;

    for (int i = 0; i < numIndices; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (! isIndexInUse (i))
        {
            // The scan goes on after a free index turns up, since the note may already play at a
            // higher one; stopping here would split it over two indices.
            if (freeIndex < 0)
                freeIndex = i;

            continue;
        }

        if (belongsTo (slot, noteOn))
            return i;

        if (oldestIndex < 0 || slot.stamp < slots[(size_t) oldestIndex].stamp)
            oldestIndex = i;
    }

    const int index = freeIndex >= 0 ? freeIndex : oldestIndex;

    if (index >= 0)
        slots[(size_t) index] = { noteOn.getEventId(), noteOn.getNoteNumber(), noteOn.getChannel(), ++nextStamp };

    return index;
}
} // namespace norvo
