/*
 * Turns key presses on the canvas into edits of the network and moves of the viewport. A key
 * handler picks the action, and the actions share one input, the network's selection, whose first
 * node often decides for the rest. Changes made here to the network's tree run inside
 * performUserEdit, which may run them after the call has returned, so the edits carry weak
 * references and values read beforehand. Questions about the current structure go through the
 * shown copy of the tree instead. Actions that end in a zoom need a fixed order: write the folds,
 * let the components be laid out, then measure their bounds and zoom.
 */
#include "patchgraph/editor/DspNetworkGraph.h"

#include "engine/core/updates/DelayedFunctionCaller.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/KeyboardPopup.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "codec/helpers/ValueTreeHelpers.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

// These identifiers tie the default keys set in registerKeyCommands to the tests in keyPressed; a
// command needs an entry in both places to work.
const juce::Identifier DspNetworkGraph::CommandIds::deselectAll { "pg_deselect_all" };
const juce::Identifier DspNetworkGraph::CommandIds::duplicate { "pg_duplicate" };
const juce::Identifier DspNetworkGraph::CommandIds::newNode { "pg_new_node" };
const juce::Identifier DspNetworkGraph::CommandIds::fold { "pg_fold" };
const juce::Identifier DspNetworkGraph::CommandIds::addBookmark { "pg_add_bookmark" };
const juce::Identifier DspNetworkGraph::CommandIds::zoomIn { "pg_zoom_in" };
const juce::Identifier DspNetworkGraph::CommandIds::zoomOut { "pg_zoom_out" };
const juce::Identifier DspNetworkGraph::CommandIds::zoomFit { "pg_zoom_fit" };
// Despite its name, this command runs foldUnselectedNodes, which zooms to the selection, or fits
// the whole network when nothing is selected.
const juce::Identifier DspNetworkGraph::CommandIds::zoomReset { "pg_zoom_reset" };
const juce::Identifier DspNetworkGraph::CommandIds::editProperty { "pg_edit_property" };
const juce::Identifier DspNetworkGraph::CommandIds::toggleBypass { "pg_toggle_bypass" };
const juce::Identifier DspNetworkGraph::CommandIds::toggleCables { "pg_toggle_cables" };

