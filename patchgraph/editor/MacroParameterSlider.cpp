/*
 * Builds the knob for a container's own parameter and keeps its range warning in step with the
 * parameters it drives. Three listeners feed the warning: one on range properties throughout the
 * network, one on the macro's own range and one on its connection list. They end in
 * compareWithTargets, which folds matches into a CheckResult that decides whether the warning
 * button shows. Trees are mostly read through the relay's copy, while changes to them go through
 * performUserEdit with an undo manager. Edit mode swaps turning the knob for deleting the
 * parameter, and the dragger starts connection drags whose state the graph can query.
 */
#include "patchgraph/editor/MacroParameterSlider.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/DynamicChain.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/MacroPropertyEditor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Exact: a maximum of 0.1 against 0.1000001 is a mismatch.
bool rangesMatch (const ParameterRange& a, const ParameterRange& b)
{
    return a.rng.start == b.rng.start && a.rng.end == b.rng.end && a.rng.interval == b.rng.interval && a.rng.skew == b.rng.skew
           && a.inverted == b.inverted;
}

// Read from the relay's copy: the targets' trees may be changed by a script's thread meanwhile.
ParameterRange rangeOf (const TreeRelay* relay, const juce::ValueTree& tree)
{
    return readRangeFromTree (EditorHelpers::getShownProperties (relay, tree), RangeKeySet::NetworkKeys);
}

juce::Array<juce::Identifier> rangeIds()
{
    return getRangePropertyIds (false, RangeKeySet::NetworkKeys);
}

// Depth first, starting with the tree itself, so parameters of nodes nested in inner containers
// are reached too. An invalid tree has no Parameter type and f is not called for it.
void forEachParameterTree (const TreeRelay* relay, const juce::ValueTree& tree, const std::function<void (const juce::ValueTree&)>& f)
{
    if (tree.hasType (Keys::Parameter))
        f (tree);

    for (const auto& c : EditorHelpers::getShownChildren (relay, tree))
        forEachParameterTree (relay, c, f);
}
} // namespace

//==============================================================================
MacroParameterSlider::Dragger::Dragger (MacroParameterSlider& owner) : parent (owner), icon (owner.createPath ("drag"))
{
    setTooltip ("Drag to control other sliders");
    setRepaintsOnMouseActivity (true);
}

void MacroParameterSlider::Dragger::resized()
{
    const auto s = (float) juce::jmin (getHeight(), 16);
    // Starts again from the unit path, because scaleToFit changes the path in place. In a strip of
    // 100 by 20, s is 16 and the icon lands at x = 42, y = 2.
    icon = parent.createPath ("drag");
    icon.scaleToFit (((float) getWidth() - s) / 2.0f, ((float) getHeight() - s) / 2.0f, s, s, true);
}

void MacroParameterSlider::Dragger::paint (juce::Graphics& g)
{
    const auto down = isMouseButtonDown();
    // The steps add up: 0.3 idle, 0.5 under the mouse, 1.0 when pressed under the mouse, and 0.8
    // when pressed with the mouse outside. The jmin below keeps a rounded sum from passing 1.
    auto alpha = 0.3f;

    if (isMouseOver (true))
        alpha += 0.2f;

    if (down)
        alpha += 0.5f;

    g.setColour ((down ? juce::Colour (EditorHelpers::highlightColour) : juce::Colours::white).withAlpha (juce::jmin (alpha, 1.0f)));
    g.fillPath (icon);
}

void MacroParameterSlider::Dragger::mouseDrag (const juce::MouseEvent& e)
{
    norvo::ZoomableViewport::scrollToShow (e.getPosition(), this, false);
    parent.repaintGraph();

    // Drag events keep arriving during one gesture. The scrolling and repainting above run for
    // each of them, but only the first may start a drag.
    if (parent.dragging)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        // Set only once a drag container was found; without one, the next drag event tries again.
        parent.dragging = true;
        const auto side = juce::roundToInt (28.0 * EditorHelpers::getPrimaryDisplayScale());
        // The image is cleared to transparent, so nothing visible follows the mouse. Passing no
        // image would make JUCE use a snapshot of the strip instead. At a display scale of 2 the
        // side is 56 pixels, and jmax keeps it at 1 or more.
        juce::Image image (juce::Image::ARGB, juce::jmax (side, 1), juce::jmax (side, 1), true);
        container->startDragging (parent.createDragDescription(), this, juce::ScaledImage (image, 1.0), false);
    }
}

void MacroParameterSlider::Dragger::mouseUp (const juce::MouseEvent& e)
{
    norvo::ZoomableViewport::scrollToShow (e.getPosition(), this, true);
    // Cleared before the repaint is asked for, so the graph paints with isDraggingConnection()
    // already false. Without this reset the strip could start no second drag.
    parent.dragging = false;
    parent.repaintGraph();
}

