/*
 * Shows the live state of control nodes and passes mouse drags on the pad back to their
 * parameters. The displays share one pattern: a pooled timer tick reads the current value from the
 * node, the clock or a reader function, stores what is to be drawn in members, and asks for a
 * repaint; paint then works from those members alone. The nodes can disappear before their
 * displays, so the ticks check for them first. Layouts are computed from the current size with
 * lower limits of zero, so tiny bounds give empty shapes rather than negative ones.
 */
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/Parameter.h"
#include "patchgraph/editor/ControlNodeEditors.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TransportClock.h"
#include "patchgraph/core/MidiContext.h"
#include "ui/toolkit/panels/MidiPlayerBaseType.h"
#include "ui/toolkit/views/DrawingHelpers.h"

namespace patchgraph::control
{
namespace Keys = NetworkKeys;

namespace
{
// The length of the pad's trail in timer ticks, as each tick stores one position.
constexpr int maxHistory = 19;

juce::Path createTempoIcon()
{
    // A four-pointed star around a small disc, with quarter rings between the spikes.
    juce::Path p;
    const juce::Point<float> c (98.0f, 96.0f);
    p.addStar (c, 4, 10.0f, 96.0f);
    p.addEllipse (c.x - 16.0f, c.y - 16.0f, 32.0f, 32.0f);

    for (int q = 0; q < 4; ++q)
    {
        // Each ring piece starts 0.25 radians after one spike and ends 0.25 before the next, which
        // leaves a gap of 0.5 around every spike.
        const auto start = juce::MathConstants<float>::halfPi * (float) q + 0.25f;
        p.addCentredArc (c.x, c.y, 60.0f, 60.0f, 0.0f, start, start + juce::MathConstants<float>::halfPi - 0.5f, true);
        // Runs back along the inner radius without starting a new sub-path, so that both arcs
        // close into one band.
        p.addCentredArc (c.x, c.y, 48.0f, 48.0f, 0.0f, start + juce::MathConstants<float>::halfPi - 0.5f, start, false);
        p.closeSubPath();
    }

    return p;
}

juce::uint8 alphaOf (float a)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (a * 255.0f));
}
} // namespace

//==============================================================================
xy_editor::xy_editor (xy* node, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<xy> (node, uiUpdater), xHandle (node != nullptr ? &node->getParameter() : nullptr, 0),
      yHandle (node != nullptr ? &node->getParameter() : nullptr, 1)
{
    // The handles stand for the parameters 0 (x) and 1 (y), the same indices that mouseDrag writes
    // and timerCallback reads.
    for (auto* h : { &xHandle, &yHandle })
    {
        h->setLabelFunction (outputLabel);
        addAndMakeVisible (*h);
    }

    setSize (200, 210);
}

juce::Rectangle<float> xy_editor::getPad() const
{
    const auto w = getWidth(), h = getHeight();
    // Leaves a column of 28 for the y handle and 38 below, of which the x handle's row takes 28.
    // The default size of 200 × 210 thus gives a square pad of 170 × 170 at (1, 1).
    return { 1.0f, 1.0f, (float) juce::jmax (w - juce::jmin (w, 28) - 2, 0), (float) juce::jmax (h - juce::jmin (h, 38) - 2, 0) };
}

void xy_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = juce::jmin (w, 28);
    // The row for the x handle gives way first when the height is short: the lowest 10 pixels are
    // set aside before it gets its share.
    const auto r = juce::jmin (juce::jmax (h - 10, 0), 28);
    yHandle.setBounds (w - c + 2, 2, juce::jmax (c - 4, 0), juce::jmax (h - juce::jmin (h, 10) - r - 4, 0));
    xHandle.setBounds (2, h - juce::jmin (h, 10) - r + 2, juce::jmax (w - c - 4, 0), juce::jmax (r - 4, 0));
}

// One drag of the pad is one undo step.
void xy_editor::mouseDown (const juce::MouseEvent&)
{
    auto* nc = NodeComponent::findFor (this);
    auto* node = nc != nullptr ? nc->getNode() : nullptr;
    dragGesture.begin (node != nullptr ? node->getRootNetwork() : nullptr);
}

void xy_editor::mouseUp (const juce::MouseEvent&)
{
    // Closes the gesture opened in mouseDown; the two writes of each drag event in between belong
    // to it.
    dragGesture.end();
}

