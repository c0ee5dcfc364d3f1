/*
 * Runs the active children side by side on one input and sums their results. process() saves the
 * input, lets the first active child overwrite the caller's block, then refills workBuffer from
 * the saved copy for each later child and adds the outcome. The frame methods do the same in
 * processSplitFrame() with small stack arrays, so they need no memory from prepare(). With no
 * active child the input passes unchanged.
 */
#include "patchgraph/core/containers/SplitNode.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
SplitNode::SplitNode (DspNetwork* network, juce::ValueTree data) : ParallelNode (network, data)
{
    attachTreeListeners (true);
}

void SplitNode::prepare (ProcessSpecs specs)
{
    if (specs.numChannels > maxChannels)
        Error::raise (Error::ChannelMismatch, specs.numChannels, maxChannels);

    NodeBase::prepare (specs);
    prepareContainer (specs);

    // In size_t: the product of two ints may not fit one.
    if (const auto size = (size_t) juce::jmax (0, specs.blockSize) * (size_t) juce::jmax (0, specs.numChannels); specs.blockSize > 0 && size > capacity)
    {
        // Both buffers grow together, so the single capacity holds for each.
        inputCopy.allocate (size, true);
        workBuffer.allocate (size, true);
        capacity = size;
    }
}

void SplitNode::process (BlockData& data)
{
    const auto numSamples = data.numSamples;
    const auto numChannels = data.numChannels;

    // A negative channel count turns into a huge size_t and fails the last test; a negative sample
    // count is caught on its own.
    if (isBypassed() || capacity == 0 || numChannels > maxChannels || numSamples < 0 || (size_t) numSamples * (size_t) numChannels > capacity)
        return;

    const DspNetwork::ProfilingScope profiling (*this, numSamples);
    storeSignalPeaks (false, data);
    float* work[maxChannels];

    for (int c = 0; c < numChannels; ++c)
    {
        // Saved before any child runs, since the first one overwrites data.
        juce::FloatVectorOperations::copy (inputCopy.get() + c * numSamples, data.getChannel (c), numSamples);
        work[c] = workBuffer.get() + c * numSamples;
    }

    bool first = true;

    for (auto& ref : childList)
    {
        auto* child = ref.get();

        if (child == nullptr || child->isBypassed())
            continue;

        if (first)
        {
            // Working in place saves a copy and an addition, and replaces the dry input so that it
            // is not part of the sum.
            child->process (data);
            child->storeSignalPeaks (true, data);
            first = false;
            continue;
        }

        // Refilled for every later child, as the one before left its output here. The channels are
        // packed without gaps, so one copy moves them all: 2 * 512 = 1024 floats.
        juce::FloatVectorOperations::copy (workBuffer.get(), inputCopy.get(), (size_t) numChannels * (size_t) numSamples);
        BlockData copy { work, data.events, numSamples, data.numEvents, numChannels };
        child->process (copy);
        child->storeSignalPeaks (true, copy);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::add (data.getChannel (c), work[c], numSamples);
    }

    storeSignalPeaks (true, data);
}

template <int numChannels>
void SplitNode::processSplitFrame (float* frame)
{
    if (isBypassed())
        return;

    float input[numChannels], work[numChannels];
    std::copy (frame, frame + numChannels, input);
    bool first = true;

    for (auto& ref : childList)
    {
        auto* child = ref.get();

        if (child == nullptr || child->isBypassed())
            continue;

        // For an input of 1.0 and children with gains 0.5 and 0.25, the first leaves 0.5 in frame,
        // the second 0.25 in work, and the sum is 0.75.
        auto* target = first ? frame : work;

        if (! first)
            std::copy (input, input + numChannels, work);

        if constexpr (numChannels == 1)
            child->processFrameMono (target);
        else
            child->processFrameStereo (target);

        if (! first)
            for (int c = 0; c < numChannels; ++c)
                frame[c] += work[c];

        // Set only after a child has run, so skipped children do not use up the in-place turn.
        first = false;
    }
}

void SplitNode::processFrame (FrameData& data)
{
    // Frames of other sizes pass untouched.
    if (data.size() == 2)
        processSplitFrame<2> (data.begin());
    else if (data.size() == 1)
        processSplitFrame<1> (data.begin());
}

void SplitNode::processFrameMono (float* frame)
{
    processSplitFrame<1> (frame);
}

void SplitNode::processFrameStereo (float* frame)
{
    processSplitFrame<2> (frame);
}

void SplitNode::processEvent (norvo::NorvoEvent& e)
{
    // While bypassed, the children get no events, just as they get no audio.
    if (! isBypassed())
        sendEventToChildren (e);
}

void SplitNode::reset()
{
    resetChildren();
}
} // namespace patchgraph
