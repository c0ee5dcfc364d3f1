#pragma once

#include "patchgraph/core/NodeBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** A plain panel of the properties of a tree, one text row each, without the hidden ones; with
    the node's own properties it also lists the children of the node's "Properties". Edits
    are written with the network's undo manager. Its constructor sets its size. Message
    thread. */
class PropertyEditor : public juce::Component
{
public:
    PropertyEditor (NodeBase* node, juce::ValueTree data, juce::Array<juce::Identifier> hiddenIds, bool includeNodeProperties);

    void resized() override;

    juce::PropertyPanel& getPanel() noexcept { return panel; }

    static constexpr int width = 300;

private:
    juce::PropertyPanel panel;
};
} // namespace patchgraph
