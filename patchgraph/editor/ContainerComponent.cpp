/*
 * Shows a container node with its child nodes inside it, and turns mouse and drag gestures into
 * edits of the network. rebuildNodes makes the child components from the node's shown children and
 * ends in resized, so structural changes pass through it; plain state changes only repaint. A
 * nested updater gathers property changes and chooses between the two on the message thread. Two
 * indices drive the insert marks: addPosition follows the mouse, insertPosition follows a drag,
 * and -1 means none for both. Edits and root changes go through weak references, because the
 * component or its node may be gone by the time they run.
 */
#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/HelpRenderer.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/containers/MidiChainNode.h"
#include "patchgraph/core/containers/ModulationChainNode.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

ContainerComponent::Updater::Updater (ContainerComponent& owner, const juce::ValueTree& containerTree) : parent (owner), data (containerTree)
{
    // The callback captures this, so the destructor has to detach the listener before the object
    // goes away.
    listener.setCallback (EditorHelpers::getTreeRelay (owner.getNode()), data, { Keys::Bypassed, Keys::Folded, Keys::ShowParameters },
                          [this] (juce::ValueTree, juce::Identifier id) { propertyChanged (id); });
}

ContainerComponent::Updater::~Updater()
{
    // The listener leaves first: a property change arriving after cancelPendingUpdate would
    // trigger a new update on an object being destroyed.
    listener.leave();
    cancelPendingUpdate();
}

// Keeps the strongest request until the async update runs: 1 asks for a repaint, 2 for a rebuild.
// If Folded changes and then Bypassed, jmax (2, 1) stays 2, so the rebuild isn't downgraded; a
// rebuild repaints as well.
void ContainerComponent::Updater::propertyChanged (const juce::Identifier& id)
{
    if (id == Keys::Bypassed)
        updateMode = juce::jmax (updateMode, 1);
    else if (id == Keys::Folded || id == Keys::ShowParameters)
        updateMode = 2;
    else
        return;

    triggerAsyncUpdate();
}

void ContainerComponent::Updater::handleAsyncUpdate()
{
    // The mode is reset before acting on it, so a change reported during the rebuild starts again
    // from 0 and gets its own update.
    const auto mode = std::exchange (updateMode, 0);

    if (mode == 2)
        parent.rebuildNodes();
    else if (mode == 1)
        parent.repaint();
}

ContainerComponent::ContainerComponent (NodeContainer* container)
    : NodeComponent (container->asNode()),
      SimpleTimer (EditorHelpers::getUpdater (container->asNode())),
      showAsRootButton ("workspace", nullptr, iconFactory),
      peakViewer (container->asNode()->getRootNetwork())
{
    updater = std::make_unique<Updater> (*this, dataReference);

    // Has to exist before rebuildNodes at the end of this constructor, which calls resized, and
    // that dereferences it without a check.
    parameterComponent = std::make_unique<ParameterComponent> (container->asNode());
    // resized keeps this height and replaces only the width. getCableTop counts on the same 106
    // pixels, so the two numbers must change together.
    parameterComponent->setSize (500, 106);

    addAndMakeVisible (showAsRootButton);
    showAsRootButton.setTooltip ("Show this container as root");
    showAsRootButton.onClick = [this] { showAsRoot(); };

    if (dynamic_cast<SerialNode*> (container) != nullptr)
    {
        // Looked up in the copy: another thread may be adding properties meanwhile.
        if (const auto vertical = EditorHelpers::findShownNodeProperty (*container->asNode(), Keys::IsVertical); vertical.isValid())
            verticalValue.referTo (relayed::propertyAsValue (EditorHelpers::getTreeRelay (container->asNode()), vertical, Keys::Value, nullptr, false));

        verticalValue.addListener (this);
    }

    addAndMakeVisible (*parameterComponent);
    setOpaque (true);
    rebuildNodes();
}

void ContainerComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& d)
{
    if (auto* g = DspNetworkGraph::findFor (this))
        g->dragImageShown (*this, d.sourceComponent.get());
}

void ContainerComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& d)
{
    if (auto* g = DspNetworkGraph::findFor (this))
        g->dragImageGone (d.sourceComponent.get());
}

