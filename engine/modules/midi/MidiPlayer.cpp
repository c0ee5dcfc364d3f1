/*
 * Plays the selected one of a list of MIDI sequences into the event buffer of each audio block and
 * takes in incoming events while recording. Calls such as play, stop, record and a seek leave a
 * request in an atomic; preprocessBuffer applies it at the start of a block, and playBlock then
 * turns the position into events. Two clocks run side by side: currentPosition, a fraction of the
 * sequence length with -1.0 for stopped, and ticksSincePlaybackStart, counted from the loop start,
 * from which updatePositionNow can rebuild the first. sequenceListLock guards the list, its file
 * names and their shared index order. News for listeners and the console goes back through a fifo,
 * counters and flags that handleMessageThreadUpdates empties.
 */
#include "engine/modules/midi/MidiPlayer.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/events/EventIdHandler.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiProcessorChain.h"
#include "engine/modules/synths/ModulatorSynth.h"

#include <cmath>

namespace norvo
{

namespace
{
// Sequence and Track get no tighter upper end here; setInternalAttribute limits the sequence to
// the list as it is when the value arrives.
constexpr auto anyWhole = AttributeSpec::wholeNumberLimit;

// The position and the loop range are not saved: the sequences carry them.
constexpr AttributeSpec attributes[] = {
    { &SequenceKeys::CurrentPosition, "Position", 0.0f, 1.0f, 0.0f },
    { &SequenceKeys::CurrentSequence, "Sequence", 0.0f, anyWhole, 0.0f, 0 },
    { &SequenceKeys::CurrentTrack, "Track", 1.0f, anyWhole, 1.0f, 1 },
    { &SequenceKeys::LoopEnabled, "Loop", 0.0f, 1.0f, 1.0f, 2 },
    { &SequenceKeys::LoopStart, "Loop Start", 0.0f, 1.0f, 0.0f },
    { &SequenceKeys::LoopEnd, "Loop End", 0.0f, 1.0f, 1.0f },
    { &SequenceKeys::PlaybackSpeed, "Speed", 0.01f, 16.0f, 1.0f, 3 },
};

// Catches an attribute added in only one of the two places. It compares the count, not the order
// of the rows.
static_assert (std::size (attributes) == MidiPlayer::numAttributes);
} // namespace

double MidiPlayer::fractionalPart (double position) noexcept
{
    // std::fmod of an infinite value is NaN, which the test below would let through because NaN is
    // not less than 0.
    if (! std::isfinite (position))
        return 0.0;

    const double f = std::fmod (position, 1.0);
    // std::fmod keeps the sign of its input, so -0.25 stays -0.25 and becomes 0 here; it is not
    // wrapped to 0.75.
    return f < 0.0 ? 0.0 : f;
}

MidiPlayer::MidiPlayer (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id)
{
    addAttributes (attributes);

    // Room is reserved up front so that adding up to maxHeldNotes entries later needs no
    // allocation.
    heldNotes.ensureStorageAllocated (maxHeldNotes);
    auto* mc = host->getMainController();
    updater = std::make_unique<Updater> (*this, mc != nullptr ? mc->getEngineUpdater() : nullptr);

    if (mc != nullptr)
        mc->addTempoListener (this);

    // Last: a builder makes the player on its thread, and the tick reads the whole player.
    updater->start();
}

MidiPlayer::~MidiPlayer()
{
    // Goes first, while every member it works on still exists, in mirror order to the constructor,
    // which starts it last.
    updater.reset();

    if (auto* mc = getModelHost()->getMainController())
    {
        mc->removeTempoListener (this);

        // setSyncToMasterClock registers the pulse listener only while sync is on, so only then is
        // there one to remove.
        if (syncToMasterClock.load())
            mc->removePulseListener (this);
    }
}

juce::Identifier MidiPlayer::getType() const
{
    return MidiTypeIds::MidiPlayer;
}

//==============================================================================
float MidiPlayer::getAttribute (int index) const
{
    switch (index)
    {
        // The stored value may lie past 1.0 between two blocks, or be -1.0 when stopped; folding
        // keeps the reported value in range.
        case CurrentPosition: return (float) fractionalPart (currentPosition.load());
        // The index is zero-based with -1 for none, so 0 is reported for no selection and 1 for
        // the first sequence.
        case CurrentSequence: return (float) (currentSequenceIndex.load() + 1);
        case CurrentTrack: return (float) (currentTrackIndex.load() + 1);
        case LoopEnabled: return loopEnabled.load() ? 1.0f : 0.0f;
        case LoopStart: return (float) getLoopStart();
        case LoopEnd: return (float) getLoopEnd();
        case PlaybackSpeed: return (float) playbackSpeed.load();
        default: return 0.0f;
    }
}

void MidiPlayer::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (newValue))
        return;

    newValue = limitToRange (index, newValue);

    switch (index)
    {
        case CurrentPosition:
            // The value is stored before the flag, so a block that sees the flag also finds the
            // new position.
            pendingSeek.store ((double) newValue);
            seekPending.store (true);
            break;

        case CurrentSequence:
        {
            // The loop range belongs to the sequence, so a new selection can change it. The old
            // values are kept to notify only about the ends that really differ.
            const double oldStart = getLoopStart(), oldEnd = getLoopEnd();

            {
                // The index is atomic, so reading access is enough; it keeps the list from
                // shrinking between the limit and the store.
                const SpinReadWriteLock::ReadScope sl (sequenceListLock);
                // From one-based to zero-based: 0 becomes -1, no selection, and 3 in a list of two
                // becomes index 1. In an empty list the result is -1 for any value.
                const int newIndex = juce::jlimit (-1, sequences.size() - 1, (int) (newValue - 1.0f));

                // A pedal pressed by the old sequence would get no release from the new one, so
                // the next block is asked to lift it.
                if (currentSequenceIndex.exchange (newIndex) != newIndex)
                    pedalReleasePending.store (true);
            }

            updatePositionInCurrentSequence();

            if (getLoopEnd() != oldEnd)
                sendAttributeChangeMessage (LoopEnd, dispatch::DispatchType::sendNotificationSync);

            if (getLoopStart() != oldStart)
                sendAttributeChangeMessage (LoopStart, dispatch::DispatchType::sendNotificationSync);

            sendSequenceUpdateMessage();
            break;
        }

        case CurrentTrack:
            // The player keeps its own track index, and playBlock hands it to the sequence again
            // before it plays, so a sequence selected later follows it too.
            currentTrackIndex.store (juce::jmax (0, (int) (newValue - 1.0f)));

            if (auto s = getCurrentSequence())
                s->setCurrentTrackIndex (currentTrackIndex.load());

            break;

        case LoopEnabled:
            loopEnabled.store (newValue > 0.5f);
            break;

        case LoopStart:
        case LoopEnd:
        {
            const double v = std::isfinite (newValue) ? juce::jlimit (0.0, 1.0, (double) newValue) : 0.0;

            if (auto s = getCurrentSequence())
            {
                const auto sig = s->getTimeSignature();
                const double step = sig.getMinimumLoopStep();

                if (index == LoopStart)
                {
                    // The start gives way and the end stays, at least one step apart: with an end
                    // of 0.5 and a step of 0.1, a requested 0.45 becomes 0.4.
                    const double start = juce::jmin (sig.loopEnd - step, v);
                    s->setLoopRange (start, juce::jmax (sig.loopEnd, start));
                }
                else
                {
                    // Here the end gives way: with a start of 0.5 and a step of 0.1, a requested
                    // 0.2 becomes 0.6.
                    const double end = juce::jmax (v, sig.loopStart + step);
                    s->setLoopRange (juce::jmin (sig.loopStart, end), end);
                }
            }

            // The ticks count from the loop start, so the same ticks mean another position once
            // the range has moved.
            updatePositionInCurrentSequence();
            break;
        }

        case PlaybackSpeed:
            if (std::isfinite (newValue) && (double) newValue != playbackSpeed.load())
                playbackSpeed.store (juce::jlimit (0.01, 16.0, (double) newValue));

            break;

        default: break;
    }
}

