#include "engine/modules/midi/MidiPlayer.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SharedUndoHistory.h"

namespace norvo
{

// Audio thread, with the sequence list and s read.
void MidiPlayer::recordNow (int timestamp, NorvoMidiSequence* s)
{
    sendOtherChangeMessage (ContentChanged, dispatch::DispatchType::sendNotificationAsync);

    if (s == nullptr)
        return;

    if (playState.load() != Record)
        recordingRestarted.store (true);

    if (playState.load() == Stop)
    {
        currentPosition.store (0.0);
        ticksSincePlaybackStart = 0.0;
        s->setLastPlayedIndex (-1);
    }

    playState.store (Record);
    notifyPlaybackListeners (timestamp, Record);
    startOffset = timestamp;
    updatePositionNow (s);
}

// Audio thread: the processors are walked without waiting, so none is skipped.
void MidiPlayer::callRecordProcessors (NorvoEvent& e)
{
    eventRecordProcessors.forEach ([&e] (EventRecordProcessor& p) { p.processRecordedEvent (e); });
}

// Audio thread.
void MidiPlayer::pushRecorded (const RecordedEntry& entry) noexcept
{
    const auto scope = recordFifo.write (1);

    if (scope.blockSize1 > 0)
        recordedEntries[(size_t) scope.startIndex1] = entry;
    else
        lostRecordedEvents.fetch_add (1);
}

// Audio thread, with the sequence read.
void MidiPlayer::recordEvent (const NorvoEvent& e, NorvoMidiSequence& s)
{
    if (e.isArtificial() || e.isIgnored() || e.isEmpty() || e.isTimerEvent() || e.isAllNotesOff())
        return;

    NorvoEvent copy (e);
    copy.setChannel (currentTrackIndex.load() + 1);

    // From the block's start, not from the position the block already advanced to; an event
    // past the loop end belongs to the next pass.
    const double length = s.getLengthInTicksUnlocked();
    const auto& sig = s.getTimeSignatureUnlocked();
    double ticks = recordBlockStartTick + (double) e.getTimeStamp() * recordTicksPerSample;

    if (ticks >= sig.loopEnd * length && sig.loopEnd > sig.loopStart)
        ticks -= (sig.loopEnd - sig.loopStart) * length;

    copy.setTimeStamp (ticks > 0.0 && std::isfinite (ticks) ? (int) juce::jmin (ticks, (double) NorvoEvent::positionMask) : 0);

    callRecordProcessors (copy);

    // Ignoring a note-off would leave its note held for good.
    if (copy.isNoteOff())
        copy.ignoreEvent (false);

    if (! copy.isIgnored())
        pushRecorded ({ copy, -1.0 });
}

// Audio thread, with s read: a take that ends while keys are down records them up to here, as
// their note-offs come after the take and would leave them held into the next one.
void MidiPlayer::endTake (NorvoMidiSequence& s) noexcept
{
    if (playState.load() != Record)
        return;

    const double here = fractionalPart (currentPosition.load()) * s.getLengthInQuartersUnlocked() * (double) NorvoMidiSequence::TicksPerQuarter;
    pushRecorded ({ {}, juce::jmax (0.0, here), 0.0, true });
    overdubPending.store (true);
}

//==============================================================================
// Message thread: pairs the recorded entries into notes, closing the held ones at a loop end.
void MidiPlayer::collectRecorded (const RecordedEntry& entry, juce::Array<NorvoEvent>& list, bool& added)
{
    const auto& e = entry.event;

    if (entry.closeAt >= 0.0)
    {
        const int closeTick = (int) juce::jlimit (0.0, (double) NorvoEvent::positionMask, entry.closeAt);

        for (int i = heldNotes.size(); --i >= 0;)
        {
            auto& h = heldNotes.getReference (i);

            // Pressed just before the loop end: it belongs to the next pass, which starts at the
            // loop start (tick 0 lies outside a loop that starts later, and is never played).
            if (! entry.endsTake && entry.closeAt - (double) h.getTimeStamp() < 192.0)
            {
                const double t = entry.nextPassAt;
                h.setTimeStamp (t > 0.0 && std::isfinite (t) ? (int) juce::jmin (t, (double) NorvoEvent::positionMask) : 0);
                continue;
            }

            NorvoEvent off (NorvoEvent::Type::NoteOff, (juce::uint8) h.getNoteNumber(), 0, (juce::uint8) h.getChannel());
            off.setTransposeAmount (h.getTransposeAmount());
            off.setEventId (h.getEventId());
            off.setTimeStamp (closeTick);
            list.add (h, off);
            heldNotes.remove (i);
            added = true;
        }

        return;
    }

    if (e.isNoteOn())
    {
        if (heldNotes.contains (e))
            return;

        if (heldNotes.size() >= maxHeldNotes)
            lostRecordedEvents.fetch_add (1);
        else
            heldNotes.add (e);

        return;
    }

    if (e.isNoteOff())
    {
        for (int i = 0; i < heldNotes.size(); ++i)
        {
            if (heldNotes.getReference (i).getEventId() == e.getEventId())
            {
                list.add (heldNotes.getReference (i), e);
                heldNotes.remove (i);
                added = true;
                return;
            }
        }

        return;
    }

    list.add (e);
    added = true;
}

void MidiPlayer::clearRecordedEvents()
{
    recordedEvents.clearQuick();
    heldNotes.clearQuick();
}

void MidiPlayer::mergeRecordedEvents()
{
    if (recordingRestarted.exchange (false))
        recordedEvents.clearQuick();

    if (! overdubPending.exchange (false))
        return;

    juce::Array<NorvoEvent> recorded;
    bool added = false;

    while (recordFifo.getNumReady() > 0)
    {
        RecordedEntry entry;

        {
            const auto scope = recordFifo.read (1);

            if (scope.blockSize1 > 0)
                entry = recordedEntries[(size_t) scope.startIndex1];
        }

        collectRecorded (entry, recorded, added);
    }

    if (! added)
        return;

    auto s = getCurrentSequence();

    if (s == nullptr)
        return;

    recordedEvents.addArray (recorded);
    auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks, true);
    list.addArray (recorded);
    applyEditAction (list, NorvoMidiSequence::Ticks, -1);
}

