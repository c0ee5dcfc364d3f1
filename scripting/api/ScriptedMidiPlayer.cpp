/*
 * Gives a script control of one MIDI player: transport, files, sequences, time signatures, undo,
 * callbacks and a panel that follows the playback. The constructor registers the script functions,
 * which either answer directly or pass on to a method of the class. Code that touches the player
 * takes a hold on it for the length of the call and falls back to a plain result when the player
 * is gone. Functions that rewrite sequences first refuse to run inside the record function.
 * Playback positions are given as a fraction of the sequence from 0 to 1, and a timer compares
 * them to decide when the connected panel is repainted.
 */
#include "scripting/api/ScriptedMidiPlayer.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/fx/MidiMetronome.h"
#include "engine/modules/midi/MidiKeys.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptedMidiPlayer_Callbacks.h"
#include "scripting/api/ModuleHandler.h"

#include <cmath>

namespace norvo::ScriptingObjects
{
namespace
{
// The cast is unchecked and relies on each function being called with the object that registered
// it.
ScriptedMidiPlayer& self (ApiClass& c) { return static_cast<ScriptedMidiPlayer&> (c); }
// The result has to stay in a local variable while a plain pointer taken from it is in use,
// because the hold ends with it.
HeldModuleOf<MidiPlayer> playerOf (ApiClass& c) { return self (c).holdPlayer(); }

// The held player when it has a current sequence, else null.
MidiPlayer* withSequence (MidiPlayer* p)
{
    return p != nullptr && p->getCurrentSequence() != nullptr ? p : nullptr;
}

// The value is set before the change is announced, so listeners that read the attribute find the
// new one. The last argument decides whether they are told before this returns.
void setPlayerAttribute (MidiPlayer& p, int index, float value, dispatch::DispatchType n)
{
    p.setInternalAttribute (index, value);
    p.sendAttributeChangeMessage (index, n);
}

double positionOf (const MidiPlayer& p)
{
    const auto pos = p.getPlaybackPosition();
    // The whole part counts finished loops and is dropped: 2.25 gives 0.25, and exactly 1.0 gives
    // 0.0. A position that is not a number becomes 0, as it would otherwise differ even from
    // itself and make timerCallback repaint at every tick.
    return std::isnan (pos) ? 0.0 : std::fmod (pos, 1.0);
}
} // namespace

ScriptedMidiPlayer::ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, MidiPlayer* midiPlayer)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, 0),
      player (midiPlayer),
      positionRepaint (*this, midiPlayer != nullptr && midiPlayer->getMainController() != nullptr ? midiPlayer->getMainController()->getEngineUpdater() : nullptr)
{
    linkedPlayer.set (midiPlayer);

    if (midiPlayer != nullptr)
        midiPlayer->addSequenceListener (this);

    // The engine is null when the owner has no JavaScript processor. The object then works without
    // value keepers and without the end listener below.
    auto* e = getScriptEngine();
    heldThis = std::make_shared<HeldThis> (e != nullptr ? e->getValueKeepers() : nullptr);

    if (e != nullptr)
    {
        engine = e;
        // When the engine announces its end, this object stops calling into the script. The cast
        // back is sound because the listener was added with this very object.
        e->getEndBroadcaster().addListener<ConstScriptingObject> (
            *this, [] (ConstScriptingObject& o, bool) { static_cast<ScriptedMidiPlayer&> (o).stopCallingTheScript(); }, false);
    }

    addFunction ("getPlaybackPosition", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto held = playerOf (c);
        // Kept in its own variable, since the pointer from withSequence is only borrowed from it.
        auto* p = withSequence (held);
        return p != nullptr ? positionOf (*p) : 0.0;
    });
    addFunction ("setPlaybackPosition", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto held = playerOf (c);

        // Limited to the range 0 to 1, so 1.5 moves to the end. The synchronous message means
        // listeners have been told by the time the script goes on.
        if (auto* p = withSequence (held))
            setPlayerAttribute (*p, MidiPlayer::CurrentPosition, juce::jlimit (0.0f, 1.0f, (float) (double) a[0]),
                                dispatch::DispatchType::sendNotificationSync);
        return {};
    });
    addFunction ("getNoteRectangleList", 1, [] (ApiClass& c, const juce::var* a) { return self (c).getNoteRectangleList (a[0]); });
    addFunction ("connectToPanel", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).connectToPanel (a[0]);
        return {};
    });
    addFunction ("setRepaintOnPositionChange", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).setRepaintOnPositionChange ((bool) a[0]);
        return {};
    });
    // Passes -1 where getEventListFromSequence passes the script's own index.
    addFunction ("getEventList", 0, [] (ApiClass& c, const juce::var*) { return self (c).getEventList (-1); });
    addFunction ("getEventListFromSequence", 1, [] (ApiClass& c, const juce::var* a) { return self (c).getEventList (saturatingInt (a[0])); });
    addFunction ("flushMessageList", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        // Checked before the player or the list is touched, so a refused call changes nothing. The
        // other functions that rewrite sequences begin in the same way.
        refuseInsideRecordFunction ("flushMessageList");
        const auto p = playerOf (c);
        // The target is the sequence selected at the time of the call, read from the player's
        // attribute; without a player the index is 0.
        self (c).flushMessageList (a[0], p != nullptr ? (int) p->getAttribute (MidiPlayer::CurrentSequence) : 0);
        return {};
    });
    addFunction ("flushMessageListToSequence", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        refuseInsideRecordFunction ("flushMessageListToSequence");
        self (c).flushMessageList (a[0], saturatingInt (a[1]));
        return {};
    });
    addFunction ("reset", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        refuseInsideRecordFunction ("reset");
        self (c).resetCurrentSequence();
        return {};
    });
    addFunction ("undo", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        refuseInsideRecordFunction ("undo");
        const auto held = playerOf (c);

        // Nothing happens without a current sequence or without an undo manager, which the player
        // has only after setUseGlobalUndoManager was called with true.
        if (auto* p = withSequence (held))
            if (const ScopedUndo history (p->getUndoManager()); history.get() != nullptr)
                history->undo();
        return {};
    });
    addFunction ("redo", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        refuseInsideRecordFunction ("redo");
        const auto held = playerOf (c);

        if (auto* p = withSequence (held))
            if (const ScopedUndo history (p->getUndoManager()); history.get() != nullptr)
                history->redo();
        return {};
    });
    // A synced player is started and stopped by the master clock; record then waits for its start.
    addFunction ("play", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);

        // While synced, a stopped or playing player answers false and is left alone. One that is
        // recording passes the check, so a script can still call play on it.
        if (p == nullptr || (p->isSyncedToMasterClock() && p->getPlayState() != MidiPlayer::Record))
            return false;

        return p->play (saturatingInt (a[0]));
    });
    addFunction ("convertEventListToNoteRectangles", 2, [] (ApiClass& c, const juce::var* a) {
        return self (c).convertEventListToNoteRectangles (a[0], a[1]);
    });
    addFunction ("stop", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);

        if (p == nullptr)
            return false;

        // For a synced player this only takes back a waiting record request. The playback goes on
        // until the clock ends it, and false tells the script that nothing was stopped here.
        if (p->isSyncedToMasterClock())
        {
            p->setRecordOnNextStart (false);
            return false;
        }

        return p->stop (saturatingInt (a[0]));
    });
    addFunction ("record", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);

        if (p == nullptr)
            return false;

        // Only a stopped player is made to wait for the clock. One that is already playing goes
        // straight on to record below, synced or not.
        if (p->isSyncedToMasterClock() && p->getPlayState() == MidiPlayer::Stop)
        {
            p->setRecordOnNextStart (true);
            return false;
        }

        return p->record (saturatingInt (a[0]));
    });
    addFunction ("setFile", 3, [] (ApiClass& c, const juce::var* a) -> juce::var {
        refuseInsideRecordFunction ("setFile");
        return self (c).setFile (a[0], (bool) a[1], (bool) a[2]);
    });
    addFunction ("saveAsMidiFile", 2, [] (ApiClass& c, const juce::var* a) -> juce::var { return self (c).saveAsMidiFile (a[0], saturatingInt (a[1])); });
    addFunction ("getMidiFileList", 0, [] (ApiClass& c, const juce::var*) { return self (c).getMidiFileList(); });
    addFunction ("setTrack", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        // Attributes are floats, hence the cast. The change is announced asynchronously, so the
        // script does not wait for the listeners as it does in setPlaybackPosition.
        if (const auto p = playerOf (c))
            setPlayerAttribute (*p, MidiPlayer::CurrentTrack, (float) saturatingInt (a[0]), dispatch::DispatchType::sendNotificationAsync);
        return {};
    });
    addFunction ("setSequence", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto p = playerOf (c))
            setPlayerAttribute (*p, MidiPlayer::CurrentSequence, (float) saturatingInt (a[0]), dispatch::DispatchType::sendNotificationAsync);
        return {};
    });
    // True when the player is gone or has no current sequence. A sequence without any notes still
    // counts as present here; isSequenceEmpty is the one that looks at the events.
    addFunction ("isEmpty", 0, [] (ApiClass& c, const juce::var*) -> juce::var { return withSequence (playerOf (c)) == nullptr; });
    addFunction ("create", 3, [] (ApiClass& c, const juce::var* a) -> juce::var {
        refuseInsideRecordFunction ("create");
        self (c).createSequence (saturatingInt (a[0]), saturatingInt (a[1]), saturatingInt (a[2]));
        return {};
    });
    addFunction ("getNumTracks", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        // One look-up: the sequences may be cleared by another thread between two.
        const auto p = playerOf (c);
        const auto sequence = p != nullptr ? p->getCurrentSequence() : nullptr;
        return sequence != nullptr ? sequence->getNumTracks() : 0;
    });
    addFunction ("getNumSequences", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = playerOf (c);
        return p != nullptr ? p->getNumSequences() : 0;
    });
    // The state is given as its number, and 0 stands in when the player is gone.
    addFunction ("getPlayState", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = playerOf (c);
        return p != nullptr ? (int) p->getPlayState() : 0;
    });
    addFunction ("getTimeSignature", 0, [] (ApiClass& c, const juce::var*) -> juce::var { return self (c).getTimeSignatureObject (-1); });
    addFunction ("setTimeSignature", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        refuseInsideRecordFunction ("setTimeSignature");
        return self (c).setTimeSignatureObject (-1, a[0]);
    });
    addFunction ("getTimeSignatureFromSequence", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        return self (c).getTimeSignatureObject (saturatingInt (a[0]));
    });
    addFunction ("setTimeSignatureToSequence", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        refuseInsideRecordFunction ("setTimeSignatureToSequence");
        return self (c).setTimeSignatureObject (saturatingInt (a[0]), a[1]);
    });
    addFunction ("setSyncToMasterClock", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);
        auto* mc = p != nullptr ? p->getMainController() : nullptr;

        // Switching the sync on is refused while the master clock's grid is disabled. Switching it
        // off is possible at any time.
        if (mc == nullptr || ((bool) a[0] && ! mc->getMasterClock().isGridEnabled()))
            return {};

        p->setSyncToMasterClock ((bool) a[0]);
        // Follows a switch in either direction, so a running playback is not carried over from one
        // way of being started to the other.
        p->stop (0);
        return {};
    });
    addFunction ("setUseTimestampInTicks", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).setUseTimestampInTicks ((bool) a[0]);
        return {};
    });
    addFunction ("getTicksPerQuarter", 0, [] (ApiClass&, const juce::var*) -> juce::var { return NorvoMidiSequence::TicksPerQuarter; });
    // Gives the time of the last played event as a fraction of the sequence length: an event two
    // quarters into a sequence of four quarters gives 0.5. The result is -1 when the player is
    // stopped or gone, and 0 when there is no event to go by.
    addFunction ("getLastPlayedNotePosition", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = playerOf (c);

        if (p == nullptr || p->getPlayState() == MidiPlayer::Stop)
            return -1;

        auto s = p->getCurrentSequence();

        if (s == nullptr)
            return 0;

        // Held while the track, the index and the event are read, so that they belong together and
        // the event pointer stays valid. This is why the variants without a lock of their own are
        // called.
        const SpinReadWriteLock::ReadScope sl (s->getLock());
        auto* track = s->getCurrentTrackUnlocked();
        const int index = s->getLastPlayedIndex();
        const double lengthInTicks = s->getLengthInQuartersUnlocked() * (double) NorvoMidiSequence::TicksPerQuarter;

        // The index can lie outside the track, for example when the track has fewer events than
        // before. The length is checked because it is the divisor below.
        if (track == nullptr || ! juce::isPositiveAndBelow (index, track->getNumEvents()) || lengthInTicks <= 0.0)
            return 0.0;

        return track->getEventPointer (index)->message.getTimeStamp() / lengthInTicks;
    });
    addFunction ("setAutomationHandlerConsumesControllerEvents", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto p = playerOf (c))
            p->setAutomationHandlerConsumesControllers ((bool) a[0]);
        return {};
    });
    addFunction ("setSequenceCallback", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        ApiHelpers::registering<ScriptedMidiPlayer> (c, "setSequenceCallback").setSequenceCallback (a[0]);
        return {};
    });
    // Makes a new handle for the same player on each call, owned by this script's processor, or
    // gives undefined when the player is gone.
    addFunction ("asMidiProcessor", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto p = playerOf (c);

        if (p == nullptr)
            return juce::var::undefined();

        return juce::var (new ScriptingMidiProcessor (dynamic_cast<ProcessorWithScriptingContent*> (self (c).getOwningProcessor()), p));
    });
    // The controller refuses ratios that would stop the playback or run it backwards.
    addFunction ("setGlobalPlaybackRatio", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);

        // The ratio belongs to the main controller, so it is not limited to this player. The
        // player is only the way to reach the controller, and without it the call has no effect.
        if (auto* mc = p != nullptr ? p->getMainController() : nullptr)
            mc->setGlobalPlaybackRatio ((double) a[0]);

        return {};
    });
    addFunction ("setPlaybackCallback", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        ApiHelpers::registering<ScriptedMidiPlayer> (c, "setPlaybackCallback").setPlaybackCallback (a[0], a[1]);
        return {};
    });
    addFunction ("setRecordEventCallback", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        ApiHelpers::registering<ScriptedMidiPlayer> (c, "setRecordEventCallback").setRecordEventCallback (a[0]);
        return {};
    });
    // The player keeps no history of its own: edits are undoable only through the instance's.
    addFunction ("setUseGlobalUndoManager", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);

        // Passing false sets no undo manager at all, after which undo and redo do nothing.
        if (auto* mc = p != nullptr ? p->getMainController() : nullptr)
            p->setUndoManager ((bool) a[0] ? mc->getUndoManager() : nullptr);

        return {};
    });
    // A handle whose player went leaves the metronome with none.
    addFunction ("connectToMetronome", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);
        auto* script = self (c).getOwningProcessor();
        auto* mc = script != nullptr ? script->getMainController() : nullptr;

        // Anything but a string is ignored, and the metronome keeps the connection it has.
        if (! a[0].isString() || mc == nullptr)
            return {};

        const auto held = holdModuleWithId (mc->getMainSynthChain(), a[0].toString());

        // The cast gives null both for an unknown id and for a module of another kind. The player
        // is passed on by its id and not by its address.
        if (auto* metronome = dynamic_cast<MidiMetronome*> (held.getModule()))
            metronome->connectToPlayer (p != nullptr ? p->getId() : juce::String());

        return {};
    });
    // A player or sequence that does not exist counts as empty. Otherwise only the sequence's
    // current track is looked at, so events on other tracks do not make this false.
    addFunction ("isSequenceEmpty", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto p = playerOf (c);
        auto s = p != nullptr ? p->getSequenceWithIndex (saturatingInt (a[0])) : nullptr;

        if (s == nullptr)
            return true;

        // Keeps the track in place between finding it and counting its events.
        const SpinReadWriteLock::ReadScope sl (s->getLock());
        auto* track = s->getCurrentTrackUnlocked();
        return track == nullptr || track->getNumEvents() == 0;
    });
    addFunction ("clearAllSequences", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        refuseInsideRecordFunction ("clearAllSequences");
        if (const auto p = playerOf (c))
            p->clearSequences (true);
        return {};
    });
}

