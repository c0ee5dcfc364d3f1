#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/ProcessData.h"

#include <juce_core/juce_core.h>

namespace patchgraph
{
/** The most channels a container hands on; its per-call pointer tables have this many. */
inline constexpr int maxContainerChannels = 16;

/** The most channels a frame loop hands on in one frame. */
inline constexpr int maxFrameChannels = 8;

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

/** Calls f once per sample position with a frame of frameSize values (1 to maxFrameChannels):
    the first numChannels of them come from the channels and go back after f, the rest are
    silent stand-ins whose output is dropped. Audio thread: no allocation. */
template <typename F>
void forEachFrame (float* const* channels, int numChannels, int numSamples, int frameSize, F&& f)
{
    jassert (frameSize > 0 && frameSize <= maxFrameChannels);

    float values[maxFrameChannels];
    const auto numOwn = juce::jmin (numChannels, frameSize);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < frameSize; ++c)
            values[c] = c < numOwn ? channels[c][i] : 0.0f;

        FrameData frame (values, frameSize);
        f (frame);

        for (int c = 0; c < numOwn; ++c)
            channels[c][i] = values[c];
    }
}
} // namespace patchgraph
