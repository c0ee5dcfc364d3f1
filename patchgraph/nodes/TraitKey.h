#pragma once

#include <juce_core/juce_core.h>

namespace patchgraph::nodes
{
/** The key a node type's traits are registered under: its own trait key where its id is shared
    with a node type of another namespace ("intensity"), else its node id. */
template <typename T>
juce::Identifier traitKeyOf()
{
    if constexpr (requires { T::getTraitKey(); })
        return T::getTraitKey();
    else
        return T::getId();
}
} // namespace patchgraph::nodes
