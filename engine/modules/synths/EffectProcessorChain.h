#pragma once

#include "engine/modules/synths/EffectProcessor.h"
#include "engine/modules/synths/ListFactoryType.h"
#include "engine/core/processors/Chain.h"

namespace norvo
{

/** The factory of a generator's effect chain. The effect types register with the effects; the
    voice count is what their voice effects are built with.
*/
class EffectProcessorChainFactoryType : public ListFactoryType
{
public:
    EffectProcessorChainFactoryType (int numVoices, Processor* owner) : ListFactoryType (owner), voices (numVoices) {}

    int getNumVoices() const noexcept { return voices; }

private:
    const int voices;
};

/** The effect chain "FX" of a sound generator. Members change under the engine locks, so the
    audio thread walks the typed lists without a lock of its own.
*/
class EffectProcessorChain : public Processor,
                             public Chain
{
public:
    EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices);
    ~EffectProcessorChain() override;

    juce::Identifier getType() const override;
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    void prepareToPlay (double sampleRate, int blockSize) override;

    //==============================================================================
    /** The monophonic effects over a range of the summed voices. Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples);

    /** The master effects over the whole block. Audio thread. */
    void renderMasterEffects (juce::AudioSampleBuffer& buffer);

    /** Every active voice effect over the voice's block. Audio thread. */
    void renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples);

    /** Audio thread. */
    void startVoice (int voiceIndex, const NorvoEvent& e);
    void stopVoice (int voiceIndex);
    void resetVoice (int voiceIndex);
    void handleNorvoEvent (const NorvoEvent& e);

    /** Ends the ringing of every master effect. Audio thread. */
    void killMasterEffects();

    /** True when an effect that is not bypassed still rings. */
    bool hasTailingEffects() const noexcept;

    bool hasVoiceEffects() const noexcept { return ! voiceEffects.isEmpty(); }

    /** Set by containers, whose voices are their children's business. */
    void setForceMonophonicProcessing (bool shouldBeForced) noexcept { forceMonophonic = shouldBeForced; }
    bool isForcedMonophonic() const noexcept { return forceMonophonic; }

private:
    class EffectChainHandler : public Chain::Handler
    {
    public:
        explicit EffectChainHandler (EffectProcessorChain& c) : Handler (c, c), owner (c) {}

        /** Takes effects only. */
        bool add (Processor* p, Processor* sibling) override;

    protected:
        void processorInserted (Processor* p) override;
        void processorRemoved (Processor* p) override;

    private:
        EffectProcessorChain& owner;
    };

    template <typename F>
    void forEachActive (const juce::Array<EffectProcessor*>& list, F&& f)
    {
        for (auto* fx : list)
            if (! fx->isBypassed())
                f (*fx);
    }

    EffectChainHandler handler;
    juce::Array<EffectProcessor*> allEffects, masterEffects, monoEffects, voiceEffects;
    bool forceMonophonic = false;
};

} // namespace norvo
