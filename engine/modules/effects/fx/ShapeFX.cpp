/*
 * Runs a stereo signal through filters, gain, a bias per channel, an optional limiter, the shaper
 * of the current mode and a bit reduction, then adds a dry copy delayed by the oversampler's
 * latency. Setters store a value and recompute what hangs on it: updateFilters the coefficients,
 * updateGainAndAutogain the level compensation, updateOversampling the oversampler. Spin locks
 * keep the audio code from meeting half-changed coefficients, delays or oversamplers. applyEffect
 * leaves the audio alone until a block size has been prepared, and hands process pieces no longer
 * than that size.
 */
#include "engine/modules/effects/fx/ShapeFX.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/dsp/filters/FilterSubTypes.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
namespace k = FxKeys;

constexpr AttributeSpec attributes[] = {
    { &k::BiasLeft, "Bias Left", -1.0f, 1.0f, 0.0f, 0, StoredAs::Number },
    { &k::BiasRight, "Bias Right", -1.0f, 1.0f, 0.0f, 1, StoredAs::Number },
    { &k::HighPass, "High Pass", 20.0f, 20000.0f, 20.0f, 2, StoredAs::Number },
    { &k::LowPass, "Low Pass", 20.0f, 20000.0f, 20000.0f, 3, StoredAs::Number },
    { &k::Mode, "Mode", 0.0f, 33.0f, 1.0f, 4, StoredAs::Number },
    { &k::Oversampling, "Oversampling", 1.0f, 16.0f, 1.0f, 5, StoredAs::Number },
    { &EffectKeys::Gain, "Gain", -100.0f, 60.0f, 0.0f, 6, StoredAs::Number },
    { &k::Reduce, "Reduce", 0.0f, 15.0f, 0.0f, 7, StoredAs::Number },
    { &k::Autogain, "Autogain", 0.0f, 1.0f, 1.0f, 8, StoredAs::Number },
    { &k::LimitInput, "Limit Input", 0.0f, 1.0f, 1.0f, 9, StoredAs::Number },
    { &k::Drive, "Drive", 0.0f, 100.0f, 0.0f, 10, StoredAs::Number },
    { &k::Mix, "Mix", 0.0f, 1.0f, 1.0f, 11, StoredAs::Number },
    { &k::BypassFilters, "Bypass Filters", 0.0f, 1.0f, 0.0f, 12, StoredAs::Number },
};

// A row missing from the table, or one too many, stops the build.
static_assert (std::size (attributes) == ShapeFX::numParameters);

float normalOrZero (float v) noexcept
{
    // Zero, denormals, infinities and NaN all come out as 0, so a division by zero in the autogain
    // ends as silence rather than as an infinite gain.
    return std::isnormal (v) ? v : 0.0f;
}

// Cutoffs stay below half the rate, where the sections would blow up.
double limitCutoff (double f, double rate) noexcept
{
    // The inner maximum keeps the upper limit from falling below 20 at very low rates, where the
    // range would be upside down.
    return juce::jlimit (20.0, juce::jmax (20.0, rate * MultiChannelFilter<SimpleOnePoleSubType>::maxFrequencyRatio), f);
}

// Powers of two from 1 to 16.
int limitFactor (float v) noexcept
{
    const auto clamped = juce::jlimit (1.0f, (float) ShapeFX::maxOversamplingFactor, v);
    // The rounding is done on the exponent: 3 has a log2 of about 1.58 and becomes 4, 5 has about
    // 2.32 and becomes 4 too, 6 has about 2.58 and becomes 8.
    return 1 << juce::roundToInt (std::log2 (clamped));
}
} // namespace

// ----------------------------------------------------------------------------------------- parts

