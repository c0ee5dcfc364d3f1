/*
 * Crossfades between the dry input and the child chain in steps of one sample. Requests are kept
 * in atomics and the bypass flag until applyRequests() compares them with smoothingTime and
 * fadeBypassed at the start of a block or frame. From there stepsToDo decides the path: above zero
 * the children run on a faded copy that is mixed back, otherwise they run in place or are skipped.
 * prepare() and reset() jump straight to the end state.
 */
#include "patchgraph/core/containers/SoftBypassNode.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"
#include "engine/modules/modulators/ModulatorKeys.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

SoftBypassNode::SoftBypassNode (DspNetwork* network, juce::ValueTree data)
    : SerialNode (network, data), smoothingProperty (norvo::ModulatorKeys::SmoothingTime, 20)
{
    attachTreeListeners (true);
    smoothingProperty.initialise (this);
    smoothingProperty.setAdditionalCallback ([this] (juce::Identifier id, juce::var v) { setSmoothingTime (id, v); });
}

void SoftBypassNode::setSmoothingTime (juce::Identifier id, juce::var value)
{
    if (id != Keys::Value)
        return;

    requestedSmoothingTime.store (juce::jlimit (0, maxSmoothingTime, norvo::saturatingInt (value)));
}

void SoftBypassNode::updateFadeLength()
{
    smoothingTime = requestedSmoothingTime.load();

    if (sampleRate > 0.0)
        numSteps = juce::roundToInt ((double) smoothingTime * sampleRate / 1000.0);
    else
        numSteps = 0;

    // Zero steps, from a time of 0 or a missing sample rate, make startFade() switch at once.
    stepDelta = numSteps > 0 ? 1.0f / (float) numSteps : 0.0f;
}

void SoftBypassNode::settleFade()
{
    current = target = fadeBypassed ? 0.0f : 1.0f;
    stepsToDo = 0;
    delta = 0.0f;
}

void SoftBypassNode::startFade (bool shouldBeBypassed)
{
    fadeBypassed = shouldBeBypassed;
    target = shouldBeBypassed ? 0.0f : 1.0f;

    if (numSteps != 0)
    {
        // Spreads the remaining distance over the full step count. A fade reversed halfway, at
        // 0.5, again takes all 882 steps but with half the slope.
        delta = (target - current) * stepDelta;
    }
    else
    {
        current = target;
        delta = 0.0f;
    }

    stepsToDo = numSteps;

    // Switched on: the children fade in from a clean state.
    if (! shouldBeBypassed)
        resetChildren();
}

void SoftBypassNode::applyRequests()
{
    // A new time ends a running fade, because its delta and stepsToDo belong to the old length.
    if (requestedSmoothingTime.load (std::memory_order_relaxed) != smoothingTime)
    {
        updateFadeLength();
        settleFade();
    }

    // Checked after the new length is in place and against the old fadeBypassed, so a bypass
    // change that arrives together with a new time still fades, over the new length.
    if (const auto b = isBypassed(); b != fadeBypassed)
        startFade (b);
}

void SoftBypassNode::prepare (ProcessSpecs specs)
{
    if (specs.numChannels > maxChannels)
        Error::raise (Error::ChannelMismatch, specs.numChannels, maxChannels);

    NodeBase::prepare (specs);
    prepareContainer (specs);

    if (specs.blockSize > capacity)
    {
        ramp.allocate ((size_t) specs.blockSize, true);
        capacity = specs.blockSize;
    }

    // Follows capacity, not the block size, so a chunk that fits the ramp also fits here.
    wet.setSize (juce::jmax (1, specs.numChannels), juce::jmax (1, capacity), false, true, true);

    sampleRate = specs.sampleRate;
    updateFadeLength();
    fadeBypassed = isBypassed();
    settleFade();
}

