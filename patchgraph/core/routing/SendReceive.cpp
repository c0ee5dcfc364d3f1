/*
 * Registers a node id under the routing trait on construction and clears weak references on
 * destruction.
 */
#include "patchgraph/core/routing/SendReceive.h"

namespace patchgraph::routing
{
base::base (const juce::Identifier& nodeId)
{
    NodeTraitRegistry::addNodeIdToTrait (nodeId.toString(), NetworkKeys::IsRoutingNode);
}

base::~base()
{
    masterReference.clear();
}
} // namespace patchgraph::routing
