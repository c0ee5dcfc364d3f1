#pragma once

#include "engine/dsp/convolution/DeferredPartitionStage.h"
#include "engine/dsp/convolution/PartitionedConvolver.h"

#include <vector>

namespace norvo::dsp
{
/** Non-uniformly partitioned convolution in two stages, time-aligned with its input. The head stage
    runs in process(): a zero-latency partition of the head block, then partitions eight times longer
    at each step up to the tail block, each step's work spread over the blocks it has time for. The
    tail stage, partitions of the tail block for the rest of the impulse, runs through two hooks so
    that a subclass can move it to another thread; without one it is spread over blocks as well.

    Thread contract: process() and clearState() run on the audio thread and allocate nothing;
    init() and reset() run off it. */
class TwoStageConvolver
{
public:
    // Head partitions are never shorter than this: shorter ones cost more than they save.
    static constexpr int minimumHeadBlockSize = 32;

    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver() = default;

    TwoStageConvolver (const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator= (const TwoStageConvolver&) = delete;

    // Off the audio thread. Both sizes are rounded up to powers of two, the head to at least
    // minimumHeadBlockSize, the tail to at least the head.
    void init (int headBlockSize, int tailBlockSize, const float* impulse, int impulseLength);

    // Releases everything, including the impulse: the convolver outputs silence.
    void reset();

    // Audio thread. Zeroes every buffer and position of all stages, keeps the impulse. A tail job
    // still running elsewhere finishes unseen: its output is dropped and it leaves no history.
    void clearState() noexcept;

    // Audio thread.
    void process (const float* input, float* output, int numSamples) noexcept;

    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }

protected:
    // Audio thread. Called when a tail block is complete and its job is ready to run; answers true
    // when another thread took the job, which computeTail() then runs there.
    virtual bool startTailJob() { return false; }

    // Audio thread. Called at the next tail boundary for a job another thread took. Answers false
    // when that job is not done; the tail then plays silence for one tail block instead of waiting.
    virtual bool waitForTailJob() { return true; }

    // Runs what is left of the current tail job.
    void computeTail() noexcept;

private:
    void processTail (const float* input, float* output, int numSamples) noexcept;

    int headBlockSize = 0;
    int tailBlockSize = 0;
    bool tailElsewhere = false;
    bool discardTailOutput = false;

    PartitionedConvolver headConvolver;
    std::vector<DeferredPartitionStage> headSteps;
    DeferredPartitionStage tail;
};
} // namespace norvo::dsp
