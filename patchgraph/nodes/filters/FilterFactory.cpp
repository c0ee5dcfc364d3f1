/*
 * Fills the node list of the filters namespace when a network constructs the factory: each filter
 * kind is entered twice under the same type id, with 256 voices and with one, and the convolution
 * once as a monophonic entry. Networks reach it through the maker that install registers.
 */
#include "patchgraph/nodes/filters/FilterFactory.h"

#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/filters/ConvolutionNode.h"
#include "patchgraph/nodes/filters/FilterNode.h"

namespace patchgraph::filters
{
namespace
{
template <typename SubType>
using Filter = norvo::MultiChannelFilter<SubType>;
} // namespace

Factory::Factory (DspNetwork* network) : NodeFactory (network)
{
    // The pointer argument only lets the compiler deduce SubType; it is null and never read. A new
    // kind needs one more call below, and its display modes in FilterNode.cpp.
    const auto addKind = [this]<typename SubType> (SubType*) {
        addPolyEntry (nodes::createLibraryNode<InterpretedNode, FilterNodeBase<Filter<SubType>, 256>>, Filter<SubType>::typeId());
        addMonoEntry (nodes::createLibraryNode<InterpretedNode, FilterNodeBase<Filter<SubType>, 1>>, Filter<SubType>::typeId());
    };

    addKind ((norvo::SimpleOnePoleSubType*) nullptr);
    addKind ((norvo::StateVariableFilterSubType*) nullptr);
    addKind ((norvo::StateVariableEqSubType*) nullptr);
    addKind ((norvo::StaticBiquadSubType*) nullptr);
    addKind ((norvo::LadderSubType*) nullptr);
    addKind ((norvo::RingmodFilterSubType*) nullptr);
    addKind ((norvo::MoogFilterSubType*) nullptr);
    addKind ((norvo::PhaseAllpassSubType*) nullptr);
    addKind ((norvo::LinkwitzRiley*) nullptr);

    addMonoEntry (nodes::createLibraryNode<InterpretedNode, convolution>, NodeIds::convolution);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::filters;
}

void Factory::install()
{
    NodeFactory::installMaker (FactoryIds::filters, [] (DspNetwork* n) { return std::make_unique<Factory> (n); });
}
} // namespace patchgraph::filters
