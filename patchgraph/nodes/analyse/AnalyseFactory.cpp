/*
 * Fills the analyse namespace with three monophonic ring-buffer analysers and the specs node, and
 * registers what they need to be built.
 */
#include "patchgraph/nodes/analyse/AnalyseFactory.h"

#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "patchgraph/nodes/analyse/SpecNode.h"

namespace patchgraph::analyse
{
Factory::Factory (DspNetwork* network) : NodeFactory (network)
{
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, analyse_base<Helpers::FFT>>, NodeIds::fft);
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, analyse_base<Helpers::Oscilloscope>>, NodeIds::oscilloscope);
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, analyse_base<Helpers::GonioMeter>>, NodeIds::goniometer);
    // One creator serves both entries, so specs is the one id here with a polyphonic form as well.
    addPolyEntry (SpecNode::createNode, NodeIds::specs);
    addMonoEntry (SpecNode::createNode, NodeIds::specs);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::analyse;
}

void Factory::install()
{
    // The analysers just request a class index from their buffer, so the classes behind 3001 to
    // 3003 must be registered for it to build them.
    Helpers::registerPropertyObjects();
    NodeFactory::installMaker (FactoryIds::analyse, [] (DspNetwork* n) { return std::make_unique<Factory> (n); });
}
} // namespace patchgraph::analyse
