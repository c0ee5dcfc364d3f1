#include "patchgraph/nodes/core/CoreFactory.h"

#include "patchgraph/nodes/core/FmOscillator.h"
#include "patchgraph/nodes/core/Gain.h"
#include "patchgraph/nodes/core/Oscillator.h"
#include "patchgraph/nodes/core/Peak.h"
#include "patchgraph/nodes/core/Phasor.h"
#include "patchgraph/nodes/core/Ramp.h"
#include "patchgraph/nodes/core/Smoother.h"
#include "patchgraph/nodes/core/UtilityNodes.h"

namespace patchgraph::core
{
Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    using nodes::createLibraryNode;

    addMonoEntry (createLibraryNode<InterpretedNode, fix_delay>, NodeIds::fix_delay);
    addMonoEntry (createLibraryNode<InterpretedNode, fm>, NodeIds::fm);
    addEntries<InterpretedNode, gain<256>, gain<1>> (NodeIds::gain);
    addEntries<InterpretedNode, smoother<256>, smoother<1>> (NodeIds::smoother);
    addMonoEntry (createLibraryNode<InterpretedNode, faust>, NodeIds::faust);
    addMonoEntry (createLibraryNode<InterpretedModNode, peak>, NodeIds::peak);
    addMonoEntry (createLibraryNode<InterpretedModNode, peak_unscaled>, NodeIds::peak_unscaled);
    addEntries<InterpretedModNode, ramp<256>, ramp<1>> (NodeIds::ramp);
    addMonoEntry (createLibraryNode<InterpretedNode, mono2stereo>, NodeIds::mono2stereo);
    addEntries<InterpretedNode, oscillator<256>, oscillator<1>> (NodeIds::oscillator);
    addEntries<InterpretedNode, phasor<256>, phasor<1>> (NodeIds::phasor);
    addEntries<InterpretedNode, phasor_fm<256>, phasor_fm<1>> (NodeIds::phasor_fm);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::core;
}

void Factory::install()
{
    OscillatorDisplayProvider::registerDisplayObject();
    NodeFactory::installMaker (FactoryIds::core, [] (DspNetwork* n) { return std::make_unique<Factory> (n); });
}
} // namespace patchgraph::core
