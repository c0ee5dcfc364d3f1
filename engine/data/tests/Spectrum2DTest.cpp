/*
 * Checks how audio becomes a magnitude spectrum and then an image, and how the settings steering
 * that are limited, stored and shared between threads. A case usually builds a Spectrum2D on a
 * generated sine, sets its parameters, calls createSpectrumBuffer and, where pixels matter, hands
 * the result to createSpectrumImage. In the spectrum buffer a channel is one time frame and a
 * sample is one frequency bin, so the channel count is the column count. The settings live in a
 * Parameters object held by Ptr, which the last two cases swap for one that a second thread keeps
 * writing to while analyses run.
 */
#include "engine/data/DataIdentifiers.h"
#include "engine/data/Spectrum2D.h"
#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace norvo
{
using namespace SpectrumKeys;

namespace
{
// The phase advances 0.3 radians a sample, about 21 samples a period, so a 512-sample frame holds
// some 24 periods. Amplitude 0 gives plain silence.
juce::AudioSampleBuffer sine (int numSamples, float amplitude)
{
    juce::AudioSampleBuffer b (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, amplitude * std::sin ((float) i * 0.3f));

    return b;
}

// FFTSize is an order, not a length: 9 means frames of 2^9 = 512 samples and so 256 bins. The
// range is taken as a var so that cases can pass values no int could hold. Oversampling keeps its
// default, on which the column counts expected below depend.
juce::AudioSampleBuffer spectrumOf (const juce::AudioSampleBuffer& audio, const juce::var& dynamicRange = 110)
{
    Spectrum2D s (nullptr, audio);
    s.parameters->set (FFTSize, 9);
    s.parameters->set (DynamicRange, dynamicRange);
    return s.createSpectrumBuffer();
}

// The least a Holder needs, so getYPosition can be tested on its parameters without any audio or
// analysis.
struct ParametersHolder : public Spectrum2D::Holder
{
    Spectrum2D::Parameters::Ptr getParameters() const override { return parameters; }
    Spectrum2D::Parameters::Ptr parameters = new Spectrum2D::Parameters();
};
} // namespace

TEST (Spectrum2D, ARangeOfZeroOrBelowGivesLevelsAndColumnsWithinTheScale)
{
    const auto audio = sine (4096, 0.5f);

    // A range of 0 leaves no span of decibels to scale over, a negative one turns the scale round,
    // and -1e30 doesn't fit an int either.
    for (const auto& range : { juce::var (0), juce::var (-5), juce::var (-1e30) })
    {
        ParametersHolder holder;
        holder.parameters->set (DynamicRange, range);

        for (const auto gain : { 0.25f, 0.5f, 1.0f })
        {
            const auto y = holder.getYPosition (gain);
            // Both bounds are tested for being true, so a NaN fails as well: any comparison with
            // it is false.
            EXPECT_TRUE (y >= 0.0f && y <= 1.0f) << range.toString() << " " << gain << ": " << y;
        }

        const auto s = spectrumOf (audio, range);

        for (int c = 0; c < s.getNumChannels(); ++c)
        {
            const auto m = s.getMagnitude (c, 0, s.getNumSamples());
            ASSERT_TRUE (m >= 0.0f && m <= 1.0f) << range.toString() << " column " << c << ": " << m;
        }
    }
}

TEST (Spectrum2D, ParametersAreLimited)
{
    Spectrum2D::Parameters p;
    EXPECT_EQ (p.getAllIds().size(), 8);
    EXPECT_EQ (p.getAllIds()[0], FFTSize);

    // Orders are held between 7 and 13: 5 becomes 7, a size of 2^7 = 128, and 20 becomes 13, a
    // size of 2^13 = 8192. The getter for the id returns the limited order, not the number that
    // was set.
    p.set (FFTSize, 5);
    EXPECT_EQ (p.getFFTSize(), 128);
    EXPECT_EQ ((int) p.get (FFTSize), 7);
    p.set (FFTSize, 20);
    EXPECT_EQ (p.getFFTSize(), 8192);

    p.set (Gamma, 200);
    EXPECT_EQ ((int) p.get (Gamma), 150);
    p.set (Gamma, -5);
    EXPECT_EQ ((int) p.get (Gamma), 0);

    p.set (ResamplingQuality, "High");
    // An unknown quality name is ignored and the earlier one stays, unlike a number out of range,
    // which moves to the nearest limit.
    p.set (ResamplingQuality, "Ultra");
    EXPECT_EQ (p.get (ResamplingQuality).toString(), "High");

    p.set (ColourScheme, 3);
    EXPECT_EQ ((int) p.get (ColourScheme), 3);
    EXPECT_EQ (Spectrum2D::getWindowName (4), "Blackman Harris");
    EXPECT_TRUE (Spectrum2D::getWindowName (9).isEmpty());
}

TEST (Spectrum2D, NumbersBeyondAnIntAreHeldAtTheEnds)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Converting a double beyond the int range, or a NaN, to int is undefined in C++, so the value
    // has to be limited first. A setting with limits of its own ends at those (1e30 gives order
    // 13), one without ends at the int's limits. NaN counts as 0, which the FFT order then raises
    // to 7.
    const struct
    {
        juce::Identifier id;
        juce::var value;
        int expected;
    } cases[] = { { FFTSize, 1e30, 13 }, { FFTSize, nan, 7 }, { Gamma, -1e30, 0 }, { DynamicRange, 1e30, std::numeric_limits<int>::max() }, { GainFactor, nan, 0 }, { WindowType, -1e30, std::numeric_limits<int>::min() }, { Oversampling, 1e30, std::numeric_limits<int>::max() } };

    for (const auto& c : cases)
    {
        Spectrum2D::Parameters p;
        p.set (c.id, c.value);
        EXPECT_EQ ((int) p.get (c.id), c.expected) << c.id.toString() << " " << c.value.toString();
    }
}

