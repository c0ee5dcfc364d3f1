/*
 * Checks the multi-channel filter by rendering known signals and comparing the result with
 * formulas worked out separately from the filter code. For the response tests, a settings record
 * is applied to a new filter, a sine is rendered by block or frame by frame, and the measured
 * amplitude is held against a closed-form magnitude. A second group of tests covers clamping,
 * modulation, smoothing, channel changes and reset, where getLastFrequency exposes how far a ramp
 * has come. The remaining tests run extreme settings and non-finite input through nine filter
 * kinds and count allocations while rendering. Each test builds its own filters, so no state
 * passes between tests.
 */
#include "engine/dsp/filters/FilterSubTypes.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <limits>

using namespace norvo;

namespace
{
// The closed forms and the filters must agree on this rate. The two tests that stress extreme
// settings and non-finite input set other rates themselves and do not use the response formulas.
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;
using Complex = std::complex<double>;

// Filled by position throughout the tests as { mode, frequency, q, gain }, so reordering the
// fields would silently change the meaning of the case tables. Gain is linear, with 1.0 meaning no
// change.
struct Settings
{
    int mode = 0;
    double frequency = 1000.0;
    double q = 1.0;
    double gain = 1.0;
};

// Applies a full set of values before anything is processed. Until the first processing the
// setters jump instead of ramping, so a filter prepared here starts right at its target values.
template <class Kind>
void prepare (MultiChannelFilter<Kind>& filter, const Settings& s, int channels = 1)
{
    filter.setNumChannels (channels);
    filter.setSampleRate (rate);
    filter.setType (s.mode);
    filter.setFrequency (s.frequency);
    filter.setQ (s.q);
    filter.setGain (s.gain);
}

// Steady-state gain of a sine at f, measured over a whole number of periods after the filter settled.
template <class Kind>
double sineGain (const Settings& s, double f, bool framePath = false)
{
    MultiChannelFilter<Kind> filter;
    prepare (filter, s);

    // Half a second to settle, then a tenth of a second to measure. A window of 4800 samples holds
    // whole periods only for multiples of 10 Hz: 250 Hz gives 25 periods. Other frequencies would
    // leak into the sums below.
    constexpr int settle = 24000, window = 4800;
    juce::AudioBuffer<float> buffer (1, settle + window);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, (float) std::sin (2.0 * pi * f * i / rate));

    // Both entry points must give the same response, so the caller chooses between single frames
    // and one block covering the whole buffer. Either way the buffer is filtered in place.
    if (framePath)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            filter.processFrame (buffer.getWritePointer (0, i), 1);
    }
    else
    {
        FilterRenderData data (buffer);
        filter.render (data);
    }

    // Correlating with a sine and a cosine makes the result independent of the filter's phase
    // shift. For an output G sin(wt + p) the sums are G cos(p) and G sin(p), each times window /
    // 2, so 2 * hypot / window returns G.
    double a = 0.0, b = 0.0;

    for (int i = settle; i < settle + window; ++i)
    {
        a += buffer.getSample (0, i) * std::sin (2.0 * pi * f * i / rate);
        b += buffer.getSample (0, i) * std::cos (2.0 * pi * f * i / rate);
    }

    return 2.0 * std::hypot (a, b) / window;
}

// One sample of delay at frequency f, as a point on the unit circle. At 0 Hz it is 1, and at 24000
// Hz it is -1.
Complex zInverse (double f) { return std::polar (1.0, -2.0 * pi * f / rate); }

// The analog prototype variable of the trapezoidal filters, warped by the bilinear transform.
Complex warped (double f, double fc) { return Complex (0.0, std::tan (pi * f / rate) / std::tan (pi * fc / rate)); }

// Takes the coefficients from JUCE's own designs, so this checks how the filter runs and picks
// them rather than the design formulas. Modes 0 and 1 leave out s.q on purpose: those filters
// ignore Q, which a later test asserts as well.
double biquadResponse (const Settings& s, double f)
{
    juce::IIRCoefficients c;

    switch (s.mode)
    {
        case 0: c = juce::IIRCoefficients::makeLowPass (rate, s.frequency); break;
        case 1: c = juce::IIRCoefficients::makeHighPass (rate, s.frequency); break;
        case 2: c = juce::IIRCoefficients::makeLowShelf (rate, s.frequency, s.q, s.gain); break;
        case 3: c = juce::IIRCoefficients::makeHighShelf (rate, s.frequency, s.q, s.gain); break;
        case 4: c = juce::IIRCoefficients::makePeakFilter (rate, s.frequency, s.q, s.gain); break;
        default: c = juce::IIRCoefficients::makeLowPass (rate, s.frequency, s.q); break;
    }

    const auto z = zInverse (f);
    // JUCE stores five values because the leading denominator coefficient is already divided out.
    // That is why the denominator below starts with a plain 1.0 and uses only k[3] and k[4].
    double k[5];

    for (int i = 0; i < 5; ++i)
        k[i] = c.coefficients[i];

    return std::abs ((k[0] + k[1] * z + k[2] * z * z) / (1.0 + k[3] * z + k[4] * z * z));
}

