#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace norvo::dsp
{
// Gate, compressor and limiter stages with attack/release envelope followers. Double precision,
// one call per stereo sample, no allocation after construction. Settings are atomics, so a
// setter on another thread hands its value to the processing thread without a lock; the
// processing reads each setting once per sample (the limiter's blocks once per block).

// Coefficient exp(-1000 / (ms x sample rate)) of a one-pole follower.
class EnvelopeDetector
{
public:
    explicit EnvelopeDetector (double ms = 1.0, double sampleRate = 44100.0) : timeMs (ms), rate (sampleRate) { update(); }

    void setTime (double ms) noexcept
    {
        timeMs.store (ms, std::memory_order_relaxed);
        update();
    }

    void setSampleRate (double sampleRate) noexcept
    {
        rate.store (sampleRate, std::memory_order_relaxed);
        update();
    }

    double getTime() const noexcept { return timeMs.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return rate.load (std::memory_order_relaxed); }
    double getCoefficient() const noexcept { return coefficient.load (std::memory_order_relaxed); }

    void run (double in, double& state) const noexcept { state = in + getCoefficient() * (state - in); }

private:
    void update() noexcept
    {
        const auto t = getTime();
        const auto r = getSampleRate();
        coefficient.store (t > 0.0 && r > 0.0 ? std::exp (-1000.0 / (t * r)) : 0.0, std::memory_order_relaxed);
    }

    std::atomic<double> timeMs;
    std::atomic<double> rate;
    std::atomic<double> coefficient { 0.0 };
};

class AttackReleaseEnvelope
{
public:
    AttackReleaseEnvelope (double attackMs, double releaseMs) : attack (attackMs), release (releaseMs) {}

    void setAttack (double ms) noexcept { attack.setTime (ms); }
    void setRelease (double ms) noexcept { release.setTime (ms); }
    double getAttack() const noexcept { return attack.getTime(); }
    double getRelease() const noexcept { return release.getTime(); }

    void setSampleRate (double sampleRate) noexcept
    {
        attack.setSampleRate (sampleRate);
        release.setSampleRate (sampleRate);
    }

    double getSampleRate() const noexcept { return attack.getSampleRate(); }

    double getAttackCoefficient() const noexcept { return attack.getCoefficient(); }
    double getReleaseCoefficient() const noexcept { return release.getCoefficient(); }

    // Attack while rising towards the input, release while falling.
    void run (double in, double& state) const noexcept
    {
        if (in > state)
            attack.run (in, state);
        else
            release.run (in, state);
    }

private:
    EnvelopeDetector attack;
    EnvelopeDetector release;
};

// Linear gain of a level in dB; -100 dB or less is silence.
inline double decibelsToGain (double db) noexcept
{
    return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
}

constexpr double dcOffset = 1e-25;

class SimpleGate : public AttackReleaseEnvelope
{
public:
    SimpleGate() : AttackReleaseEnvelope (1.0, 100.0) {}

    void setThreshold (double db) noexcept
    {
        thresholdDb.store (db, std::memory_order_relaxed);
        threshold.store (decibelsToGain (db), std::memory_order_relaxed);
    }

    double getThreshold() const noexcept { return thresholdDb.load (std::memory_order_relaxed); }
    void initRuntime() noexcept { env = dcOffset; }

    // Audio thread. Returns the gain applied.
    double process (double& left, double& right) noexcept { return processWithKey (left, right, std::max (std::abs (left), std::abs (right))); }

    // Audio thread: a stereo-linked step keyed from outside; the key is rectified here.
    double processWithKey (double& left, double& right, double key) noexcept
    {
        run (std::abs (key) > threshold.load (std::memory_order_relaxed) ? 1.0 : dcOffset, env);
        gain = env - dcOffset;
        left *= gain;
        right *= gain;
        return gain;
    }

    // The factor of the last step; 1 before the first one.
    double getGain() const noexcept { return gain; }

private:
    std::atomic<double> thresholdDb { 0.0 };
    std::atomic<double> threshold { 1.0 };
    double env = dcOffset;
    double gain = 1.0;
};

class SimpleCompressor : public AttackReleaseEnvelope
{
public:
    SimpleCompressor() : AttackReleaseEnvelope (10.0, 100.0) {}

    void setThreshold (double db) noexcept { thresholdDb.store (db, std::memory_order_relaxed); }
    double getThreshold() const noexcept { return thresholdDb.load (std::memory_order_relaxed); }

    // Stored as the reciprocal. A ratio below 1 (a subnormal one has no finite reciprocal) would
    // raise the gain without a bound above the threshold, and one that is not a number has no
    // curve: both run as 1.
    void setRatio (double ratio) noexcept { reciprocalRatio.store (ratio > 1.0 ? 1.0 / ratio : 1.0, std::memory_order_relaxed); }
    double getRatio() const noexcept { return 1.0 / reciprocalRatio.load (std::memory_order_relaxed); }

    void initRuntime() noexcept { env = dcOffset; }

    // Audio thread. Returns the gain applied.
    double process (double& left, double& right) noexcept { return processWithKey (left, right, std::max (std::abs (left), std::abs (right))); }

    // Audio thread: a stereo-linked step keyed from outside; the key is rectified here.
    double processWithKey (double& left, double& right, double key) noexcept
    {
        const double keyDb = std::max (-100.0, 20.0 * std::log10 (std::abs (key) + dcOffset));
        double over = keyDb - thresholdDb.load (std::memory_order_relaxed);
        over = over < 0.0 ? dcOffset : over + dcOffset;

        // Attack while the overshoot grows. An infinite key turns the envelope into NaN, which
        // would stay for good: it starts again from rest.
        run (over, env);

        if (! std::isfinite (env))
            env = dcOffset;

        gain = decibelsToGain ((reciprocalRatio.load (std::memory_order_relaxed) - 1.0) * (env - dcOffset));
        left *= gain;
        right *= gain;
        return gain;
    }

    // The factor of the last step; 1 before the first one.
    double getGain() const noexcept { return gain; }

private:
    std::atomic<double> thresholdDb { 0.0 };
    std::atomic<double> reciprocalRatio { 1.0 };
    double env = dcOffset;
    double gain = 1.0;
};

// Peak limiter with a held peak and a lookahead delay equal to the hold length.
class SimpleLimiter : public AttackReleaseEnvelope
{
public:
    static constexpr int bufferSize = 4096;
    static constexpr int mask = bufferSize - 1;

    SimpleLimiter() : AttackReleaseEnvelope (1.0, 10.0) { initRuntime(); }

    void setThreshold (double db) noexcept
    {
        thresholdDb.store (db, std::memory_order_relaxed);
        threshold.store (decibelsToGain (db), std::memory_order_relaxed);
    }

    double getThreshold() const noexcept { return thresholdDb.load (std::memory_order_relaxed); }
    double getLinearThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }

    // Sets the attack and the hold (= lookahead) from the envelope's current sample rate.
    void setAttackAndHold (double ms) noexcept
    {
        attackMs.store (ms, std::memory_order_relaxed);
        // Limited before the conversion: a huge time would not fit an int.
        const auto samples = 0.001 * ms * getSampleRate();
        hold.store (samples >= (double) mask ? mask : samples > 0.0 ? (int) samples
                                                                    : 0,
                    std::memory_order_relaxed);
        updateAttack();
    }

    // The hold stays as it was set: a caller that reported it as latency keeps it true.
    void setSampleRate (double sampleRate) noexcept
    {
        AttackReleaseEnvelope::setSampleRate (sampleRate);
        updateAttack();
    }

    // The attack as it was set; the envelope may run a shorter one (see updateAttack()).
    double getAttack() const noexcept { return attackMs.load (std::memory_order_relaxed); }

    int getHold() const noexcept { return hold.load (std::memory_order_relaxed); }

    void initRuntime() noexcept
    {
        holdCounter = 0;
        heldPeak = getLinearThreshold();
        env = heldPeak;
        position = 0;
        left.fill (0.0);
        right.fill (0.0);
    }

    // Audio thread. Returns the gain applied to the delayed sample.
    double process (double& l, double& r) noexcept { return processWithKey (l, r, std::max (std::abs (l), std::abs (r))); }

    // Audio thread: a stereo-linked step keyed from outside. The key is rectified, so a
    // negative side-chain signal limits as its magnitude does.
    double processWithKey (double& l, double& r, double key) noexcept
    {
        const auto settings = readSettings();
        auto state = runState();
        step (state, settings, l, r, key);
        keep (state);
        return gain;
    }

    // Audio thread: process(), then the pair scaled down wherever the envelope had not risen to
    // a peak by the time it left the lookahead, so that no sample leaves above the threshold.
    // Returns the whole gain applied.
    double processWithCeiling (double& l, double& r) noexcept
    {
        double whole = 1.0;
        processBlockWithCeiling (&l, &r, 1, [&whole] (double g) { whole = g; });
        return whole;
    }

    // Audio thread: processWithCeiling() over a stereo block of floats or doubles, every sample
    // as it gives it, with the settings read once for the block and the state in registers.
    // Calls onGain with each sample's whole gain.
    template <typename Sample, typename OnGain>
    void processBlockWithCeiling (Sample* l, Sample* r, int n, OnGain&& onGain) noexcept
    {
        const auto settings = readSettings();
        auto state = runState();

        for (int i = 0; i < n; ++i)
        {
            double a = l[i], b = r[i];
            step (state, settings, a, b, std::max (std::abs (a), std::abs (b)));

            double whole = state.gain;
            const double out = std::max (std::abs (a), std::abs (b));

            if (out > settings.limit)
            {
                const double k = settings.limit / out;
                a *= k;
                b *= k;
                whole *= k;
            }

            l[i] = (Sample) a;
            r[i] = (Sample) b;
            onGain (whole);
        }

        keep (state);
    }

    // The factor of the last step; 1 before the first one.
    double getGain() const noexcept { return gain; }

private:
    struct Settings
    {
        double limit;
        int holdLength;
        double rise, fall;
    };

    // The state a run of samples works on in registers.
    struct Run
    {
        int counter, position;
        double heldPeak, env, gain;
    };

    Settings readSettings() const noexcept { return { getLinearThreshold(), getHold(), getAttackCoefficient(), getReleaseCoefficient() }; }
    Run runState() const noexcept { return { holdCounter, position, heldPeak, env, gain }; }

    void keep (const Run& state) noexcept
    {
        holdCounter = state.counter;
        position = state.position;
        heldPeak = state.heldPeak;
        env = state.env;
        gain = state.gain;
    }

    // An infinite sample enters the lookahead at the ceiling and NaN as silence: scaled by any
    // gain, either would leave as NaN.
    static double finiteOrCeiling (double x, double limit) noexcept
    {
        if (std::isfinite (x))
            return x;

        return std::isnan (x) ? 0.0 : std::copysign (limit, x);
    }

    void step (Run& state, const Settings& settings, double& l, double& r, double key) noexcept
    {
        const double peak = std::max (settings.limit, std::abs (key));

        if (++state.counter >= settings.holdLength || peak > state.heldPeak)
        {
            state.counter = 0;
            state.heldPeak = peak;
        }

        // Branches, not selections: within a hold the envelope keeps one direction, so they are
        // foreseen and the envelope's chain does not wait for its comparison.
        if (state.heldPeak > state.env)
            state.env = state.heldPeak + settings.rise * (state.env - state.heldPeak);
        else
            state.env = state.heldPeak + settings.fall * (state.env - state.heldPeak);

        // An infinite key turns the envelope into NaN, which would stay for good.
        if (! std::isfinite (state.env))
            state.env = state.heldPeak = settings.limit;

        state.gain = state.env > 0.0 ? settings.limit / state.env : 0.0;

        const int readPos = (state.position - settings.holdLength) & mask;
        const double delayedL = left[(size_t) readPos];
        const double delayedR = right[(size_t) readPos];
        left[(size_t) state.position] = finiteOrCeiling (l, settings.limit);
        right[(size_t) state.position] = finiteOrCeiling (r, settings.limit);
        state.position = (state.position + 1) & mask;

        l = delayedL * state.gain;
        r = delayedR * state.gain;
    }

    // The hold is the attack in whole samples at the rate it was set for, so an attack within a
    // sample of it is the one it came from. At a higher rate the attack would outlast the
    // lookahead, and a peak would leave before the envelope had risen to it: the envelope then
    // attacks over the lookahead.
    void updateAttack() noexcept
    {
        const auto ms = attackMs.load (std::memory_order_relaxed);
        const auto rate = AttackReleaseEnvelope::getSampleRate();
        const auto lookaheadMs = rate > 0.0 ? 1000.0 * (getHold() + 1) / rate : ms;
        AttackReleaseEnvelope::setAttack (std::min (ms, lookaheadMs));
    }

    std::atomic<double> attackMs { 1.0 };
    std::atomic<double> thresholdDb { 0.0 };
    std::atomic<double> threshold { 1.0 };
    double gain = 1.0;
    std::atomic<int> hold { 44 };
    int holdCounter = 0;
    double heldPeak = 1.0;
    double env = 1.0;
    int position = 0;
    std::array<double, bufferSize> left {};
    std::array<double, bufferSize> right {};
};
} // namespace norvo::dsp
