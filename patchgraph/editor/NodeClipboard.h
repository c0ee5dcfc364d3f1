#pragma once

#include "patchgraph/core/DspNetwork.h"

#include <juce_data_structures/juce_data_structures.h>

namespace patchgraph::NodeClipboard
{
/** The prefix of network clipboard text; the rest is memory-block Base64 of the gzip stream
    of the tree's binary form. */
inline constexpr const char* prefix = "PatchGraph";

/** A "Node" tree, or a "Nodes" tree holding several, as network clipboard text. */
juce::String toText (const juce::ValueTree& nodes);

/** The tree of network clipboard text; an invalid tree for any other text, a bad stream or a
    tree that holds no node. */
juce::ValueTree fromText (const juce::String& text);

/** The nodes' trees ("Node" for one, "Nodes" for several) on the system clipboard; false
    without a live node. Message thread. */
bool copy (const juce::Array<juce::WeakReference<NodeBase>>& nodes);

/** The nodes of the clipboard tree, copied with ids that are free in the network and their
    connections rewritten, inserted into the container from the index (-1: at the end) as one
    undo step (or, without a new step, as part of the caller's step), and selected. Returns the
    new nodes; none when the tree holds none or the container is gone. Message thread. */
juce::Array<juce::WeakReference<NodeBase>> insert (const juce::ValueTree& nodes, NodeBase* container, int index, bool newUndoStep = true);

/** insert() with the system clipboard's text. */
juce::Array<juce::WeakReference<NodeBase>> paste (NodeBase* container, int index);
} // namespace patchgraph::NodeClipboard
