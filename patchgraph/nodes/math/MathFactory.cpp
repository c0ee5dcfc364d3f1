/*
 * Registers the math nodes with a network's factory and makes that factory available under the
 * math id. The constructor adds the operators through addOperator, then the remaining nodes one by
 * one, and sorts last. install registers a maker that builds a new Factory for the network it is
 * given.
 */
#include "patchgraph/nodes/math/MathFactory.h"

#include "patchgraph/nodes/math/LookupNodes.h"
#include "patchgraph/nodes/math/MapNode.h"
#include "patchgraph/nodes/math/NeuralNode.h"
#include "patchgraph/nodes/math/OpNode.h"

namespace patchgraph::math
{
template <typename Op>
void Factory::addOperator()
{
    // An operation without a polyphonic form, such as abs, gets just the one-voice node; add gets
    // the 256-voice and the one-voice type under one id.
    if constexpr (Op::hasPolyForm)
        addEntries<InterpretedNode, OpNode<Op, 256>, OpNode<Op, 1>> (Op::getId());
    else
        addMonoEntry (nodes::createLibraryNode<InterpretedNode, OpNode<Op, 1>>, Op::getId());
}

Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    using namespace Operations;

    addOperator<add>();
    addOperator<sub>();
    addOperator<mul>();
    addOperator<div>();
    addOperator<Operations::fmod>();
    addOperator<intensity>();
    addOperator<Operations::pow>();
    addOperator<Operations::sqrt>();
    addOperator<square>();
    addOperator<clip>();
    addOperator<Operations::tanh>();
    addOperator<Operations::abs>();
    addOperator<inv>();
    addOperator<mod_inv>();
    addOperator<rect>();
    addOperator<mod2sig>();
    addOperator<sig2mod>();
    addOperator<pi>();
    addOperator<Operations::sin>();
    addOperator<clear>();
    addOperator<fill1>();

    addMonoEntry (nodes::createLibraryNode<InterpretedNode, map>, NodeIds::map);
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, table>, NodeIds::table);
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, pack>, NodeIds::pack);
    addEntries (NeuralNode<256>::create, NeuralNode<1>::create, NodeIds::neural);

    // Sorts what has been added so far, so new entries belong above this call.
    sortEntriesNaturally();
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::math;
}

void Factory::install()
{
    NodeFactory::installMaker (FactoryIds::math, [] (DspNetwork* n) { return std::make_unique<Factory> (n); });
}
} // namespace patchgraph::math
