/*
 * Runs the signal gathered in the internal buffer through the effect chain and mixes it into the
 * parent's output, channel by channel, as the matrix connects them. What a send adds after this
 * container has rendered stays in the buffer until the next call. The buffer has one channel for
 * each source channel of the matrix, so a change of that number prepares the container again.
 */
#include "engine/modules/effects/SendContainer.h"

#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

namespace
{
// The container renders no voices: its generator attributes do nothing, read 0 and are stored so.
constexpr AttributeSpec attributes[] = {
    { &SynthKeys::Gain, "Gain", 0.0f, 16.0f, 0.0f, 0 },
    { &SynthKeys::Balance, "Balance", -1.0f, 1.0f, 0.0f, 1 },
    { &SynthKeys::VoiceLimit, "Voice Limit", 0.0f, 1024.0f, 0.0f, 2 },
    { &SynthKeys::KillFadeTime, "Kill Fade Time", 0.0f, 20000.0f, 0.0f, 3 },
};

// A generator parameter added without a row in the table stops the build here.
static_assert (std::size (attributes) == ModulatorSynth::numModulatorSynthParameters);
} // namespace

SendContainer::SendContainer (ProcessorModelHost* mc, const juce::String& id) : ModulatorSynth (attributes, mc, id, 1)
{
    finishChainSetup();
    getEffectChain().setForceMonophonicProcessing (true);
}

void SendContainer::prepareToPlay (double newSampleRate, int newBlockSize)
{
    if (newBlockSize <= 0)
        return;

    ModulatorSynth::prepareToPlay (newSampleRate, newBlockSize);

    // Resizing can move the sample memory, so rendering is kept out meanwhile.
    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    getInternalBuffer().setSize (getMatrix().getNumSourceChannels(), newBlockSize);
    getInternalBuffer().clear();
}

void SendContainer::numSourceChannelsChanged()
{
    // Before the first preparation there is no block size to use; prepareToPlay() sizes the buffer
    // later.
    if (getLargestBlockSize() > 0)
        prepareToPlay (getSampleRate(), getLargestBlockSize());
}

// Audio thread.
void SendContainer::renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents)
{
    const int n = output.getNumSamples();
    auto& internal = getInternalBuffer();

    prepareEventBuffer (inputEvents, n);

    const int length = juce::jmin (n, internal.getNumSamples());
    // Refers to the internal buffer's own memory, so the effects work on it in place.
    juce::AudioSampleBuffer work (internal.getArrayOfWritePointers(), internal.getNumChannels(), length);

    // A buffer made around existing memory does not count as cleared, so the silence is passed on
    // by hand.
    if (internal.hasBeenCleared())
        work.clear();

    auto& fx = getEffectChain();

    if (! fx.isBypassed())
    {
        fx.renderNextBlock (work, 0, length);
        fx.renderMasterEffects (work);
    }

    const auto& m = getMatrix();
    const bool hasSignal = length > 0 && ! (internal.hasBeenCleared() && work.hasBeenCleared());

    for (int i = 0; i < juce::jmin (internal.getNumChannels(), m.getNumSourceChannels()) && hasSignal; ++i)
    {
        const int d = m.getConnectedDestination (i);

        if (! juce::isPositiveAndBelow (d, output.getNumChannels()))
            continue;

        // The copy ends the cleared state, so further sources for this output are added.
        if (output.hasBeenCleared())
            output.copyFrom (d, 0, work, i, 0, length);
        else
            output.addFrom (d, 0, work, i, 0, length);
    }

    getMatrix().updatePeakLevels (work, output, true);
    updateDisplayValues (work, length);

    if (! internal.hasBeenCleared())
        internal.clear();
}

} // namespace norvo
