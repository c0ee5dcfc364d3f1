/*
 * Turns script calls into events for the owner synth's MIDI chain and runs the script's timer. An
 * event call resolves the processor and synth afresh, checks its input, builds an event and hands
 * it to addToChain, which picks the way in by thread. Artificial note-ons are recorded in the
 * event id handler before they are queued, since later note-offs find the note by that id; when
 * the chain is full the record is put back. A timer runs in a slot of the synth or, for deferred
 * callbacks, in the processor.
 */
#include "scripting/api/ScriptingApiSynth.h"

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/MainController.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingMessageHolder.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
constexpr int maxFadeTimeMs = 0x3FFF;
constexpr int maxStartOffset = 0xFFFF;
constexpr double minTimerInterval = 0.004;

// Ids are cast to 16 bits after this test; without it 65537 would wrap to 1 and reach another
// note. Zero passes here, so the fades refuse it themselves.
bool isValidEventId (int id) noexcept { return juce::isPositiveAndBelow (id, 0x10000); }

// A note-on the chain had no room for gives its id back, and its key's last note-on is the one
// before it again, so a later note-off of that key still finds the note that sounds.
void releaseDroppedNoteOn (EventIdHandler& handler, const NorvoEvent& dropped, juce::uint16 previousId) noexcept
{
    handler.popNoteOnFromEventId (dropped.getEventId());

    if (previousId == 0)
        return;

    // With id 5 sounding and id 6 dropped on the same key, 6 is popped above, then 5 is popped and
    // restored. If 5 has no record any more, the pop is empty and nothing is restored.
    if (const auto previous = handler.popNoteOnFromEventId (previousId); ! previous.isEmpty())
        handler.restoreArtificialNoteOn (previous);
}
} // namespace

// The synth is kept twice: ownerRef is tested, fixedOwner is handed out. The cast leaves
// midiProcessor null for a script that is no MIDI processor, and the methods that add events to
// the chain or run the timer then do nothing.
Synth::Synth (ProcessorWithScriptingContent* ownerToUse, Message* messageToUse, ModulatorSynth* ownerSynth)
    : ConstScriptingObject (ownerToUse != nullptr ? ownerToUse->getContentProcessor() : nullptr, 0),
      message (messageToUse),
      contentOwner (ownerToUse),
      ownerRef (ownerSynth),
      fixedOwner (ownerSynth),
      midiProcessor (dynamic_cast<JavascriptMidiProcessor*> (ownerToUse)),
      moduleHandler (ownerToUse != nullptr ? ownerToUse->getContentProcessor() : nullptr,
                     ownerToUse != nullptr ? ownerToUse->getJavascriptProcessor() : nullptr)
{
    registerMethods();
}

Synth::~Synth() = default;

// The member is handed out only while the owning processor is still there, so the other methods
// ask here and do not use it directly.
JavascriptMidiProcessor* Synth::getMidiProcessor() const noexcept
{
    return getOwningProcessor() != nullptr ? midiProcessor : nullptr;
}

ModulatorSynth* Synth::getOwner() const noexcept
{
    // A MIDI processor's answer is final, even when null: the fixed owner serves only scripts
    // without one.
    if (auto* mp = getMidiProcessor())
        return mp->getOwnerSynth();

    return ownerRef != nullptr ? fixedOwner : nullptr;
}

bool Synth::isInsideOnInit() const noexcept
{
    auto* c = contentOwner.get();
    auto* jp = c != nullptr ? c->getJavascriptProcessor() : nullptr;
    return jp != nullptr && jp->isInsideOnInit();
}

// The time of the event being processed comes first: a script's times count from there.
int Synth::relativeTimeStamp (int timeStamp) const noexcept
{
    auto* mp = getMidiProcessor();
    const auto* current = mp != nullptr ? mp->getCurrentEvent() : nullptr;
    const auto base = current != nullptr ? (juce::int64) current->getTimeStamp() : 0;
    // The sum is made in 64 bits, so a large script time cannot overflow before it is limited.
    // With the current event at sample 100, a time of 20 gives 120; without a current event it
    // gives 20. A negative sum becomes 0.
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) NorvoEvent::positionMask, base + (juce::int64) timeStamp);
}