void ShapeFX::Butterworth::setHighPass (double f, double rate) noexcept
{
    // A second-order Butterworth section through the bilinear transform; the tangent makes up for
    // the frequency warping of that transform. The three b values sum to zero, which is what
    // blocks a constant input.
    const auto w = std::tan (juce::MathConstants<double>::pi * limitCutoff (f, rate) / rate);
    const auto c = 1.0 / (1.0 + std::sqrt (2.0) * w + w * w);
    // Taken after the slow tangent and square root, so that the audio thread waits only for the
    // assignments. The filter state is kept, and a moving cutoff does not restart it.
    const juce::SpinLock::ScopedLockType sl (lock);
    b0 = (float) c;
    b1 = (float) (-2.0 * c);
    b2 = (float) c;
    a1 = (float) (2.0 * c * (w * w - 1.0));
    a2 = (float) (c * (1.0 - std::sqrt (2.0) * w + w * w));
    active = true;
}

void ShapeFX::Butterworth::setLowPass (double f, double rate) noexcept
{
    // The inverse tangent ratio turns the same design into a low pass. Here the b values sum to
    // 4c, as does 1 + a1 + a2, so a constant input passes at gain 1.
    const auto w = 1.0 / std::tan (juce::MathConstants<double>::pi * limitCutoff (f, rate) / rate);
    const auto c = 1.0 / (1.0 + std::sqrt (2.0) * w + w * w);
    const juce::SpinLock::ScopedLockType sl (lock);
    b0 = (float) c;
    b1 = (float) (2.0 * c);
    b2 = (float) c;
    a1 = (float) (2.0 * c * (1.0 - w * w));
    a2 = (float) (c * (1.0 - std::sqrt (2.0) * w + w * w));
    active = true;
}

void ShapeFX::Butterworth::clear() noexcept
{
    // Resets the memory only; the coefficients and the active flag stay.
    const juce::SpinLock::ScopedLockType sl (lock);
    s1 = s2 = {};
}

// Audio thread.
void ShapeFX::Butterworth::process (float* l, float* r, int n) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // Until a cutoff has been set there are no coefficients to use, and the signal passes
    // unchanged.
    if (! active)
        return;

    // Transposed direct form II with two states per channel, index 0 being left and 1 right. Local
    // copies spare the loop from writing members for each sample.
    auto l1 = s1[0], l2 = s2[0], r1 = s1[1], r2 = s2[1];

    for (int i = 0; i < n; ++i)
    {
        const auto xl = l[i], xr = r[i];
        const auto yl = b0 * xl + l1, yr = b0 * xr + r1;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b2 * xl - a2 * yl;
        r2 = b2 * xr - a2 * yr;
        l[i] = yl;
        r[i] = yr;
    }

    // States this small are flushed, so that silence never runs on denormals; a state that is
    // not finite (a NaN or infinite input) starts again from rest instead of staying so.
    const auto flush = [] (float v) { return std::abs (v) < 1.0e-8f || ! std::isfinite (v) ? 0.0f : v; };
    s1 = { flush (l1), flush (r1) };
    s2 = { flush (l2), flush (r2) };
}

void ShapeFX::OnePoleSmoother::prepare (double rate, double ms) noexcept
{
    // The time is read as a period: 40 ms becomes 25 Hz, and at 44.1 kHz e is about 0.9964. After
    // those 40 ms roughly 99.8 percent of a step has been covered.
    e = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * (1000.0 / ms) / rate);
    // Starts at the target, so that playback does not open with a glide.
    previous = target.load();
    active = true;
}

