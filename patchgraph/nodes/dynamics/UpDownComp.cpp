/*
 * Shapes the signal's level with two thresholds: below the low one a ratio above 1 raises it,
 * above the high one it lowers it, with soft knees at both. For each sample the loudest channel
 * goes through an optional RMS window and an attack and release envelope, the curve gives the
 * output level, and the quotient of the two is the gain for all channels. Curve parameters cross
 * from the setters through atomics and are ramped by the processing. prepare has to run first, as
 * it sizes the window and turns times into coefficients.
 */
#include "patchgraph/nodes/dynamics/UpDownComp.h"

#include <cmath>

namespace patchgraph::dynamics
{
namespace
{
// Level of -82 dB: below it the upward curve fades into the input, so silence is not boosted.
constexpr float silenceLevel = 7.9432844e-5f;

float decibelsToLevel (double db) noexcept
{
    // -20 dB gives 0.1. From -100 dB down the level is exactly 0, so the bottom of the threshold
    // range switches that threshold fully down.
    return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db * 0.05);
}

double coefficient (double ms, double rate) noexcept
{
    // The share of the distance left after one sample, chosen so that 1 % remains after the time:
    // 50 ms at 48000 Hz are 2400 samples and give about 0.99808. Times of 0 or less make the
    // envelope jump.
    return ms > 0.0 ? std::exp (-4.605170185988091 / (rate * ms * 0.001)) : 0.0;
}
} // namespace

void updown_comp::ParameterRamp::setTarget (float t) noexcept
{
    // The value goes first and the flag second with release order, so whoever sees the flag
    // through the acquiring exchange also sees this value.
    requested.store (t, std::memory_order_relaxed);
    changed.store (true, std::memory_order_release);
}

void updown_comp::ParameterRamp::setLength (int numSamples) noexcept
{
    // Counts from the next target on; a ramp already running keeps its step and its remaining
    // samples.
    length = juce::jmax (0, numSamples);
}

void updown_comp::ParameterRamp::snap() noexcept
{
    // A target still waiting is taken over here, otherwise the next advance() would start a ramp
    // to it after the jump.
    if (changed.exchange (false, std::memory_order_acquire))
        target = requested.load (std::memory_order_relaxed);

    current = target;
    remaining = 0;
}

float updown_comp::ParameterRamp::advance() noexcept
{
    // The plain load comes first so that the costlier exchange runs only when a target is waiting,
    // not for each sample.
    if (changed.load (std::memory_order_relaxed) && changed.exchange (false, std::memory_order_acquire))
    {
        target = requested.load (std::memory_order_relaxed);

        if (length > 0)
        {
            // A target that arrives during a ramp starts a new one of full length from the value
            // reached. From 0 to 0.24 over 2400 samples the step is 0.0001.
            step = (target - current) / (float) length;
            remaining = length;
        }
        else
        {
            current = target;
            remaining = 0;
        }
    }

    // The value before the step is returned, so the first sample after a change still gets the old
    // one.
    const auto v = current;

    if (remaining > 0)
    {
        current += step;

        if (--remaining == 0)
            current = target;
    }

    return v;
}

void updown_comp::prepare (ProcessSpecs specs)
{
    display_buffer_base<true>::prepare (specs);

    // 50 ms of samples, 2400 at 48000 Hz; without a valid rate the length is 0 and the parameters
    // jump.
    const auto rampLength = specs.sampleRate > 0.0 ? (int) std::lrint (specs.sampleRate * 50.0 / 1000.0) : 0;

    for (auto* r : { &lowThreshold, &lowRatio, &highThreshold, &highRatio, &knee })
        r->setLength (rampLength);

    const auto windowLength = juce::jmax (1, (int) std::lrint (0.03 * specs.sampleRate));

    // The window spans 30 ms, 1440 samples at 48000 Hz. With an unchanged length its history
    // survives prepare, and only reset clears it.
    if ((int) rmsWindow.size() != windowLength)
    {
        rmsWindow.assign ((size_t) windowLength, 0.0);
        rmsIndex = 0;
        rmsSum = 0.0;
        rmsScale = (double) (1.0f / (float) windowLength);
    }

    // Stored before the call, which reads the rate from this atomic.
    sampleRate.store (specs.sampleRate, std::memory_order_relaxed);
    updateCoefficients();
}

void updown_comp::reset() noexcept
{
    std::fill (rmsWindow.begin(), rmsWindow.end(), 0.0);
    rmsIndex = 0;
    rmsSum = 0.0;
    envelope = 0.0;

    // Snapping lets the next sound start at the set values instead of sliding there from old ones.
    for (auto* r : { &lowThreshold, &lowRatio, &highThreshold, &highRatio, &knee })
        r->snap();
}

