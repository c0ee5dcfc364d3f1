/*
 * Registers the JUCE-based nodes under their ids, so that a network can create them by name. Where
 * an entry names two types, the first serves polyphonic networks and the second monophonic ones.
 */
#include "patchgraph/nodes/jdsp/JdspFactory.h"

#include "patchgraph/nodes/dynamics/IllegalPoly.h"
#include "patchgraph/nodes/jdsp/JdspNodes.h"

namespace patchgraph::jdsp
{
Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    namespace Ids = JdspNodeIds;

    // The wrapped type takes the polyphonic place, because one chorus state cannot be split into
    // voices.
    addEntries<InterpretedNode, wrap::illegal_poly<jchorus>, jchorus> (Ids::jchorus);
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, jlinkwitzriley>, Ids::jlinkwitzriley);
    addEntries<InterpretedNode, jdelay<256>, jdelay<1>> (Ids::jdelay);
    addEntries<InterpretedNode, jdelay_thiran<256>, jdelay_thiran<1>> (Ids::jdelay_thiran);
    addEntries<InterpretedNode, jdelay_cubic<256>, jdelay_cubic<1>> (Ids::jdelay_cubic);
    addEntries<InterpretedModNode, wrap::illegal_poly<jcompressor>, jcompressor> (Ids::jcompressor);
    addEntries<InterpretedNode, jpanner<256>, jpanner<1>> (Ids::jpanner);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::jdsp;
}
} // namespace patchgraph::jdsp
