#include "frontend/FrontendProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "engine/core/BundleLoad.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/BetweenMessages.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/MessageThreadCalls.h"
#include "engine/core/controller/MessageThreadPark.h"
#include "engine/core/controller/PluginBypassHandler.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/updates/SuspendableTimer.h"
#include "engine/core/util/ThreadChecks.h"
#include "base/SaturatingCast.h"
#include "base/ValueTreeReader.h"
#include "frontend/CustomAutomationParameter.h"
#include "frontend/ExternalFileKeys.h"
#include "frontend/FrontendEditor.h"
#include "frontend/HostStateKeys.h"
#include "frontend/ProjectFactory.h"
#include "frontend/SuspendUpdater.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "engine/modules/control/MPEData.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/PoolBase.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ScriptModuleCreators.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/widgets/PendingXEvents.h"

namespace norvo
{
FrontendProcessor::StartupContent FrontendProcessor::StartupContent::empty()
{
    StartupContent c;
    c.images = createEmptyPoolStream();
    c.audioFiles = createEmptyPoolStream();
    c.sampleMaps = createEmptyPoolStream();
    c.midiFiles = createEmptyPoolStream();
    return c;
}

std::unique_ptr<juce::InputStream> FrontendProcessor::createEmptyPoolStream()
{
    // A metadata size of 0: the pool form of a pool without items.
    static const char emptyPool[8] = {};
    return std::make_unique<juce::MemoryInputStream> (emptyPool, sizeof (emptyPool), false);
}

FrontendProcessor::FrontendProcessor() : FrontendProcessor (StartupContent::empty()) {}

FrontendProcessor::FrontendProcessor (StartupContent content)
    : juce::AudioProcessor (createBusesProperties()), suspendUpdater (std::make_unique<SuspendUpdater> (*this)), fileHandler (std::make_unique<FrontendHandler> (static_cast<ResourceHost&> (*this)))
{
    // A box can show before any editor does (an error while the instance starts): a click on it
    // must not wait for the next event the server sends either.
    PendingXEvents::watchWhenOpened();

    // Before any script runs: an interface with its own error handler switches it off again.
    setUseDefaultOverlay (true);

    // The learn handler and its MPE data come first: modules follow the MPE data once built.
    setMidiAutomationHandler (std::make_unique<MidiControllerAutomationHandler> (*this));
    ScriptModuleCreators::registerProductTypes();
    mainChain = std::make_unique<ModulatorSynthChain> (this, SynthChainIds::MasterChain,
                                                       ModulatorSynthChain::numMasterChainVoices);
    expansions = std::make_unique<ExpansionHandler> (*this, static_cast<ResourceHost&> (*this));
    userPresets = std::make_unique<UserPresetHandler> (*this, *mainChain, BRINDLE_VERSION_STRING,
                                                       static_cast<ResourceHost*> (this));
    userPresets->setExpansionHandler (expansions.get());

    ScriptingApi::Content::installFactory();
    // Before a script compiles: dialog components read the page types when they are made.
    multipage::installDialogSystem();
    BundleLoad::run();
    setGlobalLookAndFeel (std::make_unique<GlobalNorvoLookAndFeel>());

    setGlobalTempoSource (&globalBPM);
    // Before the module tree: its cable connections and event-data modulators look it up.
    patchgraph::routing::GlobalRoutingManager::obtain (this);
    setProjectSampleMapSource (fileHandler.get());
    // Before the module tree: its audio-file slots load sample maps and SFZ files as it is built.
    XYZSampleMapProvider::registerWith (*this);
    fileHandler->setCompiledNetworkIds (&project::Factory::getInstalledNetworkIds);

    readDeviceSettings();
    createSettingsData (*this);
    // Without the sample check: the sample-map pool it looks at is filled only below.
    readGeneralSettings (*this, nullptr);

    restorePools (content);

    if (ExpansionKeys::projectExpansionType == ExpansionKeys::filesOnlyType)
        expansions->setExpansionType<Expansion>();
    else
        expansions->setExpansionType<ExpansionHandler::Disabled>();

    expansions->scanForExpansions();

    // Each page record made from here on keeps the product's folder.
    setWebViewBaseFolder (fileHandler->getRootFolder().getFullPathName());

    if (content.externalFiles.isValid())
        distributeExternalFiles (content.externalFiles);

    // Samplers mark their preloads as pending while the tree is built: instance creation runs
    // them in one pass once the samples are known to be there.
    getSampleManager().setShouldSkipPreloading (true);

    {
        // Master effects switch their bypass at once while the tree is built.
        const ScopedSoftBypassDisabler noRamps (*this);
        const auto& preset = content.preset;

        if (preset.isValid())
        {
            restoreModuleTree (preset);

            if (auto automation = preset.getChildWithName (UserPresetKeys::MidiAutomation); automation.isValid())
                getMidiAutomationHandler()->restoreFromValueTree (automation);

            mainChain->restoreMacrosFromPreset (preset);
        }

        // Now with the interface script: the default preset stored above finds its controls.
        userPresets->initDefaultPreset (*fileHandler, {});
        createHostParameters();
    }

    for (const auto& e : startupErrors)
        getDebugLogger().logMessage (e);

    server.setInitialised();

    // Until an editor opens, the interface timers rest.
    suspendUpdater->requestSuspension();
}

void FrontendProcessor::restorePools (StartupContent& content)
{
    const std::tuple<std::unique_ptr<juce::InputStream>&, PoolType, const char*> pools[] = {
        { content.images, ImagePool, "ImageResources.dat" },
        { content.audioFiles, AudioFilePool, "AudioResources.dat" },
        { content.sampleMaps, SampleMapPool, "SampleMapResources.dat" },
        { content.midiFiles, MidiFilePool, "MidiFilesResources.dat" },
    };

    for (auto& [stream, type, fileName] : pools)
        if (auto r = restorePool (std::move (stream), type, fileName); r.failed())
            startupErrors.add (r.getErrorMessage());
}

juce::Result FrontendProcessor::restorePool (std::unique_ptr<juce::InputStream> stream, int poolType, const juce::String& fileName)
{
    static const std::pair<int, FileHandlerBase::SubDirectoryType> types[] = {
        { AudioFilePool, FileHandlerBase::AudioFiles },
        { ImagePool, FileHandlerBase::Images },
        { SampleMapPool, FileHandlerBase::SampleMaps },
        { MidiFilePool, FileHandlerBase::MidiFiles },
    };

    const auto* entry = std::find_if (std::begin (types), std::end (types), [poolType] (auto& t) { return t.first == poolType; });

    if (entry == std::end (types))
        return juce::Result::ok();

    if (stream == nullptr)
    {
        const auto file = getAppDataDirectory().getChildFile (fileName);

        if (fileName.isEmpty() || ! file.existsAsFile())
        {
            const auto message = "The file " + file.getFullPathName() + " can't be found.";
            setAsyncStatusMessage (*this, OverlayMessageBroadcaster::CriticalCustomErrorMessage, message);
            return juce::Result::fail (message);
        }

        auto fileStream = std::make_unique<juce::FileInputStream> (file);

        if (! fileStream->openedOk())
            return juce::Result::fail ("The file " + file.getFullPathName() + " can't be opened");

        stream = std::move (fileStream);
    }

    auto* pool = fileHandler->getPoolCollection()->getPoolForType (entry->second);

    if (pool == nullptr)
        return juce::Result::fail ("There is no pool for " + fileName);

    if (auto r = pool->getDataProvider().restorePool (stream.release()); r.failed())
        return juce::Result::fail ("The resources of " + fileName + " can't be read: " + r.getErrorMessage());

    return juce::Result::ok();
}

void FrontendProcessor::distributeExternalFiles (const juce::ValueTree& externalFiles)
{
    fileHandler->setEmbeddedNetworks (externalFiles.getChildWithName (ExternalFileKeys::Networks));

    // The scripts that module and interface scripts include by name.
    JavascriptProcessor::setEmbeddedScriptSource ([scripts = externalFiles.getChildWithName (ExternalFileKeys::ExternalScripts)] (const juce::String& name) {
        for (const auto& s : scripts)
            if (s[ExternalFileKeys::FileName].toString().replaceCharacter ('\\', '/') == name)
                return s[ExternalFileKeys::Content].toString();

        return juce::String();
    });

    for (const auto& font : externalFiles.getChildWithName (ExternalFileKeys::CustomFonts))
    {
        const auto* data = font[ExternalFileKeys::Data].getBinaryData();

        if (data == nullptr || data->getSize() == 0)
            continue;

        const auto alias = font[ExternalFileKeys::FontId].toString();
        addCustomTypeface (juce::Typeface::createSystemTypefaceFor (data->getData(), data->getSize()),
                           alias.isNotEmpty() ? juce::Identifier (alias) : juce::Identifier(), data->getData(), data->getSize());
    }

    userPresets->initDefaultPreset (*fileHandler, externalFiles.getChildWithName (ExternalFileKeys::DefaultPreset).getChild (0));
    createWebViewData (externalFiles.getChildWithName (ExternalFileKeys::WebViewResources));

    // The packer leaves the child empty when the product has no pages of its own.
    if (const auto docs = externalFiles.getChildWithName (ExternalFileKeys::MarkdownDocs); docs.getNumChildren() > 0)
    {
        auto holder = std::make_unique<ProjectDocDatabaseHolder> (*this);
        holder->setEmbeddedContent (docs.getChild (0));
        setProjectDocHolder (std::move (holder));
    }
}

void FrontendProcessor::createHostParameters()
{
    // A text thrown here ends the creation; the parameters made so far stay.
    try
    {
        if (userPresets->isUsingCustomDataModel())
        {
            for (int i = 0; i < userPresets->getNumCustomAutomationSlots(); ++i)
                if (auto slot = userPresets->getCustomAutomationData (i); slot != nullptr && slot->allowHostAutomation)
                    addParameter (new CustomAutomationParameter (slot, getRootDispatcher()));
        }

        ScriptedControlAudioParameter::addParametersForFrontInterfaces (*this, this);
    }
    catch (const juce::String& error)
    {
        startupErrors.add ("The host parameters could not all be made: " + error);
    }
}

void FrontendProcessor::callOnMessageThread (const std::function<void()>& f)
{
    auto* mm = juce::MessageManager::getInstance();

    // Holding the message manager's lock, the caller has the message thread waiting already.
    if (isMessageThreadOrLocked())
    {
        f();
        return;
    }

    mm->callFunctionOnMessageThread (
        [] (void* data) -> void* {
            (*static_cast<const std::function<void()>*> (data))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&f));
}

FrontendProcessor::~FrontendProcessor()
{
    if (teardownOnMessageThread)
        callOnMessageThread ([this] { tearDown(); });
    else
        tearDown();
}

void FrontendProcessor::tearDown()
{
    // A dialog or a look-and-feel change posted to the message thread finds the instance whole
    // or gone: on the host's thread one under way there ends first.
    leaveMessageThreadCalls (*this);
    closeDesktopBoxes();
    getRootDispatcher().setState (dispatch::HashedPath(), dispatch::State::Shutdown);

    // Told while the instance still stands; then the audio thread winds down and the modules
    // that go from here on see the instance being deleted.
    notifyControlledObjectsOfShutdown();
    getKillStateHandler().requestShutdown();
    markAsBeingDeleted();
    allSamplesFound.store (fileHandler->areSamplesFound());
    shutdownBackgroundThreads();
    channelData.store (mainChain->getChannelFilter().exportData());

    // On the host's thread a dispatcher run may be inside the preset handler or a module on the
    // message thread, and a tree change may be told there: they leave before the tree goes.
    getLockFreeDispatcher().leave();
    getProcessorChangeHandler().cancelDelivery();

    // Cleared at once (no other thread runs now), then the tree goes.
    clearPreset (juce::dontSendNotification);
    userPresets.reset();

    {
        // Its tick walks the tree. Off the message thread it stops between that thread's
        // messages: a timer stopped elsewhere does not wait for a callback under way.
        const BetweenMessages betweenMessages;
        suspendUpdater->close();
    }

    mainChain.reset();
    expansions.reset();

    setProjectSampleMapSource (nullptr);
    setGlobalTempoSource (nullptr);

    // The pools' notifiers and the suspension timer belong to the message thread too.
    fileHandler.reset();
    suspendUpdater.reset();

    // What is left goes on the deleting thread: nothing may call into it from here on.
    stopMessageThreadCallbacks();

    // A posted scale change (or the standalone device's look-up) reads the manager's weak
    // reference on the message thread: off it, the reference is cleared between its messages.
    const BetweenMessages betweenMessages;
    dropPostedScaleChanges();
}

juce::AudioProcessor::BusesProperties FrontendProcessor::createBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::AudioProcessorEditor* FrontendProcessor::createEditor()
{
    CompiledTypefaces::makeFaces();
    return new FrontendProcessorEditor (*this);
}

const juce::String FrontendProcessor::getName() const
{
    return BRINDLE_PRODUCT_NAME;
}

bool FrontendProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;

