/*
 * Filters audio in place with one class per kind, each turning frequency, Q and gain into
 * coefficients and keeping its own running state. setType picks a mode, updateCoefficients does
 * the trigonometry, and the frame or block path then applies the result to samples. Several kinds
 * read the mode while making coefficients, so a mode change needs an update to take full effect.
 * The all-pass and the biquad hand coefficients only to the channels counted by the last reset, so
 * reset comes before the update there. The processing paths index state by channel without a
 * check, so the channel count must not exceed filterKindChannels.
 */
#include "engine/dsp/filters/FilterSubTypes.h"

#include "engine/dsp/filters/FilterKindKeys.h"

namespace norvo
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

// For kinds that step all channels together sample by sample.
std::array<float*, filterKindChannels> channelPointers (juce::AudioBuffer<float>& buffer, int startSample, int numChannels)
{
    // Entries past numChannels stay null, and the count is not clamped here.
    std::array<float*, filterKindChannels> data {};

    for (int c = 0; c < numChannels; ++c)
        data[(size_t) c] = buffer.getWritePointer (c, startSample);

    return data;
}

// Assigning an empty initialiser serves plain numbers and structs such as History alike. The count
// is clamped to the array: 20 clears 16 entries, 0 or less clears none.
template <class Array>
void clearFirst (Array& values, int n)
{
    for (int c = 0; c < juce::jmin (n, (int) values.size()); ++c)
        values[(size_t) c] = {};
}
} // namespace

// ---------------------------------------------------------------------------------------- one pole

const juce::Identifier& SimpleOnePoleSubType::getId() { return FilterKindKeys::one_pole; }

void SimpleOnePoleSubType::reset (int numChannels) noexcept { clearFirst (lastValues, numChannels); }

void SimpleOnePoleSubType::updateCoefficients (double sampleRate, double frequency, double, double) noexcept
{
    // A rate of 0 would divide by zero below, so the earlier coefficients stay in force. The other
    // kinds guard their updates the same way.
    if (sampleRate <= 0.0)
        return;

    // x is the share of the last output that survives one sample. 1000 Hz at 48000 Hz gives x =
    // 0.877, so a0 = 0.123 and b1 = -0.877; as a0 and x add up to 1, a constant input comes out at
    // its own level.
    const auto x = std::exp (-twoPi * frequency / sampleRate);
    a0 = (float) (1.0 - x);
    b1 = (float) -x;
}

float SimpleOnePoleSubType::processSample (float in, int c) noexcept
{
    // An unknown mode passes the input through and leaves the channel's memory as it was.
    if (mode != LP && mode != HP)
        return in;

    auto& last = lastValues[(size_t) c];
    // b1 is negative, so the subtraction adds the earlier output back in.
    const auto lp = a0 * in - b1 * last;
    last = lp;
    // The high pass is what the low pass leaves over, so the two modes sum to the input.
    return mode == LP ? lp : in - lp;
}

// -------------------------------------------------------------------------------------------- moog

const juce::Identifier& MoogFilterSubType::getId() { return FilterKindKeys::moog; }

// Any value but OnePole and TwoPoles runs as four poles. The tap moves at once, but tapGain
// follows only at the next updateCoefficients.
void MoogFilterSubType::setType (int m) noexcept { stages = m == OnePole ? 1 : (m == TwoPoles ? 2 : 4); }

void MoogFilterSubType::reset (int numChannels) noexcept
{
    for (auto* a : { &in1, &in2, &in3, &in4, &out1, &out2, &out3, &out4 })
        clearFirst (*a, numChannels);
}

void MoogFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (sampleRate <= 0.0)
        return;

    f = frequency / (sampleRate * 0.5);
    // The feedback amount stops rising at a Q of 8, where half of Q reaches 4.
    res = juce::jmin (4.0, 0.5 * q);
    fc = 1.16 * f;
    fc4 = fc * fc * fc * fc;
    oneMinusFc = 1.0 - fc;
    // Feedback is eased as the cutoff rises: at fc = 1 it is 0.85 of res.
    feedback = (1.0 - 0.15 * fc * fc) * res;

    // Each stage has a DC gain of 1.3 / fc, so an earlier tap is lifted by the stages it skips.
    tapGain = 2.0 * std::pow (1.3 / fc, 4 - stages);
}

