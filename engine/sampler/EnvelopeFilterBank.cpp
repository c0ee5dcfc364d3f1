/*
 * Runs one voice's audio through one to five low-pass stages in series. Each stage holds a
 * separate filter state for each voice, so a voice can be filtered or reset without disturbing the
 * others. prepare hands every state its rate and channel count and clears it, and belongs before
 * the first rendering.
 */
#include "engine/sampler/EnvelopeFilterBank.h"

namespace norvo
{
EnvelopeFilterBank::EnvelopeFilterBank (int order)
    : filters (std::make_unique<std::array<std::array<Filter, numVoices>, numStages>>())
{
    setNumActiveStages (order);

    for (auto& stage : *filters)
        for (auto& f : stage)
        {
            f.setType (SimpleOnePoleSubType::LP);
            f.setFrequency (Filter::maxFrequency);
        }
}

void EnvelopeFilterBank::prepare (double sampleRate, int numChannels)
{
    for (auto& stage : *filters)
        for (auto& f : stage)
        {
            f.setSampleRate (sampleRate);
            f.setNumChannels (numChannels);
            f.setFrequency (Filter::maxFrequency);
            f.reset();
        }
}

void EnvelopeFilterBank::resetVoice (int voiceIndex) noexcept
{
    if (! juce::isPositiveAndBelow (voiceIndex, numVoices))
        return;

    for (auto& stage : *filters)
        stage[(size_t) voiceIndex].reset();
}

void EnvelopeFilterBank::applyEnvelopeFilter (int voiceIndex, juce::AudioBuffer<float>& buffer, int startSample,
                                              int numSamples, double cutoff) noexcept
{
    if (! juce::isPositiveAndBelow (voiceIndex, numVoices) || startSample < 0 || startSample >= buffer.getNumSamples())
        return;

    const auto available = buffer.getNumSamples() - startSample;
    // A count of 0 or less takes the rest of the buffer, and a longer one is cut: starting at 448
    // of 512 frames, a request for 128 becomes 64.
    numSamples = numSamples <= 0 ? available : juce::jmin (numSamples, available);

    for (int s = 0; s < numActiveStages; ++s)
    {
        auto& f = (*filters)[(size_t) s][(size_t) voiceIndex];
        f.setFrequency (cutoff);
        FilterRenderData data (buffer, startSample, numSamples);
        data.voiceIndex = voiceIndex;
        f.render (data);
    }
}
} // namespace norvo
