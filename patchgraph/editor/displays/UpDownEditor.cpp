/*
 * Shows a compressor's transfer curve beside a meter and a drag handle. The curve comes from the
 * parameters through a scratch compressor, while the meter is driven by the timer: it takes the
 * current ring buffer from the slot, scans it for a peak, updates displayedLevel and repaints. The
 * scan never waits for the buffer's lock, so a busy buffer costs one meter update and does not
 * stall the message thread.
 */
#include "patchgraph/editor/displays/UpDownEditor.h"

#include "patchgraph/nodes/dynamics/UpDownComp.h"

#include <atomic>
#include <cmath>

namespace patchgraph::dynamics
{
void updown_editor::viz::rebuildPath (juce::Path& p)
{
    lineThickness = 2.0f;

    // A compressor of its own: the node's glides and detector stay untouched.
    updown_comp scratch;
    scratch.setLowThreshold (getParameterValue (0));
    scratch.setLowRatio (getParameterValue (1));
    scratch.setHighThreshold (getParameterValue (2));
    scratch.setHighRatio (getParameterValue (3));
    scratch.setKnee (getParameterValue (4));

    const auto level = [&scratch] (int i) {
        const auto y = scratch.computeOutputLevel ((float) i * 0.01f);
        // The isnormal test has to come before the clamp, because NaN fails both comparisons in
        // jlimit and would reach the path.
        return 1.0f - juce::jlimit (0.0f, 1.0f, std::isnormal (y) ? y : 0.0f);
    };

    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (1.0f, 1.0f);
    p.startNewSubPath (0.0f, level (0));

    for (int i = 1; i < 100; ++i)
        p.lineTo ((float) i, level (i));

    for (const auto f : { 0.25f, 0.5f, 0.75f })
    {
        guidePath.startNewSubPath (f, 0.0f);
        guidePath.lineTo (f, 1.0f);
        guidePath.startNewSubPath (0.0f, f);
        guidePath.lineTo (1.0f, f);
    }

    // The diagonal marks output equal to input, so the curve lies above it where the level is
    // raised and below it where it is lowered.
    dashedPath.startNewSubPath (0.0f, 1.0f);
    dashedPath.lineTo (1.0f, 0.0f);
}

updown_editor::updown_editor (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<data::pimpl::dynamic_base> (slot, uiUpdater),
      curve (uiUpdater),
      dragHandle (uiUpdater)
{
    addAndMakeVisible (curve);
    addAndMakeVisible (dragHandle);
    setSize (358, 330);
}

std::optional<float> updown_editor::scanPeak (norvo::SimpleRingBuffer& rb)
{
    norvo::SpinReadWriteLock::TryReadScope scope (rb.getDataLock());

    // An empty result differs from 0: the caller leaves the meter as it is, whereas 0 lets it
    // fall.
    if (! scope.hasReadAccess())
        return {};

    // A buffer shorter than the scan is read to its end only.
    const auto n = juce::jmin (numScannedValues, rb.getBufferLength());

    if (n <= 0 || rb.getNumChannels() <= 0 || rb.isClearPending())
        return 0.0f;

    // The writer (the audio thread) stores the ring's samples as relaxed atomics beside this scan.
    auto* samples = rb.getChannelPointers()[0];
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (std::atomic_ref<float> (samples[i]).load (std::memory_order_relaxed)));

    return peak;
}

void updown_editor::timerCallback()
{
    auto* slot = getObject();
    // rb only borrows from data, so data must stay in scope until the scan is done.
    const auto data = slot != nullptr ? slot->holdCurrentData() : nullptr;
    auto* rb = dynamic_cast<norvo::SimpleRingBuffer*> (data.get());

    if (rb == nullptr)
        return;

    const auto peak = scanPeak (*rb);

    if (! peak.has_value())
        return;

    const auto v = juce::jlimit (0.0f, 1.0f, *peak);
    // A higher peak is taken at once. From 0.8 with a peak of 0.5 the level falls to 0.776, then
    // to about 0.753.
    displayedLevel = std::abs (v) > std::abs (displayedLevel) ? v : displayedLevel * 0.97f;
    repaint();
}

void updown_editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto hh = juce::jmin (h, 28);
    dragHandle.setBounds (0, h - hh, w, hh);

    // At 358 x 330 the handle takes 28, c is 302 and the curve becomes a 282 square at (38, 10),
    // leaving room at its right for the meter.
    const auto c = h - hh;
    const auto side = juce::jmax (0, c - 20);
    curve.setBounds ((w - c) / 2 + 10, 10, side, side);
}

void updown_editor::paint (juce::Graphics& g)
{
    const auto b = curve.getBounds();
    const auto mw = juce::jmin (b.getWidth(), 18);
    // With the curve's right edge at 320 the meter covers x = 322 to 340, a gap of 2.
    const auto x = (float) (b.getRight() - mw + 20);

    g.setColour (juce::Colours::black);
    g.fillRect (x, (float) b.getY(), (float) mw, (float) b.getHeight());
    g.setColour (juce::Colours::white);
    // The bar hangs from the top and grows downwards with the level.
    g.fillRect (x, (float) b.getY(), (float) mw, juce::jmin ((float) b.getHeight(), displayedLevel * (float) b.getHeight()));
}
} // namespace patchgraph::dynamics