float MoogFilterSubType::processSample (float x, int c) noexcept
{
    const auto i = (size_t) c;
    // out4 still holds the previous sample's output, so the loop is closed one sample late and
    // needs no solving. The factor fc4 * 0.35013 is (fc / 1.3) to the fourth power, which cancels
    // the DC gain of the four stages.
    const auto in = ((double) x - feedback * out4[i]) * fc4 * 0.35013;
    out1[i] = in + 0.3 * in1[i] + oneMinusFc * out1[i];
    // Each input memory is written only after its stage has read the older value; written earlier,
    // the 0.3 term would lose its one-sample delay.
    in1[i] = in;
    out2[i] = out1[i] + 0.3 * in2[i] + oneMinusFc * out2[i];
    in2[i] = out1[i];
    out3[i] = out2[i] + 0.3 * in3[i] + oneMinusFc * out3[i];
    in3[i] = out2[i];
    out4[i] = out3[i] + 0.3 * in4[i] + oneMinusFc * out4[i];
    in4[i] = out3[i];

    const auto tap = stages == 1 ? out1[i] : (stages == 2 ? out2[i] : out4[i]);
    // With fc = 0.58 the lift is 2 for four poles, about 10 for two and about 22.5 for one, since
    // 1.3 / 0.58 = 2.24 is raised to the power 0, 2 or 3.
    return (float) (tap * tapGain);
}

// ------------------------------------------------------------------------------------------ ladder

const juce::Identifier& LadderSubType::getId() { return FilterKindKeys::ladder; }

void LadderSubType::reset (int numChannels) noexcept
{
    for (auto* a : { &s0, &s1, &s2, &s3 })
        clearFirst (*a, numChannels);
}

void LadderSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (sampleRate <= 0.0)
        return;

    // g is the part of the remaining distance that a stage covers in one sample: 1000 Hz at 48000
    // Hz gives 0.131. The cap of 0.8 is met near 6112 Hz at that rate, and higher frequencies
    // sound the same.
    g = juce::jlimit (0.0f, 0.8f, (float) frequency * 6.2831855f / (float) sampleRate);
    res = juce::jlimit (0.3f, 4.0f, 0.5f * (float) q);
}

float LadderSubType::processSample (float x, int c) noexcept
{
    const auto i = (size_t) c;
    // The feedback reads s3 from the previous sample, while the stages below read the value their
    // predecessor has just been given. Reordering these lines would add delay inside the loop and
    // change the response.
    s0[i] += g * (x - res * s3[i] - s0[i]);
    s1[i] += g * (s0[i] - s1[i]);
    s2[i] += g * (s1[i] - s2[i]);
    s3[i] += g * (s2[i] - s3[i]);
    // A constant input settles at 2 / (1 + res) times its level: 1.54 at a res of 0.3, and 1 at a
    // res of 1.
    return 2.0f * s3[i];
}

// ------------------------------------------------------------------------------------ ring modulator

const juce::Identifier& RingmodFilterSubType::getId() { return FilterKindKeys::ring_mod; }

// One phase drives every channel, so the channel count does not matter here.
void RingmodFilterSubType::reset (int) noexcept { phase = 0.0; }

void RingmodFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (sampleRate <= 0.0)
        return;

    increment = frequency / sampleRate * twoPi;
    // Q from 0.3 to 9.9 maps to a mix from 0 to 1: 0.3 is fully dry, 5.1 gives 0.5, and 9.9 leaves
    // only the product with the sine.
    mix = juce::jlimit (0.0f, 1.0f, ((float) q - 0.3f) / (9.9f - 0.3f));
}

void RingmodFilterSubType::processFrame (float* frame, int numChannels) noexcept
{
    const auto s = (float) std::sin (phase) * mix;

    // Each sample is scaled by 1 - mix + mix * sin(phase). At a mix of 0.5 that factor swings
    // between 0 and 1.
    for (int c = 0; c < numChannels; ++c)
        frame[c] = frame[c] * (1.0f - mix) + s * frame[c];

    phase += increment;
}

