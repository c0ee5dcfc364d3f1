/*
 * A rotary knob bound to one parameter of a node, with the look, label and range button that
 * belong to it. Tree changes reach the knob through relayed listeners and set it silently, while a
 * user's move arrives in sliderValueChanged() and is written back through the parameter. Until
 * that write lands, the knob's own value wins over the parameter's. A parameter driven by a
 * connection disables the knob and starts the timer, which follows the value and lights a fading
 * ring. Edits to connections are handed to performUserEdit() with safe pointers, so they cope with
 * a knob that has gone in the meantime.
 */
#include "patchgraph/editor/ParameterSlider.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/DynamicChain.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/MacroPropertyEditor.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/RangeComponent.h"
#include "ui/toolkit/views/ZoomableViewport.h"

#include <cmath>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Stops at the tree without a valid parent; an invalid tree comes back unchanged.
juce::ValueTree topmost (juce::ValueTree t)
{
    while (t.getParent().isValid())
        t = t.getParent();

    return t;
}

void repaintGraph (juce::Component* c)
{
    // A knob outside a graph has nothing to repaint.
    if (auto* g = DspNetworkGraph::findFor (c))
        g->repaint();
}

bool isAncestorOf (const juce::ValueTree& possibleAncestor, const juce::ValueTree& t)
{
    // Holds at any depth, not just for the direct parent. A tree is not its own ancestor, and an
    // invalid one is ancestor of nothing.
    return possibleAncestor.isValid() && t.isAChildOf (possibleAncestor);
}
} // namespace

//==============================================================================
ParameterKnobLookAndFeel::SliderLabel::SliderLabel (juce::Slider& s) : slider (&s)
{
}

void ParameterKnobLookAndFeel::SliderLabel::mouseEnter (const juce::MouseEvent& e)
{
    juce::Label::mouseEnter (e);
    updateText();
}

void ParameterKnobLookAndFeel::SliderLabel::mouseExit (const juce::MouseEvent& e)
{
    juce::Label::mouseExit (e);
    updateText();
}

void ParameterKnobLookAndFeel::SliderLabel::resized()
{
    juce::Label::resized();

    // Back to the name after a layout change, unless the user is typing, when the text must stay
    // as it is.
    if (! isBeingEdited() && slider != nullptr)
        setText (slider->getName(), juce::dontSendNotification);
}

void ParameterKnobLookAndFeel::SliderLabel::editorShown (juce::TextEditor* textEditor)
{
    // Blocks updateText() until the editor closes, so hover events and timer ticks cannot replace
    // the text being typed.
    updatesAllowed = false;
    juce::Label::editorShown (textEditor);

    if (slider != nullptr)
    {
        textEditor->setJustification (juce::Justification::centred);
        // A label at rest holds the parameter's name, so the editor is filled with the value
        // instead, selected so that typing replaces it.
        textEditor->setText (slider->getTextFromValue (slider->getValue()), false);
        textEditor->selectAll();
        textEditor->setBounds (getLocalBounds());
    }
}

void ParameterKnobLookAndFeel::SliderLabel::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden (textEditor);
    // Lifted just before the editor goes, so the next hover or value change can write to the label
    // again.
    updatesAllowed = true;
}

void ParameterKnobLookAndFeel::SliderLabel::updateText()
{
    if (! updatesAllowed || slider == nullptr)
        return;

    auto* ps = dynamic_cast<ParameterSlider*> (slider.getComponent());

    // Under the mouse or during a drag the label shows the value, otherwise the name.
    if (slider->isMouseOverOrDragging (true))
    {
        if (ps != nullptr && ps->getParameter() != nullptr)
        {
            const auto v = ps->getParameterValue();

            // A driven parameter can have moved on since the knob was last set. The knob catches
            // up silently, because a notification would write the value back as a user's edit.
            if (v != slider->getValue())
                slider->setValue (v, juce::dontSendNotification);

            setText (slider->getTextFromValue (v), juce::dontSendNotification);
        }
        else
        {
            setText (slider->getTextFromValue (slider->getValue()), juce::dontSendNotification);
        }
    }
    else
    {
        setText (slider->getName(), juce::dontSendNotification);
    }

    repaint();
}

void ParameterKnobLookAndFeel::SliderLabel::showValueText()
{
    // Shows the value whatever the mouse position, for the start of a drag.
    if (slider != nullptr)
        setText (slider->getTextFromValue (slider->getValue()), juce::dontSendNotification);
}

