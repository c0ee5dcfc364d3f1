/*
 * The music is synthesised once and shared by all four benchmarks, which are two templates
 * instantiated for two formats. Encoding writes into a memory block and decoding reads from one,
 * so no disk access enters the times. The decode benchmarks first encode with the same format and
 * quality, outside their timed loop.
 */
#include <benchmark/benchmark.h>

#include "codec/vexa/NorvoLosslessAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

// Encode and decode speed of the vexa codec beside FLAC level 5, on the same ten seconds of
// music-like stereo audio at 44.1 kHz on the 16-bit grid. "samples_per_second" counts
// samples of every channel; "ratio" is the coded size over the raw 16-bit size.
namespace
{
constexpr double rate = 44100.0;
constexpr int numFrames = 441000;

// The function-local static is filled on the first call and only read afterwards, so both codecs
// get identical samples.
const juce::AudioBuffer<float>& getMusic()
{
    static const juce::AudioBuffer<float> music = [] {
        juce::AudioBuffer<float> audio (2, numFrames);
        audio.clear();
        // A fixed seed makes the noise, and with it the coded size, repeatable between runs.
        juce::Random random (7);
        const double notes[] = { 110.0, 164.8, 220.0, 277.2, 329.6, 440.0, 196.0, 246.9 };

        for (int n = 0; n < 16; ++n)
        {
            // A new note enters every 27,562 frames or so, 0.625 s, and rings to the end over the
            // earlier ones.
            const auto start = n * numFrames / 16;
            const auto frequency = notes[n % 8];
            // Cycles through 0.3, 0.5 and 0.7, so the two channels are related but not equal.
            const auto pan = 0.3f + 0.4f * static_cast<float> (n % 3) / 2.0f;

            for (int i = start; i < numFrames; ++i)
            {
                const auto t = static_cast<double> (i - start) / rate;
                double value = 0.0;

                for (int h = 1; h <= 6; ++h)
                    value += std::sin (2.0 * juce::MathConstants<double>::pi * frequency * h * t) / (h * h);

                const auto sample = static_cast<float> (0.12 * value * std::exp (-2.5 * t));
                audio.addSample (0, i, sample * (1.0f - pan));
                audio.addSample (1, i, sample * pan);
            }
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numFrames; ++i)
            {
                // The noise spans about 8 steps of the 16-bit grid to either side, which keeps the
                // lowest bits from being predictable.
                const auto noisy = audio.getSample (c, i) + 0.0005f * (random.nextFloat() - 0.5f);
                // Limited before scaling, so the rounded value stays within -32767 to 32767.
                audio.setSample (c, i, static_cast<float> (std::lrint (juce::jlimit (-1.0f, 1.0f, noisy) * 32767.0f)) / 32767.0f);
            }

        return audio;
    }();

    return music;
}

juce::MemoryBlock encodeWith (juce::AudioFormat& format, int quality)
{
    juce::MemoryBlock coded;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (coded, false), rate, 2, 16, {}, quality));
    writer->writeFromAudioSampleBuffer (getMusic(), 0, numFrames);
    // Destroying the writer finishes the stream and trims the block to the bytes written; reading
    // coded earlier could give an incomplete file and a wrong size.
    writer.reset();
    return coded;
}

void decodeWith (juce::AudioFormat& format, const juce::MemoryBlock& coded, juce::AudioBuffer<float>& target)
{
    // The input stream refers to the coded block without copying it, so the block has to outlive
    // the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (coded, false), true));
    reader->read (&target, 0, numFrames, 0, true, true);
}

void setCounters (benchmark::State& state, size_t codedSize)
{
    state.counters["samples_per_second"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * numFrames * 2, benchmark::Counter::kIsRate);
    // The raw size is 441,000 frames * 2 channels * 2 bytes = 1,764,000 bytes; a coded size of
    // 882,000 gives 0.5.
    state.counters["ratio"] = static_cast<double> (codedSize) / (numFrames * 2.0 * 2.0);
}

template <typename Format, int Quality>
void encode (benchmark::State& state)
{
    Format format;
    size_t size = 0;

    for (auto _ : state)
        size = encodeWith (format, Quality).getSize();

    setCounters (state, size);
}

template <typename Format, int Quality>
void decode (benchmark::State& state)
{
    Format format;
    const auto coded = encodeWith (format, Quality);
    juce::AudioBuffer<float> target (2, numFrames);

    for (auto _ : state)
    {
        decodeWith (format, coded, target);
        benchmark::DoNotOptimize (target.getReadPointer (0));
    }

    setCounters (state, coded.getSize());
}
} // namespace

BENCHMARK_TEMPLATE (encode, vexa::NorvoLosslessAudioFormat, 0)->Name ("VexaEncode")->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (decode, vexa::NorvoLosslessAudioFormat, 0)->Name ("VexaDecode")->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (encode, juce::FlacAudioFormat, 5)->Name ("FlacLevel5Encode")->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (decode, juce::FlacAudioFormat, 5)->Name ("FlacLevel5Decode")->Unit (benchmark::kMillisecond);
