/*
 * Drives the curve equaliser inside the master effect fixture and checks what it does to a sine,
 * what its attributes read back and what its broadcaster last sent. The fixture's eq is the
 * instance that process runs, while two tests build another one on the same controller for
 * restored state and for thread work. Attributes share one flat index, band times BandOffset plus
 * parameter, so inserting or removing a band shifts the indices of the bands behind it. Some edits
 * come from a second thread, against running audio or against edits on the first.
 */
#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/tests/MasterFxFixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
class CurveEqTest : public MasterFxFixture
{
protected:
    // The effect is added before prepareToPlay, so it is already in place when the controller is
    // prepared with the rate and block size.
    CurveEqTest() : eq (*add (new CurveEq (&mc, "EQ"))) { mc.prepareToPlay (rate, block); }

    void set (int band, int parameter, float value)
    {
        // With five parameters per band, parameter 1 of band 1 is attribute 6.
        eq.setAttribute (band * CurveEq::BandOffset + parameter, value, juce::dontSendNotification);
    }

    // Amplitude of a sine at f after the bands settled.
    double sineGain (double f)
    {
        juce::AudioSampleBuffer b (2, block);
        double a = 0.0, c = 0.0;
        // The first 50 blocks give the filters time to settle; the last 10 are measured.
        constexpr int blocks = 60, measured = 10;
        int t = 0;

        for (int k = 0; k < blocks; ++k)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (t + i) / rate));

            process (b);

            if (k >= blocks - measured)
                for (int i = 0; i < block; ++i)
                {
                    // The same running time t as in the input, so a and c are the output's parts
                    // in phase with it and a quarter period away. t moves on after this loop;
                    // moving it earlier would break the match.
                    const auto phase = 2.0 * juce::MathConstants<double>::pi * f * (t + i) / rate;
                    a += b.getSample (1, i) * std::sin (phase);
                    c += b.getSample (1, i) * std::cos (phase);
                }

            t += block;
        }

        // The hypotenuse makes the result independent of the filter's phase shift. For an
        // unchanged sine over N samples, a is about 0.25 * N / 2 and c about 0, so the result is 2
        // * 0.125 / 0.25 = 1.
        return 2.0 * std::hypot (a, c) / (measured * block) / 0.25;
    }

    CurveEq& eq;
};
} // namespace

TEST_F (CurveEqTest, PeakOfSixDecibelsDoublesTheAmplitudeAtItsFrequency)
{
    EXPECT_NEAR (sineGain (1000.0), 1.0, 1.0e-3); // no bands: unchanged

    // addFilterBand takes a linear factor while the Gain attribute is in decibels: 10^(6/20) =
    // 1.995 reads back as 6.
    eq.addFilterBand (1000.0, std::pow (10.0, 6.0 / 20.0));
    EXPECT_EQ (eq.getNumParameters(), 5);
    EXPECT_NEAR (eq.getAttribute (CurveEq::Gain), 6.0f, 1.0e-4f);
    EXPECT_NEAR (sineGain (1000.0), 1.995, 2.0e-3);

    // A disabled band stays in the list but no longer changes the sound.
    set (0, CurveEq::Enabled, 0.0f);
    EXPECT_NEAR (sineGain (1000.0), 1.0, 1.0e-3);
}

TEST_F (CurveEqTest, GainsAtOrBelowMinusOneHundredAreSilenceAndStayFinite)
{
    eq.addFilterBand (1000.0, 1.0);
    set (0, CurveEq::Gain, -120.0f);
    // The stored value is held to -100, so reading it back does not give the -120 that was
    // written.
    EXPECT_EQ (eq.getAttribute (CurveEq::Gain), -100.0f);
    const auto g = sineGain (1000.0);
    EXPECT_TRUE (std::isfinite (g));
    EXPECT_LT (g, 1.0e-3);
}

