/*
 * Lays out and paints the box of one node on the canvas and carries out the commands of its
 * context menu. The node is held weakly and may go first; its tree is kept, so shown properties
 * can still be read. Display state comes from the network's relay, while edits pass through
 * EditorHelpers::performUserEdit(), which may keep them for a later turn, so their callbacks look
 * up parents and trees afresh. Painting takes two passes: the box in paint(), then the frozen
 * cover, selection frame, copy mark and error over the children.
 */
#include "patchgraph/editor/NodeComponent.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "ui/toolkit/views/MarkdownDisplay.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

NodeComponent::NodeComponent (NodeBase* n) : node (n), dataReference (n != nullptr ? n->getValueTree() : juce::ValueTree()), header (*this)
{
    if (n != nullptr && n->getEmbeddedNetwork() != nullptr)
    {
        embeddedNetworkBar = std::make_unique<EmbeddedNetworkBar> (n);
        addAndMakeVisible (*embeddedNetworkBar);
    }

    // The listener is registered with the root network, and the destructor takes it off by the
    // same route through the node.
    if (auto* network = n != nullptr ? n->getRootNetwork() : nullptr)
        network->getSelectionUpdater().addListener (this);

    const auto relay = EditorHelpers::getTreeRelay (n);
    setName (n != nullptr ? n->getShownId() : juce::String());
    addAndMakeVisible (header);
    setOpaque (false);

    // The callback comes later than the change, on the message thread, so the component's name can
    // lag behind the tree for a moment.
    propertyListener.setCallback (relay, dataReference, { Keys::ID, Keys::NodeColour }, relayed::Mode::Asynchronously,
                                  [this] (const juce::Identifier& id, const juce::var& v) {
                                      if (id == Keys::NodeColour)
                                          if (auto* graph = DspNetworkGraph::findFor (this))
                                              graph->repaint();

                                      if (id == Keys::ID)
                                          setName (v.toString());

                                      repaint();
                                  });
}

NodeComponent::~NodeComponent()
{
    if (auto* n = node.get())
        if (auto* network = n->getRootNetwork())
            network->getSelectionUpdater().removeListener (this);

    // Weak references to this component read null from here on, before its members are destroyed.
    masterReference.clear();
}

juce::Colour NodeComponent::getCustomColour() const
{
    return header.getColour();
}

juce::String NodeComponent::getDocumentationLink() const
{
    if (node == nullptr)
        return {};

    // The dots of the factory path become folders: "container.chain" gives
    // "patchgraph/list/container/chain/".
    return "patchgraph/list/" + shownProperty (Keys::FactoryPath).toString().replace (".", "/") + "/";
}

juce::var NodeComponent::shownProperty (const juce::Identifier& id) const
{
    if (auto* n = node.get())
        return n->getShownProperty (id);

    // The node is gone, its tree may not be: read it as the relay shows it.
    return EditorHelpers::getShownProperties (propertyListener.getRelay(), dataReference)[id];
}

void NodeComponent::selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection)
{
    bool isIn = false;

    for (const auto& s : selection)
        if (s.get() == node.get())
            isIn = true;

    // The exchange stores the new state and hands back the old one, so a selection change repaints
    // only the components whose own state flipped.
    if (std::exchange (selected, isIn) != isIn)
        repaint();
}

// The canvas may show an inner node as its root, and that node comes first. The network's own root
// stands in when there is no canvas above this component or the canvas has no root.
NodeBase* NodeComponent::getDisplayedRootNode() const
{
    if (auto* graph = DspNetworkGraph::findFor (const_cast<NodeComponent*> (this)))
        if (auto* root = graph->getCurrentRootNode())
            return root;

    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    return network != nullptr ? network->getRootNode() : nullptr;
}

// The first match wins, so the order is a ranking: a root with a module keeps the module's colour
// even while it has an error. A root without a module goes on through the other checks like any
// node.
juce::Colour NodeComponent::getOutlineColour() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network != nullptr && network->getRootNode() == n)
        if (auto* module = n->getOwningProcessor())
            return module->getColour();

    if (network != nullptr && network->getErrorHandler().getErrorMessage (n).isNotEmpty())
        return juce::Colour (0xFFFF0000);

    if (header.getColour().getAlpha() > 0)
        return header.getColour();

    if (header.isDragging())
        return juce::Colour (0x88444444);

    return juce::Colour (0xFF555555);
}

void NodeComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Cut to the component's height, so that the body height below cannot go negative when the
    // component is lower than its header.
    const auto top = juce::jmin (h, header.getHeight());
    const auto bh = h - top;

    g.fillAll (juce::Colour (0xFF353535));

    // The shadow under the header fades out over 15 pixels, or over the whole body when that is
    // lower: a body of 10 pixels gets a gradient of 10.
    const auto e = juce::jmin (bh, 15);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x26), 0.0f, (float) top, juce::Colours::transparentBlack, 0.0f,
                                             (float) (top + e), false));
    g.fillRect (0, top, w, e);

    g.setColour (getOutlineColour());
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colour (0x69181818));
    // Leaves 2 pixels free at the left, right and bottom. At 100 by 80 with a 24 pixel header the
    // body is 56 high and the frame is 96 by 53 from (2, 25), so it ends at 98 and 78. The lower
    // limits of zero keep a tiny component from getting a negative size.
    g.drawRect (juce::Rectangle<int> (2, top + 1, juce::jmax (0, w - 4), juce::jmax (0, bh - 3)), 1);
}

// Covers the body of the node that the canvas shows as its root, and only while the network's
// project node holder is active; other nodes return at once.
void NodeComponent::paintFrozenOverlay (juce::Graphics& g)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr || node.get() != getDisplayedRootNode() || ! network->getProjectNodeHolder().isActive())
        return;

    const auto w = getWidth();
    const auto inner = juce::jmax (getHeight() - 2, 0);
    // The cover leaves the one-pixel outline visible. With a height of 400 and a 24 pixel header,
    // inner is 398, top 25 and height 374, so the cover ends at 399.
    auto top = juce::jmin (inner, header.getHeight()) + 1;
    auto height = inner - juce::jmin (inner, header.getHeight());

    if (header.getParameterButton().getToggleState())
    {
        // While the parameter button is on, 106 pixels below the header stay uncovered. In the
        // example above top becomes 131 and height 268, and the lower edge stays at 399; a body
        // lower than 106 ends with a height of zero.
        const auto skip = juce::jmin (height, 106);
        top += skip;
        height -= skip;
    }

    const juce::Rectangle<int> area (1, top, juce::jmax (w - 2, 0), height);
    const auto matches = network->hashMatches();
    g.setColour (juce::Colour (matches ? 0xee171717 : 0xee221111));
    g.fillRect (area);
    g.setFont (EditorHelpers::getBoldFont (14.0f));

    if (! matches)
    {
        g.setColour (juce::Colours::white);
        g.drawText (staleFrozenNodeWarning, area, juce::Justification::centred, true);
    }

    const auto m = juce::jmin (w, getHeight(), 200);
    // Centres a square of at most 200 pixels in the cover. For a width of 300 and a cover of 374
    // from 25, the icon starts at x = 98 / 2 + 1 = 50 and y = 25 + 174 / 2 = 112.
    const juce::Rectangle<float> icon ((float) ((juce::jmax (w - 2, 0) - m) / 2 + 1), (float) (top + (height - m) / 2), (float) m, (float) m);
    NodeComponentFactory f;
    auto p = f.createPath ("freeze");
    p.applyTransform (p.getTransformToScaleToFit (icon, true));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.strokePath (p, juce::PathStrokeType (4.0f));
    g.fillPath (p);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    const auto strip = juce::jmin (m, 24);
    // The caption lies under the icon: for 200 pixels it starts 200 - 24 + 40 = 216 below the
    // icon's top, which is 16 past its lower edge.
    g.drawText ("Using the project DLL node", juce::Rectangle<float> (icon.getX(), icon.getY() + (float) (m - strip + 40), (float) m, (float) strip),
                juce::Justification::centred, true);
}

void NodeComponent::paintError (juce::Graphics& g, const juce::String& message)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto top = juce::jmin (h, header.getHeight());
    const auto bh = h - top;

    g.setColour (juce::Colour (0xaa683333));
    g.drawRect (juce::Rectangle<int> (1, 1, juce::jmax (w - 2, 0), juce::jmax (h - 2, 0)), 1);
    g.fillRect (juce::Rectangle<int> (1, top + 1, juce::jmax (w - 2, 0), juce::jmax (bh - 2, 0)));

    auto display = norvo::MarkdownDisplay::create (message);
    auto style = display->getStyleData();
    style.fontSize = 13.0f;
    display->setStyleData (style);

    // The text keeps 20 pixels from each side of the body. A body of 40 pixels or less in either
    // direction has no room for it, and the red fill alone then shows the error.
    const juce::Rectangle<int> area (20, top + 20, juce::jmax (w - 40, 0), juce::jmax (bh - 40, 0));

    if (area.isEmpty())
        return;

    const auto needed = display->getHeightForWidth ((float) area.getWidth());
    // The clip set below would otherwise stay in force for whatever is painted next with this
    // context. Text that needs more height than the area has is cut off at its lower edge.
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (area);
    display->draw (g, area.toFloat().withHeight (juce::jmin (needed, (float) area.getHeight())));
}

