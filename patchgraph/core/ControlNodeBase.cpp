/*
 * Enters facts about node types into the shared NodeTraitRegistry, keyed by the text of the node
 * id. The constructors store nothing in the object: building a node is what makes its type known,
 * so the same entries are requested again for each further node of that type.
 */
#include "patchgraph/core/ControlNodeBase.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/NodeTraitRegistry.h"

namespace patchgraph::control::pimpl
{
void registerControlNode (const juce::Identifier& nodeId)
{
    NodeTraitRegistry::addNodeIdToTrait (nodeId.toString(), NetworkKeys::IsControlNode);
}

templated_mode::templated_mode (const juce::Identifier& nodeId, const juce::String& modeNamespace)
{
    NodeTraitRegistry::addNodeIdToTrait (nodeId.toString(), NetworkKeys::HasModeTemplateArgument);
    NodeTraitRegistry::setModeNamespace (nodeId.toString(), modeNamespace);
}

no_mod_normalisation::no_mod_normalisation (const juce::Identifier& nodeId, std::initializer_list<const char*> unscaledParameterIds)
{
    // Goes through the free function so that both ways of registering share its one static lock.
    registerUnnormalisedModulation (nodeId, unscaledParameterIds);
}

void registerUnnormalisedModulation (const juce::Identifier& nodeId, std::initializer_list<const char*> unscaledParameterIds)
{
    // The registry's list keeps every text it is given; the check and the append must not be
    // split by another network building the same type.
    static juce::SpinLock appendLock;

    const auto id = nodeId.toString();
    NodeTraitRegistry::addNodeIdToTrait (id, NetworkKeys::UseUnnormalisedModulation);

    const juce::SpinLock::ScopedLockType sl (appendLock);
    const NodeTraitRegistry::Reference registry;

    // A second node of the same type finds its ids listed and appends nothing; an empty list
    // leaves just the trait set above.
    for (const auto* parameterId : unscaledParameterIds)
        if (! registry->isInNodeList (id, parameterId))
            NodeTraitRegistry::appendToNodeList (id, parameterId);
}
} // namespace patchgraph::control::pimpl
