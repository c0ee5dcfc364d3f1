#pragma once

#include "patchgraph/core/DspNetwork.h"
#include "ui/toolkit/widgets/MouseSideButtons.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace norvo
{
class ZoomableViewport;
}

namespace patchgraph
{
class NodeComponent;
class NodeDropTarget;
class Parameter;

/** The editor canvas of one network: the component of the displayed root (which lays out every
    nested node component), a breadcrumb bar with the root history's undo buttons above a nested
    root, and the cables drawn over the nodes. It follows the network's tree, errors and
    selection, sizes itself to its root and always sits in a ZoomableViewport. Editors find it
    as their nearest parent of this type. Message thread. */
class DspNetworkGraph : public juce::Component,
                        public juce::AsyncUpdater,
                        public juce::DragAndDropContainer,
                        public DspNetwork::SelectionListener,
                        public HelpManager::Listener
{
public:
    /** Fades the canvas around the knobs in while a modulation drag lasts, and out after it. */
    struct DragOverlay : public juce::Timer
    {
        explicit DragOverlay (DspNetworkGraph& g) : graph (g) {}

        void setEnabled (bool shouldBeEnabled);
        void timerCallback() override;

        DspNetworkGraph& graph;
        bool enabled = false;
        float alpha = 0.0f;
    };

    /** The undo and redo buttons of the displayed-root history; the mouse's back and forward
        buttons anywhere over the canvas click them. */
    class RootUndoButtons : public juce::Component,
                            public norvo::PathFactory,
                            public juce::Button::Listener,
                            public norvo::MouseSideButtons::Listener
    {
    public:
        explicit RootUndoButtons (DspNetworkGraph& owner);
        ~RootUndoButtons() override;

        void resized() override;
        juce::Path createPath (const juce::String& name) override;
        void buttonClicked (juce::Button* b) override;
        void sideButtonPressed (juce::Component& under, bool forward) override;

        DspNetworkGraph& graph;
        norvo::NorvoShapeButton undoButton, redoButton;

    private:
        // Enabled as the history can go each way, with the step's name as tooltip.
        void refreshButtons();
    };

    /** One step of the path from the displayed root up to the network's root; a click shows its
        node as root. */
    class BreadcrumbButton : public juce::Component,
                             public juce::SettableTooltipClient
    {
    public:
        BreadcrumbButton (NodeBase* node, bool isCurrentRoot);

        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        NodeBase* getNode() const noexcept { return node.get(); }

    private:
        juce::Path icon, arrow;
        bool isCurrentRoot;
        NodeComponentFactory factory;
        // Counted: a script's variable may be the node's only other hold once its network went,
        // and the script lets go of it on its own thread while the button paints.
        NodeBase::Ptr node;
        juce::Font font;
    };

    /** The editor commands of the canvas's keys. Each returns whether it handled the command. */
    struct Actions
    {
        /** A click into a container says the mouse is over the canvas, whatever the pointer's
            last known place. */
        static bool openNodeCreationPopup (DspNetworkGraph& g, bool clickedIntoCanvas = false);
        static bool toggleFoldSelection (DspNetwork& n);
        static void addBookmark (DspNetworkGraph& g);
        /** Stores the selection's ids under the name: replaces the bookmark of that name, else
            appends one. */
        static void storeBookmark (DspNetwork& n, const juce::String& name);
        // Under the script lock (see DspNetwork::performUserEdit).
        static void writeBookmark (DspNetwork& n, const juce::String& name, const juce::String& value);
        static void zoomFit (DspNetworkGraph& g);
        static void foldUnselectedNodes (DspNetworkGraph& g);
        static void zoomToSelection (DspNetworkGraph& g);
        static bool editProperties (DspNetworkGraph& g);
        static bool zoomIn (DspNetworkGraph& g);
        static bool zoomOut (DspNetworkGraph& g);
        static bool toggleBypassSelection (DspNetwork& n);
        static bool copySelection (DspNetworkGraph& g);
        /** Copies the selected nodes with new ids and inserts each copy after its original. */
        static bool duplicateSelection (DspNetworkGraph& g);
        static bool deleteSelection (DspNetwork& n);
        static bool selectWithArrowKey (DspNetworkGraph& g, const juce::KeyPress& k);
        static void selectAndReveal (DspNetworkGraph& g, juce::WeakReference<NodeBase> node);
        static bool isUnfoldedUpToRoot (const NodeBase* node);

        /** Zooms the viewport onto the area (canvas coordinates) grown by the margin. */
        static void zoomToArea (DspNetworkGraph& g, juce::Rectangle<int> area, int margin);
    };

    /** The key commands a window that holds the canvas offers, with their default keys. */
    struct CommandIds
    {
        static const juce::Identifier deselectAll, duplicate, newNode, fold, addBookmark, zoomIn, zoomOut, zoomFit, zoomReset,
            editProperty, toggleBypass, toggleCables;
    };

    /** Registers the twelve commands with their default keys in the window's key mappings. */
    static void registerKeyCommands (norvo::TopLevelWindowWithKeyMappings& window);

    explicit DspNetworkGraph (DspNetwork* network);
    ~DspNetworkGraph() override;

    DspNetwork* getNetwork() const noexcept { return network.get(); }

    /** The displayed root: the network's root unless a live nested node is shown. */
    NodeBase* getCurrentRootNode() const;

    /** Displays the node (null or the network's root: the network's root). With undo the change
        is one step of the canvas's own root history; animated, it completes 350 ms later. */
    void setCurrentRootNode (NodeBase* node, bool useUndo, bool animate);

    juce::UndoManager& getRootUndoManager() noexcept { return rootUndoManager; }
    RootUndoButtons& getRootUndoButtons() noexcept { return rootUndoButtons; }
    const juce::OwnedArray<BreadcrumbButton>& getBreadcrumbs() const noexcept { return breadcrumbs; }
    norvo::LambdaBroadcaster<NodeBase*>& getRootBroadcaster() noexcept { return rootBroadcaster; }

    juce::Component* getRootComponent() const noexcept { return rootComponent.get(); }

    /** Recreates the root component and the breadcrumbs, then resizes. */
    void rebuildNodeComponents();

    /** Sizes the canvas to its displayed root (and the breadcrumb bar), then lays it out. */
    void resizeNodes();

    bool isMarkingParameters() const noexcept { return markingParameters; }
    void setMarkingParameters (bool shouldMark) { markingParameters = shouldMark; }

    bool isShowingCables() const noexcept { return showCables; }
    void setShowCables (bool shouldShow);

    DragOverlay& getDragOverlay() noexcept { return dragOverlay; }

    /** The node component a header drag took out of its container; the canvas owns it while
        the drag lasts, and a new one (or null) deletes the old. */
    void setDraggedComponent (NodeComponent* c);
    NodeComponent* getDraggedComponent() const noexcept { return draggedComponent.get(); }

    /** Set while a node is dragged with Alt held: the drop copies it. */
    bool copyDragFlag = false;

    /** The container under the dragged node. */
    juce::WeakReference<NodeDropTarget> currentDropTarget;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override { invalidateCables(); }

    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>&) override {}
    void handleAsyncUpdate() override { rebuildNodeComponents(); }