TEST (Spectrum2D, FramesBinsAndNormalisation)
{
    // Shorter than two hops: nothing.
    EXPECT_EQ (spectrumOf (sine (100, 0.5f)).getNumChannels(), 0);

    const auto s = spectrumOf (sine (4096, 0.5f));
    // Eight whole frames of 512 samples with four hops each, less one: 8 * 4 - 1 = 31.
    ASSERT_EQ (s.getNumChannels(), (4096 / 512) * 4 - 1);
    ASSERT_EQ (s.getNumSamples(), 256);

    // The input's amplitude is 0.5, yet the loudest bin of all columns must be 1, so levels are
    // relative to the peak.
    float peak = 0.0f;
    for (int c = 0; c < s.getNumChannels(); ++c)
        peak = juce::jmax (peak, s.getMagnitude (c, 0, s.getNumSamples()));
    EXPECT_FLOAT_EQ (peak, 1.0f);

    // Silence has no peak to be relative to and must stay at exactly 0; a division by that peak
    // would show here as NaN.
    const auto silent = spectrumOf (sine (4096, 0.0f));
    for (int c = 0; c < silent.getNumChannels(); ++c)
        EXPECT_EQ (silent.getMagnitude (c, 0, silent.getNumSamples()), 0.0f);

    // A signal below the floor vanishes unless the range removes the floor.
    juce::AudioSampleBuffer quiet = sine (4096, 1e-7f);
    // An amplitude of 1e-7 is -140 dB, 30 dB under the floor of the default range of 110.
    EXPECT_EQ (spectrumOf (quiet).getMagnitude (3, 0, 256), 0.0f);
    EXPECT_GT (spectrumOf (quiet, 140).getMagnitude (3, 0, 256), 0.0f);
}

TEST (Spectrum2D, AnOverlapFromOutsideGivesNoMoreThanOneColumnPerSample)
{
    // 4096 samples in 512-sample frames: a hop below one sample only repeats columns.
    const struct
    {
        juce::var oversampling;
        // With a factor n the count is 8 * n - 1. Factors below 1 count as 1, giving 7, and
        // factors above the frame size count as 512, a hop of one sample, giving 8 * 512 - 1 =
        // 4095.
        int columns;
    } cases[] = { { -5, 7 }, { 0, 7 }, { 4, 31 }, { 1e8, 4095 }, { std::numeric_limits<int>::max(), 4095 } };

    const auto audio = sine (4096, 0.5f);

    for (const auto& c : cases)
    {
        Spectrum2D s (nullptr, audio);
        s.parameters->set (FFTSize, 9);
        s.parameters->set (Oversampling, c.oversampling);
        const auto spectrum = s.createSpectrumBuffer();
        EXPECT_EQ (spectrum.getNumChannels(), c.columns) << c.oversampling.toString();
        EXPECT_EQ (spectrum.getNumSamples(), 256) << c.oversampling.toString();
    }
}

