/*
 * Draws an editor over a parameter's knob in which the mouse changes the value, both range ends
 * and the skew. Proportions run from 0 to 1: view holds the visible ends as proportions of
 * dragStartRange, and updateRangeFromView() turns them back into values. Range changes made here
 * go through applyRange(), which hands the tree write to the network and remembers the range until
 * that write lands. One timer runs the close countdown, the two fades and the zoom after a drag,
 * so other methods read a running timer as an animation in progress. Typed input comes through a
 * text label opened per zone, and a popup menu covers presets, resets and inversion.
 */
#include "patchgraph/editor/RangeComponent.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NameQuestion.h"
#include "ui/toolkit/widgets/EmbeddedKeyboard.h"

#include <cmath>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// The value of a proportion on the range: skewed, or linear and then snapped down to the step.
double valueAt (const juce::NormalisableRange<double>& r, double p)
{
    // A skewed range yields p^(1/skew): with 0 to 100, skew 0.5 and p 0.5 that is 0.25, so 25. At
    // p = 0 the logarithm is minus infinity and exp() brings it back to 0, which gives the start.
    // The step is not applied on this path.
    if (r.skew != 1.0)
        return r.start + (r.end - r.start) * std::exp (std::log (p) / r.skew);

    return snapDownToStep (r, r.start + p * (r.end - r.start));
}

// The inverse of valueAt(), with one addition: it flips the result of an inverted range, while
// valueAt() knows nothing of inversion and leaves the flip to its callers.
double proportionOf (const ParameterRange& range, double v)
{
    const auto& r = range.rng;
    double p = 0.0;

    if (r.skew != 1.0)
        p = std::pow ((v - r.start) / (r.end - r.start), r.skew);
    else if (r.interval != 0.0)
        p = (snapDownToStep (r, v) - r.start) / (r.end - r.start);
    else
        p = (v - r.start) / (r.end - r.start);

    return range.inverted ? 1.0 - p : p;
}

// Rejects NaN and infinity as well as values below 0.001, the same floor that a skew drag is held
// to.
bool isValidSkew (double skew)
{
    return std::isfinite (skew) && skew >= 0.001;
}
} // namespace

//==============================================================================
void ParameterSlider::showRangeComponent (bool temporary)
{
    if (temporary)
    {
        if (auto* graph = DspNetworkGraph::findFor (this))
        {
            // The open editors are gathered first and closed afterwards, so the component tree is
            // not walked while editors start to close.
            juce::Array<RangeComponent*> open;
            RangeComponent::collectRangeComponents (*graph, open);

            for (auto* r : open)
                if (r->isTemporary())
                    r->close (100);
        }
    }

    auto* holder = getParentComponent();

    if (holder == nullptr)
        return;

    // The editor becomes a sibling of the slider with the same bounds, not its child: the slider's
    // alpha goes down to 0 as the editor fades in, and a child would vanish with it.
    rangeComponent = std::make_unique<RangeComponent> (*this, temporary);
    holder->addAndMakeVisible (*rangeComponent);
    rangeComponent->setBounds (getBounds());
}

//==============================================================================
ParameterSlider::RangeComponent::RangeComponent (ParameterSlider& s, bool isTemporary) : parent (s), temporary (isTemporary)
{
    // Looked up once at opening. With a valid connection the value no longer follows a drag, the
    // value bar is not painted and "Copy range to source" is enabled.
    if (auto* p = s.getParameter())
        sourceConnection = p->findShownIncomingConnection();

    // Both start as the range at opening, but dragStartRange moves on with each press and each
    // final edit, while openingRange stays for "Reset Range".
    dragStartRange = getSliderRange();
    openingRange = dragStartRange;

    startTimer (30);
    // Runs the first animation step at once instead of after 30 ms.
    timerCallback();
}

ParameterSlider::RangeComponent::~RangeComponent()
{
    pressElsewhere.watch (false);

    if (label != nullptr)
        label->removeListener (this);

    // Deleted after its listener is gone, so that losing the keyboard during deletion cannot call
    // back into a half-destroyed editor.
    label = nullptr;
    // Clears the weak references, so that menu, name question and posted callbacks that arrive
    // later find null.
    masterReference.clear();
}

void ParameterSlider::RangeComponent::collectRangeComponents (juce::Component& c, juce::Array<RangeComponent*>& list)
{
    for (auto* child : c.getChildren())
    {
        // A hidden child is skipped with everything below it.
        if (! child->isVisible())
            continue;

        if (auto* r = dynamic_cast<RangeComponent*> (child))
            list.add (r);

        collectRangeComponents (*child, list);
    }
}