//==============================================================================
juce::ValueTree MidiPlayer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    exportAttributes (v, attributes);

    juce::ValueTree files (SequenceKeys::MidiFiles);
    // Sequences and file names are two lists matched by index; the lock keeps them in step for the
    // whole loop.
    const SpinReadWriteLock::ReadScope sl (sequenceListLock);

    for (int i = 0; i < sequences.size(); ++i)
    {
        auto f = sequences[i]->exportAsValueTree();
        f.setProperty (SequenceKeys::FileName, sequenceFileNames[i], nullptr);
        files.addChild (f, -1, nullptr);
    }

    v.addChild (files, -1, nullptr);
    return v;
}

void MidiPlayer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    // Listeners are not called from here; each addSequence below leaves an update for them
    // instead.
    clearSequences (false);

    // If the tree has no such child, an invalid tree without children comes back and the list
    // stays empty.
    for (const auto& child : v.getChildWithName (SequenceKeys::MidiFiles))
    {
        NorvoMidiSequence::Ptr s = new NorvoMidiSequence();

        // A sequence that cannot be read stays in the list, empty, so the stored selection
        // still points at the right one.
        if (const auto r = s->restoreFromValueTreeChecked (child); r.failed())
            getModelHost()->postConsoleMessage (getId() + ": " + r.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, this);

        // Added without selecting, so the selection stays at none throughout this loop.
        addSequence (s, false);
        setSequenceFileName (getNumSequences() - 1, child.getProperty (SequenceKeys::FileName).toString());
    }

    // After the sequences: the selection is limited to the ones there are.
    restoreAttributes (v, attributes);
}

void MidiPlayer::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MidiProcessor::prepareToPlay (newSampleRate, newBlockSize);
    // ticksPerSample depends on the sample rate, so the current tempo is applied again whenever
    // the rate may have changed.
    tempoChanged (getEffectiveBpm());
}

//==============================================================================
void MidiPlayer::addSequence (NorvoMidiSequence::Ptr s, bool select)
{
    if (s == nullptr)
        return;

    {
        const SpinReadWriteLock::WriteScope sl (sequenceListLock);
        sequences.add (s);
        // An empty name goes in under the same lock so that both lists keep the same length;
        // setSequenceFileName fills it in afterwards.
        sequenceFileNames.add ({});

        // An old index of -1 means that nothing was selected, so there is no earlier sequence
        // whose pedal needs a release.
        if (select && currentSequenceIndex.exchange (sequences.size() - 1) != -1)
            pedalReleasePending.store (true);
    }

    if (select)
    {
        sendOtherChangeMessage (ContentChanged, dispatch::DispatchType::sendNotificationAsync);
        updatePositionInCurrentSequence();
    }

    // Sent for an unselected sequence too; the update carries the current sequence, which need not
    // be the one just added.
    sendSequenceUpdateMessage();
}

