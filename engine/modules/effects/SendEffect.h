#pragma once

#include "engine/core/processors/ModuleAudioLink.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/MasterEffectProcessor.h"

namespace norvo
{

class SendContainer;

/** Leaves its signal unchanged and adds a copy of it, scaled by the send gain, into the buffer
    of the n-th send container of the module tree.
*/
class SendEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Gain = 0,
        ChannelOffset,
        SendIndex,
        Smoothing,
        numParameters
    };

    SendEffect (ProcessorModelHost* mc, const juce::String& id);
    ~SendEffect() override;

    juce::Identifier getType() const override { return EffectTypeIds::SendFX; }
    juce::String getName() const override { return "Send Effect"; }
    juce::String getDescription() const override { return "A signal chain tool that allows to send the signal to a send container"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    bool hasTail() const override { return false; }
    bool isSuspendedOnSilence() const override { return true; }
    void setSoftBypass (bool shouldBeBypassed, bool useRamp) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** Audio thread. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Connects to the n-th send container met depth first from the master chain (1-based);
        0 or a number without a container leaves the send unconnected. Not on the audio thread.
    */
    void connectToContainer (int newSendIndex);

    /** Read inside the module job gate: null once the container is gone or being deleted. Not
        on the audio thread. */
    SendContainer* getConnectedContainer() const;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sendGain { 0.0f };
    std::atomic<int> channelOffset { 0 };
    std::atomic<int> sendIndex { 0 };
    bool wasBypassed = false;
    std::atomic<bool> bypassRequested { false };
    std::atomic<bool> smoothing { true };

    // Written and read inside the module job gate, off the audio thread.
    juce::WeakReference<Processor> container;

    // What the audio thread sends into: a builder deleting the container on its thread clears
    // it first and waits for a block under way.
    ModuleAudioLink containerLink;

    // Gain changes come from other threads; the audio thread takes them up at the block start.
    std::atomic<float> pendingGainTarget { 0.0f };
};

} // namespace norvo