namespace
{
// Time between the unfolding and the measuring in zoomFit, so that the bounds are read from the
// canvas as it stands after the folds were written.
constexpr int zoomFitDelayMs = 400;
constexpr int foldZoomDelayMs = 300;
// From this many nodes on, foldUnselectedNodes skips the viewport's transition and zooms at once
// instead of after foldZoomDelayMs.
constexpr int largeNetworkNodeCount = 31;

// Null while the canvas has no such parent; the callers then give up without zooming or showing a
// popup.
norvo::ZoomableViewport* findViewport (juce::Component& c)
{
    return c.findParentComponentOfClass<norvo::ZoomableViewport>();
}

// The selection holds weak references, so a node deleted since it was selected is dropped here.
// The raw pointers are meant for use within the call; anything that runs later takes weak
// references made from them.
juce::Array<NodeBase*> getLiveSelection (DspNetwork& n)
{
    juce::Array<NodeBase*> result;

    for (auto& s : n.getSelection())
        if (auto* node = s.get())
            result.add (node);

    return result;
}

// Null when nothing is selected, but also when the first selected node was deleted. It doesn't
// move on to the second entry, unlike getLiveSelection, which would return that one first.
NodeBase* getFirstSelected (DspNetwork& n)
{
    auto& s = n.getSelection();
    return s.getNumSelected() > 0 ? s.getSelectedItem (0).get() : nullptr;
}

// Skips hidden components and all that is below them, so the result is null for a node that exists
// but isn't displayed, and callers must handle that.
NodeComponent* findShowingComponentOf (DspNetworkGraph& g, NodeBase* node)
{
    juce::Array<NodeComponent*> list;
    collectVisibleComponents<NodeComponent> (list, g);

    for (auto* c : list)
        if (c->getNode() == node)
            return c;

    return nullptr;
}

// Strict: the walk starts at the parent, so a node is not inside itself. duplicateSelection relies
// on this when it compares each selected node with the whole selection. A null inner node is
// inside nothing.
bool isInside (const NodeBase* inner, const NodeBase* outer)
{
    for (auto p = inner != nullptr ? inner->getShownParentNode() : nullptr; p != nullptr; p = p->getShownParentNode())
        if (p == outer)
            return true;

    return false;
}

// The place of the node among its container's children as the copy holds them; -1 outside one.
int shownIndexOf (const NodeBase& node)
{
    // Kept in a local variable so that the container pointer cast from it stays valid until the
    // index was found.
    auto parent = node.getShownParentNode();
    auto* container = dynamic_cast<NodeContainer*> (parent.get());
    return container != nullptr ? container->getShownChildNodes().indexOf (const_cast<NodeBase*> (&node)) : -1;
}

// The node trees at and below the tree in the copy, counted up to the limit.
int countShownNodes (const TreeRelay* relay, const juce::ValueTree& tree, int limit)
{
    // A tree of another type counts as 0, but its children are still searched, so counting from
    // the network's own tree works.
    int count = tree.hasType (Keys::Node) ? 1 : 0;

    for (const auto& child : EditorHelpers::getShownChildren (relay, tree))
    {
        if (count >= limit)
            break;

        // The recursion gets only what is left of the limit: with a limit of 31 and 10 found so
        // far, the child may stop at 21. Callers can therefore only ask whether the limit was
        // reached, not how many nodes there are.
        count += countShownNodes (relay, child, limit - count);
    }

    return count;
}

// The smallest canvas area around the visible components of selected nodes; empty when none of
// them is on screen.
juce::Rectangle<int> boundsOfSelectedComponents (DspNetworkGraph& g, DspNetwork& n)
{
    juce::Array<NodeComponent*> list;
    collectVisibleComponents<NodeComponent> (list, g);
    juce::Rectangle<int> area;

    for (auto* c : list)
    {
        // Bounds are relative to the component's own parent, which may be nested several
        // containers deep, so they are converted to canvas coordinates before being joined.
        const auto b = g.getLocalArea (c->getParentComponent(), c->getBounds());

        // The first area is taken as it is, because getUnion also counts the position of an empty
        // rectangle: joining (100, 50, 40, 20) with an empty one at the origin would give (0, 0,
        // 140, 70).
        if (c->getNode() != nullptr && n.isSelected (c->getNode()) && ! b.isEmpty())
            area = area.isEmpty() ? b : area.getUnion (b);
    }

    return area;
}

// The root and the nodes below it. The network's node list is filtered, as a node in it need not
// be part of the root's tree. Weak references are returned because callers edit the network while
// they go through the result.
juce::Array<juce::WeakReference<NodeBase>> getNodesInSignalPath (DspNetwork& n)
{
    juce::Array<juce::WeakReference<NodeBase>> result;
    auto* root = n.getRootNode();

    if (root == nullptr)
        return result;

    // With a relay the question is put to it rather than to the live tree, which a script's thread
    // may be changing; the direct check is for a network without one.
    const auto* relay = n.getTreeRelay().get();
    const auto rootTree = root->getValueTree();

    for (auto* node : n.getNodeList())
        if (node == root || (relay != nullptr ? relay->isInside (node->getValueTree(), rootTree) : node->getValueTree().isAChildOf (rootTree)))
            result.add (node);

    return result;
}

// Writes the fold state as an undoable edit. A node that belongs to no network is left alone, and
// one deleted before the edit runs is skipped.
void setFolded (NodeBase& node, bool folded)
{
    auto* n = node.getRootNetwork();

    if (n == nullptr)
        return;

    n->performUserEdit ([n, ref = juce::WeakReference<NodeBase> (&node), folded] {
        if (auto* nb = ref.get())
            nb->getValueTree().setProperty (Keys::Folded, folded, n->getUndoManager());
    });
}

// Keeps the position; false when the factor is at its limit already.
bool zoomBy (DspNetworkGraph& g, float factor)
{
    auto* v = findViewport (g);

    if (v == nullptr)
        return false;

    const auto z = v->getZoomFactor();
    // Clamped before comparing, so at the limit the result equals the current factor and the
    // caller reports the key as not handled.
    const auto next = juce::jlimit (norvo::ZoomableViewport::minZoom, v->maxZoom, z * factor);

    if (next == z)
        return false;

    v->setZoomFactor (next, {});
    return true;
}

void focusAndRepaint (DspNetworkGraph& g)
{
    g.repaint();

    // JUCE expects a component to be on screen when it grabs the focus, and the delayed zooms can
    // get here after the canvas was hidden or its window closed.
    if (g.isShowing())
        g.grabKeyboardFocus();
}
} // namespace

