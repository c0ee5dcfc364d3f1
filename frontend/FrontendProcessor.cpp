#include "frontend/FrontendProcessor.h"

#include <cmath>

#include "engine/core/BundleLoad.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/ValueTreeReader.h"
#include "frontend/HostStateKeys.h"
#include "frontend/ProjectFactory.h"
#include "engine/modules/control/MPEData.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "patchgraph/core/hosts/HostModuleCreators.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "scripting/api/ScriptModuleCreators.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "scripting/content/ScriptingApiContent.h"

#include "frontend/FrontendEditor.h"
#include "frontend/SuspendUpdater.h"

namespace norvo
{
FrontendProcessor::FrontendProcessor()
    : juce::AudioProcessor(createBusesProperties())
    , suspendUpdater(std::make_unique<SuspendUpdater>(*this))
    , fileHandler(std::make_unique<FrontendHandler>(static_cast<ResourceHost&>(*this)))
{
    // The learn handler and its MPE data come first: modules follow the MPE data once built.
    setMidiAutomationHandler(std::make_unique<MidiControllerAutomationHandler>(*this));
    ModulatorSampler::registerModuleCreator();
    mainChain = std::make_unique<ModulatorSynthChain>(this, SynthChainIds::MasterChain,
                                                      ModulatorSynthChain::numMasterChainVoices);
    expansions = std::make_unique<ExpansionHandler>(*this, static_cast<ResourceHost&>(*this));
    userPresets = std::make_unique<UserPresetHandler>(*this, *mainChain, BRINDLE_VERSION_STRING,
                                                      static_cast<ResourceHost*>(this));
    userPresets->setExpansionHandler(expansions.get());

    ScriptModuleCreators::registerAll();
    ScriptingApi::Content::installFactory();
    HostModuleCreators::registerAll();
    patchgraph::nodes::installFactories();
    BundleLoad::run();

    setGlobalTempoSource(&globalBPM);
    setProjectSampleMapSource(fileHandler.get());
    fileHandler->setCompiledNetworkIds(&project::Factory::getInstalledNetworkIds);

    readDeviceSettings();
    createSettingsData(*this);
    readGeneralSettings(*this, fileHandler.get());

    if (ExpansionKeys::projectExpansionType == ExpansionKeys::filesOnlyType)
        expansions->setExpansionType<Expansion>();
    else
        expansions->setExpansionType<ExpansionHandler::Disabled>();

    expansions->scanForExpansions();
    userPresets->initDefaultPreset(*fileHandler, {});
    ScriptedControlAudioParameter::addParametersForFrontInterface(*this, this);
    server.setInitialised();

    // Until an editor opens, the interface timers rest.
    suspendUpdater->requestSuspension();
}

FrontendProcessor::~FrontendProcessor()
{
    getRootDispatcher().setState(dispatch::HashedPath(), dispatch::State::Shutdown);

    // Told while the instance still stands; then the audio thread winds down and the modules
    // that go from here on see the instance being deleted.
    notifyControlledObjectsOfShutdown();
    getKillStateHandler().requestShutdown();
    markAsBeingDeleted();
    allSamplesFound.store(fileHandler->areSamplesFound());
    shutdownBackgroundThreads();
    channelData.store(mainChain->getChannelFilter().exportData());

    // Cleared at once (no other thread runs now), then the tree goes.
    clearPreset(juce::dontSendNotification);
    userPresets.reset();
    mainChain.reset();
    expansions.reset();

    setProjectSampleMapSource(nullptr);
    setGlobalTempoSource(nullptr);
}

juce::AudioProcessor::BusesProperties FrontendProcessor::createBusesProperties()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

juce::AudioProcessorEditor* FrontendProcessor::createEditor()
{
    return new FrontendProcessorEditor(*this);
}

const juce::String FrontendProcessor::getName() const
{
    return BRINDLE_PRODUCT_NAME;
}

bool FrontendProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;

    return in == out;
}

void FrontendProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    MainController::prepareToPlay(sampleRate, samplesPerBlock);
    updateLatencyDelay();

    if (samplesPerBlock > monoBuffer.getNumSamples())
    {
        monoBuffer.setSize(2, samplesPerBlock, false, true, false);
        monoBuffer.clear();
        pieceMidi.ensureSize(256);
    }
}

void FrontendProcessor::updateLatencyDelay()
{
    const int latency = getLatencySamples();

    if (latency == lastLatency)
        return;

    lastLatency = latency;
    updateHostDisplay(ChangeDetails().withLatencyChanged(true).withParameterInfoChanged(true).withProgramChanged(true));

    // A latency back to 0 lets bypassed audio pass undelayed again.
    delayLines.clear();

    if (latency == 0)
        return;

    for (int ch = 0; ch < getMainBusNumOutputChannels(); ++ch)
    {
        delayLines.push_back(std::make_unique<LatencyDelayLine>());
        delayLines.back()->setDelay(latency);
    }
}

void FrontendProcessor::releaseResources() {}

void FrontendProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    requestNonRealtimeMode(isNonRealtime);
}

// Audio thread.
void FrontendProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumChannels() == 1)
    {
        processMonoBlock(buffer, midi);
        return;
    }

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());

    processBlockInChunks(buffer, midi);
}

// Audio thread.
void FrontendProcessor::processMonoBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int pieceSize = monoBuffer.getNumSamples();

    // Not prepared yet: nothing renders, the audio passes as it came.
    if (pieceSize == 0)
    {
        midi.clear();
        return;
    }

    const bool hostClear = buffer.hasBeenCleared();
    int offset = 0;

    do
    {
        const int length = juce::jmin(pieceSize, numSamples - offset);

        if (hostClear)
            monoBuffer.clear();
        else if (length > 0)
        {
            monoBuffer.copyFrom(0, 0, buffer, 0, offset, length);
            monoBuffer.copyFrom(1, 0, buffer, 0, offset, length);
        }

        monoBuffer.setNotClear();

        // Host MIDI goes with the first piece; the pieces after it get none.
        auto& pieceEvents = offset == 0 ? midi : pieceMidi;
        pieceMidi.clear();

        juce::AudioBuffer<float> view(monoBuffer.getArrayOfWritePointers(), 2, length);
        processBlockInChunks(view, pieceEvents);

        if (length > 0)
            buffer.copyFrom(0, offset, monoBuffer, 0, 0, length);

        offset += length;
    } while (offset < numSamples);
}

// Audio thread.
void FrontendProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (lastLatency == 0)
        return;

    const int numChannels = juce::jmin((int)delayLines.size(), buffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
        delayLines[(size_t)ch]->process(buffer.getWritePointer(ch), buffer.getNumSamples());
}

void FrontendProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out(destData, false);
    getStateTree().writeToStream(out);
    out.flush();
    destData.setSize(out.getDataSize());
}

juce::ValueTree FrontendProcessor::getStateTree()
{
    juce::ValueTree v(HostStateKeys::ControlData);

    if (auto* e = expansions->getCurrentExpansion())
        v.setProperty(HostStateKeys::CurrentExpansion, e->getName(), nullptr);

    userPresets->processStateManagers(true, v, UserPresetStateManager::modulesId);
    userPresets->processStateManagers(true, v, UserPresetStateManager::midiAutomationId);

    if (userPresets->isUsingCustomDataModel())
        userPresets->processStateManagers(true, v, UserPresetStateManager::customJsonId);

    v.setProperty(HostStateKeys::MidiChannelFilterData, mainChain->getChannelFilter().exportData(), nullptr);
    v.setProperty(HostStateKeys::Program, programNumber, nullptr);
    v.setProperty(HostStateKeys::HostTempo, globalBPM.load(), nullptr);
    v.setProperty(HostStateKeys::UserPreset, userPresets->getCurrentlyLoadedFile().getFullPathName(), nullptr);
    v.setProperty(HostStateKeys::Version, BRINDLE_VERSION_STRING, nullptr);

    userPresets->processStateManagers(true, v, UserPresetStateManager::mpeDataId);

    // Macros that the interface names travel with the host's state.
    if (isFrontendMacrosEnabled())
        mainChain->saveMacrosToValueTree(v);

    return v;
}

void FrontendProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (const auto r = restoreState(data, sizeInBytes); r.failed())
        getDebugLogger().logMessage("The host's state was not restored: " + r.getErrorMessage());
}

juce::Result FrontendProcessor::restoreState(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return juce::Result::fail("the state is empty");

    // Any host or file may hand over the state: it is held to tighter limits than the
    // product's own trees.
    TreeLimits limits;
    limits.maxBytes = (size_t)64 * 1024 * 1024;
    limits.maxDepth = 256;
    limits.maxPropertiesPerNode = 4096;
    limits.allowTrailingBytes = false;

    juce::String error;
    const auto tree = ValueTreeReader::read(data, (size_t)sizeInBytes, error, limits);

    if (!tree.isValid())
        return juce::Result::fail("the state is not a state this plug-in saves: " + error);

    return restoreStateTree(tree);
}

juce::Result FrontendProcessor::restoreStateTree(const juce::ValueTree& tree)
{
    using namespace HostStateKeys;

    if (!tree.hasType(ControlData))
        return juce::Result::fail("the state holds no " + ControlData.toString() + " tree");

    // Blocks that come meanwhile pass unprocessed, and jobs run at once on this thread. What the
    // host restores is loaded as an internal preset load: the learn table tells its listeners at
    // once, and scripts can tell it from a user's load.
    auto& ksh = getKillStateHandler();
    const bool wasRestoring = ksh.isStateRestoreInProgress();
    ksh.setStateRestoreInProgress(true);

    {
        const SuspendUpdater::ScopedResume timersRunDuringRestore(*suspendUpdater);
        const UserPresetHandler::ScopedInternalPresetLoadSetter internalLoad(*userPresets);
        auto v = tree.createCopy();

        if (v.hasProperty(CurrentExpansion) && !expansions->setCurrentExpansionByName(v[CurrentExpansion].toString()))
            expansions->setCurrentExpansion(nullptr, juce::sendNotificationSync);

        if (v.hasProperty(Program))
            programNumber = (int)v[Program];

        if (isFrontendMacrosEnabled())
            mainChain->restoreMacrosFromPreset(v, false);

        userPresets->processStateManagers(false, v, UserPresetStateManager::midiAutomationId);

        if (v.hasProperty(MidiChannelFilterData))
        {
            const int filter = (int)v[MidiChannelFilterData];
            channelData.store(filter);
            mainChain->getChannelFilter().restoreFromData(filter);
        }

        // A damaged tempo is no tempo: the instance keeps its own.
        if (const double tempo = v[HostTempo]; v.hasProperty(HostTempo) && std::isfinite(tempo))
            globalBPM.store(tempo);

        userPresets->processStateManagers(false, v, UserPresetStateManager::modulesId);

        if (const auto path = v[UserPreset].toString(); juce::File::isAbsolutePath(path))
            userPresets->setCurrentlyLoadedFile(juce::File(path));

        if (userPresets->isUsingCustomDataModel())
            userPresets->processStateManagers(false, v, UserPresetStateManager::customJsonId);

        userPresets->processStateManagers(false, v, UserPresetStateManager::mpeDataId);
    }

    ksh.setStateRestoreInProgress(wasRestoring);
    return juce::Result::ok();
}

FileHandlerBase* FrontendProcessor::getExpansionForWildcardReference(const juce::String& r)
{
    return expansions != nullptr ? expansions->getExpansionForWildcardReference(r) : nullptr;
}

std::optional<juce::String> FrontendProcessor::getListedExpansionName(const juce::File& root)
{
    if (auto* e = expansions != nullptr ? expansions->getExpansionForRootFolder(root) : nullptr)
        return e->getName();

    return std::nullopt;
}

void FrontendProcessor::samplesInstalled()
{
    fileHandler->setSamplesFound(true);
    suspendProcessing(false);
}

} // namespace norvo