void xy_editor::mouseDrag (const juce::MouseEvent& e)
{
    const auto pad = getPad();
    // The circle stays inside the pad, so its travel is the pad's size less its own.
    const auto tw = pad.getWidth() - (float) circleSize, th = pad.getHeight() - (float) circleSize;

    // A pad no larger than its circle has no travel to divide by.
    if (! (tw > 0.0f && th > 0.0f))
        return;

    const auto x = (e.position.x - 13.0f) / tw;
    // Screen y grows downwards while the parameter grows upwards, hence the inversion: the upper
    // end of the travel gives 1, the lower end 0.
    const auto y = 1.0f - (e.position.y - 13.0f) / th;

    auto* nc = NodeComponent::findFor (this);
    auto* node = nc != nullptr ? nc->getNode() : nullptr;

    // Both indices are written below, so a node with fewer than two parameters is left alone.
    if (node == nullptr || node->getNumParameters() < 2)
        return;

    // Through the parameters: a node a connection drove away hears also the value its tree holds.
    EditorHelpers::setValueAsUser (node->getParameterFromIndex (0), (double) x);
    EditorHelpers::setValueAsUser (node->getParameterFromIndex (1), (double) y);
}

void xy_editor::timerCallback()
{
    auto* node = getObject();

    if (node == nullptr)
        return;

    auto& list = node->getParameter();
    // Limited to the pad, so a value outside 0 to 1 parks the circle at the edge instead of
    // drawing it outside.
    const auto x = (float) juce::jlimit (0.0, 1.0, list.getDisplayValue (0));
    const auto y = 1.0f - (float) juce::jlimit (0.0, 1.0, list.getDisplayValue (1));

    // The newest position is at the front, where paint takes the circle from, and the oldest drop
    // off the end. Positions are added even when nothing moves, so the trail of a resting circle
    // shrinks into it within 19 ticks.
    history.insert (0, { x, y });

    if (history.size() > maxHistory)
        history.removeLast (history.size() - maxHistory);

    repaint();
}

