#pragma once

#include "engine/core/controller/TempoListener.h"
#include "engine/core/threading/PublishedList.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/modules/effects/fx/MidiMetronome.h"
#include "engine/modules/midi/MidiProcessor.h"
#include "engine/modules/midi/NorvoMidiSequence.h"

#include <array>
#include <atomic>

namespace norvo
{
class MidiAutomationHandlerBase;

/** Plays MIDI sequences into its sound generator's MIDI processor chain in time with the host
    or the master clock, loops over a range of them and records over them.

    Play, stop, record and position changes from other threads are queued and take effect when
    the next block starts; playback listeners hear of state changes on the message thread.
*/
class MidiPlayer : public MidiProcessor,
                   public TempoListener,
                   public MetronomePlayer
{
public:
    enum PlayState
    {
        Stop = 0,
        Play,
        Record
    };

    enum Attributes
    {
        CurrentPosition = 0,
        CurrentSequence,
        CurrentTrack,
        LoopEnabled,
        LoopStart,
        LoopEnd,
        PlaybackSpeed,
        numAttributes
    };

    /** Room of the recording stacks; one entry stays free. */
    static constexpr int recordStackSize = 256;
    static constexpr int maxHeldNotes = 255;

    /** Follows the sequence a player plays. Its calls come on the message thread, except that
        clearing the list with notification tells it at once, on the clearing thread. */
    class SequenceListener
    {
    public:
        virtual ~SequenceListener() = default;
        virtual void onSequenceLoaded (NorvoMidiSequence::Ptr newSequence) = 0;
        virtual void onSequencesCleared() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SequenceListener)
    };

    /** Follows play, stop and record, with the block offset each change took effect at. */
    class PlaybackListener
    {
    public:
        virtual ~PlaybackListener() = default;

