#pragma once

#include "engine/core/controller/MainController.h"
#include "scripting/api/LinkedModule.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "norvoscript/HeldThis.h"

#include <atomic>

// The callback holders of the MIDI player handle.
namespace norvo::ScriptingObjects
{
/** Hears the player's state changes on the message thread; a synchronous callback runs at once,
    an asynchronous one with the last change on the next engine tick. */
class ScriptedMidiPlayer::PlaybackUpdater : public PooledUIUpdater::SimpleTimer,
                                            public MidiPlayer::PlaybackListener
{
public:
    PlaybackUpdater (ScriptedMidiPlayer& handle, MidiPlayer* p, const juce::var& function, bool sync)
        : SimpleTimer (p != nullptr && p->getMainController() != nullptr ? p->getMainController()->getEngineUpdater() : nullptr, false),
          owner (handle),
          callback (handle.getOwningProcessor(), handle.getScriptEngine(), function, 2),
          synchronous (sync)
    {
        player.set (p);

        callback.keepCountedReference();
        callback.registerAsSource (&handle, "onPlaybackChange");

        // A synchronous call runs on the message thread, an asynchronous one on the scripting
        // pool: the handle's last count may go on another thread meanwhile.
        callback.setThisLookup (HeldThis::makeLookup (handle.heldThis));

        if (p != nullptr)
            p->addPlaybackListener (this);

        // Last: made on the script's thread, and the tick reads the callback.
        if (! synchronous)
            start();
    }

    ~PlaybackUpdater() override
    {
        // The handle goes on the script's thread: a tick inside this updater ends first.
        leave();

        // Held while it lets go of this, as a builder may delete the player meanwhile.
        const LinkedModule::Use p (player, isAudioThreadOf (owner.getOwningProcessor()));

        if (auto* mp = p.as<MidiPlayer>())
            mp->removePlaybackListener (this);
    }

    void onPlaybackChange (int timestamp, MidiPlayer::PlayState newState) override
    {
        lastTimestamp.store (timestamp);
        lastState.store ((int) newState);

        if (! synchronous)
        {
            pending.store (true);
            return;
        }

        // A copy: the function may replace this updater while it runs.
        auto holder = callback;
        const juce::var args[] = { timestamp, (int) newState };
        holder.callSync (args, 2);
    }

    void timerCallback() override
    {
        if (pending.exchange (false))
        {
            const juce::var args[] = { lastTimestamp.load(), lastState.load() };
            callback.call (args, 2);
        }
    }

private:
    // The handle owns this updater, so it outlives it.
    ScriptedMidiPlayer& owner;
    LinkedModule player;
    WeakCallbackHolder callback;
    const bool synchronous;
    std::atomic<bool> pending { false };
    std::atomic<int> lastTimestamp { 0 }, lastState { 0 };
};

//==============================================================================
/** Shows each event the player records to an inline function, on the audio thread, through one
    message holder that is made once and reused. */
class ScriptedMidiPlayer::ScriptEventRecordProcessor : public MidiPlayer::EventRecordProcessor
{
public:
    ScriptEventRecordProcessor (ScriptedMidiPlayer& handle, MidiPlayer* p, const juce::var& function)
        : owner (handle),
          callback (handle.getOwningProcessor(), handle.getScriptEngine(), function, 1),
          holder (new ScriptingMessageHolder (handle.getOwningProcessor())),
          argument (holder)
    {
        player.set (p);
        callback.keepCountedReference();
        callback.setThisLookup (HeldThis::makeLookup (handle.heldThis));

        if (p != nullptr)
            p->addEventRecordProcessor (this);
    }

    ~ScriptEventRecordProcessor() override
    {
        // Held while it lets go of this, as a builder may delete the player meanwhile.
        const LinkedModule::Use p (player, isAudioThreadOf (owner.getOwningProcessor()));

        if (auto* mp = p.as<MidiPlayer>())
            mp->removeEventRecordProcessor (this);
    }

    // Audio thread.
    void processRecordedEvent (NorvoEvent& e) override;

private:
    // The handle owns this processor, so it outlives it.
    ScriptedMidiPlayer& owner;
    WeakCallbackHolder callback;
    ScriptingMessageHolder* holder;
    juce::var argument;
    LinkedModule player;
};

} // namespace norvo::ScriptingObjects
