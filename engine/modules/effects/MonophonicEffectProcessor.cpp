#include "engine/modules/effects/MonophonicEffectProcessor.h"

namespace norvo
{

// Audio thread.
void MonophonicEffectProcessor::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    modChains.calculateMonophonicBlock (startSample, numSamples);
    forEachChunk (startSample, numSamples, [&] (int s, int n) { applyEffect (buffer, s, n); });

    auto& d = getDisplayValues();
    const bool clear = buffer.hasBeenCleared() || numSamples <= 0;
    d.outL = clear ? 0.0f : buffer.getMagnitude (0, startSample, numSamples);
    d.outR = clear || buffer.getNumChannels() < 2 ? 0.0f : buffer.getMagnitude (1, startSample, numSamples);
}

} // namespace norvo
