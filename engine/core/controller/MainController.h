#pragma once

#include "engine/core/controller/AudioChain.h"
#include "engine/core/controller/CustomTypeface.h"
#include "engine/core/controller/GlobalRoutingSlots.h"
#include "engine/core/controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MidiAutomationHandlerBase.h"
#include "engine/core/controller/MidiOutputQueue.h"
#include "engine/core/controller/NeuralNetworkHolder.h"
#include "engine/core/controller/OverlayMessageBroadcaster.h"
#include "engine/core/controller/SampleMapPoolSource.h"
#include "engine/core/controller/ScriptComponentSelection.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/debug/DebugLogger.h"
#include "engine/core/dispatch/RootObject.h"
#include "engine/core/dispatch/library/CustomAutomationSourceManager.h"
#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "engine/core/events/EventIdHandler.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace norvo
{
class TempoListener;
class BufferPreviewListener;
class CustomKeyboardState;
class CustomAutomationModel;
class RLottieManager;
class MarkdownDatabaseHolder;

/** The user-preset side that loads a preset tree; the user-preset handler implements it. */
class UserPresetLoader
{
public:
    virtual ~UserPresetLoader() = default;

    virtual juce::File getCurrentlyLoadedFile() const = 0;
    virtual void loadUserPresetFromValueTree (const juce::ValueTree& preset, const juce::File& oldFile,
                                              const juce::File& newFile, bool undoable) = 0;
};

/** The product's default user preset as the interface's host parameters read it; the user-preset
    handler implements it. */
class DefaultPresetSource
{
public:
    virtual ~DefaultPresetSource() = default;

    // The value the default preset stores for an interface control (0 when its interface script
    // or the control's entry is missing); nothing while no default preset is kept.
    virtual std::optional<double> getDefaultControlValue (const juce::String& componentName) const = 0;

    // The thread that built a new module tree: finds that tree's front interface script, whose
    // values the default preset holds, and loads nothing.
    virtual void findDefaultInterfaceAgain() = 0;
};

/** The per-instance hub of the engine: it owns every per-instance service and is the host
    audio's first stop. The plug-in processor derives from it and supplies the module tree. */
class MainController : public GlobalScriptCompileBroadcaster,
                       public OverlayMessageBroadcaster,
                       public ProcessorModelHost,
                       private juce::Timer
{
public:
    class KillStateHandler;
    class PluginBypassHandler;
    class TransportClock;
    class LockFreeDispatcher;
    class CodeHandler;
    class SampleManager;
    class ProcessorChangeHandler;

    MainController();
    ~MainController() override;

    MainController (const MainController&) = delete;
    MainController& operator= (const MainController&) = delete;

    // The chain at the root of the module tree that the block processing renders.
    virtual AudioChain* getMainAudioChain() = 0;
    virtual const AudioChain* getMainAudioChain() const = 0;

    //==============================================================================
    // What the processor model asks of its controller.
    MainController* getMainController() noexcept override { return this; }
    dispatch::RootObject& getRootDispatcher() override { return rootDispatcher; }
    dispatch::library::ProcessorHandler& getProcessorHandler() override { return processorHandler; }
    bool isBeingDeleted() const override { return beingDeleted.load(); }
    TargetThread getCurrentThread() const override;
    bool isAudioOrExportThread() const noexcept override;
    void checkAudioThreadGuard (IllegalAudioThreadOps operation) override;
    bool deferToThread (Processor* p, SafeFunctionCall::Function job, TargetThread target) override;
    void dispatchOnMessageThread (Dispatchable* target, Dispatchable::Function job) override;
    void postConsoleMessage (const juce::String& text, ConsoleLevel level, const Processor* source) override;
    bool enterLock (LockType type, bool useLock) override;
    void exitLock (LockType type) override;

    // Removes the module's connections from the master chain's macro slots.
    void removeMacroConnectionsOf (Processor* p) override;
    void moduleAboutToBeDeleted (const Processor& p) override;

    // Stops the threads that run jobs on the module tree, offline renders too. The plug-in
    // processor calls it before it destroys the tree; the controller's destructor calls it again,
    // which then does nothing.
    void shutdownBackgroundThreads();

    // Any thread. An offline render's thread, which runs the module tree until its owner goes or
    // the shut-down stops it first.
    void addRenderThread (juce::Thread& t);
    void removeRenderThread (juce::Thread& t);

    // Stops the controller's timers and drops its pending message-thread deliveries. Called on
    // the message thread before an instance that a host deletes from its own thread goes on
    // to its base destructors there.
    void stopMessageThreadCallbacks();

    // Starts a new transaction on the control undo manager; the controller's timer calls it every
    // 500 ms so that what happens within one period is undone together.
    virtual void beginUndoTransaction();

    // The controller's own timer rests with the interface timers while no editor is open and
    // comes back with the period it had. Message thread.
    void suspendOwnTimer (bool shouldBeSuspended);

    // The controller most recently built in this process, or null once any controller went away.
    // Message thread.
    static MainController* getMostRecentController() noexcept;

    //==============================================================================
    TransportClock& getMasterClock() noexcept { return *masterClock; }
    const TransportClock& getMasterClock() const noexcept { return *masterClock; }
    /** The tick of the interface's drawing work; it rests while no editor is open. */
    PooledUIUpdater* getGlobalUIUpdater() noexcept { return &globalUIUpdater; }

    /** The tick of the engine's own message-thread work (dispatched jobs, notification flushes,
        deferred script calls, the host-bypass check, preload reports): it never rests. */
    PooledUIUpdater* getEngineUpdater() noexcept { return &engineUpdater; }
    dispatch::library::CustomAutomationSourceManager& getCustomAutomationSourceManager() noexcept
    {
        return customAutomationSourceManager;
    }

    // The audio lock: the block processing only tries it, every structural change takes it. While
    // the debug logger logs, a free take on the message thread leaves its stack trace there, for
    // the priority inversion it may cause.
    juce::CriticalSection& getLock() const;
    juce::CriticalSection& getIteratorLock() const noexcept { return iteratorLock; }

    // The sample manager's lock, lock type 2.
    juce::CriticalSection& getSampleLock() const noexcept;

    // The script lock stays with the controller: the lock order needs it before any script
    // layer exists.
    juce::CriticalSection& getScriptLock() const noexcept { return scriptLock; }

    /** The scripting thread as the engine sees it; the script layer supplies it. */
    class ScriptingThread
    {
    public:
        virtual ~ScriptingThread() = default;

        // Any thread: a job that must run on the scripting thread with the audio suspended.
        virtual void addCompileJob (Processor* p, SafeFunctionCall::Function job) = 0;

        // Stops the thread, then drops everything still queued without running it.
        virtual void stopAndFlush() = 0;
    };

    // Message or loading thread: the first caller's factory makes the instance's one thread.
    ScriptingThread& getOrCreateScriptingThread (const std::function<std::unique_ptr<ScriptingThread>()>& create);
    ScriptingThread* getScriptingThread() const noexcept { return scriptingThread.get(); }

    juce::UndoManager* getControlUndoManager() noexcept { return &controlUndoManager; }
    juce::UndoManager* getUndoManager() noexcept { return &undoManager; }

    // (processing sample rate, processing block size), sent by every prepare.
    LambdaBroadcaster<double, int>& getSpecBroadcaster() noexcept { return specBroadcaster; }
    LambdaBroadcaster<int>& getBlocksizeBroadcaster() noexcept { return blocksizeBroadcaster; }
    // Told the mode (true offline) when a requested switch between realtime and offline is applied.
    LambdaBroadcaster<bool>& getNonRealtimeBroadcaster() noexcept { return nonRealtimeBroadcaster; }

    // Asks for offline (true) or realtime rendering; the next block applies it. Any thread.
    void requestNonRealtimeMode (bool shouldBeNonRealtime) noexcept { nonRealtimeRequested.store (shouldBeNonRealtime); }

    // Tells every module that renders differently offline the requested mode, when it differs
    // from the current one, under the iterator and the audio lock. Audio thread (or the offline
    // renderer's): the switch to offline waits for the locks, the one back to realtime only tries
    // them and is otherwise left for the next block.
    void applyNonRealtimeMode();

    // The mode the modules were last told.
    bool isRenderingOffline() const noexcept { return nonRealtimeCurrent.load(); }

    CodeHandler& getConsoleHandler() noexcept { return *console; }

    // The host's processor when the instance is one (inside a plug-in), else null.
    juce::AudioProcessor* getHostProcessor() noexcept { return dynamic_cast<juce::AudioProcessor*> (this); }
    LockFreeDispatcher& getLockFreeDispatcher() noexcept { return *lockFreeDispatcher; }
    SampleManager& getSampleManager() noexcept { return *sampleManager; }
    PluginBypassHandler& getPluginBypassHandler() noexcept { return *pluginBypassHandler; }
    KillStateHandler& getKillStateHandler() noexcept { return *killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return *killStateHandler; }
    DebugLogger& getDebugLogger() const noexcept { return *debugLogger; }

    //==============================================================================
    // Host audio entry: cuts blocks longer than the prepared size into sub-blocks. Audio thread.
    void processBlockInChunks (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midiMessages);

    // One engine block, in place. Host MIDI is not read: a rendered block hands back the
    // instance's MIDI output in its place, a suspended block or one during a state restore leaves
    // it as it came. Audio thread (or the offline renderer's thread).
    void processAudioBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midiMessages);

    // The offline renderer's block: its events join the master event buffer at their positions,
    // as no MIDI input does. The renderer's thread, holding the audio lock.
    void processAudioBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midiMessages, const NorvoEventBuffer& renderedEvents);

    // Past this no device runs, and a tempo-synced time in samples would pass the int range: a
    // host rate above it, like one that is not a positive number, leaves the rate as it was.
    static constexpr double maxHostSampleRate = 4000000.0;

    void prepareToPlay (double sampleRate, int blockSize);

    // Chooses the oversampling factor from the minimum processing rate; a change is swapped in
    // by a job on the sample-loading thread. Returns whether something has to change.
    bool refreshOversampling();

    // The factor refreshOversampling() picks: the next power of two at or above the ratio of the
    // minimum processing rate to the host rate, at most 8.
    static int getOversamplingFactorFor (double minimumProcessingRate, double hostSampleRate) noexcept;

    void setMaximumBlockSize (int newBlockSize);
    // Returns what the oversampling refresh returns.
    bool setMinimumProcessingRate (double newRate);

    int getMaximumBlockSize() const noexcept { return maximumBlockSize.load(); }
    int getOversamplingFactor() const noexcept { return oversamplingFactor.load(); }
    int getProcessingBlockSize() const noexcept { return processingBlockSize.load(); }
    double getProcessingSampleRate() const noexcept { return processingSampleRate.load(); }
    double getHostSampleRate() const noexcept { return hostSampleRate.load(); }
    int getHostBlockSize() const noexcept { return hostBlockSize.load(); }
    int getCurrentBlockSize() const noexcept { return currentBlockSize; }
    int getChunkOffset() const noexcept { return chunkOffset; }

    float getCpuUsage() const noexcept { return cpuUsage.load(); }

    // Whether MIDI from the host arrived since the last call; clears it. Any thread, in one
    // exchange; the audio thread sets it for every block that brings MIDI.
    bool takeMidiInputFlag() noexcept { return midiInputFlag.exchange (false); }
    double getUptime() const noexcept { return uptime.load(); }
    double getBpm() const noexcept { return currentTempo.load(); }

    // The speed factor every MIDI player applies on top of its own. Only a finite positive ratio
    // is taken: anything else would stop the position or run it backwards. Any thread.
    void setGlobalPlaybackRatio (double ratio) noexcept
    {
        if (std::isfinite (ratio) && ratio > 0.0)
            globalPlaybackRatio.store (ratio);
    }
    double getGlobalPlaybackRatio() const noexcept { return globalPlaybackRatio.load(); }
    bool isHostPlaying() const noexcept { return hostIsPlaying.load(); }

    // True while a block renders, on the thread that renders it.
    bool isInsideAudioRendering() const noexcept;

    //==============================================================================
    // Queues a MIDI message for the host's MIDI output; positions count from the start of the
    // next block. Returns false when the queue is full. Any thread: a script's MIDI callback
    // calls it on the audio thread, where it allocates nothing and waits only for another push.
    bool addMidiOutputEvent (const juce::MidiMessage& message, int samplePosition);

    // The instance's note ids and choke groups; it refers to the master event buffer.
    EventIdHandler& getEventHandler() noexcept { return eventIdHandler; }

    // The events of the block being rendered: emptied when a block starts, handed to the master
    // chain, which its modules may add to. Audio thread.
    NorvoEventBuffer& getMasterEventBuffer() noexcept { return masterEventBuffer; }

    //==============================================================================
    // The tempo the user set in the settings, which the global settings hold; 0 or less means none.
    // The source outlives the controller's blocks.
    void setGlobalTempoSource (const std::atomic<double>* bpm) noexcept { globalTempo.store (bpm); }
    double getGlobalTempo() const noexcept
    {
        const auto* source = globalTempo.load();
        return source != nullptr ? source->load() : -1.0;
    }

    // The instance's pitch factor, 1 by default: sampler voices multiply every note's pitch ratio
    // by it. Any thread; a starting note reads it.
    void setGlobalPitchFactor (double factor) noexcept { globalPitchFactor.store (factor > 0.0 ? factor : 1.0); }
    double getGlobalPitchFactor() const noexcept { return globalPitchFactor.load(); }

    // The global settings' voice-amount multiplier, which sound generators take when they are
    // made; the settings hand it over and pass a change to the existing ones. Any thread.
    void setGeneratorVoiceMultiplier (int multiplier) noexcept { generatorVoiceMultiplier.store (multiplier); }
    int getGeneratorVoiceMultiplier() const noexcept { return generatorVoiceMultiplier.load(); }

    // Written by every rendered block: read it on the audio thread or under the audio lock.
    const juce::AudioPlayHead::CurrentPositionInfo& getLastPosition() const noexcept { return lastPosition; }

    // Where the current block begins, in quarter notes: the internal clock reports the block's
    // end, a host its start. Audio thread.
    double getBlockStartPpq() const noexcept { return blockStartPpq; }

    // Tempo listeners hear tempo changes and transport events on the audio thread; pulse
    // listeners also hear beats and grid lines. Both lists are guarded by the audio lock.
    void addTempoListener (TempoListener* l);
    void removeTempoListener (TempoListener* l);
    void addPulseListener (TempoListener* l);
    void removePulseListener (TempoListener* l);

    // The entries of the two lists, those of listeners gone included. Not on an audio thread.
    int getNumTempoListenerEntries() const;
    int getNumPulseListenerEntries() const;

    // Tells the tempo and pulse listeners what changed against the last position.
    struct GridInfo;
    void sendTransportNotifications (const juce::AudioPlayHead::CurrentPositionInfo& newPosition,
                                     const GridInfo& info);

    // A start or stop of the internal clock asked for on the offline renderer's thread applies in
    // the block being rendered, as if it had been asked for before it, and the listeners hear it
    // at once. Export thread.
    void applyInternalClockChangeInThisBlock();

    //==============================================================================
    // Preset life cycle. Every change of the whole module tree runs on the sample-loading
    // thread with the audio suspended, or at once while the engine does not run.

    // Empties the module tree below the master chain and resets what a preset fills. n goes to
    // the preset-load message at the end. During shutdown it runs before returning.
    void clearPreset (juce::NotificationType n);

    // Clears, then builds the module tree from a preset tree ("Processor", or a tree with such
    // a child). Returns at once; the job keeps its own copy.
    void loadPresetInternal (const juce::ValueTree& v);

    // With true, re-applies the soft-bypass state of every sound generator.
    void allNotesOff (bool resetSoftBypass);

    // Any thread: the next rendered block starts with an all-notes-off event.
    void requestAllNotesOff() noexcept { allNotesOffRequested.store (true); }

    // Tells the interface a preset was loaded; only in full-expansion mode.
    void sendNorvoPresetLoadMessage (juce::NotificationType n);

    // The expansion type is compiled in; this product's is "Disabled".
    static constexpr bool isExpansionTypeFull() noexcept { return false; }

    // Set while a preset load restores the module tree and connects its global modulators.
    bool isBuildingModules() const noexcept { return buildingModules; }

    // Set once by the plug-in processor just before its final clear.
    void markAsBeingDeleted() noexcept { beingDeleted.store (true); }

    // Builds the module tree below the master chain from a "Processor" tree (the chain's id from
    // its "ID"), connects the global modulators whose sources exist now, then rebuilds every
    // script's interface, compiles it and reconnects the runtime targets. The preset load runs
    // it on the sample-loading thread; the plug-in processor while it is built.
    void restoreModuleTree (const juce::ValueTree& moduleTree);

    // Disconnects and connects again every runtime-target holder at and below root.
    void reconnectRuntimeTargets (Processor* root);

    // The MIDI-learn table with the instance's MPE data. The plug-in processor makes it when it
    // is built; the controller owns it and destroys it after the module tree. The preset loader
    // holds a loaded preset's "MidiAutomation" tree in it while it builds the modules.
    void setMidiAutomationHandler (std::unique_ptr<MidiAutomationHandlerBase> handler);
    MidiAutomationHandlerBase* getMidiAutomationHandler() const noexcept { return midiAutomationHandler.get(); }

    // The MPE data of the learn handler; null while there is none.
    MPEListenerList* getMPEData() const noexcept;

    // The user-preset model's custom automation slots; null until a user-preset handler
    // registers them, and targets that name such a slot set nothing meanwhile.
    void setCustomAutomationModel (CustomAutomationModel* model) noexcept { customAutomationModel = model; }
    CustomAutomationModel* getCustomAutomationModel() const noexcept { return customAutomationModel; }

    // Set by the script call that names the macros for the interface: the macro slots then keep
    // those names on restore and travel with user presets and the host state.
    bool isFrontendMacrosEnabled() const noexcept { return frontendMacrosEnabled.load(); }
    void setFrontendMacrosEnabled (bool shouldBeEnabled) noexcept { frontendMacrosEnabled.store (shouldBeEnabled); }

    // While set, connecting a macro keeps only its first connection beside the new one.
    bool isExclusiveMacroMode() const noexcept { return exclusiveMacroMode.load(); }
    void setExclusiveMacroMode (bool shouldBeExclusive) noexcept { exclusiveMacroMode.store (shouldBeExclusive); }

    ProcessorChangeHandler& getProcessorChangeHandler() noexcept { return *processorChangeHandler; }
    CustomKeyboardState& getKeyboardState() noexcept { return *keyboardState; }
    juce::UndoManager* getScriptComponentEditUndoManager() noexcept { return &scriptComponentUndoManager; }
    ScriptComponentSelection& getScriptComponentSelection() noexcept { return scriptComponentSelection; }

    // The object every script processor registers as "Globals".
    juce::DynamicObject* getGlobalVariableObject() noexcept { return scriptGlobals.get(); }

    //==============================================================================
    // User presets: reads a preset file and hands its tree to the user-preset loader.
    juce::Result loadUserPresetFile (const juce::File& f);
    void setUserPresetLoader (UserPresetLoader* l) noexcept { userPresetLoader = l; }
    void setDefaultPresetSource (DefaultPresetSource* s) noexcept { defaultPresetSource = s; }
    const DefaultPresetSource* getDefaultPresetSource() const noexcept { return defaultPresetSource; }

    //==============================================================================
    // Runtime targets: the process-wide routing manager (held by counted reference, may be
    // null, set by the layer that makes it) and the neural networks, a NeuralNetwork::Factory
    // that the controller makes itself (never null unless replaced).
    void setGlobalRoutingManager (GlobalRoutingManagerBase::Ptr m) { globalRoutingManager = std::move (m); }
    GlobalRoutingManagerBase* getGlobalRoutingManager() const noexcept { return globalRoutingManager.get(); }

    void setNeuralNetworks (std::unique_ptr<NeuralNetworkHolder> holder) { neuralNetworks = std::move (holder); }
    NeuralNetworkHolder* getNeuralNetworks() const noexcept { return neuralNetworks.get(); }

    // Connects a network node to every cable of the routing manager, then to every neural
    // network, or disconnects it. Message or scripting thread, while the node does not process.
    void connectToRuntimeTargets (const RuntimeTargetNode& node, bool shouldAdd);

    //==============================================================================
    // The project documentation holder: the first user that needs one creates it and hands it
    // over; the controller owns it from then on. Message thread.
    MarkdownDatabaseHolder* getProjectDocHolder() const noexcept { return projectDocHolder.get(); }

    // Returns the holder the controller keeps: the one given, or the one it already had (the
    // one given is then dropped, so that no user is left with a deleted holder).
    MarkdownDatabaseHolder& setProjectDocHolder (std::unique_ptr<MarkdownDatabaseHolder> holder);

    //==============================================================================
    // The file handler whose pools sample maps come from; the resource layer registers the
    // project's. The product's expansion type is never "Full", so no expansion's pool is used.
    void setProjectSampleMapSource (SampleMapPoolSource* source) noexcept { projectSampleMaps = source; }
    SampleMapPool* getCurrentSampleMapPool() const;

    //==============================================================================
    // Buffer preview. Buffers longer than this are installed on the sample-loading thread.
    static constexpr int maxPreviewSamplesInPlace = 400000;
    using PreviewCallback = std::function<void (int)>;

    // Any thread: installs a copy of the buffer; the audio lock is held only for the swap.
    void setBufferToPlay (const juce::AudioSampleBuffer& buffer, double sampleRate, const PreviewCallback& callback = {});
    void stopBufferToPlay();
    void addPreviewListener (BufferPreviewListener* l);
    void removePreviewListener (BufferPreviewListener* l);

    double getPreviewBufferPosition() const noexcept { return previewPosition.load(); }
    const juce::AudioSampleBuffer& getPreviewBuffer() const noexcept { return previewBuffer; }
    double getPreviewRateRatio() const noexcept { return previewRateRatio; }

    //==============================================================================
    // Fonts: the embedded typefaces, by alias or own name. Read without a lock after creation.
    // With the font's data where there is one (see CustomTypeface).
    void addCustomTypeface (juce::Typeface::Ptr t, const juce::Identifier& alias = {}, const void* fontData = nullptr, size_t fontSize = 0);
    juce::Typeface* findTypefaceByName (const juce::String& name) const;
    /** The names the embedded typefaces are found by (alias, else own name), each once, in load order. */
    juce::StringArray getCustomFontNames() const;
    float measureStringWidth (const juce::String& text, const juce::String& fontName, float fontSize, float kerning) const;
    float measureStringWidth (const juce::Font& f, const juce::String& text) const;
    juce::Font getFontByName (const juce::String& name, float height) const;
    const juce::Font& getGlobalFont() const noexcept { return globalFont; }

    // The look-and-feel that draws every widget no script or style sheet draws. The interface
    // layer fills it; null until then. Message thread; widgets hold it by weak reference, so a
    // replaced one leaves them on the default until they take the new one.
    void setGlobalLookAndFeel (std::unique_ptr<juce::LookAndFeel> laf) { globalLookAndFeel = std::move (laf); }
    juce::LookAndFeel* getGlobalLookAndFeel() const noexcept { return globalLookAndFeel.get(); }

    // The code editor that last had the focus, where other panels insert text (a pool
    // reference on a double click). Message thread; empty while no such editor exists.
    void setLastActiveCodeEditor (juce::Component* editor) { lastActiveCodeEditor = editor; }
    juce::Component* getLastActiveCodeEditor() const noexcept { return lastActiveCodeEditor.getComponent(); }

    // The animation manager, made ready on the first call. Message thread.
    juce::WeakReference<RLottieManager> getRLottieManager();

    //==============================================================================
    // While clear, master effects switch their bypass at once instead of ramping.
    bool shouldUseSoftBypassRamps() const noexcept { return softBypassRamps.load(); }
    void setUseSoftBypassRamps (bool shouldUse) noexcept { softBypassRamps.store (shouldUse); }

