#pragma once

#include "engine/dsp/RealFFT.h"
#include "engine/dsp/convolution/SplitSpectra.h"

#include <memory>
#include <vector>

namespace norvo::dsp
{
/** A uniformly partitioned convolution whose output comes two partitions after its input. The
    work for one partition of input is a job of a few steps (one forward transform, one
    multiply-accumulate per impulse partition, one inverse transform) that has a whole partition's
    worth of samples to finish: its owner spreads the steps over the blocks of that time or hands the
    job to another thread.

    Thread contract: feed(), skipBoundary(), startNextJob() and the clears run on the audio thread;
    the job (runSteps(), finishJob()) runs on whichever thread owns it between startNextJob() and the
    next boundary, and touches nothing that feed() does. Only init() and reset() allocate. */
class DeferredPartitionStage
{
public:
    // Off the audio thread. Partition size is rounded up to a power of two. An empty impulse
    // gives a stage that outputs silence.
    void init (int partitionSize, const float* impulse, int impulseLength);

    void reset();

    bool hasImpulse() const noexcept { return numSegments > 0; }
    int getPartitionSize() const noexcept { return partitionSize; }

    // Audio thread. Zeroes everything, the job too; keeps the impulse.
    void clearState() noexcept;

    // Audio thread. Zeroes the collected input, the output being played and the position, and
    // leaves the job alone.
    void clearPlayback() noexcept;

    int getSamplesToBoundary() const noexcept { return partitionSize - position; }

    // Audio thread. Collects input and adds the output due for it, numSamples at most up to the
    // boundary. Answers true when the partition is complete.
    bool feed (const float* input, float* output, int numSamples) noexcept;

    // The steps the job should have done by the position reached: all of them at the boundary.
    int getStepsDue() const noexcept;

    void runSteps (int upTo) noexcept;
    void finishJob() noexcept { runSteps (getNumSteps()); }

    // Audio thread, at a boundary whose job is finished: its result is played over the next
    // partition and the input just collected becomes the next job. A discarded result plays as
    // silence and leaves no history behind.
    void startNextJob (bool discardResult) noexcept;

    // Audio thread, at a boundary whose job is not finished: the next partition plays silence and
    // the input just collected is dropped.
    void skipBoundary() noexcept;

private:
    int getNumSteps() const noexcept { return numSegments + 2; }
    void clearJob() noexcept;

    int partitionSize = 0;
    int numSegments = 0;
    int position = 0;
    int stepsDone = 0;
    int newestSegment = 0;

    std::unique_ptr<RealFFT> fft;
    // Impulse spectra carry the inverse transform's 1 / size, so results need no scaling.
    SplitSpectra impulseSpectra;
    SplitSpectra inputSpectra;
    SplitSpectra sum;

    // The audio thread's side. Input buffers are twice the partition with the upper half zero,
    // the transform's input as it stands.
    AlignedFloats collected;
    std::vector<float> played;

    // The job's side.
    AlignedFloats jobInput;
    std::vector<float> jobOutput;
    AlignedFloats transformed;
    std::vector<float> overlap;
};
} // namespace norvo::dsp
