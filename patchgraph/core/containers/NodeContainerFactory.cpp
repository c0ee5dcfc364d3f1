/*
 * Pairs the create functions of the container nodes with the ids they go by. The constructor hands
 * the pairs to addMonoEntry one after another and builds no node itself. Ids of numbered families
 * come from three small helpers, so that a family keeps one spelling; the others are written out
 * or, for the clone container, taken from a shared constant.
 */
#include "patchgraph/core/containers/NodeContainerFactory.h"

#include "patchgraph/core/containers/BranchNode.h"
#include "patchgraph/core/containers/ChainNode.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/containers/DynamicBlockSizeNode.h"
#include "patchgraph/core/containers/FixedBlockNode.h"
#include "patchgraph/core/containers/FixedBlockXNode.h"
#include "patchgraph/core/containers/MidiChainNode.h"
#include "patchgraph/core/containers/ModulationChainNode.h"
#include "patchgraph/core/containers/NoMidiChainNode.h"
#include "patchgraph/core/containers/OfflineChainNode.h"
#include "patchgraph/core/containers/OversampleNode.h"
#include "patchgraph/core/containers/MultiChannelNode.h"
#include "patchgraph/core/containers/RepitchNode.h"
#include "patchgraph/core/containers/SidechainNode.h"
#include "patchgraph/core/containers/SingleSampleBlock.h"
#include "patchgraph/core/containers/SoftBypassNode.h"
#include "patchgraph/core/containers/SplitNode.h"

namespace patchgraph
{
namespace
{
// The size goes in the middle: 64 gives "fix64_block".
juce::Identifier fixedBlockId (int size)
{
    return "fix" + juce::String (size) + "_block";
}

// 2 gives "frame2_block".
juce::Identifier frameId (int numChannels)
{
    return "frame" + juce::String (numChannels) + "_block";
}

// 8 gives "oversample8x".
juce::Identifier oversampleId (int factor)
{
    return "oversample" + juce::String (factor) + "x";
}
} // namespace

NodeContainerFactory::NodeContainerFactory (DspNetwork* network) : NodeFactory (network)
{
    addMonoEntry (ChainNode::create, "chain");
    addMonoEntry (SplitNode::create, "split");
    addMonoEntry (MultiChannelNode::create, "multi");
    addMonoEntry (ModulationChainNode::create, "modchain");
    addMonoEntry (MidiChainNode::create, "midichain");
    addMonoEntry (SingleSampleBlock<1>::create, frameId (1));
    addMonoEntry (SingleSampleBlock<2>::create, frameId (2));
    addMonoEntry (SingleSampleBlockX::create, "framex_block");
    // The number stands twice, as template argument and in the id, and the compiler does not
    // compare them: OversampleNode<4> under oversampleId (8) would build and run at 4x as
    // "oversample8x". A new factor also needs its own instantiation in OversampleNode.cpp, or it
    // will not link.
    addMonoEntry (OversampleNode<2>::create, oversampleId (2));
    addMonoEntry (OversampleNode<4>::create, oversampleId (4));
    addMonoEntry (OversampleNode<8>::create, oversampleId (8));
    addMonoEntry (OversampleNode<16>::create, oversampleId (16));
    // -1 selects the form that takes its factor from a parameter, so the id carries no number.
    addMonoEntry (OversampleNode<-1>::create, "oversample");
    addMonoEntry (FixedBlockNode<8>::create, fixedBlockId (8));
    addMonoEntry (FixedBlockNode<16>::create, fixedBlockId (16));
    addMonoEntry (FixedBlockNode<32>::create, fixedBlockId (32));
    addMonoEntry (FixedBlockNode<64>::create, fixedBlockId (64));
    addMonoEntry (FixedBlockNode<128>::create, fixedBlockId (128));
    addMonoEntry (FixedBlockNode<256>::create, fixedBlockId (256));
    addMonoEntry (FixedBlockXNode::create, "fix_blockx");
    addMonoEntry (DynamicBlockSizeNode::create, "dynamic_blocksize");
    addMonoEntry (OfflineChainNode::create, "offline");
    addMonoEntry (RepitchNode::create, "repitch");
    // The constant keeps this entry in step with other code that asks for the clone container by
    // id.
    addMonoEntry (CloneNode::create, cloneId);
    addMonoEntry (NoMidiChainNode::create, "no_midi");
    addMonoEntry (SoftBypassNode::create, "soft_bypass");
    addMonoEntry (SidechainNode::create, "sidechain");
    addMonoEntry (BranchNode::create, "branch");
}

juce::Identifier NodeContainerFactory::getId() const
{
    return FactoryIds::container;
}
} // namespace patchgraph
