#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace norvo::dsp
{
// Gate, compressor and limiter stages with attack/release envelope followers. Double precision,
// one call per stereo sample, no allocation after construction.

// Coefficient exp(-1000 / (ms x sample rate)) of a one-pole follower.
class EnvelopeDetector
{
public:
    explicit EnvelopeDetector(double ms = 1.0, double sampleRate = 44100.0) : timeMs(ms), rate(sampleRate) { update(); }

    void setTime(double ms) noexcept
    {
        timeMs = ms;
        update();
    }

    void setSampleRate(double sampleRate) noexcept
    {
        rate = sampleRate;
        update();
    }

    double getTime() const noexcept { return timeMs; }
    double getSampleRate() const noexcept { return rate; }
    double getCoefficient() const noexcept { return coefficient; }

    void run(double in, double& state) const noexcept { state = in + coefficient * (state - in); }

private:
    void update() noexcept { coefficient = timeMs > 0.0 && rate > 0.0 ? std::exp(-1000.0 / (timeMs * rate)) : 0.0; }

    double timeMs;
    double rate;
    double coefficient = 0.0;
};

class AttackReleaseEnvelope
{
public:
    AttackReleaseEnvelope(double attackMs, double releaseMs) : attack(attackMs), release(releaseMs) {}

    void setAttack(double ms) noexcept { attack.setTime(ms); }
    void setRelease(double ms) noexcept { release.setTime(ms); }
    double getAttack() const noexcept { return attack.getTime(); }
    double getRelease() const noexcept { return release.getTime(); }

    void setSampleRate(double sampleRate) noexcept
    {
        attack.setSampleRate(sampleRate);
        release.setSampleRate(sampleRate);
    }

    double getSampleRate() const noexcept { return attack.getSampleRate(); }

    // Attack while rising towards the input, release while falling.
    void run(double in, double& state) const noexcept
    {
        if (in > state)
            attack.run(in, state);
        else
            release.run(in, state);
    }

private:
    EnvelopeDetector attack;
    EnvelopeDetector release;
};

// Linear gain of a level in dB; -100 dB or less is silence.
inline double decibelsToGain(double db) noexcept
{
    return db <= -100.0 ? 0.0 : std::pow(10.0, db / 20.0);
}

constexpr double dcOffset = 1e-25;

class SimpleGate : public AttackReleaseEnvelope
{
public:
    SimpleGate() : AttackReleaseEnvelope(1.0, 100.0) {}

    void setThreshold(double db) noexcept
    {
        thresholdDb = db;
        threshold = decibelsToGain(db);
    }

    double getThreshold() const noexcept { return thresholdDb; }
    void initRuntime() noexcept { env = dcOffset; }

    // Audio thread. Returns the gain applied.
    double process(double& left, double& right) noexcept { return processWithKey(left, right, std::max(std::abs(left), std::abs(right))); }

    // Audio thread: a stereo-linked step keyed from outside; the key is rectified here.
    double processWithKey(double& left, double& right, double key) noexcept
    {
        run(std::abs(key) > threshold ? 1.0 : dcOffset, env);
        gain = env - dcOffset;
        left *= gain;
        right *= gain;
        return gain;
    }

    // The factor of the last step; 1 before the first one.
    double getGain() const noexcept { return gain; }

private:
    double thresholdDb = 0.0;
    double threshold = 1.0;
    double env = dcOffset;
    double gain = 1.0;
};

class SimpleCompressor : public AttackReleaseEnvelope
{
public:
    SimpleCompressor() : AttackReleaseEnvelope(10.0, 100.0) {}

    void setThreshold(double db) noexcept { thresholdDb = db; }
    double getThreshold() const noexcept { return thresholdDb; }

    // Callers refuse ratios of 0 and below; stored as the reciprocal.
    void setRatio(double ratio) noexcept { reciprocalRatio = 1.0 / ratio; }
    double getRatio() const noexcept { return 1.0 / reciprocalRatio; }

    void initRuntime() noexcept { env = dcOffset; }

    // Audio thread. Returns the gain applied.
    double process(double& left, double& right) noexcept { return processWithKey(left, right, std::max(std::abs(left), std::abs(right))); }

    // Audio thread: a stereo-linked step keyed from outside; the key is rectified here.
    double processWithKey(double& left, double& right, double key) noexcept
    {
        const double keyDb = std::max(-100.0, 20.0 * std::log10(std::abs(key) + dcOffset));
        double over = keyDb - thresholdDb;
        over = over < 0.0 ? dcOffset : over + dcOffset;

        // Attack while the overshoot grows.
        run(over, env);

        gain = decibelsToGain((reciprocalRatio - 1.0) * (env - dcOffset));
        left *= gain;
        right *= gain;
        return gain;
    }

    // The factor of the last step; 1 before the first one.
    double getGain() const noexcept { return gain; }

private:
    double thresholdDb = 0.0;
    double reciprocalRatio = 1.0;
    double env = dcOffset;
    double gain = 1.0;
};

// Peak limiter with a held peak and a lookahead delay equal to the hold length.
class SimpleLimiter : public AttackReleaseEnvelope
{
public:
    static constexpr int bufferSize = 4096;
    static constexpr int mask = bufferSize - 1;

    SimpleLimiter() : AttackReleaseEnvelope(1.0, 10.0) { initRuntime(); }

    void setThreshold(double db) noexcept
    {
        thresholdDb = db;
        threshold = decibelsToGain(db);
    }

    double getThreshold() const noexcept { return thresholdDb; }
    double getLinearThreshold() const noexcept { return threshold; }

    // Sets the attack and the hold (= lookahead) from the envelope's current sample rate.
    void setAttackAndHold(double ms) noexcept
    {
        setAttack(ms);
        // Limited before the conversion: a huge time would not fit an int.
        const auto samples = 0.001 * ms * getSampleRate();
        hold = samples >= (double) mask ? mask : samples > 0.0 ? (int) samples : 0;
    }

    int getHold() const noexcept { return hold; }

    void initRuntime() noexcept
    {
        holdCounter = 0;
        heldPeak = threshold;
        env = threshold;
        position = 0;
        left.fill(0.0);
        right.fill(0.0);
    }

    // Audio thread. Returns the gain applied to the delayed sample.
    double process(double& l, double& r) noexcept { return processWithKey(l, r, std::max(std::abs(l), std::abs(r))); }

    // Audio thread: a stereo-linked step keyed from outside. The key is rectified, so a
    // negative side-chain signal limits as its magnitude does.
    double processWithKey(double& l, double& r, double key) noexcept
    {
        const double peak = std::max(threshold, std::abs(key));

        if (++holdCounter >= hold || peak > heldPeak)
        {
            holdCounter = 0;
            heldPeak = peak;
        }

        run(heldPeak, env);
        gain = env > 0.0 ? threshold / env : 0.0;

        const int readPos = (position - hold) & mask;
        const double delayedL = left[(size_t) readPos];
        const double delayedR = right[(size_t) readPos];
        left[(size_t) position] = l;
        right[(size_t) position] = r;
        position = (position + 1) & mask;

        l = delayedL * gain;
        r = delayedR * gain;
        return gain;
    }

    // The factor of the last step; 1 before the first one.
    double getGain() const noexcept { return gain; }

private:
    double thresholdDb = 0.0;
    double threshold = 1.0;
    double gain = 1.0;
    int hold = 44;
    int holdCounter = 0;
    double heldPeak = 1.0;
    double env = 1.0;
    int position = 0;
    std::array<double, bufferSize> left {};
    std::array<double, bufferSize> right {};
};
} // namespace norvo::dsp