juce::String ScriptedMidiPlayer::getDebugValue() const
{
    const auto p = holdPlayer();

    if (p == nullptr || p->getCurrentSequence() == nullptr)
        return {};

    // Two decimals: a position of 0.256 is shown as 0.26. Without a player or sequence the text is
    // empty.
    return juce::String (positionOf (*p), 2);
}

ProcessorWithScriptingContent* ScriptedMidiPlayer::getScriptOwner() const
{
    return dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());
}

// Goes from the owning processor to its JavaScript processor and on to the engine. Each step may
// give null, so the result needs a check, as the constructor does.
NorvoJavascriptEngine* ScriptedMidiPlayer::getScriptEngine() const
{
    auto* owner = getScriptOwner();
    auto* script = owner != nullptr ? owner->getJavascriptProcessor() : nullptr;
    return script != nullptr ? script->getScriptEngine() : nullptr;
}

// Builds the sequence completely, with its signature and one empty track to write to, before
// handing it to the player. In this order the player never holds a sequence without a track or a
// signature from here.
void ScriptedMidiPlayer::createSequence (int nominator, int denominator, int numBars)
{
    const auto p = holdPlayer();

    if (p == nullptr)
        return;

    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    NorvoMidiSequence::TimeSignature signature;
    signature.nominator = nominator;
    signature.denominator = denominator;
    signature.numBars = numBars;
    s->setTimeSignature (signature);
    s->createEmptyTrack();
    p->addSequence (s, true);
}

