#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"

namespace norvo
{
/** What an instance gives the audio-file buffers it makes: a provider that loads their references
    (its audio-file pool). The buffers of an instance without one load nothing. */
class AudioFileProviderSource
{
public:
    virtual ~AudioFileProviderSource() = default;

    // A new provider for one buffer: each keeps its own default folder.
    virtual MultiChannelAudioBuffer::DataProvider::Ptr createAudioFileProvider() = 0;
};
} // namespace norvo
