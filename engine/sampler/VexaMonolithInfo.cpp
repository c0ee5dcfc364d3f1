/*
 * Names, finds and indexes the monolith files of a sample map, so that each sample can be read as
 * a slice of a larger file. MonolithFileReference walks channels and parts and returns the files
 * in a fixed order. fillMetadataInfo takes such a list with the map tree, records every sample's
 * offset, length and part, and maps one reader per file. Later calls are lookups: getReaderIndex
 * turns a sample index and a channel into a position that holds for both monolithFiles and
 * memoryReaders, so the two must keep the same order. No lookup finds a sample before
 * fillMetadataInfo has run.
 */
#include "engine/sampler/VexaMonolithInfo.h"

#include "base/SupportedSampleRates.h"
#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/ContainedPath.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/StreamingSamplerSound.h"

#include <cmath>

namespace norvo
{
namespace MK = MonolithInfoKeys;

// The channel count comes from the first sample child alone: its children count as channels, and a
// sample without children, or a map without samples, gives one.
MonolithFileReference::MonolithFileReference (const juce::ValueTree& sampleMap)
    : id (getMonolithId (sampleMap)),
      numSplitParts (saturatingInt (sampleMap.getProperty (MK::MonolithSplitAmount, 0))),
      numChannels (juce::jmax (1, sampleMap.getChildWithName (SampleMapKeys::sample).getNumChildren())),
      isMonolith (saturatingInt (sampleMap.getProperty (SampleMapKeys::SaveMode, 0)) == 2)
{
}

juce::String MonolithFileReference::getMonolithId (const juce::ValueTree& sampleMap)
{
    if (sampleMap.hasProperty (MK::MonolithReference))
        return sampleMap[MK::MonolithReference].toString();

    return sampleMap[SampleMapKeys::ID].toString();
}

juce::String MonolithFileReference::getFileName() const
{
    // The suffix depends on the layout. With one channel the number is the part: "ch1" when
    // unsplit, "ch3" for partIndex 2 of a split map. With several channels the number is the
    // channel and a letter is the part: channelIndex 1 and partIndex 2 give "ch2c".
    juce::String extension = "ch";

    if (numChannels < 2)
    {
        extension << (numSplitParts < 1 ? 1 : partIndex + 1);
    }
    else
    {
        extension << (channelIndex + 1);

        if (numSplitParts > 0 && partIndex != -1)
            extension << juce::String::charToString ((juce::juce_wchar) ('a' + juce::jlimit (0, 26, partIndex)));
    }

    // A slash in the id would name a subfolder, so "Piano/Soft" becomes "Piano_Soft.ch1".
    return id.replaceCharacter ('/', '_') + "." + extension;
}

juce::File MonolithFileReference::getFile() const
{
    if (sampleDirectories.isEmpty())
    {
        if (allowMissing)
            return {};

        throw juce::Result::fail ("No sample directory specified");
    }

    const auto fileName = getFileName();
    juce::File candidate;

    for (auto& d : sampleDirectories)
    {
        // The id comes from a sample map: it names a file in the folder or none.
        if (ContainedPath::resolve (d, fileName, candidate, ContainedPath::Access::read).wasOk() && candidate.existsAsFile())
            return candidate;
    }

    if (allowMissing)
        return {};

    throw juce::Result::fail (candidate.getFullPathName() + " can't be found");
}

juce::Array<juce::File> MonolithFileReference::getAllFiles()
{
    juce::Array<juce::File> files;
    const auto numParts = juce::jmax (1, numSplitParts);

    // Two channels of three parts give ch1a, ch1b, ch1c, ch2a, ch2b, ch2c, the order from which
    // getReaderIndex computes its positions. channelIndex ends at numChannels, so a second call
    // returns an empty list unless the indices are set back.
    for (; channelIndex < numChannels; ++channelIndex)
    {
        for (; partIndex < numParts; ++partIndex)
            files.addIfNotAlreadyThere (getFile());

        partIndex = 0;
    }

    return files;
}

//==============================================================================
VexaMonolithInfo::~VexaMonolithInfo()
{
    memoryReaders.clear();
}

// Meant to run once per object: samples and readers are appended, while the id, files and counts
// are replaced. A LoadingError leaves in place whatever was filled before it.
void VexaMonolithInfo::fillMetadataInfo (const juce::ValueTree& sampleMap, const juce::Array<juce::File>& files)
{
    using LoadingError = StreamingSamplerSound::LoadingError;

    // Turns the file name back into an id: "Piano_Soft.ch1" gives "Piano/Soft". An underscore that
    // belonged to the id becomes a slash as well, which is why matchesId treats the two as equal.
    id = files.isEmpty() ? juce::Identifier() : juce::Identifier (files.getFirst().getFileNameWithoutExtension().replaceCharacter ('_', '/'));
    monolithFiles = files;
    numChannels = juce::jmax (1, sampleMap.getChildWithName (SampleMapKeys::sample).getNumChildren());
    numSplitFiles = juce::jmax (0, saturatingInt (sampleMap.getProperty (MK::MonolithSplitAmount, 0)));

    for (const auto& s : sampleMap)
    {
        if (! s.hasType (SampleMapKeys::sample))
            continue;

        if (! s.hasProperty (MK::MonolithLength) || ! s.hasProperty (MK::MonolithOffset))
            throw LoadingError { s[MK::FileName].toString(), "\nhas no monolith metadata (probably an export error)" };

        SampleInfo info;
        info.splitIndex = juce::jmax (0, saturatingInt (s.getProperty (MK::MonolithSplitIndex, 0)));

        // A part the map does not have would be read from another microphone's file.
        if (numSplitFiles > 0 && info.splitIndex >= numSplitFiles)
            throw LoadingError { s[MK::FileName].toString(), "\nlies in monolith part " + juce::String ((juce::int64) info.splitIndex + 1)
                                                                 + ", but the map has " + juce::String (numSplitFiles)
                                                                 + (numSplitFiles == 1 ? " part" : " parts") };

        // Negative values become 0, so the subtraction in clampedLength starts from an offset that
        // is never below zero.
        info.offset = std::max<juce::int64> (0, saturatingInt64 (s[MK::MonolithOffset]));
        info.length = std::max<juce::int64> (0, saturatingInt64 (s[MK::MonolithLength]));
        info.sampleRate = (double) s[MK::SampleRate];

        if (numChannels == 1)
            info.fileNames.add (s[MK::FileName].toString());
        else
            for (const auto& mic : s)
                info.fileNames.add (mic[MK::FileName].toString());

        sampleInfo.push_back (std::move (info));
    }

    for (const auto& f : files)
    {
        if (f.getFullPathName().isEmpty() || ! f.existsAsFile() || f.getSize() == 0)
            throw LoadingError { f.getFullPathName(), "File is corrupt" };

        // The unique_ptr owns the reader until all checks have passed, so each throw below frees
        // it. A bad file throws instead of being skipped, since a gap would shift the position of
        // every later reader.
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format.createMemoryMappedReader (f));
        auto* vexaReader = dynamic_cast<vexa::VexaMemoryMappedAudioFormatReader*> (reader.get());

        if (vexaReader == nullptr)
            throw LoadingError { f.getFullPathName(), "File is corrupt" };

        vexaReader->mapEntireFile();

        if (vexaReader->getMappedSection().isEmpty())
            throw LoadingError { f.getFullPathName(), "Error at memory mapping" };

        reader.release();
        memoryReaders.add (vexaReader);
    }

