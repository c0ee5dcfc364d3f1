#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace patchgraph
{
class TreeRelay;

/** The bypass source of every node whose bypass a connection in the network's tree drives, by
    node id, as NodeBase::getDynamicBypassSource gives it: found in one walk of the tree instead
    of one walk per node. With a relay, the walk reads the relay's copy of the tree, as the views
    do (see TreeRelay). */
std::map<juce::String, juce::String> collectDynamicBypassSources (const juce::ValueTree& networkTree, const TreeRelay* relay = nullptr);
} // namespace patchgraph