void SoftBypassNode::processFadingChunk (BlockData& data)
{
    const auto numSamples = data.numSamples;
    const auto numChannels = juce::jmin (data.numChannels, wet.getNumChannels());

    // Computed from the start value rather than accumulated, so the loop vectorises.
    const auto numFading = juce::jmin (stepsToDo, numSamples);
    const auto start = current;

    for (int i = 0; i < numFading; ++i)
        ramp[i] = juce::jlimit (0.0f, 1.0f, start + (float) i * delta);

    current = start + (float) numFading * delta;
    stepsToDo -= numFading;

    // The last step lands exactly, so a finished fade leaves no residue.
    if (stepsToDo == 0)
        current = target;

    // The rest of the chunk holds the value reached. With 882 steps and chunks of 512, the first
    // chunk fades throughout; the second fades 370 samples and holds the target for 142.
    juce::FloatVectorOperations::fill (ramp.get() + numFading, juce::jlimit (0.0f, 1.0f, current), numSamples - numFading);

    float* wetChannels[maxChannels];

    for (int c = 0; c < numChannels; ++c)
    {
        wetChannels[c] = wet.getWritePointer (c);
        // The ramp scales the children's input here and their output in the mix below. Where r is
        // 0.5 and the children change nothing, the sum is 0.5 dry plus 0.25 wet.
        juce::FloatVectorOperations::multiply (wetChannels[c], data.getChannel (c), ramp.get(), numSamples);
    }

    BlockData wetBlock { wetChannels, data.events, numSamples, data.numEvents, numChannels };
    processChildren (wetBlock);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = data.getChannel (c);
        const auto* w = wetChannels[c];

        const auto* r = ramp.get();

        for (int i = 0; i < numSamples; ++i)
            out[i] += (w[i] - out[i]) * r[i];
    }
}

void SoftBypassNode::process (BlockData& data)
{
    applyRequests();

    // No fade is running: the children work in place without a copy, or are not called at all.
    if (stepsToDo < 1)
    {
        if (! fadeBypassed)
        {
            const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
            processChildren (data);
        }

        return;
    }

    if (capacity == 0 || data.numChannels > maxChannels)
        return;

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);

    // A longer block than prepared is faded in prepared-size pieces, each with its own events.
    forEachChunk (data, capacity, [this] (BlockData& chunk) {
        // Asked again for each chunk, as the fade may end in one and leave the later ones to the
        // plain path.
        if (stepsToDo > 0)
            processFadingChunk (chunk);
        else if (! fadeBypassed)
            processChildren (chunk);
    });
}

void SoftBypassNode::processFrame (FrameData& data)
{
    // Keeps the frame within copy below. A refused frame also leaves pending requests for the next
    // call.
    if (data.size() < 1 || data.size() > 8)
        return;

    applyRequests();

    if (stepsToDo < 1)
    {
        if (! fadeBypassed)
            processChildrenFrame (data);

        return;
    }

    // Read before the step, so the first frame of a fade uses the start value, as the ramp in
    // processFadingChunk() does.
    const auto r = current;
    current += delta;

    if (--stepsToDo == 0)
        current = target;

    float copy[8];
    FrameData wetFrame (copy, data.size());

    for (int i = 0; i < data.size(); ++i)
        copy[i] = data[i] * r;

    processChildrenFrame (wetFrame);

    for (int i = 0; i < data.size(); ++i)
        data[i] = copy[i] * r + data[i] * (1.0f - r);
}

void SoftBypassNode::processEvent (norvo::NorvoEvent& e)
{
    // Sent whatever the bypass state.
    sendEventToChildren (e);
}

void SoftBypassNode::reset()
{
    // A reset ends any fade, one that was only requested too.
    if (requestedSmoothingTime.load (std::memory_order_relaxed) != smoothingTime)
        updateFadeLength();

    // Taking over the flag here leaves applyRequests() no difference to find, so no fade starts
    // afterwards.
    fadeBypassed = isBypassed();
    settleFade();
    resetChildren();
}
} // namespace patchgraph