// Audio thread: per sample while it glides, one multiply per channel once it has arrived.
void ShapeFX::OnePoleSmoother::apply (float* l, float* r, int n) noexcept
{
    const auto t = target.load (std::memory_order_relaxed);

    // Before prepare there is no coefficient to glide with, so the target applies at once. The
    // tolerance is relative to the target, which lets small and large gains settle alike.
    if (! active || std::abs (previous - t) <= 1.0e-7f * std::abs (t))
    {
        previous = t;
        juce::FloatVectorOperations::multiply (l, t, n);
        juce::FloatVectorOperations::multiply (r, t, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // One step serves both channels, so the stereo balance holds during a glide.
        previous = (1.0f - e) * t + e * previous;
        l[i] *= previous;
        r[i] *= previous;
    }
}

void ShapeFX::LatencyDelay::startCrossfade (int samples) noexcept
{
    // Takes no lock of its own: both callers already hold it, and a spin lock cannot be entered
    // twice by one thread. The clamp keeps the read position inside the ring.
    delay = juce::jlimit (0, size - 1, samples);
    oldRead = read;
    read = (write - delay + size) % size;
    counter = 0;
    pending = 0;
}

void ShapeFX::LatencyDelay::setDelay (int samples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // A fade that is already running is not disturbed, since moving its heads midway would click.
    // The new length waits until process has finished the fade, and a later call replaces a
    // waiting one.
    if (counter <= 0)
        startCrossfade (samples);
    else
        pending = juce::jmax (1, samples);
}

// Audio thread.
void ShapeFX::LatencyDelay::process (float* d, int n) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);

    for (int i = 0; i < n; ++i)
    {
        // Written before it is read, so that a delay of 0 returns the very sample that came in.
        ring[(size_t) write] = d[i];

        if (counter < 0)
        {
            d[i] = ring[(size_t) read];
        }
        else
        {
            // The weight climbs from 0 in steps of 1 / size, so a fade lasts exactly one length of
            // the ring, from the old head to the new one.
            const auto a = (float) counter / (float) size;
            d[i] = a * ring[(size_t) read] + (1.0f - a) * ring[(size_t) oldRead];

            if (++counter >= size)
            {
                // A negative counter marks that no fade is running and selects the plain read
                // above. A waiting length starts here before the heads advance, so all three move
                // on together.
                counter = -1;

                if (pending > 0)
                    startCrossfade (pending);
            }
        }

        write = (write + 1) % size;
        read = (read + 1) % size;
        oldRead = (oldRead + 1) % size;
    }
}

// ---------------------------------------------------------------------------------------- effect

ShapeFX::ShapeFX (ProcessorModelHost* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id), LookupTableProcessor (*this, 1)
{
    using namespace shapers;
    namespace f = ShapeFunctions;

    // Done first, so that the numbers not set below still have a shaper; the audio code
    // dereferences the slot of the current mode untested.
    fillWithLinear (shaperArray, modeNames);
    put (shaperArray, modeNames, 1, "Linear", make<f::Linear>());
    put (shaperArray, modeNames, 2, "Atan", make<f::Atan>());
    put (shaperArray, modeNames, 3, "Tanh", make<f::Tanh>());
    put (shaperArray, modeNames, 4, "Sin", make<f::Sin>());
    put (shaperArray, modeNames, 5, "Asinh", make<f::Asinh>());

    auto s = std::make_unique<InternalSaturator>();
    // The array owns the saturator. This plain pointer lets updateGainAndAutogain set its curve,
    // which depends on the input gain.
    saturator = s.get();
    put (shaperArray, modeNames, 6, "Saturate", std::move (s));
    put (shaperArray, modeNames, 7, "Square", make<f::Square>());
    put (shaperArray, modeNames, 8, "SquareRoot", make<f::SquareRoot>());

    if (auto* table = getLookupTable (0))
    {
        auto shaper = std::make_unique<TableShaper> (*table, 511.0f);
        curveShaper = shaper.get();
        put (shaperArray, modeNames, 32, "Curve", std::move (shaper));
        // The listener is taken off again in the destructor and whenever the table is replaced;
        // shownCurve remembers which table it sits on.
        table->addEventListener (&tableUpdater);
        shownCurve = table;
    }

    addAttributes (attributes);

    finaliseEffectConstruction();

    updateGainAndAutogain();
    updateOversampling();
    updateGainAndAutogain();

    // Fully wet, in step with the default mix of 1; prepareToPlay sets the ramps again from the
    // stored mix.
    for (auto* r : { &wetRamps[0], &wetRamps[1] })
        r->setCurrentAndTargetValue (1.0f);

    for (auto* r : { &dryRamps[0], &dryRamps[1] })
        r->setCurrentAndTargetValue (0.0f);
}

