#pragma once

#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/EffectTestSupport.h"

namespace norvo::test
{
// One master effect in the master chain at 48 kHz, fed block by block.
class MasterFxFixture : public EffectChainFixture
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    MasterFxFixture() { mc.prepareToPlay (rate, block); }

    void process (juce::AudioSampleBuffer& b)
    {
        fx().renderNextBlock (b, 0, b.getNumSamples());
        fx().renderMasterEffects (b);
    }

    // A block of independent noise on both channels.
    juce::AudioSampleBuffer noiseBlock (int seed)
    {
        juce::AudioSampleBuffer b (2, block);
        const auto l = randomSignal (block, seed), r = randomSignal (block, seed + 1);
        b.copyFrom (0, 0, l.data(), block);
        b.copyFrom (1, 0, r.data(), block);
        return b;
    }

    // Constant left and right values through numBlocks blocks; returns them end to end.
    juce::AudioSampleBuffer processConstant (float left, float right, int numBlocks)
    {
        juce::AudioSampleBuffer all (2, numBlocks * block), b (2, block);

        for (int k = 0; k < numBlocks; ++k)
        {
            juce::FloatVectorOperations::fill (b.getWritePointer (0), left, block);
            juce::FloatVectorOperations::fill (b.getWritePointer (1), right, block);
            process (b);
            all.copyFrom (0, k * block, b, 0, 0, block);
            all.copyFrom (1, k * block, b, 1, 0, block);
        }

        return all;
    }
};
} // namespace norvo::test