// Keeps the order of trust for the current range: first the one written by this editor but not yet
// landed, then the knob's range. Inversion is not part of the knob's range, so it is read from the
// tree.
ParameterRange ParameterSlider::RangeComponent::getSliderRange() const
{
    // Until the editor's own write lands, the knob and the tree still have the range before it.
    if (keptRange.has_value() && isRangeWriteKept())
        return *keptRange;

    const auto r = parent.getKnobRange();
    // An end below the start is raised to it, so the width is never negative here.
    ParameterRange range (r.start, juce::jmax (r.end, r.start), r.interval, r.skew);
    range.inverted = checkRangeInversion (parent.getParameterTree());
    return range;
}

// Without a node or network nothing can be waiting, so keptRange is then ignored.
bool ParameterSlider::RangeComponent::isRangeWriteKept() const
{
    auto* node = parent.getNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    return network != nullptr && network->isUserValueEditKept (&parent);
}

// Multiplies the mean x and y scale of every transform from here up to the root. Callers divide by
// it to keep sizes constant on screen: at a zoom of 2 a margin of 3 becomes 1.5 local units.
float ParameterSlider::RangeComponent::getScreenScale() const
{
    auto s = 1.0f;

    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        const auto t = c->getTransform();
        s *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
    }

    // A scale of 0 would make those divisions infinite.
    return s > 0.0f ? s : 1.0f;
}

juce::Rectangle<float> ParameterSlider::RangeComponent::getBarArea() const
{
    const auto p = 3.0f / getScreenScale();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Up to 18 units at the bottom stay free for the text. A component of 100 by 48 at scale 1
    // gives a bar at x 3, 94 wide and 30 high.
    return { p, 0.0f, juce::jmax (0.0f, w - 2.0f * p), juce::jmax (0.0f, h - juce::jmin (h, 18.0f)) };
}

// Maps the view onto the inside of the bar. With an inside 88 wide and a view from 0.25 to 1, 22
// units are cut from the left and none from the right. Unclamped, a start below 0 or an end above
// 1 gives a negative cut, which widens the area past the bar; paint() needs that for the zoom.
juce::Rectangle<float> ParameterSlider::RangeComponent::getRangeArea (bool clampToBar) const
{
    const auto p = 3.0f / getScreenScale();
    auto inner = getBarArea().reduced (p);
    auto a = (float) view.rng.start, b = (float) juce::jmax (view.rng.end, view.rng.start);

    if (clampToBar)
    {
        a = juce::jlimit (0.0f, 1.0f, a);
        b = juce::jlimit (0.0f, 1.0f, b);
    }

    // Taken before the first cut, because both cuts are fractions of the full width.
    const auto fullWidth = inner.getWidth();
    inner.removeFromLeft (juce::jmin (inner.getWidth(), a * fullWidth));
    inner.removeFromRight (juce::jmin (inner.getWidth(), (1.0f - b) * fullWidth));
    return inner.withHeight (juce::jmax (0.0f, inner.getHeight()));
}

juce::Rectangle<float> ParameterSlider::RangeComponent::getLabelArea() const
{
    const auto h = (float) getHeight();
    // 24 units high against the 18 left free by the bar, so at full height the text overlaps the
    // bar's lowest 6 units.
    return { 0.0f, h - juce::jmin (h, 24.0f), (float) getWidth(), juce::jmin (h, 24.0f) };
}

ParameterSlider::RangeComponent::MousePosition ParameterSlider::RangeComponent::getZone (juce::Point<float> p) const
{
    if (p.x < 0.0f || p.y < 0.0f || p.x >= (float) getWidth() || p.y >= (float) getHeight())
        return MousePosition::Nothing;

    // The clamped area keeps both edges within reach when the view extends past the bar.
    const auto a = getRangeArea (true);

    // The order decides overlaps: Min is tested first and wins where both edges are within 8
    // units. The edge tests look at x alone, so they also hold above and below the range area,
    // down into the text strip.
    if (std::abs (p.x - a.getX()) < 8.0f)
        return MousePosition::Min;

    if (std::abs (p.x - a.getRight()) < 8.0f)
        return MousePosition::Max;

    if (a.getX() <= p.x && p.x < a.getRight() && a.getY() <= p.y && p.y < a.getBottom())
        return MousePosition::Skew;

    // What remains is the text strip and the parts of the bar outside the range.
    return MousePosition::Value;
}