private:
    static constexpr int transactionPeriodMs = 500;

    juce::Component::SafePointer<juce::Component> lastActiveCodeEditor;

    void timerCallback() override;

    int getBlockLimit() const noexcept;
    void prepareOnce (double sampleRate, int blockSize);
    void swapInOversampler();
    void renderMainChain (juce::AudioSampleBuffer& buffer);
    void writeMidiOutput (juce::MidiBuffer& midiMessages);
    void updatePlayHeadAndClock (int numSamples);

    SafeFunctionCall::Status runClearJob (juce::NotificationType n);
    SafeFunctionCall::Status runLoadJob (const juce::ValueTree& v);
    void resetMasterClock();
    void installPreviewBuffer (juce::AudioSampleBuffer newBuffer, double sampleRate, const PreviewCallback& callback);
    void sendPreviewState (bool isPlaying);
    void initDefaultTypeface();

protected:
    // Audio thread; tells the tempo listeners when the tempo changed.
    void updateTempo (double newTempo);

public:
    // The engine tempo from the host's and the user's tempo: the user's wins unless the tempo is
    // linked to the sync mode, where the internal modes take it and the others the host's.
    static double chooseTempo (double hostTempo, double globalBpm, bool linkToSyncMode, int syncMode) noexcept;

private:
    //==============================================================================
    std::unique_ptr<TransportClock> masterClock;

    LambdaBroadcaster<double, int> specBroadcaster;
    LambdaBroadcaster<int> blocksizeBroadcaster;
    LambdaBroadcaster<bool> nonRealtimeBroadcaster;
    std::atomic<bool> nonRealtimeRequested { false };
    std::atomic<bool> nonRealtimeCurrent { false };

    PooledUIUpdater engineUpdater;
    PooledUIUpdater globalUIUpdater;
    dispatch::RootObject rootDispatcher { &engineUpdater };
    dispatch::library::ProcessorHandler processorHandler { rootDispatcher };
    dispatch::library::CustomAutomationSourceManager customAutomationSourceManager { rootDispatcher };
    std::unique_ptr<PluginBypassHandler> pluginBypassHandler;

    mutable juce::CriticalSection audioLock;
    mutable juce::CriticalSection iteratorLock;
    mutable juce::CriticalSection scriptLock;
    juce::CriticalSection scriptingThreadCreationLock;
    std::unique_ptr<ScriptingThread> scriptingThread;

    std::mutex renderThreadLock;
    std::vector<juce::Thread*> renderThreads;

    SharedUndoHistory controlUndoManager { *this };

    // The boundary timer runs only while edits come: the history's change wakes it.
    struct UndoEditWatch : public juce::ChangeListener
    {
        explicit UndoEditWatch (MainController& o) : owner (o) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { owner.undoHistoryChanged(); }
        MainController& owner;
    };

    UndoEditWatch undoEditWatch { *this };
    bool editSinceBoundary = false;
    bool ownTimerSuspended = false;
    void undoHistoryChanged();

    juce::MidiBuffer splitterMidi;
    juce::MidiBuffer subBlockMidi;

    std::unique_ptr<CodeHandler> console;

    MidiOutputQueue midiOutput;
    MidiOutputQueue midiOutputScratch;
    SpinReadWriteLock midiOutputLock;

    NorvoEventBuffer masterEventBuffer;
    EventIdHandler eventIdHandler { masterEventBuffer };

    // Set by the offline renderer for one block; read only under the audio lock.
    const NorvoEventBuffer* renderedEvents = nullptr;
    void addRenderedEvents (int numSamples) noexcept;

    std::unique_ptr<LockFreeDispatcher> lockFreeDispatcher;

    juce::AudioSampleBuffer multiChannelBuffer;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;

    // Copies of the channel counts for the change check, which any thread makes.
    std::atomic<int> bufferChannels { 0 }, oversamplerChannels { 0 };
    std::atomic<bool> oversamplerDue { false };

    std::atomic<int> maximumBlockSize { 512 };
    std::atomic<double> minimumProcessingRate { 0.0 };
    std::atomic<int> prepareRequests { 0 };
    std::atomic<int> oversamplingFactor { 1 };
    std::atomic<double> globalPitchFactor { 1.0 };
    std::atomic<int> generatorVoiceMultiplier { 2 };
    std::atomic<int> hostBlockSize { 0 };
    std::atomic<double> hostSampleRate { 0.0 };
    std::atomic<int> processingBlockSize { -1 };
    std::atomic<double> processingSampleRate { -1.0 };
    int currentBlockSize = 0;
    int preparedHostBlockSize = 0;
    int chunkOffset = 0;

    std::atomic<float> cpuUsage { 0.0f };
    std::atomic<bool> midiInputFlag { false };
    std::atomic<double> uptime { 0.0 };
    std::atomic<bool> insideCallback { false };
    std::atomic<std::thread::id> callbackThread {};

    juce::AudioProcessor* hostProcessor = nullptr;
    std::atomic<const std::atomic<double>*> globalTempo { nullptr };

    std::unique_ptr<SampleManager> sampleManager;
    std::unique_ptr<KillStateHandler> killStateHandler;
    std::unique_ptr<DebugLogger> debugLogger;

    juce::AudioPlayHead::CurrentPositionInfo lastPosition;
    double blockStartPpq = 0.0;

    SharedUndoHistory undoManager { *this };

    juce::Array<juce::WeakReference<TempoListener>> tempoListeners;
    juce::Array<juce::WeakReference<TempoListener>> pulseListeners;

    std::atomic<double> currentTempo { 120.0 };
    std::atomic<double> globalPlaybackRatio { 1.0 };
    std::atomic<bool> hostIsPlaying { false };
    std::atomic<bool> softBypassRamps { true };
    std::atomic<bool> beingDeleted { false };
    int suspendedTimerInterval = 0;
    std::atomic<bool> allNotesOffRequested { false };

    std::unique_ptr<ProcessorChangeHandler> processorChangeHandler;
    std::unique_ptr<CustomKeyboardState> keyboardState;
    juce::UndoManager scriptComponentUndoManager { 30000, 30 };
    ScriptComponentSelection scriptComponentSelection;
    juce::DynamicObject::Ptr scriptGlobals { new juce::DynamicObject() };
    bool buildingModules = false;
    CustomAutomationModel* customAutomationModel = nullptr;
    std::atomic<bool> frontendMacrosEnabled { false };
    std::atomic<bool> exclusiveMacroMode { false };

    UserPresetLoader* userPresetLoader = nullptr;
    DefaultPresetSource* defaultPresetSource = nullptr;

    juce::AudioSampleBuffer previewBuffer;
    std::atomic<double> previewPosition { -1.0 };
    double previewRateRatio = 1.0;
    float previewFadeGain = 1.0f;
    bool previewFadeOut = false;
    PreviewCallback previewCallback;
    juce::CriticalSection previewListenerLock; // after the audio lock, never around it
    juce::Array<juce::WeakReference<BufferPreviewListener>> previewListeners;

    juce::Array<CustomTypeface> customTypefaces;
    CustomTypeface defaultTypeface;
    juce::Font globalFont;
    std::unique_ptr<juce::LookAndFeel> globalLookAndFeel;
    std::unique_ptr<RLottieManager> rLottieManager;

    GlobalRoutingManagerBase::Ptr globalRoutingManager;
    std::unique_ptr<NeuralNetworkHolder> neuralNetworks;
    SampleMapPoolSource* projectSampleMaps = nullptr;
    std::unique_ptr<MarkdownDatabaseHolder> projectDocHolder;

    // Last, so that it goes first: the modules that listen to its MPE data are gone by then.
    std::unique_ptr<MidiAutomationHandlerBase> midiAutomationHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainController)
};

/** What a grid line in the current block looks like to the transport listeners. */
struct MainController::GridInfo
{
    bool change = false;
    bool firstGridEventAfterStart = false;
    bool resync = false;
    juce::uint16 timestamp = 0;
    int gridIndex = 0;
};
} // namespace norvo