TEST_F (CurveEqTest, BandsAreAddedAndRemovedByIndexOrFromTheEnd)
{
    for (const auto f : { 100.0, 1000.0, 5000.0 })
        eq.addFilterBand (f, 1.0);

    // A removal that finds no band is announced all the same.
    eq.eqBroadcaster.sendMessage (juce::dontSendNotification, juce::String(), juce::var());
    // The empty message sent before this replaces the last value, so the tuple read below must
    // come from this removal.
    eq.removeFilterBand (7);
    EXPECT_EQ (eq.getNumBands(), 3);
    EXPECT_EQ (eq.eqBroadcaster.getLastValue(), std::make_tuple (FilterEffectKeys::BandRemoved, juce::var (7)));

    // An index of -1 takes the last band, here 5000 Hz, and leaves 100 and 1000.
    eq.removeFilterBand (-1);
    ASSERT_EQ (eq.getNumBands(), 2);
    EXPECT_EQ (eq.getAttribute (CurveEq::BandOffset + CurveEq::Freq), 1000.0f);

    // Removing the first band moves 1000 Hz from band 1 to band 0.
    eq.removeFilterBand (0);
    ASSERT_EQ (eq.getNumBands(), 1);
    EXPECT_EQ (eq.getAttribute (CurveEq::Freq), 1000.0f);
    EXPECT_EQ (eq.getAttribute (CurveEq::BandOffset + CurveEq::Freq), 0.0f); // no second band

    eq.removeFilterBand (-1);
    eq.eqBroadcaster.sendMessage (juce::dontSendNotification, juce::String(), juce::var());
    // The list is already empty, so nothing is removed, yet the request is announced with the
    // index as it was passed.
    eq.removeFilterBand (-1);
    EXPECT_EQ (eq.getNumBands(), 0);
    EXPECT_EQ (eq.eqBroadcaster.getLastValue(), std::make_tuple (FilterEffectKeys::BandRemoved, juce::var (-1)));
}

TEST_F (CurveEqTest, ResettingABandAttributeGivesWhatANewBandHolds)
{
    eq.addFilterBand (1000.0, 1.0);
    eq.addFilterBand (1000.0, 1.0);

    const std::pair<int, float> edits[] = {
        { CurveEq::Gain, 6.0f }, { CurveEq::Freq, 250.0f }, { CurveEq::Q, 4.0f }, { CurveEq::Enabled, 0.0f }, { CurveEq::Type, 2.0f }
    };

    for (int band = 0; band < eq.getNumBands(); ++band)
    {
        for (const auto& [parameter, value] : edits)
        {
            const int index = band * CurveEq::BandOffset + parameter;
            // Read before the edit, this is what a new band holds. Each round ends with the reset,
            // so one parameter's edit does not leak into the next.
            const float fresh = eq.getAttribute (index);
            set (band, parameter, value);
            eq.setAttribute (index, eq.getDefaultValue (index), juce::dontSendNotification);
            EXPECT_FLOAT_EQ (eq.getAttribute (index), fresh) << "band " << band << ", parameter " << parameter;
        }
    }

    EXPECT_EQ (eq.getIdentifierForParameterIndex (CurveEq::Freq).toString(), "Freq");
    // Names are given for the first band's parameters; the first index of the second band yields
    // the text BandOffset, not the name of its parameter.
    EXPECT_EQ (eq.getIdentifierForParameterIndex (CurveEq::BandOffset).toString(), "BandOffset");
}

TEST_F (CurveEqTest, StateRoundTripsAndMissingOrBadKeysAreSafe)
{
    eq.addFilterBand (440.0, 2.0);
    set (0, CurveEq::Type, (float) StaticBiquadSubType::HighShelf);
    set (0, CurveEq::Q, 2.5f);
    eq.addFilterBand (3000.0, 0.5);
    set (1, CurveEq::Enabled, 0.0f);
    eq.enableSpectrumAnalyser (true);

    const auto tree = eq.exportAsValueTree();
    EXPECT_EQ ((int) tree[FilterEffectKeys::NumFilters], 2);
    EXPECT_TRUE ((bool) tree[FilterEffectKeys::FFTEnabled]);

    CurveEq copy (&mc, "Copy");
    copy.restoreFromValueTree (tree);
    ASSERT_EQ (copy.getNumBands(), 2);

    // Two bands of five attributes each.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (copy.getAttribute (i), eq.getAttribute (i)) << i;

    // A deep copy, since a ValueTree assigned directly would share its data with the original.
    // Keys are Band plus the flat index, so Band9 is the Type of band 1.
    auto damaged = tree.createCopy();
    damaged.removeProperty ("Band1", nullptr);
    damaged.removeProperty ("Band4", nullptr);
    damaged.setProperty ("Band2", std::nan (""), nullptr);
    damaged.setProperty ("Band9", 99, nullptr);
    damaged.setProperty (FilterEffectKeys::NumFilters, 100000, nullptr);
    copy.restoreFromValueTree (damaged);
    // A stored count of 100,000 is held to maxBands, so damaged state cannot make the list grow
    // without limit.
    EXPECT_EQ (copy.getNumBands(), CurveEq::maxBands);
    // A missing frequency comes back as 20 Hz, not as the 1000 Hz that the band was reset to in
    // the test above.
    EXPECT_EQ (copy.getAttribute (CurveEq::Freq), 20.0f);
    EXPECT_EQ (copy.getAttribute (CurveEq::Type), 0.0f);
    // NaN is replaced by 1; a plain clamp would not reliably catch it, as comparisons with NaN are
    // false.
    EXPECT_EQ (copy.getAttribute (CurveEq::Q), 1.0f);
    EXPECT_EQ (copy.getAttribute (CurveEq::BandOffset + CurveEq::Type), (float) StaticBiquadSubType::ResoLow);
}