juce::Font ParameterKnobLookAndFeel::getLabelFont (juce::Label&)
{
    return EditorHelpers::getBoldFont (14.0f);
}

void ParameterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& s)
{
    auto* ps = dynamic_cast<ParameterSlider*> (&s);

    // Draws nothing for a foreign slider or once the parameter is gone.
    if (ps == nullptr || ps->getParameter() == nullptr)
        return;

    const auto range = ps->getKnobRange();
    const auto value = ps->getDisplayedValue();
    // Position on the dial from 0 to 1. With a range of 0 to 100, skew 0.5 and value 25 it is 0.25
    // to the power of 0.5, so 0.5.
    auto p = std::pow ((value - range.start) / (range.end - range.start), range.skew);
    // isnormal() rejects NaN and infinity, which an empty range or a value below the start can
    // produce, and also zero, for which 0 is right anyway.
    p = std::isnormal (p) ? juce::jlimit (0.0, 1.0, p) : 0.0;

    const auto automated = EditorHelpers::getShownProperties (EditorHelpers::getTreeRelay (ps->getNode()).get(), ps->getParameterTree())[Keys::Automated];
    const auto highlight = s.isMouseOverOrDragging (true) || (bool) automated;
    // A range symmetric around zero, such as -1 to 1, is drawn as bipolar.
    const auto bipolar = range.end == -range.start;
    const auto pressed = s.isMouseButtonDown();
    // The dial takes what the label under it leaves, 48 pixels at the most.
    const auto d = (float) juce::jlimit (0, 48, getSliderLayout (s).textBoxBounds.getY() - 4);
    // With the label at y 48 the dial is 44 wide and spans y 3 to 47, centred horizontally.
    const juce::Rectangle<float> area (((float) s.getWidth() - d) / 2.0f, 3.0f, d, d);

    drawVectorKnob (g, bipolar, highlight, pressed, s.isEnabled(), area, p, (float) p);
}

juce::Slider::SliderLayout ParameterKnobLookAndFeel::getSliderLayout (juce::Slider& s)
{
    return juce::LookAndFeel_V3::getSliderLayout (s);
}

juce::Label* ParameterKnobLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    // The slider takes ownership of the label returned here.
    auto* label = new SliderLabel (s);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    label->setJustificationType (juce::Justification::centred);

    const auto textColour = s.findColour (juce::Slider::textBoxTextColourId);
    label->setColour (juce::Label::textColourId, textColour);
    label->setColour (juce::TextEditor::textColourId, textColour);

    for (int id : { (int) juce::Label::backgroundColourId, (int) juce::Label::outlineColourId, (int) juce::TextEditor::backgroundColourId,
                    (int) juce::TextEditor::outlineColourId })
        label->setColour (id, juce::Colour (0x00000000));

    label->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    label->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (EditorHelpers::highlightColour));
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (EditorHelpers::highlightColour));

    // The slider writes its own text into the new box after this function returns, so the name is
    // set a message later. The safe pointer covers a box that has been replaced by then, and the
    // name is copied because the slider may be gone too.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Label> (label), name = s.getName()] {
        if (safe != nullptr)
            safe->setText (name, juce::dontSendNotification);
    });

    return label;
}

//==============================================================================
ParameterSlider::RangeButton::RangeButton()
{
    // paint() picks its opacity from the mouse state, so entering, leaving and pressing must each
    // cause a repaint.
    setRepaintsOnMouseActivity (true);
}

void ParameterSlider::RangeButton::mouseUp (const juce::MouseEvent&)
{
    if (auto* s = findParentComponentOfClass<ParameterSlider>())
        s->showRangeComponent (false);
}

void ParameterSlider::RangeButton::paint (juce::Graphics& g)
{
    ParameterIcons icons;
    auto p = icons.createPath ("range");
    // The icon shrinks by one more pixel on each side while pressed: a 14 pixel button draws it in
    // 12, pressed in 10.
    const auto m = isMouseButtonDown() ? 2.0f : 1.0f;
    const auto area = juce::Rectangle<float> (m, m, juce::jmax (0.0f, (float) getWidth() - 2.0f * m), juce::jmax (0.0f, (float) getHeight() - 2.0f * m));

    if (! area.isEmpty() && ! p.getBounds().isEmpty())
        p.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), true);

    // Invisible at rest, a hint of 0.05 while the mouse is over the knob, 0.4 over the button
    // itself, and 0.2 more while pressed.
    auto alpha = 0.0f;

    if (isMouseOver (true))
        alpha = 0.4f;
    else if (auto* parent = getParentComponent(); parent != nullptr && parent->isMouseOverOrDragging (true))
        alpha = 0.05f;

    if (isMouseButtonDown())
        alpha += 0.2f;

    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillPath (p);
}

