#include "patchgraph/nodes/control/ControlFactory.h"

#include "patchgraph/nodes/control/ClockNodes.h"
#include "patchgraph/nodes/control/FileAnalyser.h"
#include "patchgraph/nodes/control/MidiNodes.h"
#include "patchgraph/nodes/control/MultiOutputNodes.h"
#include "patchgraph/nodes/control/SmoothedParameter.h"
#include "patchgraph/nodes/control/TimerNode.h"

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
    addEntries<InterpretedModNode, timer<256>, timer<1>> (NodeIds::timer);
    addCableNode<file_analyser> (NodeIds::file_analyser);
    addEntries<InterpretedModNode, smoothed_parameter<256>, smoothed_parameter<1>> (NodeIds::smoothed_parameter);
    addEntries<InterpretedModNode, smoothed_parameter_unscaled<256>, smoothed_parameter_unscaled<1>> (NodeIds::smoothed_parameter_unscaled);
    addCableNode<resetter> (NodeIds::resetter);
    addCableNode<xfader> (NodeIds::xfader);
    addCableNode<xy> (NodeIds::xy);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::control;
}
} // namespace patchgraph::control
