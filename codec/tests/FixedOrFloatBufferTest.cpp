#include "codec/vexa/FixedOrFloatBuffer.h"

#include <gtest/gtest.h>

namespace
{

using vexa::FixedOrFloatBuffer;

FixedOrFloatBuffer makeFixed (int numChannels, int numSamples)
{
    FixedOrFloatBuffer buffer (static_cast<juce::int16*> (nullptr), nullptr, 0);
    buffer.setSize (numChannels, numSamples);
    return buffer;
}

std::vector<std::tuple<int, int, int>> rangesOf (const FixedOrFloatBuffer& buffer)
{
    std::vector<std::tuple<int, int, int>> result;

    for (const auto& r : buffer.getNormalisationRanges())
        result.emplace_back (r.leftShift, r.start, r.end);

    return result;
}

TEST (FixedOrFloatBuffer, RangesAreCutAndMerged)
{
    auto buffer = makeFixed (1, 2048);
    buffer.addNormalisationRange (3, 3, 0, 1000);
    buffer.cutNormalisationRanges (100, 200);
    EXPECT_EQ (rangesOf (buffer), (std::vector<std::tuple<int, int, int>> { { 3, 0, 100 }, { 3, 200, 1000 } }));

    buffer.cutNormalisationRanges (0, 1000);
    EXPECT_TRUE (rangesOf (buffer).empty());

    buffer.addNormalisationRange (4, 4, 0, 1024);
    buffer.addNormalisationRange (4, 4, 1024, 2048);
    EXPECT_EQ (rangesOf (buffer), (std::vector<std::tuple<int, int, int>> { { 4, 0, 2048 } }));

    buffer.addNormalisationRange (4, 5, 2048, 3000);
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 2);

    buffer.cutNormalisationRanges (5, 5);
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 0);

    // More ranges than fit inline move to the heap and survive.
    for (int i = 0; i < 40; ++i)
        buffer.addNormalisationRange (static_cast<juce::uint8> (1 + i % 2), 0, i * 10, i * 10 + 5);

    EXPECT_EQ (buffer.getNormalisationRanges().size(), 40);
    EXPECT_EQ (buffer.getNormalisationRanges()[39].start, 390);
}

TEST (FixedOrFloatBuffer, ConversionUndoesRaisedRanges)
{
    auto buffer = makeFixed (1, 4);
    buffer.getChannel (0).getData()[0] = 16384;
    buffer.getChannel (0).getData()[1] = -32672;
    buffer.getChannel (0).getData()[2] = 16384;
    buffer.addNormalisationRange (1, 0, 0, 2);

    float left[4] {}, right[4] {};
    float* dest[] = { left, right };
    buffer.convertToFloat (dest, 2, 0, 4);
    EXPECT_FLOAT_EQ (left[0], 0.25000763f);
    EXPECT_FLOAT_EQ (left[2], 0.50001526f);
    EXPECT_EQ (right[0], left[0]);

    buffer.applyNormalisation (false);
    EXPECT_EQ (buffer.getChannel (0).getData()[0], 8192);
    EXPECT_EQ (buffer.getChannel (0).getData()[1], -16335);
    EXPECT_EQ (buffer.getChannel (0).getData()[2], 16384);
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 0);
}

TEST (FixedOrFloatBuffer, CopyAndClearKeepModesAndMarks)
{
    juce::AudioBuffer<float> audio (2, 100);
    audio.clear();
    FixedOrFloatBuffer floats (audio);
    auto fixed = makeFixed (2, 100);
    fixed.getChannel (0).getData()[5] = 7;
    fixed.addNormalisationRange (2, 2, 0, 50);

    floats.copyFrom (fixed, 0, 0, 100);
    EXPECT_TRUE (floats.getFloatBuffer().hasBeenCleared());

    auto target = makeFixed (2, 100);
    target.copyFrom (fixed, 10, 0, 20);
    EXPECT_EQ (target.getChannel (0).getData()[15], 7);
    EXPECT_EQ (rangesOf (target), (std::vector<std::tuple<int, int, int>> { { 2, 10, 30 } }));

    floats.getFloatBuffer().setSample (0, 3, 0.5f);
    floats.clear (1, 99);
    EXPECT_FALSE (floats.getFloatBuffer().hasBeenCleared());
    floats.clear (0, 100);
    EXPECT_TRUE (floats.getFloatBuffer().hasBeenCleared());

    juce::AudioBuffer<float> sourceAudio (2, 10);
    sourceAudio.clear();
    sourceAudio.setSample (0, 2, 0.25f);
    FixedOrFloatBuffer source (sourceAudio);
    floats.getFloatBuffer().setSample (0, 2, 0.0f);
    floats.clear();
    floats.addFrom (source, 0, 10);
    EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, 2), 0.25f);
    floats.addFrom (source, 0, 10);
    EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, 2), 0.5f);
}

