/*
 * Turns a node's factory path into a call of the matching creator, and builds the set of factories
 * a network works with. The entry lists belong to each factory and have no lock, while the table
 * of installed makers is shared by the process and guarded by a mutex. Makers have to be in that
 * table before createLibraryFactories runs, since it reads the table once per call and fills gaps
 * with empty factories.
 */
#include "patchgraph/core/NodeFactory.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/NodeContainerFactory.h"
#include "patchgraph/core/routing/RoutingFactory.h"

#include <map>
#include <mutex>

namespace patchgraph
{
namespace
{
struct MakerTable
{
    std::mutex mutex;
    std::map<juce::String, NodeFactory::Maker> makers;
};

MakerTable& getMakerTable()
{
    static MakerTable table;
    return table;
}
} // namespace

NodeFactory::NodeFactory (DspNetwork* n) : factoryNetwork (n)
{
}

NodeFactory::~NodeFactory()
{
    // Weak references to this factory turn null before its entries are destroyed.
    masterReference.clear();
    factoryNetwork = nullptr;
    polyEntries.clear();
    monoEntries.clear();
}

void NodeFactory::attachNetwork (DspNetwork* n)
{
    factoryNetwork = n;
}

NodeBase* NodeFactory::createNodeForTree (const juce::ValueTree& nodeTree, bool preferPolyphonic) const
{
    const auto path = nodeTree[NetworkKeys::FactoryPath].toString();
    // Only the first dot splits: "a.b.c" gives the factory part "a" and the node part "b.c".
    // Without a dot the whole path is the factory part and the node part is empty.
    const auto factoryPart = path.upToFirstOccurrenceOf (".", false, false);

    if (factoryPart != getId().toString())
        return nullptr;

    const auto nodePart = path.fromFirstOccurrenceOf (".", false, false);

    // Gives a pointer into the list, valid while the list is unchanged. With duplicate ids the
    // first entry wins.
    const auto find = [&nodePart] (const juce::Array<CreationEntry>& list) -> const CreationEntry* {
        for (const auto& e : list)
            if (e.id.toString() == nodePart)
                return &e;

        return nullptr;
    };

    const auto* entry = preferPolyphonic ? find (polyEntries) : nullptr;

    // Also reached when a polyphonic form was wanted but is missing. The reverse does not hold: an
    // entry with only a polyphonic form is not found unless that form is preferred.
    if (entry == nullptr)
        entry = find (monoEntries);

    return entry != nullptr ? entry->creator (factoryNetwork.get(), nodeTree) : nullptr;
}

juce::StringArray NodeFactory::getNodePaths() const
{
    juce::StringArray paths;

    for (const auto& e : monoEntries)
        paths.add (getId().toString() + "." + e.id.toString());

    return paths;
}

void NodeFactory::sortEntriesNaturally()
{
    struct NaturalOrder
    {
        static int compareElements (const CreationEntry& a, const CreationEntry& b)
        {
            return a.id.toString().compareNatural (b.id.toString());
        }
    };

    NaturalOrder order;

    if (monoEntries.size() > 1)
        monoEntries.sort (order);

    if (polyEntries.size() > 1)
        polyEntries.sort (order);
}

FactoryPathTokens splitFactoryPath (const juce::ValueTree& nodeTree)
{
    // Turning "." into "::" lets one separator serve both spellings: "a.b::c" becomes "a::b::c",
    // splits into a, b, c with empty tokens between, and those are dropped.
    auto tokens = juce::StringArray::fromTokens (nodeTree[NetworkKeys::FactoryPath].toString().replace (".", "::"), ":", {});
    tokens.trim();
    tokens.removeEmptyStrings();

    FactoryPathTokens result;

    for (int i = 0; i < tokens.size(); ++i)
    {
        // The last token is the id, so a single token gives no namespaces, and an empty path
        // leaves the id null.
        if (i == tokens.size() - 1)
            result.id = tokens[i];
        else
            result.namespaces.add (tokens[i]);
    }

    return result;
}

// Does not restore dots: the tokens of "container.chain" come back as "container::chain".
juce::String joinFactoryPath (const FactoryPathTokens& tokens)
{
    juce::String s;

    for (const auto& n : tokens.namespaces)
        s << n.toString() << "::";

    return s + tokens.id.toString();
}

const juce::Array<juce::Identifier>& NodeFactory::getLibraryFactoryIds()
{
    using namespace FactoryIds;
    static const juce::Array<juce::Identifier> ids { container, core, math, envelope, FactoryIds::routing, analyse, fx, control, dynamics, filters, jdsp };
    return ids;
}

NodeFactory::Maker NodeFactory::installMaker (const juce::Identifier& factoryId, Maker maker)
{
    auto& table = getMakerTable();
    const std::lock_guard<std::mutex> l (table.mutex);
    // Indexing creates an empty maker for a new id, so the first install returns an empty one. A
    // caller that extends a namespace must test the result before calling it.
    std::swap (table.makers[factoryId.toString()], maker);
    return maker;
}

std::vector<std::unique_ptr<NodeFactory>> NodeFactory::createLibraryFactories (DspNetwork* n)
{
    std::vector<std::unique_ptr<NodeFactory>> factories;
    auto& table = getMakerTable();
    // Held while the makers run, so a maker must not call installMaker.
    const std::lock_guard<std::mutex> l (table.mutex);

    for (const auto& id : getLibraryFactoryIds())
    {
        std::unique_ptr<NodeFactory> f;

        // These two are built directly; a maker installed under either id is not asked.
        if (id == FactoryIds::container)
            f = std::make_unique<NodeContainerFactory> (n);
        else if (id == FactoryIds::routing)
            f = std::make_unique<routing::Factory> (n);
        else if (auto it = table.makers.find (id.toString()); it != table.makers.end() && it->second)
            f = it->second (n);

        // A maker that gives null or a factory of another id is replaced by an empty one, so the
        // result has the same length and order as the id list.
        if (f == nullptr || f->getId() != id)
            f = std::make_unique<EmptyNodeFactory> (n, id);

        factories.push_back (std::move (f));
    }

    return factories;
}
} // namespace patchgraph
