#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "scripting/api/RepaintablePanel.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/SharedCallbackSlot.h"

namespace norvo
{
class HeldThis;
class ProcessorWithScriptingContent;
class ResourceHost;

namespace ScriptingObjects
{
class ScriptingMessageHolder;

/** "MidiPlayer": drives one MIDI player from a script: its transport, its sequences and their
    time signatures, event lists and note rectangles, MIDI files, undo of sequence edits, and the
    sequence, playback and record callbacks. Sequence indices are one-based, -1 is the current
    sequence. Every method checks the player itself and gives its default once it is gone.
*/
class ScriptedMidiPlayer : public ConstScriptingObject,
                           public MidiPlayer::SequenceListener
{
public:
    ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, MidiPlayer* player);
    ~ScriptedMidiPlayer() override;

    juce::Identifier getObjectName() const override { return "MidiPlayer"; }
    bool objectExists() const override { return linkedPlayer.isLinked(); }
    bool objectDeleted() const override { return ! linkedPlayer.isLinked(); }

    /** The position with two decimals; empty without a player or a current sequence. */
    juce::String getDebugValue() const override;

    /** For comparing only: to use the player, hold it, as another thread may delete it. */
    MidiPlayer* getPlayer() const noexcept { return dynamic_cast<MidiPlayer*> (player.get()); }

    /** The player held while the result lives; null once it is gone or going. */
    HeldModuleOf<MidiPlayer> holdPlayer() const { return HeldModuleOf<MidiPlayer> (linkedPlayer, isAudioThreadOf (getOwningProcessor())); }

    /** The sequence's time signature as a script object; undefined without that sequence. */
    juce::var getTimeSignatureObject (int oneBasedIndex) const;

    /** Writes the object's nominator, denominator, bars and loop range to the sequence; false
        (and nothing changed) unless the sequence exists and all three counts are above 0. */
    bool setTimeSignatureObject (int oneBasedIndex, const juce::var& timeSignature);

    /** Appends a sequence with one empty track and selects it. */
    void createSequence (int nominator, int denominator, int numBars);

    //==============================================================================
    /** The current track of the sequence as message holders, in the handle's time format; an
        empty array without that sequence. */
    juce::var getEventList (int oneBasedIndex);

    /** Writes the list's message holders to the current track of the sequence as one edit
        (undoable with the player's undo manager); other elements are skipped. */
    void flushMessageList (const juce::var& list, int oneBasedIndex);

    /** Reloads the current track of the current sequence from the file it was loaded from. */
    void resetCurrentSequence();

    /** The notes of the current sequence, or of a list of message holders, scaled to the bounds'
        size; undefined for a list that is no array. */
    juce::var getNoteRectangleList (const juce::var& bounds) const;
    juce::var convertEventListToNoteRectangles (const juce::var& list, const juce::var& bounds) const;

    void setUseTimestampInTicks (bool shouldUseTicks) noexcept { useTicks = shouldUseTicks; }

    //==============================================================================
    /** Loads the file as a new sequence when it can; a file that does not load adds nothing and
        raises nothing. True when the reference is valid (for an absolute path: an existing file);
        an empty name re-announces the current sequence and gives true. */
    bool setFile (const juce::var& file, bool clearExisting, bool selectNew);

    /** Writes the current track into track trackIndex of the file, which is made when missing.
        The file is replaced only by a complete new one, and the pool learns of it only then. */
    bool saveAsMidiFile (const juce::var& file, int trackIndex);

    /** The reference strings of the project's pooled MIDI files. */
    juce::var getMidiFileList() const;

    //==============================================================================
    /** A function, an inline function or a broadcaster: called once now and whenever a sequence
        is loaded, edited or cleared. Any other value keeps the previous one. */
    void setSequenceCallback (const juce::var& function);

    /** Replaces the playback callback; a value that is not callable only removes it. Synchronous
        callbacks run where the player announces its state, the others on the scripting thread. */
    void setPlaybackCallback (const juce::var& function, const juce::var& synchronous);