void RingmodFilterSubType::processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                           int numChannels) noexcept
{
    const auto data = channelPointers (buffer, startSample, numChannels);

    // Time is the outer loop because the channels share the phase; running one channel after the
    // other would advance it once per channel. Both paths continue the same phase.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = (float) std::sin (phase) * mix;

        for (int c = 0; c < numChannels; ++c)
            data[(size_t) c][i] = data[(size_t) c][i] * (1.0f - mix) + s * data[(size_t) c][i];

        phase += increment;
    }

    // The phase is kept small so that the sine stays accurate on long runs.
    phase = std::fmod (phase, twoPi);
}

// ------------------------------------------------------------------------------------------ all pass

const juce::Identifier& PhaseAllpassSubType::getId() { return FilterKindKeys::allpass; }

void PhaseAllpassSubType::reset (int numChannels) noexcept
{
    // The count is kept because updateCoefficients writes only to these channels; one left out
    // here keeps its older coefficients.
    channels = juce::jlimit (0, filterKindChannels, numChannels);

    for (int c = 0; c < channels; ++c)
    {
        // Only the signal memory is cleared, so d and the feedback survive a reset.
        states[(size_t) c].memories = {};
        states[(size_t) c].m = 0.0f;
    }
}

void PhaseAllpassSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (sampleRate <= 0.0)
        return;

    // d is the frequency as a fraction of half the sample rate: 12000 Hz at 48000 Hz gives 0.5.
    const auto d = (float) (frequency / (sampleRate * 0.5));

    // 0.99 is reached at a Q of 9.9 and kept up to the top of the Q range: above 1 the loop
    // would gain more than it loses and grow without end.
    const auto fb = (float) juce::jmin (0.99, (q - 0.3) * 0.99 / 9.6);

    for (int c = 0; c < channels; ++c)
    {
        states[(size_t) c].d = d;
        states[(size_t) c].feedback = fb;
    }
}

float PhaseAllpassSubType::processSample (float x, int c) noexcept { return states[(size_t) c].process (x); }

float PhaseAllpassSubType::Channel::process (float x) noexcept
{
    // The stage coefficient falls as the frequency rises: d = 0 gives 1, d = 0.5 gives 0.333, d =
    // 1 gives 0.
    const auto a = (1.0f - d) / (1.0f + d);
    // m is the chain's output from the previous sample, which makes the feedback realisable
    // without solving the loop.
    auto u = x + feedback * m;

    for (int s = 0; s < numStages; ++s)
    {
        coefficients[(size_t) s] = a;
        // Each stage changes phase but not level. The memory update needs both the stage's input u
        // and its new output y, so u is overwritten only afterwards, when y becomes the next
        // stage's input.
        const auto y = memories[(size_t) s] - a * u;
        memories[(size_t) s] = u + a * y;
        u = y;
    }

    m = u;
    // Adding the dry input turns the phase shift into notches, where the chain's output opposes
    // the input.
    return x + m;
}

// ------------------------------------------------------------------------------------------- biquad

const juce::Identifier& StaticBiquadSubType::getId() { return FilterKindKeys::biquad; }

juce::IIRCoefficients StaticBiquadSubType::makeCoefficients (int mode, double sampleRate, double frequency, double q,
                                                             double gain, const juce::IIRCoefficients& previous) noexcept
{
    // A gain that is NaN or infinite becomes 1, which leaves the shelves and the peak flat; a gain
    // of 0 becomes the floor of 0.00001.
    const auto g = std::isfinite (gain) ? juce::jmax (minGainFactor, gain) : 1.0;

    switch (mode)
    {
        // The plain low and high pass ignore q and use JUCE's fixed default; ResoLow is the low
        // pass that follows it. JUCE expects a frequency above 0 and no higher than half the
        // sample rate.
        case LowPass: return juce::IIRCoefficients::makeLowPass (sampleRate, frequency);
        case HighPass: return juce::IIRCoefficients::makeHighPass (sampleRate, frequency);
        case LowShelf: return juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, q, g);
        case HighShelf: return juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, q, g);
        case Peak: return juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, q, g);
        case ResoLow: return juce::IIRCoefficients::makeLowPass (sampleRate, frequency, q);
        // An unknown mode keeps the response the caller already has.
        default: return previous;
    }
}