    // A stored rate that no audio has (none, NaN, negative), or one the plug-in does not run at,
    // gives way to the file's own.
    for (size_t i = 0; i < sampleInfo.size(); ++i)
    {
        auto& info = sampleInfo[i];

        if (SupportedSampleRates::contains (info.sampleRate))
            continue;

        // The file of channel 0 stands for all channels of the sample. An index outside the array
        // gives null here, and the rate becomes 0.
        auto* reader = memoryReaders[getReaderIndex ((int) i, 0)];
        info.sampleRate = reader != nullptr ? reader->sampleRate : 0.0;
    }
}

bool VexaMonolithInfo::matchesId (const juce::Identifier& sampleMapId) const
{
    return id.toString().replaceCharacter ('/', '_') == sampleMapId.toString().replaceCharacter ('/', '_');
}

const VexaMonolithInfo::SampleInfo* VexaMonolithInfo::getSampleInfo (int sampleIndex) const noexcept
{
    return juce::isPositiveAndBelow (sampleIndex, (int) sampleInfo.size()) ? &sampleInfo[(size_t) sampleIndex] : nullptr;
}

int VexaMonolithInfo::getReaderIndex (int sampleIndex, int channel) const noexcept
{
    auto* info = getSampleInfo (sampleIndex);

    if (info == nullptr || channel < 0)
        return -1;

    // With 3 parts per channel, channel 1 and part 2 give 1 * 3 + 2 = 5, the sixth file. The
    // channel has no upper check here, so callers must handle a position past the last file.
    return numSplitFiles == 0 ? channel : channel * numSplitFiles + info->splitIndex;
}

