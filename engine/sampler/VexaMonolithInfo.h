#pragma once

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "codec/vexa/VexaMemoryMappedAudioFormatReader.h"
#include "codec/vexa/VexaSubSectionReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace norvo
{
/** The set of monolith files of one sample map: one file per microphone position, or several
    part files per position when the map is split. */
struct MonolithFileReference
{
    /** Id, channels and parts from the sample-map tree; the caller adds the directories. */
    explicit MonolithFileReference (const juce::ValueTree& sampleMap);

    /** "MonolithReference" when the map reuses another map's monolith, else "ID". */
    static juce::String getMonolithId (const juce::ValueTree& sampleMap);

    /** The file of the current channel and part. Without allowMissing, a file that no directory
        holds is a failure thrown as a juce::Result. */
    juce::File getFile() const;

    /** Every file of the set from the current channel and part on (parts vary fastest), without
        duplicates. Advances the indices. */
    juce::Array<juce::File> getAllFiles();

    /** The file name of the current channel and part: ".ch1" .. or ".ch1a" .. */
    juce::String getFileName() const;

    juce::String id;
    int channelIndex = 0;
    int partIndex = 0;
    bool allowMissing = false;
    juce::Array<juce::File> sampleDirectories;
    int numSplitParts = 0;
    int numChannels = 1;
    bool isMonolith = false;
};

/** The in-memory index of one monolith set: where each sample lies, and one memory-mapped reader
    per file. Shared by the sound pool and every streaming sound that reads from it; the readers
    stay mapped for its lifetime. */
class VexaMonolithInfo : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VexaMonolithInfo>;

    struct SampleInfo
    {
        double sampleRate = 0.0;
        juce::int64 length = 0;
        juce::int64 offset = 0;
        int splitIndex = 0;
        juce::StringArray fileNames;
    };

    VexaMonolithInfo() = default;
    ~VexaMonolithInfo() override;

    /** Fills the info from the map tree and maps every file. Throws the sound's LoadingError. */
    void fillMetadataInfo (const juce::ValueTree& sampleMap, const juce::Array<juce::File>& files);

    bool matchesId (const juce::Identifier& sampleMapId) const;
    const juce::Identifier& getId() const noexcept { return id; }

    int getNumSamples() const noexcept { return (int) sampleInfo.size(); }
    int getNumChannels() const noexcept { return numChannels; }
    int getNumSplitFiles() const noexcept { return numSplitFiles; }
    const juce::Array<juce::File>& getMonolithFiles() const noexcept { return monolithFiles; }

    /** Null outside the table. */
    const SampleInfo* getSampleInfo (int sampleIndex) const noexcept;

    /** The sample's length in frames, cut at the end of its mapped file; 0 outside the table. */
    juce::int64 getSampleLength (int sampleIndex, int channel) const noexcept;
    juce::String getFileName (int sampleIndex, int channel) const;

    /** A stream reader (not mapped) for displays and analysis; null for an unknown sample or a
        file that is gone. */
    std::unique_ptr<juce::AudioFormatReader> createReaderForSample (int sampleIndex, int channel) const;

    /** A reader over the mapped file of the sample; null for an unknown sample. */
    std::unique_ptr<vexa::VexaSubSectionReader> createSubSectionReader (int sampleIndex, int channel) const;

    /** The mapped readers' decoders keep a position: one read at a time, from any sound. */
    juce::CriticalSection& getDecoderLock() const noexcept { return decoderLock; }

private:
    int getReaderIndex (int sampleIndex, int channel) const noexcept;
    juce::int64 clampedLength (const SampleInfo& info, juce::int64 fileLength) const noexcept;

    juce::Identifier id;
    vexa::NorvoLosslessAudioFormat format;
    std::vector<SampleInfo> sampleInfo;
    juce::Array<juce::File> monolithFiles;
    int numChannels = 1;
    int numSplitFiles = 0;
    juce::OwnedArray<vexa::VexaMemoryMappedAudioFormatReader> memoryReaders;
    mutable juce::CriticalSection decoderLock;

    JUCE_DECLARE_NON_COPYABLE (VexaMonolithInfo)
};
} // namespace norvo
