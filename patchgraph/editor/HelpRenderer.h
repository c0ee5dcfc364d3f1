#pragma once

#include "patchgraph/core/NodeBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph::HelpRenderer
{
/** Draws the node's expanded comment into its help area, beside the node (or below it): a faint
    box in the comment's colour and the comment as markdown, 10 px inside. Nothing for a node
    without a comment, a collapsed comment or an empty area. Message thread. */
void render (juce::Graphics& g, NodeBase& node, juce::Rectangle<float> area, bool below);
} // namespace patchgraph::HelpRenderer
