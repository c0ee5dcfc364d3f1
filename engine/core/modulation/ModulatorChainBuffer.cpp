/*
 * Keeps the modulation of one chain ready for its owner, either as a block of samples or as a
 * single value when nothing varies. After prepare has sized the buffers, a block needs
 * calculateMonophonicValues first and then calculateVoiceValues for each voice, which reuses the
 * shared result. The voice buffer is common to the voices, so an owner must use one voice's values
 * before computing the next.
 */
#include "engine/core/modulation/ModulatorChainBuffer.h"

namespace norvo
{

namespace
{
float* alignTo16Bytes (float* p) noexcept
{
    // Rounds the address up to the next multiple of 16: 0x1004 becomes 0x1010, and an aligned
    // address stays as it is.
    const auto address = reinterpret_cast<std::uintptr_t> (p);
    return reinterpret_cast<float*> ((address + 15) & ~static_cast<std::uintptr_t> (15));
}
} // namespace

ModulatorChainBuffer::ModulatorChainBuffer (std::unique_ptr<ModulatorChain> chainToUse, Kind k)
    : chain (std::move (chainToUse)), kind (k)
{
    jassert (chain != nullptr);

    // The restriction is set before the chain is handed out through getChain, so members added
    // there are already checked against it.
    if (kind == Kind::VoiceStartOnly)
        chain->setIsVoiceStartChain (true);
    else if (kind == Kind::TimeVariantOnly)
        chain->setIsTimeVariantChain (true);

    monoConstantValue = currentValue = restingValue = getNeutralValue();
    // The array starts as zeros, which is not neutral outside offset mode.
    startValues.fill (getNeutralValue());
}

void ModulatorChainBuffer::prepare (double sampleRate, int blockSize)
{
    chain->prepareToPlay (sampleRate, blockSize);

    // A voice-start-only record keeps null buffers, which sends the calculations below down their
    // constant path.
    if (kind == Kind::VoiceStartOnly || blockSize <= storageBlockSize)
        return;

    // Three buffers of blockSize floats, each started on a 16-byte boundary.
    storage.allocate ((size_t) (3 * blockSize + 48), true);
    // Growing replaces the storage, so buffer pointers obtained before this call must not be used
    // afterwards.
    storageBlockSize = blockSize;

    voiceBuffer = alignTo16Bytes (storage.get());
    monoBuffer = alignTo16Bytes (voiceBuffer + blockSize);
    scratchBuffer = alignTo16Bytes (monoBuffer + blockSize);
    jassert (scratchBuffer + blockSize <= storage.get() + 3 * blockSize + 48);
}

void ModulatorChainBuffer::startVoice (int voiceIndex)
{
    chain->startVoice (voiceIndex);
    // The result of the chain's startVoice is not used because it includes polyphonic envelopes,
    // which arrive later as blocks.
    currentValue = chain->getVoiceStartValue (voiceIndex);
    chain->setCurrentValue (currentValue);
    setStartValue (voiceIndex, currentValue);
}

float ModulatorChainBuffer::getStartValue (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, maxVoices) ? startValues[(size_t) voiceIndex] : getNeutralValue();
}

void ModulatorChainBuffer::setStartValue (int voiceIndex, float v) noexcept
{
    if (juce::isPositiveAndBelow (voiceIndex, maxVoices))
        startValues[(size_t) voiceIndex] = v;
}

// Audio thread.
float* ModulatorChainBuffer::fillScratchWithCurrentValue (int startSample, int numSamples) noexcept
{
    // The chain calculations write to the same scratch buffer, so the filled values last only
    // until the next of them.
    if (scratchBuffer == nullptr || startSample < 0 || numSamples <= 0 || startSample + numSamples > storageBlockSize)
        return nullptr;

    juce::FloatVectorOperations::fill (scratchBuffer + startSample, currentValue, numSamples);
    return scratchBuffer;
}

// Audio thread.
void ModulatorChainBuffer::setConstantValue (float v) noexcept
{
    // With values null, getValues reports a constant block and getValueAt answers v for any
    // sample.
    values = nullptr;
    currentValue = v;
    chain->setCurrentValue (v);
}

// Audio thread.
void ModulatorChainBuffer::applyConstantBlockCheck (int voiceIndex, int startSample, int numSamples) noexcept
{
    if (! constantBlockCheck || values == nullptr || numSamples <= 0)
        return;

    const auto range = juce::FloatVectorOperations::findMinAndMax (values + startSample, numSamples);
    const float b = getStartValue (voiceIndex);

    // A start value of 0.5 and a block from 0.4997 to 0.5004 collapse, as the span is 0.0007. A
    // flat block at 0.6 does not, because 0.5 lies outside it. On collapse the first sample
    // becomes the new start value, so the next block is compared with that.
    if (b >= range.getStart() && b <= range.getEnd() && range.getLength() < 0.001f)
    {
        const float first = values[startSample];
        setStartValue (voiceIndex, first);
        setConstantValue (first);
    }
    else
    {
        currentValue = 1.0f;
    }
}

void ModulatorChainBuffer::calculateMonophonicValues (int startSample, int numSamples)
{
    if (kind == Kind::VoiceStartOnly || monoBuffer == nullptr || numSamples <= 0
        || (startSample + numSamples) > storageBlockSize
        || chain->isBypassed() || ! (chain->hasActiveTimeVariantMods() || chain->hasActiveMonoEnvelopes()))
    {
        // Marking the result constant spares the voices a buffer pass, and the neutral value
        // leaves their own values unchanged.
        monoIsConstant = true;
        monoConstantValue = getNeutralValue();
        return;
    }

    chain->calculateMonophonicValues (monoBuffer, scratchBuffer, startSample, numSamples);
    monoIsConstant = false;
}

void ModulatorChainBuffer::calculateVoiceValues (int voiceIndex, int startSample, int numSamples)
{
    const auto mode = chain->getMode();
    const auto voiceStartValue = chain->getVoiceStartValue (voiceIndex);
    const bool hasEnvelopes = kind == Kind::Ordinary && ! chain->isBypassed() && chain->hasActivePolyEnvelopes();
    const bool fits = voiceBuffer != nullptr && numSamples > 0 && (startSample + numSamples) <= storageBlockSize;

    // A range that does not fit is reported as a single value too, rather than written past the
    // buffers.
    if (! fits || (! hasEnvelopes && monoIsConstant))
    {
        values = nullptr;
        currentValue = mode == Modulation::OffsetMode ? voiceStartValue + monoConstantValue
                                                      : voiceStartValue * monoConstantValue;
        chain->setCurrentValue (currentValue);
        return;
    }

    // The shared scratch is overwritten here, but monoBuffer is left alone and stays valid for the
    // next voice.
    if (hasEnvelopes)
        chain->calculateVoiceValues (voiceIndex, voiceBuffer, scratchBuffer, startSample, numSamples);
    else
        juce::FloatVectorOperations::fill (voiceBuffer + startSample, voiceStartValue, numSamples);

    if (! monoIsConstant)
    {
        if (mode == Modulation::OffsetMode)
            juce::FloatVectorOperations::add (voiceBuffer + startSample, monoBuffer + startSample, numSamples);
        else
            juce::FloatVectorOperations::multiply (voiceBuffer + startSample, monoBuffer + startSample, numSamples);
    }

    values = voiceBuffer;
    // The single value follows the first sample of the range, for owners that read one value per
    // block.
    currentValue = voiceBuffer[startSample];
    chain->setCurrentValue (currentValue);
}

} // namespace norvo
