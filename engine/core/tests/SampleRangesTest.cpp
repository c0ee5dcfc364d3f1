#include "engine/core/util/SampleRanges.h"

#include <gtest/gtest.h>

#include <vector>

using norvo::SampleRanges;

// Every length round the lane width and its multiples, from every alignment, with the extremes
// placed first, last and in the middle: the same range, magnitude and maximum as JUCE finds.
TEST (SampleRangesTest, FindsWhatJuceFindsForEveryLengthAndAlignment)
{
    juce::Random random (7);
    std::vector<float> values (300);

    for (auto& v : values)
        v = random.nextFloat() * 2.0f - 1.0f;

    for (int offset = 0; offset < 8; ++offset)
    {
        for (int num = 0; num <= 200; ++num)
        {
            for (int extremeAt : { 0, num / 2, num - 1 })
            {
                auto copy = values;
                float* data = copy.data() + offset;

                if (num > 0)
                    data[extremeAt] = (num % 2 == 0) ? -3.0f : 3.0f;

                const auto expected = juce::FloatVectorOperations::findMinAndMax (data, num);
                const auto found = SampleRanges::find (data, num);
                SCOPED_TRACE (juce::String (num) + " at offset " + juce::String (offset));
                ASSERT_EQ (found.getStart(), expected.getStart());
                ASSERT_EQ (found.getEnd(), expected.getEnd());

                juce::AudioBuffer<float> buffer (&data, 1, num);
                ASSERT_EQ (SampleRanges::magnitude (data, num), num > 0 ? buffer.getMagnitude (0, 0, num) : 0.0f);
                ASSERT_EQ (SampleRanges::maximum (data, num), juce::FloatVectorOperations::findMaximum (data, num));
            }
        }
    }
}

// All-positive and all-negative blocks: the magnitude is the larger side.
TEST (SampleRangesTest, TheMagnitudeOfOneSignedBlockIsItsLargestValue)
{
    std::vector<float> up (100, 0.25f), down (100, -0.25f);
    up[40] = 0.75f;
    down[99] = -0.5f;
    EXPECT_EQ (SampleRanges::magnitude (up.data(), 100), 0.75f);
    EXPECT_EQ (SampleRanges::magnitude (down.data(), 100), 0.5f);
    EXPECT_EQ (SampleRanges::maximum (down.data(), 100), -0.25f);
}
