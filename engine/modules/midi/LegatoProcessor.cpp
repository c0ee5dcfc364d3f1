/*
 * Keeps one note sounding and remembers one key before it. Each note-on ends the sounding note by
 * its event id and moves it to previousNote; releasing the current key restarts that one. Only one
 * step is remembered: after 60, 64 and 67, releasing 67 brings back 64.
 */
#include "engine/modules/midi/LegatoProcessor.h"

#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

juce::Identifier LegatoProcessor::getType() const
{
    return MidiTypeIds::LegatoWithRetrigger;
}

void LegatoProcessor::onInit()
{
    currentNote = -1;
    currentNoteEventId = -1;
    previousNote = -1;
    previousChannel = -1;
    currentVelocity = 0;
}

// Audio thread.
void LegatoProcessor::onNoteOn()
{
    const auto& e = *getCurrentEvent();
    const int id = makeArtificial();

    if (currentNote != -1)
    {
        noteOffByEventId (currentNoteEventId);
        previousNote = currentNote;
        previousChannel = currentChannel;
    }

    currentNoteEventId = id;
    currentNote = e.getNoteNumber();
    currentVelocity = e.getVelocity();
    currentChannel = e.getChannel();
}

// Audio thread.
void LegatoProcessor::onNoteOff()
{
    auto& e = *getCurrentEvent();
    const int note = e.getNoteNumber();
    const int channel = e.getChannel();

    if (currentNote == note && currentChannel == channel)
    {
        // The key's own note-off is dropped, because the sounding note is artificial and is ended
        // by its id instead.
        e.ignoreEvent (true);
        noteOffByEventId (currentNoteEventId);
    }

    if (previousNote == note)
    {
        if (previousChannel == channel)
        {
            // The remembered key was released while a newer one sounds, so it is forgotten and
            // won't be retriggered.
            previousNote = -1;
            previousChannel = -1;

            if (currentNote == note)
                currentNote = -1;

            return;
        }

        if (currentNote != note)
            return;
    }
    else if (currentNote != note)
    {
        return;
    }

    if (previousNote != -1 && previousChannel != -1)
    {
        // The restarted note takes the velocity of the key just released.
        currentNoteEventId = addNoteOn (previousChannel, previousNote, currentVelocity, 0);
        currentNote = previousNote;
        currentChannel = previousChannel;
        previousNote = -1;
        previousChannel = -1;
    }
    else
    {
        currentNote = -1;
    }
}

} // namespace norvo
