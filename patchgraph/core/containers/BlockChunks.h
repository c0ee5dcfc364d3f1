#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/ProcessData.h"

#include <juce_core/juce_core.h>

namespace patchgraph
{
/** The most channels a container hands on; its per-call pointer tables have this many. */
inline constexpr int maxContainerChannels = 16;

/** Prepare: more channels than a container hands on is error 3. */
inline void refuseTooManyChannels (const ProcessSpecs& specs)
{
    if (specs.numChannels > maxContainerChannels)
        Error::raise (Error::ChannelMismatch, specs.numChannels, maxContainerChannels);
}

/** Calls f with consecutive pieces of the block, each at most chunkSize samples long. A piece
    carries the events whose positions fall inside it, shifted to the piece's start, and
    shifted back before the next piece, so the block's events leave as they came; events at or
    beyond the block's end reach no piece. Events are expected in position order.
    Audio thread: no allocation; at most maxContainerChannels channels. */
template <typename F>
void forEachChunk (BlockData& data, int chunkSize, F&& f)
{
    jassert (data.numChannels <= maxContainerChannels && chunkSize > 0);

    float* channels[maxContainerChannels];

    for (int c = 0; c < data.numChannels; ++c)
        channels[c] = data.getChannel (c);

    int firstEvent = 0;

    for (int position = 0; position < data.numSamples; position += chunkSize)
    {
        const auto size = juce::jmin (chunkSize, data.numSamples - position);

        while (firstEvent < data.numEvents && data.events[firstEvent].getTimeStamp() < position)
            ++firstEvent;

        auto endEvent = firstEvent;

        while (endEvent < data.numEvents && data.events[endEvent].getTimeStamp() < position + size)
            ++endEvent;

        const auto numEvents = endEvent - firstEvent;
        auto* events = numEvents > 0 ? data.events + firstEvent : nullptr;

        for (int i = 0; i < numEvents; ++i)
            events[i].addToTimeStamp (-position);

        BlockData chunk { channels, events, size, numEvents, data.numChannels };
        f (chunk);

        for (int i = 0; i < numEvents; ++i)
            events[i].addToTimeStamp (position);

        for (int c = 0; c < data.numChannels; ++c)
            channels[c] += size;

        firstEvent = endEvent;
    }
}
} // namespace patchgraph