// The signature is copied out of the sequence and its properties become those of a new object, so
// a script that edits the object changes nothing until it passes it to a setter. Without a
// matching sequence the result is undefined.
juce::var ScriptedMidiPlayer::getTimeSignatureObject (int oneBasedIndex) const
{
    const auto p = holdPlayer();
    auto s = p != nullptr ? p->getSequenceWithIndex (oneBasedIndex) : nullptr;

    if (s == nullptr)
        return juce::var::undefined();

    const auto signature = s->getTimeSignature();
    return valueTreePropertiesToObject (signature);
}

// Replaces the whole signature and does not merge with the old one: keys that are left out take
// the fallbacks below. Returns false, with the sequence unchanged, when the sequence is missing or
// the signature is refused.
bool ScriptedMidiPlayer::setTimeSignatureObject (int oneBasedIndex, const juce::var& object)
{
    const auto p = holdPlayer();
    auto s = p != nullptr ? p->getSequenceWithIndex (oneBasedIndex) : nullptr;

    // The fallback covers a missing key as well as an argument that is no object, so a wrong
    // argument ends in zeros and is refused below.
    auto read = [&object] (const juce::Identifier& key, double fallback) {
        return object.isObject() && object.hasProperty (key) ? (double) object[key] : fallback;
    };

    NorvoMidiSequence::TimeSignature signature;
    // The fallback of 0 for the nominator, the denominator and the number of bars makes them
    // required, as the check below accepts only values above 0.
    signature.nominator = read (SequenceKeys::Nominator, 0.0);
    signature.denominator = read (SequenceKeys::Denominator, 0.0);
    signature.numBars = read (SequenceKeys::NumBars, 0.0);
    signature.loopStart = read (SequenceKeys::LoopStart, 0.0);
    // The loop cannot end before it starts: a start of 0.5 with an end of 0.25 gives an end of
    // 0.5. A missing end means 1.0.
    signature.loopEnd = juce::jmax (signature.loopStart, read (SequenceKeys::LoopEnd, 1.0));

    // Written as a negated test so that a value that is not a number is refused too; a plain test
    // for zero or less would let it through.
    if (s == nullptr || ! (signature.nominator > 0.0 && signature.denominator > 0.0 && signature.numBars > 0.0))
        return false;

    s->setTimeSignature (signature);
    return true;
}

void ScriptedMidiPlayer::setRepaintOnPositionChange (bool shouldRepaint)
{
    // The exchange gives back the former setting, so the timer is only touched on a real change.
    // Calling this twice with true starts it once.
    if (repaintOnPositionChange.exchange (shouldRepaint) != shouldRepaint)
        positionRepaint.startOrStop (shouldRepaint);
}

void ScriptedMidiPlayer::timerCallback()
{
    // A tick that was already on its way when the repainting was switched off ends here.
    if (! repaintOnPositionChange)
        return;

    const auto p = holdPlayer();
    // Without a player or sequence the position counts as 0, so clearing the sequences in the
    // middle of a playback causes one last repaint that shows the start.
    const double position = p != nullptr && p->getCurrentSequence() != nullptr ? positionOf (*p) : 0.0;

    // An exact comparison is enough, as a resting player gives the same value again. It keeps the
    // panel from being repainted when nothing moved.
    if (position == lastPosition)
        return;

    lastPosition = position;

    // No connected panel gives null here, and the tick ends without a repaint.
    if (auto* panel = readConnectedPanel().get())
        panel->repaintPanel();
}
} // namespace norvo::ScriptingObjects
