/*
 * Renders a modulation signal by letting a compiled network write straight into the module's
 * output buffer, which serves as the network's one channel. Preparation passes the module's rate
 * and block size to the node. Each block then tries the read side of the lock, clears its range of
 * the buffer and calls the network.
 */
#include "patchgraph/core/hosts/HardcodedTimeVariantModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"

namespace norvo
{
HardcodedTimeVariantModulator::HardcodedTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, Mode m)
    : Modulation (m), HardcodedModule (false, nullptr, mc, id, m)
{
    setChannelIndexes ({ 0 });
}

HardcodedTimeVariantModulator::~HardcodedTimeVariantModulator() = default;

juce::Identifier HardcodedTimeVariantModulator::getType() const
{
    return ModulatorTypeIds::HardcodedTimeVariantModulator;
}

bool HardcodedTimeVariantModulator::checkChannels()
{
    setChannelIndexes ({ 0 });
    // A network built for 2 channels gives false here, as the output buffer offers one.
    return opaqueNode != nullptr && opaqueNode->numChannels == 1;
}

juce::String HardcodedTimeVariantModulator::prepareNode (patchgraph::OpaqueNode* node)
{
    // Before the module has a rate and a block size, the node stays unprepared and the returned
    // text is empty all the same.
    if (node != nullptr && getSampleRate() > 0.0 && getLargestBlockSize() > 0)
    {
        patchgraph::ProcessSpecs specs;
        specs.sampleRate = getSampleRate();
        specs.blockSize = getLargestBlockSize();
        specs.numChannels = 1;
        specs.voiceIndex = &polyHandler;
        node->prepare (specs);
        node->reset();
    }

    return {};
}

void HardcodedTimeVariantModulator::prepareToPlay (double sampleRate, int blockSize)
{
    // The base class comes first because prepareNode reads the rate and block size back from the
    // module.
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);

    prepareCurrentNetwork();
}

// Audio thread.
void HardcodedTimeVariantModulator::calculateBlock (int startSample, int numSamples)
{
    const SpinReadWriteLock::TryReadScope rs (lock);

    if (! rs.hasReadAccess() || opaqueNode == nullptr || ! channelsMatch)
        return;

    // Cleared only once rendering is certain; the early return above leaves both flag and buffer
    // untouched.
    setBlockUnwritten (false);

    auto* values = getOutputBuffer() + startSample;
    juce::FloatVectorOperations::clear (values, numSamples);

    float* channels[1] = { values };
    patchgraph::BlockData d;
    d.channels = channels;
    d.numChannels = 1;
    d.numSamples = numSamples;
    processData (d);
}
} // namespace norvo
