/*
 * Measures a filter that puts a bell-shaped band on each harmonic of the played note, in a form
 * with one shared band set and a form with a set per voice. Packs 0 and 1 hold gains in decibels,
 * and the crossfade blends them slider by slider into pack 2, the mix. The tests set the band
 * count first, since it resizes the packs, then fill the packs, send a note to tune the bands and
 * render in blocks of 64 samples. The measured gain is held against a response computed
 * independently here, or against a twin filter that is left undisturbed.
 */
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/HarmonicFilter.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>

using namespace norvo;
using namespace norvo::test;

namespace
{
constexpr double rate = 44100.0;

NorvoEvent noteOn (int note)
{
    return NorvoEvent (NorvoEvent::Type::NoteOn, (juce::uint8) note, 100, 1);
}

void fillPack (SliderPackData& pack, float db)
{
    for (int i = 0; i < pack.getNumSliders(); ++i)
        pack.setValue (i, db, juce::dontSendNotification);
}

// The steady peak of a sine of the given frequency on the left channel after the filter, with
// the right channel silent; ASSERTs that the right channel stays silent.
template <class Render>
float gainAt (double hz, Render&& render)
{
    // The first half second lets the ringing of the narrow bands die away, and only the second
    // half is measured.
    constexpr int length = 44100, settle = 22050;
    juce::AudioSampleBuffer b (2, length);
    b.clear();

    for (int i = 0; i < length; ++i)
        b.setSample (0, i, (float) (0.01 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));

    // 44100 is 689 blocks of 64 and a rest of 4 samples, so the last call also covers a short
    // block.
    for (int s = 0; s < length; s += 64)
        render (b, s, juce::jmin (64, length - s));

    // Exact zero is required: any state shared between the channels would leak some of the left
    // sine into the silent right one.
    EXPECT_EQ (b.getMagnitude (1, 0, length), 0.0f) << "the right channel keeps its own signal";
    return b.getMagnitude (0, settle, length - settle) / 0.01f;
}

// The bands in series, each (s^2 + k A^2 s + 1) / (s^2 + k s + 1) with k = 1 / (Q A), at the
// frequency warped as the bilinear transform does.
float cascadeGain (double hz, double f0, int bands, double q, double db)
{
    // For 12 dB, A is about 1.995, and at the centre of a band (s = i) the s^2 + 1 terms cancel,
    // leaving A^2 = 3.98, which is 12 dB. The exponent therefore divides by 40, not 20.
    const auto A = std::pow (10.0, db / 40.0), k = 1.0 / (q * A);
    std::complex<double> h = 1.0;

    for (int b = 1; b <= bands; ++b)
    {
        // Dividing by the band's own warped frequency makes s exactly i when hz equals f0 * b.
        // This holds only while f0 * b stays below half the rate, where the tangent is still
        // positive.
        const std::complex<double> s (0.0, std::tan (juce::MathConstants<double>::pi * hz / rate)
                                               / std::tan (juce::MathConstants<double>::pi * f0 * b / rate));
        h *= (s * s + k * A * A * s + 1.0) / (s * s + k * s + 1.0);
    }

    return (float) std::abs (h);
}

class HarmonicFilterTest : public ::testing::Test
{
protected:
    HarmonicFilterTest()
    {
        mono.prepareToPlay (rate, 512);
        poly.prepareToPlay (rate, 512);
    }

    // Declared before the filters because both take its address when they are built, and it must
    // outlive them.
    SynthTestController mc;
    HarmonicMonophonicFilter mono { &mc, "Mono" };
    // With 4 voices, higher voice indices fall back on a spare band set, which the tests reach
    // with 9, 40 and 100.
    HarmonicFilter poly { &mc, "Poly", 4 };
};
} // namespace