ShapeFX::~ShapeFX()
{
    // displays read the curve this module owns
    stopWaveformUpdates();

    if (shownCurve != nullptr)
        shownCurve->removeEventListener (&tableUpdater);
}

// The arguments are not looked at: slot 0 is fetched anew on each call, and an unchanged table
// returns early so that the listener is not added a second time.
void ShapeFX::linkedDataChanged (ComplexDataType, int)
{
    auto* table = getLookupTable (0);

    if (table == nullptr || table == shownCurve || curveShaper == nullptr)
        return;

    curveShaper->setTable (*table);

    if (shownCurve != nullptr)
        shownCurve->removeEventListener (&tableUpdater);

    shownCurve = table;
    table->addEventListener (&tableUpdater);
}

juce::Identifier ShapeFX::getType() const
{
    return EffectTypeIds::ShapeFX;
}

float ShapeFX::getAttribute (int index) const
{
    switch (index)
    {
        case BiasLeft: return biasLeft.load();
        case BiasRight: return biasRight.load();
        case HighPass: return highPass.load();
        case LowPass: return lowPass.load();
        case Mode: return (float) mode.load();
        // Reports the rounded factor, so a value set as 3 reads back as 4.
        case Oversampling: return (float) factor;
        case Gain: return fx::gainToDecibels (gain.load());
        case Reduce: return reduce.load();
        case Autogain: return autogain.load() ? 1.0f : 0.0f;
        case LimitInput: return limitInput.load() ? 1.0f : 0.0f;
        case Drive: return drive.load();
        case Mix: return mix.load();
        case BypassFilters: return bypassFilters.load() ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void ShapeFX::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case BiasLeft: biasLeft = value; break;
        case BiasRight: biasRight = value; break;
        case HighPass:
            highPass = juce::jmax (20.0f, value);
            // The cutoff has to be stored before this call, which reads it back from the member.
            // The same order holds for the mode, gain, autogain and drive cases below.
            updateFilters();
            break;
        case LowPass:
            lowPass = juce::jmax (20.0f, value);
            updateFilters();
            break;
        case Mode:
            // Limited while still a float, since converting one that int cannot hold is undefined.
            mode = shapers::limitMode ((int) juce::jlimit (-1.0f, 64.0f, value));
            updateGainAndAutogain();
            break;
        case Oversampling:
            // An unchanged factor is passed over, because a rebuild allocates and starts a new
            // oversampler with empty filters.
            if (const auto f = limitFactor (value); f != factor)
            {
                factor = f;
                updateOversampling();
            }
            break;
        case Gain:
            gain = fx::decibelsToGain (value);
            updateGainAndAutogain();
            break;
        case Reduce: reduce = juce::jlimit (0.0f, 15.0f, value); break;
        case Autogain:
            autogain = value > 0.5f;
            updateGainAndAutogain();
            break;
        case LimitInput: limitInput = value > 0.5f; break;
        case Drive:
            drive = juce::jlimit (0.0f, 100.0f, value);
            // The drive is kept twice, in decibels for getAttribute and as a factor for the gain.
            driveGain = juce::Decibels::decibelsToGain (drive.load());
            updateGainAndAutogain();
            break;
        case Mix: mix = juce::jlimit (0.0f, 1.0f, value); break;
        case BypassFilters: bypassFilters = value > 0.5f; break;
        default: break;
    }
}

void ShapeFX::updateFilters()
{
    const auto rate = getSampleRate();

    // Before the rate is known the cutoffs are just stored; prepareToPlay calls this again once it
    // is.
    if (rate <= 0.0)
        return;

    highPassFilter.setHighPass (highPass.load(), rate);
    lowPassFilter.setLowPass (lowPass.load(), rate);
}