TEST (FixedChannelBuffer, QuantisesAndRaisesQuietQuarters)
{
    std::vector<float> samples (4096, 0.0f);
    samples[0] = 1.0f;
    samples[1] = -1.0f;
    samples[2] = 1.5f;
    samples[1024] = 1000.0f / 32767.0f;
    samples[2048] = 5000.0f / 32767.0f;

    vexa::FixedChannelBuffer plain;
    plain.convertFrom (samples.data(), 4096, 0, 4);
    EXPECT_EQ (plain.getData()[0], 32767);
    EXPECT_EQ (plain.getData()[1], -32767);
    EXPECT_EQ (plain.getData()[2], 32767);

    vexa::FixedChannelBuffer raised;
    raised.convertFrom (samples.data(), 4096, 2, 4);
    EXPECT_EQ (raised.map.getShift (1), 5);
    EXPECT_EQ (raised.map.getShift (2), 0);
    EXPECT_EQ (raised.map.getShift (3), 0);
    EXPECT_NEAR (raised.getData()[1024], 32000, 1);
}

} // namespace

TEST (FixedOrFloatBuffer, GainRampAndReverseInBothModes)
{
    for (const bool isFloat : { true, false })
    {
        SCOPED_TRACE (isFloat ? "float" : "16 bit");
        juce::AudioBuffer<float> source (2, 8);

        for (int i = 0; i < 8; ++i)
        {
            source.setSample (0, i, 0.5f);
            source.setSample (1, i, (float) i / 16.0f);
        }

        FixedOrFloatBuffer b (source);

        if (! isFloat)
        {
            FixedOrFloatBuffer fixed;
            fixed.isFloatingPoint = false;
            fixed.setSize (2, 8);

            for (int c = 0; c < 2; ++c)
                fixed.getChannel (c).convertFrom (source.getReadPointer (c), 8, 0, 4);

            b = fixed;
        }

        b.applyGainRamp (0, 0, 4, 0.0f, 1.0f, 1.0f);
        b.reverse (0, 8);

        float out0[8], out1[8];
        float* dest[2] = { out0, out1 };

        if (isFloat)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::copy (dest[c], b.getFloatBuffer().getReadPointer (c), 8);
        else
            b.convertToFloat (dest, 2, 0, 8);

        const float tolerance = isFloat ? 1.0e-6f : 1.0e-3f;

        // Channel 0 ramped 0, 1/4, 2/4, 3/4 over its first four frames, then reversed.
        EXPECT_NEAR (out0[7], 0.0f, tolerance);
        EXPECT_NEAR (out0[6], 0.125f, tolerance);
        EXPECT_NEAR (out0[4], 0.375f, tolerance);
        EXPECT_NEAR (out0[0], 0.5f, tolerance);
        EXPECT_NEAR (out1[0], 7.0f / 16.0f, tolerance);
        EXPECT_NEAR (out1[7], 0.0f, tolerance);
    }
}

TEST (FixedOrFloatBuffer, FloatCopyStaysInsideBothBuffers)
{
    FixedOrFloatBuffer small;
    small.setSize (2, 4);
    small.clear();
    juce::AudioBuffer<float> ones (2, 16);
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 16);
    juce::FloatVectorOperations::fill (ones.getWritePointer (1), 1.0f, 16);
    FixedOrFloatBuffer big (ones);

    small.copyFrom (big, 2, 10, 10);
    small.addFrom (big, 14, 10);

    EXPECT_EQ (small.getFloatBuffer().getSample (0, 1), 1.0f);
    EXPECT_EQ (small.getFloatBuffer().getSample (0, 3), 1.0f);
}