TEST_F (HarmonicFilterTest, BandsPeakAtTheHarmonicsOfTheNote)
{
    // The setting is a position in a list of band counts, not the count itself: 5 gives 16 bands
    // and 3 gives 4.
    mono.setAttribute (BaseHarmonicFilter::NumFilterBands, 5.0f, juce::dontSendNotification);
    fillPack (*mono.getSliderPack (0), 12.0f);
    // At 0 the mix equals pack 0, so the expected gain depends on that pack alone.
    mono.setAttribute (BaseHarmonicFilter::Crossfade, 0.0f, juce::dontSendNotification);

    mono.handleNorvoEvent (noteOn (69));
    EXPECT_EQ (mono.getBandSet().getNumActiveBands(), 16);
    EXPECT_DOUBLE_EQ (mono.getBandSet().getFundamental(), 440.0);

    const auto render = [this] (juce::AudioSampleBuffer& b, int s, int n) { mono.applyEffect (b, s, n); };

    // 660 Hz lies between the first two harmonics and checks the slopes of the bands, while 7040
    // Hz is the sixteenth harmonic and checks the last band.
    for (const double hz : { 440.0, 880.0, 660.0, 2200.0, 7040.0 })
    {
        // The Q of 12 is the module's default, which this test leaves untouched.
        const auto expected = cascadeGain (hz, 440.0, 16, 12.0, 12.0);
        EXPECT_NEAR (gainAt (hz, render), expected, 0.03f * expected) << hz;
    }

    // Checks the reference formula itself: one band at its centre must give its full 12 dB.
    EXPECT_NEAR (cascadeGain (440.0, 440.0, 1, 12.0, 12.0), std::pow (10.0f, 12.0f / 20.0f), 1.0e-4f);

    // Note 117 is 7040 Hz. Its harmonics at 7040, 14080 and 21120 Hz fit below half the rate, but
    // the fourth, 28160 Hz, does not, so 3 of the 16 bands stay active.
    mono.handleNorvoEvent (noteOn (117));
    EXPECT_EQ (mono.getBandSet().getNumActiveBands(), 3);

    // Every harmonic of the highest notes lies above the limit at a low rate: none is filtered.
    mono.prepareToPlay (22050.0, 512);
    // Note 127 is about 12544 Hz, already above half of 22050 Hz.
    mono.handleNorvoEvent (noteOn (127));
    EXPECT_EQ (mono.getBandSet().getNumActiveBands(), 0);
}

TEST_F (HarmonicFilterTest, EachVoiceIsTunedToItsNoteAndSparesServeOthers)
{
    poly.setAttribute (BaseHarmonicFilter::NumFilterBands, 3.0f, juce::dontSendNotification);
    poly.startVoice (0, noteOn (60));
    poly.startVoice (1, noteOn (72));
    poly.startVoice (9, noteOn (81));

    EXPECT_NEAR (poly.getBandSet (0).getFundamental(), 261.63, 0.01);
    EXPECT_NEAR (poly.getBandSet (1).getFundamental(), 523.25, 0.01);
    EXPECT_NEAR (poly.getBandSet (9).getFundamental(), 880.0, 0.01);
    // Comparing addresses shows that both indices reach the same object, so a note started on one
    // spare index retunes the others too.
    EXPECT_EQ (&poly.getBandSet (9), &poly.getBandSet (100));
    EXPECT_EQ (poly.getBandSet (0).getNumActiveBands(), 4);

    // The pack changes after the voices have started, so the gain measured below also shows that
    // sounding voices take up new gains without another note.
    fillPack (*poly.getSliderPack (1), -12.0f);
    poly.setAttribute (BaseHarmonicFilter::Crossfade, 1.0f, juce::dontSendNotification);
    const auto render = [this] (juce::AudioSampleBuffer& b, int s, int n) { poly.applyEffect (1, b, s, n); };
    // The second harmonic of voice 1 is measured. It should fall to about 0.25, and the tolerance
    // leaves room for the slopes of the neighbouring bands.
    EXPECT_NEAR (gainAt (523.25 * 2, render), std::pow (10.0f, -12.0f / 20.0f), 0.05f);
}

TEST_F (HarmonicFilterTest, BandCountsAreLimitedAndTheMixPackFollowsTheCrossfade)
{
    struct Case
    {
        float setting;
        int sliders;
    };

    // Settings past either end take the nearest one: 9 gives 16 sliders, 0 and -40 give 1. The
    // last case leaves 16 sliders, so that slider 3 exists for the mix check below.
    for (const auto& c : { Case { 3.0f, 4 }, Case { 9.0f, 16 }, Case { 0.0f, 1 }, Case { -40.0f, 1 }, Case { 5.0f, 16 } })
    {
        mono.setAttribute (BaseHarmonicFilter::NumFilterBands, c.setting, juce::dontSendNotification);

        for (int p = 0; p < 3; ++p)
            EXPECT_EQ (mono.getSliderPack (p)->getNumSliders(), c.sliders) << c.setting;
    }

    fillPack (*mono.getSliderPack (0), 6.0f);
    fillPack (*mono.getSliderPack (1), -6.0f);

    for (const auto x : { 0.0f, 0.25f, 1.0f })
    {
        mono.setAttribute (BaseHarmonicFilter::Crossfade, x, juce::dontSendNotification);
        // At 0.25 the expected value is 4.5 - 1.5 = 3 dB.
        EXPECT_FLOAT_EQ (mono.getSliderPack (2)->getValue (3), 6.0f * (1.0f - x) - 6.0f * x);
    }
}

