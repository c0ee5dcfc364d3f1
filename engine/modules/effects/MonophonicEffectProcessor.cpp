/*
 * Computes the modulation chains for the whole block, then runs the effect over it in chunks and
 * sets the level display from the result.
 */
#include "engine/modules/effects/MonophonicEffectProcessor.h"

#include "engine/core/util/SampleRanges.h"

namespace norvo
{

// Audio thread.
void MonophonicEffectProcessor::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    modChains.calculateMonophonicBlock (startSample, numSamples);
    forEachChunk (startSample, numSamples, [&] (int s, int n) { applyEffect (buffer, s, n); });

    auto& d = getDisplayValues();
    // Tested first, so a cleared or empty block shows 0 without a scan of its samples.
    const bool clear = buffer.hasBeenCleared() || numSamples <= 0;
    d.outL = clear ? 0.0f : SampleRanges::magnitude (buffer.getReadPointer (0, startSample), numSamples);
    d.outR = clear || buffer.getNumChannels() < 2 ? 0.0f : SampleRanges::magnitude (buffer.getReadPointer (1, startSample), numSamples);
}

} // namespace norvo
