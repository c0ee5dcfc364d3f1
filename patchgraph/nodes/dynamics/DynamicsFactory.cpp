#include "patchgraph/nodes/dynamics/DynamicsFactory.h"

#include "patchgraph/nodes/dynamics/DynamicsWrapper.h"
#include "patchgraph/nodes/dynamics/EnvelopeFollower.h"
#include "patchgraph/nodes/dynamics/IllegalPoly.h"
#include "patchgraph/nodes/dynamics/UpDownComp.h"

namespace patchgraph::dynamics
{
namespace
{
template <typename T>
NodeBase* createMod (DspNetwork* network, juce::ValueTree data)
{
    return nodes::createLibraryNode<InterpretedModNode, T> (network, data);
}
} // namespace

Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    namespace Ids = DynamicsNodeIds;

    addEntries (createMod<wrap::illegal_poly<gate>>, createMod<gate>, Ids::gate);
    addEntries (createMod<wrap::illegal_poly<comp>>, createMod<comp>, Ids::comp);
    addEntries (createMod<wrap::illegal_poly<limiter>>, createMod<limiter>, Ids::limiter);
    addEntries (createMod<wrap::illegal_poly<updown_comp>>, createMod<updown_comp>, Ids::updown_comp);
    addEntries (createMod<envelope_follower<256>>, createMod<envelope_follower<1>>, Ids::envelope_follower);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::dynamics;
}
} // namespace patchgraph::dynamics