//==============================================================================
MacroParameterSlider::MacroParameterSlider (NodeBase* container, int parameterIndex)
    : slider (container, parameterIndex), warningButton ("warning", nullptr, *this), deleteButton ("delete", nullptr, *this), dragger (*this),
      macroTree (slider.getParameterTree())
{
    warningButton.setTooltip ("Source / Target range mismatch. Click to copy the first target range");
    deleteButton.setTooltip ("Remove this parameter");

    addAndMakeVisible (slider);
    addAndMakeVisible (dragger);
    // Added hidden; setEditEnabled decides when it shows.
    addChildComponent (deleteButton);
    slider.setWantsKeyboardFocus (true);
    addAndMakeVisible (warningButton);

    const auto relay = EditorHelpers::getTreeRelay (container);

    if (auto* network = container != nullptr ? container->getRootNetwork() : nullptr)
    {
        // Listens on the whole network tree, since a target may sit at any depth below the
        // container. Without a network this listener is not set up.
        rangeListener.setCallback (relay, network->getValueTree(), rangeIds(),
                                   [this] (juce::ValueTree t, juce::Identifier id) { checkParameterForWarning (t, id); });
    }

    // A change of the macro's own range affects the comparison with each target at once, hence the
    // full check rather than the check of one parameter.
    ownRangeListener.setCallback (relay, macroTree, rangeIds(), relayed::Mode::Asynchronously,
                                  [this] (juce::Identifier id, juce::var v) { checkAllParametersForWarning (id, v); });
    connectionListener.setCallback (relay, macroTree.getChildWithName (Keys::Connections), relayed::Mode::Asynchronously,
                                    [this] (juce::ValueTree c, bool added) { connectionsChanged (c, added); });

    deleteButton.onClick = [this] { deleteParameter(); };
    warningButton.onClick = [this] { copyFirstTargetRange(); };

    // The edit state lives in the macro parameter, so a slider created anew for the same parameter
    // comes up in the mode the last one had.
    if (auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (slider.getParameter()))
        setEditEnabled (macro->isEditing());
}

MacroParameterSlider::~MacroParameterSlider()
{
    // Undoes the registration made by setEditEnabled while the slider member still exists.
    slider.removeMouseListener (this);
}

// Switches between turning the knob and editing the parameter. The state is written back to the
// macro parameter, from which the constructor reads it.
void MacroParameterSlider::setEditEnabled (bool on)
{
    // In edit mode the knob is disabled, so a click or drag on it does not change the value.
    slider.setEnabled (! on);
    editEnabled = on;
    deleteButton.setVisible (on);

    if (auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (slider.getParameter()))
        macro->setEditing (on);

    // Removed in both cases and added again only for edit mode. The true below also forwards
    // events from the slider's child components, so entering any of them reaches mouseEnter and
    // repaints the graph.
    slider.removeMouseListener (this);

    if (on)
        slider.addMouseListener (this, true);

    slider.setMouseCursor (on ? EditorHelpers::createCableDragCursor() : juce::MouseCursor());
    repaint();
}

void MacroParameterSlider::compareWithTargets (const juce::ValueTree& parameterTree, CheckResult& result) const
{
    // An unscaled target leaves the result untouched: it counts neither as found nor as a
    // mismatch, whatever its range.
    if (parameter::isUnscaledTarget (parameterTree))
        return;

    const auto* relay = getRelay();
    using namespace EditorHelpers;
    const auto macroRange = rangeOf (relay, macroTree);
    const auto parameterId = getShownProperties (relay, parameterTree)[Keys::ID].toString();
    // Two steps up: from the parameter to its list, and from the list to the node that owns it.
    // Parameter ids repeat between nodes, so a connection has to match on both ids.
    const auto nodeId = getShownProperties (relay, getShownParent (relay, getShownParent (relay, parameterTree)))[Keys::ID].toString();

    for (const auto& connection : getShownChildren (relay, getShownChild (relay, macroTree, Keys::Connections)))
    {
        const auto c = getShownProperties (relay, connection);

        if (c[Keys::ParameterId].toString() == parameterId && c[Keys::NodeId].toString() == nodeId)
        {
            // allMatch can only fall from true to false, so one result can be passed through many
            // targets. With a macro of 0..1 and targets of 0..1 and 0..2, it ends as found with
            // allMatch false, in either order.
            result.allMatch = result.allMatch && rangesMatch (rangeOf (relay, parameterTree), macroRange);
            result.found = true;
        }
    }
}

void MacroParameterSlider::checkParameterForWarning (const juce::ValueTree& parameterTree, const juce::Identifier&)
{
    // The recursive listener reports range properties on trees of other types as well.
    if (! parameterTree.hasType (Keys::Parameter))
        return;

    // One target that changed only clears the warning when no other target mismatches.
    CheckResult changed;
    compareWithTargets (parameterTree, changed);

    // This macro does not drive the parameter, so the change says nothing about the warning and
    // the button stays as it is.
    if (! changed.found)
        return;

    if (! changed.allMatch)
        warningButton.setVisible (true);
    else
        checkAllParametersForWarning ({}, {});
}

