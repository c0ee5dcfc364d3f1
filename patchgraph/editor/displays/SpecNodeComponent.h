#pragma once

#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/nodes/analyse/SpecNode.h"

namespace patchgraph::analyse
{
/** The specs node's body: the specs, MIDI, voices and peaks of its place in the network as
    labelled text, read from the node on every paint. Message thread. */
class SpecNodeComponent : public NodeComponent
{
public:
    explicit SpecNodeComponent (SpecNode* specNode) : NodeComponent (specNode) {}

    void paint (juce::Graphics& g) override;

    /** The box the text sits in, below the header. */
    juce::Rectangle<int> getTextBox() const;

    /** The labels and values in their two styles. */
    juce::AttributedString createText() const;
};
} // namespace patchgraph::analyse
