#pragma once

#include "engine/modules/effects/EffectProcessor.h"

#include <vector>

namespace norvo
{

/** An effect that processes every voice of its generator on its own, in chunks of at most 64
    samples, with per-voice modulation and a per-voice tail state.
*/
class VoiceEffectProcessor : public EffectProcessor
{
public:
    struct VoiceState
    {
        int silentBlockCount = 0;
        bool tailFinished = false;
        bool active = false;
    };

    VoiceEffectProcessor (ProcessorModelHost* mc, const juce::String& id, int numVoices);

    /** The monophonic values of every chain (and voice 0's when forced monophonic). Audio thread. */
    virtual void prepareBlockModulation (int startSample, int numSamples);

    /** One chunk of one voice, in place. Audio thread. */
    virtual void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** Audio thread. */
    virtual void renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples);
    virtual void startVoice (int voiceIndex, const NorvoEvent& e);
    virtual void stopVoice (int voiceIndex) { stopChainVoice (voiceIndex); }
    virtual void resetVoice (int voiceIndex);

    /** In a forced-monophonic chain the summed signal is rendered as voice 0, with the values
        prepareBlockModulation() computed; otherwise the voices are rendered one by one.
        Audio thread.
    */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    bool isCurrentlySuspended() const override;

    void setForcedMonophonic (bool shouldBeForced) noexcept { forcedMonophonic = shouldBeForced; }
    bool isForcedMonophonic() const noexcept { return forcedMonophonic; }

    /** Null for an index without a voice. */
    VoiceState* getVoiceState (int voiceIndex) noexcept;

private:
    bool forcedMonophonic = false;
    std::vector<VoiceState> voiceStates;
};

} // namespace norvo