ContainerComponent::~ContainerComponent()
{
    // While a selection is being dragged the lasso is a child of the graph, not of this component,
    // so it is taken out of there before this member is destroyed.
    if (lasso.getParentComponent() != nullptr)
    {
        lasso.endLasso();
        lasso.getParentComponent()->removeChildComponent (&lasso);
    }

    // The help managers belong to the nodes, which can outlive this view, so the listener is
    // removed while the child components can still lead to their nodes.
    for (auto* c : childComponents)
        if (auto* n = c->getNode())
            n->getHelpManager().removeHelpListener (this);

    verticalValue.removeListener (this);
    updater = nullptr;
    duplicateDisplay = nullptr;
    childComponents.clear();
    masterReference.clear();
}

NodeContainer* ContainerComponent::getContainer() const
{
    return dynamic_cast<NodeContainer*> (getNode());
}

void ContainerComponent::timerCallback()
{
    // Once more after the signal stops, so that the arrows go; at rest nothing moves.
    if (std::exchange (arrowsDrawn, false) || (showsSignalArrows() && hasSignal()))
        repaint();
}

// Arrows are drawn only while the graph shows some container other than the network's own root
// node.
bool ContainerComponent::showsSignalArrows() const
{
    auto* graph = DspNetworkGraph::findFor (const_cast<ContainerComponent*> (this));
    auto* network = getNode() != nullptr ? getNode()->getRootNetwork() : nullptr;
    return graph != nullptr && network != nullptr && graph->getCurrentRootNode() != network->getRootNode();
}

bool ContainerComponent::hasSignal() const
{
    auto* container = getContainer();

    if (container == nullptr)
        return false;

    // A null node fails the loop condition at once and counts as silent; one channel above zero is
    // enough to count as a signal.
    auto peaksOf = [] (const NodeBase* n, bool output) {
        for (int c = 0; n != nullptr && c < NodeBase::numPeakChannels; ++c)
            if (n->getSignalPeak (output, c) > 0.0f)
                return true;

        return false;
    };

    if (peaksOf (container->asNode(), false) || peaksOf (container->asNode(), true))
        return true;

    // For the children only the outputs are tested, while the container itself is tested at both
    // input and output.
    for (const auto* child : container->getShownChildNodes())
        if (peaksOf (child, true))
            return true;

    return false;
}

juce::Colour ContainerComponent::getOutlineColour() const
{
    auto* n = getNode();

    if (dynamic_cast<ModulationChainNode*> (n) != nullptr)
        return juce::Colour (0xFFBE952C);

    if (dynamic_cast<MidiChainNode*> (n) != nullptr)
        return juce::Colour (0xFFC65638);

    if (dynamic_cast<CloneNode*> (n) != nullptr)
        return juce::Colour (0xFF949494);

    return NodeComponent::getOutlineColour();
}

// With this empty rectangle paintInsertMarkers fills no bar, only the tint over the whole
// component.
juce::Rectangle<float> ContainerComponent::getInsertRuler (int) const
{
    return {};
}

void ContainerComponent::resized()
{
    NodeComponent::resized();

    const auto w = getWidth(), h = getHeight();
    // The jmin and jmax keep the bounds valid while the component is still tiny: a width of 15
    // would give -5 and becomes 0.
    parameterComponent->setVisible (isShown (Keys::ShowParameters));
    parameterComponent->setBounds (10, juce::jmin (h, 24), juce::jmax (w - 20, 0), parameterComponent->getHeight());

    auto* graph = DspNetworkGraph::findFor (this);
    showAsRootButton.setSize (16, 16);
    showAsRootButton.setVisible (graph == nullptr || graph->getRootComponent() != this);

    const auto& column = parameterComponent->getBounds();
    // The button sits 10 pixels under the parameters when they are shown, otherwise 10 below where
    // they would start. With a height of at least 24 that is 24 + 106 + 10 = 140 or 24 + 10 = 34.
    showAsRootButton.setTopLeftPosition (column.getX(), (parameterComponent->isVisible() ? column.getBottom() : column.getY()) + 10);
}