void ShapeFX::updateGainAndAutogain()
{
    const auto g = getShaperInputGain();
    const auto m = mode.load();

    // The saturator takes its curve from the input gain, and gets it before the loop below
    // measures that curve. A gain of 10 is 20 dB, an amount of 0.33 and a factor of about 0.99.
    if (m == 6 && saturator != nullptr)
    {
        const auto db = g > 0.0f ? 20.0f * std::log10 (g) : -100.0f;
        // The cap at 0.999 keeps the divisor in the next lines from reaching zero at high gains.
        const auto amount = juce::jmin ((db > -100.0f ? db * 0.99f : -99.0f) / 60.0f, 0.999f);
        saturator->amount = amount;
        saturator->factor = 2.0f * amount / (1.0f - amount);
    }

    auto value = 1.0f;

    if (autogain.load())
    {
        // Any thread sets the attributes; off the audio thread the curve is read held.
        const bool audioThread = onAudioThread();
        auto& shaper = *shaperArray[(size_t) m];
        auto sum = 0.0f;

        // Adds up the curve at 128 points from 0 to the input gain. The factor 0.015625 is 1 / 64,
        // so the result is one over twice the mean level: the linear shape sums to 64 at gain 1
        // and gives 1, and to 128 at gain 2 and gives 0.5.
        for (int i = 0; i < 128; ++i)
            sum += std::abs (shaper.getSingleValueOn (audioThread, (float) i / 127.0f * g));

        value = normalOrZero (1.0f / (sum * 0.015625f));
    }

    autogainValue = value;
    gainSmoother.target = normalOrZero (g);
    autogainSmoother.target = value;
}

void ShapeFX::updateOversampling()
{
    // The JUCE class takes the number of doubling stages: factor 8 means 3 stages, factor 1 none.
    const auto stages = (size_t) juce::roundToInt (std::log2 ((double) factor));
    // Built and initialised outside the lock, as both allocate. The swap leaves the old one in
    // next, which is freed only after the lock is released.
    auto next = std::make_unique<juce::dsp::Oversampling<float>> (
        2, stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);

    if (getLargestBlockSize() > 0)
        next->initProcessing ((size_t) getLargestBlockSize());

    // The delay line can hold no more than size - 1 samples.
    const auto newLatency = juce::jmin (LatencyDelay::size - 1, juce::roundToInt (next->getLatencyInSamples()));

    for (auto& d : latencyDelays)
        d.setDelay (newLatency);

    {
        const juce::SpinLock::ScopedLockType sl (shaperLock);
        oversampler.swap (next);
        // Changed together with the oversampler under the lock, so that process never pairs a new
        // factor with an old oversampler.
        processingFactor = factor;
        processingBlockSize = getLargestBlockSize();
        latency = newLatency;

        if (getSampleRate() > 0.0)
        {
            // reduceBits runs at the raised rate, so the length is scaled by the factor to stay at
            // 40 ms: 7680 steps at 48 kHz and factor 4.
            autogainRamp.reset ((int) std::floor (getSampleRate() * factor * 0.04));
            autogainRamp.setCurrentAndTargetValue (autogainValue.load());
        }
    }
}

void ShapeFX::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    // The dry copy only grows; a smaller block keeps the larger buffer.
    if (newBlockSize > 0 && dryBuffer.getNumSamples() < newBlockSize)
    {
        dryBuffer.setSize (2, newBlockSize);
        dryBuffer.clear();
    }

    if (newSampleRate <= 0.0)
        return;

    gainSmoother.prepare (newSampleRate, 40.0);
    autogainSmoother.prepare (newSampleRate, 40.0);

    const auto m = mix.load();

    for (int c = 0; c < 2; ++c)
    {
        wetRamps[(size_t) c].reset (newSampleRate, 0.04);
        // Set without a glide, and the dry ramp to the rest, so the two shares sum to 1 from the
        // first sample.
        wetRamps[(size_t) c].setCurrentAndTargetValue (m);
        dryRamps[(size_t) c].reset (newSampleRate, 0.04);
        dryRamps[(size_t) c].setCurrentAndTargetValue (1.0f - m);
    }

    updateOversampling();
    updateFilters();

    // Old filter memory belongs to the previous run and would ring into the new one.
    for (auto* f : { &highPassFilter, &lowPassFilter, &dcFilter })
        f->clear();

    // A fixed cutoff, not an attribute: this section takes out the offset that the bias and the
    // shaper leave behind.
    dcFilter.setHighPass (30.0, newSampleRate);

    limiter.setSampleRate (newSampleRate);
    limiter.setThreshold (-0.5);
    limiter.setRelease (100.0);
    limiter.setAttackAndHold (0.03);
    limiter.initRuntime();
}