// Deferred callbacks and message-thread timers run while a block may render.
bool Synth::writesChainDirectly() const noexcept
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    // With audio stopped no block is rendering from the chain, so another thread may write
    // directly as well. While audio runs, a thread that is neither audio nor export must take the
    // chain's entry for other threads.
    return mc == nullptr || isAudioOrExportThread (mc) || ! mc->getKillStateHandler().isAudioRunning();
}

bool Synth::addToChain (ModulatorSynth& synth, const NorvoEvent& e) const noexcept
{
    // False means the chain had no room. A caller that changed a note's record must then undo that
    // change, or the handler and the chain disagree about which notes sound.
    auto& chain = synth.getMidiProcessorChain();
    return writesChainDirectly() ? chain.addArtificialEvent (e) : chain.addArtificialEventFromOtherThread (e);
}

//==============================================================================
// Audio thread.
int Synth::addNoteOnChecked (int channel, int noteNumber, int velocity, int timeStamp, int startOffset)
{
    if (channel < 1 || channel > 16 || ! juce::isPositiveAndBelow (noteNumber, 128) || ! juce::isPositiveAndBelow (velocity, 128)
        || timeStamp < 0 || ! juce::isPositiveAndNotGreaterThan (startOffset, maxStartOffset))
        return -1;

    auto* mp = getMidiProcessor();
    auto* synth = getOwner();
    auto* handler = mp != nullptr ? mp->getEventIdHandler() : nullptr;

    if (synth == nullptr || handler == nullptr)
        return -1;

    NorvoEvent noteOn (NorvoEvent::Type::NoteOn, (juce::uint8) noteNumber, (juce::uint8) velocity, (juce::uint8) channel);
    noteOn.setTimeStamp (relativeTimeStamp (timeStamp));
    noteOn.setStartOffset (startOffset);
    noteOn.setArtificial();

    return addArtificialNoteOn (*synth, *handler, noteOn);
}

// Audio thread.
int Synth::addArtificialNoteOn (ModulatorSynth& synth, EventIdHandler& handler, NorvoEvent& noteOn) const noexcept
{
    // The last id is read first because storing makes the new note the key's last. Storing comes
    // before queueing so that the event enters the chain with the id a note-off will look up; a
    // refusal is rolled back with the id read here.
    const auto previousId = handler.getLastArtificialEventId (noteOn.getChannel(), noteOn.getNoteNumber());
    handler.storeArtificialNoteOn (noteOn);

    if (! addToChain (synth, noteOn))
    {
        releaseDroppedNoteOn (handler, noteOn, previousId);
        return -1;
    }

    // The message learns the id only once the chain has taken the note, so a dropped note never
    // replaces an id there.
    if (auto* m = message.get())
        m->setNoteIdForNumber (noteOn.getNoteNumber(), noteOn.getEventId());

    return noteOn.getEventId();
}

// Audio thread.
void Synth::addNoteOffChecked (int channel, int noteNumber, int timeStamp)
{
    if (channel < 1 || channel > 16 || ! juce::isPositiveAndBelow (noteNumber, 128) || timeStamp < 0)
        return;

    auto* mp = getMidiProcessor();
    auto* synth = getOwner();
    auto* handler = mp != nullptr ? mp->getEventIdHandler() : nullptr;

    if (synth == nullptr || handler == nullptr)
        return;

    // A note-off never lands on its note-on's own sample.
    NorvoEvent noteOff (NorvoEvent::Type::NoteOff, (juce::uint8) noteNumber, 127, (juce::uint8) channel);
    noteOff.setTimeStamp (relativeTimeStamp (juce::jmax (1, timeStamp)));
    noteOff.setArtificial();
    noteOff.setEventId (handler->getLastArtificialEventId (channel, noteNumber));
    addToChain (*synth, noteOff);
}

