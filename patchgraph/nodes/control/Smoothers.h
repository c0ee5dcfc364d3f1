#pragma once

#include "base/SaturatingCast.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

// Smoothers step once per processing call of their node, so a step lasts one block. Targets,
// resets, the smoothing time and the enabled flag may be set from any thread; the thread that
// steps takes what was set before its next step, in the order it came, so the stepping state
// has one writer and no lock.
namespace patchgraph::smoothers
{
/** What setters hand to the stepping thread for one voice: the latest target, and whether a
    set, a reset or both (in which order) came since the last step. A reset remembers the target
    it met, so a set that came before it is not lost to one that came after. */
class TargetHandover
{
public:
    void set (double x) noexcept
    {
        target.store (x, std::memory_order_relaxed);
        lastSet.store (serial.fetch_add (1, std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    void reset() noexcept
    {
        targetAtReset.store (target.load (std::memory_order_relaxed), std::memory_order_relaxed);
        lastReset.store (serial.fetch_add (1, std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    /** Stepping thread: runs retarget (with a target) for a set and jump for a reset, in the
        order they came. Only the last reset counts, as it jumps to the target it met whatever
        came before it. */
    template <typename Retarget, typename Jump>
    void apply (Retarget&& retarget, Jump&& jump) noexcept
    {
        const auto s = lastSet.load (std::memory_order_acquire);
        const auto r = lastReset.load (std::memory_order_acquire);
        const bool newSet = s != seenSet, newReset = r != seenReset;
        seenSet = s;
        seenReset = r;

        if (newReset)
        {
            retarget (targetAtReset.load (std::memory_order_relaxed));
            jump();
        }

        // Serial numbers compare by their distance, so a wrapped count keeps the order.
        if (newSet && (! newReset || (std::int32_t) (s - r) > 0))
            retarget (getTarget());
    }

    double getTarget() const noexcept { return target.load (std::memory_order_relaxed); }

private:
    std::atomic<double> target { 0.0 }, targetAtReset { 0.0 };
    std::atomic<std::uint32_t> serial { 0 }, lastSet { 0 }, lastReset { 0 };
    std::uint32_t seenSet = 0, seenReset = 0;
};

/** The settings one node's smoothers share: steps per second, smoothing time (ms) and the
    enabled flag. A change of rate or time counts up `revision`, which tells the stepping thread
    to recompute its step data. */
struct Settings
{
    void setControlRate (double r) noexcept
    {
        controlRate.store (r, std::memory_order_relaxed);
        revision.fetch_add (1, std::memory_order_release);
    }

    void setSmoothingTime (double ms) noexcept
    {
        smoothingTime.store (ms, std::memory_order_relaxed);
        revision.fetch_add (1, std::memory_order_release);
    }

    std::atomic<double> controlRate { 0.0 };
    std::atomic<double> smoothingTime { 0.0 };
    std::atomic<bool> enabled { true };
    std::atomic<std::uint32_t> revision { 0 };
};

/** No smoothing: one value for all voices, whatever the voice count. */
class no
{
public:
    void set (double x) noexcept { value.store ((float) x, std::memory_order_relaxed); }
    void reset() noexcept {}
    float advance (const Settings&) noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<float> value { 0.0f };
};

/** What the ramp and the low pass share: targets and resets go to the voices a change
    addresses, and the stepping thread notices a new rate or time. */
template <typename Voice, int NV>
class voice_policy
{
public:
    void prepare (const ProcessSpecs& specs) noexcept { voices.prepare (specs); }
    void set (double x) noexcept
    {
        voices.forEachSelected ([x] (Voice& v) { v.handover.set (x); });
    }
    void reset() noexcept
    {
        voices.forEachSelected ([] (Voice& v) { v.handover.reset(); });
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

protected:
    // Stepping thread: true once after each change of the settings.
    bool takeRevision (const Settings& s) noexcept
    {
        const auto r = s.revision.load (std::memory_order_acquire);

        if (r == seenRevision)
            return false;

        seenRevision = r;
        return true;
    }

    PerVoiceState<Voice, NV> voices;

private:
    std::uint32_t seenRevision = ~0u;
};

struct ramp_voice
{
    TargetHandover handover;
    double current = 0.0, target = 0.0, delta = 0.0;
    int stepsLeft = 0;
};

struct low_pass_voice
{
    TargetHandover handover;
    bool smoothing = false;
    float last = 0.0f, target = 0.0f, previous = 0.0f;
};

/** A straight line to each new target in the number of steps the smoothing time gives; a new
    target always restarts the full count from where the output is. */
template <int NV>
class linear_ramp : public voice_policy<ramp_voice, NV>
{
public:
    // Stepping thread: the output of this step, then one step on.
    float advance (const Settings& settings) noexcept
    {
        refresh (settings);
        auto& v = this->voices.getForAudio();
        v.handover.apply ([&] (double x) { start (v, x); }, [&] { jump (v); });

        const auto out = (float) v.current;

        if (v.stepsLeft > 0)
            v.current = --v.stepsLeft == 0 ? v.target : v.current + v.delta;

        return out;
    }

    int getNumSteps() const noexcept { return numSteps; }

private:
    using Voice = ramp_voice;

    // Applies to movements started later; one under way keeps its steps.
    void refresh (const Settings& s) noexcept
    {
        if (! this->takeRevision (s))
            return;

        const auto rate = s.controlRate.load (std::memory_order_relaxed);
        numSteps = rate > 0.0 ? norvo::saturatingRound<int> (s.smoothingTime.load (std::memory_order_relaxed) / (1000.0 / rate)) : 0;
        numSteps = juce::jmax (0, numSteps);
        divider = numSteps > 0 ? 1.0 / numSteps : 0.0;
    }

    void start (Voice& v, double x) noexcept
    {
        if (numSteps != 0)
            v.delta = (x - v.current) * divider;
        else
        {
            v.current = x;
            v.delta = 0.0;
        }

        v.target = x;
        v.stepsLeft = numSteps;
    }

    // To the target of the last set taken.
    static void jump (Voice& v) noexcept
    {
        v.current = v.target;
        v.delta = 0.0;
        v.stepsLeft = 0;
    }

    int numSteps = 0;
    double divider = 0.0;
};

/** A one-pole low pass towards the target with a cut-off of 1000 / time Hz at the step rate,
    in single precision; it snaps to the target on the step after it came within 0.001. */
template <int NV>
class low_pass : public voice_policy<low_pass_voice, NV>
{
public:
    // Stepping thread.
    float advance (const Settings& settings) noexcept
    {
        refresh (settings);
        auto& v = this->voices.getForAudio();
        v.handover.apply ([&] (double x) { retarget (v, x); }, [&] { jump (v); });

        if (! v.smoothing)
            return v.target;

        const auto y = active ? v.target * a0 - v.previous * b0 : v.target;
        v.previous = y;
        v.smoothing = ! (y - v.target > -0.001f && y - v.target < 0.001f);
        v.last = y;
        return y;
    }

    float getPole() const noexcept { return pole; }

private:
    using Voice = low_pass_voice;

    void refresh (const Settings& s) noexcept
    {
        if (! this->takeRevision (s))
            return;

        const auto rate = (float) s.controlRate.load (std::memory_order_relaxed);
        const auto time = (float) s.smoothingTime.load (std::memory_order_relaxed);
        active = time != 0.0f;

        if (rate > 0.0f && active)
        {
            pole = std::exp ((1000.0f / time) * -6.2831855f / rate);
            a0 = 1.0f - pole;
            b0 = -pole;
        }
    }

    static void retarget (Voice& v, double target) noexcept
    {
        const auto x = (float) target;

        if (x != v.target)
        {
            v.target = x;
            v.smoothing = x != v.last;
        }
    }

    static void jump (Voice& v) noexcept
    {
        v.smoothing = false;
        v.last = v.previous = v.target;
    }

    bool active = false;
    float a0 = 0.0f, b0 = 0.0f, pole = 0.0f;
};

/** What an editor reads of a node's smoother, whatever its policy and voice count. */
class base
{
public:
    virtual ~base() = default;

    /** Any thread: the last output. */
    virtual float getLastValue() const noexcept = 0;

    /** Any thread: true once after the output moved; for an activity light. */
    virtual bool takeChanged() noexcept = 0;
};

/** Owns one smoother of each policy and steps the one its "Mode" property names ("NoSmoothing",
    "Linear Ramp" or "Low Pass"; any other text is the ramp). A mode change hands the new policy
    the current target and resets it, so the output jumps there on the next step. */
template <int NV>
class dynamic : public base
{
public:
    enum Mode
    {
        NoSmoothing,
        LinearRamp,
        LowPass
    };

    static juce::StringArray getModeNames() { return { "NoSmoothing", "Linear Ramp", "Low Pass" }; }

    void initialise (NodeBase* node)
    {
        mode.initialise (node);
        mode.setAdditionalCallback ([this] (juce::Identifier, juce::var v) { setMode (v.toString()); });
    }

    void prepare (const ProcessSpecs& specs)
    {
        ramp.prepare (specs);
        lowPass.prepare (specs);
        settings.setControlRate (specs.blockSize > 0 ? specs.sampleRate / (double) specs.blockSize : 0.0);
    }

    void set (double target) noexcept
    {
        const auto x = norvo::withinFloatRange (target);
        value.store (x, std::memory_order_relaxed);
        forActive ([x] (auto& p) { p.set (x); });
    }

    void reset() noexcept
    {
        forActive ([] (auto& p) { p.reset(); });
    }

    void setSmoothingTime (double ms) noexcept
    {
        if (ms != settings.smoothingTime.load (std::memory_order_relaxed))
            settings.setSmoothingTime (ms);
    }

    void setEnabled (bool shouldBeEnabled) noexcept { settings.enabled.store (shouldBeEnabled, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return settings.enabled.load (std::memory_order_relaxed); }
    double getSmoothingTime() const noexcept { return settings.smoothingTime.load (std::memory_order_relaxed); }

    // Stepping thread: a disabled smoother holds its last output.
    float advance() noexcept
    {
        if (! isEnabled())
            return getLastValue();

        float v = 0.0f;
        forActive ([&v, this] (auto& p) { v = p.advance (settings); });

        if (v != lastValue.load (std::memory_order_relaxed))
        {
            lastValue.store (v, std::memory_order_relaxed);
            changed.store (true, std::memory_order_relaxed);
        }

        return v;
    }

    float getLastValue() const noexcept override { return lastValue.load (std::memory_order_relaxed); }
    bool takeChanged() noexcept override { return changed.exchange (false, std::memory_order_relaxed); }

    int getModeIndex() const noexcept { return modeIndex.load(); }

    const linear_ramp<NV>& getRamp() const noexcept { return ramp; }
    const low_pass<NV>& getLowPass() const noexcept { return lowPass; }

private:
    void setMode (const juce::String& text)
    {
        const auto index = getModeNames().indexOf (text, false);
        modeIndex.store (index == NoSmoothing || index == LowPass ? index : (int) LinearRamp);

        const auto x = value.load (std::memory_order_relaxed);
        forActive ([x] (auto& p) {
            p.set (x);
            p.reset();
        });
    }

    template <typename F>
    void forActive (F&& f)
    {
        switch (modeIndex.load (std::memory_order_relaxed))
        {
            case NoSmoothing: f (none); break;
            case LowPass: f (lowPass); break;
            default: f (ramp); break;
        }
    }

    Settings settings;
    std::atomic<double> value { 0.0 };
    std::atomic<float> lastValue { 0.0f };
    std::atomic<bool> changed { false };
    std::atomic<int> modeIndex { LinearRamp };
    no none;
    linear_ramp<NV> ramp;
    low_pass<NV> lowPass;
    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Linear Ramp" };
};
} // namespace patchgraph::smoothers