// Letters are shared and told apart by modifiers: plain F folds while shift+F is zoomReset, and
// plain B bypasses while command+B adds a bookmark. Undo, redo, copy, delete and the arrow keys
// have no command here; keyPressed tests their key codes directly.
void DspNetworkGraph::registerKeyCommands (norvo::TopLevelWindowWithKeyMappings& window)
{
    using K = juce::KeyPress;
    const auto cmd = juce::ModifierKeys::commandModifier;

    window.addKeyCommand (CommandIds::deselectAll, K (K::escapeKey));
    window.addKeyCommand (CommandIds::duplicate, K ('d', cmd, 0));
    window.addKeyCommand (CommandIds::newNode, K ('n', {}, 0));
    window.addKeyCommand (CommandIds::fold, K ('f', {}, 0));
    window.addKeyCommand (CommandIds::addBookmark, K ('b', cmd, 0));
    window.addKeyCommand (CommandIds::zoomIn, K ('+', cmd, 0));
    window.addKeyCommand (CommandIds::zoomOut, K ('-', cmd, 0));
    window.addKeyCommand (CommandIds::zoomFit, K ('0', cmd, 0));
    window.addKeyCommand (CommandIds::zoomReset, K ('f', juce::ModifierKeys::shiftModifier, 0));
    window.addKeyCommand (CommandIds::editProperty, K ('p', {}, 0));
    window.addKeyCommand (CommandIds::toggleBypass, K ('b', {}, 0));
    window.addKeyCommand (CommandIds::toggleCables, K ('c', {}, 0));
}

// Returns true when the key was used; with false, JUCE offers it to the parent components. Several
// actions return false when they find nothing to act on, so their keys stay available to others.
bool DspNetworkGraph::keyPressed (const juce::KeyPress& k)
{
    auto* n = network.get();

    if (n == nullptr)
        return false;

    auto matches = [this, &k] (const juce::Identifier& id) { return norvo::TopLevelWindowWithKeyMappings::matchesCommand (this, k, id); };

    const auto code = k.getKeyCode();
    const auto mods = k.getModifiers();
    const auto noModifier = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if (matches (CommandIds::deselectAll))
    {
        n->getSelection().deselectAll();
        return true;
    }

    // The key code of a letter comes in either case, with or without shift.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

    if (mods.isCommandDown() && (letter == 'z' || letter == 'y'))
    {
        // Command+Y redoes, command+Z undoes, and command+shift+Z redoes.
        const bool redo = letter == 'y' || mods.isShiftDown();
        // Kept when a script holds the lock: the key is taken, the step follows.
        auto stepped = std::make_shared<bool> (true);
        // The flag is shared because the edit may run after this method returned. If it runs at
        // once, the result of undo or redo replaces the initial true; if it is put off, true is
        // returned and the late write still has a valid target.
        n->performUserEdit ([n, redo, stepped] { *stepped = redo ? n->redo() : n->undo(); });
        return *stepped;
    }

    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && noModifier)
    {
        // The key counts as handled even with an empty selection.
        Actions::deleteSelection (*n);
        return true;
    }

    if (matches (CommandIds::duplicate))
        return Actions::duplicateSelection (*this);

    if (matches (CommandIds::newNode))
    {
        Actions::openNodeCreationPopup (*this);
        return true;
    }

    if (matches (CommandIds::fold))
        return Actions::toggleFoldSelection (*n);

    if (matches (CommandIds::addBookmark))
    {
        Actions::addBookmark (*this);
        return true;
    }

    if (matches (CommandIds::zoomFit))
    {
        Actions::zoomFit (*this);
        return true;
    }

    if (matches (CommandIds::zoomReset))
    {
        Actions::foldUnselectedNodes (*this);
        return true;
    }

    if (matches (CommandIds::editProperty))
        return Actions::editProperties (*this);

    if (code == '-' && mods.isCommandDown())
        return Actions::zoomOut (*this);

    if (code == '+' && mods.isCommandDown())
        return Actions::zoomIn (*this);

    if (matches (CommandIds::toggleBypass))
        return Actions::toggleBypassSelection (*n);

    if (matches (CommandIds::toggleCables))
    {
        setShowCables (! showCables);
        return true;
    }

    if ((code == 'C' || code == 'c') && mods.isCommandDown())
        return Actions::copySelection (*this);

    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) && noModifier)
        return Actions::selectWithArrowKey (*this, k);

    return false;
}

