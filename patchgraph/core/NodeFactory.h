#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace patchgraph
{
class DspNetwork;
class NodeBase;

/** A namespace of node types ("container", "core", ...) with one list of creation entries for
    the monophonic forms and one for the polyphonic forms. Every network builds its own set;
    the lists are complete when the constructor returns and only read afterwards.
*/
class NodeFactory
{
public:
    using Creator = std::function<NodeBase*(DspNetwork*, juce::ValueTree)>;

    struct CreationEntry
    {
        Creator creator;
        juce::Identifier id;
    };

    /** Builds the factory of one namespace for a network. */
    using Maker = std::function<std::unique_ptr<NodeFactory> (DspNetwork*)>;

    explicit NodeFactory (DspNetwork* network);
    virtual ~NodeFactory();

    virtual juce::Identifier getId() const = 0;

    void attachNetwork (DspNetwork* network);

    /** Creates the node the tree's "FactoryPath" names when its factory part is this factory's
        id: the polyphonic form first when preferred, else (or when there is none) the
        monophonic one. Null when nothing matches. */
    NodeBase* createNodeForTree (const juce::ValueTree& nodeTree, bool preferPolyphonic) const;

    /** "<id>.<entry>" for every monophonic entry, in list order. */
    juce::StringArray getNodePaths() const;

    const juce::Array<CreationEntry>& getMonoEntries() const noexcept { return monoEntries; }
    const juce::Array<CreationEntry>& getPolyEntries() const noexcept { return polyEntries; }

    //==============================================================================
    /** The library namespaces in the order every network builds them. */
    static const juce::Array<juce::Identifier>& getLibraryFactoryIds();

    /** Lets the layer that holds a namespace's nodes build its factory. A namespace without a
        maker gets an empty factory of its id. Call before networks are built. Gives the maker
        it replaces, so a namespace can be extended rather than replaced. */
    static Maker installMaker (const juce::Identifier& factoryId, Maker maker);

    /** One factory per library namespace, in library order. */
    static std::vector<std::unique_ptr<NodeFactory>> createLibraryFactories (DspNetwork* network);

protected:
    void addMonoEntry (Creator creator, const juce::Identifier& id) { monoEntries.add ({ std::move (creator), id }); }
    void addPolyEntry (Creator creator, const juce::Identifier& id) { polyEntries.add ({ std::move (creator), id }); }

    /** Orders both lists by their ids with natural comparison (digits by value, letters
        without case). */
    void sortEntriesNaturally();

private:
    juce::Array<CreationEntry> monoEntries, polyEntries;
    juce::WeakReference<DspNetwork> factoryNetwork;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeFactory)
    JUCE_DECLARE_NON_COPYABLE (NodeFactory)
};

/** A factory path as tokens: "container.chain" gives the namespace "container" and the id
    "chain". */
struct FactoryPathTokens
{
    juce::Array<juce::Identifier> namespaces;
    juce::Identifier id;
};

/** Splits the tree's "FactoryPath" at every "." (and ":"), dropping empty tokens. */
FactoryPathTokens splitFactoryPath (const juce::ValueTree& nodeTree);

/** The namespaces, each followed by "::", then the id. */
juce::String joinFactoryPath (const FactoryPathTokens& tokens);

/** The factory of a namespace whose nodes are not part of this build: it has the namespace's
    id and no entries, so paths into it resolve to nothing. */
class EmptyNodeFactory : public NodeFactory
{
public:
    EmptyNodeFactory (DspNetwork* network, const juce::Identifier& factoryId) : NodeFactory (network), id (factoryId) {}

    juce::Identifier getId() const override { return id; }

private:
    const juce::Identifier id;
};
} // namespace patchgraph