void ShapeFX::applyRamp (Ramp& ramp, float* d, int n) noexcept
{
    // Once the ramp has arrived the gain is constant and a single vector multiply does the work.
    if (ramp.isSmoothing())
        for (int i = 0; i < n; ++i)
            d[i] *= ramp.getNextValue();
    else
        juce::FloatVectorOperations::multiply (d, ramp.getTargetValue(), n);
}

// Audio thread: steps of S = 2^(16 - Reduce) of the autogain-compensated level, half a step down.
void ShapeFX::reduceBits (float* l, float* r, int numSamples) noexcept
{
    const auto bits = reduce.load();

    // Zero means off, not 16 bits: the samples are not quantised at all.
    if (bits == 0.0f)
        return;

    const auto target = autogainValue.load();

    if (target != autogainRamp.getTargetValue())
        autogainRamp.setTargetValue (target);

    const auto steps = std::pow (2.0f, 16.0f - bits);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = autogainRamp.getNextValue();

        // A compensation of 0, as for a shaper that gives silence, would divide by zero below, so
        // the sample is left as it is.
        if (t == 0.0f)
            continue;

        // For Reduce = 13 there are 8 steps per unit. At t = 1 a sample of 0.3 becomes ceil (2.4)
        // / 8 - 0.0625 = 0.3125, so the error stays within half a step. Dividing by t restores the
        // level, as the autogain itself is applied later.
        l[i] = (std::ceil (l[i] * t * steps) / steps - 0.5f / steps) / t;
        r[i] = (std::ceil (r[i] * t * steps) / steps - 0.5f / steps) / t;
    }
}

// Audio thread.
void ShapeFX::process (float* l, float* r, int n) noexcept
{
    float* dry[] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };
    // Taken before anything touches the signal, so that the dry share is free of filters, gain and
    // bias.
    juce::FloatVectorOperations::copy (dry[0], l, n);
    juce::FloatVectorOperations::copy (dry[1], r, n);

    const auto m = mix.load();

    for (int c = 0; c < 2; ++c)
    {
        // Testing the wet ramp is enough, because the dry target is set nowhere without it.
        if (wetRamps[(size_t) c].getTargetValue() != m)
        {
            wetRamps[(size_t) c].setTargetValue (m);
            dryRamps[(size_t) c].setTargetValue (1.0f - m);
        }

        applyRamp (dryRamps[(size_t) c], dry[c], n);
    }

    // Read once, so that the input filters and the DC filter agree for the whole piece even if the
    // attribute changes meanwhile.
    const bool filters = ! bypassFilters.load();

    if (filters)
    {
        highPassFilter.process (l, r, n);
        lowPassFilter.process (l, r, n);
    }

    gainSmoother.apply (l, r, n);

    // Added after the gain, so a bias shifts the working point on the curve by the same amount at
    // any drive.
    juce::FloatVectorOperations::add (l, biasLeft.load(), n);
    juce::FloatVectorOperations::add (r, biasRight.load(), n);

    if (limitInput.load())
    {
        // Both channels go through one limiter a frame at a time, in doubles because its arguments
        // are taken by reference.
        for (int i = 0; i < n; ++i)
        {
            double a = l[i], b = r[i];
            limiter.process (a, b);
            l[i] = (float) a;
            r[i] = (float) b;
        }
    }

    {
        // Held until the signal is back at the normal rate, since updateOversampling may swap the
        // oversampler from another thread.
        const juce::SpinLock::ScopedLockType sl (shaperLock);
        auto& shaper = *shaperArray[(size_t) mode.load()];

        if (processingFactor == 1 || oversampler == nullptr)
        {
            shaper.processBlock (l, r, n);
            reduceBits (l, r, n);
        }
        else
        {
            float* channels[] = { l, r };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
            auto up = oversampler->processSamplesUp (block);
            const auto upSamples = (int) up.getNumSamples();
            shaper.processBlock (up.getChannelPointer (0), up.getChannelPointer (1), upSamples);
            // Runs before the way down, so the filters of the oversampler also work on the
            // harmonics that the steps add.
            reduceBits (up.getChannelPointer (0), up.getChannelPointer (1), upSamples);
            oversampler->processSamplesDown (block);
            fx::resetIfNotFinite (*oversampler, l, r, n);
        }
    }

    // The delays run without latency too (each sample comes out as it went in): oversampling
    // switched on later delays the dry signal that came in since, not what they held before.
    latencyDelays[0].process (dry[0], n);
    latencyDelays[1].process (dry[1], n);

    if (filters)
    {
        dcFilter.process (l, r, n);
    }

    if (autogain.load())
        autogainSmoother.apply (l, r, n);

    // The dry copy was already faded before its delay, so all that is left is to fade the wet
    // signal and add the two.
    applyRamp (wetRamps[0], l, n);
    applyRamp (wetRamps[1], r, n);
    juce::FloatVectorOperations::add (l, dry[0], n);
    juce::FloatVectorOperations::add (r, dry[1], n);
}