// Mode 4 is an all-pass, so its magnitude is 1 at any frequency. It must return early because the
// table below has entries only for modes 0 to 3.
double svfResponse (const Settings& s, double f)
{
    if (s.mode == 4)
        return 1.0;

    // Higher q lowers the damping: q = 3 gives R = 0.703. At the cutoff S is j, so D becomes j * R
    // and the low pass peaks at 1 / 0.703, about 1.42, while the notch output S * S + 1 becomes
    // zero.
    const auto R = 1.0 - 0.99 * 0.1 * s.q;
    const auto S = warped (f, s.frequency);
    const auto D = S * S + R * S + 1.0;
    const Complex out[] = { 1.0 / D, S * S / D, S / D, (S * S + 1.0) / D };
    return std::abs (out[s.mode]);
}

double svfEqResponse (const Settings& s, double f)
{
    // A is the square root of the linear gain, written by way of decibels: a gain of 4 is about
    // 12.04 dB and gives A = 2. The shelves and the peak reach the full gain through A * A.
    const auto A = std::pow (10.0, 20.0 * std::log10 (s.gain) / 40.0);
    // Only the peak divides its damping by A as well. At the centre S is j and band equals 1 / k,
    // so the peak output becomes 1 + (A * A - 1) = A * A, the requested gain, whatever q is.
    const auto k = s.mode == 4 ? 1.0 / (s.q * A) : 1.0 / s.q;
    // The shelves move their corner by the square root of A, in opposite directions for low and
    // high. With a gain of 4 the low shelf divides S by 0.707, and the high shelf with the same
    // gain would divide it by 1.414.
    const auto gScale = s.mode == 2 ? 1.0 / std::sqrt (A) : (s.mode == 3 ? std::sqrt (A) : 1.0);
    const auto S = warped (f, s.frequency) / gScale;
    const auto D = S * S + k * S + 1.0;
    const auto low = 1.0 / D, band = S / D, high = S * S / D;
    const Complex out[] = { low, high, high + A * k * band + A * A * low, A * A * high + A * k * band + low,
                            1.0 + k * (A * A - 1.0) * band };
    return std::abs (out[s.mode]);
}

// At the crossover w4 is 1, so the low and high outputs are each 0.5, or about -6 dB. Both outputs
// are in phase with each other, so their sum keeps magnitude 1 at all frequencies, which is the
// expected value for mode 2.
double linkwitzRileyResponse (const Settings& s, double f)
{
    const auto w4 = std::pow (std::abs (warped (f, s.frequency)), 4.0);
    const double out[] = { 1.0 / (1.0 + w4), w4 / (1.0 + w4), 1.0 };
    return out[s.mode];
}

// The high pass is the input minus the low pass, so the two outputs add up to the input. At 500 Hz
// x is about 0.937. At 0 Hz the low pass is exactly 1 and the high pass 0.
double onePoleResponse (const Settings& s, double f)
{
    const auto x = std::exp (-2.0 * pi * s.frequency / rate);
    const auto lp = (1.0 - x) / (1.0 - x * zInverse (f));
    return std::abs (s.mode == 0 ? lp : 1.0 - lp);
}

double ladderResponse (const Settings& s, double f)
{
    // The stage coefficient is held at 0.8 at most, which is reached at roughly 6.1 kHz for this
    // rate. At 1000 Hz it is about 0.131, well inside the range.
    const auto g = juce::jlimit (0.0, 0.8, s.frequency * 2.0 * pi / rate);
    const auto res = juce::jlimit (0.3, 4.0, 0.5 * s.q);
    const auto z = zInverse (f);
    const auto stage4 = std::pow (g / (1.0 - (1.0 - g) * z), 4.0);
    // The fourth stage is fed back one sample late, hence the extra z in the denominator. With q =
    // 4 res is 2, and because each stage passes 0 Hz at unit gain the level there is 2 / (1 + 2).
    return std::abs (2.0 * stage4 / (1.0 + res * z * stage4));
}

double allpassResponse (const Settings& s, double f)
{
    // The corner is taken as a fraction of half the rate: 2000 Hz gives d = 0.0833 and a = 0.846.
    // Each of the six sections has magnitude 1, so notches and peaks come only from adding the
    // chain to the dry input.
    const auto d = s.frequency / (rate * 0.5);
    const auto a = (1.0 - d) / (1.0 + d);
    // Maps q = 0.3 to no feedback and q = 9.9 to 0.99. For q = 5 it is about 0.485.
    const auto fb = (s.q - 0.3) * 0.99 / 9.6;
    const auto z = zInverse (f);
    const auto chain = std::pow ((z - a) / (1.0 - a * z), 6.0);
    return std::abs (1.0 + chain / (1.0 - fb * z * chain));
}

