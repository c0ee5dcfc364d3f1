#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/FrontendHandler.h"
#include "engine/resources/GlobalServer.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/UserPresetHandler.h"
#include "frontend/LatencyDelayLine.h"
#include "ui/toolkit/views/WebViewData.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

namespace norvo
{
/** The plug-in processor that a host loads: one stereo input bus "Input", one stereo output bus
    "Output", no MIDI in or out. Its audio runs through the main controller into the master chain
    "Master Chain", whose effect chain processes the host's audio in place. It is also the
    instance's global settings (written last, when everything else is gone) and the host of its
    resource pools. */
class FrontendProcessor : public AudioProcessorDriver,
                          public juce::AudioProcessor,
                          public MainController,
                          public ResourceHost
{
public:
    /** What instance creation unpacked for the processor: the module tree, the four pool
        streams (taken over by the pools; a null one is read from its file in the
        application-data folder) and the "ExternalFiles" tree (invalid: none). */
    struct StartupContent
    {
        juce::ValueTree preset;
        std::unique_ptr<juce::InputStream> images, audioFiles, sampleMaps, midiFiles;
        juce::ValueTree externalFiles;

        /** No module tree, empty pools, no external files. */
        static StartupContent empty();
    };

    /** A stream over a pool that holds nothing. */
    static std::unique_ptr<juce::InputStream> createEmptyPoolStream();

    /** Pool types, as the file handler numbers its sub-directories. */
    enum PoolType
    {
        AudioFilePool = 0,
        ImagePool,
        SampleMapPool,
        MidiFilePool
    };

    FrontendProcessor();
    explicit FrontendProcessor (StartupContent content);
    ~FrontendProcessor() override;

    /** Runs f on the message thread and waits for it; at once when called there or with the
        message manager locked. Only for
        callers whose message thread runs while they wait, as the plug-in wrappers' does. */
    static void callOnMessageThread (const std::function<void()>& f);

    /** For instances that a plug-in wrapper owns: hosts may delete them from their own thread,
        so the instance then takes its modules down on the message thread. */
    void tearDownOnMessageThread() noexcept { teardownOnMessageThread = true; }

    /** What went wrong while the processor was built (pools, host parameters); the instance
        runs without it. */
    const juce::StringArray& getStartupErrors() const noexcept { return startupErrors; }

    /** Fills one pool from the stream, or from the file of that name in the application-data
        folder when the stream is null. A missing file shows "The file ... can't be found." */
    juce::Result restorePool (std::unique_ptr<juce::InputStream> stream, int poolType, const juce::String& fileName);

    static BusesProperties createBusesProperties();

    const juce::String getName() const override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    // Offline rendering: the modules hear of it at the start of the next block.
    void setNonRealtime (bool isNonRealtime) noexcept override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** While the host bypasses the instance the engine does not run; its audio passes delayed
        by the reported latency (at most LatencyDelayLine::maxDelay samples). */
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Only learned controllers hear the host's MIDI; no module does.
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    class SuspendUpdater;
    SuspendUpdater& getSuspendUpdater() noexcept { return *suspendUpdater; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Restores a blob from getStateInformation. A blob that is not one, is truncated, nests too
        deeply or is too large is refused before it is read and changes nothing; keys it lacks
        leave their values as they are. */
    juce::Result restoreState (const void* data, int sizeInBytes);

    /** The ControlData tree the host stores. */
    juce::ValueTree getStateTree();
    juce::Result restoreStateTree (const juce::ValueTree& tree);

    int getProgramNumber() const noexcept { return programNumber.load(); }

    Processor* getMainSynthChain() override { return mainChain.get(); }
    const Processor* getMainSynthChain() const override { return mainChain.get(); }
    AudioChain* getMainAudioChain() override { return mainChain.get(); }
    const AudioChain* getMainAudioChain() const override { return mainChain.get(); }

    FrontendHandler& getFrontendHandler() noexcept { return *fileHandler; }
    UserPresetHandler* getUserPresetHandler() override { return userPresets.get(); }
    ExpansionHandler* getExpansionHandler() override { return expansions.get(); }
    juce::DynamicObject* getHostInfoObject() override { return hostInfo.get(); }
    GlobalServer* getGlobalServer() override { return &server; }

    /** The dialogs answer through message boxes over the open editor, or in a window of their
        own while no editor is open; a folder through a file chooser in the editor (none
        without one). All open after the call returns. Any thread. */
    void showOkCancelWindow (const juce::String& title, const juce::String& text, int iconType, OkCancelCallback onAnswer) override;
    void showMessageWindow (const juce::String& title, const juce::String& text, int iconType) override;
    void chooseDirectory (const juce::String& title, DirectoryCallback onChosen) override;

    /** The object is kept under the look-and-feel lock and the interface draws through it. */
    void setScriptLookAndFeel (juce::ReferenceCountedObject* newLaf) override;

private:
    FileHandlerBase* getProjectFileHandler() override { return fileHandler.get(); }
    void logMessage (const juce::String& message) override { getDebugLogger().logMessage (message); }
    int getOverlayState() const override { return getCurrentOverlayState(); }
    void setOverlayState (int newState, const juce::String& message) override { sendOverlayMessage (newState, message); }
    bool areExpansionsEnabled() const override { return expansions != nullptr && expansions->isEnabled(); }
    juce::File getExpansionFolder() override { return expansions != nullptr ? expansions->getExpansionFolder() : juce::File(); }
    FileHandlerBase* getExpansionForWildcardReference (const juce::String& r) override;
    FileHandlerBase* getCurrentExpansion() override { return expansions != nullptr ? expansions->getCurrentExpansion() : nullptr; }
    std::optional<juce::String> getListedExpansionName (const juce::File& root) override;
    void samplesInstalled() override;

    void tearDown();
    void keepDesktopBox (juce::Component* box);
    void closeDesktopBoxes();
    void restorePools (StartupContent& content);
    void distributeExternalFiles (const juce::ValueTree& externalFiles);
    void createWebViewData (const juce::ValueTree& resources);
    void createHostParameters();

    juce::ValueTree createInterfaceData() const;
    void saveCustomData (juce::ValueTree& state);
    void restoreInterfaceData (const juce::ValueTree& interfaceData);

    void processMonoBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void updateLatencyDelay();

    // A host may restore from two threads at once: blocks stay held out and loads count as
    // internal from the first restore's start to the last one's end; the flags then take back the
    // values they had before the first.
    struct ScopedRestore
    {
        explicit ScopedRestore (FrontendProcessor& p);
        ~ScopedRestore();
        FrontendProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedRestore)
    };

    juce::CriticalSection restoreCountLock;
    int restoresRunning = 0;
    bool wasRestoringBeforeFirst = false;
    std::optional<UserPresetHandler::ScopedInternalPresetLoadSetter> internalLoad;

    juce::StringArray startupErrors;
    // The message boxes shown while no editor was open; they go with the instance.
    std::vector<juce::Component::SafePointer<juce::Component>> desktopBoxes;
    bool teardownOnMessageThread = false;
    std::unique_ptr<SuspendUpdater> suspendUpdater;
    std::atomic<int> programNumber { 0 };
    // The interface script's data as the host saved or restored it last.
    juce::CriticalSection customDataLock;
    juce::ValueTree lastCustomData;
    // Hosts that deliver one channel: the engine renders two. Sized in prepare, never on the
    // audio thread; longer blocks go through it in pieces.
    juce::AudioBuffer<float> monoBuffer { 2, 0 };
    juce::MidiBuffer pieceMidi;
    int lastLatency = 0;
    std::vector<std::unique_ptr<LatencyDelayLine>> delayLines;
    std::unique_ptr<ModulatorSynthChain> mainChain;
    // Before the file handler: its pools ask for the expansions while it is built.
    std::unique_ptr<ExpansionHandler> expansions;
    std::unique_ptr<FrontendHandler> fileHandler;
    std::unique_ptr<UserPresetHandler> userPresets;
    GlobalServer server;
    const juce::DynamicObject::Ptr hostInfo { new juce::DynamicObject() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessor)
};
} // namespace norvo
