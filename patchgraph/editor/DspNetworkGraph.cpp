#include "patchgraph/editor/DspNetworkGraph.h"

#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/NodeComponent.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
class DspNetworkGraph::RootChange : public juce::UndoableAction
{
public:
    RootChange (DspNetworkGraph& g, NodeBase* oldRoot, NodeBase* newRoot) : graph (&g), before (oldRoot), after (newRoot) {}

    bool perform() override { return apply (after); }
    bool undo() override { return apply (before); }

private:
    bool apply (const juce::WeakReference<NodeBase>& n)
    {
        if (graph == nullptr)
            return false;

        graph->showRoot (n.get());
        return true;
    }

    juce::WeakReference<DspNetworkGraph> graph;
    juce::WeakReference<NodeBase> before, after;
};

DspNetworkGraph::DspNetworkGraph (DspNetwork* n) : network (n)
{
    if (n != nullptr)
        showRoot (n->getRootNode());
}

DspNetworkGraph::~DspNetworkGraph()
{
    dragOverlay.stopTimer();
    draggedComponent = nullptr;
    rootComponent = nullptr;
    masterReference.clear();
}

NodeBase* DspNetworkGraph::getCurrentRootNode() const
{
    if (auto* n = currentRoot.get())
        return n;

    return network != nullptr ? network->getRootNode() : nullptr;
}

void DspNetworkGraph::setCurrentRootNode (NodeBase* node, bool useUndo, bool scroll)
{
    auto* um = (useUndo && network != nullptr) ? network->getUndoManager() : nullptr;

    if (um != nullptr)
        um->perform (new RootChange (*this, getCurrentRootNode(), node));
    else
        showRoot (node);

    if (scroll && rootComponent != nullptr)
        if (auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>())
            viewport->zoomToFitContent();
}

void DspNetworkGraph::showRoot (NodeBase* node)
{
    currentRoot = node;
    rootComponent.reset (node != nullptr ? node->createEditorComponent() : nullptr);

    if (rootComponent != nullptr)
    {
        addAndMakeVisible (*rootComponent);
        resized();
    }

    repaint();
}

void DspNetworkGraph::rebuildNodeComponents()
{
    showRoot (getCurrentRootNode());
}

void DspNetworkGraph::resizeNodes()
{
    resized();
}

void DspNetworkGraph::setDraggedComponent (NodeComponent* c)
{
    if (c != nullptr && c->getParentComponent() != this)
        addAndMakeVisible (c);

    if (draggedComponent.get() != c)
        draggedComponent.reset (c);
}

void DspNetworkGraph::resized()
{
    if (rootComponent == nullptr)
        return;

    if (auto* n = getCurrentRootNode())
        rootComponent->setBounds (n->getBoundsInCanvas ({}));
}

DspNetworkGraph* DspNetworkGraph::findFor (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* g = dynamic_cast<DspNetworkGraph*> (c))
            return g;

    return nullptr;
}
} // namespace patchgraph