// Hides the filter kind behind two functions, so one table can hold kinds that are different
// template types. Measured and expected values get the same settings and the same frequency.
struct ResponseCase
{
    const char* name;
    std::function<double (const Settings&, double, bool)> measure;
    std::function<double (const Settings&, double)> expected;
    Settings settings;
};

// Wraps sineGain for one kind. The last argument stays open so that the test can run the same case
// through the frame path and the block path.
template <class Kind>
std::function<double (const Settings&, double, bool)> measure()
{
    return [] (const Settings& s, double f, bool frame) { return sineGain<Kind> (s, f, frame); };
}
} // namespace

// Tests each case at five frequencies around its own cutoff, on both sides and at the cutoff
// itself, to catch errors in slope and resonance as well as in level.
TEST (FilterEngine, SineGainsMatchClosedForms)
{
    const ResponseCase cases[] = {
        { "biquad low pass", measure<StaticBiquadSubType>(), biquadResponse, { 0, 1000.0, 1.0, 1.0 } },
        { "biquad high pass", measure<StaticBiquadSubType>(), biquadResponse, { 1, 2000.0, 1.0, 1.0 } },
        { "biquad low shelf", measure<StaticBiquadSubType>(), biquadResponse, { 2, 500.0, 1.0, 2.0 } },
        { "biquad high shelf", measure<StaticBiquadSubType>(), biquadResponse, { 3, 3000.0, 0.7, 0.5 } },
        { "biquad peak", measure<StaticBiquadSubType>(), biquadResponse, { 4, 1000.0, 2.0, 4.0 } },
        { "biquad reso low", measure<StaticBiquadSubType>(), biquadResponse, { 5, 1000.0, 5.0, 1.0 } },
        { "svf low pass", measure<StateVariableFilterSubType>(), svfResponse, { 0, 1000.0, 3.0, 1.0 } },
        { "svf high pass", measure<StateVariableFilterSubType>(), svfResponse, { 1, 1000.0, 3.0, 1.0 } },
        { "svf band pass", measure<StateVariableFilterSubType>(), svfResponse, { 2, 2000.0, 1.0, 1.0 } },
        { "svf notch", measure<StateVariableFilterSubType>(), svfResponse, { 3, 1000.0, 3.0, 1.0 } },
        { "svf all pass", measure<StateVariableFilterSubType>(), svfResponse, { 4, 1000.0, 2.0, 1.0 } },
        { "svf_eq low pass", measure<StateVariableEqSubType>(), svfEqResponse, { 0, 1000.0, 2.0, 1.0 } },
        { "svf_eq high pass", measure<StateVariableEqSubType>(), svfEqResponse, { 1, 1000.0, 0.7, 1.0 } },
        { "svf_eq low shelf", measure<StateVariableEqSubType>(), svfEqResponse, { 2, 500.0, 1.0, 4.0 } },
        { "svf_eq high shelf", measure<StateVariableEqSubType>(), svfEqResponse, { 3, 3000.0, 1.0, 0.25 } },
        { "svf_eq peak", measure<StateVariableEqSubType>(), svfEqResponse, { 4, 1000.0, 2.0, 3.0 } },
        { "LR4 low pass", measure<LinkwitzRiley>(), linkwitzRileyResponse, { 0, 1000.0, 1.0, 1.0 } },
        { "LR4 high pass", measure<LinkwitzRiley>(), linkwitzRileyResponse, { 1, 1000.0, 1.0, 1.0 } },
        { "LR4 sum", measure<LinkwitzRiley>(), linkwitzRileyResponse, { 2, 1000.0, 1.0, 1.0 } },
        { "one pole low pass", measure<SimpleOnePoleSubType>(), onePoleResponse, { 0, 500.0, 1.0, 1.0 } },
        { "one pole high pass", measure<SimpleOnePoleSubType>(), onePoleResponse, { 1, 500.0, 1.0, 1.0 } },
        { "ladder", measure<LadderSubType>(), ladderResponse, { 0, 1000.0, 4.0, 1.0 } },
        { "phase all pass", measure<PhaseAllpassSubType>(), allpassResponse, { 0, 2000.0, 5.0, 1.0 } },
    };

    for (const auto& c : cases)
        for (const auto factor : { 0.1, 0.5, 1.0, 2.0, 8.0 })
        {
            // Rounding to 10 Hz removes floating-point residue from the product and keeps whole
            // periods in the measuring window of sineGain.
            const auto f = std::round (c.settings.frequency * factor / 10.0) * 10.0;

            // The 3000 Hz cases times 8 land on 24000 Hz, exactly half the rate, where each sample
            // of the sine is zero and nothing could be measured.
            if (f >= 20000.0)
                continue;

            const auto expected = c.expected (c.settings, f);

            for (const auto frame : { false, true })
            {
                SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (f) + (frame ? " (frames)" : " (block)"));
                // An absolute part covers gains close to zero and a relative part covers large
                // ones. An expected gain of 4 allows an error of 0.01.
                EXPECT_NEAR (c.measure (c.settings, f, frame), expected, 2.0e-3 + 2.0e-3 * expected);
            }
        }
}