// Audio thread: in pieces no longer than the block the dry copy and the oversampler were
// prepared for.
void ShapeFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // The smaller of the two sizes is the one that fits both buffers: with 512 prepared, a call
    // for 1200 samples runs as 512, 512 and 176.
    const auto maxChunk = juce::jmin (dryBuffer.getNumSamples(), processingBlockSize.load());

    // A piece length of 0 would keep the loop below from advancing, so an unprepared module
    // returns here.
    if (buffer.getNumChannels() < 2 || maxChunk == 0)
        return;

    auto* l = buffer.getWritePointer (0, startSample);
    auto* r = buffer.getWritePointer (1, startSample);

    for (int done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (maxChunk, numSamples - done);
        process (l + done, r + done, n);
        done += n;
    }
}

void ShapeFX::updateDisplay()
{
    const auto g = getShaperInputGain();
    const juce::SpinLock::ScopedLockType sl (getWaveformLock());

    // The array first receives the inputs, from -g up to just under g, and is then overwritten in
    // place with the shaper's answers; entry 256 is the input 0.
    for (int i = 0; i < displaySize; ++i)
        displayValues[(size_t) i] = (2.0f * (float) i / (float) displaySize - 1.0f) * g;

    auto& shaper = *shaperArray[(size_t) mode.load()];

    const bool audioThread = onAudioThread();

    for (auto& v : displayValues)
        v = shaper.getSingleValueOn (audioThread, v);

    // The autogain doubles as the display scale, so the curve is drawn at the level that is heard
    // with autogain on.
    displayNormalise = autogainValue.load();
    triggerWaveformUpdate();
}

bool ShapeFX::getWaveformTableValues (int, float const** table, int& numValues, float& normalise)
{
    *table = displayValues.data();
    // Hands out the values as updateDisplay left them; nothing is computed here.
    numValues = displaySize;
    normalise = displayNormalise;
    return true;
}

juce::ValueTree ShapeFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    // A module without a curve shaper writes no curve property.
    if (const auto table = curveShaper != nullptr ? curveShaper->holdTable() : nullptr)
        v.setProperty (k::Curve, table->exportAsBase64(), nullptr);

    exportAttributes (v, attributes);
    return v;
}

void ShapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    if (const auto table = curveShaper != nullptr ? curveShaper->holdTable() : nullptr)
        table->restoreFromBase64 (v.getProperty (k::Curve, "").toString());

    // Runs after the base class and the curve have been restored, so an autogain computed on the
    // way sees the restored table.
    restoreAttributes (v, attributes);
}
} // namespace norvo
