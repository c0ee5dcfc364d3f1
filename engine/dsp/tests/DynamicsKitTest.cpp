#include "engine/dsp/SimpleDynamics.h"
#include "engine/dsp/tests/DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace norvo
{
TEST (DynamicsKitTest, EnvelopeCoefficientFollowsTimeAndRate)
{
    dsp::EnvelopeDetector e (10.0, 48000.0);
    EXPECT_DOUBLE_EQ (e.getCoefficient(), std::exp (-1000.0 / (10.0 * 48000.0)));
    e.setSampleRate (44100.0);
    EXPECT_DOUBLE_EQ (e.getCoefficient(), std::exp (-1000.0 / (10.0 * 44100.0)));
    e.setTime (100.0);
    EXPECT_DOUBLE_EQ (e.getCoefficient(), std::exp (-1000.0 / (100.0 * 44100.0)));
}

TEST (DynamicsKitTest, GateFollowsItsReference)
{
    dsp::SimpleGate gate;
    gate.setSampleRate (48000.0);
    gate.setAttack (1.0);
    gate.setRelease (20.0);
    gate.setThreshold (-20.0);
    gate.initRuntime();

    const double a = std::exp (-1000.0 / 48000.0), r = std::exp (-1000.0 / (20.0 * 48000.0));
    const double threshold = std::pow (10.0, -1.0);
    double env = 1e-25;
    const auto x = test::randomSignal (4000, 11);

    for (size_t i = 0; i < x.size(); ++i)
    {
        // Loud and quiet stretches so that both envelope directions run.
        const double level = (i / 500) % 2 == 0 ? 0.8 : 0.01;
        double l = x[i] * level, rr = -x[i] * level;
        const double key = std::max (std::abs (l), std::abs (rr));
        const double target = key > threshold ? 1.0 : 1e-25;
        env = target + (target > env ? a : r) * (env - target);
        const double expected = l * (env - 1e-25);

        gate.process (l, rr);
        ASSERT_NEAR (l, expected, 1e-12) << i;
    }
}

TEST (DynamicsKitTest, LimiterFollowsItsReferenceWithLookahead)
{
    dsp::SimpleLimiter limiter;
    limiter.setSampleRate (44100.0);
    limiter.setThreshold (-6.0);
    limiter.setRelease (10.0);
    limiter.setAttackAndHold (1.0);
    limiter.initRuntime();
    ASSERT_EQ (limiter.getHold(), 44);

    const double a = std::exp (-1000.0 / 44100.0), r = std::exp (-1000.0 / 441000.0);
    const double t = std::pow (10.0, -6.0 / 20.0);
    double env = t, held = t;
    int counter = 0;
    std::vector<double> history (8192, 0.0);
    const auto x = test::randomSignal (5000, 12);

    for (int i = 0; i < (int) x.size(); ++i)
    {
        double l = x[(size_t) i], rr = 0.5 * x[(size_t) i];
        const double peak = std::max (t, std::max (std::abs (l), std::abs (rr)));

        if (++counter >= 44 || peak > held)
        {
            counter = 0;
            held = peak;
        }

        env = held + (held > env ? a : r) * (env - held);
        history[(size_t) i] = l;
        const double delayed = i >= 44 ? history[(size_t) (i - 44)] : 0.0;

        limiter.process (l, rr);
        ASSERT_NEAR (l, delayed * t / env, 1e-12) << i;
    }
}

TEST (DynamicsKitTest, LongLimiterAttackHoldsAtMostTheRing)
{
    dsp::SimpleLimiter limiter;
    limiter.setSampleRate (44100.0);
    limiter.setAttackAndHold (500.0);
    EXPECT_EQ (limiter.getHold(), dsp::SimpleLimiter::mask);
}

namespace
{
// The peak of the product's limiter settings, restored at 44.1 kHz and then run at the rate, over
// a jump from silence to twice the threshold.
double stepPeak (double rate, bool ceiling)
{
    dsp::SimpleLimiter limiter;
    limiter.setThreshold (-6.0);
    limiter.setRelease (10.0);
    limiter.setAttackAndHold (1.0);
    limiter.setSampleRate (rate);
    limiter.initRuntime();
    EXPECT_EQ (limiter.getHold(), 44);
    EXPECT_EQ (limiter.getAttack(), 1.0);

    double peak = 0.0;

    for (int i = 0; i < 4000; ++i)
    {
        const double x = i < 1000 ? 0.0 : (i % 2 == 0 ? 1.0 : -1.0);
        double l = x, r = x;

        if (ceiling)
            limiter.processWithCeiling (l, r);
        else
            limiter.process (l, r);

        peak = std::max ({ peak, std::abs (l), std::abs (r) });
    }

    return peak / std::pow (10.0, -6.0 / 20.0);
}
} // namespace

// A caller that reports the hold as latency keeps it when the rate rises; the attack then runs
// over that lookahead, so a step overshoots no more than at the rate the hold was set for: a
// jump to twice the threshold leaves at 2 / (1 + 0.63) of it.
TEST (DynamicsKitTest, LimiterAttackNeverOutlastsItsLookaheadAtAHigherRate)
{
    for (const double rate : { 44100.0, 96000.0, 384000.0, 768000.0 })
    {
        SCOPED_TRACE (rate);
        const auto overshootDb = 20.0 * std::log10 (stepPeak (rate, false));
        EXPECT_LT (overshootDb, 1.9);
        EXPECT_GT (overshootDb, 1.5);
    }
}

TEST (DynamicsKitTest, LimiterCeilingKeepsEverySampleAtTheThresholdAtAnyRate)
{
    for (const double rate : { 44100.0, 96000.0, 384000.0, 768000.0 })
    {
        SCOPED_TRACE (rate);
        const auto peak = stepPeak (rate, true);
        EXPECT_LE (peak, 1.0);
        EXPECT_GT (peak, 0.999);
    }
}

// A sample without a finite value leaves the lookahead at the ceiling (infinite) or as silence
// (not a number), in both forms, and the samples after it stay as finite as they came in.
TEST (DynamicsKitTest, LimiterGivesFiniteSamplesForAnEndlessOrMissingOne)
{
    struct Case
    {
        double input;
        bool ceiling;
    };

    constexpr double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = { { inf, false }, { -inf, false }, { std::numeric_limits<double>::quiet_NaN(), false }, { inf, true }, { -inf, true }, { std::numeric_limits<double>::quiet_NaN(), true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.input << (c.ceiling ? " with the ceiling" : ""));
        dsp::SimpleLimiter limiter;
        limiter.setSampleRate (44100.0);
        limiter.setThreshold (-6.0);
        limiter.setAttackAndHold (1.0);
        limiter.initRuntime();

        for (int i = 0; i < 2000; ++i)
        {
            double l = i == 100 ? c.input : 0.25, r = 0.25;

            if (c.ceiling)
                limiter.processWithCeiling (l, r);
            else
                limiter.process (l, r);

            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "sample " << i;
            ASSERT_LE (std::abs (l), limiter.getLinearThreshold() + 1.0e-12) << "sample " << i;
        }
    }
}

TEST (DynamicsKitTest, CompressorReducesByTheRatioOnceSettled)
{
    dsp::SimpleCompressor comp;
    comp.setSampleRate (44100.0);
    comp.setThreshold (-12.0);
    comp.setRatio (4.0);
    comp.initRuntime();

    double l = 0.0, r = 0.0;

    for (int i = 0; i < 44100; ++i)
    {
        l = r = 1.0;
        comp.process (l, r);
    }

    // 12 dB over at 4:1 leaves 3 dB over: -9 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (l), -9.0, 0.01);
    EXPECT_DOUBLE_EQ (comp.getRatio(), 4.0);
}

// Below 1 the gain would rise without a bound above the threshold (a subnormal ratio has no
// finite reciprocal at all): such ratios, and one that is not a number, leave the signal as it is.
TEST (DynamicsKitTest, CompressorRunsARatioBelowOneOrNotANumberAsOne)
{
    for (const double ratio : { 1e-310, 0.01, 0.0, -4.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (ratio);
        dsp::SimpleCompressor comp;
        comp.setSampleRate (44100.0);
        comp.setThreshold (-40.0);
        comp.setRatio (ratio);
        comp.initRuntime();

        for (int i = 0; i < 4410; ++i)
        {
            // Silence first: an envelope at rest once turned the gain into NaN.
            const auto in = i < 10 ? 0.0 : 0.9;
            double l = in, r = in;
            comp.process (l, r);
            ASSERT_EQ (l, in) << i;
            ASSERT_EQ (r, in) << i;
        }

        EXPECT_DOUBLE_EQ (comp.getRatio(), 1.0);
    }
}
} // namespace norvo

namespace norvo
{
// Blocks of any length give every sample, every gain and the state after them as single samples
// do: loud and quiet stretches of noise (holds restarting and running out, attack and release),
// a burst far over the ceiling, an infinite sample, and blocks of several lengths in a row.
TEST (DynamicsKitTest, LimiterGivesTheSameSamplesAndGainsInBlocksOfAnyLength)
{
    const auto makeLimiter = [] {
        auto l = std::make_unique<dsp::SimpleLimiter>();
        l->setSampleRate (44100.0);
        l->setThreshold (-6.0);
        l->setRelease (10.0);
        l->setAttackAndHold (1.0);
        l->initRuntime();
        return l;
    };

    auto bySample = makeLimiter(), byBlock = makeLimiter();
    const auto x = test::randomSignal (6000, 5);
    const auto fill = [&x] (std::vector<float>& l, std::vector<float>& r) {
        l.resize (x.size());
        r.resize (x.size());

        for (size_t i = 0; i < x.size(); ++i)
        {
            const float level = (i / 700) % 3 == 0 ? 0.05f : (i / 700) % 3 == 1 ? 0.9f
                                                                                : 4.0f;
            l[i] = x[i] * level;
            r[i] = -x[(i * 7) % x.size()] * level;
        }

        l[3000] = std::numeric_limits<float>::infinity();
    };

    std::vector<float> left, right, blockLeft, blockRight;
    fill (left, right);
    fill (blockLeft, blockRight);

    std::vector<double> expectedGains;

    for (size_t i = 0; i < left.size(); ++i)
    {
        double a = left[i], b = right[i];
        expectedGains.push_back (bySample->processWithCeiling (a, b));
        left[i] = (float) a;
        right[i] = (float) b;
    }

    std::vector<double> gains;

    for (size_t start = 0, k = 0; start < x.size(); ++k)
    {
        const auto n = std::min (x.size() - start, (size_t) (k % 3 == 0 ? 1 : k % 3 == 1 ? 37
                                                                                         : 512));
        byBlock->processBlockWithCeiling (blockLeft.data() + start, blockRight.data() + start, (int) n,
                                          [&gains] (double g) { gains.push_back (g); });
        start += n;
    }

    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ (blockLeft[i], left[i]) << i;
        ASSERT_EQ (blockRight[i], right[i]) << i;
        ASSERT_EQ (gains[i], expectedGains[i]) << i;
    }

    EXPECT_EQ (byBlock->getGain(), bySample->getGain());
}
} // namespace norvo