//==============================================================================
bool MidiPlayer::applyEditAction (const juce::Array<NorvoEvent>& events, NorvoMidiSequence::TimestampFormat format,
                                  int oneBasedSequenceIndex)
{
    auto action = std::make_unique<EditAction> (*this, events, format, oneBasedSequenceIndex);

    if (const ScopedUndo history (undoManager.load()); history.get() != nullptr)
        return history->perform (action.release());

    return action->perform();
}

MidiPlayer::EditAction::EditAction (MidiPlayer& p, const juce::Array<NorvoEvent>& events,
                                    NorvoMidiSequence::TimestampFormat format, int oneBasedSequenceIndex)
    : player (&p),
      newEvents (events),
      sampleRate (p.getSampleRate() > 0.0 ? p.getSampleRate() : 44100.0),
      bpm (p.getEffectiveBpm()),
      sequenceIndex (oneBasedSequenceIndex == -1 ? p.getCurrentSequenceIndex() + 1 : oneBasedSequenceIndex),
      timestampFormat (format),
      target (p.getSequenceWithIndex (sequenceIndex))
{
    if (target != nullptr)
    {
        trackIndex = target->getCurrentTrackIndex();
        oldEvents = target->getEventList (sampleRate, bpm, format, true);
        signature = target->getTimeSignature();
    }
}

bool MidiPlayer::EditAction::write (const juce::Array<NorvoEvent>& events)
{
    auto* p = static_cast<MidiPlayer*> (player.get());

    if (p == nullptr)
        return false;

    const int index = p->getOneBasedIndexOf (target.get());

    if (index == 0)
        return false;

    auto copy = events;
    target->writeEventsToTrack (trackIndex, copy, timestampFormat, bpm, sampleRate);
    target->setTimeSignature (signature);

    if (p->getCurrentSequenceIndex() + 1 == index)
    {
        p->updatePositionInCurrentSequence();
        p->sendSequenceUpdateMessage();
    }

    return true;
}

} // namespace norvo
