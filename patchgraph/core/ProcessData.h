#pragma once

#include "engine/core/events/NorvoEvent.h"

namespace plexo::Types
{
class PolyHandler;
} // namespace plexo::Types

namespace patchgraph
{
/** What a node is prepared with. All zero means not prepared. */
struct ProcessSpecs
{
    /** Past this, nodes would size their buffers from a rate no device runs at. */
    static constexpr double maxSampleRate = 4000000.0;

    bool isComplete() const noexcept { return sampleRate > 0.0 && blockSize > 0 && numChannels > 0; }

    bool operator== (const ProcessSpecs& other) const noexcept
    {
        return sampleRate == other.sampleRate && blockSize == other.blockSize && numChannels == other.numChannels
               && voiceIndex == other.voiceIndex;
    }

    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 0;
    plexo::Types::PolyHandler* voiceIndex = nullptr;
};

/** One block of audio with its events, as nodes process it in place. Containers build their own
    over local pointer arrays; nothing here owns the channels. */
struct BlockData
{
    float* const* channels = nullptr;
    norvo::NorvoEvent* events = nullptr;
    int numSamples = 0;
    int numEvents = 0;
    int numChannels = 0;

    float* getChannel (int index) const noexcept { return channels[index]; }
};

/** One sample per channel, read and written in place. */
struct FrameData
{
    static constexpr int typeTag = 128;

    FrameData (float* samples, int channelCount) noexcept : numChannels (channelCount), data (samples) {}

    float& operator[] (int index) noexcept { return data[index]; }
    float operator[] (int index) const noexcept { return data[index]; }

    float* begin() noexcept { return data; }
    float* end() noexcept { return data + numChannels; }
    int size() const noexcept { return numChannels; }

    int header = typeTag;
    int numChannels;
    float* data;
};
} // namespace patchgraph
