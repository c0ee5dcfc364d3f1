#include "engine/dsp/convolution/TwoStageConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace norvo::dsp
{
namespace
{
// Each step of the head stage has partitions this many times longer than the step before. Fewer,
// longer steps win while transforms cost more than products: eight beat four and sixteen for the
// impulses and blocks the engine sees.
constexpr int growth = 8;
} // namespace

void TwoStageConvolver::reset()
{
    headBlockSize = tailBlockSize = 0;
    tailElsewhere = discardTailOutput = false;
    headConvolver.reset();
    headSteps.clear();
    tail.reset();
}

void TwoStageConvolver::init (int headSize, int tailSize, const float* impulse, int impulseLength)
{
    reset();

    if (impulse == nullptr || impulseLength <= 0 || headSize <= 0)
        return;

    headBlockSize = juce::nextPowerOfTwo (std::max (minimumHeadBlockSize, headSize));
    tailBlockSize = std::max (headBlockSize, juce::nextPowerOfTwo (std::max (1, tailSize)));

    // A stage with partitions of P computes a partition of input while the next one is collected,
    // so it can start two partitions into the impulse: P covers [2 P, 2 P'), with P' the next size.
    const auto nextSize = [this] (int size) { return std::min (tailBlockSize, growth * size); };

    int size = nextSize (headBlockSize);
    headConvolver.init (headBlockSize, impulse, std::min (impulseLength, 2 * size));

    int numSteps = 0;

    for (int s = size; s < tailBlockSize; s = nextSize (s))
        ++numSteps;

    headSteps.reserve ((size_t) numSteps);

    for (; size < tailBlockSize && 2 * size < impulseLength; size = nextSize (size))
    {
        const int start = 2 * size;
        headSteps.emplace_back();
        headSteps.back().init (size, impulse + start, std::min (impulseLength, 2 * nextSize (size)) - start);

        if (! headSteps.back().hasImpulse())
            headSteps.pop_back();
    }

    if (impulseLength > 2 * tailBlockSize)
        tail.init (tailBlockSize, impulse + 2 * tailBlockSize, impulseLength - 2 * tailBlockSize);
}

void TwoStageConvolver::clearState() noexcept
{
    headConvolver.clearState();

    for (auto& s : headSteps)
        s.clearState();

    if (tailElsewhere)
    {
        tail.clearPlayback();
        discardTailOutput = true;
    }
    else
    {
        tail.clearState();
    }
}

void TwoStageConvolver::computeTail() noexcept
{
    tail.finishJob();
}

// Audio thread.
void TwoStageConvolver::processTail (const float* input, float* output, int numSamples) noexcept
{
    const bool boundary = tail.feed (input, output, numSamples);

    if (! tailElsewhere)
        tail.runSteps (tail.getStepsDue());

    if (! boundary)
        return;

    if (tailElsewhere && ! waitForTailJob())
    {
        tail.skipBoundary();
        discardTailOutput = true;
        return;
    }

    // A job that came back after a late boundary or a clear was computed for input that is gone.
    tail.startNextJob (discardTailOutput);
    discardTailOutput = false;
    tailElsewhere = startTailJob();
}

// Audio thread.
void TwoStageConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    headConvolver.process (input, output, numSamples);

    const bool hasTail = tail.hasImpulse();

    if (headSteps.empty() && ! hasTail)
        return;

    int done = 0;

    while (done < numSamples)
    {
        int n = numSamples - done;

        for (auto& s : headSteps)
            n = std::min (n, s.getSamplesToBoundary());

        if (hasTail)
            n = std::min (n, tail.getSamplesToBoundary());

        for (auto& s : headSteps)
        {
            const bool boundary = s.feed (input + done, output + done, n);
            s.runSteps (s.getStepsDue());

            if (boundary)
                s.startNextJob (false);
        }

        if (hasTail)
            processTail (input + done, output + done, n);

        done += n;
    }
}
} // namespace norvo::dsp