void MacroParameterSlider::checkAllParametersForWarning (const juce::Identifier&, const juce::var&)
{
    const auto* relay = getRelay();
    using namespace EditorHelpers;
    // Goes from the macro past its parameter list to the container, then into the container's
    // child nodes. Starting there leaves out the container's own parameters, the macro among them.
    const auto nodes = getShownChild (relay, getShownParent (relay, getShownParent (relay, macroTree)), Keys::Nodes);
    CheckResult all;
    forEachParameterTree (relay, nodes, [this, &all] (const juce::ValueTree& t) { compareWithTargets (t, all); });

    // Any mismatching target warns, whichever was visited last.
    if (all.found)
        warningButton.setVisible (! all.allMatch);
}

void MacroParameterSlider::connectionsChanged (const juce::ValueTree&, bool)
{
    const auto* relay = getRelay();

    // The full check leaves the button alone when it finds no target, so a warning still showing
    // after the last connection went has to be hidden here.
    if (EditorHelpers::getShownChildren (relay, EditorHelpers::getShownChild (relay, macroTree, Keys::Connections)).isEmpty())
        warningButton.setVisible (false);
    else
        checkAllParametersForWarning ({}, {});
}

void MacroParameterSlider::copyFirstTargetRange()
{
    auto* container = slider.getNode();
    auto* network = container != nullptr ? container->getRootNetwork() : nullptr;
    const auto* relay = getRelay();
    using namespace EditorHelpers;
    const auto first = getShownProperties (relay, getShownChildren (relay, getShownChild (relay, macroTree, Keys::Connections))[0]);

    // Without a network or a first connection there is nothing to offer, and no window opens.
    if (network == nullptr || ! first.isValid())
        return;

    // Kept in a local for the rest of the method, so the raw pointer taken from it stays valid.
    const auto held = network->getShownNodeWithId (first[Keys::NodeId].toString());
    auto* target = held.get();

    if (target == nullptr)
        return;

    juce::ValueTree targetTree;

    // The validity test comes first, so the first parameter with the wanted id is kept and later
    // ones are passed over.
    for (const auto& p : getShownChildren (relay, target->getShownChild (Keys::Parameters)))
        if (! targetTree.isValid() && getShownProperties (relay, p)[Keys::ID] == first[Keys::ParameterId])
            targetTree = p;

    if (! targetTree.isValid())
        return;

    auto* host = dynamic_cast<norvo::ResourceHost*> (network->getMainController());

    if (host == nullptr)
        return;

    const auto targetRange = rangeOf (getRelay(), targetTree);
    const auto text = "Do you want to copy the range of the first target to this parameter?  \n> Parameter Range: `" + toText (rangeOf (getRelay(), macroTree))
                      + "`  First target Range: `" + toText (targetRange) + "`  ";

    // The answer arrives later, when the slider or the network may be gone, so both are held
    // weakly. The range is captured by value: what gets written is the range the question
    // displayed.
    juce::Component::SafePointer<MacroParameterSlider> safeThis (this);
    juce::WeakReference<DspNetwork> safeNetwork (network);
    host->showOkCancelWindow ("Range mismatch", text, norvo::PresetHandler::Question, [safeThis, safeNetwork, targetRange] (bool ok) {
        if (ok && safeThis != nullptr && safeNetwork != nullptr)
            safeNetwork->performUserEdit ([safeNetwork, tree = safeThis->macroTree, targetRange] {
                // The edit holds the network weakly too and tests it again before taking the undo
                // manager from it. The tree is a handle of its own, so the write no longer needs
                // the slider.
                if (auto* n = safeNetwork.get())
                    writeRangeToTree (tree, targetRange, n->getUndoManager());
            });
    });
}

void MacroParameterSlider::deleteParameter()
{
    // A ValueTree copy refers to the same underlying node, so the posted call can remove it after
    // the slider is gone.
    auto tree = macroTree;

    // The removal deletes this slider, so it runs after the click.
    juce::WeakReference<NodeBase> safeContainer (slider.getNode());
    juce::MessageManager::callAsync ([tree, safeContainer] {
        EditorHelpers::performUserEdit (safeContainer.get(), [tree] (NodeBase&, juce::UndoManager* um) mutable {
            // A second request for the same parameter finds no parent and changes nothing.
            if (auto parent = tree.getParent(); parent.isValid())
                parent.removeChild (tree, um);
        });
    });
}

