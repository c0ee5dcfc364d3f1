#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
class NodeBase;

/** Puts the live displays of the effect, dynamics, math, envelope and voice nodes in the node
    editor table, one maker per node path. Message thread. */
void registerNodeDisplays();

/** The component of a node the displays draw whole (the specs node), else null. */
juce::Component* createDisplayNodeComponent (NodeBase& node);
} // namespace patchgraph
