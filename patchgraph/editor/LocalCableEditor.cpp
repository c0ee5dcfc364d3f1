/*
 * A local cable's name lives in its node's property, and this editor reads it back from there
 * instead of keeping a copy. Button clicks and name answers write to the node or act on the graph;
 * the timer then notices the changed state and refreshes the name list and the buttons. The node
 * is found through the parent components, so the name box can be set up only after the editor has
 * been placed inside a node component.
 */
#include "patchgraph/editor/LocalCableEditor.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeComponent.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph::routing
{
namespace Keys = NetworkKeys;

local_cable_base::editor::editor (local_cable_base* cable, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<local_cable_base> (cable, uiUpdater), dragger (uiUpdater), nameBox ({}, Keys::LocalId),
      newButton ("new", nullptr, *this), showButton ("debug", nullptr, *this)
{
    newButton.setTooltip ("Create new local variable slot");
    showButton.setTooltip ("Show all connected local_cable nodes");

    newButton.onClick = [this] {
        // The question can outlive this editor, so the callback checks a safe pointer before using
        // it.
        juce::Component::SafePointer<editor> safeThis (this);
        NameQuestion::ask (this, "Local variable", "Please enter the name of the local variable", "localVariableId",
                           [safeThis] (const juce::String& answer) {
                               if (safeThis == nullptr || answer.isEmpty())
                                   return;

                               // Only the node's property is written here. The buttons swap on a
                               // later timer tick, when getName() is no longer empty.
                               EditorHelpers::performUserEdit (safeThis->getNodeOfComponent(), [answer] (NodeBase& n, juce::UndoManager*) {
                                   n.setNodeProperty (Keys::LocalId, answer);
                               });
                           });
    };

    showButton.onClick = [this] {
        // The graph is looked up at the click because the editor has no parent yet while its
        // constructor runs.
        auto* graph = findParentComponentOfClass<DspNetworkGraph>();
        auto* network = graph != nullptr ? graph->getNetwork() : nullptr;

        if (network != nullptr)
            LocalCableHelpers::showAllOccurrences (*network, getName());
    };

    addAndMakeVisible (nameBox);
    addAndMakeVisible (newButton);
    addAndMakeVisible (showButton);
    addAndMakeVisible (dragger);
    // Setting the size last lets resized() lay out children that are already added. No parent
    // exists yet, so the name reads as empty and the "new" button starts out visible.
    setSize (128, 66);
}

juce::Component* local_cable_base::editor::createExtraComponent (mothernode* object, norvo::PooledUIUpdater* uiUpdater)
{
    // The cast goes from the mothernode part down to the cable and gives null for an object of
    // another type.
    auto* e = new editor (dynamic_cast<local_cable_base*> (object), uiUpdater);
    e->start();
    return e;
}

NodeBase* local_cable_base::editor::getNodeOfComponent() const
{
    auto* nc = findParentComponentOfClass<NodeComponent>();
    return nc != nullptr ? nc->getNode() : nullptr;
}

juce::String local_cable_base::editor::getName() const
{
    if (auto* n = getNodeOfComponent())
        return n->getShownNodePropertyValue (Keys::LocalId, {}).toString();

    return {};
}

void local_cable_base::editor::resized()
{
    // At 128 × 66, top and side are both 28: the button is 20 × 20 at (4, 4), the name box gets
    // the remaining 100 pixels, and after a gap of 10 the dragger starts at y = 38 with a height
    // of 28. The jmin and jmax calls keep sizes from going negative in a smaller editor.
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (h, 28);
    const auto side = juce::jmin (w, top);
    const juce::Rectangle<int> button (4, 4, juce::jmax (side - 8, 0), juce::jmax (top - 8, 0));

    newButton.setBounds (button);
    showButton.setBounds (button);

    // Both buttons share one place, so exactly one of them may be visible.
    const auto unnamed = getName().isEmpty();
    newButton.setVisible (unnamed);
    showButton.setVisible (! unnamed);

    nameBox.setBounds (side, 0, w - side, top);

    const auto gap = juce::jmin (h - top, 10);
    dragger.setBounds (0, top + gap, w, h - top - gap);
}

void local_cable_base::editor::timerCallback()
{
    auto* n = getNodeOfComponent();

    if (n == nullptr)
        return;

    auto* network = n->getRootNetwork();
    const auto root = network != nullptr ? network->getValueTree() : juce::ValueTree();

    // This waits for the first tick that finds a node, since initModes() needs one.
    if (! nameBox.isInitialised())
    {
        nameBox.initModes (LocalCableHelpers::getListOfLocalVariableNames (root), n);
        return;
    }

    if (tickCount++ >= 10)
    {
        tickCount = 0;
        const auto names = LocalCableHelpers::getListOfLocalVariableNames (root);

        // Refilled only when the count changed; a rename shows through the property binding.
        if (nameBox.getNumItems() != names.size())
        {
            // Clearing the box loses its text, so the name is put back afterwards; without
            // notifications, the refill is not taken for a user's choice.
            const auto current = getName();
            nameBox.clear (juce::dontSendNotification);
            nameBox.addItemList (names, 1);
            nameBox.setText (current, juce::dontSendNotification);
        }
    }

    // This runs on ticks after the box is initialised, so a name set or removed by any route swaps
    // the buttons.
    if (newButton.isVisible() != getName().isEmpty())
        resized();
}

void registerLocalCableEditor()
{
    for (const auto* path : { "routing.local_cable", "routing.local_cable_unscaled" })
    {
        NodeEditorMakers::setEditorMaker (path, [] (const EditorSource& source, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
            return local_cable_base::editor::createExtraComponent (static_cast<mothernode*> (source.object), uiUpdater);
        });
    }
}
} // namespace patchgraph::routing
