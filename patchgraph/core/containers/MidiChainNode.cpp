/*
 * Splits a block at the time stamps of its events and alternates between running the children on a
 * piece and sending them the next event. prepare turns away specs it cannot serve before it stores
 * and passes them on; frames and single events go straight to the children.
 */
#include "patchgraph/core/containers/MidiChainNode.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
MidiChainNode::MidiChainNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

void MidiChainNode::prepare (ProcessSpecs specs)
{
    if (specs.blockSize == 1)
        Error::raise (Error::IllegalFrameCall, 0, 0);

    if (auto* network = getRootNetwork(); network != nullptr && specs.sampleRate != network->getCurrentSpecs().sampleRate)
        Error::raise (Error::SampleRateMismatch, (int) specs.sampleRate, (int) network->getCurrentSpecs().sampleRate);

    if (specs.numChannels > maxChannels)
        Error::raise (Error::ChannelMismatch, specs.numChannels, maxChannels);

    NodeBase::prepare (specs);
    prepareContainer (specs);
}

void MidiChainNode::process (BlockData& data)
{
    // Cut at its events, the chain's cables run at any sample: the editor shows a rate of 1.
    const DspNetwork::ProfilingScope profiling (*this, isBypassed() ? data.numSamples : 1);

    if (isBypassed() || data.numEvents <= 0)
    {
        processChildren (data);
        return;
    }

    if (data.numChannels > maxChannels)
        return;

    // Copies of the pointers, so processChunk can move them on while the caller's block stays as
    // it was.
    float* channels[maxChannels];

    for (int c = 0; c < data.numChannels; ++c)
        channels[c] = data.getChannel (c);

    int samplesLeft = data.numSamples, last = 0;

    const auto processChunk = [&] (int n) {
        // No events go with the chunk: the loop below sends them, and they would otherwise reach
        // the children twice.
        BlockData chunk { channels, nullptr, n, 0, data.numChannels };
        processChildren (chunk);

        for (int c = 0; c < data.numChannels; ++c)
            channels[c] += n;

        samplesLeft -= n;
    };

    for (int i = 0; i < data.numEvents; ++i)
    {
        auto& e = data.events[i];

        if (e.isIgnored())
            continue;

        const auto p = e.getTimeStamp();

        // Events at 10 and 40 in a block of 64 cut it into 10, 30 and 24 samples. Two events at
        // the same position give n = 0 and follow each other directly; a stamp past the end is
        // clamped to the samples left.
        if (const auto n = juce::jmin (p - last, samplesLeft); n > 0)
            processChunk (n);

        sendEventToChildren (e);
        last = p;
    }

    if (samplesLeft > 0)
        processChunk (samplesLeft);
}

void MidiChainNode::processFrame (FrameData& data)
{
    processChildrenFrame (data);
}

void MidiChainNode::processEvent (norvo::NorvoEvent& e)
{
    sendEventToChildren (e);
}

void MidiChainNode::reset()
{
    resetChildren();
}
} // namespace patchgraph