juce::Path ParameterSlider::ParameterIcons::createPath (const juce::String& name)
{
    // Shapes are drawn in a box of about 20 units and scaled by the caller. An unknown name yields
    // an empty path, which callers have to expect.
    juce::Path p;

    if (name == "range")
    {
        // A bar with a handle at each end.
        p.addRectangle (2.0f, 7.0f, 16.0f, 2.0f);
        p.addRectangle (0.0f, 4.0f, 3.0f, 8.0f);
        p.addRectangle (17.0f, 4.0f, 3.0f, 8.0f);
    }
    else if (name == "unscaled")
    {
        // An arrow up and an arrow down between two bars: the value passes unchanged.
        p.addTriangle (5.0f, 0.0f, 10.0f, 6.0f, 0.0f, 6.0f);
        p.addTriangle (5.0f, 20.0f, 10.0f, 14.0f, 0.0f, 14.0f);
        p.addRectangle (4.0f, 6.0f, 2.0f, 8.0f);
        p.addRectangle (13.0f, 0.0f, 2.0f, 20.0f);
        p.addRectangle (17.0f, 0.0f, 2.0f, 20.0f);
    }

    registeredIds.addIfNotAlreadyThere (name);
    return p;
}

//==============================================================================
ParameterSlider::ParameterSlider (NodeBase* n, int index) : SimpleTimer (EditorHelpers::getUpdater (n), true), parameterIndex (index)
{
    addAndMakeVisible (rangeButton);

    // The held reference keeps the parameter alive until the constructor ends. Node, parameter and
    // tree have to be set before shownTree() and isRootNodeSlider() are called below, as both read
    // them.
    const auto held = n->getParameterHeld (index);
    parameter = held.get();
    node = n;
    parameterTree = parameter != nullptr ? parameter->getTreeWithValue() : juce::ValueTree();

    const auto shown = shownTree();
    setName (shown[Keys::ID].toString());
    // Only the knobs of the network's root node can be handed to a pending parameter link.
    midiLearnEnabled = isRootNodeSlider();
    setTooltip (n->getShownId() + "." + getName());

    connectionWatcher.setTypesToWatch ({ Keys::Connections, Keys::ModulationTargets, Keys::Nodes });
    // The whole network's tree, as the node's own walk up would find it while it is in place.
    const auto relay = EditorHelpers::getTreeRelay (n);
    auto* network = n->getRootNetwork();
    // A connection to this parameter can sit under any node, so the watcher covers the whole
    // network; onConnectionTreeChange() picks out what concerns this knob.
    connectionWatcher.setCallback (relay, network != nullptr ? network->getValueTree() : topmost (parameterTree), relayed::Mode::Asynchronously,
                                   [this] (juce::ValueTree child, bool added) { onConnectionTreeChange (child, added); });

    rangeListener.setCallback (relay, parameterTree, getRangePropertyIds (false, RangeKeySet::NetworkKeys), relayed::Mode::Coallescated,
                               [this] (const juce::Identifier& id, const juce::var& v) { onRangeChange (id, v); });

    valueListener.setCallback (relay, parameterTree, { Keys::Value }, relayed::Mode::Asynchronously,
                               [this] (const juce::Identifier&, const juce::var& v) {
                                   // Another writer's value gives way to the knob's kept one,
                                   // which lands after it.
                                   if (! isValueWriteKept())
                                       setValue ((double) v, juce::dontSendNotification);

                                   repaint();
                               });

    // A parameter without a default takes its present value as one, so that the reset has a
    // target. The test is repeated inside the edit because another writer may have set a default
    // before it runs.
    if (parameterTree.isValid() && ! shown.hasProperty (Keys::DefaultValue))
        EditorHelpers::performUserEdit (n, [tree = parameterTree] (NodeBase&, juce::UndoManager* um) mutable {
            if (! tree.hasProperty (Keys::DefaultValue))
                tree.setProperty (Keys::DefaultValue, tree[Keys::Value], um);
        });

    defaultListener.setCallback (relay, parameterTree, { Keys::DefaultValue }, relayed::Mode::Asynchronously,
                                 [this] (const juce::Identifier&, const juce::var&) { updateDoubleClickReset(); });

    automationListener.setCallback (relay, parameterTree, { Keys::Automated }, relayed::Mode::Asynchronously,
                                    [this] (const juce::Identifier&, const juce::var&) { checkEnabledState(); });

    addListener (this);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 18);
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    // Setting the look makes the slider create its text box anew, so the label can be fetched as a
    // SliderLabel only after this line.
    setLookAndFeel (&knobLook);

    if (auto* label = getLabel())
        label->updateText();

    checkEnabledState();
    // With the wheel off, scrolling over a knob does not change its value and is passed on to the
    // parent.
    setScrollWheelEnabled (false);

    // The range and value arrive with the queued updates; until then the copy's.
    if (parameterTree.isValid())
    {
        const auto now = shownTree();
        const auto r = readRangeFromTree (now, RangeKeySet::NetworkKeys);
        // An end below the start is raised to the start, so 10 to 0 becomes an empty range at 10
        // rather than an inverted one.
        setNormalisableRange ({ r.rng.start, juce::jmax (r.rng.start, r.rng.end), r.rng.interval, r.rng.skew });
        setValue ((double) now[Keys::Value], juce::dontSendNotification);
    }
}