// Unlike restoreFromValueTree, this leaves a sequence that cannot be read out of the list and
// hands the error to the caller.
juce::Result MidiPlayer::addSequenceFromValueTree (const juce::ValueTree& v, bool select)
{
    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    const auto r = s->restoreFromValueTreeChecked (v);

    if (r.wasOk())
    {
        addSequence (s, select);
        // Takes the last entry as the one just added, so the list must not change between these
        // two calls.
        setSequenceFileName (getNumSequences() - 1, v.getProperty (SequenceKeys::FileName).toString());
    }

    return r;
}

// The new sequence is always selected. If loading fails, the list and the selection stay as they
// were.
juce::Result MidiPlayer::loadMidiFile (const juce::MidiFile& file, const juce::String& reference)
{
    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();

    if (const auto r = s->loadFrom (file); r.failed())
        return r;

    addSequence (s, true);
    setSequenceFileName (getNumSequences() - 1, reference);
    return juce::Result::ok();
}

void MidiPlayer::clearSequences (bool notifyListeners)
{
    // The sequences are released outside the lock, which the audio thread only tries.
    juce::ReferenceCountedArray<NorvoMidiSequence> old;

    {
        const SpinReadWriteLock::WriteScope sl (sequenceListLock);
        old.swapWith (sequences);
        sequenceFileNames.clear();

        if (currentSequenceIndex.exchange (-1) != -1)
            pedalReleasePending.store (true);
    }

    // Called at once on the caller's thread and outside the lock, unlike the updates that
    // deliverSequenceUpdate hands out.
    if (notifyListeners)
        sequenceListeners.forEach ([] (SequenceListener& l) { l.onSequencesCleared(); });
}

// The counted reference keeps the sequence alive after the lock is released, even if the list is
// cleared meanwhile. An index of -1 is out of range for the array, which then gives null.
NorvoMidiSequence::Ptr MidiPlayer::getCurrentSequence() const
{
    const SpinReadWriteLock::ReadScope sl (sequenceListLock);
    return sequences[currentSequenceIndex.load()];
}

// Counts from 1, with -1 for the current sequence. In a list of three, 3 gives the last one, while
// 0 and 4 give null.
NorvoMidiSequence::Ptr MidiPlayer::getSequenceWithIndex (int oneBasedIndex) const
{
    if (oneBasedIndex == -1)
        return getCurrentSequence();

    const SpinReadWriteLock::ReadScope sl (sequenceListLock);
    return juce::isPositiveAndNotGreaterThan (oneBasedIndex, sequences.size()) && oneBasedIndex > 0
               ? sequences[oneBasedIndex - 1]
               : nullptr;
}

// Gives 0 for null and for a sequence that is not in the list, because indexOf returns -1 there.
int MidiPlayer::getOneBasedIndexOf (const NorvoMidiSequence* s) const
{
    const SpinReadWriteLock::ReadScope sl (sequenceListLock);
    return s != nullptr ? sequences.indexOf (s) + 1 : 0;
}

int MidiPlayer::getNumSequences() const
{
    const SpinReadWriteLock::ReadScope sl (sequenceListLock);
    return sequences.size();
}

// No counted reference: the audio thread must never be the one that releases a sequence.
NorvoMidiSequence* MidiPlayer::getCurrentSequenceUnlocked() const noexcept
{
    // The caller has to hold sequenceListLock for as long as it uses the pointer, since the list
    // is what keeps the sequence alive. An index of -1 gives null.
    return sequences.getObjectPointer (currentSequenceIndex.load());
}

// With no sequence the loop reads as 0 to 1, the same range as the attribute defaults.
double MidiPlayer::getLoopStart() const
{
    auto s = getCurrentSequence();
    return s != nullptr ? s->getTimeSignature().loopStart : 0.0;
}

double MidiPlayer::getLoopEnd() const
{
    auto s = getCurrentSequence();
    return s != nullptr ? s->getTimeSignature().loopEnd : 1.0;
}

juce::String MidiPlayer::getSequenceFileName (int zeroBasedIndex) const
{
    const SpinReadWriteLock::ReadScope sl (sequenceListLock);
    return sequenceFileNames[zeroBasedIndex];
}

void MidiPlayer::setSequenceFileName (int zeroBasedIndex, const juce::String& fileName)
{
    const SpinReadWriteLock::WriteScope sl (sequenceListLock);

    // The list may have been cleared since the caller worked out its index; such an index is
    // ignored.
    if (juce::isPositiveAndBelow (zeroBasedIndex, sequenceFileNames.size()))
        sequenceFileNames.set (zeroBasedIndex, fileName);
}

double MidiPlayer::getPlaybackPosition() const noexcept
{
    return fractionalPart (currentPosition.load());
}

//==============================================================================
void MidiPlayer::addSequenceListener (SequenceListener* l) { sequenceListeners.add (l); }
void MidiPlayer::removeSequenceListener (SequenceListener* l) { sequenceListeners.remove (l); }
void MidiPlayer::addPlaybackListener (PlaybackListener* l) { playbackListeners.add (l); }
void MidiPlayer::removePlaybackListener (PlaybackListener* l) { playbackListeners.remove (l); }
void MidiPlayer::addEventRecordProcessor (EventRecordProcessor* p) { eventRecordProcessors.add (p); }
void MidiPlayer::removeEventRecordProcessor (EventRecordProcessor* p) { eventRecordProcessors.remove (p); }