//==============================================================================
bool DspNetworkGraph::Actions::deleteSelection (DspNetwork& n)
{
    // Collected before the edit, since the selection is cleared below and a postponed edit would
    // otherwise find nothing to delete.
    juce::Array<juce::WeakReference<NodeBase>> doomed;

    for (auto* node : getLiveSelection (n))
        doomed.add (node);

    n.performUserEdit ([&n, doomed] {
        for (const auto& ref : doomed)
        {
            auto* node = ref.get();

            // The root holds the whole network: it stays whatever else goes.
            if (node == nullptr || node == n.getRootNode())
                continue;

            auto tree = node->getValueTree();

            // A node whose tree has no parent any more has nothing to be removed from and is
            // passed over.
            if (auto parent = tree.getParent(); parent.isValid())
                parent.removeChild (tree, n.getUndoManager());
        }
    });

    n.getSelection().deselectAll();
    return true;
}

// Picks a container and a position for the new node, then shows the popup beside the insert
// marker. Returns false when no container qualifies or the popup doesn't fit the viewport.
bool DspNetworkGraph::Actions::openNodeCreationPopup (DspNetworkGraph& g, bool clickedIntoCanvas)
{
    auto* n = g.getNetwork();
    auto* viewport = findViewport (g);

    if (n == nullptr || viewport == nullptr)
        return false;

    NodeBase* target = nullptr;
    int index = -1;

    if (auto* s = getFirstSelected (*n))
    {
        const auto parent = s->getShownParentNode();

        // A selected container receives the new node itself, at its own add position as index
        // stays -1. Any other selected node gets the new one right behind it: with the node at
        // place 2 the index becomes 3.
        if (dynamic_cast<NodeContainer*> (s) != nullptr && parent != nullptr)
        {
            target = s;
        }
        else
        {
            target = parent.get();
            index = shownIndexOf (*s) + 1;
        }
    }

    juce::Array<ContainerComponent*> containers;
    collectVisibleComponents<ContainerComponent> (containers, g);

    // A place under the mouse wins over the selection: once a container reports an add position,
    // the target chosen above is dropped.
    if (clickedIntoCanvas || g.isMouseOver (true))
    {
        for (auto* c : containers)
        {
            if (c->getAddPosition() != -1)
            {
                target = nullptr;
                index = -1;
                break;
            }
        }
    }

    for (auto* c : containers)
    {
        // With a target only its own component will do; without one the first visible container
        // that has an add position is taken.
        const auto qualifies = target != nullptr ? c->getNode() == target : c->getAddPosition() != -1;

        if (! qualifies)
            continue;

        if (index == -1)
            index = c->getAddPosition();

        auto popup = std::make_unique<KeyboardPopup> (c->getNode(), index);
        // The marker is in the container's coordinates, the popup is placed in the viewport's,
        // hence the conversion on the next line.
        const auto marker = c->getInsertRuler (index).getSmallestIntegerContainer();
        const auto area = viewport->getLocalArea (c, marker);

        // A popup may exceed the viewport by 3 pixels at most in each direction. One that is
        // larger is deleted by its unique_ptr and the search goes on.
        if (popup->getWidth() <= viewport->getWidth() + 3 && popup->getHeight() <= viewport->getHeight() + 3)
        {
            // Released before it is handed over, so that the local pointer doesn't delete a popup
            // that is on screen. The focus is grabbed only after the popup was added to the
            // viewport.
            auto* shown = popup.release();
            viewport->showFloatingComponent (shown, area);
            shown->grabSearchFocus();
            return true;
        }
    }

    return false;
}

