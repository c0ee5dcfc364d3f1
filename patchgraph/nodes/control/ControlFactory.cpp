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
template <typename T>
void Factory::addCableNode (const juce::Identifier& id)
{
    addMonoEntry (createCableNode<T>, id);
}

Factory::Factory (DspNetwork* network) : LibraryFactory (network)
{
    addCombinerNodes();
    addEntries<InterpretedModNode, tempo_sync<256>, tempo_sync<1>> (NodeIds::tempo_sync);
    addEntries<InterpretedModNode, transport<256>, transport<1>> (NodeIds::transport);
    addEntries<InterpretedModNode, ppq<256>, ppq<1>> (NodeIds::ppq);
    addCableNode<voice_bang> (NodeIds::voice_bang);
    addCableNode<midi_cc> (NodeIds::midi_cc);
    addMonoEntry (nodes::createLibraryNode<InterpretedModNode, midi>, NodeIds::midi);
    addEntries<InterpretedModNode, timer<256, plexo_timer>, timer<1, plexo_timer>> (NodeIds::timer);
    addCableNode<file_analyser> (NodeIds::file_analyser);
    addEntries<InterpretedModNode, smoothed_parameter<256>, smoothed_parameter<1>> (NodeIds::smoothed_parameter);
    addEntries<InterpretedModNode, smoothed_parameter_unscaled<256>, smoothed_parameter_unscaled<1>> (NodeIds::smoothed_parameter_unscaled);
    addCableNode<resetter> (NodeIds::resetter);
    addCableNode<xfader> (NodeIds::xfader);
    addCableNode<xy> (NodeIds::xy);
    addCableNode<clone_pack> (NodeIds::clone_pack);
    addCableNode<clone_cable> (NodeIds::clone_cable);
    addCableNode<clone_forward> (NodeIds::clone_forward);
    addCableNode<converter> (NodeIds::converter);
    addCableNode<input_toggle> (NodeIds::input_toggle);
    addCableNode<random> (NodeIds::random);
    addCableNode<unscaler> (NodeIds::unscaler);
    addCableNode<normaliser> (NodeIds::normaliser);
    addCableNode<locked_mod> (NodeIds::locked_mod);
    addCableNode<locked_mod_unscaled> (NodeIds::locked_mod_unscaled);
    addCableNode<cable_table> (NodeIds::cable_table);
    addCableNode<cable_pack> (NodeIds::cable_pack);
    addCableNode<sliderbank> (NodeIds::sliderbank);
    addCableNode<pack_writer<2>> (NodeIds::pack2_writer);
    addCableNode<pack_writer<3>> (NodeIds::pack3_writer);
    addCableNode<pack_writer<4>> (NodeIds::pack4_writer);
    addCableNode<pack_writer<5>> (NodeIds::pack5_writer);
    addCableNode<pack_writer<6>> (NodeIds::pack6_writer);
    addCableNode<pack_writer<7>> (NodeIds::pack7_writer);
    addCableNode<pack_writer<8>> (NodeIds::pack8_writer);
    addCableNode<pack_resizer> (NodeIds::pack_resizer);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::control;
}
} // namespace patchgraph::control
