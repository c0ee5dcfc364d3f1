/*
 * Loads audio for multi-channel buffers through the audio-file pool of whichever handler a
 * reference text resolves to, and hands back its own copy of the samples with their rate and loop.
 * loadReference() also notes that handler in an atomic, which getRootDirectory() later uses to
 * choose a folder when no existing one has been set. The spin lock guards just the root folder;
 * the handler pointer is exchanged without it.
 */
#include "engine/resources/PooledAudioFileDataProvider.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolCollection.h"

namespace norvo
{
MultiChannelAudioBuffer::DataProvider::Ptr ResourceHost::createAudioFileProvider()
{
    return new PooledAudioFileDataProvider (*this);
}

PooledAudioFileDataProvider::PooledAudioFileDataProvider (ResourceHost& h) : host (h) {}

MultiChannelAudioBuffer::SampleReference::Ptr
PooledAudioFileDataProvider::loadReference (const juce::String& referenceString)
{
    if (referenceString.isEmpty())
        return nullptr;

    const PoolHelpers::Reference ref (host, referenceString, FileHandlerBase::AudioFiles);

    auto* handler = getFileHandlerForReference (host, referenceString);
    // Stored before the check below, so a text without a handler resets this to null and
    // getRootDirectory() then has to choose a fallback again.
    lastFileHandler.store (handler);

    if (handler == nullptr || handler->getPoolCollection() == nullptr)
        return nullptr;

    auto entry = handler->getPoolCollection()->getAudioSampleBufferPool().loadFromReference (
        ref, PoolHelpers::FindOrLoadWeak);

    if (! entry)
        return nullptr;

    // A file that no format reads gives an entry without audio: that is a failed load.
    if (const auto* data = entry.getData(); data == nullptr || data->getNumChannels() == 0)
    {
        MultiChannelAudioBuffer::SampleReference::Ptr failed = new MultiChannelAudioBuffer::SampleReference (false, ref.reference);
        failed->r = juce::Result::fail (ref.reference + " holds no audio that can be read");
        return failed;
    }

    MultiChannelAudioBuffer::SampleReference::Ptr result = new MultiChannelAudioBuffer::SampleReference (
        true, ref.reference);

    const auto additional = entry.getAdditionalData();
    result->sampleRate = (double) additional.getProperty (AudioFileKeys::SampleRate, 0.0);

    // The stored loop end is the last looped sample; the range's end is one past it.
    if ((bool) additional.getProperty (AudioFileKeys::LoopEnabled, false))
    {
        const int start = additional.getProperty (AudioFileKeys::LoopStart, 0);
        const int end = additional.getProperty (AudioFileKeys::LoopEnd, 0);
        // A stored loop from 100 to 199 becomes the range 100 to 200, 100 samples long. An end
        // before the start, such as 100 and 20, gives an empty range at 100.
        result->loopRange = { start, juce::jmax (start, end + 1) };
    }

    // The samples are copied because the entry was loaded weakly and may leave the pool once this
    // local handle goes.
    result->buffer.makeCopyOf (*entry.getData());
    return result;
}

juce::File PooledAudioFileDataProvider::resolveFile (const juce::String& referenceString)
{
    if (referenceString.isEmpty())
        return {};

    return PoolHelpers::Reference (host, referenceString, FileHandlerBase::AudioFiles).file;
}

juce::File PooledAudioFileDataProvider::getRootDirectory()
{
    {
        const juce::SpinLock::ScopedLockType sl (rootLock);

        if (rootDirectory != juce::File() && rootDirectory.isDirectory())
            return rootDirectory;
    }

    auto* handler = lastFileHandler.load();

    if (handler == nullptr)
    {
        handler = host.getCurrentExpansion();

        if (handler == nullptr)
            handler = host.getProjectFileHandler();

        // Remembered, so later calls keep using this handler until a load stores another.
        lastFileHandler.store (handler);
    }

    return handler != nullptr ? handler->getSubDirectory (FileHandlerBase::AudioFiles) : juce::File();
}

void PooledAudioFileDataProvider::setRootDirectory (const juce::File& newRoot)
{
    const juce::SpinLock::ScopedLockType sl (rootLock);
    rootDirectory = newRoot;
}

} // namespace norvo