void MidiPlayer::sendSequenceUpdateMessage()
{
    auto s = getCurrentSequence();

    {
        const juce::SpinLock::ScopedLockType sl (pendingSequenceLock);
        pendingSequence = s;
    }

    sequenceUpdatePending.store (true);
}

void MidiPlayer::handleMessageThreadUpdates()
{
    deliverSequenceUpdate();
    deliverPlaybackChanges();
    mergeRecordedEvents();
    reportLosses();
}

void MidiPlayer::deliverSequenceUpdate()
{
    if (! sequenceUpdatePending.load())
        return;

    NorvoMidiSequence::Ptr s;

    {
        const juce::SpinLock::ScopedLockType pl (pendingSequenceLock);
        s = std::move (pendingSequence);
        sequenceUpdatePending.store (false);
    }

    // The lock is released by now and s holds its own reference, so a listener that causes another
    // update does not meet a held spin lock.
    sequenceListeners.forEach ([&s] (SequenceListener& l) {
        if (s != nullptr)
            l.onSequenceLoaded (s);
        else
            l.onSequencesCleared();
    });
}

void MidiPlayer::deliverPlaybackChanges()
{
    while (playbackChangeFifo.getNumReady() > 0)
    {
        PlaybackChange c;

        {
            // The scope ends, and gives the slot back to the audio thread, before the listeners
            // run, so a slow listener does not occupy the fifo.
            const auto scope = playbackChangeFifo.read (1);

            if (scope.blockSize1 > 0)
                c = playbackChanges[(size_t) scope.startIndex1];
        }

        playbackListeners.forEach ([&c] (PlaybackListener& l) { l.onPlaybackChange (c.timestamp, c.state); });
    }
}

void MidiPlayer::reportLosses()
{
    const auto report = [this] (int now, int& reported, const char* what) {
        // Only the growth since the last message is posted: a count of 7 after 5 were reported
        // gives a message about 2.
        if (now > reported)
        {
            getModelHost()->postConsoleMessage (getId() + ": " + juce::String (now - reported) + " " + what,
                                                ProcessorModelHost::ConsoleLevel::Warning, this);
            reported = now;
        }
    };

    report (lostRecordedEvents.load(), reportedLostRecorded, "recorded events found no room and were lost");
    report (droppedPlaybackEvents.load(), reportedDroppedPlayback, "played events did not fit into their block and were dropped");
}

//==============================================================================
bool MidiPlayer::isOnAudioThread() const noexcept
{
    auto* mc = getModelHost()->getMainController();
    return mc != nullptr && mc->isInsideAudioRendering();
}

// The result is finite and above zero in every case: a missing controller and a tempo that is
// zero, negative or not finite all count as 120.
double MidiPlayer::getEffectiveBpm() const noexcept
{
    auto* mc = getModelHost()->getMainController();
    const double bpm = mc != nullptr ? mc->getBpm() : 120.0;
    return bpm > 0.0 && std::isfinite (bpm) ? bpm : 120.0;
}

// Null means that played controllers go straight into the buffer, without being offered to the
// automation first.
MidiAutomationHandlerBase* MidiPlayer::getAutomationHandlerForPlayedControllers() const noexcept
{
    auto* mc = getModelHost()->getMainController();
    return mc != nullptr && automationHandlerConsumesControllers.load() ? mc->getMidiAutomationHandler() : nullptr;
}

double MidiPlayer::getGlobalPlaybackRatio() const noexcept
{
    auto* mc = getModelHost()->getMainController();
    const double ratio = mc != nullptr ? mc->getGlobalPlaybackRatio() : 1.0;
    // blockTimeStamp divides by a product with this ratio, so zero and values that are not finite
    // are replaced by 1.
    return std::isfinite (ratio) && ratio > 0.0 ? ratio : 1.0;
}

// Command and timestamp share one atomic word, so the audio thread cannot pair a command with the
// timestamp of another. There is a single slot: a stop queued before a block has taken the play
// replaces it.
void MidiPlayer::queueCommand (Command c, int timestamp) noexcept
{
    pendingCommand.store (((juce::uint64) (juce::uint32) c << 32) | (juce::uint32) juce::jmax (0, timestamp));
}

// True means that the command is queued, not that playback has begun; the state changes when a
// block applies it. The same holds for stop and record.
bool MidiPlayer::play (int timestamp)
{
    if (getCurrentSequence() == nullptr)
        return false;

    queueCommand (Command::Play, timestamp);
    return true;
}

bool MidiPlayer::stop (int timestamp)
{
    if (getCurrentSequence() == nullptr)
        return false;

    queueCommand (Command::Stop, timestamp);
    return true;
}

bool MidiPlayer::record (int timestamp)
{
    if (getCurrentSequence() == nullptr)
        return false;

    queueCommand (Command::Record, timestamp);
    return true;
}

// Only leaves a request; updatePositionNow does the work when the next block applies the commands.
void MidiPlayer::updatePositionInCurrentSequence()
{
    positionUpdatePending.store (true);
}