// An edit of pack A or B shows in the mix with the next block, though the crossfade stays.
TEST_F (HarmonicFilterTest, TheMixPackFollowsAnEditOfEitherPack)
{
    mono.setAttribute (BaseHarmonicFilter::NumFilterBands, 3.0f, juce::dontSendNotification);
    mono.setAttribute (BaseHarmonicFilter::Crossfade, 0.25f, juce::dontSendNotification);
    juce::AudioSampleBuffer b (2, 64);
    b.clear();
    fillPack (*mono.getSliderPack (0), 0.0f);
    fillPack (*mono.getSliderPack (1), 0.0f);
    // This block brings the mix to 0 dB, so that later changes in it can come only from the edits.
    mono.applyEffect (b, 0, 64);

    struct Case
    {
        int pack;
        float db, expected;
    };

    // The edits add up: 8 * 0.75 gives 6 dB, then -8 * 0.25 takes 2 dB off, leaving 4.
    for (const auto& c : { Case { 0, 8.0f, 6.0f }, Case { 1, -8.0f, 4.0f } })
    {
        fillPack (*mono.getSliderPack (c.pack), c.db);
        mono.applyEffect (b, 0, 64);

        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (mono.getSliderPack (2)->getValue (i), c.expected) << c.pack << " " << i;
    }
}

// Blocks rendered while another thread holds an edit of pack A open (half written, or shrunk or
// grown) filter with the gains from before, as a twin filter that keeps them does, and an edit of
// the mix pack held open is never waited for: the mix follows at the first block after it. No
// lock is waited for and nothing allocated. A wait would hang, so the blocks run bounded.
TEST_F (HarmonicFilterTest, BlocksMeetingAnEditOfAPackOnAnotherThreadFilterWithTheGainsFromBefore)
{
    for (const int edited : { 0, 2 })
        for (const auto kind : HeldPackEdit::allKinds)
        {
            SCOPED_TRACE (juce::String ("pack ") + juce::String (edited) + ", " + HeldPackEdit::nameOf (kind));
            HarmonicMonophonicFilter filter (&mc, "Edited"), twin (&mc, "Twin");

            for (auto* f : { &filter, &twin })
            {
                f->prepareToPlay (rate, 512);
                f->setAttribute (BaseHarmonicFilter::NumFilterBands, 3.0f, juce::dontSendNotification);
                f->setAttribute (BaseHarmonicFilter::Crossfade, 0.25f, juce::dontSendNotification);
                // Four different gains, so that a half-written or shifted set would change the
                // output.
                const float a[] = { 9.0f, -6.0f, 3.0f, 12.0f };

                for (int i = 0; i < 4; ++i)
                    f->getSliderPack (0)->setValue (i, a[i], juce::dontSendNotification);

                fillPack (*f->getSliderPack (1), -3.0f);
                // Note 57 is 220 Hz, the frequency of the test sine, which puts the signal on the
                // centre of the first band, where a wrong gain shows most.
                f->handleNorvoEvent (noteOn (57));
            }

            // The 0.75 and 0.25 are the crossfade weights, so slider 0 comes to 6.75 - 0.75 = 6
            // dB.
            const float mixOfA[] = { 9.0f * 0.75f - 3.0f * 0.25f, -6.0f * 0.75f - 3.0f * 0.25f, 3.0f * 0.75f - 3.0f * 0.25f, 12.0f * 0.75f - 3.0f * 0.25f };
            constexpr int length = 1024;
            juce::AudioSampleBuffer out (2, length), expected (2, length);

            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 2; ++c)
                    out.setSample (c, i, (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)));

            expected.makeCopyOf (out);
            int allocations = 0, locks = 0;

            {
                // The inner scope keeps the edit open for all the filter's blocks and closes it
                // before the twin renders.
                HeldPackEdit edit (*filter.getSliderPack (edited), kind, 0.5f);
                brindle::test::callWithin (std::chrono::seconds (30), [&] {
                    // A negative lock count is taken as 0, so it cannot cancel locks counted in
                    // other blocks.
                    for (int s = 0; s < length; s += 64)
                        locks += juce::jmax (0, countLocks ([&] { allocations += countAllocations ([&] { filter.applyEffect (out, s, 64); }); }));

                    return true;
                });
            }

            for (int s = 0; s < length; s += 64)
                twin.applyEffect (expected, s, 64);

            EXPECT_EQ (locks, 0);
            EXPECT_EQ (allocations, 0);

            // Exact comparison is possible because both filters do the same arithmetic on the same
            // input from the same starting state.
            int differing = 0;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    differing += out.getSample (c, i) != expected.getSample (c, i) ? 1 : 0;

            EXPECT_EQ (differing, 0);

            if (edited == 2)
            {
                filter.applyEffect (out, 0, 64);
                auto* mix = filter.getSliderPack (2);

                // The edit may have changed the number of sliders, so the loop stops at the
                // shorter of the two sets.
                for (int i = 0; i < juce::jmin (4, mix->getNumSliders()); ++i)
                    EXPECT_FLOAT_EQ (mix->getValue (i), mixOfA[i]) << "the mix after the edit, slider " << i;
            }
        }
}

