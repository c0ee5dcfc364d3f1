#pragma once

#include <cstddef>

// The product's content as brindle-pack compiles it in (generated EmbeddedResources.cpp): the
// three compressed trees, the four resource-pool files and the networks of the compiled-network
// library, whose two lists end with a null entry.
namespace norvo::EmbeddedResources
{
extern const unsigned char preset[];
extern const size_t presetSize;
extern const unsigned char externalFiles[];
extern const size_t externalFilesSize;
extern const unsigned char userPresets[];
extern const size_t userPresetsSize;
extern const unsigned char images[];
extern const size_t imagesSize;
extern const unsigned char audioFiles[];
extern const size_t audioFilesSize;
extern const unsigned char sampleMaps[];
extern const size_t sampleMapsSize;
extern const unsigned char midiFiles[];
extern const size_t midiFilesSize;

extern const char* const networkIds[];
extern const char* const networkData[];
} // namespace norvo::EmbeddedResources
