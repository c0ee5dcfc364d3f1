#include "frontend/FrontendProcessor.h"

#include "engine/core/BundleLoad.h"
#include "engine/core/controller/KillStateHandler.h"
#include "scripting/api/ScriptModuleCreators.h"

namespace norvo
{
namespace
{
const juce::Identifier stateType("ControlData");
const juce::Identifier versionId("Version");
} // namespace

FrontendProcessor::FrontendProcessor()
    : juce::AudioProcessor(createBusesProperties())
    , state(stateType)
    , mainChain(std::make_unique<ModulatorSynthChain>(this, SynthChainIds::MasterChain,
                                                      ModulatorSynthChain::numMasterChainVoices))
{
    ScriptModuleCreators::registerAll();
    BundleLoad::run();
    state.setProperty(versionId, BRINDLE_VERSION_STRING, nullptr);
}

FrontendProcessor::~FrontendProcessor()
{
    getRootDispatcher().setState(dispatch::HashedPath(), dispatch::State::Shutdown);

    // Told while the instance still stands; then the audio thread winds down and the modules
    // that go from here on see the instance being deleted.
    notifyControlledObjectsOfShutdown();
    getKillStateHandler().requestShutdown();
    markAsBeingDeleted();
    shutdownBackgroundThreads();

    // Cleared at once (no other thread runs now), then the tree goes.
    clearPreset(juce::dontSendNotification);
    mainChain.reset();
}

juce::AudioProcessor::BusesProperties FrontendProcessor::createBusesProperties()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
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
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());

    processBlockInChunks(buffer, midi);
}

void FrontendProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void FrontendProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Blocks that come meanwhile pass unprocessed, and jobs run at once on this thread.
    auto& ksh = getKillStateHandler();
    const bool wasRestoring = ksh.isStateRestoreInProgress();
    ksh.setStateRestoreInProgress(true);

    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        restoreStateTree(juce::ValueTree::fromXml(*xml));

    ksh.setStateRestoreInProgress(wasRestoring);
}

bool FrontendProcessor::restoreStateTree(const juce::ValueTree& tree)
{
    if (!tree.hasType(stateType))
        return false;

    state = tree.createCopy();
    return true;
}
} // namespace norvo