    // The displayed root's comment is drawn by the canvas, beside or below the root.
    void helpChanged (float, float) override { resizeNodes(); }
    void repaintHelp() override { repaint(); }

    /** Where the displayed root's expanded comment is drawn; empty without one. */
    juce::Rectangle<int> getRootHelpArea() const;

    static DspNetworkGraph* findFor (juce::Component* c);

    /** How far the dragged cable swings towards where the mouse went: at most 20 px each way. */
    static juce::Point<float> getCableSway (juce::Point<float> target, juce::Point<float> lastMousePoint);

    /** The canvas colour. */
    static constexpr juce::uint32 backgroundColour = 0xff1d1d1d;

    /** A drag that shows its image inside the canvas began or ended at the source; the
        containers on the canvas, drag containers of their own, report theirs here too. The
        image is the container's newest child. While it shows on the canvas, a cable hangs
        from the source to the mouse. */
    void dragImageShown (juce::Component& container, juce::Component* source);
    void dragImageGone (juce::Component* source);

    /** The sources of the drags whose images show on the canvas now, oldest first. */
    juce::Array<juce::Component*> getDragImageSources() const;

protected:
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& d) override { dragImageShown (*this, d.sourceComponent.get()); }
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& d) override { dragImageGone (d.sourceComponent.get()); }

