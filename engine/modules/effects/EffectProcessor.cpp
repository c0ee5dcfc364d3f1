#include "engine/modules/effects/EffectProcessor.h"

#include "engine/modules/effects/SendContainer.h"

#include <cmath>

namespace norvo
{

// Audio thread.
bool isSilent (const float* const* channels, int numChannels, int numSamples) noexcept
{
    constexpr float t = EffectProcessor::silenceThreshold;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* d = channels[c];
        int i = 0;

        // One by one up to the first 16-byte boundary, then in groups of four, then the rest.
        for (; i < numSamples && (reinterpret_cast<std::uintptr_t> (d + i) & 15) != 0; ++i)
            if (std::abs (d[i]) > t)
                return false;

        for (; i + 4 <= numSamples; i += 4)
            if (std::abs (d[i]) + std::abs (d[i + 1]) + std::abs (d[i + 2]) + std::abs (d[i + 3]) > t)
                return false;

        for (; i < numSamples; ++i)
            if (std::abs (d[i]) > t)
                return false;
    }

    return true;
}

// Audio thread.
bool isSilent (const juce::AudioSampleBuffer& block) noexcept
{
    return block.hasBeenCleared() || isSilent (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
}

EffectProcessor::EffectProcessor (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : Processor (mc, id), modChains (*this, juce::jmax (1, numVoices))
{
}

void EffectProcessor::finaliseEffectConstruction()
{
    setNumAttributeSlots (getNumParameters());
    modChains.createChains();

    for (int i = 0; i < modChains.size(); ++i)
        modChains.getChain (i)->setParentProcessor (this);
}

void EffectProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    Processor::prepareToPlay (newSampleRate, newBlockSize);

    if (newSampleRate > 0.0)
    {
        const double ms = (double) newBlockSize / newSampleRate * 1000.0;
        silenceBlockLimit = ms > 1.0 ? (int) std::lrint (500.0 / ms) : 500;
    }

    inSendContainer = false;

    for (auto* p = getParentProcessor(); p != nullptr; p = p->getParentProcessor())
    {
        if (dynamic_cast<ModulatorSynth*> (p) != nullptr)
        {
            inSendContainer = dynamic_cast<SendContainer*> (p) != nullptr;
            break;
        }
    }

    modChains.prepare (newSampleRate, newBlockSize);
}

// Audio thread.
void EffectProcessor::handleNorvoEvent (const NorvoEvent& e)
{
    for (int i = 0; i < modChains.size(); ++i)
    {
        auto& c = modChains[i].getChain();

        if (! c.isBypassed() && c.hasActiveModulators())
            c.handleNorvoEvent (e);
    }
}

// Audio thread.
void EffectProcessor::startChainVoice (int voiceIndex)
{
    modChains.startVoice (voiceIndex);
}

// Audio thread.
void EffectProcessor::stopChainVoice (int voiceIndex)
{
    for (int i = 0; i < modChains.size(); ++i)
    {
        auto& c = modChains[i].getChain();

        if (! c.isBypassed() && (c.hasActiveVoiceStartMods() || c.hasActivePolyEnvelopes() || c.hasActiveMonoEnvelopes()))
            c.stopVoice (voiceIndex);
    }
}

// Audio thread.
void EffectProcessor::resetChainVoice (int voiceIndex)
{
    for (int i = 0; i < modChains.size(); ++i)
    {
        auto& r = modChains[i];
        auto& c = r.getChain();

        if (! c.isBypassed() && (c.hasActivePolyEnvelopes() || c.hasActiveMonoEnvelopes()))
        {
            c.reset (voiceIndex);
            r.setStartValue (voiceIndex, 0.0f);
            r.setRestingValue (r.getNeutralValue());
        }
    }
}

} // namespace norvo