double ParameterSlider::RangeComponent::getMiddleValue() const
{
    const auto r = getSliderRange().rng;

    if (r.skew != 1.0)
        return r.start + (r.end - r.start) * std::exp (std::log (0.5) / r.skew);

    return snapDownToStep (r, r.start + (r.end - r.start) * 0.5);
}

//==============================================================================
void ParameterSlider::RangeComponent::timerCallback()
{
    // closeCountdown holds the start time in milliseconds, with 0 meaning no countdown. After more
    // than 500 ms the fade-out takes over, and until then no other animation advances.
    if (closeCountdown != 0)
    {
        if (juce::Time::getMillisecondCounter() - closeCountdown > 500)
        {
            fadingOut = true;
            closeCountdown = 0;
        }

        return;
    }

    if (fadingIn)
    {
        alpha += 0.15f;

        if (alpha >= 1.0f)
        {
            alpha = 1.0f;
            // The timer has to stop here, since mouse handling and the edge highlight wait for it
            // to be idle.
            stopTimer();
            fadingIn = false;
        }

        setAlpha (alpha);
        // The slider gets the opposite alpha, so the two cross-fade in the same place.
        parent.setAlpha (1.0f - alpha);
        return;
    }

    if (fadingOut)
    {
        alpha -= 0.15f;
        setAlpha (juce::jmax (0.0f, alpha));
        parent.setAlpha (juce::jlimit (0.0f, 1.0f, 1.0f - alpha));

        if (alpha < 0.1f)
        {
            stopTimer();
            // close (0) posts the removal; fadingOut stays set meanwhile, so a mouse move does not
            // start another close.
            close (0);
        }

        return;
    }

    // The bar zooms back so that the new range fills it again.
    view.rng.start *= 0.7;
    // Each tick takes both ends 30 percent of the way back to 0 and 1: an end of 1.5 becomes 1.35,
    // then 1.245.
    view.rng.end = view.rng.end * 0.7 + 0.3;
    repaint();

    // Measures how far the view's width still is from 1. Within 0.01 the view is replaced by a
    // default range instead of creeping on towards it.
    if (std::abs (view.rng.start - view.rng.end + 1.0) < 0.01)
    {
        view = ParameterRange();
        stopTimer();

        // mouseExit() starts no countdown while the timer runs, so a mouse that left during the
        // zoom is noticed here.
        if (temporary && ! isMouseOver (true))
            close (300);
    }
}

void ParameterSlider::RangeComponent::close (int delayMs)
{
    // Any non-zero argument selects the gradual fade, which ends by calling close (0) from the
    // timer.
    if (delayMs != 0)
    {
        fadingOut = true;
        fadingIn = false;
        startTimer (30);
        return;
    }

    // Posted, because the callers include the editor's own timer callback, which must return
    // before the editor is taken away. Either object may be gone by then, hence the two weak
    // references.
    juce::MessageManager::callAsync ([slider = juce::WeakReference<ParameterSlider> (&parent), editor = juce::WeakReference<RangeComponent> (this)] {
        auto* s = slider.get();
        auto* e = editor.get();

        if (s == nullptr || e == nullptr)
            return;

        // The animator fades a proxy image, so the editor can be hidden and cleared straight away.
        if (e->isShowing())
            juce::Desktop::getInstance().getAnimator().fadeOut (e, 100);

        e->setVisible (false);
        s->clearRangeComponent();
        // Whatever alpha the cross-fade had reached, the slider ends fully opaque.
        s->setAlpha (1.0f);
        s->resized();
    });
}

//==============================================================================
void ParameterSlider::RangeComponent::mouseMove (const juce::MouseEvent& e)
{
    // A temporary editor stays while Alt is held; the first move without it starts the fade,
    // unless an animation is already running.
    if (! fadingOut && temporary && ! e.mods.isAltDown() && ! isTimerRunning())
        close (300);

    const auto z = zone != MousePosition::Nothing ? zone : getZone (e.position);

    switch (z)
    {
        case MousePosition::Skew: setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case MousePosition::Min: setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor); break;
        case MousePosition::Max: setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor); break;
        case MousePosition::Value:
        case MousePosition::Nothing: setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