ParameterSlider::~ParameterSlider()
{
    removeListener (this);
    lastDropResult = juce::var();
    rangeComponent = nullptr;
    // The look is a member of this class, so the slider has to let go of it before the members are
    // destroyed.
    setLookAndFeel (nullptr);
    masterReference.clear();
}

bool ParameterSlider::isRootNodeSlider() const
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    // False as well when the node or its network is gone, so callers that get true may use both
    // without another check.
    return network != nullptr && network->getRootNode() == n;
}

ParameterKnobLookAndFeel::SliderLabel* ParameterSlider::getLabel() const
{
    // Looked up on each call because the slider replaces its text box when the look or the text
    // box style changes. Callers must allow for null.
    for (auto* c : getChildren())
        if (auto* l = dynamic_cast<ParameterKnobLookAndFeel::SliderLabel*> (c))
            return l;

    return nullptr;
}

double ParameterSlider::getParameterValue() const
{
    auto* p = parameter.get();

    // Until the knob's own write lands, the parameter still holds the value before it.
    if (p == nullptr || isValueWriteKept())
        return getValue();

    return p->getValue();
}

bool ParameterSlider::isValueWriteKept() const
{
    auto* p = parameter.get();
    auto* owner = p != nullptr ? p->getParentNode() : nullptr;
    // Asks the network that owns the parameter whether a user's write is still waiting; a missing
    // link on the way counts as no.
    auto* network = owner != nullptr ? owner->getRootNetwork() : nullptr;
    return network != nullptr && network->isUserValueEditKept (p);
}

double ParameterSlider::getDisplayedValue() const
{
    if (parameter == nullptr)
        return getValue();

    // While a project node is active, sliderValueChanged() sends the root's values to it too, so
    // the knob's own value is the one to show.
    if (isRootNodeSlider())
        if (auto* network = node->getRootNetwork(); network != nullptr && network->getProjectNodeHolder().isActive())
            return getValue();

    return getParameterValue();
}

void ParameterSlider::showRefusal (const juce::String& title, const juce::String& text, int iconType) const
{
    EditorHelpers::showMessage (node.get(), title, text, iconType);
}

juce::String ParameterSlider::getConnectionPath() const
{
    auto* p = parameter.get();
    const auto c = p != nullptr ? p->findShownIncomingConnection() : juce::ValueTree();

    if (! c.isValid())
        return {};

    const auto* relay = EditorHelpers::getTreeRelay (node.get()).get();
    juce::StringArray names;

    // Climbs from the connection and puts names in front, so the outermost comes first: a
    // connection in parameter Value of node lfo inside mod reads "mod.lfo.Value". The climb ends
    // at the first ancestor that also contains this parameter, since that part of the path is
    // common to both ends.
    for (auto t = c; t.isValid(); t = EditorHelpers::getShownParent (relay, t))
    {
        if (t != parameterTree && (relay != nullptr ? relay->isInside (parameterTree, t) : parameterTree.isAChildOf (t)))
            break;

        if (t.hasType (Keys::Parameter) || t.hasType (Keys::Node))
        {
            const auto shown = EditorHelpers::getShownProperties (relay, t);
            // A name given to the node or parameter is preferred to its ID.
            const auto name = shown[Keys::Name].toString();
            names.insert (0, name.isNotEmpty() ? name : shown[Keys::ID].toString());
        }
    }

    return names.joinIntoString (".");
}