    return in == out;
}

void FrontendProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host that names no block size gets the engine's largest: left unprepared, the engine
    // would pass the audio dry while the host compensates the latency it was told.
    const int preparedSize = samplesPerBlock > 0 ? samplesPerBlock : getMaximumBlockSize();

    MainController::prepareToPlay (sampleRate, preparedSize);
    updateLatencyDelay();

    if (preparedSize > monoBuffer.getNumSamples())
    {
        monoBuffer.setSize (2, preparedSize, false, true, false);
        monoBuffer.clear();
        pieceMidi.ensureSize (256);
    }
}

void FrontendProcessor::updateLatencyDelay()
{
    const int latency = getLatencySamples();

    if (latency == lastLatency)
        return;

    lastLatency = latency;
    updateHostDisplay (ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));

    // A latency back to 0 lets bypassed audio pass undelayed again.
    delayLines.clear();

    if (latency == 0)
        return;

    for (int ch = 0; ch < getMainBusNumOutputChannels(); ++ch)
    {
        delayLines.push_back (std::make_unique<LatencyDelayLine>());
        delayLines.back()->setDelay (latency);
    }
}

void FrontendProcessor::releaseResources()
{
    getKillStateHandler().setAudioStopped();
}

void FrontendProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime (isNonRealtime);
    requestNonRealtimeMode (isNonRealtime);
}

