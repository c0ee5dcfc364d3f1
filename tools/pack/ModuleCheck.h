#pragma once

#include "tools/pack/ContentSources.h"

namespace brindle::pack
{
/** Builds every module of the module tree, and every network with its nodes, through the
    factories an instance uses (without their states), and fails with the first module of a
    chain whose type the chain's factory does not make, or the first node that no node factory
    makes. */
juce::Result checkModulesAndNodes (const ContentSources& sources);
} // namespace brindle::pack
