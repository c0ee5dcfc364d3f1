/*
 * Switches the node that the canvas shows as its root, records each switch in rootUndoManager, and
 * supplies the undo/redo buttons and breadcrumbs that ask for one. A breadcrumb click goes to
 * setCurrentRootNode, which wraps the change in a RootUndoAction; that action's show() then calls
 * showRootNow. The new root is stored there at once, while an animated switch rebuilds and zooms
 * the canvas only after a delay. In requests and in currentRootNode, null stands for the network's
 * own root.
 */
#include "patchgraph/editor/DspNetworkGraph.h"

#include "engine/core/updates/DelayedFunctionCaller.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
constexpr int rootSwapDelayMs = 350;

// Zooms so that the whole canvas fits the viewport, centred.
void zoomToWholeCanvas (DspNetworkGraph& g, norvo::ZoomableViewport& v)
{
    // The 40 leaves a margin of 20 on each side. A 960 x 560 canvas in a 500 x 600 viewport gives
    // min (500/1000, 600/600) = 0.5, centred on (480, 280). The lower limit is applied last, so a
    // huge canvas can still overflow at minZoom.
    const auto w = (float) g.getWidth() + 40.0f, h = (float) g.getHeight() + 40.0f;
    const auto zoom = juce::jmax (norvo::ZoomableViewport::minZoom, juce::jmin (v.maxZoom, (float) v.getWidth() / w, (float) v.getHeight() / h));
    v.setZoomFactor (zoom, { w / 2.0f - 20.0f, h / 2.0f - 20.0f });
}
} // namespace

// The two flags are taken now because the node references are weak: later, a null reference alone
// could mean either the network's root or a node deleted since.
RootUndoAction::RootUndoAction (DspNetworkGraph& g, NodeBase* o, NodeBase* n)
    : graph (&g), oldRoot (o), newRoot (n), hadOldRoot (o != nullptr), hadNewRoot (n != nullptr)
{
}

bool RootUndoAction::show (const juce::WeakReference<NodeBase>& n, bool wasSet)
{
    auto* g = graph.get();

    // A root that was deleted since cannot be shown: the step is skipped. It still succeeds, as
    // a failed step makes the undo manager drop the whole history.
    if (g != nullptr && ! (wasSet && n.get() == nullptr))
        g->showRootNow (n.get(), true);

    return true;
}

void DspNetworkGraph::setCurrentRootNode (NodeBase* node, bool useUndo, bool animate)
{
    if (network != nullptr && node == network->getRootNode())
        node = nullptr;

    // Without this check, asking for the root already on show would add an undo step that changes
    // nothing.
    if (node == currentRootNode.get())
        return;

    if (useUndo)
    {
        const auto name = node != nullptr ? node->getShownName() : (treeRelay != nullptr ? treeRelay->getProperty (dataReference, Keys::ID) : dataReference[Keys::ID]).toString();
        // A transaction for each switch makes one undo go back exactly one root. Its name also
        // becomes the button tooltip.
        rootUndoManager.beginNewTransaction ("show " + name + " as root");
        rootUndoManager.perform (new RootUndoAction (*this, currentRootNode.get(), node));
        return;
    }

    showRootNow (node, animate);
}