// Audio thread.
void FrontendProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The engine renders a pair: a host's block of one channel or none goes through a pair of its own.
    if (buffer.getNumChannels() < 2)
    {
        processMonoBlock (buffer, midi);
        return;
    }

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    processBlockInChunks (buffer, midi);
}

// Audio thread.
void FrontendProcessor::processMonoBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int pieceSize = monoBuffer.getNumSamples();

    // Not prepared yet: nothing renders, the audio passes as it came.
    if (pieceSize == 0)
    {
        midi.clear();
        return;
    }

    const bool hostClear = buffer.hasBeenCleared() || buffer.getNumChannels() == 0;
    int offset = 0;

    do
    {
        const int length = juce::jmin (pieceSize, numSamples - offset);

        if (hostClear)
            monoBuffer.clear();
        else if (length > 0)
        {
            monoBuffer.copyFrom (0, 0, buffer, 0, offset, length);
            monoBuffer.copyFrom (1, 0, buffer, 0, offset, length);
        }

        monoBuffer.setNotClear();

        // Host MIDI goes with the first piece; the pieces after it get none.
        auto& pieceEvents = offset == 0 ? midi : pieceMidi;
        pieceMidi.clear();

        juce::AudioBuffer<float> view (monoBuffer.getArrayOfWritePointers(), 2, length);
        processBlockInChunks (view, pieceEvents);

        if (length > 0 && buffer.getNumChannels() > 0)
            buffer.copyFrom (0, offset, monoBuffer, 0, 0, length);

        offset += length;
    } while (offset < numSamples);
}