void xy_editor::paint (juce::Graphics& g)
{
    const auto pad = getPad();
    const auto pw = pad.getWidth(), ph = pad.getHeight();
    const auto dim = juce::Colours::black.withAlpha ((juce::uint8) 0x4c);

    g.setColour (dim);
    g.fillRoundedRectangle (pad, 12.0f);
    g.drawRoundedRectangle (pad, 12.0f, 1.0f);

    // The line is ph - 8 long, so this condition holds exactly when that is positive.
    if (ph - 3.0f > 5.0f)
        g.fillRect (juce::Rectangle<float> (std::floor (pw * 0.5f + 1.0f), 5.0f, 1.0f, ph - 8.0f));

    if (pw - 3.0f > 5.0f)
        g.fillRect (juce::Rectangle<float> (5.0f, std::floor (ph * 0.5f + 1.0f), pw - 8.0f, 1.0f));

    // Before the first tick there is no position yet, so only the empty pad is drawn.
    if (history.isEmpty())
        return;

    const auto k = getEnclosingNodeColour (this, juce::Colour (0xffaaaaaa));
    const auto sw = juce::jmin (juce::jmax (pw - 2.0f, 0.0f), (float) circleSize), sh = juce::jmin (juce::jmax (ph - 2.0f, 0.0f), (float) circleSize);
    const auto tw = pw - sw, th = ph - sh;
    const auto position = history.getFirst();
    // At a position of 1 the circle's right edge lies at pw + 1, which is the pad's right edge.
    const juce::Point<float> p (position.x * tw + 1.0f, position.y * th + 1.0f);

    g.setColour (k);
    g.drawEllipse ({ p.x, p.y, sw, sh }, 2.0f);
    g.fillEllipse ({ p.x + 4.0f, p.y + 4.0f, juce::jmax (sw - 8.0f, 0.0f), juce::jmax (sh - 8.0f, 0.0f) });

    const juce::Point<float> centre (p.x + sw / 2.0f, p.y + sh / 2.0f);
    auto farthest = centre;
    juce::Path trail;
    trail.startNewSubPath (centre);

    for (const auto& h : history)
    {
        const juce::Point<float> t (sw / 2.0f + h.x * tw + 1.0f, sh / 2.0f + h.y * th + 1.0f);
        trail.lineTo (t);

        // The farthest point becomes the outer end of the radial gradient. The trail therefore
        // fades with its distance from the circle, not with its age.
        if (t.getDistanceFrom (centre) > farthest.getDistanceFrom (centre))
            farthest = t;
    }

    trail = trail.createPathWithRoundedCorners (24.0f);
    g.setGradientFill (juce::ColourGradient (k.withAlpha ((juce::uint8) 0x80), centre, k.withAlpha ((juce::uint8) 0), farthest, true));
    g.strokePath (trail, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
TempoDisplay::TempoDisplay (NodeBase* n, std::function<double()> read, norvo::PooledUIUpdater* uiUpdater)
    : ModulationSourceBaseComponent (uiUpdater), node (n), readDuration (std::move (read)), icon (createTempoIcon())
{
    setSize (200, 40);
}

void TempoDisplay::timerCallback()
{
    if (node == nullptr || ! readDuration)
        return;

    // The reader is called only while the node exists, because it may depend on it.
    const auto t = readDuration();

    if (t != shownTempoMs)
    {
        shownTempoMs = t;
        repaint();
    }

    const auto now = juce::Time::getMillisecondCounter();

    // The light changes state once more than t milliseconds have passed, so a full on and off
    // cycle takes at least two durations. Time is only checked at ticks: with ticks every 30 ms
    // and a duration of 500, the change comes after 510 ms. The next interval counts from that
    // moment, so the delay is not made up.
    if (t < (double) (now - lastToggleMs))
    {
        blinkOn = ! blinkOn;
        lastToggleMs = now;
        repaint();
    }
}

void TempoDisplay::paint (juce::Graphics& g)
{
    const auto w = juce::jmax (getWidth() - 12, 0), h = juce::jmax (getHeight() - 12, 0);
    // The width is split into a square for the icon, the text and a square for the light. At 200 ×
    // 40, w is 188 and h, s and d are 28, which puts the text at 34 to 166 and the ring at 172 to
    // 188.
    const auto s = juce::jmin (w, h), d = juce::jmin (w - s, h);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (6.0f, 6.0f, (float) w, (float) h, (float) h / 2.0f);

    const auto c = getEnclosingNodeColour (this, juce::Colour (0xffaaaaaa));
    // The scaling works on the path itself, so it gets a copy and the stored icon keeps its shape
    // for the next paint.
    auto p = icon;
    norvo::scalePathToFit (p, { 9.0f, 9.0f }, { (float) juce::jmax (s - 6, 0), (float) juce::jmax (h - 6, 0) });
    g.setColour (c);
    g.fillPath (p);

    g.setFont (EditorHelpers::getBoldFont (14.0f));
    // The cast cuts the fraction off: 499.9 is shown as 499 ms.
    g.drawText (juce::String ((juce::int64) shownTempoMs) + " ms", s + 6, 6, w - s - d, h, juce::Justification::centred, true);

    const auto ring = juce::jmax (d - 12, 0), ringHeight = juce::jmax (h - 12, 0);
    g.drawEllipse ((float) (w + 12 - d), 12.0f, (float) ring, (float) ringHeight, 2.0f);

    if (blinkOn)
        g.fillEllipse ((float) (w + 16 - d), 16.0f, (float) juce::jmax (ring - 8, 0), (float) juce::jmax (ringHeight - 8, 0));
}
//==============================================================================
TransportDisplay::TransportDisplay (NodeBase* n, norvo::PooledUIUpdater* uiUpdater) : SimpleTimer (uiUpdater, true), node (n), dragger (uiUpdater)
{
    addAndMakeVisible (dragger);
    setSize (128, 32);
}

void TransportDisplay::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 128 × 32 the icon gets 24 × 24 inside the left square and the dragger the remaining 96
    // pixels.
    const auto s = juce::jmin (w, h);
    iconArea = { 4.0f, 4.0f, (float) juce::jmax (s - 8, 0), (float) juce::jmax (h - 8, 0) };
    dragger.setBounds (s, 0, w - s, h);
    repaint();
}

void TransportDisplay::timerCallback()
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;

    if (mc == nullptr)
        return;

    const auto state = mc->getMasterClock().getState();
    // Playback counts whether the internal or the external clock drives it; any other state shows
    // the stop icon.
    const auto clockRuns = state == norvo::MainController::TransportClock::InternalClockPlay
                           || state == norvo::MainController::TransportClock::ExternalClockPlay;

    if (clockRuns != playing)
    {
        playing = clockRuns;
        repaint();
    }
}

void TransportDisplay::paint (juce::Graphics& g)
{
    norvo::MidiPlayerBaseType::TransportPaths paths;
    auto p = paths.createPath (playing ? "Start" : "Stop");
    norvo::scalePathToFit (p, iconArea.getPosition(), { iconArea.getWidth(), iconArea.getHeight() });
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    g.fillPath (p);
}

