/*
 * Hands a sound generator's audio, voice events and controller events to the effects in the chain,
 * sorted by their kind. The three render calls do nothing while the chain is bypassed and skip
 * bypassed members. Resets and kills ignore both bypass states, so an effect that is switched off
 * cannot come back with old state. The walks follow chain order and take no lock, so members must
 * not change while one runs.
 */
#include "engine/modules/synths/EffectProcessorChain.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

EffectProcessorChain::EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices)
    : TypedChainProcessor (parent, id)
{
    setFactoryType (new EffectProcessorChainFactoryType (numVoices, parent));
    setParentProcessor (parent);
}

juce::Identifier EffectProcessorChain::getType() const
{
    return SynthTypeIds::EffectChain;
}

// Audio thread.
void EffectProcessorChain::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    forEachActive (EffectProcessor::Kind::Monophonic, [&] (EffectProcessor& fx) { fx.applyEffect (buffer, startSample, numSamples); });
}

// Audio thread.
void EffectProcessorChain::renderMasterEffects (juce::AudioSampleBuffer& buffer)
{
    if (isBypassed())
        return;

    forEachActive (EffectProcessor::Kind::Master, [&] (EffectProcessor& fx) { fx.renderWholeBuffer (buffer); });
}

// Audio thread.
void EffectProcessorChain::renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    forEachActive (EffectProcessor::Kind::Voice, [&] (EffectProcessor& fx) { fx.renderVoice (voiceIndex, b, startSample, numSamples); });
}

// Audio thread.
void EffectProcessorChain::startVoice (int voiceIndex, const NorvoEvent& e)
{
    // The chain's own bypass is not asked here, unlike in renderVoice. Voice effects thus know
    // which voices are playing when the chain's bypass ends in the middle of a note.
    forEachActive (EffectProcessor::Kind::Voice, [&] (EffectProcessor& fx) { fx.startVoice (voiceIndex, e); });
}

// Audio thread.
void EffectProcessorChain::stopVoice (int voiceIndex)
{
    forEachActive (EffectProcessor::Kind::Voice, [&] (EffectProcessor& fx) { fx.stopVoice (voiceIndex); });
}

// Audio thread. Bypassed voice effects are reset too, so none keeps a stale voice.
void EffectProcessorChain::resetVoice (int voiceIndex)
{
    for (auto* fx : getMembers())
        if (fx->getEffectKind() == EffectProcessor::Kind::Voice)
            fx->resetVoice (voiceIndex);
}

// Audio thread.
void EffectProcessorChain::handleNorvoEvent (const NorvoEvent& e)
{
    if (isBypassed())
        return;

    for (auto* fx : getMembers())
        if (! fx->isBypassed())
            fx->handleNorvoEvent (e);
}

// Audio thread.
void EffectProcessorChain::killMasterEffects()
{
    // The default killEffect clears the tailing flag, so an effect killed while bypassed does not
    // count as ringing once its bypass ends.
    for (auto* fx : getMembers())
        if (fx->getEffectKind() == EffectProcessor::Kind::Master)
            fx->killEffect();
}

bool EffectProcessorChain::hasTailingEffects() const noexcept
{
    // Members of all three kinds count, and the chain's own bypass plays no part.
    for (auto* fx : getMembers())
        if (fx->isRinging())
            return true;

    return false;
}

} // namespace norvo
