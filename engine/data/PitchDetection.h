#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{
/** The fundamental of a stretch of audio by a lifting wavelet transform: the signal is halved
    level by level and the most frequent distance between extrema of one level must agree with
    that of the next. Allocates its work arrays: for loading and analysis, not for the audio
    thread. */
struct PitchDetection
{
    /** The pitch in Hz of sampleCount samples from startIndex as if sampled at 44.1 kHz, the
        largest power of two of them analysed; 0 when none is found. */
    static double computeWaveletPitch (const float* samples, int startIndex, int sampleCount);

    /** The pitch in Hz of the range at the given rate: the mean of a stereo buffer's channels,
        else the first channel; 0 when none is found or the range is outside the buffer. */
    static double estimatePitch (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate);
};
} // namespace norvo
