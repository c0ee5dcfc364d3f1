#pragma once

#include "patchgraph/core/DspNetwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
class NodeComponent;
class NodeDropTarget;

/** The network view as the node editors see it: the network, the node shown as root with its
    component, the drag-and-drop container of connection drags with their overlay, and the
    mode in which clicks mark parameters. Editors find it as their nearest parent of this
    type. Message thread. */
class DspNetworkGraph : public juce::Component,
                        public juce::DragAndDropContainer
{
public:
    /** Keeps the view drawing the feedback of a connection drag while it is active. */
    struct DragOverlay : public juce::Timer
    {
        explicit DragOverlay (DspNetworkGraph& g) : graph (g) {}

        void timerCallback() override { graph.repaint(); }

        DspNetworkGraph& graph;
        bool active = false;
    };

    explicit DspNetworkGraph (DspNetwork* network);
    ~DspNetworkGraph() override;

    DspNetwork* getNetwork() const noexcept { return network.get(); }

    /** The node shown as root: the network's root unless another node was set. */
    NodeBase* getCurrentRootNode() const;

    /** Shows the node as root and builds its component. With undo (while the network records
        steps) the change is one step; the scroll flag asks an enclosing viewport to show it. */
    void setCurrentRootNode (NodeBase* node, bool useUndo, bool scroll);

    juce::Component* getRootComponent() const noexcept { return rootComponent.get(); }

    bool isMarkingParameters() const noexcept { return markingParameters; }
    void setMarkingParameters (bool shouldMark) { markingParameters = shouldMark; }

    DragOverlay& getDragOverlay() noexcept { return dragOverlay; }

    /** Makes the component of the displayed root again and lays it out. */
    void rebuildNodeComponents();

    /** Lays the root component out again for changed node sizes. */
    void resizeNodes();

    /** The node component a header drag took out of its container; the canvas owns it while
        the drag lasts, and a new one (or null) deletes the old. */
    void setDraggedComponent (NodeComponent* c);
    NodeComponent* getDraggedComponent() const noexcept { return draggedComponent.get(); }

    /** Set while a node is dragged with Alt held: the drop copies it. */
    bool copyDragFlag = false;

    /** The container under the dragged node. */
    juce::WeakReference<NodeDropTarget> currentDropTarget;

    void resized() override;

    static DspNetworkGraph* findFor (juce::Component* c);

private:
    class RootChange;

    void showRoot (NodeBase* node);

    juce::WeakReference<DspNetwork> network;
    juce::WeakReference<NodeBase> currentRoot;
    std::unique_ptr<juce::Component> rootComponent;
    std::unique_ptr<NodeComponent> draggedComponent;
    bool markingParameters = false;
    DragOverlay dragOverlay { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DspNetworkGraph)
};
} // namespace patchgraph
