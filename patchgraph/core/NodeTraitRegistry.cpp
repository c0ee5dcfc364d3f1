/*
 * Records facts about node types in one registry that exists while its reference count is above
 * zero. The static adders hold a reference for the length of a change, whereas the queries run on
 * an instance the caller keeps alive. Two locks divide the work: instanceLock guards the pointer
 * and the count, tableLock the contents. Entries last only as long as some reference does, so a
 * lasting one has to be held around both adding and asking.
 */
#include "patchgraph/core/NodeTraitRegistry.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
namespace
{
juce::SpinLock instanceLock;
NodeTraitRegistry* instance = nullptr;
int numReferences = 0;
} // namespace

NodeTraitRegistry* NodeTraitRegistry::acquireShared()
{
    const juce::SpinLock::ScopedLockType sl (instanceLock);

    // The old count is tested: the first caller sees 0 and builds the registry, the second sees 1
    // and shares it.
    if (numReferences++ == 0)
    {
        delete instance;
        instance = new NodeTraitRegistry();
    }

    return instance;
}

void NodeTraitRegistry::releaseShared()
{
    const juce::SpinLock::ScopedLockType sl (instanceLock);

    // The last release discards the tables too, and the next acquire starts with empty ones. Each
    // release must match one acquire.
    if (--numReferences == 0)
    {
        delete instance;
        instance = nullptr;
    }
}

void NodeTraitRegistry::addNodeIdToTrait (const juce::String& nodeId, const juce::Identifier& trait)
{
    // Declared before the lock so that it is destroyed after it: the table lock must be free
    // before the registry that contains it can be deleted.
    Reference r;
    const juce::SpinLock::ScopedLockType sl (r->tableLock);

    if (r->traits[trait].isVoid())
        r->traits.set (trait, juce::Array<juce::var>());

    // The pointer leads to the stored array itself, so the id is added in place. Adding it again
    // changes nothing, which lets every node object of a type register.
    auto* ids = r->traits.getVarPointer (trait)->getArray();
    ids->addIfNotAlreadyThere (nodeId);
}

void NodeTraitRegistry::appendToNodeList (const juce::String& nodeType, const juce::String& text)
{
    // An Identifier must not be made from an empty string, so this test comes before the
    // conversion.
    if (nodeType.isEmpty())
        return;

    const juce::Identifier type (nodeType);
    Reference r;
    const juce::SpinLock::ScopedLockType sl (r->tableLock);

    if (r->nodeLists[type].getArray() == nullptr)
        r->nodeLists.set (type, juce::Array<juce::var>());

    // Repeated texts are kept here, unlike the ids of a trait.
    r->nodeLists.getVarPointer (type)->getArray()->add (text);
}

void NodeTraitRegistry::setModeNamespace (const juce::String& nodeId, const juce::String& namespaceText)
{
    if (nodeId.isEmpty())
        return;

    const juce::Identifier id (nodeId);
    const auto& key = NetworkKeys::ModeNamespaces;
    Reference r;
    const juce::SpinLock::ScopedLockType sl (r->tableLock);

    // Mode namespaces share the traits table but sit under their key as an object of id and text
    // pairs, not as an array. The array queries therefore find nothing under that key.
    if (r->traits[key].getDynamicObject() == nullptr)
        r->traits.set (key, new juce::DynamicObject());

    r->traits[key].getDynamicObject()->setProperty (id, namespaceText);
}

bool NodeTraitRegistry::hasTrait (const juce::String& nodeId, const juce::Identifier& trait) const
{
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (auto* ids = traits[trait].getArray())
        return ids->contains (nodeId);

    return false;
}

juce::StringArray NodeTraitRegistry::getNodeIdsWithTrait (const juce::Identifier& trait) const
{
    // The ids are copied as strings under the lock, so the result stays valid when the registry
    // changes or goes.
    juce::StringArray result;
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (auto* ids = traits[trait].getArray())
        for (const auto& id : *ids)
            result.add (id.toString());

    return result;
}

bool NodeTraitRegistry::isInNodeList (const juce::String& nodeType, const juce::String& text) const
{
    if (nodeType.isEmpty())
        return false;

    const juce::Identifier type (nodeType);
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (auto* texts = nodeLists[type].getArray())
        return texts->contains (text);

    return false;
}

juce::StringArray NodeTraitRegistry::getNodeList (const juce::String& nodeType) const
{
    juce::StringArray result;

    if (nodeType.isEmpty())
        return result;

    const juce::Identifier type (nodeType);
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (auto* texts = nodeLists[type].getArray())
        for (const auto& t : *texts)
            result.add (t.toString());

    return result;
}

juce::String NodeTraitRegistry::getModeNamespace (const juce::String& nodeId) const
{
    if (nodeId.isEmpty())
        return {};

    const juce::Identifier id (nodeId);
    const juce::SpinLock::ScopedLockType sl (tableLock);
    // Without a namespace object, or without this id in it, the default void value turns into an
    // empty string.
    return traits[NetworkKeys::ModeNamespaces].getProperty (id, {}).toString();
}

// Runs for each object built, in either form; repeats are dropped by the registry.
polyphonic_base::polyphonic_base (const juce::Identifier& nodeId, bool addProcessEventFlag)
{
    NodeTraitRegistry::addNodeIdToTrait (nodeId.toString(), NetworkKeys::IsPolyphonic);

    if (addProcessEventFlag)
        NodeTraitRegistry::addNodeIdToTrait (nodeId.toString(), NetworkKeys::IsProcessingNorvoEvent);
}
} // namespace patchgraph
