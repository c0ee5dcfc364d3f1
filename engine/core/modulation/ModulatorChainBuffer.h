#pragma once

#include "engine/core/modulation/ModulatorChain.h"

#include <array>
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
        VoiceStartOnly = 1,
        TimeVariantOnly = 2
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

    /** The per-sample values of the last computed block to scale in place, or null when it was
        constant. Audio thread. */
    float* getWritableValues() noexcept { return values != nullptr ? voiceBuffer : nullptr; }

    /** Writes the current value over the range of the scratch buffer and answers the buffer
        (indexed from the block start), or null when the range does not fit. Audio thread. */
    float* fillScratchWithCurrentValue (int startSample, int numSamples) noexcept;
    const float* getScratchValues() const noexcept { return scratchBuffer; }

    /** The value at a sample of the last computed block. */
    float getValueAt (int sample) const noexcept { return values != nullptr ? values[sample] : currentValue; }

    float getNeutralValue() const noexcept { return Modulation::getNeutralValue (chain->getMode()); }

    //==============================================================================
    /** Effects that read the chain once per chunk collapse blocks whose values barely move. */
    void setConstantBlockCheck (bool shouldCheck) noexcept { constantBlockCheck = shouldCheck; }
    bool isConstantBlockCheckEnabled() const noexcept { return constantBlockCheck; }

    /** The value the chain started a voice with; a voice reset sets it to 0. */
    float getStartValue (int voiceIndex) const noexcept;
    void setStartValue (int voiceIndex, float v) noexcept;

    /** The value voice resets restore. */
    float getRestingValue() const noexcept { return restingValue; }
    void setRestingValue (float v) noexcept { restingValue = v; }

    /** Reports the block as the single value v (no value buffer). Audio thread. */
    void setConstantValue (float v) noexcept;

    /** Collapses the last computed range to its first value when it stays within 0.001 and
        encloses the voice's start value; otherwise the owner reads the buffer. Audio thread.
    */
    void applyConstantBlockCheck (int voiceIndex, int startSample, int numSamples) noexcept;

    static constexpr int maxVoices = 256;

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

    bool constantBlockCheck = false;
    float restingValue = 1.0f;
    std::array<float, maxVoices> startValues {};

    JUCE_DECLARE_NON_COPYABLE (ModulatorChainBuffer)
};

} // namespace norvo
