/*
 * Builds the resource pools of one file handler and moves them to and from their resource files.
 * The constructor fills a table indexed by resource kind, and lookups, restoring and writing go
 * through that table. Restoring hands an opened stream to the data provider of a pool and goes on
 * after a failure, collecting the messages. Writing encodes the pools into temporary files first
 * and swaps them in afterwards. The creator of the sampler's pool is shared by the whole program
 * and must be registered before a collection is built for that collection to pick it up.
 */
#include "engine/resources/PoolCollection.h"

#include "engine/resources/ResourceHost.h"

#include <memory>
#include <vector>

namespace norvo
{
namespace
{
// Initialised at compile time, so a creator registered by another file's static initialiser is not
// overwritten when this file's own statics are set up.
std::atomic<PoolCollection::SamplePoolCreator> samplePoolCreator { nullptr };
}

void PoolCollection::setSamplePoolCreator (SamplePoolCreator creator) noexcept
{
    samplePoolCreator.store (creator);
}

PoolCollection::PoolCollection (ResourceHost& host, FileHandlerBase* parent) : parentHandler (parent)
{
    // These four stay for the life of the collection, since nothing else here replaces them.
    // Restoring, writing and the typed getters rely on that and dereference them without a null
    // check.
    pools[FileHandlerBase::AudioFiles] = std::make_unique<AudioSampleBufferPool> (host, parent);
    pools[FileHandlerBase::Images] = std::make_unique<ImagePool> (host, parent);
    pools[FileHandlerBase::SampleMaps] = std::make_unique<SampleMapPool> (host, parent);
    pools[FileHandlerBase::MidiFiles] = std::make_unique<MidiFilePool> (host, parent);

    // The setting is read once, here. Enabling expansions later does not add this pool to an
    // existing collection.
    if (host.areExpansionsEnabled())
        pools[FileHandlerBase::AdditionalSourceCode] = std::make_unique<AdditionalDataPool> (host, parent);

    pools[FileHandlerBase::Images]->setUseSharedPool (true);

    // Without a registered creator the Samples slot stays null until setSamplePool fills it.
    if (auto create = samplePoolCreator.load())
        pools[FileHandlerBase::Samples] = create (host, parent);
}

PoolCollection::~PoolCollection()
{
    // The pools go in ascending index order, where the array's own destruction would run
    // backwards. A slot reads as null from the moment its pool starts to be destroyed.
    for (auto& p : pools)
        p.reset();
}

PoolBase* PoolCollection::getPoolForType (FileHandlerBase::SubDirectoryType type) const noexcept
{
    // Null has two causes: an index outside the table, or a slot that holds no pool.
    return juce::isPositiveAndBelow ((int) type, (int) pools.size()) ? pools[(size_t) type].get() : nullptr;
}

void PoolCollection::setSamplePool (std::unique_ptr<PoolBase> samplePool)
{
    pools[FileHandlerBase::Samples] = std::move (samplePool);
}

juce::String PoolCollection::getResourceFileName (FileHandlerBase::SubDirectoryType type)
{
    switch (type)
    {
        case FileHandlerBase::AudioFiles: return "AudioResources.dat";
        case FileHandlerBase::Images: return "ImageResources.dat";
        case FileHandlerBase::SampleMaps: return "SampleMapResources.dat";
        case FileHandlerBase::MidiFiles: return "MidiFilesResources.dat";
        default: return {};
    }
}

juce::Array<FileHandlerBase::SubDirectoryType> PoolCollection::getResourceFileTypes()
{
    return { FileHandlerBase::AudioFiles, FileHandlerBase::Images, FileHandlerBase::SampleMaps,
             FileHandlerBase::MidiFiles };
}

juce::Result PoolCollection::restoreFromResourceFiles (const ResourceOpener& open)
{
    juce::StringArray errors;

    for (auto type : getResourceFileTypes())
    {
        auto stream = open (getResourceFileName (type));
        auto* pool = getPoolForType (type);

        if (stream == nullptr)
        {
            pool->clearData();
            continue;
        }

        // The released stream is wrapped again at the start of restorePool, so it is freed on the
        // failure paths too.
        if (auto r = pool->getDataProvider().restorePool (stream.release()); r.failed())
            errors.add (getResourceFileName (type) + ": " + r.getErrorMessage());
    }

    // Two broken files give a message of two lines, one for each, while the remaining pools are
    // already restored.
    return errors.isEmpty() ? juce::Result::ok() : juce::Result::fail (errors.joinIntoString ("\n"));
}

juce::Result PoolCollection::writeResourceFiles (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail ("The folder " + folder.getFullPathName() + " cannot be created");

    // All four are written aside first and replace the previous ones only together: a failed or
    // aborted export leaves the last complete set.
    std::vector<std::unique_ptr<juce::TemporaryFile>> written;

    for (auto type : getResourceFileTypes())
    {
        const auto target = folder.getChildFile (getResourceFileName (type));
        auto temporary = std::make_unique<juce::TemporaryFile> (target);
        auto stream = std::make_unique<juce::FileOutputStream> (temporary->getFile());

        if (stream->failedToOpen())
            return juce::Result::fail (target.getFullPathName() + " cannot be opened for writing");

        // The stream is destroyed inside writePool, so the temporary file is closed before it has
        // to be moved over its target.
        if (auto r = getPoolForType (type)->getDataProvider().writePool (stream.release()); r.failed())
            return juce::Result::fail (getResourceFileName (type) + ": " + r.getErrorMessage());

        // Keeping the object alive keeps the file: its destructor deletes the temporary, which
        // also cleans up after an early return.
        written.push_back (std::move (temporary));
    }

    for (auto& temporary : written)
        if (! temporary->overwriteTargetFileWithTemporary())
            return juce::Result::fail (temporary->getTargetFile().getFullPathName() + " cannot be replaced");

    return juce::Result::ok();
}

const juce::Identifier& PoolCollection::getPoolTypeName (FileHandlerBase::SubDirectoryType type)
{
    // Indexed by the raw enum value, so the names must stay in the order of the first four kinds.
    // Both statics outlive the call, which makes returning a reference valid.
    static const juce::Identifier names[] = { "AudioFilePool", "ImagePool", "SampleMapPool", "MidiFilePool" };
    static const juce::Identifier none;
    return juce::isPositiveAndBelow ((int) type, 4) ? names[type] : none;
}

FileHandlerBase* getFileHandlerForReference (ResourceHost& host, const juce::String& referenceText)
{
    if (auto* expansion = host.getExpansionForWildcardReference (referenceText))
        return expansion;

    return host.getProjectFileHandler();
}

} // namespace norvo
