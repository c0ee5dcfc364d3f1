/*
 * Implements what the effect types share: a silence test for whole buffers and the upkeep of an
 * effect's own modulation chains. finaliseEffectConstruction() creates the chains the other
 * methods loop over, so nothing here reaches a modulator before it has run. prepareToPlay()
 * derives the silence limit and the send container flag, and on the audio thread events and voice
 * starts, stops and resets go on to the chains.
 */
#include "engine/modules/effects/EffectProcessor.h"

#include "engine/modules/effects/SendContainer.h"

#include <cmath>

namespace norvo
{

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
        // 512 samples at 44100 Hz last 11.6 ms, so the limit becomes lrint (43.07) = 43 blocks.
        // Blocks of 1 ms or less take the fixed 500, which also keeps a block size of 0 out of the
        // division.
        silenceBlockLimit = ms > 1.0 ? (int) std::lrint (500.0 / ms) : 500;
    }

    inSendContainer = false;

    for (auto* p = getParentProcessor(); p != nullptr; p = p->getParentProcessor())
    {
        if (dynamic_cast<ModulatorSynth*> (p) != nullptr)
        {
            // The search ends at the nearest generator, so a send container further up does not
            // count.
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

        // Narrower than the test in stopChainVoice(): a chain with nothing but voice-start
        // modulators is left as it is.
        if (! c.isBypassed() && (c.hasActivePolyEnvelopes() || c.hasActiveMonoEnvelopes()))
        {
            c.reset (voiceIndex);
            r.setStartValue (voiceIndex, 0.0f);
            r.setRestingValue (r.getNeutralValue());
        }
    }
}

} // namespace norvo
