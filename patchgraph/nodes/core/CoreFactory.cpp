/*
 * Builds the table from which a network creates its "core" nodes. install hands NodeFactory a
 * maker for this namespace; when that maker runs for a network, the Factory constructor enters a
 * creation function for each node id. The ids come from NodeIds, and the node types from the
 * included headers.
 */
#include "patchgraph/nodes/core/CoreFactory.h"

#include "patchgraph/nodes/core/ClockRamp.h"
#include "patchgraph/nodes/core/FilePlayer.h"
#include "patchgraph/nodes/core/FmOscillator.h"
#include "patchgraph/nodes/core/Gain.h"
#include "patchgraph/nodes/core/Granulator.h"
#include "patchgraph/nodes/core/ModulationBridges.h"
#include "patchgraph/nodes/core/Oscillator.h"
#include "patchgraph/nodes/core/Peak.h"
#include "patchgraph/nodes/core/Phasor.h"
#include "patchgraph/nodes/core/Ramp.h"
#include "patchgraph/nodes/core/Recorder.h"
#include "patchgraph/nodes/core/Smoother.h"
#include "patchgraph/nodes/core/StretchPlayer.h"
#include "patchgraph/nodes/core/TableShaper.h"
#include "patchgraph/nodes/core/UtilityNodes.h"

namespace patchgraph::core
{
// Types with two forms are listed with the 256-voice form first and the single-voice form second,
// both under one id. The template argument decides the form: clock_ramp, for one, counts as
// polyphonic when it is above 1.
Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    using nodes::createLibraryNode;

    addMonoEntry (createLibraryNode<InterpretedNode, fix_delay>, NodeIds::fix_delay);
    addMonoEntry (createLibraryNode<InterpretedNode, fm>, NodeIds::fm);
    addMonoEntry (createLibraryNode<InterpretedModNode, table>, NodeIds::table);
    addEntries<InterpretedNode, file_player<256>, file_player<1>> (NodeIds::file_player);
    // stretch_player has no voice-count argument, so the same creation function is passed for both
    // forms.
    addEntries (createLibraryNode<InterpretedNode, stretch_player>, createLibraryNode<InterpretedNode, stretch_player>, NodeIds::stretch_player);
    addMonoEntry (createLibraryNode<InterpretedNode, recorder>, NodeIds::recorder);
    addEntries<InterpretedNode, gain<256>, gain<1>> (NodeIds::gain);
    addEntries<InterpretedNode, smoother<256>, smoother<1>> (NodeIds::smoother);
    addMonoEntry (createLibraryNode<InterpretedNode, faust>, NodeIds::faust);
    addMonoEntry (createLibraryNode<InterpretedModNode, extra_mod>, NodeIds::extra_mod);
    addMonoEntry (createLibraryNode<InterpretedModNode, pitch_mod>, NodeIds::pitch_mod);
    addMonoEntry (createLibraryNode<InterpretedModNode, global_mod>, NodeIds::global_mod);
    addMonoEntry (createLibraryNode<InterpretedModNode, peak>, NodeIds::peak);
    addMonoEntry (createLibraryNode<InterpretedModNode, peak_unscaled>, NodeIds::peak_unscaled);
    addEntries<InterpretedModNode, ramp<256>, ramp<1>> (NodeIds::ramp);
    // The wrapper is InterpretedModNode because the ramp also gives out a modulation value,
    // through its handleModulation.
    addEntries<InterpretedModNode, clock_ramp<256>, clock_ramp<1>> (NodeIds::clock_ramp);
    addMonoEntry (createLibraryNode<InterpretedNode, mono2stereo>, NodeIds::mono2stereo);
    addEntries<InterpretedNode, oscillator<256>, oscillator<1>> (NodeIds::oscillator);
    addEntries<InterpretedNode, phasor<256>, phasor<1>> (NodeIds::phasor);
    addEntries<InterpretedNode, phasor_fm<256>, phasor_fm<1>> (NodeIds::phasor_fm);
    addMonoEntry (createLibraryNode<InterpretedNode, granulator>, NodeIds::granulator);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::core;
}

void Factory::install()
{
    OscillatorDisplayProvider::registerDisplayObject();
    // The id given here is the one getId returns, so the two must change together. The lambda
    // captures nothing and makes a new Factory for each network it is called with.
    NodeFactory::installMaker (FactoryIds::core, [] (DspNetwork* n) { return std::make_unique<Factory> (n); });
}
} // namespace patchgraph::core