private:
    friend class RootUndoAction;
    friend class CablePainter;

    struct CableCache;

    // Repaints the canvas while a drag image moves, wherever the image lives.
    struct DragImageFollower : public juce::MouseListener
    {
        explicit DragImageFollower (DspNetworkGraph& g) : graph (g) {}

        void mouseDrag (const juce::MouseEvent&) override { graph.repaint(); }

        DspNetworkGraph& graph;
    };

    // Marks what the cable pass keeps stale on every change of the network's tree but a value.
    struct CableTreeWatcher : public TreeRelay::Listener
    {
        explicit CableTreeWatcher (DspNetworkGraph& g) : graph (g) {}

        void treeChanged (const TreeRelay::Change& c) override
        {
            if (c.kind != TreeRelay::Change::Kind::Property || c.id != NetworkKeys::Value)
                graph.invalidateCables();
        }

        DspNetworkGraph& graph;
    };

    /** What the cable pass finds on screen and in the tree, kept between paints; built again
        after the layout or the network's tree changed, or a component it holds went away. */
    CableCache& getCableCache();
    void invalidateCables() noexcept { cablesStale = true; }

    // Sets the container's force-open flag while the canvas builds or lays it out.
    struct ScopedForceOpen
    {
        explicit ScopedForceOpen (NodeBase* n);
        ~ScopedForceOpen();

        juce::WeakReference<NodeBase> node;
        bool previous = false;
    };

    void showRootNow (NodeBase* node, bool animate);
    bool rootHelpGoesBelow() const;
    void paintSubRootBar (juce::Graphics& g);

    RootUndoButtons rootUndoButtons { *this };
    juce::UndoManager rootUndoManager { 30000, 30 };
    juce::WeakReference<NodeBase> currentRootNode, helpShownFor;
    norvo::LambdaBroadcaster<NodeBase*> rootBroadcaster;
    juce::OwnedArray<BreadcrumbButton> breadcrumbs;
    bool showCables = true;
    bool markingParameters = false;
    bool settingUp = false;
    DragOverlay dragOverlay { *this };
    juce::ValueTree dataReference;
    juce::Point<float> lastCableMousePoint;

    struct DragImage
    {
        juce::Component::SafePointer<juce::Component> source, image;
    };

    juce::Array<DragImage> dragImages;
    DragImageFollower dragImageFollower { *this };

    // Set from any thread that changes the tree; read by the paint.
    std::atomic<bool> cablesStale { true };
    std::shared_ptr<CableCache> cableCache;
    CableTreeWatcher cableTreeWatcher { *this };

    // The network's tree is joined through its relay only: a script's thread changes it.
    std::shared_ptr<TreeRelay> treeRelay;
    relayed::RecursivePropertyListener bypassListener, lockListener;
    relayed::ChildListener childListener;
    relayed::RecursivePropertyListener foldListener;
    relayed::ChildListener parameterListener;

    std::unique_ptr<juce::Component> rootComponent;
    std::unique_ptr<NodeComponent> draggedComponent;
    juce::WeakReference<DspNetwork> network;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DspNetworkGraph)
};

/** The action that changes the displayed root of a canvas and back. A recorded node that was
    deleted since fails the step, so the history never claims a root it cannot show. */
class RootUndoAction : public juce::UndoableAction
{
public:
    RootUndoAction (DspNetworkGraph& g, NodeBase* oldRoot, NodeBase* newRoot);

    bool perform() override { return show (newRoot, hadNewRoot); }
    bool undo() override { return show (oldRoot, hadOldRoot); }

private:
    bool show (const juce::WeakReference<NodeBase>& n, bool wasSet);

    juce::WeakReference<DspNetworkGraph> graph;
    juce::WeakReference<NodeBase> oldRoot, newRoot;
    bool hadOldRoot, hadNewRoot;
};

/** Calls f for root and every component below it that is a T, depth first in child order,
    until f returns true; returns whether it did. */
template <typename T>
bool visitComponentsOfType (juce::Component* root, const std::function<bool (T&)>& f)
{
    if (root == nullptr)
        return false;

    if (auto* t = dynamic_cast<T*> (root))
        if (f (*t))
            return true;

    for (auto* c : root->getChildren())
        if (visitComponentsOfType<T> (c, f))
            return true;

    return false;
}

/** Appends every visible T below root, depth first in pre-order; a component that is hidden is
    skipped with everything below it. Visibility counts up to root, so a canvas drawn into an
    image without a window collects the same. */
template <typename T>
void collectVisibleComponents (juce::Array<T*>& result, juce::Component& root)
{
    for (auto* c : root.getChildren())
    {
        if (! c->isVisible())
            continue;

        if (auto* t = dynamic_cast<T*> (c))
            result.add (t);

        collectVisibleComponents<T> (result, *c);
    }
}

/** The colour of a node in breadcrumbs and cables: the owning module's for the network's root,
    else the node's "NodeColour". */
juce::uint32 getNodeColour (const NodeBase* node);

/** The 6 × 6 end of a cable at the component, in canvas coordinates; fixed puts it 64 px below
    the top (knobs, power buttons), otherwise at the bottom edge. Empty at (0, 0) outside a
    canvas. */
juce::Rectangle<float> getCableEndArea (juce::Component* c, bool fixed);

/** Whether the connection tree reaches the parameter: a "Node" tree when it is the parameter's
    node or holds it, any other when its "NodeId" and "ParameterId" name the parameter. */
bool connectionTargetsParameter (const Parameter& p, const juce::ValueTree& connection);

/** Whether any connection of the list reaches the parameter; an invalid list reaches none. */
bool hasConnectionTo (const juce::ValueTree& connections, const Parameter& p);

/** The colour of output i of n of a multi-output node. */
juce::Colour getMultiOutputColour (int index, int numOutputs);

/** "1 sample", else "N samples". */
juce::String getBlockSizeText (int blockSize);
} // namespace patchgraph
