/*
 * Runs a hardcoded network as a master effect and skips it after lasting silence.
 * renderWholeBuffer() takes the read side of the lock and either leaves a routed pair to the base
 * class, which comes back through applyEffect(), or calls applyEffect() itself on the whole
 * buffer. connectionChanged() takes the write side to update channelsMatch.
 */
#include "patchgraph/core/hosts/HardcodedMasterFX.h"

#include "engine/modules/effects/EffectKeys.h"

namespace norvo
{
HardcodedMasterFX::HardcodedMasterFX (ProcessorModelHost* mc, const juce::String& id)
    : HardcodedModule (false, this, mc, id)
{
    finaliseEffectConstruction();
    getMatrix().setNumAllowedConnections (16);
    // Called after the connection limit is set, so channelsMatch starts from the final matrix
    // setup.
    connectionChanged();
}

HardcodedMasterFX::~HardcodedMasterFX() = default;

juce::Identifier HardcodedMasterFX::getType() const
{
    return EffectTypeIds::HardcodedMasterFX;
}

void HardcodedMasterFX::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    prepareCurrentNetwork();
}

void HardcodedMasterFX::connectionChanged()
{
    const SpinReadWriteLock::WriteScope ws (lock);
    channelsMatch = checkChannels();
}

// Audio thread.
void HardcodedMasterFX::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    // Only tries the lock, so the audio thread does not wait for a writer; the buffer then stays
    // as it came.
    const SpinReadWriteLock::TryReadScope rs (lock);

    if (! rs.hasReadAccess())
        return;

    if (getNumRoutedChannels() == 2)
    {
        MasterEffectProcessor::renderWholeBuffer (buffer);
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    const auto suspend = isSuspendedOnSilence();

    // The current input must be silent too, so a new signal is processed at once.
    if (suspend && silentBlocks > getSilenceBlockLimit() && isSilent (buffer))
        return;

    applyEffect (buffer, 0, numSamples);

    // Counts silent output, so a ringing tail keeps the effect running.
    if (suspend)
        silentBlocks = isSilent (buffer) ? silentBlocks + 1 : 0;
}

// Audio thread, with the read side held by renderWholeBuffer. With two routed channels the base
// hands over a buffer that holds only the selected pair.
void HardcodedMasterFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    processHardcodedBlock (buffer, getEventBuffer(), startSample, numSamples, getNumRoutedChannels() == 2);
}
} // namespace norvo