void DspNetworkGraph::showRootNow (NodeBase* node, bool animate)
{
    if (network == nullptr)
        return;

    // Repeated from setCurrentRootNode because undo steps enter here directly.
    if (node == network->getRootNode())
        node = nullptr;

    auto* oldRoot = getCurrentRootNode();
    currentRootNode = node;
    auto* newRoot = getCurrentRootNode();

    const auto zoomingIn = oldRoot != nullptr && newRoot != nullptr && newRoot != oldRoot
                           && EditorHelpers::isShownInside (treeRelay.get(), newRoot->getValueTree(), oldRoot->getValueTree());

    rootBroadcaster.sendMessage (juce::sendNotificationAsync, newRoot);

    // Captures nothing and gets the graph as an argument, so the delayed call can hold it without
    // keeping a raw pointer. The rebuild comes before the zoom, which reads the canvas size.
    auto finish = [] (DspNetworkGraph& g) {
        g.setVisible (true);
        g.rebuildNodeComponents();

        if (auto* v = g.findParentComponentOfClass<norvo::ZoomableViewport>())
            zoomToWholeCanvas (g, *v);

        g.repaint();

        // JUCE expects a component to be showing when it grabs the focus.
        if (g.isShowing())
            g.grabKeyboardFocus();
    };

    auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

    if (animate && viewport != nullptr)
    {
        // Grows slightly when entering a node nested in the old root; any other switch, including
        // one between unrelated nodes, shrinks slightly.
        viewport->startContentTransition (zoomingIn ? 1.008f : 0.993f);

        // The canvas may be gone when the step is due.
        juce::WeakReference<DspNetworkGraph> safe (this);
        norvo::DelayedFunctionCaller::call (rootSwapDelayMs, [safe, finish] {
            if (auto* g = safe.get())
                finish (*g);
        });

        return;
    }

    finish (*this);
}

//==============================================================================
DspNetworkGraph::RootUndoButtons::RootUndoButtons (DspNetworkGraph& owner)
    : graph (owner), undoButton ("undo", this, *this), redoButton ("redo", this, *this)
{
    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
    norvo::MouseSideButtons::addListener (graph, *this);
}

DspNetworkGraph::RootUndoButtons::~RootUndoButtons()
{
    norvo::MouseSideButtons::removeListener (*this);
}

void DspNetworkGraph::RootUndoButtons::resized()
{
    // A width of 208 leaves 200 after the border, so each button gets a 100 wide half and ends up
    // 94 wide.
    auto a = getLocalBounds().reduced (4);
    undoButton.setBounds (a.removeFromLeft (a.getWidth() / 2).reduced (3));
    redoButton.setBounds (a.reduced (3));
    refreshButtons();
}

void DspNetworkGraph::RootUndoButtons::refreshButtons()
{
    auto& um = graph.getRootUndoManager();
    undoButton.setEnabled (um.canUndo());
    redoButton.setEnabled (um.canRedo());
    undoButton.setTooltip (um.getUndoDescription());
    redoButton.setTooltip (um.getRedoDescription());
}

juce::Path DspNetworkGraph::RootUndoButtons::createPath (const juce::String& name)
{
    // A curved arrow that turns to the right; undo is the same arrow turned by half a turn.
    juce::Path p;
    p.startNewSubPath (2.0f, 14.0f);
    p.quadraticTo (2.0f, 4.0f, 12.0f, 4.0f);
    p.lineTo (12.0f, 0.0f);
    p.lineTo (20.0f, 7.0f);
    p.lineTo (12.0f, 14.0f);
    p.lineTo (12.0f, 10.0f);
    p.quadraticTo (6.0f, 10.0f, 2.0f, 14.0f);
    p.closeSubPath();

    // The turn is about the origin, not the arrow's middle: the tip at (20, 7) lands on (-20, -7),
    // so the undo path lies in negative coordinates until it is placed. Any other name gives the
    // redo arrow.
    if (name == "undo")
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));

    return p;
}

void DspNetworkGraph::RootUndoButtons::buttonClicked (juce::Button* b)
{
    if (b == &undoButton)
        graph.getRootUndoManager().undo();
    else
        graph.getRootUndoManager().redo();
}

// triggerClick posts the click, which ends in buttonClicked, and a disabled button ignores it. A
// stale enabled state would therefore swallow the press.
void DspNetworkGraph::RootUndoButtons::sideButtonPressed (juce::Component&, bool forward)
{
    // At the network's root the buttons are hidden and were last laid out before the step back.
    refreshButtons();
    (forward ? redoButton : undoButton).triggerClick();
}

