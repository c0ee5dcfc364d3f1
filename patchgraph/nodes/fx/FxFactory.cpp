/*
 * Registers five effects as interpreted nodes, each under its own id, when the factory is
 * constructed for a network. Each entry names a polyphonic type first and a single-voice type
 * second.
 */
#include "patchgraph/nodes/fx/FxFactory.h"

#include "patchgraph/nodes/dynamics/IllegalPoly.h"
#include "patchgraph/nodes/fx/BitCrush.h"
#include "patchgraph/nodes/fx/Haas.h"
#include "patchgraph/nodes/fx/PhaseDelay.h"
#include "patchgraph/nodes/fx/Reverb.h"
#include "patchgraph/nodes/fx/SampleAndHold.h"

namespace patchgraph::fx
{
Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    namespace Ids = FxNodeIds;

    // reverb has no voice count to set, so wrap::illegal_poly fills the polyphonic place.
    addEntries<InterpretedNode, wrap::illegal_poly<reverb>, reverb> (Ids::reverb);
    addEntries<InterpretedNode, sampleandhold<256>, sampleandhold<1>> (Ids::sampleandhold);
    addEntries<InterpretedNode, bitcrush<256>, bitcrush<1>> (Ids::bitcrush);
    addEntries<InterpretedNode, haas<256>, haas<1>> (Ids::haas);
    addEntries<InterpretedNode, phase_delay<256>, phase_delay<1>> (Ids::phase_delay);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::fx;
}
} // namespace patchgraph::fx