bool DspNetworkGraph::Actions::toggleFoldSelection (DspNetwork& n)
{
    const auto selection = getLiveSelection (n);

    if (selection.isEmpty())
        return false;

    // The first node decides for all: with a folded first node and an open second one, both end up
    // open. Toggling each by itself would only swap a mixed selection.
    const auto folded = ! (bool) selection.getFirst()->getShownProperty (Keys::Folded);

    for (auto* node : selection)
        setFolded (*node, folded);

    return true;
}

void DspNetworkGraph::Actions::addBookmark (DspNetworkGraph& g)
{
    // The question is answered later, when the network may be gone, so only a weak reference goes
    // into the callback.
    juce::WeakReference<DspNetwork> network (g.getNetwork());

    NameQuestion::ask (&g, "Enter Bookmark", "Enter the name for the bookmark", "Bookmark", [network] (const juce::String& name) {
        if (auto* n = network.get(); n != nullptr && name.isNotEmpty())
            storeBookmark (*n, name);
    });
}

void DspNetworkGraph::Actions::storeBookmark (DspNetwork& n, const juce::String& name)
{
    if (name.isEmpty())
        return;

    // The ids are read from the shown copy now, so a postponed edit stores the selection as it was
    // when the bookmark was named. Two selected nodes "a" and "b" give "a;b"; an empty selection
    // gives an empty value.
    juce::StringArray ids;

    for (auto& s : n.getSelection())
        if (auto* node = s.get())
            ids.add (node->getShownId());

    n.performUserEdit ([&n, name, value = ids.joinIntoString (";")] { writeBookmark (n, name, value); });
}

void DspNetworkGraph::Actions::writeBookmark (DspNetwork& n, const juce::String& name, const juce::String& value)
{
    auto* um = n.getUndoManager();
    auto tree = n.getValueTree();
    auto bookmarks = tree.getChildWithName (Keys::Bookmarks);

    if (! bookmarks.isValid())
    {
        bookmarks = juce::ValueTree (Keys::Bookmarks);
        tree.appendChild (bookmarks, um);
    }

    for (auto b : bookmarks)
    {
        if (b.hasType (Keys::Bookmark) && b[Keys::ID].toString() == name)
        {
            b.setProperty (Keys::Value, value, um);
            return;
        }
    }

    // The properties are set without the undo manager because the tree isn't part of the network
    // yet.
    juce::ValueTree b (Keys::Bookmark);
    b.setProperty (Keys::ID, name, nullptr);
    b.setProperty (Keys::Value, value, nullptr);
    bookmarks.appendChild (b, nullptr);
}

void DspNetworkGraph::Actions::zoomToArea (DspNetworkGraph& g, juce::Rectangle<int> area, int margin)
{
    auto* v = findViewport (g);

    if (v == nullptr)
        return;

    const auto grown = juce::Rectangle<int> (area.getX() - margin, area.getY() - margin, juce::jmax (0, area.getWidth() + 2 * margin),
                                             juce::jmax (0, area.getHeight() + 2 * margin))
                           .toFloat();

    // Starts from the largest zoom and lets each side reduce it, so the area fits in both
    // directions. An area of 300 x 180 with a margin of 10 grows to 320 x 200; in a 640 x 300
    // viewport the sides allow 2.0 and 1.5, so 1.5 is used if maxZoom permits it.
    auto zoom = v->maxZoom;

    // A side of zero length sets no limit, and testing for it avoids a division by zero.
    if (grown.getWidth() > 0.0f)
        zoom = juce::jmin (zoom, (float) v->getWidth() / grown.getWidth());

    if (grown.getHeight() > 0.0f)
        zoom = juce::jmin (zoom, (float) v->getHeight() / grown.getHeight());

    // The lower limit is applied last, so a very large area is centred but may reach beyond the
    // viewport.
    v->setZoomFactor (juce::jmax (norvo::ZoomableViewport::minZoom, zoom), grown.getCentre());
}