// Throws away all child components and makes new ones, so pointers to the old ones are invalid
// afterwards. A folded container ends up with no children. Help listeners are removed first,
// because the components are needed to find the nodes.
void ContainerComponent::rebuildNodes()
{
    for (auto* c : childComponents)
        if (auto* n = c->getNode())
            n->getHelpManager().removeHelpListener (this);

    duplicateDisplay = nullptr;

    for (int i = childComponents.size(); --i >= 0;)
        childComponents.remove (i);

    auto* container = getContainer();
    int numHidden = 0;

    if (container != nullptr && ! isShown (Keys::Folded))
    {
        auto* clone = dynamic_cast<CloneNode*> (container);
        // When ShowClones is off, a clone container shows only a selection of its children; other
        // containers show all of them.
        const auto showsSomeClones = clone != nullptr && ! isShown (Keys::ShowClones);
        const auto displayed = showsSomeClones ? clone->getShownDisplayedClones() : juce::BigInteger();
        const auto children = container->getShownChildNodes();

        for (int i = 0; i < children.size(); ++i)
        {
            auto* child = children.getUnchecked (i).get();

            if (showsSomeClones)
            {
                // An empty selection shows just the first clone. With four children and bits 1 and
                // 3 set, children 0 and 2 are skipped and numHidden becomes 2; with no bits set, 1
                // to 3 are skipped and it becomes 3.
                if (displayed.isZero() ? i != 0 : ! displayed[i])
                {
                    ++numHidden;
                    continue;
                }
            }

            // The unique_ptr deletes the editor if it turns out not to be a NodeComponent;
            // ownership passes to childComponents only after the cast has succeeded.
            std::unique_ptr<juce::Component> made (child->createEditorComponent());
            auto* nc = dynamic_cast<NodeComponent*> (made.get());

            if (nc == nullptr)
                continue;

            made.release();
            child->getHelpManager().addHelpListener (this);
            setUpCommentButton (*child);
            addAndMakeVisible (nc);
            childComponents.add (nc);
        }
    }

    // The display also appears with nothing hidden if a clone range has been set, so that the
    // range can still be edited.
    if (numHidden > 0 || (! isShown (Keys::ShowClones) && ! shownProperty (Keys::DisplayedClones).isVoid()))
    {
        duplicateDisplay = std::make_unique<DuplicateComponent> (getNode(), numHidden);
        duplicateDisplay->setTooltip ("Click to edit range of displayed clones");
        addAndMakeVisible (*duplicateDisplay);
    }

    resized();
    repaint();
}

// The button is kept by the child's help manager and survives rebuilds, so it may still sit in an
// earlier container component. It is detached first, and stays detached if the comment is now
// empty.
void ContainerComponent::setUpCommentButton (NodeBase& child)
{
    auto& help = child.getHelpManager();

    if (auto* b = help.getCommentButton(); b != nullptr && b->getParentComponent() != nullptr)
        b->getParentComponent()->removeChildComponent (b);

    if (help.getComment().isEmpty())
        return;

    auto* network = child.getRootNetwork();
    const auto& relay = network != nullptr ? network->getTreeRelay() : nullptr;
    // The relay's value is preferred, and the tree is read directly only if there is no relay.
    // Without a network the value is void, which converts to false, so the comment starts
    // collapsed.
    const auto showsComments = relay != nullptr ? relay->getProperty (network->getValueTree(), Keys::ShowComments) : (network != nullptr ? network->getValueTree()[Keys::ShowComments] : juce::var());
    const auto collapsed = ! (bool) showsComments;

    if (help.getCommentButton() == nullptr)
    {
        auto button = std::make_unique<norvo::NorvoShapeButton> ("comment", nullptr, iconFactory);
        juce::Component::SafePointer<juce::Button> self (button.get());
        juce::WeakReference<NodeBase> commented (&child);

        // The button is created once and can outlast this component, so the lambda doesn't capture
        // the container. It finds the graph from the button's current place instead, and checks
        // the button again after setCollapsed has run.
        button->onClick = [self, commented] {
            if (auto* n = commented.get())
                n->getHelpManager().setCollapsed (false);

            if (self == nullptr)
                return;

            self->setVisible (false);

            if (auto* graph = DspNetworkGraph::findFor (self.getComponent()))
                graph->resizeNodes();
        };

        help.setCommentButton (std::move (button));
    }

    auto* b = help.getCommentButton();
    addChildComponent (b);
    help.setCollapsed (collapsed);
    // The button is visible just while the comment is collapsed; clicking it opens the comment and
    // hides the button.
    b->setVisible (collapsed);
}

