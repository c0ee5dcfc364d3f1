#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace brindle::test
{
/** Audio files whose headers hold values the dependency's readers take as they are, built from a
    real file by patching one header field, with the start of the line that refuses each. */
struct LyingAudioHeaders
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };

    /** Two channels in a layout other than stereo, so that the file carries a channel mask: the
        extensible format, whose mask sits 20 bytes into the format chunk. 24-bit at 44.1 kHz. */
    static juce::MemoryBlock writeMaskedWav (int numFrames = 2000)
    {
        juce::AudioChannelSet leftAndCentre;
        leftAndCentre.addChannel (juce::AudioChannelSet::left);
        leftAndCentre.addChannel (juce::AudioChannelSet::centre);
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, leftAndCentre, 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            juce::AudioBuffer<float> buffer (2, numFrames);
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f)), buffer.setSample (1, i, 0.25f);
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numFrames));
        }

        const auto fmt = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("fmt ");
        EXPECT_NE (fmt, std::string_view::npos);
        EXPECT_EQ (static_cast<const juce::uint8*> (bytes.getData())[fmt + 8], 0xfe);
        return bytes;
    }

    /** The same audio as AIFF, written with the dependency's writer. */
    static juce::MemoryBlock convertToAiff (const juce::MemoryBlock& wavBytes)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (wavBytes, false), true));
        EXPECT_NE (reader, nullptr);
        juce::MemoryBlock bytes;
        {
            juce::AiffAudioFormat aiff;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                aiff.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, 16, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioReader (*reader, 0, -1);
        }
        return bytes;
    }

    /** The bytes with the 32-bit field at an offset from the first occurrence of a chunk name set. */
    static juce::MemoryBlock patched (juce::MemoryBlock bytes, const char* chunk, size_t offset, juce::uint32 value,
                                      bool bigEndian)
    {
        const auto at = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()).find (chunk);
        EXPECT_NE (at, std::string_view::npos) << chunk;
        auto* field = static_cast<juce::uint8*> (bytes.getData()) + at + offset;
        for (int i = 0; i < 4; ++i)
            field[bigEndian ? 3 - i : i] = (juce::uint8) (value >> (8 * i));
        return bytes;
    }

    /** The WAV with its rate set, for rates the plug-in runs at and ones it does not. */
    static juce::MemoryBlock withRate (const juce::MemoryBlock& wavBytes, juce::uint32 rate)
    {
        return patched (wavBytes, "fmt ", 12, rate, false);
    }

    /** A channel mask the mask reader cannot take, a frame count beyond 32 signed bits and rates
        the plug-in does not run at. */
    static std::vector<Case> cases (const juce::MemoryBlock& wavBytes, const juce::MemoryBlock& aiffBytes)
    {
        return {
            { "mask.wav", patched (wavBytes, "fmt ", 28, 0x80000000u, false), "its channel mask 0x80000000" },
            { "frames.aiff", patched (aiffBytes, "COMM", 10, 0x80000001u, true), "its header claims a frame count out of range" },
            { "1Hz.wav", withRate (wavBytes, 1u), "its sample rate of 1" },
            { "100Hz.wav", withRate (wavBytes, 100u), "its sample rate of 100" },
            { "100MHz.wav", withRate (wavBytes, 100000000u), "its sample rate of 100000000" },
        };
    }
};
} // namespace brindle::test
