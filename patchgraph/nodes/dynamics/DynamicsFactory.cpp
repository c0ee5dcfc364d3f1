/*
 * Registers the five dynamics nodes under their ids, each with a polyphonic type and a monophonic
 * one.
 */
#include "patchgraph/nodes/dynamics/DynamicsFactory.h"

#include "patchgraph/nodes/dynamics/DynamicsWrapper.h"
#include "patchgraph/nodes/dynamics/EnvelopeFollower.h"
#include "patchgraph/nodes/dynamics/IllegalPoly.h"
#include "patchgraph/nodes/dynamics/UpDownComp.h"

namespace patchgraph::dynamics
{
Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    namespace Ids = DynamicsNodeIds;

    // These four keep one state for the whole signal, so their polyphonic entry is the wrapper
    // whose prepare raises an error.
    addEntries<InterpretedModNode, wrap::illegal_poly<gate>, gate> (Ids::gate);
    addEntries<InterpretedModNode, wrap::illegal_poly<comp>, comp> (Ids::comp);
    addEntries<InterpretedModNode, wrap::illegal_poly<limiter>, limiter> (Ids::limiter);
    addEntries<InterpretedModNode, wrap::illegal_poly<updown_comp>, updown_comp> (Ids::updown_comp);
    // The follower can hold a state per voice, so both of its entries process audio.
    addEntries<InterpretedModNode, envelope_follower<256>, envelope_follower<1>> (Ids::envelope_follower);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::dynamics;
}
} // namespace patchgraph::dynamics
