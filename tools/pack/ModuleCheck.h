#pragma once

#include "tools/pack/ContentSources.h"

namespace brindle::pack
{
/** Builds every module of the module tree, and every network with its nodes, through the
    factories an instance uses (without their states), and fails with the first module whose
    type no factory makes, a child module that its parent cannot hold, or a node that no node
    factory makes. */
juce::Result checkModulesAndNodes(const ContentSources& sources);
} // namespace brindle::pack
