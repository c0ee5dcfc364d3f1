#include "engine/modules/synths/EffectProcessorChain.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

EffectProcessorChain::EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices)
    : Processor (parent->getModelHost(), id), handler (*this)
{
    setFactoryType (new EffectProcessorChainFactoryType (numVoices, parent));
    setParentProcessor (parent);
}

EffectProcessorChain::~EffectProcessorChain()
{
    handler.clear();
}

juce::Identifier EffectProcessorChain::getType() const
{
    return SynthTypeIds::EffectChain;
}

void EffectProcessorChain::prepareToPlay (double sampleRate, int blockSize)
{
    Processor::prepareToPlay (sampleRate, blockSize);

    for (auto* fx : allEffects)
        fx->prepareToPlay (sampleRate, blockSize);
}

// Audio thread.
void EffectProcessorChain::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    forEachActive (monoEffects, [&] (EffectProcessor& fx) { fx.applyEffect (buffer, startSample, numSamples); });
}

// Audio thread.
void EffectProcessorChain::renderMasterEffects (juce::AudioSampleBuffer& buffer)
{
    if (isBypassed())
        return;

    forEachActive (masterEffects, [&] (EffectProcessor& fx) { fx.renderWholeBuffer (buffer); });
}

// Audio thread.
void EffectProcessorChain::renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    forEachActive (voiceEffects, [&] (EffectProcessor& fx) { fx.renderVoice (voiceIndex, b, startSample, numSamples); });
}

// Audio thread.
void EffectProcessorChain::startVoice (int voiceIndex, const NorvoEvent& e)
{
    forEachActive (voiceEffects, [&] (EffectProcessor& fx) { fx.startVoice (voiceIndex, e); });
}

// Audio thread.
void EffectProcessorChain::stopVoice (int voiceIndex)
{
    forEachActive (voiceEffects, [&] (EffectProcessor& fx) { fx.stopVoice (voiceIndex); });
}

// Audio thread. Bypassed voice effects are reset too, so none keeps a stale voice.
void EffectProcessorChain::resetVoice (int voiceIndex)
{
    for (auto* fx : voiceEffects)
        fx->resetVoice (voiceIndex);
}

// Audio thread.
void EffectProcessorChain::handleNorvoEvent (const NorvoEvent& e)
{
    if (isBypassed())
        return;

    forEachActive (allEffects, [&] (EffectProcessor& fx) { fx.handleNorvoEvent (e); });
}

// Audio thread.
void EffectProcessorChain::killMasterEffects()
{
    for (auto* fx : masterEffects)
        fx->killEffect();
}

bool EffectProcessorChain::hasTailingEffects() const noexcept
{
    for (auto* fx : allEffects)
        if (fx->isRinging())
            return true;

    return false;
}

//==============================================================================
bool EffectProcessorChain::EffectChainHandler::add (Processor* p, Processor* sibling)
{
    if (dynamic_cast<EffectProcessor*> (p) == nullptr)
        return false;

    return Handler::add (p, sibling);
}

void EffectProcessorChain::EffectChainHandler::processorInserted (Processor* p)
{
    auto* fx = static_cast<EffectProcessor*> (p);
    owner.allEffects.add (fx);

    switch (fx->getEffectKind())
    {
        case EffectProcessor::Kind::Master: owner.masterEffects.add (fx); break;
        case EffectProcessor::Kind::Monophonic: owner.monoEffects.add (fx); break;
        case EffectProcessor::Kind::Voice: owner.voiceEffects.add (fx); break;
    }
}

void EffectProcessorChain::EffectChainHandler::processorRemoved (Processor* p)
{
    auto* fx = static_cast<EffectProcessor*> (p);

    for (auto* list : { &owner.allEffects, &owner.masterEffects, &owner.monoEffects, &owner.voiceEffects })
        list->removeAllInstancesOf (fx);
}

} // namespace norvo
