#pragma once

#include "tools/pack/ContentSources.h"
#include "tools/pack/ImpulseResponses.h"

namespace brindle::pack
{
/** The four resource-pool files, in the order the instance restores them. */
struct PoolFiles
{
    juce::MemoryBlock images, audioFiles, sampleMaps, midiFiles;

    /** The "{PROJECT_FOLDER}" references of every pooled item. */
    juce::StringArray references;
};

/** Writes the pool files with the pools' own writer: the images as they are (or as PNG when
    that is smaller), the impulse responses as FLAC, no sample maps and no MIDI files. */
juce::Result writePoolFiles (const ContentSources& sources, const juce::Array<ImpulseResponse>& impulses,
                             PoolFiles& files);

/** Reads each pool file back as the instance does and decodes every item: each image, and each
    impulse response to its length and channels. */
juce::Result checkPoolFiles (const PoolFiles& files, const juce::Array<ImpulseResponse>& impulses);
} // namespace brindle::pack