TEST (FilterEngine, EqPeakOfSixDecibelsDoublesTheAmplitude)
{
    // Six decibels as a linear gain is 10^(6 / 20), about 1.995. At the centre frequency the peak
    // filter returns just that value, so the expectation is slightly below 2.
    const Settings peak { StateVariableEqSubType::Peak, 1000.0, 1.0, std::pow (10.0, 6.0 / 20.0) };
    EXPECT_NEAR (sineGain<StateVariableEqSubType> (peak, 1000.0), 1.995, 2.0e-3);
}

TEST (FilterEngine, MoogModesTapEarlierStagesAtTheSameLevel)
{
    double previous = 0.0;

    // The order matters: each mode's tone level must exceed that of the mode before it. Going from
    // 2 down to 0 moves to taps with fewer poles.
    for (const auto mode : { 2, 1, 0 })
    {
        const Settings s { mode, 500.0, 2.0, 1.0 };
        MultiChannelFilter<MoogFilterSubType> filter;
        prepare (filter, s);
        // One second of a constant lets the loop settle fully, so the last sample can be read as
        // the gain at 0 Hz.
        juce::AudioBuffer<float> dc (1, 48000);

        for (int i = 0; i < dc.getNumSamples(); ++i)
            dc.setSample (0, i, 0.25f);

        FilterRenderData data (dc);
        filter.render (data);

        // With these numbers fc is about 0.0242 and feedback about 0.9999, so the expected level
        // is very nearly the input's 0.25. It does not depend on mode, since each stage passes a
        // constant unchanged.
        const auto fc = 1.16 * 500.0 / (rate * 0.5);
        const auto feedback = (1.0 - 0.15 * fc * fc) * 1.0;
        SCOPED_TRACE (mode);
        EXPECT_NEAR (dc.getSample (0, 47999), 0.25 * 2.0 / (1.0 + feedback), 1.0e-3);

        // Fewer poles pass more of a tone well above the cutoff.
        const auto high = sineGain<MoogFilterSubType> (s, 4000.0);
        // On the first pass previous is 0, so the tone only has to be audible at all. After that
        // each mode must pass at least half as much again as the last.
        EXPECT_GT (high, previous * 1.5);
        previous = high;
    }
}

// Mode numbers past a kind's own range have a defined result that differs by kind: the one pole
// and the state-variable filter pass the input, while the Linkwitz-Riley outputs silence. The
// other rows are settings that should leave the tone alone.
TEST (FilterEngine, PassThroughAndSilenceModes)
{
    struct Case
    {
        const char* name;
        std::function<double (const Settings&, double, bool)> measure;
        Settings settings;
        double expected;
    };

    const Case cases[] = {
        { "one pole unknown mode", measure<SimpleOnePoleSubType>(), { 2, 500.0, 1.0, 1.0 }, 1.0 },
        { "svf unknown mode", measure<StateVariableFilterSubType>(), { 5, 500.0, 1.0, 1.0 }, 1.0 },
        { "LR unknown mode", measure<LinkwitzRiley>(), { 3, 500.0, 1.0, 1.0 }, 0.0 },
        { "ring mod dry", measure<RingmodFilterSubType>(), { 0, 300.0, 0.3, 1.0 }, 1.0 },
        { "biquad shelf at unit gain", measure<StaticBiquadSubType>(), { 2, 300.0, 1.0, 1.0 }, 1.0 },
        { "biquad peak at unit gain", measure<StaticBiquadSubType>(), { 4, 300.0, 1.0, 1.0 }, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (c.measure (c.settings, 1000.0, false), c.expected, 1.0e-3);
    }
}

// At the lowest q the ring modulator is dry, as the test above shows, and at 9.999 only the
// product is left. A constant input of 0.5 makes the output the carrier itself, which must start
// at phase zero on the first sample.
TEST (FilterEngine, RingModulatorAtFullMixMultipliesWithTheSine)
{
    MultiChannelFilter<RingmodFilterSubType> filter;
    prepare (filter, { 0, 100.0, 9.999, 1.0 });
    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();

    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f);

    FilterRenderData data (buffer);
    filter.render (data);

    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.5 * std::sin (2.0 * pi * 100.0 * i / rate), 1.0e-5) << i;
}