// Returning to the editor cancels a countdown, or turns a fade-out round from the alpha it has
// reached.
void ParameterSlider::RangeComponent::mouseEnter (const juce::MouseEvent&)
{
    if (closeCountdown != 0 || fadingOut)
    {
        closeCountdown = 0;

        if (fadingOut)
        {
            fadingOut = false;
            fadingIn = true;
            startTimer (30);
            return;
        }

        stopTimer();
    }
}

void ParameterSlider::RangeComponent::mouseExit (const juce::MouseEvent&)
{
    zone = MousePosition::Nothing;

    if (temporary && ! isTimerRunning())
    {
        // Starts the 500 ms in which the mouse can come back before the fade begins.
        closeCountdown = juce::Time::getMillisecondCounter();
        startTimer (30);
    }

    repaint();
}

void ParameterSlider::RangeComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto wasTemporary = temporary;
    temporary = ! temporary;

    if (wasTemporary && ! e.mods.isAltDown())
    {
        closeCountdown = juce::Time::getMillisecondCounter();
        startTimer (30);
    }
}

void ParameterSlider::RangeComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown())
    {
        // Pinned, so that it does not close by itself while the user types.
        temporary = false;
        createLabel (zone != MousePosition::Nothing ? zone : getZone (e.position));
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        auto menu = createMenu();
        menu.setLookAndFeel (&parent.getLookAndFeel());
        // The menu answers later, when the editor may already have been closed.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe = juce::WeakReference<RangeComponent> (this)] (int result) {
            if (auto* r = safe.get())
                r->handleMenuResult (result);
        });
        return;
    }

    if (zone == MousePosition::Nothing)
        zone = getZone (e.position);

    // Read afresh, as the range may have changed since the last edit; the whole drag is calculated
    // from this one.
    dragStartRange = getSliderRange();

    if (zone == MousePosition::Value)
        setValueFromMouse (e);

    // A copy frozen at the press. Every drag step adds the total mouse distance to it, so steps do
    // not accumulate rounding.
    dragView = view;
    // The view's own skew is not kept up to date between drags, so the real one is put in as the
    // base for a skew drag.
    dragView.rng.skew = dragStartRange.rng.skew;
    currentSkew = dragStartRange.rng.skew;
    repaint();
}

void ParameterSlider::RangeComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() || e.mods.isRightButtonDown() || ! e.mouseWasDraggedSinceMouseDown())
        return;

    const auto bar = getBarArea();

    switch (zone)
    {
        case MousePosition::Value:
            if (! sourceConnection.isValid())
                setValueFromMouse (e);
            break;

        case MousePosition::Min:
        case MousePosition::Max:
        {
            auto d = bar.getWidth() > 0.0f ? (double) juce::roundToInt (e.position.x - e.mouseDownPosition.x) / bar.getWidth() : 0.0;

            // With the command key the distance is cut towards zero to quarters of the bar: 0.6
            // becomes 0.5 and -0.6 becomes -0.5.
            if (e.mods.isCommandDown())
                d -= std::fmod (d, 0.25);

            const auto a = dragView.rng.start, b = dragView.rng.end;
            const auto span = juce::jmax (a, b) - a;

            // The ends stay at least 0.05 of the pressed range apart, so a drag cannot collapse or
            // swap them. Dragging Max by 40 on a bar 200 wide gives 0.2, so 0 to 100 becomes 0 to
            // 120.
            if (zone == MousePosition::Min)
                view.rng.start = juce::jmin (a + d * span, b - 0.05);
            else
                view.rng.end = juce::jmax (b + d * span, a + 0.05);

            updateRangeFromView (false);
            break;
        }

        case MousePosition::Skew:
        {
            const auto dy = (double) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
            const auto h = juce::jmax (1.0, (double) bar.getHeight());
            // Upwards is negative y, so a drag up by the bar's full height doubles the skew and
            // one down halves it. A higher skew raises the middle value: 0 to 100 has it at 50
            // with skew 1 and near 70.7 with skew 2. The floor keeps the division by skew finite.
            const auto skew = juce::jmax (dragView.rng.skew * std::pow (2.0, -dy / h), 0.001);
            currentSkew = skew;
            view.rng.skew = skew;
            updateRangeFromView (false);
            break;
        }

        case MousePosition::Nothing: break;
    }

    repaint();
}

