/*
 * Hosts the canvas of one network in a zoomable viewport and passes it the keys that no other
 * component took. The network is held weakly and the canvas is looked up in the viewport on each
 * call, so either may go away while the window stays open.
 */
#include "patchgraph/editor/NetworkEditorWindow.h"

#include "patchgraph/editor/NodeEditors.h"

namespace patchgraph
{
NetworkEditorWindow::NetworkEditorWindow (DspNetwork* n) : network (n)
{
    registerNodeEditors();
    DspNetworkGraph::registerKeyCommands (*this);

    addAndMakeVisible (viewport);

    // Without a network no canvas is made, and keyPressed() then takes no key.
    if (n != nullptr)
        viewport.setContent (std::make_unique<DspNetworkGraph> (n));
}

DspNetworkGraph* NetworkEditorWindow::getGraph() const
{
    return dynamic_cast<DspNetworkGraph*> (viewport.getContentComponent());
}

norvo::MainController* NetworkEditorWindow::getMainControllerForDialogs() const
{
    return network != nullptr ? network->getMainController() : nullptr;
}

void NetworkEditorWindow::resized()
{
    viewport.setBounds (getLocalBounds());
}

bool NetworkEditorWindow::keyPressed (const juce::KeyPress& key)
{
    // Only a key that nothing focused took: one a floating editor left alone stays there.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* graph = getGraph();
    return (focused == nullptr || focused == this) && graph != nullptr && graph->keyPressed (key);
}
} // namespace patchgraph
