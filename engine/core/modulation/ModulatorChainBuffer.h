#pragma once

#include "engine/core/modulation/ModulatorChain.h"

#include <memory>

namespace norvo
{

/** The render record of one modulation chain: the chain and the buffers its modulation is
    computed into. Owners read either the value buffer or, when the modulation is constant
    for the block, the current value.
*/
class ModulatorChainBuffer
{
public:
    enum class Kind
    {
        Ordinary = 0,
        VoiceStartOnly = 1
    };

    ModulatorChainBuffer (std::unique_ptr<ModulatorChain> chain, Kind kind);

    ModulatorChain& getChain() noexcept { return *chain; }
    Kind getKind() const noexcept { return kind; }

    /** Prepares the chain and grows (never shrinks) the buffers. Not on the audio thread. */
    void prepare (double sampleRate, int blockSize);

    /** Afterwards the current value is the chain's voice-start value for the voice. Audio thread. */
    void startVoice (int voiceIndex);

    /** The voice-independent values of the block (neutral 1, 0 in offset mode). Audio thread. */
    void calculateMonophonicValues (int startSample, int numSamples);

    /** The voice's values for the block, combined with the monophonic values. Audio thread. */
    void calculateVoiceValues (int voiceIndex, int startSample, int numSamples);

    /** The per-sample values of the last computed block, or null when it was constant. */
    const float* getValues() const noexcept { return values; }
    float getCurrentValue() const noexcept { return currentValue; }

    /** The value at a sample of the last computed block. */
    float getValueAt (int sample) const noexcept { return values != nullptr ? values[sample] : currentValue; }

    float getNeutralValue() const noexcept { return Modulation::getNeutralValue (chain->getMode()); }

private:
    std::unique_ptr<ModulatorChain> chain;
    const Kind kind;

    juce::HeapBlock<float> storage;
    int storageBlockSize = 0;
    float* voiceBuffer = nullptr;
    float* monoBuffer = nullptr;
    float* scratchBuffer = nullptr;

    bool monoIsConstant = true;
    float monoConstantValue = 1.0f;
    const float* values = nullptr;
    float currentValue = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (ModulatorChainBuffer)
};

} // namespace norvo
