/*
 * Centres one combo box, listing the block sizes on offer for the node it is given.
 */
#include "patchgraph/editor/FixBlockXComponent.h"

#include "patchgraph/core/containers/FixedBlockXNode.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
FixBlockXComponent::FixBlockXComponent (NodeBase& node) : comboBox (juce::String (FixedBlockXNode::defaultLength), NetworkKeys::BlockSize)
{
    comboBox.setLookAndFeel (&comboLookAndFeel);
    addAndMakeVisible (comboBox);
    comboBox.initModes (FixedBlockXNode::getOfferedSizes(), &node);
    setSize (148, 32);
}

FixBlockXComponent::~FixBlockXComponent()
{
    // comboLookAndFeel is declared after comboBox and so destroyed before it; the box must let go
    // of it first.
    comboBox.setLookAndFeel (nullptr);
}

void FixBlockXComponent::resized()
{
    comboBox.setBounds ((getWidth() - 128) / 2, (getHeight() - 32) / 2, 128, 32);
}
} // namespace patchgraph
