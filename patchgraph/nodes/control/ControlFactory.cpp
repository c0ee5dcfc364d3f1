/*
 * Fills the node lists of the "control" namespace while a network's factory is being constructed:
 * the combiners first, then one call for each node type, in the order written. addCableNode and
 * addMonoEntry take a single creator for a type, while addEntries takes a 256-voice and a
 * single-voice type for one id. The ids come from ControlNodeIds.h, so a new node needs a constant
 * there and a call here.
 */
#include "patchgraph/nodes/control/ControlFactory.h"

#include "patchgraph/nodes/control/ClockNodes.h"
#include "patchgraph/nodes/control/CloneNodes.h"
#include "patchgraph/nodes/control/DataNodes.h"
#include "patchgraph/nodes/control/FileAnalyser.h"
#include "patchgraph/nodes/control/MidiNodes.h"
#include "patchgraph/nodes/control/MultiOutputNodes.h"
#include "patchgraph/nodes/control/SmoothedParameter.h"
#include "patchgraph/nodes/control/TimerNode.h"
#include "patchgraph/nodes/control/ValueNodes.h"

namespace patchgraph::control
{
// Defined here and not in the header, which is enough because the constructor below is its only
// user.
template <typename T>
void Factory::addCableNode (const juce::Identifier& id)
{
    addMonoEntry (createCableNode<T>, id);
}

Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    addCombinerNodes();
    addCableNode<pack_resizer> (NodeIds::pack_resizer);
    // Each width is a type of its own, so the template argument and the number in the id have to
    // match in each of these lines.
    addCableNode<pack_writer<2>> (NodeIds::pack2_writer);
    addCableNode<pack_writer<3>> (NodeIds::pack3_writer);
    addCableNode<pack_writer<4>> (NodeIds::pack4_writer);
    addCableNode<pack_writer<5>> (NodeIds::pack5_writer);
    addCableNode<pack_writer<6>> (NodeIds::pack6_writer);
    addCableNode<pack_writer<7>> (NodeIds::pack7_writer);
    addCableNode<pack_writer<8>> (NodeIds::pack8_writer);
    addCableNode<sliderbank> (NodeIds::sliderbank);
    addCableNode<cable_pack> (NodeIds::cable_pack);
    addCableNode<cable_table> (NodeIds::cable_table);
    addCableNode<normaliser> (NodeIds::normaliser);
    addCableNode<unscaler> (NodeIds::unscaler);
    addCableNode<locked_mod> (NodeIds::locked_mod);
    addCableNode<locked_mod_unscaled> (NodeIds::locked_mod_unscaled);
    addCableNode<random> (NodeIds::random);
    addCableNode<input_toggle> (NodeIds::input_toggle);
    addCableNode<converter> (NodeIds::converter);
    addCableNode<clone_forward> (NodeIds::clone_forward);
    addCableNode<clone_cable> (NodeIds::clone_cable);
    addCableNode<clone_pack> (NodeIds::clone_pack);
    addCableNode<xfader> (NodeIds::xfader);
    addCableNode<xy> (NodeIds::xy);
    addCableNode<resetter> (NodeIds::resetter);
    // The 256-voice type comes first and the single-voice type second, the same order as poly and
    // mono in addCombinerNodes.
    addEntries<InterpretedModNode, smoothed_parameter<256>, smoothed_parameter<1>> (NodeIds::smoothed_parameter);
    addEntries<InterpretedModNode, smoothed_parameter_unscaled<256>, smoothed_parameter_unscaled<1>> (NodeIds::smoothed_parameter_unscaled);
    // Built with createLibraryNode directly and not through createCableNode, so no setOutputEntry
    // call is made for this node.
    addMonoEntry (nodes::createLibraryNode<InterpretedModNode, midi>, NodeIds::midi);
    addEntries<InterpretedModNode, timer<256, plexo_timer>, timer<1, plexo_timer>> (NodeIds::timer);
    addCableNode<midi_cc> (NodeIds::midi_cc);
    addCableNode<voice_bang> (NodeIds::voice_bang);
    addCableNode<file_analyser> (NodeIds::file_analyser);
    addEntries<InterpretedModNode, tempo_sync<256>, tempo_sync<1>> (NodeIds::tempo_sync);
    addEntries<InterpretedModNode, transport<256>, transport<1>> (NodeIds::transport);
    addEntries<InterpretedModNode, ppq<256>, ppq<1>> (NodeIds::ppq);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::control;
}
} // namespace patchgraph::control