juce::ValueTree ParameterSlider::shownTree() const
{
    return EditorHelpers::getShownProperties (EditorHelpers::getTreeRelay (node.get()).get(), parameterTree);
}

void ParameterSlider::checkEnabledState()
{
    // The Automated flag decides, not a search for the connection. The path is looked up
    // afterwards, just for the tooltip.
    connected = parameter != nullptr && (bool) shownTree()[Keys::Automated];
    setEnabled (! connected);

    auto tooltip = (node != nullptr ? node->getShownId() : juce::String()) + "." + getName();

    if (connected)
        tooltip << " - connected to: " << getConnectionPath();

    setTooltip (tooltip);
    // The timer runs only for a connected knob, as no other one has a ring to animate.
    startOrStop (connected);
    repaintGraph (this);
}

void ParameterSlider::onConnectionTreeChange (const juce::ValueTree& child, bool wasAdded)
{
    // A newly added node cannot change this knob's connection by itself; connections are judged on
    // their own.
    if (wasAdded && child.hasType (Keys::Node))
        return;

    if (parameter == nullptr || node == nullptr)
        return;

    const auto relay = EditorHelpers::getTreeRelay (node.get());
    const auto childShown = EditorHelpers::getShownProperties (relay.get(), child);
    // A removed node matters if this knob's node lies inside it. A connection matters if its node
    // and parameter IDs both name this knob.
    const auto concerns = child.hasType (Keys::Node)
                              ? EditorHelpers::isShownInside (relay.get(), node->getValueTree(), child)
                              : (childShown[Keys::NodeId].toString() == node->getShownId() && childShown[Keys::ParameterId].toString() == getName());

    if (concerns)
        checkEnabledState();
}

void ParameterSlider::onRangeChange (const juce::Identifier&, const juce::var&)
{
    // The range is read again as a whole, so it does not matter which property changed. The reset
    // comes after it because it tests the default against the new limits.
    const auto r = readRangeFromTree (shownTree(), RangeKeySet::NetworkKeys);
    setNormalisableRange ({ r.rng.start, juce::jmax (r.rng.start, r.rng.end), r.rng.interval, r.rng.skew });
    updateDoubleClickReset();
    repaint();
}

void ParameterSlider::updateDoubleClickReset()
{
    const auto shown = shownTree();
    const auto hasDefault = shown.hasProperty (Keys::DefaultValue);
    const auto d = (double) shown[Keys::DefaultValue];
    const auto lo = getMinimum(), hi = juce::jmax (getMinimum(), getMaximum());
    // A default outside the limits switches the reset off: 5 in a range of 0 to 1 gives none. A
    // missing default would read as 0, hence the separate test for the property.
    const auto inside = hasDefault && d >= lo && d <= hi;
    // The modifier makes a single click with Alt reset the knob as well as a double click.
    setDoubleClickReturnValue (inside, inside ? d : 0.0, juce::ModifierKeys::altModifier);
}

//==============================================================================
void ParameterSlider::mouseMove (const juce::MouseEvent& e)
{
    // Moves arrive in quick succession, so the check for an open range component keeps Alt from
    // opening it again and again.
    if (e.mods.isAltDown() && rangeComponent == nullptr)
        showRangeComponent (true);
    else
        juce::Slider::mouseMove (e);

    // The button's hint depends on whether the mouse is over the knob, which the button does not
    // hear about itself.
    rangeButton.repaint();
}

void ParameterSlider::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* label = getLabel())
        label->updateText();

    if (! isEnabled())
        repaintGraph (this);

    if (e.mods.isAltDown())
    {
        showRangeComponent (true);
        return;
    }

    juce::Slider::mouseEnter (e);
}

void ParameterSlider::mouseExit (const juce::MouseEvent& e)
{
    // The guard is set while mouseDown() opens the text editor, so an exit event sent during that
    // step leaves the label alone.
    if (! editingGuard)
        if (auto* label = getLabel())
            label->updateText();

    if (! isEnabled())
        repaintGraph (this);

    juce::Slider::mouseExit (e);
}

