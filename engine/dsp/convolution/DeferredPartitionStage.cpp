/*
 * Convolves a stream with a long impulse, one partition at a time. feed() gathers input and adds
 * an earlier result to the output, while runSteps() takes the previous partition through the
 * spectral work, with stepsDone recording how far it has got. At each boundary startNextJob()
 * swaps the buffers of the two sides, or skipBoundary() leaves the job where it is.
 */
#include "engine/dsp/convolution/DeferredPartitionStage.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace norvo::dsp
{
namespace
{
template <typename Buffer>
void zero (Buffer& v) noexcept
{
    std::fill (v.begin(), v.end(), 0.0f);
}
} // namespace

void DeferredPartitionStage::reset()
{
    partitionSize = numSegments = position = stepsDone = newestSegment = 0;
    fft.reset();
    impulseSpectra = {};
    inputSpectra = {};
    sum = {};

    for (auto* v : { &played, &jobOutput, &overlap })
        v->clear();

    for (auto* v : { &collected, &jobInput, &transformed })
        v->clear();
}

void DeferredPartitionStage::init (int newPartitionSize, const float* impulse, int impulseLength)
{
    reset();

    impulseLength = lengthWithoutTrailingSilence (impulse, impulseLength);

    if (impulseLength <= 0 || newPartitionSize <= 0)
        return;

    // A size of 100 becomes 128 with a transform of 256: two blocks of 128 convolve to 255
    // samples, so nothing wraps round.
    partitionSize = juce::nextPowerOfTwo (newPartitionSize);
    const int fftSize = 2 * partitionSize;
    fft = std::make_unique<RealFFT> (fftSize);
    impulseSpectra.assignPartitions (*fft, impulse, impulseLength);
    numSegments = impulseSpectra.getNumSpectra();
    inputSpectra.assign (numSegments, *fft);
    sum.assign (1, *fft);

    for (auto* v : { &played, &jobOutput, &overlap })
        v->assign ((size_t) partitionSize, 0.0f);

    for (auto* v : { &collected, &jobInput, &transformed })
        v->assign ((size_t) fftSize, 0.0f);
    // Counts as finished, so runSteps() returns at once until startNextJob() supplies input.
    stepsDone = getNumSteps();
}

void DeferredPartitionStage::clearJob() noexcept
{
    inputSpectra.clear();
    sum.clear();

    for (auto* v : { &jobOutput, &overlap })
        zero (*v);

    for (auto* v : { &jobInput, &transformed })
        zero (*v);

    newestSegment = 0;
    stepsDone = getNumSteps();
}

void DeferredPartitionStage::clearPlayback() noexcept
{
    zero (collected);
    zero (played);
    position = 0;
}

void DeferredPartitionStage::clearState() noexcept
{
    clearPlayback();
    clearJob();
}

// Audio thread.
bool DeferredPartitionStage::feed (const float* input, float* output, int numSamples) noexcept
{
    // The caller keeps numSamples within getSamplesToBoundary(); more would spill into the zero
    // half and read past played.
    std::copy (input, input + numSamples, collected.begin() + position);

    for (int i = 0; i < numSamples; ++i)
        output[i] += played[(size_t) (position + i)];

    position += numSamples;
    return position == partitionSize;
}

int DeferredPartitionStage::getStepsDue() const noexcept
{
    // With 4 segments there are 6 steps, so position 64 of 128 asks for 3. The product is 64-bit
    // against overflow, and the divisor is at least 1 because reset() leaves the size at 0.
    return (int) ((juce::int64) getNumSteps() * position / juce::jmax (1, partitionSize));
}

void DeferredPartitionStage::runSteps (int upTo) noexcept
{
    upTo = std::min (upTo, getNumSteps());

    if (stepsDone >= upTo)
        return;

    if (stepsDone == 0)
    {
        // The ring is filled backwards, so newestSegment + s is the input from s partitions ago:
        // with 4 segments, 0 steps to 3, and s = 1 wraps to 0, the previous input.
        newestSegment = newestSegment > 0 ? newestSegment - 1 : numSegments - 1;
        fft->forward (jobInput, inputSpectra.real (newestSegment), inputSpectra.imag (newestSegment));
        sum.clear (0);
        stepsDone = 1;
    }

    // Steps 1 to numSegments multiply one partition each; the ones due go in one pass.
    if (const int lastProduct = std::min (upTo, numSegments + 1); stepsDone < lastProduct)
    {
        const int s = stepsDone - 1;
        impulseSpectra.multiplyAdd (s, inputSpectra, (newestSegment + s) % numSegments, lastProduct - stepsDone, sum, 0);
        stepsDone = lastProduct;
    }

    if (stepsDone < upTo)
    {
        fft->inverse (sum.real (0), sum.imag (0), transformed);

        // Overlap-add: the first half completes this partition, the second is kept for the next
        // job.
        for (int i = 0; i < partitionSize; ++i)
        {
            jobOutput[(size_t) i] = transformed[(size_t) i] + overlap[(size_t) i];
            overlap[(size_t) i] = transformed[(size_t) (partitionSize + i)];
        }

        stepsDone = upTo;
    }
}

// Audio thread.
void DeferredPartitionStage::startNextJob (bool discardResult) noexcept
{
    if (discardResult)
        clearJob();

    // Stale samples now in collected need no clearing, since feed() overwrites them before the
    // next boundary.
    std::swap (played, jobOutput);
    std::swap (collected, jobInput);
    position = 0;
    stepsDone = 0;
}

// Audio thread.
void DeferredPartitionStage::skipBoundary() noexcept
{
    zero (played);
    position = 0;
}
} // namespace norvo::dsp
