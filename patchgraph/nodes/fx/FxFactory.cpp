#include "patchgraph/nodes/fx/FxFactory.h"

#include "patchgraph/nodes/dynamics/IllegalPoly.h"
#include "patchgraph/nodes/fx/BitCrush.h"
#include "patchgraph/nodes/fx/Haas.h"
#include "patchgraph/nodes/fx/PhaseDelay.h"
#include "patchgraph/nodes/fx/Reverb.h"
#include "patchgraph/nodes/fx/SampleAndHold.h"

namespace patchgraph::fx
{
namespace
{
template <typename T>
NodeBase* create (DspNetwork* network, juce::ValueTree data)
{
    return nodes::createLibraryNode<InterpretedNode, T> (network, data);
}
} // namespace

Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    namespace Ids = FxNodeIds;

    addEntries (create<wrap::illegal_poly<reverb>>, create<reverb>, Ids::reverb);
    addEntries (create<sampleandhold<256>>, create<sampleandhold<1>>, Ids::sampleandhold);
    addEntries (create<bitcrush<256>>, create<bitcrush<1>>, Ids::bitcrush);
    addEntries (create<haas<256>>, create<haas<1>>, Ids::haas);
    addEntries (create<phase_delay<256>>, create<phase_delay<1>>, Ids::phase_delay);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::fx;
}
} // namespace patchgraph::fx