void ParameterSlider::RangeComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() || e.mods.isRightButtonDown())
        return;

    updateRangeFromView (true);

    if (zone == MousePosition::Min || zone == MousePosition::Max)
    {
        // The timer callback reaches the zoom step when no fade is pending. The final write has
        // already made the new range the base, and the view now runs back to fill the bar with it.
        fadingOut = false;
        startTimer (30);
    }

    zone = MousePosition::Nothing;
    repaint();
}

void ParameterSlider::RangeComponent::setValueFromMouse (const juce::MouseEvent& e)
{
    const auto bar = getBarArea();
    const auto range = getSliderRange();
    auto p = bar.getWidth() > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((e.position.x - bar.getX()) / bar.getWidth())) : 0.0;

    // valueAt() expects an uninverted proportion: on an inverted 0 to 100 range a press at a
    // quarter of the bar gives 0.75, so 75.
    if (range.inverted)
        p = 1.0 - p;

    parent.setValue (valueAt (range.rng, p), juce::sendNotificationAsync);
    repaint();
}

void ParameterSlider::RangeComponent::updateRangeFromView (bool isFinal)
{
    const auto s = dragStartRange.rng.start;
    const auto w = juce::jmax (dragStartRange.rng.end, s) - s;

    ParameterRange r (s + w * view.rng.start, s + w * view.rng.end, dragStartRange.rng.interval, currentSkew);
    r.inverted = dragStartRange.inverted;
    applyRange (r, isFinal);
}

void ParameterSlider::RangeComponent::applyRange (ParameterRange range, bool isFinal)
{
    // The formulas here calculate with a plain skew, so the symmetric form is switched off before
    // writing.
    range.rng.symmetricSkew = false;
    // The write may be held back and run later, so tree and range are captured by value.
    EditorHelpers::performUserValueEdit (parent.getNode(), &parent, [tree = parent.getParameterTree(), range] (NodeBase&, juce::UndoManager* um) {
        writeRangeToTree (tree, range, um);
    });

    // Shown only while the write is kept back: once it lands, the knob has it.
    keptRange = range;

    // Must wait for the final step. If each drag step moved the base, a view end of 1.2 would turn
    // 100 into 120 and then into 144.
    if (isFinal)
        dragStartRange = range;

    repaint();
}

//==============================================================================
void ParameterSlider::RangeComponent::createLabel (MousePosition z)
{
    if (z == MousePosition::Nothing)
    {
        endLabel();
        return;
    }

    // A label replaced by a new one ends with nothing applied.
    if (label != nullptr)
        label->removeListener (this);

    // applyLabel() decides by this zone what the typed text changes, even when the mouse has moved
    // elsewhere since.
    labelZone = z;
    label = std::make_unique<juce::TextEditor>();
    addAndMakeVisible (*label);
    label->addListener (this);

    const auto r = getSliderRange().rng;
    juce::String text;

    switch (z)
    {
        case MousePosition::Value: text = parent.getTextFromValue (parent.getValue()); break;
        case MousePosition::Skew: text = juce::String (getMiddleValue()); break;
        case MousePosition::Min: text = parent.getTextFromValue (r.start); break;
        case MousePosition::Max: text = parent.getTextFromValue (r.end); break;
        case MousePosition::Nothing: break;
    }

    label->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    label->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090FFB1));
    label->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (EditorHelpers::highlightColour));
    label->setJustification (juce::Justification::centred);
    label->setFont (EditorHelpers::getBoldFont (14.0f));
    label->setText (text, juce::dontSendNotification);
    label->selectAll();
    // The label gets its bounds in resized(), so it has to be called after the label is created.
    resized();
    pressElsewhere.watch (true);

    if (isShowing())
        label->grabKeyboardFocus();
}

void ParameterSlider::RangeComponent::endLabel()
{
    pressElsewhere.watch (false);

    // Its own deletion takes the keyboard from it, which must not apply it a second time.
    if (label != nullptr)
        label->removeListener (this);

    // Deletion is posted, because this is reached from the label's own key and focus callbacks.
    removeLabelLater();
}

void ParameterSlider::RangeComponent::removeLabelLater()
{
    // Only the label that ended: one opened before this runs stays.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<RangeComponent> (this), ended = label.get()] {
        // The old pointer is compared and not dereferenced, since its label may have been replaced
        // and deleted by now.
        if (auto* r = safe.get(); r != nullptr && r->label.get() == ended)
        {
            r->label = nullptr;
            r->resized();
        }
    });
}

