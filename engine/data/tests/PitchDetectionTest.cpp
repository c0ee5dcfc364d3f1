/*
 * Checks pitch detection on generated sines: the frequency found, the treatment of several
 * channels and the inputs that give 0.0. The raw-sample call takes no rate and is expected to
 * answer as for 44100 Hz, while the buffer call scales its answer by the rate passed in.
 */
#include "engine/data/PitchDetection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvo
{
namespace
{
// All channels get the same full-scale sine from phase zero; 441 Hz at the default rate repeats
// every 100 samples.
juce::AudioBuffer<float> sine (int numChannels, int numSamples, double hz, double rate = 44100.0)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    return b;
}
} // namespace

TEST (PitchDetection, FindsTheFundamentalAtTheDeclaredRate)
{
    const auto b = sine (1, 2048, 441.0);
    EXPECT_NEAR (PitchDetection::computeWaveletPitch (b.getReadPointer (0), 0, 2048), 441.0, 0.5);
    EXPECT_NEAR (PitchDetection::estimatePitch (b, 0, 2048, 44100.0), 441.0, 0.5);
    // The same 100-sample cycle read at 22050 Hz is 22050 / 100 = 220.5 Hz.
    EXPECT_NEAR (PitchDetection::estimatePitch (b, 0, 2048, 22050.0), 220.5, 0.25);

    // 3000 samples are analysed as the first 2048.
    const auto longer = sine (1, 3000, 441.0);
    EXPECT_EQ (PitchDetection::computeWaveletPitch (longer.getReadPointer (0), 0, 3000),
               PitchDetection::computeWaveletPitch (b.getReadPointer (0), 0, 2048));
}

TEST (PitchDetection, AveragesStereoAndReadsOnlyTheFirstOfMoreChannels)
{
    auto stereo = sine (2, 2048, 441.0);
    // Averaging with a silent channel halves the amplitude but leaves the period, so the pitch
    // must stay 441 Hz.
    stereo.clear (1, 0, 2048);
    EXPECT_NEAR (PitchDetection::estimatePitch (stereo, 0, 2048, 44100.0), 441.0, 0.5);

    auto three = sine (3, 2048, 441.0);
    three.clear (1, 0, 2048);
    // The fixed seed gives the same noise on each run; it fills the third channel, which must not
    // affect the result.
    juce::Random r (3);

    for (int i = 0; i < 2048; ++i)
        three.setSample (2, i, r.nextFloat() * 2.0f - 1.0f);

    EXPECT_NEAR (PitchDetection::estimatePitch (three, 0, 2048, 44100.0), 441.0, 0.5);
}

TEST (PitchDetection, GivesNothingForSilenceAndBadRanges)
{
    juce::AudioBuffer<float> silence (1, 2048);
    silence.clear();
    EXPECT_EQ (PitchDetection::estimatePitch (silence, 0, 2048, 44100.0), 0.0);
    EXPECT_EQ (PitchDetection::computeWaveletPitch (silence.getReadPointer (0), 0, 0), 0.0);
    EXPECT_EQ (PitchDetection::computeWaveletPitch (nullptr, 0, 2048), 0.0);

    const auto b = sine (1, 2048, 441.0);
    // The range would end at 1024 + 2048 = 3072, past the 2048 samples held.
    EXPECT_EQ (PitchDetection::estimatePitch (b, 1024, 2048, 44100.0), 0.0);
    EXPECT_EQ (PitchDetection::estimatePitch (b, -1, 100, 44100.0), 0.0);

    // One cycle has a single peak and trough on every level: no distance to measure.
    const auto oneCycle = sine (1, 2048, 44100.0 / 2048.0);
    EXPECT_EQ (PitchDetection::computeWaveletPitch (oneCycle.getReadPointer (0), 0, 2048), 0.0);
}
} // namespace norvo