// Unfolds the root and everything below it, then shows the whole content. The zoom has to come
// later because the bounds change with the unfolding.
void DspNetworkGraph::Actions::zoomFit (DspNetworkGraph& g)
{
    auto* n = g.getNetwork();

    if (n == nullptr)
        return;

    // Begun before the folds are written, so that it starts from the old content.
    if (auto* v = findViewport (g))
        v->startContentTransition (0.998f);

    for (auto& node : getNodesInSignalPath (*n))
        if (auto* nb = node.get())
            setFolded (*nb, false);

    // The canvas may be deleted during the delay; the callback then does nothing.
    juce::WeakReference<DspNetworkGraph> safe (&g);

    norvo::DelayedFunctionCaller::call (zoomFitDelayMs, [safe] {
        auto* graph = safe.get();

        if (graph == nullptr || graph->getNetwork() == nullptr)
            return;

        graph->setVisible (true);

        auto area = graph->getLocalBounds();

        // With the network's root on display its component alone is framed. With a nested root the
        // whole canvas is used, which includes the breadcrumb bar.
        if (auto* rc = graph->getRootComponent(); rc != nullptr && graph->getCurrentRootNode() == graph->getNetwork()->getRootNode())
            area = rc->getBounds();

        zoomToArea (*graph, area, 20);
        focusAndRepaint (*graph);
    });
}

// Leaves open only what belongs to the selection and zooms to it; without a selection it does the
// same as zoomFit.
void DspNetworkGraph::Actions::foldUnselectedNodes (DspNetworkGraph& g)
{
    auto* n = g.getNetwork();

    if (n == nullptr)
        return;

    const auto selection = getLiveSelection (*n);

    if (selection.isEmpty())
    {
        zoomFit (g);
        return;
    }

    const auto* relay = n->getTreeRelay().get();

    // If the displayed root lies inside the selected node, that node isn't on the canvas and
    // couldn't be zoomed to. With A holding B, B displayed and A selected, A becomes the displayed
    // root first, as a step of the root history.
    if (auto* shown = g.getCurrentRootNode(); shown != nullptr && shown != selection.getFirst()
                                              && (relay != nullptr ? relay->isInside (shown->getValueTree(), selection.getFirst()->getValueTree())
                                                                   : shown->getValueTree().isAChildOf (selection.getFirst()->getValueTree())))
        g.setCurrentRootNode (selection.getFirst(), true, true);

    const auto large = countShownNodes (relay, n->getValueTree(), largeNetworkNodeCount) >= largeNetworkNodeCount;

    if (! large)
        if (auto* v = findViewport (g))
            v->startContentTransition (1.005f);

    auto* root = n->getRootNode();

    for (auto& ref : getNodesInSignalPath (*n))
    {
        auto* node = ref.get();

        if (node == nullptr || node == root)
            continue;

        bool keepOpen = false;

        // Three kinds of nodes stay open: the selected ones, the containers around them and the
        // nodes within them. If A holds B, B holds C, D stands beside A and only B is selected,
        // then A, B and C are unfolded and D is folded.
        for (auto* s : selection)
            keepOpen = keepOpen || s == node || isInside (s, node) || isInside (node, s);

        setFolded (*node, ! keepOpen);
    }

    if (large)
    {
        zoomToSelection (g);
        return;
    }

    juce::WeakReference<DspNetworkGraph> safe (&g);

    norvo::DelayedFunctionCaller::call (foldZoomDelayMs, [safe] {
        if (auto* graph = safe.get())
            zoomToSelection (*graph);
    });
}

void DspNetworkGraph::Actions::zoomToSelection (DspNetworkGraph& g)
{
    auto* n = g.getNetwork();

    if (n == nullptr)
        return;

    g.setVisible (true);

    // The folds above were written to the tree; the components follow them before measuring.
    g.resizeNodes();

    auto area = boundsOfSelectedComponents (g, *n);

    // Macro sliders in edit mode count as part of what is being worked on, so the zoom includes
    // them even if their node isn't selected.
    juce::Array<MacroParameterSlider*> sliders;
    collectVisibleComponents<MacroParameterSlider> (sliders, g);

    for (auto* s : sliders)
    {
        const auto b = g.getLocalArea (s->getParentComponent(), s->getBounds());

        if (s->isEditEnabled() && ! b.isEmpty())
            area = area.isEmpty() ? b : area.getUnion (b);
    }

    zoomToArea (g, area, 10);
    focusAndRepaint (g);
}