void NodeComponent::paintOverChildren (juce::Graphics& g)
{
    // The order decides what covers what: the selection frame goes over the frozen cover, and an
    // error is painted last, over both.
    paintFrozenOverlay (g);

    if (selected)
    {
        // One physical pixel, whatever the zoom of the canvas.
        float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        for (juce::Component* c = this; c != nullptr; c = c->getParentComponent())
            if (c->isTransformed())
            {
                const auto t = c->getTransform();
                scale *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
            }

        g.setColour (juce::Colour (0xff90ffb1));
        // The lower limit keeps the division finite when a transform scales down to nothing; the
        // line is then at most 100 units thick.
        g.drawRect (getLocalBounds().toFloat(), 1.0f / juce::jmax (scale, 0.01f));
    }

    if (auto* graph = DspNetworkGraph::findFor (this); graph != nullptr && graph->getDraggedComponent() == this && graph->copyDragFlag)
    {
        NodeComponentFactory f;
        auto p = f.createPath ("newnode");
        p.applyTransform (p.getTransformToScaleToFit (getLocalBounds().toFloat().withSizeKeepingCentre (32.0f, 32.0f), true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
        g.fillPath (p);
    }

    if (auto* network = node != nullptr ? node->getRootNetwork() : nullptr)
        if (const auto message = network->getErrorHandler().getErrorMessage (node.get()); message.isNotEmpty())
            paintError (g, message);
}

bool NodeComponent::keyPressed (const juce::KeyPress& key)
{
    // F2 counts only without modifiers. Any other key answers false, which lets it travel on to
    // the parent components.
    if (key.getKeyCode() == juce::KeyPress::F2Key && ! key.getModifiers().testFlags (juce::ModifierKeys::allKeyboardModifiers))
    {
        header.setShowRenameLabel (true);
        return true;
    }

    return false;
}

void NodeComponent::resized()
{
    // Each strip takes up to 24 pixels of what is left, from the top: at a height of 30 the header
    // gets 24 and the bar the remaining 6.
    auto b = getLocalBounds();
    header.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));

    if (embeddedNetworkBar != nullptr)
        embeddedNetworkBar->setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));
}

void NodeComponent::toggleFolded()
{
    if (node == nullptr)
        return;

    // The wanted state is worked out now, from what the user sees, and captured. An edit that runs
    // later then sets that state instead of flipping whatever the tree holds by then.
    EditorHelpers::performUserEdit (node.get(), [folded = ! isShown (Keys::Folded)] (NodeBase& n, juce::UndoManager* um) {
        n.getValueTree().setProperty (Keys::Folded, folded, um);
    });

    if (auto* p = getParentComponent())
        p->repaint();
}

void NodeComponent::fillContextMenu (juce::PopupMenu& m)
{
    m.addItem (CopyNode, "Copy");

    // The clipboard text is decoded in full here, so that the entry appears only for text that
    // holds nodes.
    if (NodeClipboard::fromText (juce::SystemClipboard::getTextFromClipboard()).isValid())
        m.addItem (PasteNode, "Paste");

    m.addItem (EditProperties, "Edit Properties");
    m.addSectionHeader ("Wrap into container");
    m.addItem (WrapIntoChain, "Chain");
    m.addItem (WrapIntoSplit, "Split");
    m.addItem (WrapIntoMulti, "Multi");
    m.addItem (WrapIntoFrame, "Frame");
    m.addItem (WrapIntoOversample4, "Oversample(4x)");
}

void NodeComponent::showContextMenu()
{
    juce::PopupMenu m;
    fillContextMenu (m);
    // The menu answers after this method has returned, and the component may be deleted by then;
    // the safe pointer reads null in that case. A result of 0 means that the menu was dismissed.
    juce::Component::SafePointer<NodeComponent> self (this);

    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&header), [self] (int result) {
        if (self != nullptr && result != 0)
            self->handleMenuCommand (result);
    });
}

bool NodeComponent::handleMenuCommand (int menuId)
{
    if (node == nullptr)
        return false;

    switch (menuId)
    {
        case CopyNode:
            return copyToClipboard();
        case PasteNode:
            return pasteFromClipboard();
        case EditProperties:
            return editProperties();
        case WrapIntoChain:
            return wrapInto ("container.chain");
        case WrapIntoSplit:
            return wrapInto ("container.split");
        case WrapIntoMulti:
            return wrapInto ("container.multi");
        case WrapIntoFrame:
            return wrapInto ("container.framex_block");
        case WrapIntoOversample4:
            return wrapInto ("container.oversample4x");
        default:
            return false;
    }
}