TEST_F (HarmonicFilterTest, StateRoundTripsWithItsOwnKeysAndMissingKeysRestoreANewModule)
{
    // The band count comes before the slider value, because slider 2 must exist when it is
    // written.
    mono.setAttribute (BaseHarmonicFilter::NumFilterBands, 4.0f, juce::dontSendNotification);
    mono.setAttribute (BaseHarmonicFilter::QFactor, 6.0f, juce::dontSendNotification);
    mono.setAttribute (BaseHarmonicFilter::SemiToneTranspose, -5.0f, juce::dontSendNotification);
    mono.getSliderPack (0)->setValue (2, 3.5f, juce::dontSendNotification);
    mono.setAttribute (BaseHarmonicFilter::Crossfade, 0.75f, juce::dontSendNotification);

    const auto tree = mono.exportAsValueTree();
    EXPECT_TRUE (tree.hasProperty (FilterEffectKeys::SemitoneTranspose));
    EXPECT_TRUE (tree.hasProperty (FilterEffectKeys::CrossfadeValue));

    HarmonicMonophonicFilter copy (&mc, "Copy");
    copy.restoreFromValueTree (tree);

    for (int i = 0; i < BaseHarmonicFilter::numParameters; ++i)
        EXPECT_EQ (copy.getAttribute (i), mono.getAttribute (i)) << i;

    EXPECT_EQ (copy.getSliderPack (0)->getValue (2), 3.5f);

    // Copying a ValueTree shares its data, so these edits change tree as well; it is not read
    // again after this.
    auto old = tree;
    old.removeProperty (FilterEffectKeys::NumFilterBands, nullptr);
    // A stored NaN counts as a missing key. The copy held 6 from the first restore, so reading 12
    // below shows that the default replaced it.
    old.setProperty (FilterEffectKeys::QFactor, std::nan (""), nullptr);
    copy.restoreFromValueTree (old);
    EXPECT_EQ (copy.getAttribute (BaseHarmonicFilter::NumFilterBands), 1.0f);
    EXPECT_EQ (copy.getAttribute (BaseHarmonicFilter::QFactor), 12.0f);
}

// A NaN or an infinity from a module before the filter reaches the bands' integrators; once the
// input is finite again the output is too, without waiting for the next note. The control renders
// the same blocks without the broken one.
TEST_F (HarmonicFilterTest, ANonFiniteSampleLeavesTheBandsOnceTheInputIsFiniteAgain)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::AudioSampleBuffer&, int, int)> render;
    };

    // These voices get no further note, so any recovery must come from rendering alone.
    mono.handleNorvoEvent (noteOn (57));
    poly.startVoice (2, noteOn (57));

    const Case cases[] = {
        { "monophonic", [this] (juce::AudioSampleBuffer& b, int s, int n) { mono.applyEffect (b, s, n); } },
        { "voice", [this] (juce::AudioSampleBuffer& b, int s, int n) { poly.applyEffect (2, b, s, n); } },
        { "spare voice", [this] (juce::AudioSampleBuffer& b, int s, int n) { poly.applyEffect (40, b, s, n); } },
    };

    // The casts give the list one element type, which the two different filter classes would not.
    for (auto* f : { static_cast<BaseHarmonicFilter*> (&mono), static_cast<BaseHarmonicFilter*> (&poly) })
        fillPack (*f->getSliderPack (0), 12.0f);

    poly.startVoice (40, noteOn (64));

    // The control pass goes first because the filters keep their state between passes, and a value
    // stuck in a band would spoil a control that came later.
    for (const bool poisoned : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (poisoned ? ", poisoned" : ", control"));
            juce::Random noise (7);
            juce::AudioSampleBuffer b (2, 512);

            for (int k = 0; k < 40; ++k)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        b.setSample (ch, i, noise.nextFloat() * 0.2f - 0.1f);

                if (poisoned && k == 4)
                {
                    // Each channel gets its own kind of bad value, in different blocks: sample 100
                    // falls in the second and sample 200 in the fourth.
                    b.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
                    b.setSample (1, 200, std::numeric_limits<float>::infinity());
                }

                for (int s = 0; s < b.getNumSamples(); s += 64)
                    c.render (b, s, 64);
            }

            // The buffer is refilled each round, so this looks only at the last one, 35 rounds
            // after the bad samples.
            int nonFinite = 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    nonFinite += std::isfinite (b.getSample (ch, i)) ? 0 : 1;

            EXPECT_EQ (nonFinite, 0);
        }
}