juce::int64 VexaMonolithInfo::clampedLength (const SampleInfo& info, juce::int64 fileLength) const noexcept
{
    // With offset 1000 and length 500, a file of 1200 frames leaves 200, and one of 800 frames
    // leaves 0.
    return juce::jmin (info.length, std::max<juce::int64> (0, fileLength - info.offset));
}

juce::int64 VexaMonolithInfo::getSampleLength (int sampleIndex, int channel) const noexcept
{
    const auto r = getReaderIndex (sampleIndex, channel);

    // Index -1 finds no reader, so a reader found here means that getSampleInfo is not null.
    if (auto* reader = memoryReaders[r])
        return clampedLength (*getSampleInfo (sampleIndex), reader->lengthInSamples);

    return 0;
}

juce::String VexaMonolithInfo::getFileName (int sampleIndex, int channel) const
{
    // A channel past the last name gets the last name, so a sample with a single name answers for
    // every channel.
    if (auto* info = getSampleInfo (sampleIndex))
        return info->fileNames[juce::jmin (channel, info->fileNames.size() - 1)];

    return {};
}

std::unique_ptr<juce::AudioFormatReader> VexaMonolithInfo::createReaderForSample (int sampleIndex, int channel) const
{
    auto* info = getSampleInfo (sampleIndex);
    const auto r = getReaderIndex (sampleIndex, channel);

    if (info == nullptr || ! juce::isPositiveAndBelow (r, monolithFiles.size()) || ! monolithFiles[r].existsAsFile())
        return {};

    // The reader takes over the stream, and the true flag has the stream deleted if no reader can
    // be made.
    auto* stream = new juce::FileInputStream (monolithFiles[r]);
    std::unique_ptr<juce::AudioFormatReader> reader (const_cast<vexa::NorvoLosslessAudioFormat&> (format).createReaderFor (stream, true));

    if (reader == nullptr)
        return {};

    // The reader reports the rate settled in fillMetadataInfo, which may differ from the one in
    // the file.
    reader->sampleRate = info->sampleRate;
    // Computed before release() empties the pointer; the subsection reader then owns the file
    // reader.
    const auto length = clampedLength (*info, reader->lengthInSamples);
    return std::make_unique<juce::AudioSubsectionReader> (reader.release(), info->offset, length, true);
}

std::unique_ptr<vexa::VexaSubSectionReader> VexaMonolithInfo::createSubSectionReader (int sampleIndex, int channel) const
{
    auto* info = getSampleInfo (sampleIndex);
    auto* reader = memoryReaders[getReaderIndex (sampleIndex, channel)];

    if (info == nullptr || reader == nullptr)
        return {};

    // The mapped reader is passed by reference and stays owned by memoryReaders, so this object
    // has to be kept alive while the result is in use.
    return std::make_unique<vexa::VexaSubSectionReader> (*reader, info->offset, clampedLength (*info, reader->lengthInSamples));
}
} // namespace norvo
