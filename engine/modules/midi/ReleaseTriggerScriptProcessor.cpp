/*
 * Keeps a copy and a start time of the last note-on for each key, and turns the key's note-off
 * into a new note-on made from that copy. Both incoming events are marked as ignored, so what
 * sounds is the added note. Its id is kept per key for endReleaseNote, which the next note-on and
 * an all-notes-off call to stop it.
 */
#include "engine/modules/midi/ReleaseTriggerScriptProcessor.h"

#include "engine/modules/midi/MidiKeys.h"

#include <cmath>

namespace norvo
{

ReleaseTriggerScriptProcessor::ReleaseTriggerScriptProcessor (ProcessorModelHost* host, const juce::String& id)
    : HardcodedScriptProcessor (host, id)
{
    // Ids from 0 up count as live notes in endReleaseNote, so entries left at zero would send a
    // note-off for event 0.
    releaseIds.fill (-1);
    followMpeData (getMainController());
}

juce::Identifier ReleaseTriggerScriptProcessor::getType() const
{
    return MidiTypeIds::ReleaseTrigger;
}

void ReleaseTriggerScriptProcessor::onInit()
{
    releaseHolder = {};
    setContentSize (getContentWidth(), 100);

    addButton ("TimeAttenuate");
    addKnob ("Time", 0.0f, 20.0f, 0.1f);
    addTable ("TimeTable", 0);

    attenuation = 1.0f;
    timeFraction = 0.0;
    noteOnTimes.fill (0.0);
}

// Audio thread.
void ReleaseTriggerScriptProcessor::endReleaseNote (int noteNumber)
{
    auto& id = releaseIds[(size_t) noteNumber];

    if (id >= 0)
        noteOffByEventId (id);

    id = -1;
}

// Audio thread.
void ReleaseTriggerScriptProcessor::onNoteOn()
{
    auto& e = *getCurrentEvent();
    e.ignoreEvent (true);

    const int n = juce::jmin (e.getNoteNumber(), 127);
    endReleaseNote (n);
    // The copy is taken after ignoreEvent, so it carries the ignored mark that onNoteOff has to
    // clear before it adds the note.
    noteOnHolders[(size_t) n] = e;
    noteOnTimes[(size_t) n] = getUptime();
}

// Audio thread.
void ReleaseTriggerScriptProcessor::onNoteOff()
{
    auto& e = *getCurrentEvent();
    e.ignoreEvent (true);
    const int n = juce::jmin (e.getNoteNumber(), 127);

    if (getControlValue (TimeAttenuate) == 1.0f)
    {
        // A key held for 0.5 with Time at 2 gives 0.25, the position at which the table is read.
        const double f = (getUptime() - noteOnTimes[(size_t) n]) / (double) getControlValue (Time);
        timeFraction = f < 0.0 ? 0.0 : (f <= 1.0 ? f : 1.0); // infinite and NaN end at 1

        if (auto* table = getTableOfControl (TimeTable))
        {
            table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, timeFraction, juce::sendNotificationAsync);
            attenuation = table->getInterpolatedValue (timeFraction);
        }
        else
            attenuation = 0.0f;
    }
    else
        attenuation = 1.0f;

    const auto& stored = noteOnHolders[(size_t) n];
    const int velocity = mpeEnabled.load() ? e.getVelocity() : stored.getVelocity();
    // The cast drops the fraction: velocity 3 at an attenuation of 0.3 gives 0.9, hence 0, and no
    // release note is added.
    const int v = (int) ((float) velocity * attenuation);

    if (v < 1)
        return;

    releaseHolder = stored;
    releaseHolder.setVelocity (v);
    releaseHolder.setTimeStamp (e.getTimeStamp());
    releaseHolder.ignoreEvent (false);
    releaseIds[(size_t) n] = addMessageFromHolder (releaseHolder);
}

// Audio thread.
void ReleaseTriggerScriptProcessor::onAllNotesOff()
{
    for (int n = 0; n < 128; ++n)
        endReleaseNote (n);
}

void ReleaseTriggerScriptProcessor::onControl (int controlIndex, float newValue)
{
    if (controlIndex == TimeAttenuate)
        for (int c : { (int) Time, (int) TimeTable })
            setControlProperty (c, MidiKeys::visible, newValue > 0.5f);
}

} // namespace norvo