        /** Message thread. */
        virtual void onPlaybackChange (int timestamp, PlayState newState) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PlaybackListener)
    };

    /** Sees every event before it is recorded; may change it or mark it ignored. Audio thread. */
    class EventRecordProcessor
    {
    public:
        virtual ~EventRecordProcessor() = default;
        virtual void processRecordedEvent (NorvoEvent& e) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (EventRecordProcessor)
    };

    /** The undoable replacement of a sequence's current track by a list of events. */
    class EditAction : public juce::UndoableAction
    {
    public:
        EditAction (MidiPlayer& player, const juce::Array<NorvoEvent>& newEvents, NorvoMidiSequence::TimestampFormat format,
                    int oneBasedSequenceIndex);

        // Only the first perform can fail: once in a history, a step whose sequence or player
        // has gone does nothing, as failing would clear every other step of the history.
        bool perform() override
        {
            performed = write (newEvents) || performed;
            return performed;
        }

        bool undo() override
        {
            write (oldEvents);
            return true;
        }

    private:
        bool write (const juce::Array<NorvoEvent>& events);

        NorvoMidiSequence::TimeSignature signature;
        juce::WeakReference<MidiProcessor> player;
        juce::Array<NorvoEvent> newEvents, oldEvents;
        double sampleRate = 44100.0;
        double bpm = 120.0;
        int sequenceIndex = -1;
        NorvoMidiSequence::TimestampFormat timestampFormat;

        // The sequence and track edited: undo and redo reach them while the player holds the
        // sequence, wherever it is in the list and whichever track plays, and never others that
        // took their place.
        NorvoMidiSequence::Ptr target;
        int trackIndex = -1;
        bool performed = false;
    };

    MidiPlayer (ProcessorModelHost* host, const juce::String& id);
    ~MidiPlayer() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "MIDI Player"; }
    juce::String getDescription() const override { return "A player for MIDI sequences."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    bool isProcessingWholeBuffer() const override { return true; }

    /** Audio thread. */
    void preprocessBuffer (NorvoEventBuffer& buffer, int numSamples) override;

    /** Audio thread. */
    void processNorvoEvent (NorvoEvent& e) override;

    //==============================================================================
    /** The timestamp is a sample offset in the block that applies the change. False without a
        current sequence.
    */
    bool play (int timestamp);
    bool stop (int timestamp);
    bool record (int timestamp);

    /** Places the position at the loop start plus the ticks played so far. */
    void updatePositionInCurrentSequence();

    //==============================================================================
    void addSequence (NorvoMidiSequence::Ptr s, bool select);
    void clearSequences (bool notifyListeners);

    /** Restores a sequence from a "MidiFile" tree and adds it; nothing is added when the tree
        cannot be read.
    */
    juce::Result addSequenceFromValueTree (const juce::ValueTree& v, bool select);

    /** Appends a new sequence filled from the file and selects it; the reference is kept as the
        sequence's file name, so that reloading finds the file again. A file the sequence refuses
        adds nothing and gives the reason. */
    juce::Result loadMidiFile (const juce::MidiFile& file, const juce::String& reference);

    NorvoMidiSequence::Ptr getCurrentSequence() const;

    /** 1 .. count, or -1 for the current one. */
    NorvoMidiSequence::Ptr getSequenceWithIndex (int oneBasedIndex) const;
    int getNumSequences() const;

    /** 1 .. count, or 0 when the player does not hold the sequence. */
    int getOneBasedIndexOf (const NorvoMidiSequence* s) const;

    double getLoopStart() const;
    double getLoopEnd() const;

    /** Hands the current sequence to the sequence listeners on the message thread. */
    void sendSequenceUpdateMessage();

    /** Makes and performs an edit action, through the undo manager when one is set. Message
        thread.
    */
    bool applyEditAction (const juce::Array<NorvoEvent>& events, NorvoMidiSequence::TimestampFormat format,
                          int oneBasedSequenceIndex = -1);

    //==============================================================================
    PlayState getPlayState() const noexcept { return (PlayState) playState.load(); }
    double getPlaybackPosition() const noexcept;
    int getCurrentSequenceIndex() const noexcept { return currentSequenceIndex.load(); }
    double getPlaybackSpeed() const noexcept { return playbackSpeed.load(); }
    bool isLoopEnabled() const noexcept { return loopEnabled.load(); }

    /** The MIDI-file reference text of each sequence, in list order; empty for none. */
    juce::String getSequenceFileName (int zeroBasedIndex) const;
    void setSequenceFileName (int zeroBasedIndex, const juce::String& fileName);

    void setSyncToMasterClock (bool shouldSync);
    bool isSyncedToMasterClock() const noexcept { return syncToMasterClock.load(); }
    void setRecordOnNextStart (bool shouldRecord) noexcept { recordOnNextStart.store (shouldRecord); }

    /** Controllers the sequence plays also drive the learned MIDI automation, which may consume them. */
    void setAutomationHandlerConsumesControllers (bool shouldConsume) noexcept { automationHandlerConsumesControllers.store (shouldConsume); }
    bool doesAutomationHandlerConsumeControllers() const noexcept { return automationHandlerConsumesControllers.load(); }

    /** The history edits go into; with none they are made at once. Any thread: a script sets
        it on its thread while the message thread's edits read it. The manager must outlive
        the player, as the instance's does (the only one a script sets). */
    void setUndoManager (juce::UndoManager* um) noexcept { undoManager.store (um); }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager.load(); }

    /** Message thread, not while a block renders. */
    void addSequenceListener (SequenceListener* l);
    void removeSequenceListener (SequenceListener* l);

    /** Any thread but an audio thread, also while the lists are walked: once a removal returns,
        the listener or processor is not called again. */
    void addPlaybackListener (PlaybackListener* l);
    void removePlaybackListener (PlaybackListener* l);
    void addEventRecordProcessor (EventRecordProcessor* p);
    void removeEventRecordProcessor (EventRecordProcessor* p);

    /** Recorded events that found no room, and played events that did not fit the block's
        buffer. Each loss is also reported on the console.
    */
    int getNumLostRecordedEvents() const noexcept { return lostRecordedEvents.load(); }
    int getNumDroppedPlaybackEvents() const noexcept { return droppedPlaybackEvents.load(); }

    /** The events recorded since the recording began (or the last clear), in ticks, as they
        were merged into the sequence; notes come as note-on and note-off pairs. Message thread. */
    const juce::Array<NorvoEvent>& getRecordedEvents() const noexcept { return recordedEvents; }

    /** Forgets the recorded events and the notes still held open for recording. Message thread. */
    void clearRecordedEvents();

    /** Runs what the engine tick runs: listener calls, the overdub merge and loss reports.
        Message thread.
    */
    void handleMessageThreadUpdates();

    //==============================================================================
    void tempoChanged (double newTempo) override;
    void onTransportChange (bool isPlaying, double ppqPosition) override;
    void onResync (double ppqPosition) override;
    void onGridChange (int gridIndex, juce::uint16 timestamp, bool firstGridEventInPlayback) override;

    Position getMetronomePosition() const override;

