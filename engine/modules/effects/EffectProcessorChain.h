#pragma once

#include "engine/core/processors/Chain.h"
#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/modules/effects/MonophonicEffectProcessor.h"
#include "engine/modules/effects/VoiceEffectProcessor.h"

namespace norvo
{

/** The effect chain "FX" of a sound generator: its effects sorted by kind, each kind rendered at
    its place in the generator's rendering. The lists change under the engine's iterator and
    audio locks, so the audio thread walks them without a lock of its own.
*/
class EffectProcessorChain : public Processor,
                             public Chain
{
public:
    /** Numbers the effects kind by kind: voice, then monophonic, then master effects. */
    class EffectChainHandler : public Chain::Handler
    {
    public:
        explicit EffectChainHandler (EffectProcessorChain& c);

        /** Only effects join; a new master effect takes the generator's channel counts. */
        bool add (Processor* p, Processor* sibling) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override { return chainRef.allEffects.size(); }

        /** Moves a master effect by delta places (the effects between shift) and tells the
            listeners.
        */
        void moveProcessor (Processor* p, int delta) override;

    protected:
        void processorInserted (Processor* p) override;
        void processorRemoved (Processor* p) override;

    private:
        void alignMatrix (MasterEffectProcessor& fx);

        EffectProcessorChain& chainRef;
        Processor* pendingSibling = nullptr;
    };

    EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices);
    ~EffectProcessorChain() override;

    juce::Identifier getType() const override;
    juce::String getDescription() const override { return "chain"; }
    juce::String getName() const override { return "FX Chain"; }
    juce::Colour getColour() const override { return juce::Colour (0xff3a6666); }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    //==============================================================================
    /** The per-block call of every effect. Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples);

    /** The master effects on the summed bus, after the per-block call. Audio thread. */
    void renderMasterEffects (juce::AudioSampleBuffer& buffer);

    /** The voice effects' monophonic modulation, which the generator computes with its own
        before it renders voices; forced-monophonic chains compute it in renderNextBlock().
        Audio thread.
    */
    void prepareVoiceEffectModulation (int startSample, int numSamples);

    /** The voice effects on one voice's buffer. Audio thread. */
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples);

    /** Audio thread. */
    void startVoice (int voiceIndex, const NorvoEvent& e);
    void stopVoice (int voiceIndex);
    void resetVoice (int voiceIndex);
    void handleNorvoEvent (const NorvoEvent& e);

    /** Fades the master effects out for the tail length, clears their tails and fades them back
        in, when any of them has a tail. Any thread: the fades are queued requests, the countdown
        is atomic and the effects are walked under the audio lock.
    */
    void killMasterEffects();

    /** True when an effect that is not bypassed still rings. */
    bool hasTailingEffects() const noexcept;

    /** Set by the master chain and the send container: voice effects run on the summed signal. */
    void setForceMonophonicProcessing (bool shouldBeForced) noexcept { forceMonophonic = shouldBeForced; }
    bool isForcedMonophonic() const noexcept { return forceMonophonic; }

    int getTailLength() const noexcept { return tailLength; }
    bool isTailResetPending() const noexcept { return tailCountdown.load() > 0; }

    /** Drops a pending tail reset; after a preset load the effects start from their stored state. */
    void clearPendingTailReset() noexcept { tailCountdown.store (-1); }

    const juce::Array<VoiceEffectProcessor*>& getVoiceEffects() const noexcept { return voiceEffects; }
    const juce::Array<MonophonicEffectProcessor*>& getMonophonicEffects() const noexcept { return monoEffects; }
    const juce::Array<MasterEffectProcessor*>& getMasterEffects() const noexcept { return masterEffects; }
    const juce::Array<EffectProcessor*>& getAllEffects() const noexcept { return allEffects; }

private:
    static bool isSkipped (EffectProcessor& fx) noexcept;

    bool forceMonophonic = false;
    std::atomic<juce::int64> tailCountdown { -1 };
    int tailLength = 22050;
    juce::AudioSampleBuffer sharedBuffer { 2, 0 };

    juce::Array<VoiceEffectProcessor*> voiceEffects;
    juce::Array<MasterEffectProcessor*> masterEffects;
    juce::Array<MonophonicEffectProcessor*> monoEffects;
    juce::Array<EffectProcessor*> allEffects;

    EffectChainHandler handler;
};

} // namespace norvo
