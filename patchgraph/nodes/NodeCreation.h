#pragma once

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeFactory.h"
#include "patchgraph/core/NodeEditorMakers.h"

namespace patchgraph::nodes
{
/** The display-buffer slots a node type draws into: its own count, else none. */
template <typename T>
constexpr int numDisplayBuffersOf()
{
    if constexpr (requires { { T::numDisplayBuffers } -> std::convertible_to<int>; })
        return T::numDisplayBuffers;
    else
        return 0;
}

/** A parameter description whose skew puts `centre` at the middle of the control. */
inline ParameterSpec makeParameter (int index, const char* id, double min, double max, double step, float defaultValue, double centre)
{
    ParameterSpec p (id, ParameterRange (min, max, step, ParameterRange::skewForCentre (min, max, centre)));
    p.index = index;
    p.defaultValue = defaultValue;
    return p;
}

/** Adds the description of a parameter whose changes go to the object's member setter. */
template <auto Setter, typename T>
void addParameter (ParameterSpecList& list, T& object, int index, const char* id, const ParameterRange& range, float defaultValue)
{
    ParameterSpec p (id, range);
    p.index = index;
    p.defaultValue = defaultValue;
    p.template setCallback<T, Setter> (object);
    list.add (p);
}

/** A range whose skew puts `centre` at the middle of the control. */
inline ParameterRange centredRange (double min, double max, double step, double centre)
{
    return ParameterRange (min, max, step, ParameterRange::skewForCentre (min, max, centre));
}

/** The slot an object's editor shows: its own one, else the first its node holds for it. */
template <typename T, typename NodeType>
data::pimpl::dynamic_base* findEditorSlot (T& object, NodeType& node)
{
    if constexpr (requires { object.getSlot(); })
        return &object.getSlot();
    else if (auto* holder = node.getOpaqueDataHolder(); holder != nullptr && holder->getNumSlots() > 0)
        return holder->getSlot (0);
    else
        return nullptr;
}

/** Builds a library node of type T in a wrapper node of type NodeType: the object, the
    display-buffer slots it declares (bound to the node's tree, which binds their buffers to
    the object), its parameters and the hook of its in-node editor. */
template <typename NodeType, typename T>
NodeBase* createLibraryNode (DspNetwork* network, juce::ValueTree data)
{
    auto* n = new NodeType (network, data);
    auto& obj = n->getOpaqueNode();
    obj.template create<T>();
    obj.numDataObjects[(size_t) plexo::ExternalData::DataType::DisplayBuffer] = numDisplayBuffersOf<T>();

    // A type that reads one data object of another kind names it.
    if constexpr (requires { { T::slotType } -> std::convertible_to<plexo::ExternalData::DataType>; })
        obj.numDataObjects[(size_t) T::slotType] = 1;

    obj.initialise (n);
    n->createOpaqueDataHolder();
    n->refreshParameters();
    NodeEditorMakers::installEditor (*n, findEditorSlot (*static_cast<T*> (obj.getObjectPtr()), *n));
    return n;
}
/** A namespace of this layer: every id gets its polyphonic entry first, then its monophonic one. */
class LibraryFactory : public NodeFactory
{
protected:
    using NodeFactory::NodeFactory;

    void addEntries (Creator poly, Creator mono, const juce::Identifier& id)
    {
        addPolyEntry (std::move (poly), id);
        addMonoEntry (std::move (mono), id);
    }

    /** The same for library types built into nodes of type NodeType. */
    template <typename NodeType, typename Poly, typename Mono>
    void addEntries (const juce::Identifier& id)
    {
        addEntries (createLibraryNode<NodeType, Poly>, createLibraryNode<NodeType, Mono>, id);
    }
};
} // namespace patchgraph::nodes