void StaticBiquadSubType::setType (int m) noexcept
{
    mode = m;

    // Memory built up under the old mode is dropped in all filters, not just the active ones. The
    // new mode's coefficients arrive with the next updateCoefficients.
    for (auto& f : filters)
        f.reset();
}

void StaticBiquadSubType::reset (int numChannels) noexcept
{
    channels = juce::jlimit (0, filterKindChannels, numChannels);

    for (int c = 0; c < channels; ++c)
        filters[(size_t) c].reset();
}

void StaticBiquadSubType::updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept
{
    if (sampleRate <= 0.0)
        return;

    coefficients = makeCoefficients (mode, sampleRate, frequency, q, gain, coefficients);

    for (int c = 0; c < channels; ++c)
        filters[(size_t) c].setCoefficients (coefficients);
}

void StaticBiquadSubType::processFrame (float* frame, int numChannels) noexcept
{
    // The raw call skips the lock and the active check that JUCE's processSamples makes, so
    // coefficients must not change on another thread while frames run.
    for (int c = 0; c < numChannels; ++c)
        frame[c] = filters[(size_t) c].processSingleSampleRaw (frame[c]);
}

void StaticBiquadSubType::processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                          int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        filters[(size_t) c].processSamples (buffer.getWritePointer (c, startSample), numSamples);
}

// ----------------------------------------------------------------------------------- state variable

const juce::Identifier& StateVariableFilterSubType::getId() { return FilterKindKeys::svf; }

void StateVariableFilterSubType::reset (int numChannels) noexcept
{
    for (auto* a : { &previous, &z1, &z2 })
        clearFirst (*a, numChannels);
}

void StateVariableFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (sampleRate <= 0.0)
        return;

    // Only the topology in use gets new coefficients, so switching to or from Allpass needs
    // another update before the other set is right.
    if (mode == Allpass)
    {
        const auto T = 1.0f / (float) sampleRate;
        const auto wa = (2.0f / T) * std::tan (juce::MathConstants<float>::twoPi * (float) frequency * T / 2.0f);
        // The factors of T cancel, which leaves tan(pi * frequency / sampleRate): 1000 Hz at 48000
        // Hz gives 0.0655.
        apG = wa * T / 2.0f;
        apR = 1.0f / (2.0f * (float) q);
        apK = 2.0f * apR + apG;
        // hp depends on bp and lp of the same sample. apD is the divisor from solving those
        // equations together, so no delay is needed in the loop.
        apD = 1.0f / (apG * apG + 2.0f * apR * apG + 1.0f);
        return;
    }

    const auto g = (float) std::tan (pi * frequency / sampleRate);
    // R is the damping, and less of it means more resonance: a Q of 5 gives 0.505, a Q of 10 gives
    // 0.01.
    R = 1.0f - 0.99f * juce::jlimit (0.0f, 9.999f, 0.1f * (float) q);
    // h, c1, c2 and c3 solve the two trapezoidal integrators in closed form, so each sample costs
    // only multiplications and additions. They belong together and must be changed as a set.
    h = g / (g * (R + g) + 1.0f);
    c1 = 2.0f * (R + g) * h;
    c2 = g * h;
    c3 = 2.0f * h;
}

float StateVariableFilterSubType::processSample (float x, int c) noexcept
{
    const auto i = (size_t) c;

    if (mode == Allpass)
    {
        const auto hp = (x - apK * z1[i] - z2[i]) * apD;
        const auto step = apG * hp;
        const auto bp = z1[i] + step;
        // The state becomes twice the new output minus the old state, the trapezoidal step. bp
        // must therefore be taken from the old z1 first.
        z1[i] = bp + step;
        const auto lp = apG * bp + z2[i];
        z2[i] = apG * bp + lp;
        return x - 4.0f * apR * bp;
    }

    // Unknown modes pass the input through without advancing the state. After this check the
    // default case below can only be Notch.
    if (mode < LP || mode > Notch)
        return x;

    // Here z1 and z2 are the band-pass and low-pass outputs themselves. The trapezoidal rule
    // averages old and new input, hence the sum with previous.
    const auto v = previous[i] + x - 2.0f * z2[i];
    // The low-pass update needs the band value from before the next line replaces it.
    const auto oldZ1 = z1[i];
    z1[i] = h * v - c1 * oldZ1 + oldZ1;
    z2[i] = c2 * v + c3 * oldZ1 + z2[i];
    previous[i] = x;

    switch (mode)
    {
        case LP: return z2[i];
        case HP: return x - R * z1[i] - z2[i];
        case BP: return z1[i];
        default: return x - R * z1[i];
    }
}

