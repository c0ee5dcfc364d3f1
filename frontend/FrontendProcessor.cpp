#include "frontend/FrontendProcessor.h"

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
{
    state.setProperty(versionId, BRINDLE_VERSION_STRING, nullptr);
}

FrontendProcessor::~FrontendProcessor() = default;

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

void FrontendProcessor::prepareToPlay(double, int) {}

void FrontendProcessor::releaseResources() {}

// Audio thread.
void FrontendProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());

    midi.clear();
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

    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        restoreStateTree(juce::ValueTree::fromXml(*xml));
}

bool FrontendProcessor::restoreStateTree(const juce::ValueTree& tree)
{
    if (!tree.hasType(stateType))
        return false;

    state = tree.createCopy();
    return true;
}
} // namespace norvo