// Audio thread.
void FrontendProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (lastLatency == 0)
        return;

    const int numChannels = juce::jmin ((int) delayLines.size(), buffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
        delayLines[(size_t) ch]->process (buffer.getWritePointer (ch), buffer.getNumSamples());
}

void FrontendProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, false);
    getStateTree().writeToStream (out);
    out.flush();
    destData.setSize (out.getDataSize());
}

juce::ValueTree FrontendProcessor::getStateTree()
{
    juce::ValueTree v (HostStateKeys::ControlData);

    if (auto* e = expansions->getCurrentExpansion())
        v.setProperty (HostStateKeys::CurrentExpansion, e->getName(), nullptr);

    userPresets->processStateManagers (true, v, UserPresetStateManager::modulesId);
    userPresets->processStateManagers (true, v, UserPresetStateManager::midiAutomationId);

    if (userPresets->isUsingCustomDataModel())
        saveCustomData (v);
    else
        v.appendChild (createInterfaceData(), nullptr);

    v.setProperty (HostStateKeys::MidiChannelFilterData, mainChain->getChannelFilter().exportData(), nullptr);
    v.setProperty (HostStateKeys::Program, programNumber.load(), nullptr);
    v.setProperty (HostStateKeys::HostTempo, globalBPM.load(), nullptr);
    v.setProperty (HostStateKeys::UserPreset, userPresets->getCurrentlyLoadedFile().getFullPathName(), nullptr);
    v.setProperty (HostStateKeys::Version, BRINDLE_VERSION_STRING, nullptr);

    userPresets->processStateManagers (true, v, UserPresetStateManager::mpeDataId);

    // Macros that the interface names travel with the host's state.
    if (isFrontendMacrosEnabled())
        mainChain->saveMacrosToValueTree (v);

    return v;
}