TEST_F (CurveEqTest, BandsEditedFromAnotherThreadWhileAudioRuns)
{
    eq.addFilterBand (1000.0, 2.0);
    std::atomic<bool> running { true };

    std::thread editor ([&] {
        for (int i = 0; running; ++i)
        {
            // Sweeps 200 to 5100 Hz in steps of 100 and runs through the six types, changing the
            // filter while process may be using it.
            set (0, CurveEq::Freq, 200.0f + (float) (i % 50) * 100.0f);
            set (0, CurveEq::Type, (float) (i % 6));

            if (i % 20 == 0)
                eq.addFilterBand (500.0, 0.5);

            // Added bands go to the end and -1 removes from the end, so the count moves between 1
            // and 2 and band 0, which the edits address, is there throughout.
            if (i % 20 == 10)
                eq.removeFilterBand (-1);
        }
    });

    juce::AudioSampleBuffer b (2, block);
    bool finite = true;

    for (int k = 0; k < 400; ++k)
    {
        b = noiseBlock (k);
        process (b);
        finite = finite && std::isfinite (b.getMagnitude (0, block));
    }

    // The editor loops until this flag falls, so it must be cleared before the join.
    running = false;
    editor.join();
    EXPECT_TRUE (finite);
}

TEST_F (CurveEqTest, ANewBandsGainIsLimitedInDecibels)
{
    struct Case
    {
        double factor;
        float decibels;
    };

    // A factor of 18 would be +25 dB; a negative factor is no gain at all.
    const Case cases[] = { { 1.0, 0.0f }, { 9.12, 18.0f }, { 18.0, 18.0f }, { 63.1, 18.0f }, { 0.5, -6.0206f }, { 0.01, -18.0f }, { 0.0, -18.0f }, { -5.0, -18.0f } };

    for (const auto& c : cases)
    {
        eq.addFilterBand (1000.0, c.factor);
        // Each case appends another band, so the one to read is the last.
        EXPECT_NEAR (eq.getAttribute ((eq.getNumBands() - 1) * CurveEq::BandOffset + CurveEq::Gain), c.decibels, 1.0e-3f)
            << "factor " << c.factor;
    }
}

