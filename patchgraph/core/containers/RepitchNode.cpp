/*
 * Runs the child chain at a changed rate by resampling each block before and after it. The setters
 * write atomics only; process() compares the requested kind with the active one, resets the
 * interpolators on a change, then passes the block, or pieces of it, to processPiece(). That
 * squeezes or stretches each channel into buffer, runs the children there and resamples the result
 * back over the caller's samples. prepare() has to come first, since buffer, capacity and
 * preparedBlockSize are set there and blocks that do not fit are left alone.
 */
#include "patchgraph/core/containers/RepitchNode.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"

#include <cmath>

namespace patchgraph
{
RepitchNode::RepitchNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (false);
    createFixedParameters();
}

ParameterSpecList RepitchNode::getParameterSpecs() const
{
    auto* self = const_cast<RepitchNode*> (this);

    // The skew puts 1 at the middle of the control.
    ParameterSpec f ("RepitchFactor", ParameterRange (0.5, 2.0, 0.0, 0.6309297680854797));
    f.index = 0;
    f.defaultValue = 1.0f;
    f.callbackObject = self;
    f.callbackFunction = setRepitchFactor;

    ParameterSpec i ("Interpolation", ParameterRange (0.0, 2.0, 1.0));
    i.index = 1;
    i.setValueNames ({ "Cubic", "Linear", "None" });
    i.callbackObject = self;
    i.callbackFunction = setInterpolation;

    return { f, i };
}

void RepitchNode::setRepitchFactor (void* obj, double value)
{
    // NaN is filtered first because jlimit compares and would let it through; infinities are
    // clamped like other values.
    if (! std::isnan (value))
        static_cast<RepitchNode*> (obj)->factor.store (juce::jlimit (0.5, 2.0, value));
}

void RepitchNode::setInterpolation (void* obj, double value)
{
    // The range is tested before the cast, as converting an out-of-range double to int is
    // undefined. 2.9 becomes 2, while 3.0 and -0.5 are ignored.
    if (std::isfinite (value) && value >= 0.0 && value < (double) numInterpolations)
        static_cast<RepitchNode*> (obj)->requestedKind.store ((int) value);
}

int RepitchNode::getChildBlockSize() const
{
    const auto outer = NodeContainer::lastSpecs.blockSize;
    // The lowest factor, 0.5, doubles the length: a block of 512 reaches the children as 1024. A
    // block size of 1 stays 1.
    return outer > 1 ? NodeContainer::scaledBlockSize (outer, 2) : outer;
}

void RepitchNode::prepare (ProcessSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);

    if (specs.blockSize <= 1)
    {
        buffer.free();
        // With capacity 0 the size test in processPiece() turns down every block.
        capacity = 0;
    }
    else if (const auto needed = (size_t) juce::jmax (0, juce::jmin (2, specs.numChannels)) * (2 * (size_t) specs.blockSize + 3); needed > capacity)
    {
        // Grows only. For 512 stereo samples this is 2 * (2 * 512 + 3) = 2054 floats.
        buffer.allocate (needed, true);
        capacity = needed;
    }

    preparedBlockSize = specs.blockSize;
    reset();
}

void RepitchNode::reset()
{
    // Taken before the loop, so the interpolators reset are the ones the next block uses.
    kind = requestedKind.load();

    for (auto* r : { down, up })
        for (int c = 0; c < 2; ++c)
            r[c].reset (kind);

    resetChildren();
}

void RepitchNode::Resampler::process (int k, double speedRatio, const float* in, float* out, int numOut, int numIn) noexcept
{
    if (k == Cubic)
        cubic.process (speedRatio, in, out, numOut, numIn, 0);
    else if (k == Linear)
        linear.process (speedRatio, in, out, numOut, numIn, 0);
    else
        hold.process (speedRatio, in, out, numOut, numIn, 0);
}

void RepitchNode::Resampler::reset (int k) noexcept
{
    if (k == Cubic)
        cubic.reset();
    else if (k == Linear)
        linear.reset();
    else
        hold.reset();
}

void RepitchNode::processPiece (BlockData& data)
{
    const auto numSamples = data.numSamples;
    // 512 samples at factor 1.5 give 341.33, so n is 341.
    const auto n = juce::roundToInt ((float) ((double) numSamples / factor.load (std::memory_order_relaxed)));

    if (n < 1 || data.numChannels < 0 || (size_t) n * (size_t) data.numChannels > capacity)
        return;

    // Built from the rounded length, not the factor, so both directions agree on the block's ends:
    // 341 / 512 here, and its inverse on the way down.
    const auto ratio = (double) n / (double) numSamples;
    float* channels[2];

    for (int c = 0; c < data.numChannels; ++c)
    {
        // The channels are packed n samples apart, so the layout shifts with the factor.
        channels[c] = buffer.get() + c * n;
        down[c].process (kind, 1.0 / ratio, data.getChannel (c), channels[c], n, numSamples);
    }

    BlockData inner { channels, nullptr, n, 0, data.numChannels };
    processChildren (inner);

    for (int c = 0; c < data.numChannels; ++c)
        up[c].process (kind, ratio, channels[c], data.getChannel (c), numSamples, n);
}

void RepitchNode::process (BlockData& data)
{
    // The channel test also protects the two-element arrays in processPiece().
    if (isBypassed() || (data.numChannels != 1 && data.numChannels != 2) || preparedBlockSize < 1 || data.numSamples < 1)
        return;

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);

    if (const auto k = requestedKind.load (std::memory_order_relaxed); k != kind)
    {
        kind = k;

        for (int c = 0; c < 2; ++c)
        {
            // The interpolator switched to may still hold history from its last use, which would
            // sound at the start of this block.
            down[c].reset (kind);
            up[c].reset (kind);
        }
    }

    if (data.numSamples <= preparedBlockSize)
        processPiece (data);
    else
        forEachChunk (data, preparedBlockSize, [this] (BlockData& piece) { processPiece (piece); });
}
} // namespace patchgraph