juce::var MacroParameterSlider::createDragDescription() const
{
    // For a container "chain1" and a macro "Gain" the drag carries ID "chain1", ParameterId "Gain"
    // and Automated false. Without a node the ID is empty.
    auto* container = slider.getNode();
    const auto id = container != nullptr ? container->getId() : juce::String();
    return MacroPropertyEditor::createConnectionDescription (id, macroTree[Keys::ID].toString(), false);
}

void MacroParameterSlider::repaintGraph()
{
    if (auto* graph = findParentComponentOfClass<DspNetworkGraph>())
        graph->repaint();
}

void MacroParameterSlider::mouseEnter (const juce::MouseEvent&)
{
    repaintGraph();
}

void MacroParameterSlider::mouseExit (const juce::MouseEvent&)
{
    repaintGraph();
}

void MacroParameterSlider::paintOverChildren (juce::Graphics& g)
{
    if (! editEnabled)
        return;

    // Inset by 2 pixels on each side; jmax keeps the size from going negative when the component
    // is smaller than 4 pixels.
    const juce::Rectangle<float> r (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, getHeight() - 4));
    g.setColour (juce::Colour (0x0D90FFB1));
    g.fillRoundedRectangle (r, 3.0f);

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // Focus may sit on a component inside the slider, which should show the same outline as the
    // slider itself.
    if (focused != nullptr && (focused == &slider || slider.isParentOf (focused)))
    {
        g.setColour (juce::Colour (EditorHelpers::highlightColour));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

bool MacroParameterSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Combinations with a modifier are passed on, so shortcuts that share these keys still reach
    // the components above.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::backspaceKey || key.getKeyCode() == juce::KeyPress::deleteKey)
    {
        // Goes through the button, so key and click share deleteParameter().
        deleteButton.triggerClick();
        return true;
    }

    // Selects the nodes this macro drives and folds the rest.
    if (key.getKeyCode() == juce::KeyPress::F11Key)
    {
        auto* container = slider.getNode();

        if (auto* network = container != nullptr ? container->getRootNetwork() : nullptr)
        {
            network->getSelection().deselectAll();
            auto found = false;

            // Adding with the command key toggles: a node the macro drives twice stays selected.
            for (auto c : macroTree.getChildWithName (Keys::Connections))
            {
                if (const auto target = network->getShownNodeWithId (EditorHelpers::getShownProperties (network->getTreeRelay().get(), c)[Keys::NodeId].toString()))
                {
                    found = true;

                    if (! network->isSelected (target.get()))
                        network->addToSelection (target.get(), juce::ModifierKeys::commandModifier);
                }
            }

            // When no connection leads to a shown node the selection is empty, so folding is
            // skipped rather than applied with nothing selected.
            if (auto* graph = findParentComponentOfClass<DspNetworkGraph>(); graph != nullptr && found)
                DspNetworkGraph::Actions::foldUnselectedNodes (*graph);
        }

        return true;
    }

    return false;
}

void MacroParameterSlider::resized()
{
    // The strip takes up to 20 pixels at the bottom and the knob gets the rest. At 100 by 80 the
    // knob is 60 high, the warning starts at x = 82 and the delete button at x = 0, both 18 wide.
    // When space is short the warning wins: at a width of 30 it keeps 18 and the delete button
    // gets 12.
    const auto w = getWidth(), h = getHeight();
    slider.getProperties().set ("circleOffsetY", 12.0);

    const auto b = juce::jmin (h, 20);
    dragger.setBounds (0, h - b, w, b);
    slider.setBounds (0, 0, w, h - b);

    const auto e = juce::jmin (w, 18), f = juce::jmin (h - b, 18);
    warningButton.setBounds (w - e, 0, e, f);
    deleteButton.setBounds (0, 0, juce::jmin (w - e, 18), f);
}

// Shapes are drawn in a unit square and scaled by whoever uses them. An unknown id gives an empty
// path.
juce::Path MacroParameterSlider::createPath (const juce::String& id)
{
    juce::Path p;

    if (id == "warning")
    {
        p.addTriangle (0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
        p.addRectangle (0.45f, 0.35f, 0.1f, 0.35f);
        p.addEllipse (0.45f, 0.8f, 0.1f, 0.1f);
        // Even-odd filling turns the bar and the dot inside the triangle into holes. The drag icon
        // uses the same rule to make a ring of two circles.
        p.setUsingNonZeroWinding (false);
    }
    else if (id == "drag")
    {
        p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
        p.addEllipse (0.3f, 0.3f, 0.4f, 0.4f);
        p.setUsingNonZeroWinding (false);
    }
    else if (id == "delete")
    {
        // One horizontal bar turned by 45 degrees each way around the centre. The winding rule
        // stays at non-zero, so the crossing is filled.
        p.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, 0.5f, 0.5f));
        juce::Path other;
        other.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
        other.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f, 0.5f, 0.5f));
        p.addPath (other);
    }

    return p;
}
} // namespace patchgraph
