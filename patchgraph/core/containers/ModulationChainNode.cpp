/*
 * Runs the children on a cleared one-channel buffer, or on a single zero sample per frame, and
 * drops the audio they produce. prepare sizes that buffer, and process skips a block that is
 * longer.
 */
#include "patchgraph/core/containers/ModulationChainNode.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
ModulationChainNode::ModulationChainNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

int ModulationChainNode::getChildBlockSize() const
{
    const auto size = NodeContainer::lastSpecs.blockSize;
    return (frameMode || size > 1) ? size : 1;
}

void ModulationChainNode::prepare (ProcessSpecs specs)
{
    frameMode = specs.blockSize == 1;

    if (auto* network = getRootNetwork(); network != nullptr && specs.sampleRate != network->getCurrentSpecs().sampleRate)
        Error::raise (Error::SampleRateMismatch, (int) specs.sampleRate, (int) network->getCurrentSpecs().sampleRate);

    // The children share the one buffer channel, however many channels the caller has.
    specs.numChannels = 1;
    NodeBase::prepare (specs);
    prepareContainer (specs);

    // The buffer grows but does not shrink: 256 after 512 keeps room for 512. Frames need no
    // buffer.
    if (specs.blockSize != 1 && specs.blockSize > capacity)
    {
        modulationBuffer.allocate ((size_t) specs.blockSize, true);
        capacity = specs.blockSize;
    }
}

void ModulationChainNode::process (BlockData& data)
{
    if (isBypassed() || data.numSamples > capacity)
        return;

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
    // Children write into the buffer, so without this the last block's output would be their next
    // input.
    juce::FloatVectorOperations::clear (modulationBuffer.get(), data.numSamples);

    float* channels[1] = { modulationBuffer.get() };
    BlockData silent { channels, data.events, data.numSamples, data.numEvents, 1 };
    processChildren (silent);
}

void ModulationChainNode::processFrame (FrameData&)
{
    if (isBypassed())
        return;

    float sample = 0.0f;
    FrameData silent (&sample, 1);
    processChildrenFrame (silent);
}

void ModulationChainNode::processEvent (norvo::NorvoEvent& e)
{
    sendEventToChildren (e);
}

void ModulationChainNode::reset()
{
    resetChildren();
}
} // namespace patchgraph