void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    // A pending link comes first, whatever the modifiers. After it Shift opens the text editor,
    // the right button the property editor, and marking mode toggles the mark; each of these
    // returns, so no drag begins. What remains is an ordinary slider press.
    handOverToPendingLink();

    if (e.mods.isShiftDown())
    {
        if (auto* label = getLabel())
        {
            const juce::ScopedValueSetter<bool> guard (editingGuard, true);
            label->showEditor();
        }

        return;
    }

    if (e.mods.isRightButtonDown())
    {
        auto* n = node.get();
        auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

        if (n == nullptr || viewport == nullptr)
            return;

        auto* editor = new MacroPropertyEditor (n, parameterTree, Keys::Connections);
        editor->setName ("Edit Parameter");
        viewport->showFloatingComponent (editor, viewport->getLocalArea (this, getLocalBounds()));
        return;
    }

    // A driven knob cannot be marked and falls through to the slider, which ignores presses while
    // disabled.
    if (auto* graph = DspNetworkGraph::findFor (this); graph != nullptr && graph->isMarkingParameters() && isEnabled())
    {
        if (auto* p = parameter.get())
            p->setMarked (! p->isMarked());

        graph->repaint();
        return;
    }

    juce::Slider::mouseDown (e);
}

void ParameterSlider::handOverToPendingLink()
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;
    auto* target = mc != nullptr ? mc->getPendingParameterLink() : nullptr;

    // Nothing to do for knobs of inner nodes or when no target is waiting for a parameter.
    if (! midiLearnEnabled || target == nullptr)
        return;

    const auto r = readRangeFromTree (shownTree(), RangeKeySet::NetworkKeys);
    norvo::ParameterLinkTarget::Parameter p;
    p.processorId = network->getScriptProcessor() != nullptr ? network->getScriptProcessor()->getId() : juce::String();
    p.parameterId = getName();
    p.range = { r.rng.start, juce::jmax (r.rng.start, r.rng.end) };
    p.skew = r.rng.skew;
    p.value = getValue();
    target->linkToParameter (p);
    // Cleared after use, so the next knob pressed is not linked too.
    mc->setPendingParameterLink (nullptr);
}

void ParameterSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void ParameterSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
}

void ParameterSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // On an enabled knob a double click resets the value; on a driven one it goes for the
    // connection.
    if (isEnabled())
    {
        juce::Slider::mouseDoubleClick (e);
        return;
    }

    auto* p = parameter.get();

    if (p == nullptr)
        return;

    // Index 0 is the first clone. Later clones are refused because the connection has to be edited
    // on the first.
    if (const auto clone = EditorHelpers::getCloneIndex (EditorHelpers::getTreeRelay (node.get()).get(), parameterTree); clone > 0)
    {
        showRefusal ("Use the first clone", "Double click on the first clone parameter to remove the connection", 0);
        return;
    }

    juce::Component::SafePointer<ParameterSlider> safe (this);

    // The edit may run after this handler has returned, by which time the knob can be gone.
    EditorHelpers::performUserEdit (node.get(), [safe] (NodeBase&, juce::UndoManager* um) {
        if (auto* s = safe.getComponent())
            s->removeIncomingConnection (um);
    });
}

void ParameterSlider::removeIncomingConnection (juce::UndoManager* um)
{
    auto* p = parameter.get();
    const auto c = p != nullptr ? p->findIncomingConnection() : juce::ValueTree();

    if (! c.isValid())
        return;

    // The nearest node above the connection is its source. One folded node anywhere on the way up
    // is enough to hide the cable.
    auto visible = true;
    juce::ValueTree source;

    for (auto t = c.getParent(); t.isValid(); t = t.getParent())
    {
        if (! t.hasType (Keys::Node))
            continue;

        if (! source.isValid())
            source = t;

        if ((bool) t[Keys::Folded])
            visible = false;
    }

    const auto removeConnection = [this, p] {
        // An empty description asks for the existing connection to be removed. The knob then takes
        // over the value the parameter was left with.
        Parameter::addConnectionFrom (p, juce::var());
        setValue (getParameterValue(), juce::dontSendNotification);
    };

    // Here the source is a container around this knob. Its connection is removed only while its
    // parameters are shown; otherwise the first double click reveals them and a second one removes
    // it.
    if (isAncestorOf (source, parameterTree))
    {
        if ((bool) source[Keys::ShowParameters])
            removeConnection();
        else
            source.setProperty (Keys::ShowParameters, true, um);

        return;
    }

    if (visible)
    {
        removeConnection();
        return;
    }

    // The cable is hidden, so this double click just unfolds the nodes above the source. A further
    // one then finds the cable visible and removes it.
    for (auto t = c.getParent(); t.isValid(); t = t.getParent())
        if (t.hasType (Keys::Node))
            t.setProperty (Keys::Folded, false, um);
}

void ParameterSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    // Every paint: read from the copy, not from a tree a script's thread may be changing.
    const auto* relay = EditorHelpers::getTreeRelay (node.get()).get();
    // Two levels up from the parameter, past the list that holds it, is the node.
    const auto owner = EditorHelpers::getShownParent (relay, EditorHelpers::getShownParent (relay, parameterTree));

    if (owner.isValid()
        && parameter::isUnscaledTarget (EditorHelpers::getShownProperties (relay, owner)[Keys::FactoryPath].toString(),
                                        EditorHelpers::getShownProperties (relay, parameterTree)[Keys::ID].toString()))
    {
        ParameterIcons icons;
        auto path = icons.createPath ("unscaled");
        // The icon takes up to 10 by 10 pixels in the top right corner.
        const auto s = (float) juce::jmin (getWidth(), 10);
        path.scaleToFit ((float) getWidth() - s, 0.0f, s, (float) juce::jmin (getHeight(), 10), true);
        g.setColour (juce::Colour (0x66ffffff));
        g.fillPath (path);
    }

    if (ringGlow > 0.0f && connected)
    {
        const auto alpha = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (ringGlow * 0.7f * 255.0f));
        // The ring sits on the 48 pixel dial: 8.8 in from its edge on both sides leaves 48 - 17.6
        // = 30.4 across, and the 3 matches the top margin in drawRotarySlider(). Below a height of
        // 48 it moves up by half the shortfall.
        const auto y = (getHeight() >= 48 ? 0.0f : (float) (getHeight() - 48) * 0.5f) + 3.0f + 8.8f;
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawEllipse ((float) (getWidth() - 48) * 0.5f + 8.8f, y, 30.4f, 30.4f, 4.0f);
    }

    // The state is 1 while a drag hovers over the knob and -1 otherwise.
    if (dragState != -1)
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.drawRect (getLocalBounds(), 1);
    }
}

void ParameterSlider::resized()
{
    // At normal size the button is 14 by 14 at (2, 2). A knob 10 wide leaves it 6, and one of 4 or
    // less leaves it nothing.
    rangeButton.setBounds (2, 2, juce::jmax (0, juce::jmin (getWidth(), 18) - 4), juce::jmax (0, juce::jmin (getHeight(), 18) - 4));
    juce::Slider::resized();
}

double ParameterSlider::getValueFromText (const juce::String& text)
{
    if (auto* p = parameter.get())
    {
        // A value name stands for its index, so with the names Off and On the text "On" gives 1.
        // The match is case-sensitive, and other text is read as a number.
        const auto index = p->getValueNames().indexOf (text, false);

        if (index != -1)
            return (double) index;
    }

    return juce::Slider::getValueFromText (text);
}

juce::String ParameterSlider::getTextFromValue (double value)
{
    auto* p = parameter.get();

    if (p == nullptr)
        return "Empty";

    const auto& names = p->getValueNames();

    // One decimal for a span above 4, two otherwise: 2.5 in 0 to 10 reads "2.5", 0.25 in 0 to 1
    // reads "0.25".
    if (names.isEmpty())
        return juce::String (value, (getMaximum() - getMinimum()) > 4.0 ? 1 : 2);

    const auto index = norvo::saturatingCast<int> (value, -1);
    // A value beyond the list of names gives an empty text.
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
}

void ParameterSlider::timerCallback()
{
    const auto o = getDisplayedValue();
    const auto moved = movedSinceLastGlow (o);

    // A value within 1 % of where the ring last lit changes nothing on screen once the ring has
    // faded.
    if (! moved && ringGlow <= 0.0f)
        return;

    if (moved)
    {
        ringGlow = 1.0f;
        // Stored only when the ring lights, so a slow drift adds up over many ticks until it
        // passes the threshold.
        lastShownValue = o;

        if (auto* label = getLabel())
            label->updateText();
    }
    else
    {
        // The ring fades from 1 to 0 in 13 ticks without movement. The tick that reaches 0 still
        // repaints, which clears the last trace; after it the early return applies.
        ringGlow = juce::jmax (0.0f, ringGlow - 0.08f);
    }

    repaint();
}

