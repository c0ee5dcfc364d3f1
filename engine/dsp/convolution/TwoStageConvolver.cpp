#include "engine/dsp/convolution/TwoStageConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace norvo::dsp
{
namespace
{
void zero (std::vector<float>& v) noexcept
{
    std::fill (v.begin(), v.end(), 0.0f);
}
} // namespace

void TwoStageConvolver::reset()
{
    headBlockSize = tailBlockSize = 0;
    hasTail0 = hasTail = discardTailOutput = false;
    headConvolver.reset();
    tailConvolver0.reset();
    tailConvolver.reset();

    for (auto* v : { &tailOutput0, &tailPrecalculated0, &tailPrecalculated, &tailInput, &backgroundInput,
                     &backgroundOutput })
        v->clear();

    tailInputFill = precalculatedPos = 0;
    clearGeneration = backgroundGeneration = tailGeneration = 0;
}

void TwoStageConvolver::init (int headSize, int tailSize, const float* impulse, int impulseLength)
{
    reset();

    if (impulse == nullptr || impulseLength <= 0 || headSize <= 0)
        return;

    headBlockSize = juce::nextPowerOfTwo (headSize);
    tailBlockSize = std::max (headBlockSize, juce::nextPowerOfTwo (std::max (1, tailSize)));

    // Head: [0, tail), first tail segment: [tail, 2 tail) at the head block, played one tail
    // block later; the rest at the tail block, played two tail blocks later.
    headConvolver.init (headBlockSize, impulse, std::min (impulseLength, tailBlockSize));

    if (impulseLength > tailBlockSize)
    {
        tailConvolver0.init (headBlockSize, impulse + tailBlockSize, std::min (impulseLength - tailBlockSize, tailBlockSize));
        hasTail0 = tailConvolver0.hasImpulse();
        tailOutput0.assign ((size_t) tailBlockSize, 0.0f);
        tailPrecalculated0.assign ((size_t) tailBlockSize, 0.0f);
    }

    if (impulseLength > 2 * tailBlockSize)
    {
        tailConvolver.init (tailBlockSize, impulse + 2 * tailBlockSize, impulseLength - 2 * tailBlockSize);
        hasTail = tailConvolver.hasImpulse();
        tailPrecalculated.assign ((size_t) tailBlockSize, 0.0f);
        backgroundInput.assign ((size_t) tailBlockSize, 0.0f);
        backgroundOutput.assign ((size_t) tailBlockSize, 0.0f);
    }

    if (hasTail0 || hasTail)
        tailInput.assign ((size_t) tailBlockSize, 0.0f);
}

void TwoStageConvolver::clearState() noexcept
{
    headConvolver.clearState();
    tailConvolver0.clearState();

    for (auto* v : { &tailOutput0, &tailPrecalculated0, &tailPrecalculated, &tailInput })
        zero (*v);

    tailInputFill = precalculatedPos = 0;
    discardTailOutput = true;
    ++clearGeneration;
}

void TwoStageConvolver::computeTail() noexcept
{
    if (! hasTail)
        return;

    if (tailGeneration != backgroundGeneration)
    {
        tailConvolver.clearState();
        tailGeneration = backgroundGeneration;
    }

    tailConvolver.process (backgroundInput.data(), backgroundOutput.data(), tailBlockSize);
}

// Audio thread.
void TwoStageConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    headConvolver.process (input, output, numSamples);

    if (! hasTail0 && ! hasTail)
        return;

    int done = 0;

    while (done < numSamples)
    {
        const int n = std::min (numSamples - done, headBlockSize - (tailInputFill % headBlockSize));
        std::copy (input + done, input + done + n, tailInput.begin() + tailInputFill);

        if (hasTail0)
            for (int i = 0; i < n; ++i)
                output[done + i] += tailPrecalculated0[(size_t) (precalculatedPos + i)];

        if (hasTail)
            for (int i = 0; i < n; ++i)
                output[done + i] += tailPrecalculated[(size_t) (precalculatedPos + i)];

        tailInputFill += n;
        precalculatedPos += n;
        done += n;

        if (hasTail0 && tailInputFill % headBlockSize == 0)
        {
            const int start = tailInputFill - headBlockSize;
            tailConvolver0.process (tailInput.data() + start, tailOutput0.data() + start, headBlockSize);

            if (tailInputFill == tailBlockSize)
                std::swap (tailPrecalculated0, tailOutput0);
        }

        if (tailInputFill == tailBlockSize)
        {
            if (hasTail)
            {
                if (waitForTailJob())
                {
                    // A job that came back after a late boundary was computed for an earlier
                    // block: playing it now would misplace the tail.
                    if (discardTailOutput)
                        zero (backgroundOutput);

                    discardTailOutput = false;
                    std::swap (tailPrecalculated, backgroundOutput);
                    std::copy (tailInput.begin(), tailInput.end(), backgroundInput.begin());
                    backgroundGeneration = clearGeneration;
                    startTailJob();
                }
                else
                {
                    zero (tailPrecalculated);
                    discardTailOutput = true;
                }
            }

            tailInputFill = 0;
            precalculatedPos = 0;
        }
    }
}
} // namespace norvo::dsp
