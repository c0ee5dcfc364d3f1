/*
 * Runs the title strip of a node component: it paints the title and the state icons, turns clicks
 * into edits and serves as the handle for dragging the node. Power, close and parameter clicks
 * change the value tree through performUserEdit, and listeners on the tree carry property changes
 * back to the buttons. A drag goes through mouseDrag, which lifts the component into the graph and
 * tracks the drop target, to mouseUp, which inserts it and rebuilds the components. Renaming puts
 * a text editor over the strip and ends in commitRename. A timer keeps the CPU share in the title
 * current while profiling runs.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/containers/MidiChainNode.h"
#include "patchgraph/core/containers/NoMidiChainNode.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/core/containers/SoftBypassNode.h"
#include "patchgraph/editor/SendReceiveEditor.h"
#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/widgets/EmbeddedKeyboard.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Without a node the text comes straight from the tree. With one, the ID is named only where it
// differs from the name: "Volume, ID: gain1, Type: ..." but "gain1, Type: ...".
juce::String buildTooltip (const juce::ValueTree& data, const NodeBase* node)
{
    if (node == nullptr)
        return data[Keys::Name].toString() + ", Type: " + data[Keys::FactoryPath].toString();

    const auto name = node->getShownName();
    const auto id = node->getShownId();
    auto text = name;

    if (id != name)
        text << ", ID: " << id;

    return text << ", Type: " << node->getShownProperty (Keys::FactoryPath).toString();
}

// Starts at the parent, so a node of type T does not count as its own parent. A null node gives
// false.
template <typename T>
bool hasParentOfType (const NodeBase* n)
{
    for (auto p = n != nullptr ? n->getShownParentNode() : nullptr; p != nullptr; p = p->getShownParentNode())
        if (dynamic_cast<T*> (p.get()) != nullptr)
            return true;

    return false;
}
} // namespace

NodeComponent::Header::Header (NodeComponent& owner)
    : parent (owner), powerButton ("on", this, factory, "on"), closeButton ("close", this, factory), parameterButton ("parameter", this, factory),
      freezeButton ("freeze", this, factory)
{
    auto* n = parent.getNode();
    auto data = parent.getValueTree();

    setTooltip (buildTooltip (data, n));
    setWantsKeyboardFocus (true);

    powerButton.enableToggleMode();
    const auto relay = EditorHelpers::getTreeRelay (n);
    // The property says bypassed and the button says on, so the value is negated here and negated
    // back in buttonClicked.
    bypassListener.setCallback (relay, data, { Keys::Bypassed }, relayed::Mode::Asynchronously, [this] (const juce::Identifier&, const juce::var& v) {
        powerButton.setToggleState (! (bool) v, juce::dontSendNotification);
        powerButton.refreshShape();
        repaint();
    });

    colourListener.setCallback (relay, data, { Keys::NodeColour }, relayed::Mode::Synchronously, [this] (const juce::Identifier&, const juce::var& v) {
        colour = juce::Colour (norvo::getColourValueFromVar (v));
        repaint();
    });

    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network != nullptr)
    {
        // Watches the whole network, not just this node, because a connection that targets the
        // node's bypass can be added or removed elsewhere in the tree.
        treeListener.setTypesToWatch ({ Keys::Nodes, Keys::Connections });
        treeListener.setCallback (relay, network->getValueTree(), relayed::Mode::Asynchronously, [this] (const juce::ValueTree&, bool) {
            updatePowerButtonVisibility();

            if (auto* graph = DspNetworkGraph::findFor (this))
                graph->repaint();
        });
    }

    for (auto* b : { &powerButton, &closeButton, &parameterButton, &freezeButton })
        addAndMakeVisible (b);

    freezeButton.enableToggleMode();

    auto* container = dynamic_cast<NodeContainer*> (n);
    // Just containers that are not locked have parameters to show; for other nodes the button
    // stays hidden and gets no listener.
    const auto showParameters = container != nullptr && ! parent.isShown (Keys::Locked);
    parameterButton.enableToggleMode();
    parameterButton.setToggleState (parent.isShown (Keys::ShowParameters), juce::dontSendNotification);
    parameterButton.refreshShape();
    parameterButton.setVisible (showParameters);

    if (showParameters)
        parameterListener.setCallback (relay, data, { Keys::ShowParameters }, relayed::Mode::Asynchronously,
                                       [this] (const juce::Identifier&, const juce::var& v) {
                                           parameterButton.setToggleState ((bool) v, juce::dontSendNotification);
                                           parameterButton.refreshShape();
                                       });

    const auto frozenAvailable = network != nullptr && network->getProjectNodeHolder().isLoaded();
    freezeButton.setEnabled (frozenAvailable);
    freezeButton.setToggleState (network != nullptr && network->getProjectNodeHolder().isActive(), juce::dontSendNotification);
    freezeButton.refreshShape();

    if (! frozenAvailable)
        freezeButton.setAlpha (0.1f);

    setRepaintsOnMouseActivity (true);
    startTimer (500);
}

// The weak references are cleared last: if deleting the editor still sets off a focus callback,
// the commit it posts finds no header.
NodeComponent::Header::~Header()
{
    stopTimer();
    pressElsewhere.watch (false);
    renameEditor = nullptr;
    masterReference.clear();
}

// True for the node at the top of the displayed graph, which can be neither closed, bypassed from
// its header nor dragged away. A header without a node is not a root header.
bool NodeComponent::Header::isRootHeader() const
{
    return parent.getNode() != nullptr && parent.getNode() == parent.getDisplayedRootNode();
}

// The root header hides the button. A node without a network keeps it, as there is no tree to
// search. Otherwise the button shows unless a connection has this node's ID as its target and
// Bypassed as its parameter.
void NodeComponent::Header::updatePowerButtonVisibility()
{
    auto* n = parent.getNode();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network == nullptr || isRootHeader())
    {
        powerButton.setVisible (n != nullptr && ! isRootHeader());
        return;
    }

    // A bypass connection to the node takes the button's place. Looked up in the relay's copy:
    // a script's thread may change the tree meanwhile.
    const auto& relay = network->getTreeRelay();
    const auto id = relay->getProperty (parent.getValueTree(), Keys::ID).toString();
    const auto connection = relay->findInside (network->getValueTree(), [&id] (const juce::Identifier& type, const juce::NamedValueSet& p) {
        return type == Keys::Connection && p[Keys::ParameterId].toString() == Keys::Bypassed.toString() && p[Keys::NodeId].toString() == id;
    });

    powerButton.setVisible (! connection.isValid());
}

// The share is the time spent against the time one block lasts. At 44100 Hz a block of 441 samples
// lasts 10 ms, so 0.5 ms reads "gain - 5.0%". The checks for zero avoid a division by zero before
// the node has a sample rate and block size.
juce::String NodeComponent::Header::formatTitle (const juce::String& name, bool polyphonic, bool profiling, double sampleRate, int blockSize,
                                                 double milliseconds)
{
    auto title = name;

    if (polyphonic)
        title << " [poly]";

    if (profiling && sampleRate > 0.0 && blockSize > 0)
        title << " - " << juce::String (milliseconds * 0.001 / ((double) blockSize / sampleRate) * 100.0, 1) << "%";

    return title;
}

void NodeComponent::Header::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void NodeComponent::Header::timerCallback()
{
    auto* n = parent.getNode();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network == nullptr || ! network->isCpuProfilingEnabled())
    {
        // Once more after profiling stops, to drop the share from the title.
        if (shownTitle.isNotEmpty())
        {
            shownTitle = {};
            repaint();
        }

        return;
    }

    // shownTitle just remembers the last text, so that an unchanged title costs no repaint; paint
    // asks getTitle again.
    if (auto title = getTitle(); title != shownTitle)
    {
        shownTitle = std::move (title);
        repaint();
    }
}

juce::String NodeComponent::Header::getTitle() const
{
    auto* n = parent.getNode();
    const auto name = parent.shownProperty (Keys::Name).toString();

    if (n == nullptr)
        return name;

    auto* network = n->getRootNetwork();
    const auto specs = n->getPreparedSpecs();
    return formatTitle (name, n->isPolyphonic(), network != nullptr && network->isCpuProfilingEnabled(), specs.sampleRate, specs.blockSize,
                        n->getCpuUsage());
}

// Gives out squares in order of importance: power at the left, parameters next to it, close at the
// right edge with what is left. At 200 by 24 the slots start at 0, 24 and 176, and the buttons are
// 3 pixels smaller on each side. At 40 by 24 the slots are 24, 16 and 0 wide, so close vanishes
// first.
void NodeComponent::Header::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto s = juce::jmin (w, h);
    const auto c = juce::jmin (w - s, h);
    const auto d = juce::jmin (w - s - c, h);

    const auto square = [h] (int x, int side) { return juce::Rectangle<int> (x + 3, 3, juce::jmax (0, side - 6), juce::jmax (0, h - 6)); };

    powerButton.setBounds (square (0, s));
    parameterButton.setBounds (square (s, c));
    closeButton.setBounds (square (w - d, d));
    freezeButton.setBounds (closeButton.getBounds());

    closeButton.setVisible (! isRootHeader());
    updatePowerButtonVisibility();
    freezeButton.setVisible (false);
}

void NodeComponent::Header::paint (juce::Graphics& g)
{
    auto* n = parent.getNode();
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (parent.getOutlineColour());
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2b));
    // The darker fill leaves one pixel free at the top and both sides, where the plain outline
    // colour shows as a border. It reaches the bottom edge, so there is no line below.
    g.fillRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 1));
    g.setFont (EditorHelpers::getBoldFont (14.0f));

    // left and right count the width taken at either end. The title later uses the larger one on
    // both sides, so that it stays centred in the header and not just in the free space.
    auto left = h + (parameterButton.isVisible() ? h : 0);
    auto right = h + (freezeButton.isVisible() ? h : 0);
    // The icons are cut from the right, beginning beside the close button's slot. In a header of
    // 200 by 24 the first takes 152 to 176 and the second 128 to 152; if just one applies, it
    // takes the first place.
    auto icons = getLocalBounds().withTrimmedRight (juce::jmin (w, h));
    const auto bypassed = n != nullptr && n->isBypassed();

    if (hasParentOfType<CloneNode> (n))
    {
        auto p = factory.createPath ("clone");
        p.applyTransform (p.getTransformToScaleToFit (icons.removeFromRight (h).reduced (5).toFloat(), true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (bypassed ? 0x0d : 0x33)));
        g.fillPath (p);
        right += h;
    }

    if (n != nullptr && n->isProcessingNorvoEvent())
    {
        auto* network = n->getRootNetwork();
        // Events arrive through a MIDI chain above the node or a polyphonic network, but a
        // NoMidiChainNode at any level above overrules both. The icon is drawn either way, and
        // faintly if nothing arrives.
        const auto receives = (hasParentOfType<MidiChainNode> (n) || (network != nullptr && network->isPolyphonic())) && ! hasParentOfType<NoMidiChainNode> (n);
        auto p = factory.createPath ("midichain");
        p.applyTransform (p.getTransformToScaleToFit (icons.removeFromRight (h).reduced (4).toFloat(), true));
        g.setColour (juce::Colours::white.withAlpha (receives ? 0.5f : 0.1f));
        g.fillPath (p);
        right += h;
    }

    if (dropHighlight)
    {
        g.setColour (juce::Colour (EditorHelpers::highlightColour));
        g.drawRect (powerButton.getBounds().expanded (3), 1);
    }

    // The rename editor covers the strip, so the title is left out while it is open.
    if (renameEditor == nullptr)
    {
        const auto r = juce::jmax (left, right);
        g.setColour (bypassed ? juce::Colours::white.withAlpha (0.5f) : juce::Colours::white);
        g.drawText (getTitle(), juce::Rectangle<int> (r, 0, juce::jmax (0, w - 2 * r), h), juce::Justification::centred, true);
    }
}

void NodeComponent::Header::buttonClicked (juce::Button* b)
{
    auto* n = parent.getNode();

    if (n == nullptr)
        return;

    auto* network = n->getRootNetwork();

    if (b == &powerButton)
    {
        // The button has already toggled when this runs: switched on means bypassed is false.
        EditorHelpers::performUserEdit (n, [bypassed = ! powerButton.getToggleState()] (NodeBase& edited, juce::UndoManager* um) {
            edited.getValueTree().setProperty (Keys::Bypassed, bypassed, um);
        });
    }
    else if (b == &closeButton)
    {
        // Deselected before the edit, while the node is still part of the tree.
        if (network != nullptr)
            network->getSelection().deselect (n);

        EditorHelpers::performUserEdit (n, [] (NodeBase& edited, juce::UndoManager* um) {
            auto data = edited.getValueTree();

            // A tree without a parent has already been removed, so there is nothing to do.
            if (auto p = data.getParent(); p.isValid())
                p.removeChild (p.indexOf (data), um);
        });
    }
    else if (b == &freezeButton)
    {
        if (network != nullptr)
        {
            try
            {
                network->setUseFrozenNode (freezeButton.getToggleState());
            }
            catch (...)
            {
                // The frozen node refused its specs: the network stays as it was.
                freezeButton.setToggleState (network->getProjectNodeHolder().isActive(), juce::dontSendNotification);
                freezeButton.refreshShape();
            }
        }

        parent.repaint();
    }
    else if (b == &parameterButton)
    {
        EditorHelpers::performUserEdit (n, [shown = parameterButton.getToggleState()] (NodeBase& edited, juce::UndoManager*) {
            // Written without the undo manager, so showing or hiding parameters makes no undo
            // step.
            edited.getValueTree().setProperty (Keys::ShowParameters, shown, nullptr);
        });
    }
}

void NodeComponent::Header::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        parent.showContextMenu();
}

// Works in two phases. The first event beyond the threshold lifts the component out of its
// container and returns; later events move it and look for the target under the mouse. The state
// that mouseUp needs, the target and the copy flag, is kept in the graph.
void NodeComponent::Header::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    auto* graph = DspNetworkGraph::findFor (this);

    if (! dragging)
    {
        // Below 26 pixels the gesture still counts as a click, and mouseUp then selects the node.
        if (isRootHeader() || juce::roundToInt (e.getDistanceFromDragStart()) < 26)
            return;

        dragging = true;

        if (auto* target = dynamic_cast<NodeDropTarget*> (parent.getParentComponent()); target != nullptr && graph != nullptr)
        {
            // Measured while the component is still in its container, as the conversion starts
            // from the current parent.
            const auto boundsInGraph = graph->getLocalArea (parent.getParentComponent(), parent.getBounds());

            // Drawing from an image lets the node move without painting its contents at every
            // step. An image it already has is kept.
            if (parent.getCachedComponentImage() == nullptr)
                parent.setBufferedToImage (true);

            target->removeDraggedNode (&parent);
            graph->setDraggedComponent (&parent);
            parent.setBounds (boundsInGraph);
        }

        // Comes after setBounds, so that the grab offset refers to the position in the graph.
        dragger.startDraggingComponent (&parent, e.getEventRelativeTo (&parent));
        return;
    }

    // Where the mouse is, taken before the component moves under it.
    const auto inGraph = graph != nullptr ? graph->getLocalPoint (this, e.getPosition()) : juce::Point<int>();

    dragger.dragComponent (&parent, e.getEventRelativeTo (&parent), nullptr);

    if (auto* p = parent.getParentComponent())
        p->repaint();

    if (graph == nullptr)
        return;

    const auto alt = e.mods.isAltDown();

    // Reads as a choice: if this component is the one being dragged, repaint when Alt has changed;
    // if not, repaint whenever Alt is down. It has to run before the flag is overwritten.
    if (graph->getDraggedComponent() == &parent ? alt != graph->copyDragFlag : alt)
        repaint();

    graph->copyDragFlag = alt;

    auto* root = graph->getRootComponent();

    if (root == nullptr)
        return;

    if (auto* rootTarget = dynamic_cast<NodeDropTarget*> (root))
        rootTarget->setDropTarget ({});

    NodeDropTarget* newTarget = nullptr;

    // Climbs from the deepest component under the mouse to the first drop target, so an inner
    // container wins over the one around it. The root is the last one tried.
    for (auto* c = root->getComponentAt (root->getLocalPoint (graph, inGraph)); c != nullptr && newTarget == nullptr; c = c->getParentComponent())
    {
        newTarget = dynamic_cast<NodeDropTarget*> (c);

        if (c == root)
            break;
    }

    if (newTarget == nullptr)
        return;

    // The target left behind is told first, so that two containers do not show a drop position at
    // once.
    if (auto* old = graph->currentDropTarget.get(); old != nullptr && old != newTarget)
        old->setDropTarget ({ -1, -1 });

    graph->currentDropTarget = newTarget;

    // The position is passed in the target's own coordinates, which needs its component side.
    if (auto* asComponent = dynamic_cast<juce::Component*> (newTarget))
        newTarget->setDropTarget (asComponent->getLocalPoint (graph, inGraph));
}

void NodeComponent::Header::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    auto* n = parent.getNode();

    if (! dragging)
    {
        if (n != nullptr)
            if (auto* network = n->getRootNetwork())
                network->addToSelection (n, e.mods);

        return;
    }

    auto* graph = DspNetworkGraph::findFor (this);

    if (graph == nullptr)
        return;

    // The insertion uses the dragged component, so it has to happen before the rebuild.
    if (auto* target = graph->currentDropTarget.get())
        target->insertDraggedNode (&parent, graph->copyDragFlag);

    // Deletes this header with its component: nothing may follow.
    graph->rebuildNodeComponents();
    // Goes through the local pointer and touches no member, since the header may be gone by now.
    graph->setDraggedComponent (nullptr);
}

// A double click in the power button's place calls connectToBypass with an empty var, where
// itemDropped passes the description of the drag. The bounds count even while the button is hidden
// by a connection. Anywhere else the click folds or unfolds the node.
void NodeComponent::Header::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* n = parent.getNode();

    if (n == nullptr)
        return;

    if (powerButton.getBounds().expanded (2).contains (e.getPosition()))
    {
        n->connectToBypass (juce::var());

        if (auto* graph = DspNetworkGraph::findFor (this))
            graph->repaint();

        return;
    }

    parent.toggleFolded();
}

bool NodeComponent::Header::keyPressed (const juce::KeyPress& key)
{
    return parent.keyPressed (key);
}

// Opens the editor whatever the argument says; a call while it is open changes nothing.
void NodeComponent::Header::setShowRenameLabel (bool)
{
    if (renameEditor != nullptr)
        return;

    renameEditor = std::make_unique<juce::TextEditor>();
    addAndMakeVisible (*renameEditor);
    renameEditor->setBounds (getLocalBounds());
    renameEditor->setJustification (juce::Justification::centred);
    renameEditor->setFont (EditorHelpers::getBoldFont (14.0f));
    // The focus is taken in a later message, when the editor may already have been deleted or
    // hidden, hence the safe pointer and the check.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::TextEditor> (renameEditor.get())] {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });

    if (auto* n = parent.getNode())
        renameEditor->setText (n->getShownName(), juce::dontSendNotification);

    renameEditor->onReturnKey = [this] { commitRename(); };
    renameEditor->onEscapeKey = [this] { commitRename(); };
    // The keys come back with the window; an embedding host takes them for a moment as it hands
    // them on. The loss is heard late, so they may be back already.
    renameEditor->onFocusLost = [this] {
        if (renameEditor != nullptr && (renameEditor->hasKeyboardFocus (false) || norvo::EmbeddedKeyboard::keyboardLeftTheWindow (*renameEditor)))
            return;

        commitRename();
    };
    // Paired with watch (false) in commitRename and in the destructor.
    pressElsewhere.watch (true);

    renameEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF222222));
    renameEditor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    renameEditor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (EditorHelpers::highlightColour));
    renameEditor->setColour (juce::TextEditor::highlightColourId, juce::Colour (EditorHelpers::highlightColour).withAlpha (0.5f));
    renameEditor->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    repaint();
}

void NodeComponent::Header::commitRename()
{
    // Posted, so that the editor is not deleted inside its own callback; a second commit (the
    // focus loss that follows Return) finds the editor gone.
    juce::WeakReference<Header> self (this);

    juce::MessageManager::callAsync ([self] {
        auto* h = self.get();

        if (h == nullptr || h->renameEditor == nullptr)
            return;

        // The text is copied into the edit before the editor is deleted below.
        EditorHelpers::performUserEdit (h->parent.getNode(), [name = h->renameEditor->getText()] (NodeBase& edited, juce::UndoManager* um) {
            edited.getValueTree().setProperty (Keys::Name, name, um);
        });

        h->pressElsewhere.watch (false);
        h->renameEditor = nullptr;
        h->repaint();

        if (auto* graph = DspNetworkGraph::findFor (h))
            graph->resizeNodes();
    });
}

// Just the header of a SoftBypassNode accepts a drop, and not one that comes from a cable editor.
// A header without a node declines as well, since the cast of null gives null.
bool NodeComponent::Header::isInterestedInDragSource (const SourceDetails& details)
{
    if (dynamic_cast<cable::dynamic::editor*> (details.sourceComponent.get()) != nullptr)
        return false;

    return dynamic_cast<SoftBypassNode*> (parent.getNode()) != nullptr;
}

// Called for each enter and move, so the flag always reflects the last known position. paint draws
// the frame from it and itemDropped relies on it.
void NodeComponent::Header::setDropHighlight (const SourceDetails& details)
{
    const auto p = details.localPosition;
    dropHighlight = p.x >= 0 && p.x < powerButton.getWidth() && p.y >= 0 && p.y < powerButton.getHeight();
    repaint();
}

void NodeComponent::Header::itemDragEnter (const SourceDetails& details)
{
    setDropHighlight (details);
}

void NodeComponent::Header::itemDragMove (const SourceDetails& details)
{
    setDropHighlight (details);
}

void NodeComponent::Header::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void NodeComponent::Header::itemDropped (const SourceDetails& details)
{
    // The flag is tested before it is cleared, so a drop beside the button connects nothing.
    if (dropHighlight)
        if (auto* n = parent.getNode())
            n->connectToBypass (details.description);

    dropHighlight = false;
    repaint();
}
} // namespace patchgraph
