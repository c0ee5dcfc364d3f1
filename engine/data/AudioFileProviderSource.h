#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"

namespace norvo
{
/** What an instance gives the audio-file buffers it makes: a provider that loads their references
    (its audio-file pool) and the XYZ providers they may switch to, which belong to the instance
    alone. The buffers of an instance without one load nothing. */
class AudioFileProviderSource
{
public:
    // Buffers that outlive the instance keep the registry, but no factory that refers to it.
    virtual ~AudioFileProviderSource() { xyzProviders->clear(); }

    // A new provider for one buffer: each keeps its own default folder.
    virtual MultiChannelAudioBuffer::DataProvider::Ptr createAudioFileProvider() = 0;

    // Instance creation registers its providers here, before any buffer loads.
    MultiChannelAudioBuffer::XYZProviderRegistry& getXYZProviders() noexcept { return *xyzProviders; }

    // Wires a buffer of the instance: a provider of its own and the instance's XYZ providers.
    void attachBuffer (MultiChannelAudioBuffer& b)
    {
        b.setProvider (createAudioFileProvider());
        b.setXYZProviderRegistry (xyzProviders);
    }

private:
    const MultiChannelAudioBuffer::XYZProviderRegistry::Ptr xyzProviders = new MultiChannelAudioBuffer::XYZProviderRegistry();
};
} // namespace norvo