// The order matters: playNow puts the ticks back to 0, so a seek queued together with a play has
// to come after it. With no sequence a pending seek is used up without effect.
void MidiPlayer::applyPendingCommands (NorvoMidiSequence* s)
{
    if (const auto c = pendingCommand.exchange (0); c != 0)
    {
        const int timestamp = (int) (c & 0xFFFFFFFFu);

        switch ((Command) (c >> 32))
        {
            case Command::Play: playNow (timestamp); break;
            case Command::Stop: stopNow (timestamp); break;
            case Command::Record: recordNow (timestamp, s); break;
            case Command::None: break;
        }
    }

    if (seekPending.exchange (false) && s != nullptr)
    {
        // The ticks count from the loop start, where playback begins its passes.
        const auto& sig = s->getTimeSignatureUnlocked();
        // A target outside the loop moves to its nearer edge. With a loop from 0.25 to 0.75 in 16
        // quarters, a seek to 0.5 gives (0.5 - 0.25) * 16, which is 4 quarters in ticks.
        ticksSincePlaybackStart = (juce::jlimit (sig.loopStart, sig.loopEnd, pendingSeek.load()) - sig.loopStart)
                                  * s->getLengthInQuartersUnlocked() * (double) NorvoMidiSequence::TicksPerQuarter;
        positionUpdatePending.store (true);
    }

    if (positionUpdatePending.exchange (false))
        updatePositionNow (s);
}

// Does not call the listeners but queues the change for deliverPlaybackChanges. When the fifo is
// full the change is dropped, so the audio thread never waits.
void MidiPlayer::notifyPlaybackListeners (int timestamp, PlayState newState) noexcept
{
    const auto scope = playbackChangeFifo.write (1);

    if (scope.blockSize1 > 0)
        playbackChanges[(size_t) scope.startIndex1] = { timestamp, newState };
}

void MidiPlayer::playNow (int timestamp)
{
    sendOtherChangeMessage (ContentChanged, dispatch::DispatchType::sendNotificationAsync);
    auto* s = getCurrentSequenceUnlocked();

    if (s == nullptr)
        return;

    // From recording, play only ends the take: position and ticks are left alone, so playback goes
    // on from where it is.
    if (playState.load() == Record)
    {
        endTake (*s);
        playState.store (Play);
        notifyPlaybackListeners (timestamp, Play);
        return;
    }

    currentPosition.store (0.0);
    // playBlock goes on with the index after the last played one, so -1 makes it begin at event 0.
    s->setLastPlayedIndex (-1);
    playState.store (Play);
    // The sample inside the block at which playback begins: with 100 in a block of 512, playBlock
    // advances by 412 samples only.
    startOffset = timestamp;
    notifyPlaybackListeners (timestamp, Play);
    // If the loop starts later than 0, playBlock finds position 0 outside the loop and moves it to
    // the loop start, which is where 0 ticks lie.
    ticksSincePlaybackStart = 0.0;
}

void MidiPlayer::stopNow (int timestamp)
{
    sendOtherChangeMessage (ContentChanged, dispatch::DispatchType::sendNotificationAsync);
    auto* s = getCurrentSequenceUnlocked();

    if (s == nullptr)
        return;

    releaseSustainPedals();
    endTake (*s);
    s->setLastPlayedIndex (-1);
    playState.store (Stop);
    startOffset = timestamp;
    // Marks the player as stopped, so playBlock returns early; 0.0 would mean the start of the
    // sequence.
    currentPosition.store (-1.0);
    notifyPlaybackListeners (timestamp, Stop);
}

// Slot k holds the pedal of channel k modulo 16, so slot 0 is released on channel 16.
void MidiPlayer::releaseSustainPedals (NorvoEventBuffer* block)
{
    // One flag stands for all 16 slots, so the usual case without a pedal costs a single load.
    if (! anySustainDown.load())
        return;

    if (auto* synth = getOwnerSynth())
        for (int k = 0; k < 16; ++k)
            if (sustainValues[(size_t) k] != 0)
            {
                // Controller 64 is the sustain pedal in MIDI, and the value 0 lifts it.
                NorvoEvent release (NorvoEvent::Type::Controller, 64, 0, (juce::uint8) (k == 0 ? 16 : k));
                release.setArtificial();

                // preprocessBuffer passes its block, so the release precedes the played events;
                // stopNow has no buffer at hand and goes through the synth's chain.
                if (block != nullptr)
                    addToBuffer (*block, release);
                else
                    synth->getMidiProcessorChain().addArtificialEvent (release);
            }

    sustainValues.fill (0);
    anySustainDown.store (false);
}

void MidiPlayer::updatePositionNow (NorvoMidiSequence* s)
{
    if (s == nullptr)
        return;

    const double length = s->getLengthInTicksUnlocked();
    const auto& sig = s->getTimeSignatureUnlocked();
    const double loopLength = (sig.loopEnd - sig.loopStart) * length;

    double position = 0.0;

    // An empty sequence or loop has to stay out of here: std::fmod by 0 gives NaN, and a length of
    // 0 would be a divisor.
    if (playState.load() != Stop && loopLength > 0.0)
    {
        // A song position before the start (a host's pre-roll) counts back from the loop's end,
        // so the position stays inside the loop and each pass plays its notes once.
        double offset = std::fmod (ticksSincePlaybackStart, loopLength);

        // With a loop of 400 ticks, a count of -100 becomes 300.
        if (offset < 0.0)
            offset += loopLength;

        // In a sequence of 1000 ticks with a loop from 0.2 to 0.6, 500 ticks leave an offset of
        // 100, so the position is (100 + 200) / 1000, or 0.3.
        position = (offset + sig.loopStart * length) / length;
    }

    currentPosition.store (position);

    // One is taken off because playBlock adds one, which makes the event found here the next to
    // play.
    if (auto* track = s->getCurrentTrackUnlocked())
        s->setLastPlayedIndex (track->getNextIndexAtTime (length * position) - 1);
}