private:
    // Recorded events travel from the audio thread to the merge on the message thread, which
    // pairs them into held notes; a loop-end entry closes the notes held at that point.
    struct RecordedEntry
    {
        NorvoEvent event;
        double closeAt = -1.0;

        // Where the next pass starts: a note pressed just before closeAt moves there.
        double nextPassAt = 0.0;

        // The take ends at closeAt: every note still held closes there.
        bool endsTake = false;
    };

    enum class Command : int
    {
        None = 0,
        Play,
        Stop,
        Record
    };

    // Carries the sequence-listener calls, the playback-listener calls and the overdub merge to
    // the message thread.
    struct Updater : public PooledUIUpdater::SimpleTimer
    {
        Updater (MidiPlayer& p, PooledUIUpdater* u) : SimpleTimer (u, false), player (p) {}
        // A player retired on another thread goes there.
        ~Updater() override { leave(); }
        void timerCallback() override { player.handleMessageThreadUpdates(); }

        MidiPlayer& player;
    };

    bool isOnAudioThread() const noexcept;
    void queueCommand (Command c, int timestamp) noexcept;
    // Audio thread, with the list read and s, the current sequence when the block began (or
    // null), read too: a sequence chosen meanwhile on another thread is not read before the
    // next block takes it under its lock.
    void applyPendingCommands (NorvoMidiSequence* s);

    // The audio-thread forms of the operations; recording reads the sequence it is given.
    void playNow (int timestamp);
    void stopNow (int timestamp);
    void recordNow (int timestamp, NorvoMidiSequence* s);
    void updatePositionNow (NorvoMidiSequence* s);
    void notifyPlaybackListeners (int timestamp, PlayState newState) noexcept;
    // Into the block given, or for one without, the chain's next events.
    void releaseSustainPedals (NorvoEventBuffer* block = nullptr);

    // Audio thread, with the sequence list and the sequence read.
    void playBlock (NorvoMidiSequence& s, NorvoEventBuffer& buffer, int numSamples);
    int blockTimeStamp (double tickDelta, double lengthInTicks, double loopLength, double ratio) const noexcept;
    void addToBuffer (NorvoEventBuffer& buffer, const NorvoEvent& e) noexcept;
    void recordEvent (const NorvoEvent& e, NorvoMidiSequence& s);
    void pushRecorded (const RecordedEntry& entry) noexcept;
    void endTake (NorvoMidiSequence& s) noexcept;
    void collectRecorded (const RecordedEntry& entry, juce::Array<NorvoEvent>& list, bool& added);
    void callRecordProcessors (NorvoEvent& e);

    void mergeRecordedEvents();
    void deliverSequenceUpdate();
    void deliverPlaybackChanges();
    void reportLosses();

    double getEffectiveBpm() const noexcept;
    static double fractionalPart (double position) noexcept;
    double getGlobalPlaybackRatio() const noexcept;
    MidiAutomationHandlerBase* getAutomationHandlerForPlayedControllers() const noexcept;
    NorvoMidiSequence* getCurrentSequenceUnlocked() const noexcept;

    // Audio thread: calls f with the current sequence while the list and the sequence are read;
    // both locks are only tried, and nothing is called without a sequence or without access.
    template <typename Function>
    void withCurrentSequence (Function&& f) const
    {
        const SpinReadWriteLock::TryReadScope ll (sequenceListLock);

        if (! ll.hasReadAccess())
            return;

        if (auto* s = getCurrentSequenceUnlocked())
        {
            const SpinReadWriteLock::TryReadScope sl (s->getLock());

            if (sl.hasReadAccess())
                f (*s);
        }
    }

    std::atomic<bool> anySustainDown { false };

    // Set where the sequence played changes: the next block lets go of the pedals it pressed.
    std::atomic<bool> pedalReleasePending { false };
    std::array<juce::uint8, 16> sustainValues {};
    PublishedList<EventRecordProcessor> eventRecordProcessors;

    std::atomic<bool> overdubPending { false };

    std::atomic<bool> recordOnNextStart { false };
    std::atomic<bool> automationHandlerConsumesControllers { false };

    juce::AbstractFifo recordFifo { recordStackSize };
    std::array<RecordedEntry, recordStackSize> recordedEntries {};
    juce::Array<NorvoEvent> heldNotes; // note-ons still waiting for their note-off
    juce::Array<NorvoEvent> recordedEvents;
    std::atomic<bool> recordingRestarted { false };

    std::atomic<bool> syncToMasterClock { false };
    mutable SpinReadWriteLock sequenceListLock { true };
    PublishedList<PlaybackListener> playbackListeners;
    std::atomic<juce::UndoManager*> undoManager { nullptr };
    juce::StringArray sequenceFileNames;
    // Walked without a lock: a listener's call may add or remove listeners.
    PublishedList<SequenceListener> sequenceListeners;
    juce::ReferenceCountedArray<NorvoMidiSequence> sequences;

    std::atomic<int> playState { Stop };
    double ticksSincePlaybackStart = 0.0;
    std::atomic<double> currentPosition { -1.0 };
    std::atomic<int> currentSequenceIndex { -1 };
    std::atomic<int> currentTrackIndex { 0 };
    std::atomic<bool> loopEnabled { true };
    int startOffset = 0;
    std::atomic<double> ticksPerSample { 0.0 };

    // Where the block being recorded began, and how fast it runs, for placing its events.
    double recordBlockStartTick = 0.0;
    double recordTicksPerSample = 0.0;
    std::atomic<double> playbackSpeed { 1.0 };

    // Requests from other threads, taken when the next block starts. Play, stop and record set
    // the state, so the last one wins; a seek and a position update follow it.
    std::atomic<juce::uint64> pendingCommand { 0 };
    std::atomic<double> pendingSeek { 0.0 };
    std::atomic<bool> seekPending { false };
    std::atomic<bool> positionUpdatePending { false };

    // State changes made on the audio thread, for the playback listeners.
    struct PlaybackChange
    {
        int timestamp = 0;
        PlayState state = Stop;
    };

    static constexpr int playbackChangeQueueSize = 64;
    juce::AbstractFifo playbackChangeFifo { playbackChangeQueueSize };
    std::array<PlaybackChange, playbackChangeQueueSize> playbackChanges {};

    std::atomic<bool> sequenceUpdatePending { false };
    NorvoMidiSequence::Ptr pendingSequence;
    juce::SpinLock pendingSequenceLock;

    std::atomic<int> lostRecordedEvents { 0 };
    std::atomic<int> droppedPlaybackEvents { 0 };
    int reportedLostRecorded = 0;
    int reportedDroppedPlayback = 0;

    std::unique_ptr<Updater> updater;
};

} // namespace norvo