// A comment lies outside its child's bounds, where the child itself can't paint, so the container
// draws it on top. A help size of 0 by 0 means there is nothing to draw.
void ContainerComponent::paintOverChildren (juce::Graphics& g)
{
    const auto below = commentGoesBelow();

    for (auto* c : childComponents)
    {
        auto* n = c->getNode();
        const auto size = getHelpSize (*c);

        if (n == nullptr || ! c->isVisible() || size.isOrigin())
            continue;

        // For a child at (10, 50) sized 100 by 40, the comment starts at (10, 90) when it goes
        // below and at (110, 50) when it goes to the right.
        const auto at = below ? c->getBounds().getBottomLeft() : c->getBounds().getTopRight();
        HelpRenderer::render (g, *n, juce::Rectangle<int> (at.x, at.y, size.x, size.y).toFloat(), below);
    }

    NodeComponent::paintOverChildren (g);
}

// Uses the same corner as the comment text in paintOverChildren, moved in by 7 pixels. A button
// that has since been adopted by another component is left alone.
void ContainerComponent::placeCommentButton (const NodeComponent& child) const
{
    auto* n = child.getNode();
    auto* b = n != nullptr ? n->getHelpManager().getCommentButton() : nullptr;

    if (b == nullptr || b->getParentComponent() != this)
        return;

    const auto at = commentGoesBelow() ? child.getBounds().getBottomLeft() : child.getBounds().getTopRight();
    b->setBounds (at.x + 7, at.y + 7, 16, 16);
}

void ContainerComponent::showAsRoot()
{
    auto* graph = DspNetworkGraph::findFor (this);

    if (graph == nullptr)
        return;

    juce::Component::SafePointer<DspNetworkGraph> safeGraph (graph);
    juce::WeakReference<NodeBase> container (getNode());

    // Deferred so that the button's click is finished before the graph changes its root. Nothing
    // happens if the graph or the node is gone by then.
    juce::MessageManager::callAsync ([safeGraph, container] {
        if (safeGraph != nullptr && container != nullptr)
            safeGraph->setCurrentRootNode (container.get(), true, true);
    });
}

void ContainerComponent::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.mods.isShiftDown() ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    addPosition = getInsertPosition (e.getPosition());
    repaint();
}

void ContainerComponent::mouseEnter (const juce::MouseEvent& e)
{
    addPosition = getInsertPosition (e.getPosition());
    repaint();
}

void ContainerComponent::mouseExit (const juce::MouseEvent&)
{
    addPosition = -1;
    repaint();
}

void ContainerComponent::mouseDown (const juce::MouseEvent& e)
{
    auto* graph = DspNetworkGraph::findFor (this);
    auto* network = getNode() != nullptr ? getNode()->getRootNetwork() : nullptr;

    if (graph == nullptr || network == nullptr)
        return;

    // The gap under the mouse was set as it moved in; the popup inserts there.
    if (! e.mods.isShiftDown())
    {
        DspNetworkGraph::Actions::openNodeCreationPopup (*graph, true);
        return;
    }

    // Shift alone starts a new selection; with the command key held as well, the lasso adds to the
    // existing one.
    if (! e.mods.isCommandDown())
        network->getSelection().deselectAll();

    // The lasso lives in the graph so that it can extend beyond this container. Its events are
    // therefore converted to graph coordinates, the same space findLassoItemsInArea compares in.
    graph->addAndMakeVisible (lasso);
    lasso.beginLasso (e.getEventRelativeTo (graph), this);
}

void ContainerComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A drag that began without shift never gave the lasso a parent, so it is ignored here and in
    // mouseUp.
    if (auto* view = lasso.getParentComponent(); view != nullptr && lasso.isVisible())
        lasso.dragLasso (e.getEventRelativeTo (view));
}

void ContainerComponent::mouseUp (const juce::MouseEvent&)
{
    if (auto* view = lasso.getParentComponent(); view != nullptr && lasso.isVisible())
    {
        lasso.endLasso();
        view->removeChildComponent (&lasso);
    }
}

bool ContainerComponent::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().testFlags (juce::ModifierKeys::allKeyboardModifiers) && key.getKeyCode() == juce::KeyPress::F3Key)
    {
        showAsRootButton.triggerClick();
        return true;
    }

    return NodeComponent::keyPressed (key);
}