bool DspNetworkGraph::Actions::editProperties (DspNetworkGraph& g)
{
    auto* n = g.getNetwork();

    if (n == nullptr)
        return false;

    if (auto* first = getFirstSelected (*n))
    {
        auto* c = findShowingComponentOf (g, first);
        // A selected node without a visible component can't be edited from here, and the key is
        // reported as not handled.
        return c != nullptr && c->handleMenuCommand (NodeComponent::MenuCommand::EditProperties);
    }

    auto* v = findViewport (g);

    if (v == nullptr || n->getRootNode() == nullptr)
        return false;

    // With nothing selected the editor works on the network's own tree; the root node is needed
    // too, which is why its absence was ruled out above.
    auto* editor = new PropertyEditor (n->getRootNode(), n->getValueTree(), { Keys::ID, Keys::FactoryPath }, false);
    editor->setName ("Edit Network Properties");
    v->showFloatingComponent (editor, v->getLocalArea (g.getParentComponent(), g.getBounds()));
    return false;
}

bool DspNetworkGraph::Actions::zoomIn (DspNetworkGraph& g)
{
    return zoomBy (g, 1.1f);
}

bool DspNetworkGraph::Actions::zoomOut (DspNetworkGraph& g)
{
    return zoomBy (g, 1.0f / 1.1f);
}

bool DspNetworkGraph::Actions::toggleBypassSelection (DspNetwork& n)
{
    const auto selection = getLiveSelection (n);

    if (selection.isEmpty())
        return false;

    // Decided once from the first node, before the edit, so the whole selection ends in the same
    // state and a postponed edit still does what was asked.
    const auto bypassed = ! selection.getFirst()->isBypassed();
    juce::Array<juce::WeakReference<NodeBase>> toggled;

    for (auto* node : selection)
        toggled.add (node);

    n.performUserEdit ([toggled, bypassed] {
        for (const auto& ref : toggled)
            if (auto* node = ref.get())
                node->setBypassed (bypassed);
    });

    return true;
}

bool DspNetworkGraph::Actions::copySelection (DspNetworkGraph& g)
{
    auto* n = g.getNetwork();
    auto* first = n != nullptr ? getFirstSelected (*n) : nullptr;

    if (first == nullptr)
        return false;

    if (auto* c = findShowingComponentOf (g, first))
        return c->handleMenuCommand (NodeComponent::MenuCommand::CopyNode);

    // A node inside a folded container has no component on screen; it is copied all the same.
    return NodeClipboard::copy ({ first });
}

bool DspNetworkGraph::Actions::duplicateSelection (DspNetworkGraph& g)
{
    auto* n = g.getNetwork();

    if (n == nullptr)
        return false;

    juce::Array<NodeBase*> originals;

    // A node inside another selected node is copied with it.
    for (auto* s : getLiveSelection (*n))
    {
        // The root counts as covered, so it is never duplicated, not even when it is the only
        // selected node.
        bool covered = s == n->getRootNode();

        // If a container and one of its children are both selected, only the container stays in
        // the list; otherwise the child would be copied twice.
        for (auto* other : getLiveSelection (*n))
            covered = covered || isInside (s, other);

        if (! covered)
            originals.add (s);
    }

    if (originals.isEmpty())
        return false;

    juce::Array<juce::WeakReference<NodeBase>> kept;

    for (auto* o : originals)
        kept.add (o);

    n->performUserEdit ([n, kept] {
        juce::Array<juce::WeakReference<NodeBase>> copies;

        // All copies are one undo step.
        if (auto* um = n->getUndoManager())
            um->beginNewTransaction();

        for (const auto& ref : kept)
        {
            if (auto* o = ref.get())
            {
                auto tree = o->getValueTree();
                // The place is looked up anew for each original, so earlier insertions are taken
                // into account: of two neighbours at 0 and 1, the first copy goes to 1, which
                // moves the second original to 2 and its copy to 3.
                copies.addArray (NodeClipboard::insert (tree, o->getParentNode(), tree.getParent().indexOf (tree) + 1, false));
            }
        }

        // The selection moves to the copies, so the next command acts on them and not on the
        // originals.
        n->getSelection().deselectAll();

        for (auto& c : copies)
            if (c != nullptr)
                n->getSelection().addToSelection (c);
    });

    return true;
}