// Audio thread.
void Synth::noteOffForEventId (int eventId, int timeStamp)
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();
    auto* handler = mp != nullptr ? mp->getEventIdHandler() : nullptr;

    if (synth == nullptr || handler == nullptr || ! isValidEventId (eventId) || timeStamp < 0)
        return;

    const auto id = (juce::uint16) eventId;

    // The handler hands out only a note-on of this very id, so a stale id ends nothing else.
    const auto noteOn = handler->popNoteOnFromEventId (id);

    // Only the rendering thread may touch the pending events themselves.
    if (noteOn.isEmpty())
    {
        // An earlier call for this id has already taken the record, so a second one lands here and
        // moves the note-off that is still pending instead of adding another.
        if (writesChainDirectly())
            synth->getMidiProcessorChain().retimePendingNoteOff (id, timeStamp);

        return;
    }

    NorvoEvent noteOff (NorvoEvent::Type::NoteOff, (juce::uint8) noteOn.getNoteNumber(), 1, (juce::uint8) noteOn.getChannel());
    noteOff.setEventId (id);
    noteOff.setTimeStamp (relativeTimeStamp (timeStamp));

    if (noteOn.isArtificial())
        noteOff.setArtificial();

    // Without room for the note-off the note keeps sounding: it keeps its record for a retry.
    if (! addToChain (*synth, noteOff))
        handler->restoreArtificialNoteOn (noteOn);
}

// Audio thread.
void Synth::sendControllerChecked (int number, int value)
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();

    if (mp == nullptr || synth == nullptr || number <= 0 || value < 0)
        return;

    NorvoEvent e;

    // Numbers 128 and 129 stand for pitch bend and aftertouch. A bend of 8192 splits into low
    // seven bits of 0 and high seven bits of 64, the centre position. All three kinds go out on
    // channel 1.
    if (number == 129)
        e = NorvoEvent (NorvoEvent::Type::Aftertouch, 0, (juce::uint8) (value & 0xFF), 1);
    else if (number == 128)
        e = NorvoEvent (NorvoEvent::Type::PitchBend, (juce::uint8) (value & 0x7F), (juce::uint8) ((value >> 7) & 0x7F), 1);
    else
        e = NorvoEvent (NorvoEvent::Type::Controller, (juce::uint8) (number & 0xFF), (juce::uint8) (value & 0xFF), 1);

    const auto* current = mp->getCurrentEvent();
    e.setTimeStamp (current != nullptr ? current->getTimeStamp() : 0);
    addToChain (*synth, e);
}

// Audio thread.
int Synth::addMessageFromHolder (const juce::var& holderValue)
{
    // The result depends on the kind: a note-on gives its id, or -1 when dropped, a note-off its
    // time stamp and any other event 0, as does a value that holds no message.
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();
    auto* handler = mp != nullptr ? mp->getEventIdHandler() : nullptr;
    auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holderValue.getObject());

    if (synth == nullptr || handler == nullptr || holder == nullptr || holder->getMessageCopy().isEmpty())
        return 0;

    // An ignored copy would only take an id and never sound.
    NorvoEvent e (holder->getMessageCopy());
    e.setArtificial();
    e.ignoreEvent (false);

    if (e.isNoteOn())
        return addArtificialNoteOn (*synth, *handler, e);

    if (e.isNoteOff())
    {
        if (e.getEventId() == 0)
            e.setEventId (handler->getLastArtificialEventId (e.getChannel(), e.getNoteNumber()));

        addToChain (*synth, e);
        return e.getTimeStamp();
    }

    addToChain (*synth, e);
    return 0;
}

// Audio thread.
void Synth::addVolumeFade (int eventId, int fadeTimeMs, int targetVolume)
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();
    auto* handler = mp != nullptr ? mp->getEventIdHandler() : nullptr;

    if (synth == nullptr || handler == nullptr || eventId <= 0 || ! isValidEventId (eventId) || fadeTimeMs < 0)
        return;

    // The event holds 14 bits of fade time: longer fades take the longest it can hold.
    const int fadeTime = juce::jmin (fadeTimeMs, maxFadeTimeMs);
    const auto id = (juce::uint16) eventId;

    NorvoEvent fade (NorvoEvent::Type::VolumeFade, 0, 0, 1);
    fade.setFadeTime (fadeTime);
    // Only the low byte counts, read as signed: -100 becomes 156 and then -100 again. The result
    // is held between -100 and 36.
    fade.setGain (juce::jlimit (-100, 36, (int) (juce::int8) (juce::uint8) (targetVolume & 0xFF)));
    fade.setEventId (id);
    fade.setTimeStamp (relativeTimeStamp (0));
    fade.setArtificial();
    addToChain (*synth, fade);

    // A target of exactly -100 is a fade to silence and also ends the note; with another target
    // the note's record stays.
    if (targetVolume != -100)
        return;

    const auto noteOn = handler->popNoteOnFromEventId (id);

    if (noteOn.isEmpty())
        return;

    // The note ends one sample after its fade has run out.
    const double rate = mp->getSampleRate() > 0.0 ? mp->getSampleRate() : 0.0;
    // The limited fade time is used, so the note-off fits the fade the event holds: 500 ms at
    // 44100 Hz give 22050 + 1 samples. Without a sample rate the delay is 1.
    const auto delay = (juce::int64) ((double) fadeTime / 1000.0 * rate + 1.0);

    NorvoEvent noteOff (NorvoEvent::Type::NoteOff, (juce::uint8) noteOn.getNoteNumber(), 1, (juce::uint8) noteOn.getChannel());
    noteOff.setEventId (id);
    noteOff.setTimeStamp (relativeTimeStamp ((int) juce::jmin (delay, (juce::int64) NorvoEvent::positionMask)));
    noteOff.setArtificial();

    if (! addToChain (*synth, noteOff))
        handler->restoreArtificialNoteOn (noteOn);
}