void FrontendProcessor::saveCustomData (juce::ValueTree& state)
{
    const juce::ScopedLock sl (customDataLock);

    try
    {
        userPresets->processStateManagers (true, state, UserPresetStateManager::customJsonId);
        lastCustomData = state.getChildWithName (UserPresetStateManager::customJsonId).createCopy();
    }
    catch (const juce::String& error)
    {
        // A host's save cannot fail: a script that is busy or fails keeps the data it gave last
        // rather than leaving the host's project without it.
        state.removeChild (state.getChildWithName (UserPresetStateManager::customJsonId), nullptr);

        if (lastCustomData.isValid())
            state.appendChild (lastCustomData.createCopy(), nullptr);

        getDebugLogger().logMessage ("The host's state keeps the interface script's last data: " + error);
    }
}

void FrontendProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto r = restoreState (data, sizeInBytes); r.failed())
        getDebugLogger().logMessage ("The host's state was not restored: " + r.getErrorMessage());
}

juce::Result FrontendProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return juce::Result::fail ("the state is empty");

    // Any host or file may hand over the state: it is held to tighter limits than the
    // product's own trees.
    TreeLimits limits;
    limits.maxBytes = (size_t) 64 * 1024 * 1024;
    limits.maxDepth = 256;
    limits.maxPropertiesPerNode = 4096;
    limits.allowTrailingBytes = false;

    juce::String error;
    const auto tree = ValueTreeReader::read (data, (size_t) sizeInBytes, error, limits);

    if (! tree.isValid())
        return juce::Result::fail ("the state is not a state this plug-in saves: " + error);

    return restoreStateTree (tree);
}

namespace
{
// A host's restore has nothing to fall back on: the interface script's part of it waits for a
// busy script as long as it takes, where a preset's load gives up and fails. The message thread
// waits parked, so a script's thread that holds the lock while it waits for the message thread
// (a shown network's end) goes on meanwhile; the restore holds nothing such an end could free.
template <typename F>
auto restoreWithTheScript (const MainController& mc, F&& f)
{
    std::optional<LockHelpers::SafeLock> sl;

    {
        const MessageThreadPark park;
        sl.emplace (mc, LockHelpers::Type::ScriptLock);
    }

    return f();
}
} // namespace

juce::Result FrontendProcessor::restoreStateTree (const juce::ValueTree& tree)
{
    using namespace HostStateKeys;

    if (! tree.hasType (ControlData))
        return juce::Result::fail ("the state holds no " + ControlData.toString() + " tree");

    // Blocks that come meanwhile pass unprocessed, and jobs run at once on this thread. What the
    // host restores is loaded as an internal preset load: the learn table tells its listeners at
    // once, and scripts can tell it from a user's load.
    const ScopedRestore restoring (*this);

    {
        const SuspendUpdater::ScopedResume timersRunDuringRestore (*suspendUpdater);
        auto v = restoreWithTheScript (*this, [&] { return userPresets->preprocessPresetTree (tree.createCopy(), {}); });

        // A state saved while no expansion was current names none: the instance returns to none.
        if (! expansions->setCurrentExpansionByName (v[CurrentExpansion].toString()))
            expansions->setCurrentExpansion (nullptr, juce::sendNotificationSync);

        programNumber = saturatingInt (v.getProperty (Program, 0));

        if (isFrontendMacrosEnabled())
            mainChain->restoreMacrosFromPreset (v, false);

        userPresets->processStateManagers (false, v, UserPresetStateManager::midiAutomationId);

        // Without a saved filter the setting is unknown (-1) and the chain keeps its filter.
        const int filter = saturatingInt (v.getProperty (MidiChannelFilterData, -1), -1);
        channelData.store (filter);

        if (filter != -1)
            mainChain->getChannelFilter().restoreFromData (filter);

        // A damaged tempo is no tempo: the instance keeps its own. A missing one is none (-1).
        if (const double tempo = v.getProperty (HostTempo, -1.0); std::isfinite (tempo))
            globalBPM.store (tempo);

        userPresets->processStateManagers (false, v, UserPresetStateManager::modulesId);

        if (const auto path = v[UserPreset].toString(); juce::File::isAbsolutePath (path))
            userPresets->setCurrentlyLoadedFile (juce::File (path));

        if (userPresets->isUsingCustomDataModel())
        {
            restoreWithTheScript (*this, [&] { userPresets->processStateManagers (false, v, UserPresetStateManager::customJsonId); });
            const juce::ScopedLock sl (customDataLock);
            lastCustomData = v.getChildWithName (UserPresetStateManager::customJsonId).createCopy();
        }
        else
            restoreInterfaceData (v.getChildWithName (InterfaceData));

        userPresets->processStateManagers (false, v, UserPresetStateManager::mpeDataId);
        userPresets->postPresetLoad();
    }

    return juce::Result::ok();
}

