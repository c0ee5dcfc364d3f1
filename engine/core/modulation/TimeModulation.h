#pragma once

#include "engine/core/modulation/Modulation.h"

#include <juce_core/juce_core.h>

namespace norvo
{

/** Base of block modulators (time-variant modulators and envelopes): one raw value per sample.
    The chain applies intensity and mode afterwards.
*/
class TimeModulation : public virtual Modulation
{
public:
    explicit TimeModulation (Mode m);
    ~TimeModulation() override;

    /** Writes numSamples raw values into the output buffer from startSample on. Audio thread. */
    virtual void calculateBlock (int startSample, int numSamples) = 0;

    /** The buffer calculateBlock() writes: the one a chain record hands over, or the module's
        own, sized at preparation.
    */
    float* getOutputBuffer() noexcept { return outputBuffer; }
    void setOutputBuffer (float* recordBuffer) noexcept { outputBuffer = recordBuffer != nullptr ? recordBuffer : ownBuffer.get(); }

    /** Set by the chain before a block; every implementation clears it when it writes values. */
    bool isBlockUnwritten() const noexcept { return blockUnwritten; }
    void setBlockUnwritten (bool shouldBeUnwritten) noexcept { blockUnwritten = shouldBeUnwritten; }

    double getTimeModulationSampleRate() const noexcept { return timeSampleRate; }

protected:
    /** Stores the rate, sizes the own buffer and sets the intensity ramp to 50 ms. */
    void prepareTimeModulation (double sampleRate, int blockSize);

private:
    juce::HeapBlock<float> ownBuffer;
    int ownBufferSize = 0;
    float* outputBuffer = nullptr;
    bool blockUnwritten = true;
    double timeSampleRate = -1.0;
};

} // namespace norvo
