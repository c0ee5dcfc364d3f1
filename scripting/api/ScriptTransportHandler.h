#pragma once

#include "engine/core/controller/TempoListener.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/KeptCalls.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <array>
#include <atomic>
#include <memory>

namespace norvo::ScriptingApi
{
/** "TransportHandler": a script's view of the instance's musical clock (tempo, play state,
    signature, beats, grid steps) and of the plug-in's bypass, with the controls of the internal
    clock and its grid.

    Each event has a synchronous and an asynchronous slot. A synchronous function must be an
    inline function: the clock calls it on the audio thread (under the audio lock, allocating
    nothing). An asynchronous one is run on the scripting thread after the next engine tick of
    the message thread, with the latest values, which cross from the audio thread in one atomic
    word per event; changes between two ticks give one call. The bypass function runs on the
    message thread under the script lock. Registrations come from script threads. */
class TransportHandler : public ConstScriptingObject,
                         public TempoListener,
                         public ControlledObject,
                         public PooledUIUpdater::Listener
{
public:
    enum SyncModes
    {
        Inactive = 0,
        ExternalOnly,
        InternalOnly,
        PreferInternal,
        PreferExternal,
        SyncInternal,
        numSyncModes
    };

    enum class Event
    {
        Tempo = 0,
        Transport,
        Signature,
        Beat,
        Grid,
        Bypass
    };

    static constexpr int numClockEvents = 5;

    class Callback;

    explicit TransportHandler (Processor* owner);
    ~TransportHandler() override;

    juce::Identifier getObjectName() const override { return "TransportHandler"; }

    /** Tempo, signature and play state call the new function at once with the current values.
        Registering a function in one mode takes it out of the other. Throws the script error
        for a synchronous function that is no inline function with the event's parameters. */
    void setOnTempoChange (const juce::var& syncMode, const juce::var& function);
    void setOnTransportChange (const juce::var& syncMode, const juce::var& function);
    void setOnSignatureChange (const juce::var& syncMode, const juce::var& function);

    /** Beats and grid steps reach the handler only while one of them has a function; an
        undefined function stops both and keeps what is registered. */
    void setOnBeatChange (const juce::var& syncMode, const juce::var& function);
    void setOnGridChange (const juce::var& syncMode, const juce::var& function);

    /** Called at once with the last bypass state, then on the message thread at each change. */
    void setOnBypass (const juce::var& function);

    /** Refuses (with a script error) modes outside 0 to 5. */
    void setSyncMode (int mode);

    void startInternalClock (int timestamp);
    void stopInternalClock (int timestamp);

    /** The index into the tempo-sync table ("1/1" to "1/64T"); others are refused with a script
        error and change nothing. */
    void setEnableGrid (bool shouldBeEnabled, int tempoIndex);

    void sendGridSyncOnNextCallback();
    void stopInternalClockOnExternalStop (bool shouldStop);
    void setLinkBpmToSyncMode (bool shouldLink);
    bool isNonRealtime() const;

    // The clock's reports. Audio thread (and the registering thread once, when made).
    void tempoChanged (double newTempo) override;
    void onTransportChange (bool isPlaying, double ppqPosition) override;
    void onSignatureChange (int numerator, int denominator) override;
    void onBeatChange (int beatIndex, bool isNewBar) override;
    void onGridChange (int gridIndex, juce::uint16 timestamp, bool firstGridEventInPlayback) override;

    // Message thread: an asynchronous slot has new values.
    void receivePooledUpdate (PooledUIUpdater::Broadcaster* b) override;

private:
    void changeInternalClock (bool shouldRun, int timestamp);

    void registerCallback (Event e, const juce::var& syncMode, const juce::var& function);
    void registerPulseCallback (Event e, const juce::var& syncMode, const juce::var& function);
    void setPulseListening (bool shouldListen);
    void report (Event e, juce::uint64 values);
    void callBypassFunction (bool isBypassed);

    // At its engine's end and as it goes: the clock's synchronous calls run that engine's
    // functions on the audio thread, so they stop before the engine lets go of anything.
    void stopFollowingTheClock();

    std::array<std::atomic<juce::uint64>, numClockEvents> currentValues;
    std::array<std::unique_ptr<Callback>, numClockEvents> syncCallbacks, asyncCallbacks;
    std::unique_ptr<Callback> bypassCallback;
    // The bypass calls the message thread keeps while a script's thread holds the script lock.
    const std::shared_ptr<KeptCalls> keptBypassCalls = KeptCalls::create();
    juce::WeakReference<NorvoJavascriptEngine> engine;
};
} // namespace norvo::ScriptingApi