// ---------------------------------------------------------------------------------- Linkwitz-Riley

const juce::Identifier& LinkwitzRiley::getId() { return FilterKindKeys::linkwitzriley; }

void LinkwitzRiley::reset (int numChannels) noexcept
{
    clearFirst (lowHistories, numChannels);
    clearFirst (highHistories, numChannels);
}

void LinkwitzRiley::updateCoefficients (double sampleRate, double frequency, double, double) noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto wc = twoPi * frequency;
    // Dividing by the tangent corrects the bilinear transform's frequency warping, so the
    // crossover lands on the requested frequency. For low frequencies k comes close to twice the
    // sample rate.
    const auto k = wc / std::tan (pi * frequency / sampleRate);
    const auto wc2 = wc * wc, wc4 = wc2 * wc2, k2 = k * k, k4 = k2 * k2;
    const auto s1 = juce::MathConstants<double>::sqrt2 * wc * wc2 * k;
    const auto s2 = juce::MathConstants<double>::sqrt2 * wc * k * k2;
    const auto norm = 4.0 * wc2 * k2 + 2.0 * s1 + k4 + 2.0 * s2 + wc4;

    // The arithmetic above runs unlocked so that the lock covers only the copying. processSample
    // takes the same lock, so it cannot meet a mix of old and new coefficients.
    const juce::SpinLock::ScopedLockType sl (lock);
    // Both paths share these feedback coefficients; the leading 1 is left out, so a[0] belongs to
    // y1.
    a = { 4.0 * (wc4 + s1 - k4 - s2) / norm, (6.0 * wc4 - 8.0 * wc2 * k2 + 6.0 * k4) / norm,
          4.0 * (wc4 - s1 + s2 - k4) / norm, (k4 - 2.0 * s1 + wc4 - 2.0 * s2 + 4.0 * wc2 * k2) / norm };
    // The 1, 4, 6, 4, 1 pattern passes a constant input at a gain of 1. With alternating signs in
    // hpB it sums to 0 and blocks it.
    lpB = { wc4 / norm, 4.0 * wc4 / norm, 6.0 * wc4 / norm, 4.0 * wc4 / norm, wc4 / norm };
    hpB = { k4 / norm, -4.0 * k4 / norm, 6.0 * k4 / norm, -4.0 * k4 / norm, k4 / norm };
}

double LinkwitzRiley::run (History& h, const double* b, const double* a, double x) noexcept
{
    const auto y = b[0] * x + b[1] * h.x1 + b[2] * h.x2 + b[3] * h.x3 + b[4] * h.x4 - a[0] * h.y1 - a[1] * h.y2
                   - a[2] * h.y3 - a[3] * h.y4;
    // The oldest value moves first; in the opposite order x1 would be copied into every slot.
    h.x4 = h.x3;
    h.x3 = h.x2;
    h.x2 = h.x1;
    h.x1 = x;
    h.y4 = h.y3;
    h.y3 = h.y2;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

float LinkwitzRiley::processSample (float x, int c) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Both paths run in every mode, so their histories stay current and a mode change picks up a
    // path that has followed the signal.
    const auto lp = run (lowHistories[(size_t) c], lpB.data(), a.data(), x);
    const auto hp = run (highHistories[(size_t) c], hpB.data(), a.data(), x);

    switch (mode)
    {
        case LP: return (float) lp;
        case HP: return (float) hp;
        case AP: return (float) (lp + hp);
        // An unknown mode gives silence here, where the one-pole and state-variable kinds pass the
        // input.
        default: return 0.0f;
    }
}

// ------------------------------------------------------------------------------ state-variable EQ

const juce::Identifier& StateVariableEqSubType::getId() { return FilterKindKeys::svf_eq; }

