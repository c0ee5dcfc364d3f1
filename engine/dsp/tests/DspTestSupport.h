#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace norvo::test
{
std::vector<float> randomSignal (int numSamples, int seed);

// y[t] = sum x[t - k] h[k], evaluated only at t.
double directConvolutionAt (const std::vector<float>& x, const std::vector<float>& h, int t);

/** Samples of a reference signal, every stride-th one, and how far an output strays from them. */
struct SampledReference
{
    SampledReference (int numSamples, int stride, const std::function<double (int)>& sampleAt);

    // The direct convolution of x and h, every stride-th sample with the stride that keeps the work
    // near maxOperations multiply-adds.
    static SampledReference directConvolution (const std::vector<float>& x, const std::vector<float>& h,
                                               double maxOperations);

    // The largest difference of y from the reference against the reference's peak, in decibels.
    double errorDecibels (const std::vector<float>& y) const;

    int stride;
    double peak = 0.0;
    std::vector<double> samples;
};

// Loads the given channels at the given rate into the buffer.
void loadImpulse (MultiChannelAudioBuffer& buffer, const std::vector<std::vector<float>>& channels, double sampleRate);

// An audio-file buffer holding the given channels at the given rate.
MultiChannelAudioBuffer::Ptr makeImpulseBuffer (const std::vector<std::vector<float>>& channels, double sampleRate);
} // namespace norvo::test