// Shows the limits from the outside: 5 Hz becomes 20, a q of 12 becomes 9.999, and a gain of 25
// becomes 18.
TEST (FilterEngine, ClampsAndRefusesNonFiniteValues)
{
    MultiChannelFilter<StaticBiquadSubType> filter;
    filter.setFrequency (5.0);
    filter.setQ (12.0);
    filter.setGain (25.0);
    EXPECT_EQ (filter.getFrequency(), 20.0);
    EXPECT_EQ (filter.getQ(), 9.999);
    EXPECT_EQ (filter.getGain(), 18.0);

    // A NaN cannot be clamped by comparison, and an infinity would clamp to a limit. Both are
    // ignored instead, so the getters still return the values from before the loop, and the
    // smoothing time keeps its initial 0.03 s.
    for (const auto bad : { std::nan (""), std::numeric_limits<double>::infinity() })
    {
        filter.setFrequency (bad);
        filter.setQ (bad);
        filter.setGain (bad);
        filter.setSmoothingTime (bad);
    }

    EXPECT_EQ (filter.getFrequency(), 20.0);
    EXPECT_EQ (filter.getQ(), 9.999);
    EXPECT_EQ (filter.getGain(), 18.0);
    EXPECT_EQ (filter.getSmoothingTime(), 0.03);

    filter.setNumChannels (40);
    EXPECT_EQ (filter.getNumChannels(), 16);
}

TEST (FilterEngine, RenderModulationMapsTheNormalisedRange)
{
    struct Case
    {
        double factor, delta, expected;
    };

    // The factor scales the normalised frequency and the delta is added to it, over a linear range
    // of 20 to 20000 Hz. 1000 Hz is 980 / 19980; adding 0.5 raises it by 9990 Hz to 10990. A
    // factor of 0 leaves the lower end, 20 Hz.
    for (const auto& c : { Case { 1.0, 0.0, 1000.0 }, Case { 1.0, 0.5, 10990.0 }, Case { 0.0, 0.0, 20.0 } })
    {
        MultiChannelFilter<StaticBiquadSubType> filter;
        prepare (filter, { 0, 1000.0, 1.0, 1.0 }, 2);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        FilterRenderData data (buffer);
        data.frequencyModulation = c.factor;
        data.bipolarFrequencyDelta = c.delta;
        filter.render (data);
        EXPECT_NEAR (filter.getLastFrequency(), c.expected, 1.0e-9);
    }
}

namespace
{
// Calls check (filter, name) with a new filter of every kind.
template <typename Check>
void forEveryKind (Check&& check)
{
    // New objects on each call, so one mode or gain cannot leave state behind for the next. The
    // callback needs an auto parameter, because each filter is a different type. A new filter kind
    // has to be added both here and in the calls below to be covered.
    MultiChannelFilter<StaticBiquadSubType> biquad;
    MultiChannelFilter<StateVariableFilterSubType> svf;
    MultiChannelFilter<StateVariableEqSubType> eq;
    MultiChannelFilter<LinkwitzRiley> lr;
    MultiChannelFilter<MoogFilterSubType> moog;
    MultiChannelFilter<LadderSubType> ladder;
    MultiChannelFilter<SimpleOnePoleSubType> onePole;
    MultiChannelFilter<PhaseAllpassSubType> allpass;
    MultiChannelFilter<RingmodFilterSubType> ring;
    check (biquad, "biquad");
    check (svf, "state variable");
    check (eq, "state variable eq");
    check (lr, "linkwitz-riley");
    check (moog, "moog");
    check (ladder, "ladder");
    check (onePole, "one pole");
    check (allpass, "all-pass");
    check (ring, "ring modulator");
}
} // namespace

// Gains of 0 (stored -100 dB) and cutoffs above half the rate must not blow up any kind.
TEST (FilterEngine, ExtremeSettingsStayFinite)
{
    // The cutoff of 20000 Hz lies above 16000 Hz, half of this rate, where an unlimited
    // tangent-based coefficient would turn negative. The highest q is combined with it.
    auto run = [] (auto& filter, int mode, double gain) {
        filter.setNumChannels (2);
        filter.setSampleRate (32000.0);
        filter.setType (mode);
        filter.setFrequency (20000.0);
        filter.setQ (9.999);
        filter.setGain (gain);
        juce::AudioBuffer<float> buffer (2, 4096);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) std::sin (0.3 * i + c));

        FilterRenderData data (buffer);
        filter.render (data);

        // Finite is not enough: an unstable filter may still hold finite values after 4096
        // samples, so anything beyond 1.0e4 from an input of amplitude 1 also counts as a failure.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 1.0e4f)
                    return false;

        return true;
    };

    // Six modes are run on each kind, including kinds with fewer, so the handling of unknown modes
    // is covered here too.
    for (const auto gain : { 0.0, -1.0, 1.0 })
        for (int mode = 0; mode < 6; ++mode)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " gain " + std::to_string (gain));
            forEveryKind ([&] (auto& filter, const char* kind) { EXPECT_TRUE (run (filter, mode, gain)) << kind; });
        }
}