void StateVariableEqSubType::reset (int numChannels) noexcept
{
    clearFirst (channels, numChannels);
    // The next updateCoefficients jumps to its result instead of gliding from the old response.
    snapToTarget = true;
}

void StateVariableEqSubType::updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto gainDb = gain > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (gain)) : -100.0;
    // A is the square root of the linear gain, so A * A below is the gain itself: a gain of 4 is
    // about 12 dB and gives A = 2.
    A = std::pow (10.0, gainDb / 40.0);
    sqrtA = std::sqrt (A);

    auto g = std::tan (pi * frequency / sampleRate);
    auto k = 1.0 / q;

    switch (mode)
    {
        case LowPass:
            target.m0 = 0.0;
            target.m1 = 0.0;
            target.m2 = 1.0;
            break;
        case HighPass:
            target.m0 = 1.0;
            target.m1 = -k;
            target.m2 = -1.0;
            break;
        // At DC the output is m0 + m2 = A * A, and far above the corner it is m0 = 1. A gain of 4
        // gives weights 1 and 3, so lows come out four times as strong.
        case LowShelf:
            target.m0 = 1.0;
            target.m1 = k * (A - 1.0);
            target.m2 = A * A - 1.0;
            g /= sqrtA;
            break;
        // The mirror case: m0 + m2 = 1 leaves lows alone, and m0 = A * A lifts the highs.
        case HighShelf:
            target.m0 = A * A;
            target.m1 = k * (1.0 - A) * A;
            target.m2 = 1.0 - A * A;
            g *= sqrtA;
            break;
        case Peak:
            // At the centre the band signal is 1 / k times the input, so m1 adds A * A - 1 there.
            // With q = 1 and a gain of 4, k = 0.5 and m1 = 1.5, which makes 1 + 1.5 / 0.5 = 4.
            k = 1.0 / (q * A);
            target.m0 = 1.0;
            target.m1 = k * (A * A - 1.0);
            target.m2 = 0.0;
            break;
        // An unknown mode keeps the earlier output weights, while the frequency terms below still
        // follow.
        default: break;
    }

    // These come after the switch because the shelves alter g and the peak alters k.
    target.a1 = 1.0 / (1.0 + g * (g + k));
    target.a2 = g * target.a1;
    target.a3 = g * target.a2;

    // A prepared filter starts on its response; later changes glide.
    if (snapToTarget)
        smoothed = target;

    snapToTarget = false;
}

void StateVariableEqSubType::smooth (Coefficients& s, const Coefficients& t) noexcept
{
    // Each sample closes 1 % of the gap: about 37 % is left after 100 samples and under 1 % after
    // 480, which is 10 ms at 48000 Hz.
    constexpr double keep = 0.99;
    constexpr double take = 1.0 - keep;

    s.m0 = keep * s.m0 + take * t.m0;
    s.m1 = keep * s.m1 + take * t.m1;
    s.m2 = keep * s.m2 + take * t.m2;
    s.a1 = keep * s.a1 + take * t.a1;
    s.a2 = keep * s.a2 + take * t.a2;
    s.a3 = keep * s.a3 + take * t.a3;
}

float StateVariableEqSubType::processSample (float x, Channel& ch, const Coefficients& s) noexcept
{
    const double u0 = x;
    const double u3 = u0 - ch.ic2;
    // u1 is the band-pass and u2 the low-pass signal. Both read the old ic1 and ic2, so the states
    // are updated only after both are known.
    const double u1 = s.a1 * ch.ic1 + s.a2 * u3;
    const double u2 = ch.ic2 + s.a2 * ch.ic1 + s.a3 * u3;
    ch.ic1 = 2.0 * u1 - ch.ic1;
    ch.ic2 = 2.0 * u2 - ch.ic2;
    return (float) (s.m0 * u0 + s.m1 * u1 + s.m2 * u2);
}

void StateVariableEqSubType::processFrame (float* frame, int numChannels) noexcept
{
    // The glide moves once per frame, before any channel is filtered, so all channels share the
    // same coefficients and the block path can match it.
    smooth (smoothed, target);

    for (int c = 0; c < numChannels; ++c)
        frame[c] = processSample (frame[c], channels[(size_t) c], smoothed);
}

