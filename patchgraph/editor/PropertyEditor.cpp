#include "patchgraph/editor/PropertyEditor.h"

#include "patchgraph/editor/EditorHelpers.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

PropertyEditor::PropertyEditor (NodeBase* node, juce::ValueTree data, juce::Array<juce::Identifier> hiddenIds, bool includeNodeProperties)
{
    auto* um = EditorHelpers::getUndoManager (node);
    juce::Array<juce::PropertyComponent*> rows;

    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);

        if (! hiddenIds.contains (id))
            rows.add (new juce::TextPropertyComponent (data.getPropertyAsValue (id, um), id.toString(), 256, false));
    }

    if (includeNodeProperties && node != nullptr)
        for (auto p : node->getValueTree().getChildWithName (Keys::Properties))
            rows.add (new juce::TextPropertyComponent (p.getPropertyAsValue (Keys::Value, um), p[Keys::ID].toString(), 256, false));

    panel.addProperties (rows);
    addAndMakeVisible (panel);
    setSize (width, panel.getTotalContentHeight());
}

void PropertyEditor::resized()
{
    panel.setBounds (getLocalBounds());
}
} // namespace patchgraph
