#pragma once

#include "frontend/FrontendProcessor.h"
#include "frontend/ProjectFactory.h"

namespace norvo
{
/** A compiled-in byte array, read where it lies. */
struct EmbeddedBytes
{
    const void* data = nullptr;
    size_t size = 0;

    bool isEmpty() const noexcept { return data == nullptr || size == 0; }
};

/** The product's compiled-in content: the module tree, the four resource pools, the external
    files and the factory user presets (each tree one zstd frame made with its dictionary), and
    the networks of the compiled-network library. */
struct EmbeddedContent
{
    EmbeddedBytes preset, images, audioFiles, sampleMaps, midiFiles, externalFiles, userPresets;
    juce::Array<project::Factory::EmbeddedNetwork> networks;
};

/** What this build compiles in: the content that brindle-pack packed from resources/. */
const EmbeddedContent& getEmbeddedContent();

/** The preset and external-files trees. A frame that is present but does not unpack yields an
    invalid tree and a line in errors; an absent one is no error. */
struct UnpackedContent
{
    juce::ValueTree preset, externalFiles;
    juce::StringArray errors;
};

UnpackedContent unpackEmbeddedContent (const EmbeddedContent& content);

/** Writes the factory user presets into folder unless it exists already. The archive is
    unpacked first and written into a temporary sibling that is renamed when complete, so a
    failure leaves no folder behind and the next instance tries again. Presets whose names lead
    outside the folder are left out and named in the result; the others are installed. Without
    presets in the build nothing is written. */
juce::Result installFactoryPresets (const EmbeddedBytes& userPresets, const juce::File& folder);

/** Builds a running instance from the content, in the fixed order: network library, trees,
    pools, factory user presets, processor, module tree, sample check. Whatever cannot be unpacked is named in
    errors; the instance then comes up without it. Without its samples it comes up suspended. */
std::unique_ptr<FrontendProcessor> createInstance (const EmbeddedContent& content, juce::StringArray& errors);
} // namespace norvo
