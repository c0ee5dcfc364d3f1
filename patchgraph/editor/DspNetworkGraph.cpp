/*
 * Implements the canvas that shows a network, or one node of it as a temporary root with
 * breadcrumbs back to its parents. Changes to the value tree arrive through relayed listeners and
 * take one of three paths: rebuildNodeComponents() makes new components, resizeNodes() adapts the
 * canvas size, and a plain repaint covers the rest. A rebuild ends in resizeNodes(), which ends in
 * resized(), where the root component is placed. The root's comment is drawn by the canvas beside
 * or below that component, so its area is derived from the bounds set there. Free functions at the
 * end supply cable positions, colours and text.
 */
#include "patchgraph/editor/DspNetworkGraph.h"

#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/HelpRenderer.h"
#include "patchgraph/editor/NodeComponent.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

// A change of state starts a fade from the current alpha, so switching back halfway reverses it
// without a jump.
void DspNetworkGraph::DragOverlay::setEnabled (bool shouldBeEnabled)
{
    if (enabled != shouldBeEnabled)
    {
        enabled = shouldBeEnabled;
        startTimer (30);
    }

    graph.repaint();
}

void DspNetworkGraph::DragOverlay::timerCallback()
{
    // At 0.1 per 30 ms tick a full fade takes about ten ticks, some 300 ms. The timer stops itself
    // at either end, and the clamp below removes any overshoot.
    alpha += enabled ? 0.1f : -0.1f;

    if (alpha >= 1.0f || alpha <= 0.0f)
        stopTimer();

    alpha = juce::jlimit (0.0f, 1.0f, alpha);
    graph.repaint();
}

// Makes a container ignore its locked state for the lifetime of this object; other nodes are left
// alone. Scopes may nest, as when rebuildNodeComponents() calls resizeNodes(): the inner one finds
// true and restores true, and the outer one then restores the original value.
DspNetworkGraph::ScopedForceOpen::ScopedForceOpen (NodeBase* n) : node (n)
{
    if (auto* c = dynamic_cast<NodeContainer*> (n))
    {
        previous = c->ignoreLockedState;
        c->ignoreLockedState = true;
    }
}

DspNetworkGraph::ScopedForceOpen::~ScopedForceOpen()
{
    if (auto* c = dynamic_cast<NodeContainer*> (node.get()))
        c->ignoreLockedState = previous;
}

DspNetworkGraph::DspNetworkGraph (DspNetwork* n) : network (n)
{
    jassert (n != nullptr);

    dataReference = n != nullptr ? n->getValueTree() : juce::ValueTree();
    treeRelay = n != nullptr ? n->getTreeRelay() : nullptr;

    if (treeRelay != nullptr)
        treeRelay->addListener (cableTreeWatcher);

    // Added hidden; resized() shows the buttons when the displayed root is not the network's own.
    addChildComponent (rootUndoButtons);

    if (n != nullptr)
        n->getSelectionUpdater().addListener (this);

    rebuildNodeComponents();
    setWantsKeyboardFocus (true);

    using Mode = relayed::Mode;

    // The listeners report what the tree holds at set-up; the components were just built from it.
    const juce::ScopedValueSetter<bool> ignoreInitialReports (settingUp, true);

    lockListener.setCallback (treeRelay, dataReference, { Keys::Locked }, [this] (juce::ValueTree, juce::Identifier) {
        if (! settingUp)
            rebuildNodeComponents();
    });

    // Bypassing needs no new components or sizes, so repainting is enough, and an initial report
    // does no harm here.
    bypassListener.setCallback (treeRelay, dataReference, { Keys::Bypassed }, [this] (juce::ValueTree, juce::Identifier) {
        repaint();
    });

    // Several nodes added in one go are rebuilt once; a node goes into a container's list, anywhere below.
    childListener.setAcceptDescendants (true);
    // The callback runs synchronously but merely triggers an async update, so the components are
    // not replaced in the middle of a tree change.
    childListener.setCallback (treeRelay, dataReference, Mode::Synchronously, [this] (juce::ValueTree child, bool) {
        if (child.hasType (Keys::Node) && ! settingUp)
            triggerAsyncUpdate();
    });

    parameterListener.setTypesToWatch ({ Keys::Parameters });
    parameterListener.setCallback (treeRelay, dataReference, Mode::Asynchronously, [this] (juce::ValueTree, bool) {
        if (! settingUp)
            rebuildNodeComponents();
    });

    foldListener.setCallback (treeRelay, dataReference, { Keys::Folded, Keys::ShowParameters, Keys::ShowClones, Keys::DisplayedClones },
                              [this] (juce::ValueTree, juce::Identifier id) {
                                  if (settingUp)
                                      return;

                                  // Clone settings go through a full rebuild, while folding and
                                  // showing parameters just change the layout.
                                  if (id == Keys::ShowClones || id == Keys::DisplayedClones)
                                      rebuildNodeComponents();
                                  else
                                      resizeNodes();
                              });

    // Delivers pending initial reports now, while settingUp is still true. Left pending, they
    // would arrive after the flag is reset and rebuild everything a second time.
    for (auto* l : std::initializer_list<relayed::Base*> { &lockListener, &bypassListener, &parameterListener, &foldListener })
        l->handleUpdateNowIfNeeded();

    if (n != nullptr)
        n->getErrorHandler().errorBroadcaster.addListener (*this, [] (DspNetworkGraph& g, NodeBase*, Error) { g.resizeNodes(); });

    // An opaque component has to cover its whole area, which the fillAll in paint() does.
    setOpaque (true);
}