namespace
{
// Both channels of a stereo block run in the two lanes of one register: each lane takes
// StateVariableEqSubType::processSample()'s operations in its order, so every sample comes out as
// the scalar loop makes it, in about two thirds of the time.
//
// The lanes carry 2 u1 and 2 u2 instead of u1 and u2, with the coefficients that make them doubled
// and those that read them halved. Doubling is exact and commutes with rounding, so each value is
// the scalar loop's, but the state's update loses a step from the chain every sample waits on.
template <typename Channel, typename Coefficients>
void processHeldStereo (float* left, float* right, int numSamples, Channel& l, Channel& r, const Coefficients& s) noexcept
{
    using Pair = double __attribute__ ((vector_size (2 * sizeof (double))));
    Pair ic1 { l.ic1, r.ic1 }, ic2 { l.ic2, r.ic2 };
    // m0 is left as it is, because it weights the input, which is not doubled.
    const double a1 = 2.0 * s.a1, a2 = 2.0 * s.a2, a3 = 2.0 * s.a3;
    const double m1 = 0.5 * s.m1, m2 = 0.5 * s.m2;

    for (int i = 0; i < numSamples; ++i)
    {
        const Pair u0 { (double) left[i], (double) right[i] };
        const Pair u3 = u0 - ic2;
        const Pair twiceU1 = a1 * ic1 + a2 * u3;
        const Pair twiceU2 = (ic2 + ic2) + a2 * ic1 + a3 * u3;
        ic1 = twiceU1 - ic1;
        ic2 = twiceU2 - ic2;
        const Pair y = s.m0 * u0 + m1 * twiceU1 + m2 * twiceU2;
        left[i] = (float) y[0];
        right[i] = (float) y[1];
    }

    l.ic1 = ic1[0];
    l.ic2 = ic2[0];
    r.ic1 = ic1[1];
    r.ic2 = ic2[1];
}
} // namespace

template <int FixedNumChannels>
void StateVariableEqSubType::processBlock (const std::array<float*, filterKindChannels>& data, int numSamples,
                                           int numChannels) noexcept
{
    // With a fixed count the loop bounds are known at compile time and numChannels goes unused.
    const int n = FixedNumChannels > 0 ? FixedNumChannels : numChannels;
    constexpr size_t capacity = FixedNumChannels > 0 ? (size_t) FixedNumChannels : (size_t) filterKindChannels;
    std::array<Channel, capacity> local;
    std::copy (channels.begin(), channels.begin() + n, local.begin());
    auto s = smoothed;
    const auto t = target;

    // Once a step of the glide leaves the coefficients as they are, every later step does too:
    // the block runs on them as they stand, sample for sample the same.
    auto next = s;
    // The trial step works on a copy, so the glide itself has not moved yet.
    smooth (next, t);

    // Equality means the glide stands still, not that it has reached the target: rounding may stop
    // it slightly short.
    if (next == s)
    {
        if constexpr (FixedNumChannels == 2)
            processHeldStereo (data[0], data[1], numSamples, local[0], local[1], s);
        else
            for (int i = 0; i < numSamples; ++i)
                for (int c = 0; c < n; ++c)
                    data[(size_t) c][i] = processSample (data[(size_t) c][i], local[(size_t) c], s);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The coefficients step once per sample and before the channels, in the same order as
            // processFrame.
            smooth (s, t);

            for (int c = 0; c < n; ++c)
                data[(size_t) c][i] = processSample (data[(size_t) c][i], local[(size_t) c], s);
        }
    }

    // Only the channels that ran are written back; the others keep their state.
    std::copy (local.begin(), local.begin() + n, channels.begin());
    smoothed = s;
}

void StateVariableEqSubType::processSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                             int numChannels) noexcept
{
    const auto data = channelPointers (buffer, startSample, numChannels);

    // Mono and stereo get their own compiled loops; other counts, up to 16, share the run-time
    // version.
    if (numChannels == 2)
        processBlock<2> (data, numSamples, numChannels);
    else if (numChannels == 1)
        processBlock<1> (data, numSamples, numChannels);
    else
        processBlock<0> (data, numSamples, numChannels);
}
} // namespace norvo