// Walks the nodes roughly in the order they are displayed, but looks one level up or down at most.
// It works from a single selected node only, as several give no clear starting point.
bool DspNetworkGraph::Actions::selectWithArrowKey (DspNetworkGraph& g, const juce::KeyPress& k)
{
    auto* n = g.getNetwork();

    if (n == nullptr || n->getSelection().getNumSelected() != 1)
        return false;

    auto* node = getFirstSelected (*n);

    if (node == nullptr)
        return false;

    const auto i = shownIndexOf (*node);

    auto select = [&g] (NodeBase* target) {
        selectAndReveal (g, target);
        return true;
    };

    // Held: a script's thread may take the node out of the network meanwhile.
    auto childAt = [] (NodeContainer* c, int index) -> NodeBase::Ptr {
        const auto children = c != nullptr ? c->getShownChildNodes() : NodeBase::List();
        // An index outside the list, or no container at all, gives null, so the callers can ask
        // for i - 1 or i + 1 without checking the ends.
        return juce::isPositiveAndBelow (index, children.size()) ? children[index] : nullptr;
    };

    const auto parentNode = node->getShownParentNode();
    auto* parent = dynamic_cast<NodeContainer*> (parentNode.get());

    if (k.getKeyCode() == juce::KeyPress::upKey)
    {
        if (parent == nullptr)
            return false;

        if (i == 0)
            return select (parentNode.get());

        auto previous = childAt (parent, i - 1);

        if (previous == nullptr)
            return false;

        // Going up into a container lands on its last child, not on the container. Only one level
        // is entered: if that child is a container as well, it is selected itself.
        if (auto* pc = dynamic_cast<NodeContainer*> (previous.get()))
            if (const auto children = pc->getShownChildNodes(); ! children.isEmpty())
                return select (children.getLast().get());

        return select (previous.get());
    }

    // Going down enters a container only if it and everything around it is open; a folded one is
    // stepped over to its next sibling.
    if (auto* asContainer = dynamic_cast<NodeContainer*> (node); asContainer != nullptr && isUnfoldedUpToRoot (node))
        if (const auto children = asContainer->getShownChildNodes(); ! children.isEmpty())
            return select (children.getFirst().get());

    if (parent == nullptr)
        return false;

    if (auto next = childAt (parent, i + 1))
        return select (next.get());

    const auto grandNode = parentNode->getShownParentNode();

    // After the last child the step goes to the node behind the parent. If the parent is the last
    // child too, nothing is selected and the key is left unused.
    if (auto uncle = childAt (dynamic_cast<NodeContainer*> (grandNode.get()), shownIndexOf (*parentNode) + 1))
        return select (uncle.get());

    return false;
}

// Unfolds the node and every node around it, makes it the only selection and zooms to it.
void DspNetworkGraph::Actions::selectAndReveal (DspNetworkGraph& g, juce::WeakReference<NodeBase> ref)
{
    auto* node = ref.get();
    auto* n = g.getNetwork();

    if (node == nullptr || n == nullptr)
        return;

    n->performUserEdit ([n, ref] {
        if (auto* nb = ref.get())
            for (auto t = nb->getValueTree(); t.isValid() && ! t.hasType (Keys::Network); t = t.getParent())
                if (t.hasType (Keys::Node))
                    t.setProperty (Keys::Folded, false, n->getUndoManager());
    });

    n->getSelection().deselectAll();
    n->addToSelection (node, {});

    // Laid out before measuring, because components that were inside a folded container have no
    // usable bounds until then. The wide margin keeps the surroundings of the node in view.
    g.resizeNodes();
    zoomToArea (g, boundsOfSelectedComponents (g, *n), 310);
    focusAndRepaint (g);
}

// The node's own fold state counts too, not just that of its parents. Each step holds a counted
// reference, so a parent can't be deleted while it is being asked.
bool DspNetworkGraph::Actions::isUnfoldedUpToRoot (const NodeBase* node)
{
    for (NodeBase::Ptr p = const_cast<NodeBase*> (node); p != nullptr; p = p->getShownParentNode())
        if ((bool) p->getShownProperty (Keys::Folded))
            return false;

    return true;
}
} // namespace patchgraph
