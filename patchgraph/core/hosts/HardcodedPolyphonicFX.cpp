/*
 * Runs one compiled network for the voices of a generator, selecting the voice through polyHandler
 * around the calls into the network. startVoice records the voice with its note-on and resets the
 * network for it, applyEffect renders it through processHardcodedBlock and processData, and
 * onVoiceReset takes it off the list again. The audio-thread calls into the network only try the
 * read side of the lock and leave the network out while a writer holds it.
 */
#include "patchgraph/core/hosts/HardcodedPolyphonicFX.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/modules/effects/EffectKeys.h"

namespace norvo
{
HardcodedPolyphonicFX::HardcodedPolyphonicFX (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : HardcodedModule (true, this, mc, id, numVoices)
{
    finaliseEffectConstruction();
    getMatrix().resetToDefault (this);
    polyHandler.setVoiceResetter (this);
    // Fills the channel list before there is a network, because setEffect prepares a new one with
    // the channel count found here.
    connectionChanged();
}

HardcodedPolyphonicFX::~HardcodedPolyphonicFX()
{
    voices.clear();
    // The network is released later, in a base destructor, so polyHandler must drop its pointer
    // while this object is still whole.
    polyHandler.setVoiceResetter (nullptr);
}

juce::Identifier HardcodedPolyphonicFX::getType() const
{
    return EffectTypeIds::HardcodedPolyphonicFX;
}

void HardcodedPolyphonicFX::addModuleState (juce::ValueTree& v) const
{
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
}

void HardcodedPolyphonicFX::restoreModuleState (const juce::ValueTree& v)
{
    if (const auto m = v.getChildWithName (patchgraph::NetworkKeys::RoutingMatrix); m.isValid())
        getMatrix().restoreFromValueTree (m);
}

void HardcodedPolyphonicFX::prepareToPlay (double sampleRate, int blockSize)
{
    // The size is capped, so a block size of 4096 is prepared as 1024 and 512 stays 512. This runs
    // before the network is prepared, as prepareNode takes rate and size from the module.
    VoiceEffectProcessor::prepareToPlay (sampleRate, juce::jmin (blockSize, maxBlockSize));

    prepareCurrentNetwork();
}

void HardcodedPolyphonicFX::connectionChanged()
{
    const SpinReadWriteLock::WriteScope ws (lock);
    channelsMatch = checkChannels();
}

void HardcodedPolyphonicFX::setVoiceIndex (int v) noexcept
{
    if (polyHandler.isEnabled())
        polyHandler.setVoiceIndex (v);
}

// Audio thread: the caller holds the read side.
void HardcodedPolyphonicFX::passToNode (const NorvoEvent& e, int voice)
{
    setVoiceIndex (voice);
    auto copy = e;
    opaqueNode->handleEvent (copy);
    setVoiceIndex (-1);
}

// Audio thread.
void HardcodedPolyphonicFX::startVoice (int voiceIndex, const NorvoEvent& e)
{
    applyPendingVoiceReset();
    startChainVoice (voiceIndex);

    if (isSuspendedOnSilence())
        if (auto* s = getVoiceState (voiceIndex))
            *s = { 0, false, true };

    const SpinReadWriteLock::TryReadScope rs (lock);

    if (! rs.hasReadAccess() || opaqueNode == nullptr)
        return;

    voices.add (voiceIndex, e);

    setVoiceIndex (voiceIndex);
    // Names the voice only while the reset runs; the former value is put back afterwards.
    const auto previous = std::exchange (voiceStarting, voiceIndex);
    opaqueNode->reset();
    voiceStarting = previous;

    auto copy = e;
    opaqueNode->handleEvent (copy);
    setVoiceIndex (-1);
}

// Audio thread.
void HardcodedPolyphonicFX::resetVoice (int voiceIndex)
{
    applyPendingVoiceReset();
    resetChainVoice (voiceIndex);

    if (isSuspendedOnSilence())
        if (auto* s = getVoiceState (voiceIndex))
            s->active = false;

    onVoiceReset (false, voiceIndex);
}

void HardcodedPolyphonicFX::onVoiceReset (bool allVoices, int voiceIndex)
{
    if (allVoices)
        voices.clear();
    else
        voices.remove (voiceIndex);
}

// Audio thread.
void HardcodedPolyphonicFX::handleNorvoEvent (const NorvoEvent& e)
{
    applyPendingVoiceReset();

    // Note-ons reach the network through startVoice, so passing them on here would deliver them
    // twice.
    if (e.isNoteOn())
        return;

    const SpinReadWriteLock::TryReadScope rs (lock);

    if (! rs.hasReadAccess() || opaqueNode == nullptr)
        return;

    voices.distribute (
        e, [this] (const NorvoEvent& ev, int voice) { passToNode (ev, voice); },
        [this] (const NorvoEvent& ev) {
            auto copy = ev;
            opaqueNode->handleEvent (copy);
        });
}

// Audio thread.
void HardcodedPolyphonicFX::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    applyEffect (voiceIndex, buffer, startSample, numSamples);
}

// Audio thread.
void HardcodedPolyphonicFX::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    applyPendingVoiceReset();

    const SpinReadWriteLock::TryReadScope rs (lock);

    if (! rs.hasReadAccess())
    {
        setTailing (false);
        return;
    }

    setVoiceIndex (voiceIndex);
    const auto processed = numSamples > 0 && processHardcodedBlock (buffer, nullptr, startSample, numSamples);
    getMatrix().updatePeakLevels (buffer, buffer, false);
    setTailing (processed && voices.contains (voiceIndex));
    setVoiceIndex (-1);
}

// Audio thread, under the read side.
void HardcodedPolyphonicFX::processData (patchgraph::BlockData& data)
{
    // An index of -1 means that no voice is selected, and then no silence state is used. With the
    // handler disabled, voice 0 stands for all.
    const auto v = polyHandler.isEnabled() ? polyHandler.getVoiceIndex() : 0;
    const auto suspendable = opaqueNode->suspendOnSilence;
    auto* state = v >= 0 ? getVoiceState (v) : nullptr;

    if (suspendable && state != nullptr)
    {
        // The count is the number of silent output blocks in a row. With a limit of 10, the
        // eleventh makes it 11, and after that a block with silent input skips the network.
        if (state->silentBlockCount > getSilenceBlockLimit())
        {
            if (isSilent (data.channels, data.numChannels, data.numSamples))
            {
                state->tailFinished = true;
                return;
            }
        }
        else
        {
            state->tailFinished = false;
        }
    }

    opaqueNode->process (data);

    if ((opaqueNode->hasTail || suspendable) && state != nullptr)
    {
        // Measured on the output, in the same buffer, so a tail that rings on after the input has
        // stopped keeps the count at zero.
        const auto silent = isSilent (data.channels, data.numChannels, data.numSamples);
        setTailing (! silent);
        state->silentBlockCount = silent ? state->silentBlockCount + 1 : 0;
    }
}
} // namespace norvo
