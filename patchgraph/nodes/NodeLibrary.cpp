/*
 * Registers the factories of nine node namespaces in one call: five through their own install(),
 * four by handing NodeFactory a maker directly.
 */
#include "patchgraph/nodes/NodeLibrary.h"

#include "patchgraph/nodes/analyse/AnalyseFactory.h"
#include "patchgraph/nodes/control/ControlFactory.h"
#include "patchgraph/nodes/core/CoreFactory.h"
#include "patchgraph/nodes/dynamics/DynamicsFactory.h"
#include "patchgraph/nodes/envelope/EnvelopeFactory.h"
#include "patchgraph/nodes/filters/FilterFactory.h"
#include "patchgraph/nodes/fx/FxFactory.h"
#include "patchgraph/nodes/jdsp/JdspFactory.h"
#include "patchgraph/nodes/math/MathFactory.h"

namespace patchgraph::nodes
{
void installFactories()
{
    // Going through install() matters where it does more than set a maker: the analyse one also
    // registers the property objects its ring buffers need.
    filters::Factory::install();
    analyse::Factory::install();
    math::Factory::install();
    core::Factory::install();
    envelope::Factory::install();
    // The maker gets the network as an argument and captures nothing, so each call builds a
    // separate factory tied to that network.
    NodeFactory::installMaker (FactoryIds::dynamics, [] (DspNetwork* n) { return std::make_unique<dynamics::Factory> (n); });
    NodeFactory::installMaker (FactoryIds::fx, [] (DspNetwork* n) { return std::make_unique<fx::Factory> (n); });
    NodeFactory::installMaker (FactoryIds::control, [] (DspNetwork* n) { return std::make_unique<control::Factory> (n); });
    NodeFactory::installMaker (FactoryIds::jdsp, [] (DspNetwork* n) { return std::make_unique<jdsp::Factory> (n); });
}
} // namespace patchgraph::nodes
