#pragma once

#include "engine/dsp/tests/DspTestSupport.h"
#include "engine/modules/tests/EffectTestSupport.h"

#include <atomic>
#include <functional>
#include <thread>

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

    /** A thread sets the effect round after round while this one renders, as an editor or a
        script does beside the audio thread, and ends with the settings of round 0: once their
        glides end, each rendered sample is what expected makes of its input (within tolerance,
        for an effect that computes it another way). */
    void expectTheLastRoundReachesTheSignal (
        const std::function<void (int)>& setRound,
        const std::function<float (float)>& expected = [] (float x) { return x; }, float tolerance = 0.0f)
    {
        std::atomic<int> rendered { 0 };
        std::atomic<bool> done { false };
        std::thread editor ([&] {
            for (int round = 1; rendered < 20; ++round)
                setRound (round);

            setRound (0);
            done = true;
        });

        for (int k = 0; ! done; ++k)
        {
            auto b = noiseBlock (k);
            process (b);
            ++rendered;
        }

        editor.join();

        for (int k = 0; k < 8; ++k)
        {
            auto b = noiseBlock (200 + k);
            process (b);
        }

        const auto input = noiseBlock (300);
        auto b = input;
        process (b);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (b.getSample (c, i), expected (input.getSample (c, i)), tolerance) << "channel " << c << " sample " << i;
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
