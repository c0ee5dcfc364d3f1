#pragma once

#include "engine/modules/effects/EffectProcessor.h"
#include "engine/modules/effects/RoutableProcessor.h"

namespace norvo
{

class NorvoEventBuffer;

/** An effect that processes its generator's summed signal once per block, in place, on the
    channel pair its routing matrix selects. It fades over about 100 ms when it is bypassed and
    may stop processing after half a second of silence.

    Bypass changes come from the message or scripting thread: they are queued as one atomic
    request and applied by the audio thread at the start of the next render, so the gain, the
    state and the counters are only ever written by the thread that reads them.
*/
class MasterEffectProcessor : public EffectProcessor,
                              public RoutableProcessor
{
public:
    enum SoftBypassState
    {
        Active = 0,
        Fading = 1,
        SoftBypassed = 2
    };

    MasterEffectProcessor (ProcessorModelHost* mc, const juce::String& id);

    /** True while fading toward bypass. */
    virtual bool isFadingOut() const;

    /** Re-applies the bypass flag: an active effect fades in, a bypassed one is cut at once. */
    virtual void updateSoftBypass();

    /** Any thread: the change is taken up by the next render (or preparation). */
    virtual void setSoftBypass (bool shouldBeBypassed, bool useRamp);

    /** Audio thread. */
    virtual void startMonophonicVoice() { startChainVoice (0); }
    virtual void stopMonophonicVoice() { stopChainVoice (0); }
    virtual void resetMonophonicVoice() { resetChainVoice (0); }

    /** The effect's own processing of the selected channels, in place. Audio thread. */
    virtual void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** The chain's render call on the whole bus. Audio thread. */
    virtual void renderWholeBuffer (juce::AudioSampleBuffer& buffer);

    /** Applies a queued soft-bypass request. Audio thread (or under the audio lock). */
    void handlePendingSoftBypass() noexcept;

    int getSoftBypassState() const noexcept { return state.load (std::memory_order_relaxed); }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;
    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    bool isCurrentlySuspended() const override { return suspended.load (std::memory_order_relaxed); }

    /** Only computes the internal chains for the block. Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

    /** Set by the effect chain. */
    void setDryBuffer (juce::AudioSampleBuffer* b) noexcept { dryBuffer = b; }
    juce::AudioSampleBuffer* getDryBuffer() const noexcept { return dryBuffer; }
    void setEventBuffer (NorvoEventBuffer* b) noexcept { eventBuffer = b; }
    NorvoEventBuffer* getEventBuffer() const noexcept { return eventBuffer; }

protected:
    /** The soft bypass itself. Audio thread. */
    void applySoftBypass (bool shouldBeBypassed, bool useRamp) noexcept;

    /** Resets the ramp length to the blocks of 100 ms. Audio lock held. */
    void prepareSoftBypassRamp (double newSampleRate, int newBlockSize) noexcept;

private:
    void storeDrySignal (const juce::AudioSampleBuffer& selected, int numChannels, float g0, float g1, int n) noexcept;
    void updateMatrixPeaks (const juce::AudioSampleBuffer& bus, int n, bool silent) noexcept;

    juce::AudioSampleBuffer* dryBuffer = nullptr;
    NorvoEventBuffer* eventBuffer = nullptr;
    int silentBlockCount = 0;
    std::atomic<bool> suspended { false };
    std::atomic<int> state { Active };
    std::atomic<float> gainTarget { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain { 1.0f };
    int rampSteps = 0;

    // -1 when nothing is queued, else bit 0 bypassed and bit 1 ramp.
    std::atomic<int> pendingRequest { -1 };
};

} // namespace norvo
