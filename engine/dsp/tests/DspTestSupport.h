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

// Loads the given channels at the given rate into the buffer.
void loadImpulse (MultiChannelAudioBuffer& buffer, const std::vector<std::vector<float>>& channels, double sampleRate);

// An audio-file buffer holding the given channels at the given rate.
MultiChannelAudioBuffer::Ptr makeImpulseBuffer (const std::vector<std::vector<float>>& channels, double sampleRate);
} // namespace norvo::test
