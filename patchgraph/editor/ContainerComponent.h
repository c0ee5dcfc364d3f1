#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/ContainerDecorations.h"
#include "patchgraph/editor/ContainerParameterComponent.h"
#include "patchgraph/editor/MacroToolbar.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** What the network view's node drag talks to: the container under the mouse marks where the
    node would land, gives up a node dragged out of it and takes the one dropped on it. */
class NodeDropTarget
{
public:
    virtual ~NodeDropTarget() { masterReference.clear(); }

    /** A point in local coordinates; (0, 0) means no target. */
    virtual void setDropTarget (juce::Point<int> position) = 0;
    virtual void removeDraggedNode (NodeComponent* dragged) = 0;
    virtual void insertDraggedNode (NodeComponent* dragged, bool copyNode) = 0;
    virtual void clearDropTarget() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeDropTarget)
};

/** The component of an open container in the network view: it owns its children's components
    and places them, shows the container's parameter column and a button that shows it as
    the view's root, takes dragged nodes, starts lasso selections and marks where a click
    would add a node. Its kinds paint the cables and lay the children out. Message thread. */
class ContainerComponent : public NodeComponent,
                           public NodeDropTarget,
                           public juce::DragAndDropContainer,
                           public HelpManager::Listener,
                           public juce::Value::Listener,
                           public norvo::PooledUIUpdater::SimpleTimer,
                           public juce::LassoSource<juce::WeakReference<NodeBase>>
{
public:
    using MacroToolbar = patchgraph::MacroToolbar;
    using ParameterComponent = ContainerParameterComponent;

    /** Follows the container's tree: a changed "Bypassed" anywhere below asks for a repaint,
        "Folded" or "ShowParameters" for a rebuild, once per message-loop turn. */
    class Updater : private juce::AsyncUpdater
    {
    public:
        Updater (ContainerComponent& owner, const juce::ValueTree& containerTree);
        ~Updater() override;

    private:
        void propertyChanged (const juce::Identifier& id);
        void handleAsyncUpdate() override;

        ContainerComponent& parent;
        juce::ValueTree data;
        relayed::RecursivePropertyListener listener;
        int updateMode = 0;
    };

    explicit ContainerComponent (NodeContainer* container);
    ~ContainerComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The node's own overlays, then the expanded comments of the children in their help areas. */
    void paintOverChildren (juce::Graphics& g) override;

    /** The frame colour of the container kind: modulation and MIDI chains and clone
        containers have their own. */
    juce::Colour getOutlineColour() const override;

    /** Repaints at the pooled ticks while signal arrows move: while a nested root is shown and
        a signal passes, and once after it stopped. */
    void timerCallback() override;

    /** The size factor of the signal arrows. */
    virtual float getSignalArrowSize() const = 0;

    /** Where a node dropped or added at the local point would go, 0 to the child count. */
    virtual int getInsertPosition (juce::Point<int> position) const = 0;

    /** The marker of an insert position; empty in the base. */
    virtual juce::Rectangle<float> getInsertRuler (int index) const;

    void setDropTarget (juce::Point<int> position) override;
    void removeDraggedNode (NodeComponent* dragged) override;
    void insertDraggedNode (NodeComponent* dragged, bool copyNode) override;
    void clearDropTarget() override;

    void helpChanged (float newWidth, float newHeight) override;
    void repaintHelp() override { repaint(); }

    /** The orientation of a serial container changed: the whole view is rebuilt later, so
        that the container gets the component of its new orientation. */
    void valueChanged (juce::Value& v) override;

    /** The components of the displayed children are made again from the container. */
    void rebuildNodes();

    void findLassoItemsInArea (juce::Array<juce::WeakReference<NodeBase>>& items, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<juce::WeakReference<NodeBase>>& getLassoSelection() override;

    /** Adds arrows along a → b that move towards b at 20 units a second from the time t in
        seconds; the amount is their size, 0 adds none. */
    static void addSignalArrows (juce::Path& p, juce::Point<float> a, juce::Point<float> b, float t, float amount);

    /** The cable end icon: a hexagonal nut scaled into 10 × 10 around the point. */
    static void fillCableIcon (juce::Graphics& g, juce::Point<float> centre);

    const juce::OwnedArray<NodeComponent>& getChildComponents() const noexcept { return childComponents; }
    NodeContainer* getContainer() const;
    int getInsertIndex() const noexcept { return insertPosition; }
    int getAddPosition() const noexcept { return addPosition; }
    ParameterComponent& getParameterComponent() noexcept { return *parameterComponent; }
    juce::Button& getShowAsRootButton() noexcept { return showAsRootButton; }
    DuplicateComponent* getDuplicateDisplay() const noexcept { return duplicateDisplay.get(); }

protected:
    // The drag images of drags started here live in this component; the canvas draws their cables.
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& d) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& d) override;

    /** Whether the child's comment goes below it rather than to its right. */
    bool commentGoesBelow() const;

    /** The rounded room of a child's comment: 30 × 30 as its button, empty without one. */
    static juce::Point<int> getHelpSize (const NodeComponent& child);

    /** The top of the cable area: below the header and, when shown, the parameter column. */
    int getCableTop() const;

    /** The x offset of the channel's lane from the centre, with N lanes 24 apart. */
    float getLaneOffset (int channel, int numChannels) const;

    /** The cable colour: the node colour darkened, or light grey without one. */
    juce::Colour getCableColour() const;

    /** Adds the arrows of a peak level along a → b; none unless the view shows a container
        other than the network's root as its root, and none for silence. */
    void addArrowsForLevel (juce::Path& p, juce::Point<float> a, juce::Point<float> b, float peak) const;

    /** Puts the child's comment button into the room of its comment. */
    void placeCommentButton (const NodeComponent& child) const;

    /** The markers of an add (mouse over) and of a drop position. */
    void paintInsertMarkers (juce::Graphics& g, juce::uint32 dropRulerColour);

    juce::OwnedArray<NodeComponent> childComponents;
    std::unique_ptr<DuplicateComponent> duplicateDisplay;

    /** The time of the current paint in seconds, which moves the arrows. */
    float animationTime = 0.0f;

    /** Set by a paint that drew arrows; the next tick repaints and clears it. */
    mutable bool arrowsDrawn = false;

private:
    void showAsRoot();

    // Arrows are drawn only inside a nested root, and move only with a signal.
    bool showsSignalArrows() const;
    bool hasSignal() const;

    /** Makes the child's comment button (kept by its help manager) a child of this component:
        shown while the network hides its comments, expanding the comment when clicked. */
    void setUpCommentButton (NodeBase& child);
    juce::Array<NodeComponent*> collectVisibleNodeComponents();

    NodeComponentFactory iconFactory;
    juce::Value verticalValue;
    int insertPosition = -1;
    int addPosition = -1;
    norvo::NorvoShapeButton showAsRootButton;
    DspNetwork::SignalPeakViewer peakViewer;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<ParameterComponent> parameterComponent;
    juce::LassoComponent<juce::WeakReference<NodeBase>> lasso;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ContainerComponent)
};
} // namespace patchgraph