//==============================================================================
midi_cc_editor::midi_cc_editor (NodeBase* node, parameter::dynamic_base* out, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<NodeBase> (node, uiUpdater), output (out), dragger (uiUpdater)
{
    addAndMakeVisible (dragger);
    setSize (256, 32);
}

void midi_cc_editor::resized()
{
    auto area = getLocalBounds();
    // The dragger takes up to 24 pixels from the bottom, which leaves 8 of the default 32 for the
    // value bar above it.
    dragger.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 24)));
}

void midi_cc_editor::timerCallback()
{
    // The check has to wait for a tick because the enclosing node component cannot be found before
    // this editor has been added to one. Until then every tick tries again.
    if (! checked)
    {
        if (auto* nc = NodeComponent::findFor (this); nc != nullptr && nc->getNode() != nullptr)
        {
            // Set before the check, so a failing check is reported once and not at every tick.
            checked = true;
            auto* n = nc->getNode();

            if (auto* network = n->getRootNetwork())
            {
                try
                {
                    // Reports a misplaced node by throwing; getting past it removes the node's
                    // earlier error.
                    checkInsideMidiChain (n);
                    network->getErrorHandler().removeError (n);
                }
                catch (const Error& e)
                {
                    network->getErrorHandler().addError (n, e);
                }
            }
        }
    }

    if (getObject() == nullptr || output == nullptr)
        return;

    if (const auto v = (float) output->getLastValue(); v != shownValue)
    {
        shownValue = v;
        opacity = 1.0f;
    }
    else
    {
        // Without a new value the bar dims by a tenth per tick and rests at 0.5, which it reaches
        // on the seventh tick after full opacity.
        opacity = juce::jmax (opacity * 0.9f, 0.5f);
    }

    repaint();
}

void midi_cc_editor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) juce::jmax (getHeight() - dragger.getHeight(), 0);
    const auto h4 = juce::jmax (h - 4.0f, 0.0f);

    g.setColour (juce::Colours::white.withAlpha (alphaOf (opacity)));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f, 1.0f);
    // The bar is never shorter than it is high, so a value of 0 still shows a dot. At the default
    // size that is 4 × 4, while a value of 0.5 gives a length of 126.
    g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (juce::jmax (w - 4.0f, 0.0f) * shownValue, h4), h4, h4 / 2.0f);
}

//==============================================================================
resetter_editor::resetter_editor (NodeBase* node, std::function<int()> read, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<NodeBase> (node, uiUpdater), readCounter (std::move (read)), dragger (uiUpdater)
{
    addAndMakeVisible (dragger);
    setSize (100, 30);
}

void resetter_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto side = juce::jmin (w, h);
    // The light sits at the right end: at 100 × 30 it gets 24 × 24 at (73, 3). The dragger covers
    // the whole area and, as a child, is painted over it.
    lightArea = { (float) (w - side + 3), 3.0f, (float) juce::jmax (side - 6, 0), (float) juce::jmax (h - 6, 0) };
    dragger.setBounds (getLocalBounds());
}

void resetter_editor::timerCallback()
{
    if (getObject() == nullptr || ! readCounter)
        return;

    const auto counter = readCounter();
    const auto before = alpha;
    // Only a difference in the counter matters, so several resets between two ticks give one
    // flash. It starts at 0.7 and loses a fifth per tick, reaching the resting 0.1 on the ninth.
    alpha = counter != lastCounter ? 0.7f : juce::jmax (alpha * 0.8f, 0.1f);
    lastCounter = counter;

    // Once the light rests, its alpha no longer changes and the repaints stop.
    if (alpha != before)
        repaint();
}

void resetter_editor::paint (juce::Graphics& g)
{
    const auto c = getEnclosingNodeColour (this, juce::Colours::white);
    // Shrinks the light area by d on each side: from 24 × 24, the ring with 2 gets 20 × 20 and the
    // disc with 6 gets 12 × 12.
    const auto inset = [this] (float d) {
        return juce::Rectangle<float> (lightArea.getX() + d, lightArea.getY() + d, juce::jmax (lightArea.getWidth() - 2.0f * d, 0.0f),
                                       juce::jmax (lightArea.getHeight() - 2.0f * d, 0.0f));
    };

    g.setColour (c.withAlpha ((juce::uint8) 0x33));
    g.drawEllipse (inset (2.0f), 1.0f);
    g.setColour (c.withAlpha (alphaOf (alpha)));
    g.fillEllipse (inset (6.0f));
}
} // namespace patchgraph::control