// A NaN or an infinity in the input may spoil the block it is in, never the blocks after it.
TEST (FilterEngine, NonFiniteInputLeavesNoKindNonFiniteForGood)
{
    auto run = [] (auto& filter, int mode, bool framePath) {
        filter.setNumChannels (2);
        filter.setSampleRate (44100.0);
        filter.setType (mode);
        filter.setFrequency (1000.0);
        filter.setQ (2.0);
        filter.setGain (2.0);
        juce::AudioBuffer<float> buffer (2, 512);
        bool lastBlockFinite = true;

        for (int block = 0; block < 3; ++block)
        {
            // The phase carries on from block to block, and the channels are one radian apart, so
            // they hold different signals.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * (block * 512 + i) + c));

            if (block == 0)
            {
                // Each channel gets one kind of bad value, so the state of both channels is hit in
                // the same run.
                buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
                buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
            }

            if (framePath)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    // A frame holds one sample of each channel side by side, while the buffer
                    // keeps channels apart. Samples are therefore gathered, filtered in place and
                    // written back.
                    float frame[2] = { buffer.getSample (0, i), buffer.getSample (1, i) };
                    filter.processFrame (frame, 2);
                    buffer.setSample (0, i, frame[0]);
                    buffer.setSample (1, i, frame[1]);
                }
            }
            else
            {
                FilterRenderData data (buffer);
                filter.render (data);
            }

            // Starts over with each block, so the spoiled first block does not count against the
            // filter. The value returned is that of the third block.
            lastBlockFinite = true;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    lastBlockFinite = lastBlockFinite && std::isfinite (buffer.getSample (c, i));
        }

        return lastBlockFinite;
    };

    for (const bool framePath : { false, true })
        for (int mode = 0; mode < 6; ++mode)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + (framePath ? " frames" : " blocks"));
            forEveryKind ([&] (auto& filter, const char* kind) { EXPECT_TRUE (run (filter, mode, framePath)) << kind; });
        }
}

TEST (FilterEngine, GainZeroIsMinusOneHundredDecibels)
{
    // A linear gain of 0 has no finite decibel value, so it is treated as -100 dB, the same as
    // 10^(-100 / 20) = 1.0e-5. The two peaks must therefore measure alike.
    const Settings cut { StaticBiquadSubType::Peak, 1000.0, 1.0, 0.0 };
    const Settings floor { StaticBiquadSubType::Peak, 1000.0, 1.0, 1.0e-5 };
    EXPECT_NEAR (sineGain<StaticBiquadSubType> (cut, 1000.0), sineGain<StaticBiquadSubType> (floor, 1000.0), 1.0e-6);
    EXPECT_LT (sineGain<StateVariableEqSubType> ({ StateVariableEqSubType::Peak, 1000.0, 1.0, 0.0 }, 1000.0), 1.0e-3);
}

// A frequency jump ramps over the smoothing time in 64-sample updates, whatever the block size.
TEST (FilterEngine, RampTimeDoesNotDependOnTheBlockSize)
{
    auto renderWithBlocks = [] (int blockSize) {
        MultiChannelFilter<StaticBiquadSubType> filter;
        prepare (filter, { 0, 500.0, 1.0, 1.0 }, 2);
        juce::AudioBuffer<float> buffer (2, 4096);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) std::sin (0.05 * i));

        std::vector<double> lastFrequencies;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // The jump is made at sample 512, so the block size must divide 512 for this to be
            // met. Sizes 64 and 512 both do, at their ninth and second block.
            if (start == 512)
                filter.setFrequency (5000.0);

            FilterRenderData data (buffer, start, blockSize);
            filter.render (data);
            lastFrequencies.push_back (filter.getLastFrequency());
        }

        return std::make_pair (std::vector<float> (buffer.getReadPointer (1), buffer.getReadPointer (1) + 4096),
                               lastFrequencies);
    };

    const auto small = renderWithBlocks (64);
    const auto large = renderWithBlocks (512);
    // Exact equality is intended: updates fall on the same samples whatever the block size, so
    // both runs do identical arithmetic.
    EXPECT_EQ (small.first, large.first);

    // 0.03 s at 48 kHz is 22 updates of 64 samples: the target is reached 1408 samples after the jump.
    const int steps = (int) std::floor (0.03 * rate / 64.0);
    // Entry 8 is the first block after the jump, and each block of 64 holds one update. With 22
    // steps, entry 28 is still below the target and entry 29 is on it.
    EXPECT_LT (small.second[(size_t) (512 / 64 + steps - 2)], 5000.0);
    EXPECT_EQ (small.second[(size_t) (512 / 64 + steps - 1)], 5000.0);
}