DspNetworkGraph::~DspNetworkGraph()
{
    if (treeRelay != nullptr)
        treeRelay->removeListener (cableTreeWatcher);

    // A network shown here goes under the message thread's lock, so it is whole or gone.
    if (auto* n = network.get())
    {
        n->getSelectionUpdater().removeListener (this);
        n->getErrorHandler().errorBroadcaster.removeListener (*this);
    }

    // helpShownFor remembers the node this listener was added to, which need not be the current
    // root any more.
    if (auto* shown = helpShownFor.get())
        shown->getHelpManager().removeHelpListener (this);

    dragOverlay.stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (&dragImageFollower);
    draggedComponent = nullptr;
    rootComponent = nullptr;
    network = nullptr;
    masterReference.clear();
}

// A chosen root counts as long as the network still returns this very node for its tree; otherwise
// the network's root takes over. With no network left, a remaining chosen root is returned as it
// is, and without one the result is null, which callers have to check.
NodeBase* DspNetworkGraph::getCurrentRootNode() const
{
    // The path buttons hold their nodes, so a root the network let go of can still be here.
    if (auto* n = currentRootNode.get(); n != nullptr && (network == nullptr || network->getNodeForValueTree (n->getValueTree()) == n))
        return n;

    return network != nullptr ? network->getRootNode() : nullptr;
}

void DspNetworkGraph::rebuildNodeComponents()
{
    auto* d = getCurrentRootNode();

    if (d == nullptr)
        return;

    ScopedForceOpen forceOpen (d);

    std::unique_ptr<juce::Component> newRoot (d->createEditorComponent());

    // If the node makes no component, the previous one stays in place instead of leaving the
    // canvas empty.
    if (newRoot != nullptr)
    {
        rootComponent = std::move (newRoot);
        addAndMakeVisible (*rootComponent);

        // A node being dragged stays above the nodes it is dragged over.
        if (draggedComponent != nullptr)
            draggedComponent->toFront (false);
    }

    // The displayed root always shows its comment expanded. No container component shows it:
    // the canvas draws it and follows its size.
    d->getHelpManager().setCollapsed (false);

    if (auto* b = d->getHelpManager().getCommentButton())
        b->setVisible (false);

    if (auto* previous = helpShownFor.get(); previous != nullptr && previous != d)
        previous->getHelpManager().removeHelpListener (this);

    d->getHelpManager().addHelpListener (this);
    helpShownFor = d;

    while (! breadcrumbs.isEmpty())
        breadcrumbs.removeLast();

    if (auto* shown = currentRootNode.get(); shown != nullptr && network != nullptr && shown != network->getRootNode())
    {
        // Walks from the shown node up to the outermost parent, so index 0 is the shown node and
        // the last entry the outermost. resized() relies on this order.
        for (NodeBase::Ptr p = shown; p != nullptr; p = p->getShownParentNode())
            addAndMakeVisible (breadcrumbs.add (new BreadcrumbButton (p.get(), p == shown)));
    }

    resizeNodes();
}

void DspNetworkGraph::resizeNodes()
{
    auto* d = getCurrentRootNode();

    if (d == nullptr || network == nullptr)
        return;

    ScopedForceOpen forceOpen (d);

    // The node's own canvas bounds hold its comment already.
    const auto b = d->getBoundsInCanvas ({ 10, 10 });
    const auto isNetworkRoot = d == network->getRootNode();

    int crumbWidth = 0;

    for (auto* c : breadcrumbs)
        crumbWidth += c->getWidth();

    // The bar starts 10 px in with the 60 px of undo buttons: every breadcrumb fits beside them.
    const auto barWidth = breadcrumbs.isEmpty() ? 60 : 70 + crumbWidth;
    // With breadcrumbs 80 and 50 px wide the bar needs 70 + 130 = 200 px. A root 150 px wide needs
    // 170, so the canvas becomes 200 wide. In height, the 60 px bar is added for a root other than
    // the network's: 300 px become 380.
    const auto w = juce::jmax (barWidth, b.getWidth() + 20);
    const auto h = b.getHeight() + 20 + (isNetworkRoot ? 0 : 60);

    setBounds (getX(), getY(), w, h);
    // setBounds() calls resized() just when the size changes. The explicit call places a newly
    // built root component even if the canvas keeps its size.
    resized();
}