//==============================================================================
void MidiPlayer::tempoChanged (double newTempo)
{
    // At 120 bpm and 48000 Hz a quarter lasts 24000 samples, so one sample is worth
    // TicksPerQuarter / 24000 ticks.
    const double samplesPerQuarter = NorvoMidiSequence::getSamplesPerQuarter (newTempo, getSampleRate());

    // An unusable result leaves the last ticksPerSample in force.
    if (samplesPerQuarter > 0.0 && std::isfinite (samplesPerQuarter))
        ticksPerSample.store ((double) NorvoMidiSequence::TicksPerQuarter / samplesPerQuarter);
}

void MidiPlayer::setSyncToMasterClock (bool shouldSync)
{
    // A repeated call with the same value ends here, so the listener is not added or removed
    // twice.
    if (syncToMasterClock.exchange (shouldSync) == shouldSync)
        return;

    if (auto* mc = getModelHost()->getMainController())
    {
        if (shouldSync)
            mc->addPulseListener (this);
        else
            mc->removePulseListener (this);
    }
}

// The master clock calls on the audio thread.
void MidiPlayer::onGridChange (int gridIndex, juce::uint16 timestamp, bool firstGridEventInPlayback)
{
    // Only the first grid event of a playback sets the position; after that playBlock advances it
    // block by block.
    if (! syncToMasterClock.load() || ! firstGridEventInPlayback)
        return;

    withCurrentSequence ([&] (NorvoMidiSequence& s) {
        if (playState.load() == Stop)
        {
            if (recordOnNextStart.load())
                recordNow ((int) timestamp, &s);
            else
                playNow ((int) timestamp);
        }

        // Grid 0 is the start itself. A later entry jumps ahead: index 3 with a tempo factor of
        // 0.5 at speed 1 lies 1.5 quarters in.
        if (gridIndex != 0)
        {
            auto* mc = getModelHost()->getMainController();
            const int tempoIndex = mc != nullptr ? mc->getMasterClock().getGridTempoIndex() : TempoSyncer::quarterIndex;
            ticksSincePlaybackStart = (double) TempoSyncer::getTempoFactor (tempoIndex) * gridIndex
                                      * (double) NorvoMidiSequence::TicksPerQuarter * playbackSpeed.load();
            updatePositionNow (&s);
        }
    });
}

void MidiPlayer::onTransportChange (bool isPlaying, double)
{
    // Starting is left to onGridChange, which knows the sample at which the grid begins; only the
    // stop is handled here.
    if (! syncToMasterClock.load() || isPlaying)
        return;

    // stopNow uses the current sequence without a counted reference, so the list is held around
    // the call.
    const SpinReadWriteLock::TryReadScope ll (sequenceListLock);

    if (ll.hasReadAccess())
        stopNow (0);
}

void MidiPlayer::onResync (double ppqPosition)
{
    withCurrentSequence ([&] (NorvoMidiSequence& s) {
        // The host's quarters are scaled by the speed: position 8 at speed 2 and a global ratio of
        // 1 lies 16 quarters into the playback. updatePositionNow folds the sum into the loop.
        ticksSincePlaybackStart = playbackSpeed.load() * getGlobalPlaybackRatio() * ppqPosition * (double) NorvoMidiSequence::TicksPerQuarter;
        updatePositionNow (&s);
    });
}

MetronomePlayer::Position MidiPlayer::getMetronomePosition() const
{
    Position p;

    withCurrentSequence ([&] (NorvoMidiSequence& s) {
        const auto& sig = s.getTimeSignatureUnlocked();
        p.hasSequence = true;
        p.playing = playState.load() != Stop && currentPosition.load() >= 0.0;
        p.playbackPosition = fractionalPart (currentPosition.load());
        p.lengthInQuarters = s.getLengthInQuartersUnlocked();
        p.numerator = sig.nominator;
        p.denominator = sig.denominator;
    });

    return p;
}

//==============================================================================
void MidiPlayer::addToBuffer (NorvoEventBuffer& buffer, const NorvoEvent& e) noexcept
{
    // Only counted here; reportLosses posts the message later, outside the audio work.
    if (! buffer.addEvent (e))
        droppedPlaybackEvents.fetch_add (1);
}

int MidiPlayer::blockTimeStamp (double tickDelta, double lengthInTicks, double loopLength, double ratio) const noexcept
{
    // An event behind the block's start is reached after the wrap. In 1000 ticks with a loop from
    // 0.25 to 0.75, a block starting at 700 meets the event at 250 with a distance of -450 + 500,
    // so 50 ticks.
    if (tickDelta < 0.0)
        tickDelta += loopLength * lengthInTicks;

    const double samplesPerQuarter = NorvoMidiSequence::getSamplesPerQuarter (getEffectiveBpm(), getSampleRate());
    // Dividing by the ratio turns ticks back into real time: at double speed the same distance
    // takes half the samples.
    const double samples = samplesPerQuarter * (tickDelta / ratio) / (double) NorvoMidiSequence::TicksPerQuarter;
    const double t = (double) startOffset + std::trunc (samples);
    // Limited while still a double, because converting a value too large for an int is undefined.
    // NaN fails the comparison and gives 0.
    return t > 0.0 ? (int) juce::jmin (t, (double) NorvoEvent::positionMask) : 0;
}