// Audio thread.
void Synth::addPitchFade (int eventId, int fadeTimeMs, int coarse, int fine)
{
    // A pitch fade does not end the note, so unlike the volume fade it needs no id handler.
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();

    if (mp == nullptr || synth == nullptr || eventId <= 0 || ! isValidEventId (eventId) || fadeTimeMs < 0)
        return;

    NorvoEvent fade (NorvoEvent::Type::PitchFade, 0, 0, 1);
    fade.setFadeTime (juce::jmin (fadeTimeMs, maxFadeTimeMs));
    fade.setCoarseDetune ((juce::int8) (juce::uint8) (coarse & 0xFF));
    fade.setFineDetune ((juce::int8) (juce::uint8) (fine & 0xFF));
    fade.setEventId ((juce::uint16) eventId);
    fade.setTimeStamp (relativeTimeStamp (0));
    fade.setArtificial();
    addToChain (*synth, fade);
}

// Audio thread.
void Synth::addController (int channel, int number, int value, int timeStamp)
{
    if (channel < 1 || channel > 16 || ! juce::isPositiveAndBelow (number, 128) || ! juce::isPositiveAndBelow (value, 128) || timeStamp < 0)
        return;

    // getOwner alone would give a script without a MIDI processor its fixed owner, so the
    // processor is asked for first.
    auto* synth = getMidiProcessor() != nullptr ? getOwner() : nullptr;

    if (synth == nullptr)
        return;

    NorvoEvent e (NorvoEvent::Type::Controller, (juce::uint8) number, (juce::uint8) value, (juce::uint8) channel);
    e.setTimeStamp (relativeTimeStamp (timeStamp));
    e.setArtificial();
    addToChain (*synth, e);
}

// Any thread: the keyboard state's queue takes several producers and never blocks.
void Synth::playNoteFromInterface (int channel, int noteNumber, int velocity, bool isNoteOn)
{
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (mc == nullptr)
        return;

    // Input from the interface is fitted, not refused: channel 0 becomes 1, velocity 200 becomes
    // 127, and the note keeps its low seven bits.
    const int ch = juce::jlimit (1, 16, channel);
    const int note = noteNumber & 0x7F;
    const auto m = isNoteOn ? juce::MidiMessage::noteOn (ch, note, (juce::uint8) juce::jlimit (0, 127, velocity))
                            : juce::MidiMessage::noteOff (ch, note);

    mc->getKeyboardState().addMessageFromInterface (m, juce::Time::getMillisecondCounter());
}

//==============================================================================
// The thread that runs the callbacks: real notes only, artificial ones are the script's own.
void Synth::updateKeyState (const NorvoEvent& e) noexcept
{
    // A script's own pedal holds the notes as the player's does; its notes are no pressed keys.
    if (e.isController() && e.getControllerNumber() == 64)
    {
        sustainPedalDown = e.getControllerValue() >= 65;
        return;
    }

    if (e.isArtificial())
        return;

    if (e.isAllNotesOff())
    {
        numPressedKeys.store (0);
        keysDown.reset();
    }
    else if (e.isNoteOn())
    {
        numPressedKeys.fetch_add (1);
        keysDown.set ((size_t) (e.getNoteNumber() & 127));
    }
    else if (e.isNoteOff())
    {
        // fetch_sub returns the value before the subtraction, so a stray note-off at 0 is caught
        // here and the resulting -1 is set back to 0.
        if (numPressedKeys.fetch_sub (1) <= 0)
            numPressedKeys.store (0);

        keysDown.reset ((size_t) (e.getNoteNumber() & 127));
    }
}