// Takes ownership of c and deletes the component held before; null ends the drag.
void DspNetworkGraph::setDraggedComponent (NodeComponent* c)
{
    invalidateCables();

    if (c != nullptr && c->getParentComponent() != this)
        addAndMakeVisible (c);

    // Resetting the owner to the object it already holds would delete it, so the same component
    // passed again is left alone.
    if (draggedComponent.get() != c)
        draggedComponent.reset (c);
}

void DspNetworkGraph::resized()
{
    invalidateCables();

    if (rootComponent == nullptr || network == nullptr)
        return;

    auto* d = getCurrentRootNode();

    if (d == nullptr)
        return;

    ScopedForceOpen forceOpen (d);

    const auto isNetworkRoot = d == network->getRootNode();
    rootUndoButtons.setVisible (! isNetworkRoot);

    auto a = getLocalBounds();
    int top = 10;

    if (! isNetworkRoot)
    {
        // Each slice is limited to the space that is left, so a canvas smaller than the bar gives
        // empty slices rather than negative sizes.
        auto bar = a.removeFromTop (juce::jmin (a.getHeight(), 60));
        const auto barHeight = bar.getHeight();
        bar.removeFromLeft (juce::jmin (bar.getWidth(), 10));
        rootUndoButtons.setBounds (bar.removeFromLeft (juce::jmin (bar.getWidth(), 60)));
        rootUndoButtons.resized();

        // Runs backwards because the outermost parent is last in the list, which puts it leftmost
        // and the shown node rightmost.
        for (int i = breadcrumbs.size(); --i >= 0;)
        {
            auto* c = breadcrumbs[i];
            const auto slice = bar.removeFromLeft (juce::jmin (bar.getWidth(), c->getWidth()));
            // A breadcrumb keeps its full width and is centred on its slice, even if the slice
            // came out narrower. In a 60 px bar its top is at (60 - 32) / 2 = 14.
            c->setBounds (slice.getX() + (slice.getWidth() - c->getWidth()) / 2, (barHeight - 32) / 2, c->getWidth(), 32);
        }

        top = barHeight + 10;
    }

    const auto available = a.reduced (10);
    const auto availableWidth = juce::jmax (0, available.getWidth()), availableHeight = juce::jmax (0, available.getHeight());

    // b includes the comment and r does not. The position is worked out from b, but the component
    // gets the size of r, which leaves the remainder free for the comment.
    const auto b = d->getBoundsInCanvas ({ 10, 10 });
    const auto r = NodeBase::getBoundsWithoutHelp (*d, b);

    // The root is centred together with its comment, so that a comment larger than the root
    // stays inside the canvas.
    auto x = (availableWidth - b.getWidth()) / 2 + 10;
    auto y = (availableHeight - b.getHeight()) / 2 + top;

    // Below the breadcrumb bar one axis is not centred: a root with its comment underneath starts
    // right at the top, one with its comment at the right starts at the left margin. Spare space
    // then lies on the comment's side.
    if (! isNetworkRoot)
    {
        if (rootHelpGoesBelow())
            y = top;
        else
            x = 10;
    }

    rootComponent->setBounds (x, y, r.getWidth(), r.getHeight());
    // Lays out the children again even when the bounds above did not change.
    rootComponent->resized();
}

void DspNetworkGraph::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    // A non-empty area implies that there is a current root, so dereferencing it here holds.
    if (const auto area = getRootHelpArea(); ! area.isEmpty())
        HelpRenderer::render (g, *getCurrentRootNode(), area.toFloat(), rootHelpGoesBelow());
}

// The comment goes below just for a node whose parent is a serial container shown horizontally. In
// every other case, including a node without a parent, it goes to the right.
bool DspNetworkGraph::rootHelpGoesBelow() const
{
    auto* d = getCurrentRootNode();
    const auto parent = d != nullptr ? d->getShownParentNode() : nullptr;
    auto* serial = dynamic_cast<SerialNode*> (parent.get());
    return serial != nullptr && ! serial->isShownVertical();
}

