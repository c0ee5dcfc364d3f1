#pragma once

#include "engine/modules/synths/EffectProcessor.h"
#include "engine/modules/synths/ListFactoryType.h"
#include "engine/modules/synths/TypedChainHandler.h"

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
class EffectProcessorChain : public TypedChainProcessor<EffectProcessor>
{
public:
    EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices);

    juce::Identifier getType() const override;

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

        /** Set by containers, whose voices are their children's business. */
    void setForceMonophonicProcessing (bool shouldBeForced) noexcept { forceMonophonic = shouldBeForced; }
    bool isForcedMonophonic() const noexcept { return forceMonophonic; }

private:
    /** Calls f for every member of the kind that is not bypassed, in chain order. */
    template <typename F>
    void forEachActive (EffectProcessor::Kind kind, F&& f)
    {
        for (auto* fx : getMembers())
            if (fx->getEffectKind() == kind && ! fx->isBypassed())
                f (*fx);
    }

    bool forceMonophonic = false;
};

} // namespace norvo