//==============================================================================
DspNetworkGraph::BreadcrumbButton::BreadcrumbButton (NodeBase* n, bool current)
    : isCurrentRoot (current), node (n), font (EditorHelpers::getBoldFont (14.0f))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);

    if (n != nullptr)
    {
        icon = factory.createPath (splitFactoryPath (n->getValueTree()).id.toString());
        arrow = factory.createPath ("next");
        // Must follow the creation of both paths, since setSize calls resized, which fits them.
        // The 84 covers a 32 square for the icon, another for the arrow and a gap of 20.
        setSize (juce::roundToInt (font.getStringWidthFloat (n->getShownName())) + 84, 32);
        setTooltip ("Show " + n->getShownName() + " as root node");
    }
}

void DspNetworkGraph::BreadcrumbButton::mouseDrag (const juce::MouseEvent& e)
{
    norvo::ZoomableViewport::scrollToShow (e.getPosition(), this, false);
}

void DspNetworkGraph::BreadcrumbButton::mouseUp (const juce::MouseEvent& e)
{
    norvo::ZoomableViewport::scrollToShow (e.getPosition(), this, true);

    juce::WeakReference<NodeBase> target (node.get());
    juce::Component::SafePointer<DspNetworkGraph> graph (DspNetworkGraph::findFor (this));

    // Posted so that the root changes after this handler has returned. Graph and node may both be
    // deleted by then, hence the weak pointers and the second check.
    juce::MessageManager::callAsync ([graph, target] {
        if (auto* g = graph.getComponent(); g != nullptr && target != nullptr)
            g->setCurrentRootNode (target.get(), true, true);
    });
}

void DspNetworkGraph::BreadcrumbButton::resized()
{
    const auto w = getWidth(), h = getHeight(), s = juce::jmin (w, h);
    getProperties().set ("circleOffsetY", 5);
    getProperties().set ("circleOffsetX", 10 - w / 2);

    // An empty path has no bounds to scale, and a button made without a node has two of them.
    // Sizes are clamped because a tiny button would make them negative.
    auto fit = [] (juce::Path& p, int x, int y, int pw, int ph) {
        if (! p.isEmpty())
            p.scaleToFit ((float) x, (float) y, (float) juce::jmax (0, pw), (float) juce::jmax (0, ph), true);
    };

    // At 184 x 32, s and t are both 32: the icon gets 16 x 16 at (8, 8), the arrow 12 x 12 at
    // (162, 10).
    const auto t = juce::jmin (w - s, h);
    fit (icon, 8, 8, s - 16, h - 16);
    fit (arrow, w - t + 10, 10, t - 20, h - 20);
}

void DspNetworkGraph::BreadcrumbButton::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight(), s = juce::jmin (w, h);
    auto c = juce::Colour (getNodeColour (node.get()));

    // A node colour of zero would be fully transparent, so grey replaces it.
    if (c.getARGB() == 0)
        c = juce::Colour (0xff999999);

    const auto over = isMouseOver (true);
    g.setColour (c.withAlpha ((juce::uint8) (over ? 0x33 : 0x1a)));
    // The box stops s short of the right edge, which keeps that square free for the arrow.
    g.fillRect (5, 5, juce::jmax (0, w - s - 10), juce::jmax (0, h - 10));

    g.setColour (c);
    g.drawRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, w - s - 4), (float) juce::jmax (0, h - 4), 3.0f, 2.0f);

    auto alpha = over ? 0.6f : 0.5f;

    if (isMouseButtonDown())
        alpha += 0.3f;

    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.setFont (font);
    // The node is checked on each paint because it can be deleted while its button is still
    // visible.
    g.drawText (node != nullptr ? node->getShownName() : juce::String(), s, 0, juce::jmax (0, w - s), h, juce::Justification::centredLeft, true);

    g.setColour (c);
    g.fillPath (icon);

    // The current root leads nowhere further, so its arrow is left out, though its space stays
    // reserved.
    if (! isCurrentRoot)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.fillPath (arrow);
    }
}
} // namespace patchgraph
