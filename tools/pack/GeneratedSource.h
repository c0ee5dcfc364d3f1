#pragma once

#include "tools/pack/PackedTrees.h"
#include "tools/pack/ResourcePools.h"

namespace brindle::pack
{
/** The C++ source that defines what frontend/EmbeddedResources.h declares. */
juce::String createEmbeddedResourcesSource (const PackedTrees& trees, const PoolFiles& pools);
} // namespace brindle::pack
