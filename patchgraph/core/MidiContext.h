#pragma once

namespace patchgraph
{
class NodeBase;

/** True when events reach the node: inside a "midichain" container or anywhere in a polyphonic
    network, and never below a "no_midi" container, which wins over both. Message thread (it
    walks the node's parents). */
bool isInsideMidiContext (const NodeBase& node);

/** Raises the error "Can't find suitable parent node" for a node that events cannot reach;
    does nothing for null. */
void checkInsideMidiChain (const NodeBase* node);
} // namespace patchgraph
