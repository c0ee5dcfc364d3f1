#pragma once

#include "engine/dsp/filters/FilterSubTypes.h"
#include "engine/dsp/filters/MultiChannelFilter.h"

#include <array>
#include <memory>

namespace norvo
{
/** The low-pass stages that the low-pass envelopes of a sampler's sounds drive: five one-pole
    filters in series, each with a state for every one of the 256 voices. The sampler owns one
    and replaces it only while its voices are stopped, so no voice filters through a bank that is
    being deleted. */
class EnvelopeFilterBank
{
public:
    static constexpr int numStages = 5;
    static constexpr int numVoices = 256;

    using Filter = MultiChannelFilter<SimpleOnePoleSubType>;

    /** order: the sampler's "LowPassEnvelopeOrder" in stages, limited to 1 .. 5. */
    explicit EnvelopeFilterBank (int order);

    /** Sets the rate on every voice state and opens them all at 20 kHz. */
    void prepare (double sampleRate, int numChannels);

    void setNumActiveStages (int order) noexcept { numActiveStages = juce::jlimit (1, numStages, order); }
    int getNumActiveStages() const noexcept { return numActiveStages; }

    /** Audio thread: filters frames of one voice at the cutoff (limited to 20 .. 20,000 Hz); a
        count of 0 means up to the end of the buffer. */
    void applyEnvelopeFilter (int voiceIndex, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                              double cutoff) noexcept;

    void resetVoice (int voiceIndex) noexcept;

private:
    int numActiveStages = 1;
    std::unique_ptr<std::array<std::array<Filter, numVoices>, numStages>> filters;
};
} // namespace norvo