FrontendProcessor::ScopedRestore::ScopedRestore (FrontendProcessor& p) : owner (p)
{
    const juce::ScopedLock sl (owner.restoreCountLock);
    auto& ksh = owner.getKillStateHandler();

    if (owner.restoresRunning++ == 0)
    {
        owner.wasRestoringBeforeFirst = ksh.isStateRestoreInProgress();
        owner.internalLoad.emplace (*owner.userPresets);
    }

    ksh.setStateRestoreInProgress (true);
}

FrontendProcessor::ScopedRestore::~ScopedRestore()
{
    const juce::ScopedLock sl (owner.restoreCountLock);

    if (--owner.restoresRunning > 0)
        return;

    owner.internalLoad.reset();
    owner.getKillStateHandler().setStateRestoreInProgress (owner.wasRestoringBeforeFirst);
}

// The front interfaces directly in the master chain's MIDI chain, in child order, each held while
// f reads it: the host asks on its thread, while a script's builder may delete one on its own.
template <typename F>
static void forEachFrontInterface (Processor& chain, F&& f)
{
    auto* midiChain = chain.getChildProcessor (ModulatorSynth::MidiProcessorChainIndex);

    forEachHeldModule (midiChain, [&] (Processor& p) {
        if (p.getParentProcessor() == midiChain)
            if (auto* source = dynamic_cast<UserPresetInterfaceSource*> (&p); source != nullptr && source->isFrontInterfaceSource())
                f (p, *source);

        return false;
    });
}

juce::ValueTree FrontendProcessor::createInterfaceData() const
{
    juce::ValueTree data (HostStateKeys::InterfaceData);

    forEachFrontInterface (*mainChain, [&] (Processor& p, UserPresetInterfaceSource& source) {
        auto values = source.exportInterfaceValues().createCopy();
        values.setProperty (HostStateKeys::Processor, p.getId(), nullptr);
        data.appendChild (values, nullptr);
    });

    return data;
}

void FrontendProcessor::restoreInterfaceData (const juce::ValueTree& interfaceData)
{
    // Each interface takes the first entry with its id; one without an entry keeps its values.
    // The values are the script's, restored under its lock, waited for as the script's part is.
    forEachFrontInterface (*mainChain, [&] (Processor& p, UserPresetInterfaceSource& source) {
        const auto values = interfaceData.getChildWithProperty (HostStateKeys::Processor, p.getId());

        if (! values.isValid())
            return;

        try
        {
            restoreWithTheScript (*this, [&] { source.restoreInterfaceValues (values); });
        }
        catch (const juce::String& error)
        {
            getDebugLogger().logMessage ("The interface of " + p.getId() + " was not restored: " + error);
        }
    });
}

FileHandlerBase* FrontendProcessor::getExpansionForWildcardReference (const juce::String& r)
{
    return expansions != nullptr ? expansions->getExpansionForWildcardReference (r) : nullptr;
}

std::optional<juce::String> FrontendProcessor::getListedExpansionName (const juce::File& root)
{
    if (auto* e = expansions != nullptr ? expansions->getExpansionForRootFolder (root) : nullptr)
        return e->getName();

    return std::nullopt;
}

void FrontendProcessor::setScriptLookAndFeel (juce::ReferenceCountedObject* newLaf)
{
    ScriptingObjects::replaceScriptLookAndFeel (*this, [this, newLaf] { MainController::setScriptLookAndFeel (newLaf); });
}

void FrontendProcessor::samplesInstalled()
{
    fileHandler->setSamplesFound (true);
    suspendProcessing (false);

    // The preloads held back since start-up find their files now.
    getSampleManager().preloadEverything();
}

} // namespace norvo
