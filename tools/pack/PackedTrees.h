#pragma once

#include "tools/pack/ContentSources.h"

namespace brindle::pack
{
/** The compressed trees: each one zstd frame at level 19 with its compiled-in dictionary, and
    each network as the text of the compiled-network library. */
struct PackedTrees
{
    juce::MemoryBlock preset, externalFiles, userPresets;

    struct Network
    {
        juce::String id, data;
    };

    juce::Array<Network> networks;
};

juce::Result packTrees (const ContentSources& sources, PackedTrees& packed);

/** Unpacks every frame with its dictionary and every network text, and fails unless each gives
    back the tree it was made from. */
juce::Result checkPackedTrees (const ContentSources& sources, const PackedTrees& packed);
} // namespace brindle::pack