void ParameterSlider::RangeComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    applyLabel (editor);
    endLabel();
}

void ParameterSlider::RangeComponent::applyLabel (const juce::TextEditor& editor)
{
    const auto text = editor.getText().trim();
    const auto v = parent.getValueFromText (text);
    auto range = getSliderRange();
    auto& r = range.rng;

    // Text that names no number must not move an end to 0.
    const auto readable = text.isNotEmpty() && (text.containsAnyOf ("0123456789") || parent.getParameter() == nullptr || parent.getParameter()->getValueNames().contains (text));

    auto accepted = readable && std::isfinite (v);

    // The cases below change a local copy; nothing reaches the tree until the check after the
    // switch.
    switch (labelZone)
    {
        case MousePosition::Value:
            if (accepted)
                parent.setValue (v, juce::sendNotificationAsync);
            break;

        case MousePosition::Min: r.start = v; break;
        case MousePosition::Max: r.end = v; break;

        case MousePosition::Skew:
        {
            // The middle has to lie strictly inside the range, or the skew has no finite answer.
            const auto skew = std::log (0.5) / std::log ((v - r.start) / (r.end - r.start));
            // Solves proportion^skew = 0.5 for the skew: typing 25 on 0 to 100 gives log 0.5 / log
            // 0.25 = 0.5. A middle outside the range can make the logarithm NaN, which this line
            // rejects.
            accepted = accepted && v > r.start && v < r.end && isValidSkew (skew);
            r.symmetricSkew = false;
            r.skew = skew;
            break;
        }

        case MousePosition::Nothing: accepted = false; break;
    }

    if (accepted && labelZone != MousePosition::Value)
        applyRange (range, true);
}

void ParameterSlider::RangeComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Ends the label without applying its text.
    endLabel();
}

void ParameterSlider::RangeComponent::textEditorFocusLost (juce::TextEditor& editor)
{
    // The label stays open while its window is without the keyboard: the keys come back with it.
    // Another control taking the keys ends it as a click elsewhere does. The loss is heard late,
    // so the keys may be back already.
    if (editor.hasKeyboardFocus (false) || norvo::EmbeddedKeyboard::keyboardLeftTheWindow (editor))
        return;

    applyLabel (editor);
    endLabel();
}

//==============================================================================
juce::PopupMenu ParameterSlider::RangeComponent::createMenu()
{
    const auto current = getSliderRange();
    juce::PopupMenu m;
    m.addItem (MakeSticky, "Make sticky", true, ! temporary);
    m.addSeparator();

    juce::PopupMenu presetMenu;

    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        const auto& p = presets.getPreset (i);
        const auto& a = p.range.rng;
        const auto& b = current.rng;
        // Ticks a preset when all its fields equal the current range exactly; a range dragged to
        // nearly the same numbers stays unticked.
        const auto same = a.start == b.start && a.end == b.end && a.skew == b.skew && a.interval == b.interval && p.range.inverted == current.inverted;
        // Preset ids start at presetOffset, and handleMenuResult() subtracts it again to find the
        // index.
        presetMenu.addItem (presetOffset + i, p.name, true, same);
    }

    m.addSubMenu ("Load Range Preset", presetMenu);
    m.addItem (SaveRangePreset, "Save Range Preset");
    m.addSeparator();
    m.addItem (ResetRange, "Reset Range");
    m.addItem (ResetSkew, "Reset skew", current.rng.skew != 1.0);
    m.addSeparator();
    m.addItem (InvertRange, "Invert range", true, current.inverted);
    m.addItem (CopyRangeToSource, "Copy range to source", sourceConnection.isValid());
    m.addItem (SetAsDefaultValue, "Set as default value");
    return m;
}