juce::Rectangle<int> DspNetworkGraph::getRootHelpArea() const
{
    auto* d = getCurrentRootNode();

    if (d == nullptr || rootComponent == nullptr)
        return {};

    const auto size = d->getHelpManager().getHelpSize();

    if (size.x < 1 || size.y < 1)
        return {};

    // Uses the component's present bounds, so the result is right after resized() has placed it.
    // With the root at (10, 70), 200 × 100 in size, and a comment of 150 × 40, the area starts at
    // (10, 170) below or at (210, 70) beside it.
    const auto r = rootComponent->getBounds();
    return rootHelpGoesBelow() ? juce::Rectangle<int> (r.getX(), r.getBottom(), size.x, size.y) : juce::Rectangle<int> (r.getRight(), r.getY(), size.x, size.y);
}

void DspNetworkGraph::setShowCables (bool shouldShow)
{
    showCables = shouldShow;
    repaint();
}

void DspNetworkGraph::dragImageShown (juce::Component& container, juce::Component* source)
{
    // The drag container has just added the image, always on top, as its last child.
    auto* image = container.getChildren().getLast();

    if (source == nullptr || image == nullptr)
        return;

    // The global mouse listener is registered with the first image and removed with the last, so
    // it is there just while something is dragged.
    if (dragImages.isEmpty())
        juce::Desktop::getInstance().addGlobalMouseListener (&dragImageFollower);

    dragImages.add ({ source, image });
    repaint();
}

void DspNetworkGraph::dragImageGone (juce::Component* source)
{
    // Also drops entries whose source or image has been deleted meanwhile, so that stale ones
    // cannot keep the mouse listener registered.
    dragImages.removeIf ([source] (const DragImage& d) { return d.source == nullptr || d.image == nullptr || d.source.getComponent() == source; });

    if (dragImages.isEmpty())
        juce::Desktop::getInstance().removeGlobalMouseListener (&dragImageFollower);

    repaint();
}

juce::Array<juce::Component*> DspNetworkGraph::getDragImageSources() const
{
    juce::Array<juce::Component*> result;

    // A dropped image leaves its container at once and fades out elsewhere.
    for (const auto& d : dragImages)
        if (d.source != nullptr && d.image != nullptr && d.image->isVisible() && isParentOf (d.image.getComponent()))
            result.add (d.source.getComponent());

    return result;
}

// The search starts with c itself, so a graph passed in finds itself; null gives null.
DspNetworkGraph* DspNetworkGraph::findFor (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* g = dynamic_cast<DspNetworkGraph*> (c))
            return g;

    return nullptr;
}

juce::uint32 getNodeColour (const NodeBase* node)
{
    if (node == nullptr)
        return 0;

    const auto stored = norvo::getColourValueFromVar (node->getShownProperty (Keys::NodeColour));

    // The network's root takes the colour of its script processor, if there is one, over its
    // stored colour.
    if (auto* n = node->getRootNetwork(); n != nullptr && n->getRootNode() == node)
        if (auto* p = n->getScriptProcessor())
            return p->getColour().getARGB();

    return stored;
}

// Gives the 6 × 6 px square of a cable's end in the graph's coordinates, or an empty one when c is
// not inside a graph. For a component 100 px wide without offsets it spans x from 47 to 53. Its
// top is at y = 64 if fixed, otherwise at the component's lower edge. Offset properties that are
// not set count as 0.
juce::Rectangle<float> getCableEndArea (juce::Component* c, bool fixed)
{
    auto* graph = DspNetworkGraph::findFor (c);

    if (c == nullptr || graph == nullptr)
        return {};

    const auto ox = (float) (double) c->getProperties()["circleOffsetX"];
    const auto oy = (float) (double) c->getProperties()["circleOffsetY"];
    const auto y0 = fixed ? 64.0f : (float) c->getHeight();

    const juce::Rectangle<float> local ((float) juce::roundToInt ((float) c->getWidth() * 0.5f - 3.0f + ox), (float) juce::roundToInt (y0 + oy),
                                        6.0f, 6.0f);
    return graph->getLocalArea (c, local);
}

// Spreads the hues from 0.2 to just below 0.8: of four outputs the first gets 0.2 and the last
// 0.75 * 0.6 + 0.2 = 0.65. Zero outputs give black, which avoids the division.
juce::Colour getMultiOutputColour (int index, int numOutputs)
{
    if (numOutputs == 0)
        return juce::Colour (0xff000000);

    return juce::Colour::fromHSV ((float) index / (float) numOutputs * 0.6f + 0.2f, 0.3f, 1.0f, 1.0f);
}

juce::String getBlockSizeText (int blockSize)
{
    return blockSize == 1 ? juce::String ("1 sample") : juce::String (blockSize) + " samples";
}
} // namespace patchgraph
