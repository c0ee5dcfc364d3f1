#include "patchgraph/core/containers/NodeContainerFactory.h"

#include "patchgraph/core/containers/BranchNode.h"
#include "patchgraph/core/containers/ChainNode.h"
#include "patchgraph/core/containers/MidiChainNode.h"
#include "patchgraph/core/containers/ModulationChainNode.h"
#include "patchgraph/core/containers/NoMidiChainNode.h"
#include "patchgraph/core/containers/MultiChannelNode.h"
#include "patchgraph/core/containers/SoftBypassNode.h"
#include "patchgraph/core/containers/SplitNode.h"

namespace patchgraph
{
NodeContainerFactory::NodeContainerFactory (DspNetwork* network) : NodeFactory (network)
{
    addMonoEntry (ChainNode::create, "chain");
    addMonoEntry (ModulationChainNode::create, "modchain");
    addMonoEntry (MidiChainNode::create, "midichain");
    addMonoEntry (NoMidiChainNode::create, "no_midi");
    addMonoEntry (SoftBypassNode::create, "soft_bypass");
    addMonoEntry (SplitNode::create, "split");
    addMonoEntry (MultiChannelNode::create, "multi");
    addMonoEntry (BranchNode::create, "branch");
}

juce::Identifier NodeContainerFactory::getId() const
{
    return FactoryIds::container;
}
} // namespace patchgraph