TEST_F (CurveEqTest, ABandInsertedAtAnIndexTakesThatPlace)
{
    for (const auto f : { 100.0, 1000.0, 5000.0 })
        eq.addFilterBand (f, 1.0);

    // Goes in before 1000 Hz and pushes the bands from there on back by one.
    eq.insertFilterBand (1, 300.0, 2.0);
    eq.insertFilterBand (99, 8000.0, 1.0); // past the end: appended
    eq.insertFilterBand (-1, 9000.0, 1.0);

    const float expected[] = { 100.0f, 300.0f, 1000.0f, 5000.0f, 8000.0f, 9000.0f };
    ASSERT_EQ (eq.getNumBands(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (eq.getAttribute (i * CurveEq::BandOffset + CurveEq::Freq), expected[i]) << i;

    EXPECT_NEAR (eq.getAttribute (CurveEq::BandOffset + CurveEq::Gain), 6.0206f, 1.0e-3f);

    const auto [type, index] = eq.eqBroadcaster.getLastValue();
    EXPECT_EQ (type, FilterEffectKeys::BandAdded);
    // The message carries the place the band really took, not the -1 that was passed.
    EXPECT_EQ ((int) index, 5);

    eq.selectBand (2, juce::dontSendNotification);
    const auto [selType, selIndex] = eq.eqBroadcaster.getLastValue();
    EXPECT_EQ (selType, FilterEffectKeys::BandSelected);
    EXPECT_EQ ((int) selIndex, 2);
}

// An editor on the message thread and a script add bands at once, then remove some at once:
// every band one of them added is there, and every removal takes one band. The control makes the
// same calls one thread after the other.
TEST_F (CurveEqTest, BandsAddedOrRemovedOnTwoThreadsAtOnceAreAllKept)
{
    constexpr int perThread = 60, removedPerThread = 25;

    for (const bool atOnce : { false, true })
    {
        SCOPED_TRACE (atOnce ? "at once" : "control");
        CurveEq twoSided (&mc, "TwoSided");

        const auto both = [atOnce] (const std::function<void (int)>& work) {
            if (! atOnce)
            {
                work (0);
                work (1);
                return;
            }

            // Both threads wait here for each other, so neither finishes its loop before the other
            // has started and the calls really compete.
            std::barrier start (2);
            std::thread other ([&] {
                start.arrive_and_wait();
                work (1);
            });
            start.arrive_and_wait();
            work (0);
            other.join();
        };

        both ([&] (int side) {
            // The two sides use separate ranges, 100 to 159 and 5000 to 5059 Hz, so a band's
            // frequency tells which thread added it.
            for (int i = 0; i < perThread; ++i)
                twoSided.addFilterBand (side == 0 ? 100.0 + i : 5000.0 + i, 1.0);
        });

        ASSERT_EQ (twoSided.getNumBands(), 2 * perThread);
        int ofSecond = 0;

        for (int b = 0; b < twoSided.getNumBands(); ++b)
            ofSecond += twoSided.getAttribute (b * CurveEq::BandOffset + CurveEq::Freq) >= 5000.0f ? 1 : 0;

        // With 120 bands in total and 60 from the second side, the first side's 60 are there as
        // well.
        EXPECT_EQ (ofSecond, perThread);

        both ([&] (int) {
            // Index 0 exists for each of the 50 removals, as there are 120 bands to begin with; 70
            // must remain.
            for (int i = 0; i < removedPerThread; ++i)
                twoSided.removeFilterBand (0);
        });

        EXPECT_EQ (twoSided.getNumBands(), 2 * (perThread - removedPerThread));
    }
}

// A script's value far outside a band attribute's range, past an int's too, sets the nearest end of
// the range; the control sets values inside it.
TEST_F (CurveEqTest, BandValuesPastTheirRangeSetItsNearestEnd)
{
    struct Case
    {
        int parameter;
        float value, expected;
    };

    // 3.0e9 is beyond the largest 32-bit int, about 2.147e9, and converting such a float to int is
    // undefined in C++. The value therefore has to be limited while it is still a float.
    const Case cases[] = {
        { CurveEq::Type, 3.0f, 3.0f },
        { CurveEq::Type, 3.0e9f, 5.0f },
        { CurveEq::Type, -3.0e9f, 0.0f },
        { CurveEq::Type, 1.0e30f, 5.0f },
        { CurveEq::Freq, 1.0e30f, 20000.0f },
        { CurveEq::Q, -1.0e30f, 0.3f },
        { CurveEq::Enabled, -3.0e9f, 0.0f },
        { CurveEq::Freq, 440.0f, 440.0f },
    };

    eq.addFilterBand (1000.0, 1.0);

    for (const auto& c : cases)
    {
        set (0, c.parameter, c.value);
        EXPECT_FLOAT_EQ (eq.getAttribute (c.parameter), c.expected) << c.parameter << " set to " << c.value;
    }
}

// A type from a script or a stored tree is rounded and held to the types there are; one past the
// int range saturates to the nearer end instead of wrapping to whatever its low bits give.
TEST_F (CurveEqTest, ATypeFarOutsideTheRangeIsHeldToTheNearestType)
{
    eq.addFilterBand (1000.0, 1.0);
    // The highest type; the expectations below rely on the types running from 0 up to it without a
    // gap.
    const auto last = (float) StaticBiquadSubType::ResoLow;

    const std::pair<float, float> cases[] = {
        { 2.4f, 2.0f }, // control
        { 99.0f, last },
        { -5.0f, 0.0f },
        { 1.0e30f, last },
        { -1.0e30f, 0.0f },
        { 3.0e9f, last },
        { -3.0e9f, 0.0f },
    };

    for (const auto& [written, expected] : cases)
    {
        // All cases go to the same band in turn, and neighbouring cases expect different types, so
        // a write that was ignored would show up as the previous case's value.
        set (0, CurveEq::Type, written);
        EXPECT_EQ (eq.getAttribute (CurveEq::Type), expected) << written;
    }
}