TEST (FilterEngine, SettersJumpUntilTheFirstProcessingAndAfterReset)
{
    MultiChannelFilter<StaticBiquadSubType> filter;
    prepare (filter, { 0, 500.0, 1.0, 1.0 }, 1);
    // No sample has been processed yet, so this replaces the 500 Hz at once, and the first frame
    // already runs at 4000 Hz.
    filter.setFrequency (4000.0);
    float frame = 0.0f;
    filter.processFrame (&frame, 1);
    EXPECT_EQ (filter.getLastFrequency(), 4000.0);

    filter.setFrequency (8000.0);

    // Ramps advance once per 64 samples, so 64 more frames are sure to cross an update, yet far
    // too few to finish a ramp of 0.03 s.
    for (int i = 0; i < 64; ++i)
        filter.processFrame (&frame, 1);

    EXPECT_GT (filter.getLastFrequency(), 4000.0);
    EXPECT_LT (filter.getLastFrequency(), 8000.0);

    // A smoothing time of zero makes the next change take effect in a single frame, even though
    // the filter was in the middle of a ramp.
    filter.setSmoothingTime (0.0);
    filter.setFrequency (300.0);
    filter.processFrame (&frame, 1);
    EXPECT_EQ (filter.getLastFrequency(), 300.0);
}

TEST (FilterEngine, ChannelCountChangeClearsStateAndKeepsFiltering)
{
    MultiChannelFilter<StateVariableFilterSubType> filter;
    prepare (filter, { 0, 500.0, 1.0, 1.0 }, 2);
    juce::AudioBuffer<float> stereo (2, 512), mono (1, 512);

    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 2; ++c)
            stereo.setSample (c, i, 1.0f);

    FilterRenderData stereoData (stereo);
    filter.render (stereoData);

    mono.clear();
    // Rendering one channel through a filter prepared for two makes it adopt the new count.
    // Silence must come out as exact zeros, since leftover state would still ring.
    FilterRenderData monoData (mono);
    filter.render (monoData);
    EXPECT_EQ (filter.getNumChannels(), 1);
    EXPECT_EQ (mono.getMagnitude (0, 512), 0.0f); // no ringing from the stereo state

    juce::AudioBuffer<float> none (0, 128);
    FilterRenderData noneData (none);
    filter.render (noneData);
    EXPECT_EQ (filter.getNumChannels(), 0);
}

TEST (FilterEngine, AllPassResetClearsItsMemories)
{
    MultiChannelFilter<PhaseAllpassSubType> filter;
    prepare (filter, { 0, 1000.0, 5.0, 1.0 }, 1);
    juce::AudioBuffer<float> buffer (1, 256);

    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 1.0f);

    FilterRenderData data (buffer);
    filter.render (data);
    // The same render data is used again after the buffer is cleared, because it refers to the
    // buffer rather than holding its samples. With feedback at this q, any memory that survived
    // the reset would be heard.
    filter.reset();
    buffer.clear();
    filter.render (data);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

namespace
{
// A block of one channel holding a constant or a sine of the given frequency.
juce::AudioBuffer<float> signalBlock (int numSamples, float dc, double hz = 0.0, int offset = 0)
{
    juce::AudioBuffer<float> b (1, numSamples);

    // A positive frequency selects the sine and dc is then ignored. The offset shifts the phase,
    // so a later block can continue an earlier one.
    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, hz > 0.0 ? (float) std::sin (2.0 * pi * hz * (i + offset) / rate) : dc);

    return b;
}

// The buffer is taken by value, so the caller's signal stays unfiltered and can be used again. The
// filter is taken by reference and keeps its state for the next call.
template <class Kind>
juce::AudioBuffer<float> renderOnce (MultiChannelFilter<Kind>& filter, juce::AudioBuffer<float> b)
{
    FilterRenderData data (b);
    filter.render (data);
    return b;
}
} // namespace

