#pragma once

#include "engine/modules/effects/EffectProcessor.h"

namespace norvo
{

/** An effect on the summed signal, once per block in chunks of at most 64 samples, with
    voice-independent modulation.
*/
class MonophonicEffectProcessor : public EffectProcessor
{
public:
    static constexpr int chunkSize = 64;

    MonophonicEffectProcessor (ProcessorModelHost* mc, const juce::String& id) : EffectProcessor (mc, id, 1) {}

    /** Audio thread. */
    virtual void startMonophonicVoice() { startChainVoice (0); }
    virtual void stopMonophonicVoice() { stopChainVoice (0); }
    virtual void resetMonophonicVoice() { resetChainVoice (0); }

    /** One chunk, in place. Audio thread. */
    virtual void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
};

/** Calls f (start, length) for chunks of at most 64 samples covering the range. */
template <typename F>
void forEachChunk (int startSample, int numSamples, F&& f)
{
    while (numSamples > 0)
    {
        const int n = juce::jmin (numSamples, MonophonicEffectProcessor::chunkSize);
        f (startSample, n);
        startSample += n;
        numSamples -= n;
    }
}

} // namespace norvo
