/*
 * Marks note events as ignored while the mute button is on and tracks which keys are down. With
 * the second button on, the note-off of a key recorded as down still passes, so a note begun
 * before muting can end.
 */
#include "engine/modules/midi/MuteAllScriptProcessor.h"

#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

juce::Identifier MuteAllScriptProcessor::getType() const
{
    return MidiTypeIds::MidiMuter;
}

void MuteAllScriptProcessor::onInit()
{
    ignoreButton = addButton (MidiKeys::ignoreButton);
    fixStuckNotesButton = addButton (MidiKeys::fixStuckNotes);
    ignoreAllEvents = false;
    fixStuckNotesEnabled = false;
    heldNotes.fill (false);
}

// Audio thread. Muted keys count as held too, so their note-offs pass later.
void MuteAllScriptProcessor::onNoteOn()
{
    auto& e = *getCurrentEvent();

    // Relaxed order is enough, since each flag stands alone and no other data is published through
    // it.
    if (ignoreAllEvents.load (std::memory_order_relaxed))
        e.ignoreEvent (true);

    heldNotes[(size_t) (e.getNoteNumber() & 127)] = true;
}

// Audio thread.
void MuteAllScriptProcessor::onNoteOff()
{
    auto& e = *getCurrentEvent();
    auto& held = heldNotes[(size_t) (e.getNoteNumber() & 127)];

    // While muting, a note-off passes only if protection is on and the key is down; a second
    // note-off for the same key is ignored, because the first one cleared the entry.
    if (ignoreAllEvents.load (std::memory_order_relaxed))
        e.ignoreEvent (! (fixStuckNotesEnabled.load (std::memory_order_relaxed) && held));

    held = false;
}

void MuteAllScriptProcessor::onControl (int controlIndex, float newValue)
{
    if (controlIndex == ignoreButton)
        ignoreAllEvents = newValue > 0.5f;
    else if (controlIndex == fixStuckNotesButton)
        fixStuckNotesEnabled = newValue > 0.5f;
}

} // namespace norvo