void ParameterSlider::RangeComponent::handleMenuResult (int result)
{
    auto current = getSliderRange();

    switch (result)
    {
        // The menu was dismissed without a choice. The mouse may have left while it was open, so a
        // temporary editor checks here whether to close.
        case 0:
            if (temporary && ! isMouseOver (true))
                close (300);
            break;

        case MakeSticky:
            temporary = ! temporary;

            if (temporary)
                close (300);
            break;

        case SaveRangePreset:
            NameQuestion::ask (this, "Save Range Preset", "Enter the name of the range preset", "Range",
                               [safe = juce::WeakReference<RangeComponent> (this), current] (const juce::String& name) {
                                   auto* r = safe.get();

                                   // The answer comes later: the editor may be gone, and an empty
                                   // name saves nothing. The range stored is the one current when
                                   // the question was asked.
                                   if (r == nullptr || name.isEmpty())
                                       return;

                                   r->presets.addPreset (name, current, RangePresets::noCentre);

                                   // Later editors read the file anew, so it keeps the preset for them.
                                   if (const auto saved = r->presets.save(); saved.failed())
                                       r->parent.showRefusal ("Range preset not saved", saved.getErrorMessage(), 3);
                               });
            break;

        case ResetRange: applyRange (openingRange, true); break;

        case InvertRange:
            current.inverted = ! current.inverted;
            applyRange (current, true);
            break;

        case ResetSkew:
            current.rng.skew = 1.0;
            applyRange (current, true);
            break;

        case CopyRangeToSource: copyRangeToSource(); break;

        case SetAsDefaultValue:
        {
            EditorHelpers::performUserEdit (parent.getNode(), [tree = parent.getParameterTree()] (NodeBase&, juce::UndoManager* um) mutable {
                // The value is read when the edit runs, not when the menu item was chosen.
                tree.setProperty (Keys::DefaultValue, tree[Keys::Value], um);
            });
            break;
        }

        default:
            // Ids that match no preset are ignored.
            if (const auto index = result - presetOffset; result >= presetOffset && index < presets.getNumPresets())
                applyRange (presets.getPreset (index).range, true);
            break;
    }

    repaint();
}

void ParameterSlider::RangeComponent::copyRangeToSource()
{
    // Walked inside the edit: the source's place in the tree is the script's to change.
    EditorHelpers::performUserEdit (parent.getNode(), [connection = sourceConnection, range = getSliderRange()] (NodeBase&, juce::UndoManager* um) {
        // A connection takes its target's range, so the source's range is what must follow.
        const auto owner = connection.getParent().getParent();
        juce::ValueTree target;

        if (owner.hasType (Keys::Parameter))
            target = owner;
        else if (owner.hasType (Keys::Node))
            target = owner.getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, Keys::Value.toString());

        if (target.isValid())
            writeRangeToTree (target, range, um);
    });
}

//==============================================================================
void ParameterSlider::RangeComponent::resized()
{
    if (label != nullptr)
        label->setBounds (getLabelArea().toNearestInt());
}

