/*
 * Renders an effect voice by voice, or once on the summed signal as voice 0 when forced
 * monophonic. In each block prepareBlockModulation() has to come first, as the rendering builds on
 * its values. Starting and resetting voices keeps the states that decide whether the effect counts
 * as suspended.
 */
#include "engine/modules/effects/VoiceEffectProcessor.h"

#include "engine/modules/effects/MonophonicEffectProcessor.h"

namespace norvo
{

// At least one state is made even for zero voices, so voice 0 has one in forced-monophonic use.
VoiceEffectProcessor::VoiceEffectProcessor (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : EffectProcessor (mc, id, numVoices), voiceStates ((size_t) juce::jlimit (1, ModulatorChainBuffer::maxVoices, numVoices))
{
}

VoiceEffectProcessor::VoiceState* VoiceEffectProcessor::getVoiceState (int voiceIndex) noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, (int) voiceStates.size()) ? &voiceStates[(size_t) voiceIndex] : nullptr;
}

// Audio thread.
void VoiceEffectProcessor::prepareBlockModulation (int startSample, int numSamples)
{
    for (int i = 0; i < modChains.size(); ++i)
    {
        modChains[i].calculateMonophonicValues (startSample, numSamples);

        // renderNextBlock() computes no modulation itself, so voice 0 has to be ready by then.
        if (forcedMonophonic)
            modChains[i].calculateVoiceValues (0, startSample, numSamples);
    }
}

// Audio thread.
void VoiceEffectProcessor::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    for (int i = 0; i < modChains.size(); ++i)
    {
        modChains[i].calculateVoiceValues (voiceIndex, startSample, numSamples);
        modChains[i].applyConstantBlockCheck (voiceIndex, startSample, numSamples);
    }

    forEachChunk (startSample, numSamples, [&] (int s, int n) { applyEffect (voiceIndex, buffer, s, n); });
}

// Audio thread.
void VoiceEffectProcessor::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (forcedMonophonic)
        forEachChunk (startSample, numSamples, [&] (int s, int n) { applyEffect (0, buffer, s, n); });
}

// Audio thread.
void VoiceEffectProcessor::startVoice (int voiceIndex, const NorvoEvent&)
{
    startChainVoice (voiceIndex);

    // A reused voice must not keep the finished tail of its last note, or the effect would count
    // as suspended while the new note sounds.
    if (isSuspendedOnSilence())
        if (auto* s = getVoiceState (voiceIndex))
            *s = { 0, false, true };
}

// Audio thread.
void VoiceEffectProcessor::resetVoice (int voiceIndex)
{
    resetChainVoice (voiceIndex);

    if (isSuspendedOnSilence())
        if (auto* s = getVoiceState (voiceIndex))
            s->active = false;
}

bool VoiceEffectProcessor::isCurrentlySuspended() const
{
    if (! isSuspendedOnSilence())
        return false;

    // One active voice with an unfinished tail keeps the effect running; with no active voice it
    // is suspended.
    for (const auto& s : voiceStates)
        if (s.active && ! s.tailFinished)
            return false;

    return true;
}

} // namespace norvo
