#pragma once

#include "patchgraph/core/DspNetwork.h"

#include <juce_data_structures/juce_data_structures.h>

namespace patchgraph::NetworkClipboard
{
/** The prefix of a copied node tree on the clipboard. */
inline const juce::String prefix { "PatchGraph" };

/** "PatchGraph" followed by the memory-block Base64 of the gzip stream of the tree's binary form. */
juce::String toText (const juce::ValueTree& nodeTree);

/** The node tree of a clipboard text; invalid when the text lacks the prefix or does not decode. */
juce::ValueTree fromText (const juce::String& text);

/** Inserts a copy of the node tree with ids free in the network (connections inside the copy
    follow) into the container at the index (-1 appends) and selects it alone. Null when the
    tree is no node tree, no node can be made of it or the container is no container of this
    network. Message thread. */
NodeBase* insertCopy (DspNetwork& network, NodeBase* container, const juce::ValueTree& nodeTree, int index);
} // namespace patchgraph::NetworkClipboard