// Puts a new container in the node's place and moves the node into it. A node whose shown parent
// is no container, such as the network's root, is refused before an edit is queued.
bool NodeComponent::wrapInto (const juce::String& factoryPath)
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    const auto parentNode = n != nullptr ? n->getShownParentNode() : nullptr;

    if (network == nullptr || dynamic_cast<NodeContainer*> (parentNode.get()) == nullptr)
        return false;

    // Shared with the callback, which may run after this method has returned; a reference to a
    // local variable would dangle then.
    auto wrapped = std::make_shared<bool> (false);

    EditorHelpers::performUserEdit (n, [network, factoryPath, wrapped] (NodeBase& inner, juce::UndoManager*) {
        // Looked up again when the edit runs, as the node may have moved since the check above.
        auto* parentContainer = dynamic_cast<NodeContainer*> (inner.getParentNode());
        const auto tree = inner.getValueTree();

        if (parentContainer == nullptr)
            return;

        // Refused before the wrapper is made, so that none is left behind empty.
        if (NodeBase::nestingOf (tree) + 1 + NodeBase::heightOf (tree) > DspNetwork::maxNestingDepth)
        {
            network->reportError ("Can't wrap `" + inner.getId() + "`: the nodes would be nested deeper than " + juce::String (DspNetwork::maxNestingDepth)
                                  + " containers");
            return;
        }

        // A fresh id: createNode hands back an existing node of a taken id and the same type.
        DspNetwork::UsedIds usedIds;
        // The new id is built from the part behind the last dot, so "container.split" asks for a
        // free id based on "split".
        const auto newId = network->getNonExistentId (factoryPath.fromLastOccurrenceOf (".", false, false), usedIds);
        auto* wrapper = dynamic_cast<NodeBase*> (network->createNode (factoryPath, newId).getObject());

        if (dynamic_cast<NodeContainer*> (wrapper) == nullptr)
            return;

        auto* um = network->getUndoManager();

        // The step is opened after the checks, so that a refused wrap does not start one.
        if (um != nullptr)
            um->beginNewTransaction();

        auto list = parentContainer->getNodeTree();
        const auto index = list.indexOf (inner.getValueTree());
        // The wrapper takes the node's own index before the node leaves the list. A node at 2 is
        // pushed to 3 by the wrapper at 2; once the node has moved inside, the wrapper stands
        // where the node was. Moving the node first would lose the index.
        list.addChild (wrapper->getValueTree(), index, um);
        inner.setParent (juce::var (wrapper), 0);
        *wrapped = true;
    });

    // A wrap kept for a later turn counts as taken.
    return *wrapped || network->hasPendingUserEdits();
}

bool NodeComponent::editProperties()
{
    auto* n = node.get();

    if (n == nullptr)
        return false;

    auto editor = std::make_unique<PropertyEditor> (n, dataReference, juce::Array<juce::Identifier> { Keys::ID, Keys::FactoryPath }, true);
    editor->setName ("Edit Properties");

    if (auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>())
    {
        // release() hands the editor over to the viewport, so this method no longer deletes it.
        // The area is this node's box in the viewport's coordinates.
        viewport->showFloatingComponent (editor.release(), viewport->getLocalArea (this, getLocalBounds()));
        return true;
    }

    // The call-out box is placed by screen bounds, which a component that is not showing cannot
    // give. The answer is then false, and the unused editor is deleted with its pointer.
    if (! isShowing())
        return false;

    juce::CallOutBox::launchAsynchronously (std::move (editor), getScreenBounds(), nullptr);
    return true;
}

bool NodeComponent::copyToClipboard() const
{
    // When the node is gone the list has no live node, and the clipboard keeps its old text.
    return NodeClipboard::copy ({ node });
}

bool NodeComponent::pasteFromClipboard()
{
    auto* n = node.get();

    if (n == nullptr)
        return false;

    NodeBase* container = n;
    int index = -1;

    // An open container takes the nodes itself, at its end. A plain node or a folded container
    // passes them to its parent, right behind itself: a node at 2 gives index 3.
    if (dynamic_cast<NodeContainer*> (n) == nullptr || isShown (Keys::Folded))
    {
        container = n->getShownParentNode().get();

        if (auto* c = dynamic_cast<NodeContainer*> (container))
            index = c->getShownChildNodes().indexOf (n) + 1;
    }

    auto pasted = std::make_shared<bool> (false);

    // The index comes from the list as it is shown now. If the list has become shorter than that
    // when the edit runs, insert() appends the nodes instead.
    EditorHelpers::performUserEdit (container, [index, pasted] (NodeBase& target, juce::UndoManager*) {
        *pasted = ! NodeClipboard::paste (&target, index).isEmpty();
    });

    // A paste kept for a later turn counts as taken.
    auto* network = n->getRootNetwork();
    return *pasted || (network != nullptr && network->hasPendingUserEdits());
}

NodeComponent* NodeComponent::findFor (juce::Component* c)
{
    // The search starts with the component itself, so a node component finds itself; a null
    // argument skips the loop and gives null.
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* nc = dynamic_cast<NodeComponent*> (c))
            return nc;

    return nullptr;
}
} // namespace patchgraph
