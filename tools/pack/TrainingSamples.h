#pragma once

#include "tools/pack/ContentSources.h"

namespace brindle::pack
{
/** The samples the four dictionaries are trained from, one list per dictionary.

    Each compressed tree is one sample in full, and so is every sub-tree of it that holds data
    (each module, network node, script entry, preset), as the trainer needs several samples and
    these are what recurs inside the trees; each script is also cut at its blank lines. The
    product has no sample maps, so the sample-map dictionary learns from generated maps of the
    shapes a sampler stores (key and velocity splits, round robins, loops, several microphones),
    made from a fixed seed. */
struct TrainingSamples
{
    juce::Array<juce::MemoryBlock> preset, javascript, userPreset, sampleMap;
};

TrainingSamples createTrainingSamples (const ContentSources& sources);

/** Writes the lists into the folders preset, javascript, userpreset and samplemap below the
    target, replacing what a previous run wrote there. */
juce::Result writeTrainingSamples (const TrainingSamples& samples, const juce::File& target);
} // namespace brindle::pack