void ContainerComponent::setDropTarget (juce::Point<int> position)
{
    // The origin stands for no target, so a drag at exactly (0, 0) clears the marks too.
    if (position.isOrigin())
    {
        clearDropTarget();
        return;
    }

    const auto newPosition = getInsertPosition (position);

    if (std::exchange (insertPosition, newPosition) != newPosition)
        repaint();
}

void ContainerComponent::clearDropTarget()
{
    if (std::exchange (insertPosition, -1) != -1)
        repaint();

    // Nested containers are cleared too, even if this one had no mark, since the last target may
    // have been deeper inside.
    for (auto* c : childComponents)
        if (auto* inner = dynamic_cast<ContainerComponent*> (c))
            inner->clearDropTarget();
}

// Swaps the dragged component for a placeholder with the same bounds and index. The layout keeps
// its gap, and insert positions still count the node's old slot until insertDraggedNode corrects
// for it.
void ContainerComponent::removeDraggedNode (NodeComponent* dragged)
{
    const auto index = childComponents.indexOf (dragged);

    if (index == -1)
        return;

    removeChildComponent (dragged);

    auto* placeholder = new DeactivatedComponent (dragged->getNode());
    placeholder->setBounds (dragged->getBounds());
    addAndMakeVisible (placeholder);

    // The drag owns the dragged component now.
    childComponents.removeAndReturn (index);
    childComponents.insert (index, placeholder);
    resized();
    repaint();
}

void ContainerComponent::insertDraggedNode (NodeComponent* dragged, bool copyNode)
{
    for (int i = 0; i < childComponents.size(); ++i)
    {
        if (dynamic_cast<DeactivatedComponent*> (childComponents[i]) != nullptr)
        {
            // A move takes the node out of its old slot first, so later gaps shift down by one.
            // Dragging A from A B C D to gap 3 gives index 2, and the result is B C A D. A copy
            // leaves the original in place and keeps 3.
            if (! copyNode && i < insertPosition)
                --insertPosition;

            childComponents.remove (i);
            break;
        }
    }

    // Reading the index also clears the drop mark, so it is gone even if the insertion below is
    // abandoned.
    const auto index = std::exchange (insertPosition, -1);
    auto* container = getContainer();
    auto* moved = dragged != nullptr ? dragged->getNode() : nullptr;
    auto* network = container != nullptr ? container->asNode()->getRootNetwork() : nullptr;

    if (index == -1 || moved == nullptr || network == nullptr)
    {
        resized();
        repaint();
        return;
    }

    juce::Component::SafePointer<ContainerComponent> safe (this);

    // The nodes are held weakly and looked up again when the edit runs; if either has been
    // deleted, nothing is changed.
    network->performUserEdit ([network, safe, index, copyNode, movedRef = juce::WeakReference<NodeBase> (moved),
                               targetRef = juce::WeakReference<NodeBase> (container->asNode())] {
        auto* movedNode = movedRef.get();
        auto* target = dynamic_cast<NodeContainer*> (targetRef.get());

        if (movedNode == nullptr || target == nullptr)
            return;

        auto* um = network->getUndoManager();

        // The removal from the old place and the insertion here are one step.
        if (um != nullptr)
            um->beginNewTransaction();

        if (! copyNode)
        {
            movedNode->setParent (juce::var (target->asNode()), index);
            return;
        }

        // Checked before anything is cloned, so a refused copy leaves the tree untouched. The
        // layout is then refreshed, since the placeholder has already been removed.
        if (const auto exceeded = network->findInsertionPastBounds (target->asNode()->getValueTree(), { movedNode->getValueTree() }); exceeded.isNotEmpty())
        {
            network->reportError ("Can't copy `" + movedNode->getId() + "` into `" + target->asNode()->getId() + "`: " + exceeded);

            if (auto* c = safe.getComponent())
            {
                c->resized();
                c->repaint();
            }

            return;
        }

        juce::Array<DspNetwork::IdChange> changes;
        auto copy = network->cloneValueTreeWithNewIds (movedNode->getValueTree(), changes, true);
        // A tree without its node would sit in the container and never run.
        if (network->createFromValueTree (target->isPolyphonic(), copy, true) != nullptr)
            target->getNodeTree().addChild (copy, index, um);
    });
}

void ContainerComponent::helpChanged (float, float)
{
    // Comments take up room next to the nodes, so a changed help size needs a new layout of the
    // graph as well as a repaint.
    if (auto* graph = DspNetworkGraph::findFor (this))
        graph->resizeNodes();

    repaint();
}

