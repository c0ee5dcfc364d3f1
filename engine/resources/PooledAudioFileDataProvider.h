#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/resources/ResourceHost.h"

#include <atomic>

namespace norvo
{
class FileHandlerBase;

/** Turns the reference text of a multi-channel audio buffer into audio from the audio-file pool of
    the project or of the expansion the text names. */
class PooledAudioFileDataProvider : public MultiChannelAudioBuffer::DataProvider
{
public:
    explicit PooledAudioFileDataProvider (ResourceHost& host);

    /** Null for an empty text or one the pool cannot find. The pool does not keep the entry for
        the provider's sake. */
    MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String& referenceString) override;

    juce::File resolveFile (const juce::String& referenceString) override;

    /** The folder set with setRootDirectory() when it exists, otherwise the audio folder of the
        handler that served the last load (the current expansion or the project before any). */
    juce::File getRootDirectory() override;
    void setRootDirectory (const juce::File& newRoot) override;

private:
    ResourceHost& host;
    juce::SpinLock rootLock;
    juce::File rootDirectory;
    std::atomic<FileHandlerBase*> lastFileHandler { nullptr };
};

} // namespace norvo