    /** Installs a function that sees, changes or drops each event the player records, on the
        audio thread: only inline functions qualify, anything else keeps the previous one. */
    void setRecordEventCallback (const juce::var& function);

    /** A script panel becomes the panel repainted when the sequences are cleared; any other value
        keeps the previous one. */
    void connectToPanel (const juce::var& panel);
    RepaintablePanel* getConnectedPanel() const { return readConnectedPanel().get(); }

    /** While on, the connected panel repaints at each of the engine updater's ticks in which the
        playback position moved. */
    void setRepaintOnPositionChange (bool shouldRepaint);
    bool isTimerRunning() const noexcept { return positionRepaint.isTimerRunning(); }

    /** Message thread: one tick of the position repaint. */
    void timerCallback();

    void onSequenceLoaded (NorvoMidiSequence::Ptr newSequence) override;
    void onSequencesCleared() override;

private:
    class PlaybackUpdater;
    class ScriptEventRecordProcessor;

    // A pooled tick rather than a timer of the handle's own: the handle goes on the script's
    // thread, and its destructor leaves the tick first, waiting for one under way.
    struct PositionRepaint : public PooledUIUpdater::SimpleTimer
    {
        PositionRepaint (ScriptedMidiPlayer& h, PooledUIUpdater* u) : SimpleTimer (u, false), handle (h) {}
        void timerCallback() override { handle.timerCallback(); }

        ScriptedMidiPlayer& handle;
    };

    ProcessorWithScriptingContent* getScriptOwner() const;
    NorvoJavascriptEngine* getScriptEngine() const;
    ResourceHost* getResourceHost() const;

    /** A copy of the pooled MIDI file of the reference; false when there is none. */
    bool loadPooledMidiFile (const juce::String& reference, juce::MidiFile& result) const;
    NorvoMidiSequence::TimestampFormat getFormat() const noexcept { return useTicks ? NorvoMidiSequence::Ticks : NorvoMidiSequence::Samples; }
    void callUpdateCallback();

    // A copy taken under the link's lock: the script's thread sets it while the message thread reads.
    juce::WeakReference<RepaintablePanel> readConnectedPanel() const;

    // At its engine's end: the playback function runs where the player announces its state and
    // the record function on the audio thread, so both leave the player before the engine lets
    // go of anything.
    void stopCallingTheScript();

    /** Throws the script's error when a record function runs on this thread: it holds the
        player's sequences for reading, so a call that changes them would wait for itself. */
    static void refuseInsideRecordFunction (const char* method);

    // Script's thread, after a callback changed: the handle counts itself while a function is set
    // (each runs off the script's thread), and lets go only once the functions left the player.
    void holdThisWhileCalledElsewhere();

    juce::WeakReference<NorvoJavascriptEngine> engine;
    juce::WeakReference<Processor> player;
    // What the methods read through: a script's audio callback too, while a builder may delete
    // the player on another thread.
    LinkedModule linkedPlayer;
    bool useTicks = false;
    // Set on the script's thread, called from the player's sequence updates on the message thread.
    SharedCallbackSlot sequenceCallback;
    std::unique_ptr<PlaybackUpdater> playbackUpdater;
    std::unique_ptr<ScriptEventRecordProcessor> recordProcessor;
    // The "this" of the playback and record functions, and the sequence function's argument.
    std::shared_ptr<HeldThis> heldThis;
    // Set on the script's thread, read in the tick and the sequence updates on the message thread.
    mutable juce::SpinLock panelLock;
    juce::WeakReference<RepaintablePanel> connectedPanel;
    // Set on the script's thread, read in the tick.
    std::atomic<bool> repaintOnPositionChange { false };
    double lastPosition = 0.0;
    PositionRepaint positionRepaint;
};
} // namespace ScriptingObjects
} // namespace norvo