TEST (Spectrum2D, LongAudioAtAFineHopStaysWithinWhatADisplayMayTakeAndStillSpansTheAudio)
{
    // 128 MB of magnitudes; the image drawn from them takes as much again.
    constexpr juce::int64 mostBytes = juce::int64 (128) << 20;
    constexpr int hour = 48000 * 3600;

    const struct
    {
        // An hour at size 8192 costs 16384 bytes a column, so 8192 columns fill the limit. Even
        // without overlap there would be about 21000 of them, so the second case has to be thinned
        // out too.
        int numSamples, fftSize, oversampling;
    } cases[] = { { hour, 8192, 8192 }, { hour, 8192, 1 }, { std::numeric_limits<int>::max(), 128, 128 } };

    for (const auto& c : cases)
    {
        const auto columns = Spectrum2D::getColumns (c.numSamples, c.fftSize, c.oversampling);
        // The cast comes first so that the whole product is computed in 64 bits.
        const auto bytes = (juce::int64) columns.numColumns * (c.fftSize / 2) * (juce::int64) sizeof (float);
        const auto lastStart = columns.getStart (columns.numColumns - 1);

        EXPECT_LE (bytes, mostBytes) << c.numSamples << " " << c.fftSize << " " << c.oversampling;
        EXPECT_LT (lastStart, c.numSamples) << c.fftSize << " " << c.oversampling;
        // In the last case a column takes 256 bytes, so at most 524288 fit and their starts lie
        // about 4096 samples apart on average. The margin is only 3 * 128 = 384 samples, so the
        // last column has to be placed by the end of the audio.
        EXPECT_GT (lastStart + 3 * c.fftSize, c.numSamples) << "reaches the last frames " << c.fftSize << " " << c.oversampling;
    }
}

TEST (Spectrum2D, ImageHasOneRowPerFrame)
{
    const auto audio = sine (4096, 0.5f);
    Spectrum2D s (nullptr, audio);
    s.parameters->set (FFTSize, 9);
    const auto spectrum = s.createSpectrumBuffer();
    const auto image = s.createSpectrumImage (spectrum);

    // Frequency runs along the width and time down the height. An empty spectrum gives an invalid
    // image rather than one of size zero.
    EXPECT_EQ (image.getWidth(), 256);
    EXPECT_EQ (image.getHeight(), spectrum.getNumChannels());
    EXPECT_FALSE (s.createSpectrumImage ({}).isValid());
}

TEST (Spectrum2D, WindowsAndMagnitudeScaling)
{
    float data[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    Spectrum2D::applyWindow (0, data, 8);
    EXPECT_EQ (data[0], 1.0f);
    Spectrum2D::applyWindow (3, data, 8, false);
    EXPECT_EQ (data[0], 0.0f);
    // The array carries over from call to call and data[0] is already 0, so the middle sample is
    // the one that shows index 42 yielding zeros.
    Spectrum2D::applyWindow (42, data, 8);
    EXPECT_EQ (data[4], 0.0f);

    juce::AudioSampleBuffer b (1, 4);
    b.clear();
    b.setSample (0, 0, 2.0f);
    // Decibels are relative to the peak: 2 becomes 0 dB and an empty bin -100 dB. The inverse
    // below returns gains on that scale, so the peak comes back as 1, not as 2, and -100 dB as
    // exactly 0.
    Spectrum2D::scaleMagnitudes (b, true, false);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), -100.0f);

    Spectrum2D::scaleMagnitudes (b, true, true);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), 0.0f);
}

