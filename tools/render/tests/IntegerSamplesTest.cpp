#include "tools/render/IntegerSamples.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// The bytes of a WAV file written from the channels, by JUCE's float path or from our integers.
juce::MemoryBlock writeWav (const std::vector<std::vector<float>>& channels, int bits, bool viaInts)
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;
    const int num = (int) channels[0].size();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, (unsigned int) channels.size(), bits, {}, 0));
    EXPECT_NE (writer, nullptr);
    EXPECT_FALSE (writer->isFloatingPoint());

    if (viaInts)
    {
        std::vector<std::vector<int>> ints (channels.size(), std::vector<int> ((size_t) num));
        std::vector<const int*> pointers;

        for (size_t ch = 0; ch < channels.size(); ++ch)
        {
            norvo::render::convertToInts (ints[ch].data(), channels[ch].data(), num);
            pointers.push_back (ints[ch].data());
        }

        pointers.push_back (nullptr);
        EXPECT_TRUE (writer->write (pointers.data(), num));
    }
    else
    {
        std::vector<const float*> pointers;

        for (const auto& c : channels)
            pointers.push_back (c.data());

        EXPECT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), num));
    }

    writer.reset();
    return block;
}
} // namespace

// Full scale and past it, the values either side of it, zeros of both signs, the smallest
// numbers, infinities and NaNs (payloads too), then noise, over a length that leaves a remainder:
// the file holds the bytes JUCE's own float path writes, at every integer depth.
TEST (IntegerSamplesTest, WavFilesAreTheBytesJucesFloatPathWrites)
{
    const auto inf = std::numeric_limits<float>::infinity();
    std::vector<float> values { -2.0f, -1.0f, std::nextafter (-1.0f, 0.0f), -0.5f, -1e-30f, -0.0f, 0.0f,
                                std::numeric_limits<float>::denorm_min(), 0.3f, std::nextafter (1.0f, 0.0f), 1.0f, 1.5f,
                                inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                std::bit_cast<float> (std::uint32_t (0x7fc00007)), 0.5f / 8388608.0f, 1.5f / 8388608.0f };
    juce::Random random (9);

    while (values.size() < 1003)
        values.push_back (random.nextFloat() * 2.2f - 1.1f);

    std::vector<std::vector<float>> channels { values, std::vector<float> (values.rbegin(), values.rend()) };

    for (int bits : { 8, 16, 24 })
    {
        SCOPED_TRACE (bits);
        const auto expected = writeWav (channels, bits, false);
        const auto written = writeWav (channels, bits, true);
        ASSERT_GT (expected.getSize(), 1000u);
        EXPECT_TRUE (written == expected);
    }
}