float updown_comp::processLevel (float x) noexcept
{
    if (rms.load (std::memory_order_relaxed) && ! rmsWindow.empty())
    {
        const auto s = (double) x * (double) x;
        // Swapping the oldest square for the new one keeps the sum current without adding up the
        // window again. This holds only while the sum matches the window's contents, so both are
        // always cleared together.
        const auto old = rmsWindow[(size_t) rmsIndex];
        rmsWindow[(size_t) rmsIndex] = s;
        rmsIndex = (rmsIndex + 1) % (int) rmsWindow.size();
        // Rounding in the running sum can leave it slightly below 0, which the square root must
        // not get.
        rmsSum = juce::jmax (0.0, rmsSum - old + s);
        x = (float) std::sqrt (rmsSum * rmsScale);
    }

    if (x > envelope)
        envelope = x >= lowThresholdUnramped.load (std::memory_order_relaxed)
                       ? (envelope - x) * attackCoefficient.load (std::memory_order_relaxed) + x
                       : (double) x;
    else
        envelope = (envelope - x) * releaseCoefficient.load (std::memory_order_relaxed) + x;

    const auto e = (float) envelope;
    const auto y = computeOutputLevel (e);
    // An envelope of 0.25 with an output level of 0.5 gives a gain of 2. The limit bounds the
    // boost of tiny levels, and an envelope of 0 gives gain 0 instead of a division by zero.
    const auto g = e > 0.0f ? juce::jlimit (-24.0f, 24.0f, y / e) : 0.0f;

    // The modulation value tops out at 1, so it shows a reduction but reads 1 for any boost.
    modValue = juce::jlimit (0.0f, 1.0f, g);
    modChanged = true;
    return g;
}

void updown_comp::process (BlockData& d) noexcept
{
    if (d.numChannels <= 0)
        return;

    for (int i = 0; i < d.numSamples; ++i)
    {
        auto x = 0.0f;

        for (int c = 0; c < d.numChannels; ++c)
            x = juce::jmax (x, std::abs (d.channels[c][i]));

        const auto g = processLevel (x);

        // One gain for all channels keeps their balance.
        for (int c = 0; c < d.numChannels; ++c)
            d.channels[c][i] *= g;
    }

    updateBuffer (modValue, d.numSamples);
}

void updown_comp::processFrame (FrameData& f) noexcept
{
    if (f.size() <= 0)
        return;

    auto x = 0.0f;

    for (auto s : f)
        x = juce::jmax (x, std::abs (s));

    // Uses the same window, envelope and ramps as process, one step per frame.
    const auto g = processLevel (x);

    for (auto& s : f)
        s *= g;
}

bool updown_comp::handleModulation (double& value) noexcept
{
    // processLevel sets the flag for each sample, so a value equal to the last one is sent again
    // too.
    if (! modChanged)
        return false;

    modChanged = false;
    value = (double) modValue;
    return true;
}

float updown_comp::computeOutputLevel (float x) noexcept
{
    // All five ramps advance before the first return, exactly once per sample, so they stay in
    // step whichever part of the curve is taken.
    const auto lowT = lowThreshold.advance();
    const auto highT = highThreshold.advance();
    const auto k = knee.advance();
    const auto highR = highRatio.advance();
    const auto lowR = lowRatio.advance();

    // The width is held to half the distance between the thresholds so the knees cannot overlap:
    // 0.1 and 0.5 with a knee of 0.3 give 0.2, covering 0 to 0.2 and 0.4 to 0.6.
    const auto w = juce::jmin (k, (highT - lowT) * 0.5f);

    if (w > 0.0f && std::abs (x - lowT) < w * 0.5f)
    {
        // The parabola meets the unchanged signal at the knee's upper end, where t is 0, and the
        // ratio line at its lower end. With threshold 0.2, width 0.1 and ratio 2, an input of 0.15
        // gives 0.175 from both formulas.
        const auto t = x - lowT - w * 0.5f;
        return x - (1.0f / lowR - 1.0f) * t * t / (2.0f * w);
    }

    if (x < lowT - w * 0.5f)
    {
        // Threshold 0.1 and ratio 2 lift 0.05 to 0.075. A ratio below 1 pushes levels down instead
        // and can pass below 0: 0.5 turns 0.04 into -0.02, which becomes 0.
        const auto u = juce::jmax (0.0f, lowT + (x - lowT) / lowR);

        if (x < silenceLevel)
        {
            // The blend weight falls with the input: at half the silence level the result is half
            // input, half curve. At the level itself it is all curve, so there is no jump.
            const auto a = x / silenceLevel;
            return (1.0f - a) * x + a * u;
        }

        return u;
    }

    if (w > 0.0f && std::abs (x - highT) < w * 0.5f)
    {
        // The mirror of the low knee: t is 0 at the lower end, where the signal is still
        // unchanged, and the upper end meets the ratio line.
        const auto t = x - highT + w * 0.5f;
        return x + (1.0f / highR - 1.0f) * t * t / (2.0f * w);
    }

    if (x > highT + w * 0.5f)
        return juce::jmin (1.0f, highT + (x - highT) / highR);

    return x;
}