void ContainerComponent::valueChanged (juce::Value&)
{
    auto* graph = DspNetworkGraph::findFor (this);

    if (graph == nullptr)
        return;

    juce::Component::SafePointer<DspNetworkGraph> safeGraph (graph);

    // The rebuild deletes this component, so it runs after the change has been told to all.
    juce::MessageManager::callAsync ([safeGraph] {
        if (safeGraph != nullptr)
            safeGraph->rebuildNodeComponents();
    });
}

juce::Array<NodeComponent*> ContainerComponent::collectVisibleNodeComponents()
{
    juce::Array<NodeComponent*> found;

    // Walks depth first and lists a node before the nodes inside it, an order findLassoItemsInArea
    // depends on. A hidden component is skipped with everything below it, and this component
    // itself isn't listed.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent) {
        for (auto* c : parent.getChildren())
        {
            if (! c->isVisible())
                continue;

            if (auto* nc = dynamic_cast<NodeComponent*> (c))
                found.add (nc);

            walk (*c);
        }
    };

    walk (*this);
    return found;
}

void ContainerComponent::findLassoItemsInArea (juce::Array<juce::WeakReference<NodeBase>>& items, const juce::Rectangle<int>& area)
{
    auto* graph = DspNetworkGraph::findFor (this);
    juce::Component* view = graph != nullptr ? static_cast<juce::Component*> (graph) : this;
    auto* network = getNode() != nullptr ? getNode()->getRootNetwork() : nullptr;
    auto* root = network != nullptr ? network->getRootNode() : nullptr;

    for (auto* nc : collectVisibleNodeComponents())
    {
        auto* n = nc->getNode();

        if (n == nullptr || n == root || dynamic_cast<DeactivatedComponent*> (nc) != nullptr)
            continue;

        // Bounds are relative to each component's own parent, so they are converted to the view's
        // space before being compared with the lasso.
        if (! view->getLocalArea (nc->getParentComponent(), nc->getBounds()).intersects (area))
            continue;

        bool covered = false;

        // Starts at the node itself and climbs through its parents, which skips duplicates as well
        // as nodes inside a container already selected. Otherwise a container and its child would
        // both be selected, and an edit would reach the child twice.
        for (NodeBase::Ptr p = n; p != nullptr && ! covered; p = p->getShownParentNode())
            covered = items.contains (p.get());

        if (! covered)
            items.add (n);
    }
}

juce::SelectedItemSet<juce::WeakReference<NodeBase>>& ContainerComponent::getLassoSelection()
{
    if (auto* network = getNode() != nullptr ? getNode()->getRootNetwork() : nullptr)
        return network->getSelection();

    // A container whose network is gone selects into a set nobody reads.
    static juce::SelectedItemSet<juce::WeakReference<NodeBase>> none;
    return none;
}

// True only for a serial node laid out horizontally. Comment text and comment button both ask
// here, so they stay together.
bool ContainerComponent::commentGoesBelow() const
{
    auto* serial = dynamic_cast<SerialNode*> (getNode());
    return serial != nullptr && ! serial->isShownVertical();
}

juce::Point<int> ContainerComponent::getHelpSize (const NodeComponent& child)
{
    auto* n = child.getNode();
    return n != nullptr ? n->getHelpManager().getHelpSize() : juce::Point<int>();
}

// The parameter height is limited to what is left under the header, so the result never exceeds
// the component's height: 24 + 106 = 130 at a height of 200, but 24 + 76 = 100 at a height of 100.
int ContainerComponent::getCableTop() const
{
    const auto h = getHeight();
    auto top = juce::jmin (h, 24);

    if (isShown (Keys::ShowParameters))
        top += juce::jmin (h - top, 106);

    return top;
}

float ContainerComponent::getLaneOffset (int channel, int numChannels) const
{
    const auto w = getWidth();
    // Lanes are 24 pixels apart and centred; the result is relative to the middle, not to the left
    // edge. With a width of 200 and two channels, channel 0 gives 88 - 100 = -12 and channel 1
    // gives 12. The halves use integer division, so an odd width shifts the lanes by half a pixel.
    return (float) (w / 2 + 24 * channel - (24 * numChannels - 24) / 2) - (float) w * 0.5f;
}