void ParameterSlider::RangeComponent::paint (juce::Graphics& g)
{
    const auto s = getScreenScale();
    const auto bar = getBarArea();

    g.setColour (juce::Colour (0xFF262626));
    g.fillRect (bar);
    g.setColour (juce::Colour (0xFF060609));
    g.drawRect (bar, 1.0f);

    // The unclamped area places curve and grid, so they zoom with the view; the clamped one limits
    // what must stay within the bar.
    const auto unclamped = getRangeArea (false);
    const auto clamped = getRangeArea (true);
    const auto pixel = 1.0f / s;

    for (int i = 1; i < 4; ++i)
    {
        // Lines at 25, 50 and 75 percent of the range, rounded to whole screen pixels so they stay
        // sharp at any zoom.
        const auto x = std::round ((unclamped.getX() + unclamped.getWidth() * (float) i * 0.25f) * s) / s;
        g.fillRect (juce::Rectangle<float> (x, clamped.getY(), pixel, clamped.getHeight()));
    }

    {
        juce::Graphics::ScopedSaveState ss (g);
        const auto strip = juce::jmin ((float) getWidth(), bar.getX() + 2.0f);
        // Without the clip, a view wider than the bar would draw its curve outside it.
        g.reduceClipRegion (juce::Rectangle<float> (strip, 0.0f, (float) getWidth() - 2.0f * strip, (float) getHeight()).toNearestInt());

        const auto target = unclamped.reduced (2.0f / s);
        const auto t = juce::jmin (1.5f / s, 2.0f);
        const auto range = getSliderRange();
        const auto& r = range.rng;
        const auto valueProportion = proportionOf (range, parent.getParameterValue());

        juce::Path curve, valuePart;
        // Two samples per unit of width: a visible range 100 wide takes steps of 0.005.
        const auto step = 0.5 / juce::jmax (1.0, (double) clamped.getWidth());

        for (double x = 0.0; x < 1.0; x += step)
        {
            auto v = valueAt (r, x);

            // Rounds to the nearest step, so a stepped range is drawn as a staircase, also when it
            // is skewed.
            if (r.interval > 0.0)
                v = juce::jlimit (r.start, r.end, r.start + r.interval * std::floor ((v - r.start) / r.interval + 0.5));

            const auto p = (r.end != r.start) ? (v - r.start) / (r.end - r.start) : 0.0;
            const auto y = (float) (range.inverted ? p : 1.0 - p);
            const juce::Point<float> point ((float) x, y);

            if (x == 0.0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);

            if (x < valueProportion)
            {
                if (valuePart.isEmpty())
                    valuePart.startNewSubPath (point);
                else
                    valuePart.lineTo (point);
            }
        }

        // Bare sub-path starts draw nothing but widen the path's bounds to the whole unit square.
        // Without them a curve that stops short of an edge would be stretched to fill the target.
        curve.startNewSubPath (1.0f, 0.0f);
        curve.startNewSubPath (1.0f, 1.0f);
        valuePart.startNewSubPath (0.0f, 0.0f);
        valuePart.startNewSubPath (1.0f, 1.0f);

        if (! target.isEmpty())
        {
            // Both paths use the curve's transform, which keeps the highlighted part lying on the
            // curve.
            const auto transform = curve.getTransformToScaleToFit (target, false);
            curve.applyTransform (transform);
            valuePart.applyTransform (transform);
        }

        juce::Path dashed;
        const float dashes[] = { 2.0f * t, 2.0f * t };
        juce::PathStrokeType (2.0f * t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, curve, dashes, 2);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.fillPath (dashed);

        const auto tint = [] (juce::uint32 c) { return juce::Colour (c).withMultipliedSaturation (1.25f); };
        g.setColour (tint (0xFF262626));
        g.strokePath (valuePart, juce::PathStrokeType (4.5f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (tint (0xFF9099AA));
        g.strokePath (valuePart, juce::PathStrokeType (3.0f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // A zone held by a press wins over the one under the mouse, so the highlight stays on a
    // dragged edge.
    const auto paintZone = zone != MousePosition::Nothing ? zone : getZone (getMouseXYRelative().toFloat());

    if (! isTimerRunning() && (paintZone == MousePosition::Min || paintZone == MousePosition::Max))
    {
        const auto w = juce::jmin (clamped.getWidth(), 4.0f / s);
        auto edge = clamped;
        const auto strip = paintZone == MousePosition::Min ? edge.removeFromLeft (w) : edge.removeFromRight (w);
        auto a = isMouseButtonDown() ? 0.7f : 0.5f;

        if (isMouseOverOrDragging (true))
            a += 0.1f;

        g.setColour (juce::Colour (0x90FFB1).withAlpha (a));
        g.fillRect (strip);
    }

    // An open label takes the place of the text and the value bar.
    if (label != nullptr)
        return;

    const auto labelArea = getLabelArea();
    g.setColour (juce::Colours::white);
    g.setFont (EditorHelpers::getBoldFont (14.0f));

    // The same calculation as in updateRangeFromView(), so the text follows the ends during a
    // drag.
    const auto s0 = dragStartRange.rng.start;
    const auto w0 = juce::jmax (dragStartRange.rng.end, s0) - s0;

    if (! isTimerRunning() && (paintZone == MousePosition::Min || paintZone == MousePosition::Max))
        g.drawText (parent.getTextFromValue (s0 + w0 * view.rng.start) + " - " + parent.getTextFromValue (s0 + w0 * view.rng.end), labelArea,
                    juce::Justification::centred, true);
    else if (paintZone == MousePosition::Skew)
        g.drawText ("Mid: " + juce::String (getMiddleValue()), labelArea, juce::Justification::centred, true);

    if (paintZone == MousePosition::Value && ! sourceConnection.isValid())
    {
        const auto k = juce::jmin (1.0f, 1.0f / s);
        const auto track = labelArea.reduced (3.0f * k, 12.0f - 3.0f * k);
        const auto corner = track.getHeight() * 0.5f;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
        g.fillRoundedRectangle (track, corner);

        const auto p = (float) juce::jlimit (0.0, 1.0, proportionOf (getSliderRange(), parent.getValue()));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isMouseButtonDown() ? 0xCC : 0x99)));
        // The filled part is at least as wide as it is high, which keeps its rounded ends intact
        // at a value of 0.
        g.fillRoundedRectangle (track.withWidth (juce::jmin (track.getWidth(), juce::jmax (p * track.getWidth(), track.getHeight()))), corner);
    }
}
} // namespace patchgraph