TEST (FilterEngine, KindsAndTheEngineAtTheEdgesOfTheirSettings)
{
    // Each row is a named claim with a function that builds its own filters and returns whether
    // the claim holds, so a failure prints the claim.
    const struct
    {
        const char* name;
        std::function<bool()> holds;
    } cases[] = {
        { "one pole high pass settles to 0 at DC, low pass to the input",
          [] {
              MultiChannelFilter<SimpleOnePoleSubType> hp, lp;
              prepare (hp, { 1, 500.0, 1.0, 1.0 });
              prepare (lp, { 0, 500.0, 1.0, 1.0 });
              const auto h = renderOnce (hp, signalBlock (4800, 0.5f)), l = renderOnce (lp, signalBlock (4800, 0.5f));
              return std::abs (h.getSample (0, 4799)) < 1.0e-5f && std::abs (l.getSample (0, 4799) - 0.5f) < 1.0e-5f;
          } },
        { "biquad low pass ignores Q",
          [] {
              // Compared with == because an ignored Q leaves the coefficients, and so each output
              // sample, identical.
              return sineGain<StaticBiquadSubType> ({ 0, 1000.0, 0.5, 1.0 }, 1200.0)
                     == sineGain<StaticBiquadSubType> ({ 0, 1000.0, 8.0, 1.0 }, 1200.0);
          } },
        { "phase all pass at Q 0.3 starts at x (1 + a^6) and keeps silence silent",
          [] {
              MultiChannelFilter<PhaseAllpassSubType> f;
              prepare (f, { 0, 3000.0, 0.3, 1.0 });
              const auto silent = renderOnce (f, signalBlock (256, 0.0f));
              auto impulse = signalBlock (4, 0.0f);
              impulse.setSample (0, 0, 1.0f);
              // Without feedback, the first output of each section is -a times its input. Over six
              // sections the signs cancel, leaving a^6 plus the dry impulse: at 3000 Hz a is
              // 0.778, so the first sample is about 1.221.
              const auto out = renderOnce (f, impulse);
              const auto d = (float) (3000.0 / (rate * 0.5));
              const auto a = (1.0f - d) / (1.0f + d);
              return silent.getMagnitude (0, 256) == 0.0f && std::abs (out.getSample (0, 0) - (1.0f + std::pow (a, 6.0f))) < 1.0e-6f;
          } },
        { "the current mode again leaves the biquad ringing",
          [] {
              MultiChannelFilter<StaticBiquadSubType> f;
              prepare (f, { 5, 1000.0, 9.0, 1.0 });
              auto impulse = signalBlock (64, 0.0f);
              impulse.setSample (0, 0, 1.0f);
              renderOnce (f, impulse);
              // Choosing the mode already in use must not clear the state, so the impulse from the
              // first block is still heard in a silent second one.
              f.setType (5);
              return renderOnce (f, signalBlock (64, 0.0f)).getMagnitude (0, 64) > 0.01f;
          } },
        { "a block without channels still steps the smoothers",
          [] {
              MultiChannelFilter<StaticBiquadSubType> f;
              prepare (f, { 0, 1000.0, 1.0, 1.0 }, 0);
              juce::AudioBuffer<float> none (0, 64);
              FilterRenderData data (none);
              // The first render ends the phase in which setters jump. The second must then move
              // partway towards 5000 Hz, although there is no channel to filter.
              f.render (data);
              f.setFrequency (5000.0);
              f.render (data);
              return f.getLastFrequency() > 1000.0 && f.getLastFrequency() < 5000.0;
          } },
        { "the state-variable EQ glides into a new mode",
          [] {
              MultiChannelFilter<StateVariableEqSubType> f;
              prepare (f, { StateVariableEqSubType::LowPass, 500.0, 1.0, 1.0 });
              renderOnce (f, signalBlock (4800, 0.0f, 8000.0));
              f.setType (StateVariableEqSubType::HighPass);
              // The first 16 samples must still be quiet, as left by the low pass. The check for
              // full level begins after 2400 samples, or 0.05 s, by which time the 0.03 s glide is
              // over.
              const auto out = renderOnce (f, signalBlock (4800, 0.0f, 8000.0, 4800));
              // Sampled six times a period, the tone's peaks read 0.866.
              return out.getMagnitude (0, 0, 16) < 0.3f && out.getMagnitude (0, 2400, 2400) > 0.8f;
          } },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (c.holds()) << c.name;
}

TEST (FilterEngine, RenderingAllocatesNothing)
{
    MultiChannelFilter<StateVariableEqSubType> eq;
    MultiChannelFilter<StaticBiquadSubType> biquad;
    prepare (eq, { 4, 1000.0, 1.0, 2.0 }, 2);
    prepare (biquad, { 4, 1000.0, 1.0, 2.0 }, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    FilterRenderData data (buffer);

    // Setup and buffers stay outside the count. The frequency changes are inside, so the filters
    // must ramp and recompute their coefficients while allocations are being counted.
    EXPECT_EQ (test::countAllocations ([&] {
                   eq.setFrequency (3000.0);
                   biquad.setFrequency (3000.0);
                   eq.render (data);
                   biquad.render (data);
               }),
               0);
}