// A script sets the spectrum's FFT size while its FFT object is analysed on a background task:
// each analysis must take the order and the size of one setting, so its result is, bin for bin,
// the spectrum of one of the two sizes. The first round, with no setter running, is the control.
TEST (Spectrum2D, AnAnalysisWhileAnotherThreadSetsTheFFTSizeTakesOneWholeSize)
{
    const auto audio = sine (512, 0.5f);

    const auto referenceFor = [&] (int order) {
        Spectrum2D s (nullptr, audio);
        s.parameters->set (FFTSize, order);
        return s.createSpectrumBuffer();
    };

    const juce::AudioSampleBuffer references[] = { referenceFor (7), referenceFor (8) };
    ASSERT_EQ (references[0].getNumSamples(), 64);
    ASSERT_EQ (references[1].getNumSamples(), 128);

    for (const bool setterRuns : { false, true })
    {
        SCOPED_TRACE (setterRuns ? "set from another thread" : "control");
        Spectrum2D::Parameters::Ptr shared = new Spectrum2D::Parameters();
        shared->set (FFTSize, 7);

        std::atomic<bool> done { false };
        // In the control round the loop ends at its first test, so the thread exists but sets
        // nothing.
        std::thread setter ([&] {
            for (int i = 0; setterRuns && ! done.load(); ++i)
                shared->set (FFTSize, 7 + (i & 1));
        });

        int mismatches = 0;
        int analysed[2] = {};

        for (int round = 0; round < 20000 && mismatches == 0; ++round)
        {
            Spectrum2D s (nullptr, audio);
            s.parameters = shared;
            const auto result = s.createSpectrumBuffer();
            // The bin count alone picks the reference. A spectrum with the length of one size and
            // content computed at the other then fails the comparison of its bins.
            const int which = result.getNumSamples() == 128 ? 1 : 0;
            const auto& expected = references[which];
            ++analysed[which];

            // The dimensions are compared first because std::equal below reads as many values from
            // the reference as the result holds.
            bool same = result.getNumChannels() == expected.getNumChannels()
                        && result.getNumSamples() == expected.getNumSamples();

            for (int c = 0; same && c < result.getNumChannels(); ++c)
                same = std::equal (result.getReadPointer (c), result.getReadPointer (c) + result.getNumSamples(),
                                   expected.getReadPointer (c));

            // Mismatches are counted and checked after the join. A fatal assertion here would
            // return with the thread still joinable, and its destructor would end the whole
            // program.
            mismatches += same ? 0 : 1;
        }

        done = true;
        setter.join();

        EXPECT_EQ (mismatches, 0) << analysed[0] << " of 128 samples, " << analysed[1] << " of 256";

        if (! setterRuns)
        {
            EXPECT_EQ (analysed[1], 0);
        }
    }
}

// A script changes the settings on its thread while a thumbnail's thread analyses: every setting
// is read whole, and the last ones set are those the next analysis uses.
TEST (Spectrum2D, SettingsChangedOnAnotherThreadDuringAnAnalysisApplyToTheNextOne)
{
    const auto audio = sine (2048, 0.5f);
    // The two sets differ in every value, so a setting left over from the first can be told from
    // the second. The FFT size is in neither and stays at order 8.
    const std::pair<juce::Identifier, juce::var> settings[][7] = {
        { { Gamma, 60 }, { DynamicRange, 110 }, { Oversampling, 4 }, { WindowType, 4 }, { ColourScheme, 2 }, { GainFactor, 1000 }, { ResamplingQuality, "Low" } },
        { { Gamma, 120 }, { DynamicRange, 60 }, { Oversampling, 2 }, { WindowType, 3 }, { ColourScheme, 1 }, { GainFactor, 0 }, { ResamplingQuality, "High" } },
    };

    const auto apply = [&] (Spectrum2D::Parameters& p, int which) {
        for (const auto& [id, value] : settings[which])
            p.set (id, value);
    };

    const auto imageOf = [&] (Spectrum2D::Parameters::Ptr p) {
        Spectrum2D s (nullptr, audio);
        s.parameters = p;
        return s.createSpectrumImage (s.createSpectrumBuffer());
    };

    using brindle::test::samePixels;

    for (const bool setterRuns : { false, true })
    {
        SCOPED_TRACE (setterRuns ? "set from another thread" : "control");
        Spectrum2D::Parameters::Ptr shared = new Spectrum2D::Parameters();
        shared->set (FFTSize, 8);
        apply (*shared, 0);

        std::atomic<bool> done { false };
        std::thread setter ([&] {
            for (int i = 0; setterRuns && ! done.load(); ++i)
                apply (*shared, i & 1);

            // The last setting made, whatever the round.
            apply (*shared, 1);
        });

        // These images are dropped: apply sets one value at a time, so an analysis may meet some
        // settings of each set and has no single right result. The rounds only make reads and
        // writes overlap.
        for (int round = 0; round < 200; ++round)
            imageOf (shared);

        done = true;
        setter.join();

        // Parameters that no other thread has touched give the image to expect. The join above has
        // to come first, as it guarantees that the setter's final set is in place.
        Spectrum2D::Parameters::Ptr fresh = new Spectrum2D::Parameters();
        fresh->set (FFTSize, 8);
        apply (*fresh, 1);
        EXPECT_TRUE (samePixels (imageOf (shared), imageOf (fresh)));
        EXPECT_EQ (shared->get (Gamma), juce::var (120));
        EXPECT_EQ (shared->get (ColourScheme), juce::var (1));
        EXPECT_EQ (shared->get (ResamplingQuality), juce::var ("High"));
    }
}
} // namespace norvo