bool ParameterSlider::movedSinceLastGlow (double value) const
{
    const auto width = juce::jmax (getMinimum(), getMaximum()) - getMinimum();
    // With a range of 0 to 10 the value has to move by more than 0.1. An empty range counts as no
    // movement, which also avoids a division by zero.
    return width > 0.0 && std::abs (value - lastShownValue) / width > 0.01;
}

bool ParameterSlider::isInterestedInDragSource (const SourceDetails& details)
{
    // Modulation and output handles carry a connection description that names their node.
    return details.description.isObject() && details.description.hasProperty (Keys::ID);
}

void ParameterSlider::itemDragEnter (const SourceDetails&)
{
    dragState = 1;
    repaint();
}

void ParameterSlider::itemDragExit (const SourceDetails&)
{
    dragState = -1;
    repaint();
}

void ParameterSlider::itemDropped (const SourceDetails& details)
{
    dragState = -1;
    repaint();

    if (node == nullptr || parameter == nullptr)
        return;

    // Connections are accepted on the first clone only, as in mouseDoubleClick().
    if (EditorHelpers::getCloneIndex (EditorHelpers::getTreeRelay (node.get()).get(), node->getValueTree()) > 0)
    {
        showRefusal ("Must connect to first clone", "You need to connect the first clone", 3);
        return;
    }

    auto* sourceComponent = NodeComponent::findFor (details.sourceComponent.get());

    // A source outside any node component yields null here and is let through.
    if (sourceComponent != nullptr && sourceComponent == NodeComponent::findFor (this))
    {
        showRefusal ("Can't assign to itself", "You cannot modulate the node with itself", 3);
        return;
    }

    juce::Component::SafePointer<ParameterSlider> safe (this);

    // The parameter is captured apart from the knob, so the connection is made even if the knob
    // has closed before the edit runs. Only the result needs the knob.
    EditorHelpers::performUserEdit (node.get(), [safe, target = parameter, description = details.description] (NodeBase&, juce::UndoManager*) {
        auto* p = target.get();
        const auto result = p != nullptr ? Parameter::addConnectionFrom (p, description) : juce::var();

        if (auto* s = safe.getComponent())
            s->lastDropResult = result;
    });
}

void ParameterSlider::sliderDragStarted (juce::Slider*)
{
    // Begun here and ended in sliderDragEnded(), so the two calls have to stay paired.
    dragGesture.begin (node != nullptr ? node->getRootNetwork() : nullptr);

    if (auto* label = getLabel())
        label->showValueText();
}

void ParameterSlider::sliderDragEnded (juce::Slider*)
{
    dragGesture.end();

    // The name returns even if the mouse is still over the knob; the next updateText() brings the
    // value back.
    if (auto* label = getLabel())
        label->setText (getName(), juce::dontSendNotification);
}

void ParameterSlider::sliderValueChanged (juce::Slider*)
{
    // Runs for the user's changes, since the updates from the tree set the knob without
    // notification and so do not echo back. With an active project node the root's value goes both
    // to it and to the parameter.
    if (parameter != nullptr)
    {
        const auto v = getValue();

        if (isRootNodeSlider())
            if (auto* network = node->getRootNetwork(); network != nullptr && network->getProjectNodeHolder().isActive())
                network->getProjectNodeHolder().setParameterValue (parameterIndex, (float) v);

        // Through the parameter: a node a connection drove away hears also the tree's own value.
        EditorHelpers::setValueAsUser (parameter, v);
    }

    if (auto* label = getLabel())
        label->updateText();
}

juce::NormalisableRange<double> ParameterSlider::getKnobRange() const
{
    // Rebuilt from the slider's own settings, so the dial is drawn with the limits and skew the
    // knob really uses.
    juce::NormalisableRange<double> r (getMinimum(), getMaximum(), getInterval());
    r.skew = getSkewFactor();
    return r;
}

void ParameterSlider::clearRangeComponent()
{
    // With the pointer empty, an Alt move over the knob can open the range component again.
    rangeComponent = nullptr;
}
} // namespace patchgraph