void updown_comp::updateCoefficients() noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);

    // Without a rate the times are only stored; prepare calls this again once it has one.
    if (rate > 0.0)
    {
        attackCoefficient.store (coefficient (attack.load (std::memory_order_relaxed), rate), std::memory_order_relaxed);
        releaseCoefficient.store (coefficient (release.load (std::memory_order_relaxed), rate), std::memory_order_relaxed);
    }
}

void updown_comp::setLowThreshold (double db)
{
    const auto level = decibelsToLevel (db);
    // The curve gets the ramped threshold, while processLevel compares against the direct copy
    // when it chooses the attack.
    lowThreshold.setTarget (level);
    lowThresholdUnramped.store (level, std::memory_order_relaxed);
}

// The lower limit keeps the target away from 0, since the curve divides by the ratio.
void updown_comp::setLowRatio (double ratio) { lowRatio.setTarget ((float) juce::jlimit (0.2, 100.0, ratio)); }
void updown_comp::setHighThreshold (double db) { highThreshold.setTarget (decibelsToLevel (db)); }
void updown_comp::setHighRatio (double ratio) { highRatio.setTarget ((float) juce::jlimit (0.2, 100.0, ratio)); }
void updown_comp::setKnee (double k) { knee.setTarget ((float) juce::jlimit (0.0, 0.5, k)); }

void updown_comp::setAttack (double ms)
{
    // The time has to be stored before the update, which reads both times back from their atomics.
    attack.store (ms, std::memory_order_relaxed);
    updateCoefficients();
}

void updown_comp::setRelease (double ms)
{
    release.store (ms, std::memory_order_relaxed);
    updateCoefficients();
}

void updown_comp::setRMS (double v) { rms.store (v > 0.5, std::memory_order_relaxed); }

void updown_comp::createParameters (ParameterSpecList& list)
{
    auto lowT = nodes::makeParameter (0, "LowThreshold", -100.0, 0.0, 0.0, -100.0f, -18.0);
    lowT.setCallback<updown_comp, &updown_comp::setLowThreshold> (*this);
    list.add (lowT);

    // At ratio 1 the slope and the knee term leave the level unchanged, so the low threshold has
    // no effect.
    auto lowR = nodes::makeParameter (1, "LowRatio", 0.2, 100.0, 0.0, 1.0f, 1.0);
    lowR.setCallback<updown_comp, &updown_comp::setLowRatio> (*this);
    list.add (lowR);

    auto highT = nodes::makeParameter (2, "HighThreshold", -100.0, 0.0, 0.0, 0.0f, -6.0);
    highT.setCallback<updown_comp, &updown_comp::setHighThreshold> (*this);
    list.add (highT);

    // Ratio 1 is neutral here as well, apart from the cap at full scale above the high knee.
    auto highR = nodes::makeParameter (3, "HighRatio", 0.2, 100.0, 0.0, 1.0f, 1.0);
    highR.setCallback<updown_comp, &updown_comp::setHighRatio> (*this);
    list.add (highR);

    auto k = nodes::makeParameter (4, "Knee", 0.0, 0.3, 0.0, 0.15f, 0.15);
    k.setCallback<updown_comp, &updown_comp::setKnee> (*this);
    list.add (k);

    auto a = nodes::makeParameter (5, "Attack", 0.0, 1000.0, 0.0, 50.0f, 50.0);
    a.setCallback<updown_comp, &updown_comp::setAttack> (*this);
    list.add (a);

    auto r = nodes::makeParameter (6, "Release", 0.0, 1000.0, 0.0, 50.0f, 50.0);
    r.setCallback<updown_comp, &updown_comp::setRelease> (*this);
    list.add (r);

    ParameterSpec rmsSpec ("RMS", ParameterRange (0.0, 1.0, 1.0));
    rmsSpec.index = 7;
    rmsSpec.defaultValue = 1.0f;
    rmsSpec.setValueNames ({ "Off", "On" });
    rmsSpec.setCallback<updown_comp, &updown_comp::setRMS> (*this);
    list.add (rmsSpec);
}
} // namespace patchgraph::dynamics