juce::Colour ContainerComponent::getCableColour() const
{
    const auto custom = getCustomColour();

    // Transparent black means that no custom colour is set.
    if (custom == juce::Colours::transparentBlack)
        return juce::Colour (0xFFAAAAAA);

    return custom.withMultipliedBrightness (0.7f);
}

void ContainerComponent::addSignalArrows (juce::Path& p, juce::Point<float> a, juce::Point<float> b, float t, float amount)
{
    if (amount == 0.0f)
        return;

    const auto length = a.getDistanceFrom (b);
    // About one arrow every 12 pixels, and at least one. The spacing is then stretched to fit: a
    // length of 50 gives 4 arrows, 12.5 apart.
    const auto n = juce::jmax (1, juce::roundToInt (length / 12.0f));
    const auto s = 0.75f * amount;
    const auto spacing = length / (float) n;

    // A line without length would lead to a division by zero below, so it gets only empty
    // triangles.
    if (length <= 0.0f)
    {
        for (int j = 0; j < n; ++j)
            p.addTriangle (a, a, a);

        return;
    }

    const auto d = b - a;
    const juce::Point<float> normal (-d.y, d.x);

    for (int j = 0; j < n; ++j)
    {
        // The arrows move 20 pixels per unit of t and wrap at the end. With a length of 50 and t =
        // 1, arrow 3 stands at (37.5 + 20) mod 50 = 7.5.
        const auto w = std::fmod ((float) j * spacing + t * 20.0f, length);
        // d and normal have the length of the line rather than 1, hence the division by length.
        // The tip is clamped so that it doesn't pass b.
        p.addTriangle (a + (d * (w - s) + normal * s) / length, a + (d * (w - s) - normal * s) / length, a + d * juce::jmin (w + s, length) / length);
    }
}

void ContainerComponent::addArrowsForLevel (juce::Path& p, juce::Point<float> a, juce::Point<float> b, float peak) const
{
    if (! showsSignalArrows())
        return;

    const auto v = juce::jlimit (0.0f, 1.0f, peak);
    // An audible peak starts at a quarter of the full size so that it can be seen: 0.5 gives 0.25
    // + 0.375 = 0.625. Below 0.001 the size is the peak itself, practically invisible.
    const auto amount = getSignalArrowSize() * (v < 0.001f ? v : 0.25f + 0.75f * v);
    // Remembered for timerCallback, which clears the flag and repaints once more so that old
    // arrows don't stay on screen.
    arrowsDrawn = arrowsDrawn || amount > 0.0f;
    addSignalArrows (p, a, b, animationTime, amount);
}

void ContainerComponent::fillCableIcon (juce::Graphics& g, juce::Point<float> centre)
{
    juce::Path nut;
    nut.startNewSubPath (1.13f, 0.0f);
    nut.lineTo (2.27f, 0.65f);
    nut.lineTo (2.27f, 1.97f);
    nut.lineTo (1.13f, 2.62f);
    nut.lineTo (0.0f, 1.97f);
    nut.lineTo (0.0f, 0.65f);
    nut.closeSubPath();
    nut.addEllipse (1.14f - 0.62f, 1.30f - 0.62f, 1.24f, 1.24f);
    // Even-odd filling turns the ellipse inside the outline into a hole.
    nut.setUsingNonZeroWinding (false);

    const auto box = juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre);
    // The shape is scaled to fit a 10 pixel box with its proportions kept, so the path's own units
    // don't matter.
    nut.applyTransform (nut.getTransformToScaleToFit (box, true));
    g.setColour (juce::Colour (0xFF888888));
    g.fillPath (nut);
}

// The hover mark and the drop mark are independent and can both be drawn; the drop mark comes
// second and lies on top.
void ContainerComponent::paintInsertMarkers (juce::Graphics& g, juce::uint32 dropRulerColour)
{
    if (addPosition != -1)
    {
        g.fillAll (juce::Colour (0x03FFFFFF));
        g.setColour (juce::Colour (0x14FFFFFF));
        g.fillRoundedRectangle (getInsertRuler (addPosition), 2.5f);
    }

    if (insertPosition != -1)
    {
        g.setColour (juce::Colour (0x0D90FFB1));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
        g.setColour (juce::Colour (dropRulerColour));
        g.fillRoundedRectangle (getInsertRuler (insertPosition), 2.5f);
    }
}
} // namespace patchgraph