//==============================================================================
void Synth::startTimer (double seconds)
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();

    if (mp == nullptr || synth == nullptr || ! std::isfinite (seconds))
        return;

    if (mp->isDeferred())
    {
        // The deferred timer is the processor's own: a synth slot it held goes back to the owner.
        if (const int slot = mp->getSynthTimerIndex(); slot >= 0)
        {
            synth->setTimerInterval (slot, 0.0, 0.0);
            synth->releaseTimerSlot (slot, mp);
        }

        mp->setSynthTimerIndex (-1);
        // The limit keeps the milliseconds within an int: 2147483 s give 2147483000, just below
        // the largest value, 2147483647.
        mp->startDeferredTimer ((int) (juce::jlimit (0.0, 2147483.0, seconds) * 1000.0));
        return;
    }

    int slot = mp->getSynthTimerIndex();

    // A restart uses the slot already held. One is claimed only when there is none, and without a
    // free slot the timer does not start.
    if (slot < 0)
    {
        slot = synth->claimTimerSlot (mp);

        if (slot < 0)
            return;

        mp->setSynthTimerIndex (slot);
    }

    // Too short an interval only stops the callbacks; the slot stays this processor's.
    if (seconds < minTimerInterval)
    {
        synth->setTimerInterval (slot, synth->getTimerInterval (slot), 0.0);
        return;
    }

    const auto* current = mp->getCurrentEvent();
    const double rate = synth->getSampleRate();
    const double offset = current != nullptr && rate > 0.0 ? (double) current->getTimeStamp() / rate : 0.0;
    // The first callback counts from the event being processed: an event at sample 441 at 44100 Hz
    // adds 0.01 s, so with an uptime of 2.0 s and an interval of 0.5 s it is due at 2.51 s.
    synth->setTimerInterval (slot, seconds, offset + synth->getUptime() + seconds);
}

void Synth::stopTimer()
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();

    if (mp == nullptr)
        return;

    const int slot = mp->getSynthTimerIndex();

    // Deferred mode silences a slot but keeps it claimed, and the processor's own timer is stopped
    // even without a synth.
    if (mp->isDeferred())
    {
        if (synth != nullptr && slot >= 0)
            synth->setTimerInterval (slot, 0.0, 0.0);

        mp->stopDeferredTimer();
        return;
    }

    // The slot is silenced before it is given back, so no interval is left running in it. The
    // index becomes -1 even without a synth, so the next start claims a slot anew.
    if (synth != nullptr && slot >= 0)
    {
        synth->setTimerInterval (slot, 0.0, 0.0);
        synth->releaseTimerSlot (slot, mp);
    }

    mp->setSynthTimerIndex (-1);
}

bool Synth::isTimerRunning() const
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();

    if (mp == nullptr)
        return false;

    if (mp->isDeferred())
        return mp->getDeferredTimerIntervalMs() > 0;

    const int slot = mp->getSynthTimerIndex();
    return synth != nullptr && slot >= 0 && synth->getTimerInterval (slot) != 0.0;
}

double Synth::getTimerInterval() const
{
    auto* mp = getMidiProcessor();
    auto* synth = getOwner();

    if (mp == nullptr)
        return 0.0;

    if (mp->isDeferred())
        return (double) mp->getDeferredTimerIntervalMs() / 1000.0;

    const int slot = mp->getSynthTimerIndex();
    return synth != nullptr && slot >= 0 ? synth->getTimerInterval (slot) : 0.0;
}

void Synth::deferCallbacks (bool shouldBeDeferred)
{
    auto* mp = getMidiProcessor();

    if (mp == nullptr)
        return;

    // The mode changes first, then the timer of the mode being left is stopped, so the two do not
    // both drive the script. Nothing here starts the other timer; that takes a new call of
    // startTimer.
    mp->deferCallbacks (shouldBeDeferred);

    if (! shouldBeDeferred)
    {
        mp->stopDeferredTimer();
        return;
    }

    // The slot is only silenced: a later synchronous start takes it up again.
    if (auto* synth = getOwner(); synth != nullptr && mp->getSynthTimerIndex() >= 0)
        synth->setTimerInterval (mp->getSynthTimerIndex(), 0.0, 0.0);
}
} // namespace norvo::ScriptingApi
