/*
 * Fills the envelope node list, pairing a 256-voice and a single-voice form under one id wherever
 * both exist, and hooks the factory into network creation.
 */
#include "patchgraph/nodes/envelope/EnvelopeFactory.h"

#include "patchgraph/core/DynamicList.h"
#include "patchgraph/nodes/envelope/Ahdsr.h"
#include "patchgraph/nodes/envelope/SimpleAr.h"
#include "patchgraph/nodes/envelope/VoiceManager.h"

namespace patchgraph::envelope
{
Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    using List = parameter::dynamic_list;
    addEntries<InterpretedModNode, simple_ar<256, List>, simple_ar<1, List>> (NodeIds::simple_ar);
    addEntries<InterpretedModNode, ahdsr<256, List>, ahdsr<1, List>> (NodeIds::ahdsr);
    addMonoEntry (nodes::createLibraryNode<InterpretedNode, voice_manager>, NodeIds::voice_manager);
    addEntries<InterpretedNode, silent_killer<256>, silent_killer<1>> (NodeIds::silent_killer);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::envelope;
}

void Factory::install()
{
    // The display class is registered before the maker, so it is already known when a network
    // builds its first node from this namespace.
    pimpl::simple_ar_base::registerDisplayObject();
    NodeFactory::installMaker (FactoryIds::envelope, [] (DspNetwork* n) { return std::make_unique<Factory> (n); });
}
} // namespace patchgraph::envelope
