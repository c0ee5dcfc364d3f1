#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace norvo::render
{
/** Reads an audio file in blocks at the render rate, resampled when the file's rate differs. The
    resampler's own delay is taken off: output sample k comes from the file at k times the rate
    ratio, and the file's last samples come out before the output ends. One reader, one thread. */
class ResampledInput
{
public:
    ResampledInput (juce::AudioFormatReader& reader, double renderRate);

    // The file's length at the render rate.
    juce::int64 getOutputLength() const;

    // Fills `dest` with the next samples; past the end of the file with silence. False when the
    // file cannot be read.
    bool read (juce::AudioBuffer<float>& dest, int numSamples);

private:
    // Reads from the file at `start` through a chunk read ahead: the reader goes to the disk for
    // every read, which at a host's 32-sample blocks was a system call per block.
    bool readFrames (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 start);

    // The interpolators take in as many samples as they lag before the first output counts.
    bool skipResamplerLatency();

    juce::AudioFormatReader& reader;
    const double ratio;
    const int numChannels;
    std::vector<juce::WindowedSincInterpolator> interpolators;
    juce::AudioBuffer<float> scratch;
    static constexpr int chunkLength = 16384;
    juce::AudioBuffer<float> chunk;
    juce::int64 chunkStart = 0;
    juce::int64 position = 0;
    bool latencySkipped = false;
};
} // namespace norvo::render