// Audio thread.
void MidiPlayer::preprocessBuffer (NorvoEventBuffer& buffer, int numSamples)
{
    // First in the block, before anything the block plays.
    if (pedalReleasePending.exchange (false))
        releaseSustainPedals (&buffer);

    // Only tried: a list or sequence being swapped leaves the commands and this block for later.
    const SpinReadWriteLock::TryReadScope ll (sequenceListLock);

    if (! ll.hasReadAccess())
        return;

    auto* s = getCurrentSequenceUnlocked();

    if (s == nullptr)
    {
        // Commands are taken even without a sequence, so an old play or seek does not go off when
        // one is loaded later.
        applyPendingCommands (nullptr);
        return;
    }

    const SpinReadWriteLock::TryReadScope sl (s->getLock());

    if (! sl.hasReadAccess())
        return;

    applyPendingCommands (s);
    playBlock (*s, buffer, numSamples);
}

// Audio thread, with the list and the sequence read.
void MidiPlayer::playBlock (NorvoMidiSequence& s, NorvoEventBuffer& buffer, int numSamples)
{
    double position = currentPosition.load();

    // NaN compares false with everything, so it would pass all the range checks below; the player
    // is put back to the stopped mark.
    if (std::isnan (position))
    {
        currentPosition.store (-1.0);
        return;
    }

    // An exact comparison is fine, as the mark is stored as this very constant and not calculated.
    if (position == -1.0)
        return;

    const auto& sig = s.getTimeSignatureUnlocked();
    const int state = playState.load();

    // The previous block stored its end position without wrapping it, so passing the loop end
    // shows up here.
    if (position > sig.loopEnd)
    {
        if (state == Play && ! loopEnabled.load())
        {
            // In sync the clock decides when to stop. The position stays past the end, and the
            // following blocks return here without playing until a stop, seek or resync changes
            // it.
            if (syncToMasterClock.load())
                recordOnNextStart.store (false);
            else
                stopNow (0);

            return;
        }

        if (state == Record)
        {
            const double ticks = s.getLengthInQuartersUnlocked() * (double) NorvoMidiSequence::TicksPerQuarter;
            // Carries no event, only the two edges of the pass that ended: 4000 ticks with a loop
            // from 0.25 to 0.5 give 1999 and 1000.
            pushRecorded ({ {}, ticks * sig.loopEnd - 1.0, ticks * sig.loopStart });
            overdubPending.store (true);
        }
    }

    // A position update while stopped stores 0.0; this brings the mark back.
    if (state == Stop)
    {
        s.setLastPlayedIndex (-1);
        startOffset = 0;
        currentPosition.store (-1.0);
        return;
    }

    s.setCurrentTrackIndexUnlocked (currentTrackIndex.load());

    // An empty loop holds nothing to play: going back to its start in every block would play the
    // notes there again and again.
    if (! (sig.loopStart < sig.loopEnd))
    {
        startOffset = 0;
        currentPosition.store (sig.loopStart);
        return;
    }

    if (position < sig.loopStart || position > sig.loopEnd)
    {
        // Covers the wrap as well as a start before the loop. With 1000 ticks and a loop from 0.25
        // to 0.75, position 0.8 was reached after 550 ticks, which fold to 50 and give 0.3.
        updatePositionNow (&s);
        position = currentPosition.load();
    }

    const double length = s.getLengthInTicksUnlocked();

    if (length <= 0.0)
        return;

    const double ratio = playbackSpeed.load() * getGlobalPlaybackRatio();
    // Only the samples after the start offset count, and an offset beyond the block gives 0 ticks
    // instead of a negative number.
    const double ticks = ratio * ticksPerSample.load() * (double) juce::jmax (0, numSamples - startOffset);
    const double c = fractionalPart (position) * length;
    // With the loop on, the range may run past the loop end and is wrapped below. With it off, it
    // is cut at the sequence's end, so with a loop end of 1 nothing wraps.
    const double e = juce::jmax (c, loopEnabled.load() ? c + ticks : juce::jmin (c + ticks, length));
    const double loopLength = sig.loopEnd - sig.loopStart;

    // The chain hands the block's events over after this, so they are placed from here.
    recordBlockStartTick = c - (double) startOffset * ratio * ticksPerSample.load();
    recordTicksPerSample = ratio * ticksPerSample.load();

    const auto* track = s.getCurrentTrackUnlocked();
    const int numEvents = track != nullptr ? track->getNumEvents() : 0;
    auto* handler = getEventIdHandler();
    auto* synth = getOwnerSynth();
    auto* automation = getAutomationHandlerForPlayedControllers();

    // The indices played in this block; an index seen twice ends the block, so a loop shorter
    // than the block plays nothing twice. Once the list is full (the buffer is too) the block
    // still passes its events in order, without wrapping, so the next one goes on after them.
    std::array<int, NorvoEventBuffer::bufferSize> played;
    size_t numPlayed = 0;

    while (numEvents > 0)
    {
        const bool listFull = numPlayed == played.size();
        int i = s.getLastPlayedIndex() + 1;

        if (i >= numEvents)
        {
            if (listFull)
                break;

            // Past the last event the search starts over at index 0; the range tests below decide
            // whether that event belongs to this block.
            s.setLastPlayedIndex (-1);
            i = 0;
        }

        const double u = length * sig.loopEnd, w = length * sig.loopStart;
        const double t = track->getEventTime (i);
        int found = -1;

        if (c <= u && u < e)
        {
            // The part of the block beyond the loop end continues at the loop start. With a loop
            // from tick 250 to 750, a block from 700 to 800 covers 700 to 750 and then 250 to 300.
            const double wrappedEnd = juce::jmax (e - u + w, w);

            if ((c <= t && t < juce::jmax (u, c)) || (w <= t && t < wrappedEnd))
                found = i;
            else if (t >= u)
            {
                // The next event lies at or after the loop end, so the search jumps to the first
                // one from the loop start on.
                int j = track->getNextIndexAtTime (w);

                while (j < numEvents)
                {
                    const auto& m = track->getEventPointer (j)->message;

                    // Note offs at the loop start belong to notes from before it and would give no
                    // output. The argument true also counts a note on with velocity 0 as a note
                    // off.
                    if (! m.isNoteOff (true))
                        break;

                    ++j;
                }

                if (j < numEvents && track->getEventTime (j) < wrappedEnd)
                    found = j;
            }
        }
        else if (c <= t && t < e)
            found = i;

        if (found < 0 || (listFull && found != i))
            break;

        s.setLastPlayedIndex (found);

        if (std::find (played.begin(), played.begin() + (std::ptrdiff_t) numPlayed, found) != played.begin() + (std::ptrdiff_t) numPlayed)
            break;

        if (! listFull)
            played[numPlayed++] = found;

        const auto* holder = track->getEventPointer (found);
        const auto& m = holder->message;
        // The selected track decides the channel, whatever the message holds: index 0 plays on
        // channel 1.
        const int channel = currentTrackIndex.load() + 1;

        NorvoEvent ev (m);
        ev.setArtificial();
        ev.setChannel (channel);
        ev.setTimeStamp (blockTimeStamp (track->getEventTime (found) - c, length, loopLength, ratio));

        if (ev.isNoteOn())
        {
            // The event is already marked as played, so a bypassed player still moves through its
            // track and does not catch up on old notes later.
            if (isBypassed() || handler == nullptr)
                continue;

            handler->storeArtificialNoteOn (ev);
            addToBuffer (buffer, ev);

            // The note off goes out together with its note on and carries the same event id. One
            // met in the track on its own therefore passes through the loop without output.
            if (holder->noteOffObject != nullptr)
            {
                NorvoEvent off (holder->noteOffObject->message);
                off.setType (NorvoEvent::Type::NoteOff);
                off.setArtificial();
                off.setChannel (channel);
                off.setEventId (ev.getEventId());
                off.setTimeStamp (blockTimeStamp (holder->noteOffObject->message.getTimeStamp() - c, length, loopLength, ratio));

                // The buffer covers this block only: with 512 samples, a note off at 700 is handed
                // to the synth's chain to come later.
                if (off.getTimeStamp() < numSamples)
                    addToBuffer (buffer, off);
                else if (synth != nullptr)
                    synth->getMidiProcessorChain().addArtificialEvent (off);
            }
        }
        else if (ev.isController())
        {
            if (ev.getControllerNumber() == 64)
            {
                // Remembered for releaseSustainPedals. Channel 16 uses slot 0.
                sustainValues[(size_t) (channel % 16)] = (juce::uint8) ev.getControllerValue();
                bool anyDown = false;

                // All slots are checked again, because lifting the pedal on one channel may leave
                // it down on another.
                for (auto v : sustainValues)
                    anyDown = anyDown || v != 0;

                anySustainDown.store (anyDown);
            }

            // A controller taken by the automation does not reach the buffer as well.
            if (automation == nullptr || ! automation->applyControllerEvent (ev))
                addToBuffer (buffer, ev);
        }
        else if (ev.isPitchWheel())
            addToBuffer (buffer, ev);
    }

    // The offset applies only to the block in which playback began.
    startOffset = 0;
    // May end up past the loop end on purpose; the next block needs to see that in order to stop,
    // wrap or close a recorded pass.
    currentPosition.store (position + ticks / length);
    // Moves by the same amount as the position, so a rebuild from the ticks lands in the same
    // place.
    ticksSincePlaybackStart += ticks;

    if (playState.load() == Record)
        overdubPending.store (true);
}

// Audio thread.
void MidiPlayer::processNorvoEvent (NorvoEvent& e)
{
    if (isBypassed())
        return;

    const SpinReadWriteLock::TryReadScope ll (sequenceListLock);

    if (! ll.hasReadAccess())
        return;

    auto* s = getCurrentSequenceUnlocked();

    if (e.isAllNotesOff())
    {
        // All notes off acts as a stop for a free-running player; in sync it only cancels an armed
        // recording, since the clock controls the stop.
        if (syncToMasterClock.load())
            recordOnNextStart.store (false);
        else
            stopNow (e.getTimeStamp());
    }

    // The state is read after the stop above, so an all notes off that ended the recording is not
    // recorded itself.
    if (playState.load() == Record && s != nullptr)
    {
        const SpinReadWriteLock::TryReadScope sl (s->getLock());

        if (sl.hasReadAccess())
            recordEvent (e, *s);
    }
}

} // namespace norvo
