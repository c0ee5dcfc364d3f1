#pragma once

#include "engine/resources/SharedPoolBase.h"

#include <array>
#include <functional>

namespace norvo
{
/** The pools of one file handler, indexed by resource kind. */
class PoolCollection
{
public:
    /** The sampler's sound pool comes from the creator the sampler layer registers. */
    PoolCollection (ResourceHost& host, FileHandlerBase* parentHandler);
    ~PoolCollection();

    PoolBase* getPoolForType (FileHandlerBase::SubDirectoryType type) const noexcept;

    template <typename DataType>
    SharedPoolBase<DataType>* getTypedPool() const noexcept
    {
        return dynamic_cast<SharedPoolBase<DataType>*> (getPoolForType (typeOf<DataType>()));
    }

    AudioSampleBufferPool& getAudioSampleBufferPool() const { return *getTypedPool<juce::AudioBuffer<float>>(); }
    ImagePool& getImagePool() const { return *getTypedPool<juce::Image>(); }
    SampleMapPool& getSampleMapPool() const { return *getTypedPool<juce::ValueTree>(); }
    MidiFilePool& getMidiFilePool() const { return *getTypedPool<MidiFileReference>(); }

    /** Null unless expansions were enabled when the collection was built. */
    AdditionalDataPool* getAdditionalDataPool() const { return getTypedPool<AdditionalDataReference>(); }

    /** Hands the sampler's sound pool to the table at the Samples index. */
    void setSamplePool (std::unique_ptr<PoolBase> samplePool);

    /** Makes the sampler's sound pool of a collection; the sampler layer, which owns that class,
        registers it while the program loads. */
    using SamplePoolCreator = std::unique_ptr<PoolBase> (*) (ResourceHost& host, FileHandlerBase* parentHandler);
    static void setSamplePoolCreator (SamplePoolCreator creator) noexcept;

    FileHandlerBase* getParentHandler() const noexcept { return parentHandler; }

    /** "AudioResources.dat", "ImageResources.dat", "SampleMapResources.dat" or
        "MidiFilesResources.dat"; empty for the other kinds. */
    static juce::String getResourceFileName (FileHandlerBase::SubDirectoryType type);

    /** The kinds that have a resource file, in the order they are restored. */
    static juce::Array<FileHandlerBase::SubDirectoryType> getResourceFileTypes();

    /** Opens the resource file of a name, or gives null when the product has none. */
    using ResourceOpener = std::function<std::unique_ptr<juce::InputStream> (const juce::String& fileName)>;

    /** Attaches each pool to its resource file. A missing file leaves the pool empty; a broken one
        is reported with its name, and the other pools are restored all the same. */
    juce::Result restoreFromResourceFiles (const ResourceOpener& open);

    /** Writes the four resource files into the folder. */
    juce::Result writeResourceFiles (const juce::File& folder);

    /** The panel ids of the pool tables. */
    static const juce::Identifier& getPoolTypeName (FileHandlerBase::SubDirectoryType type);

private:
    template <typename DataType>
    static constexpr FileHandlerBase::SubDirectoryType typeOf()
    {
        if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
            return FileHandlerBase::AudioFiles;
        else if constexpr (std::is_same_v<DataType, juce::Image>)
            return FileHandlerBase::Images;
        else if constexpr (std::is_same_v<DataType, juce::ValueTree>)
            return FileHandlerBase::SampleMaps;
        else if constexpr (std::is_same_v<DataType, MidiFileReference>)
            return FileHandlerBase::MidiFiles;
        else
            return FileHandlerBase::AdditionalSourceCode;
    }

    FileHandlerBase* const parentHandler;
    std::array<std::unique_ptr<PoolBase>, FileHandlerBase::numSubDirectories> pools;

    JUCE_DECLARE_NON_COPYABLE (PoolCollection)
};

/** The file handler whose pools a reference text loads from: the expansion it points into, else
    the project's; null while there is neither. */
FileHandlerBase* getFileHandlerForReference (ResourceHost& host, const juce::String& referenceText);

} // namespace norvo
