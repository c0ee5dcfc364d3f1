#pragma once

#include "engine/dsp/convolution/PartitionedConvolver.h"

#include <vector>

namespace norvo::dsp
{
// Two-stage partitioned convolution: a head stage with a small block runs in process(), the
// tail with a large block runs through two hooks so that a subclass can move it to another
// thread. The output is time-aligned with the input.
class TwoStageConvolver
{
public:
    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver() = default;

    TwoStageConvolver (const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator= (const TwoStageConvolver&) = delete;

    // Off the audio thread. Both sizes are rounded up to powers of two, the tail to at least
    // the head.
    void init (int headBlockSize, int tailBlockSize, const float* impulse, int impulseLength);

    // Releases everything, including the impulse: the convolver outputs silence.
    void reset();

    // Audio thread. Zeroes every buffer and position of all stages, keeps the impulse. The
    // long tail stage may be busy elsewhere: it clears itself at its next job, and the output
    // of a job begun before the clear is dropped.
    void clearState() noexcept;

    // Audio thread.
    void process (const float* input, float* output, int numSamples) noexcept;

    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }

protected:
    // Audio thread. Called when a tail block is complete and its input sits in the background
    // input buffer; the job is computeTail().
    virtual void startTailJob() { computeTail(); }

    // Audio thread. Called before the tail output of the previous job is taken. Answers false
    // when that output is not ready; the stage then plays silence for one tail block instead of
    // waiting.
    virtual bool waitForTailJob() { return true; }

    // Runs the long tail stage over the background input into the background output.
    void computeTail() noexcept;

private:
    int headBlockSize = 0;
    int tailBlockSize = 0;
    bool hasTail0 = false;
    bool hasTail = false;
    bool discardTailOutput = false;

    PartitionedConvolver headConvolver;
    PartitionedConvolver tailConvolver0;
    PartitionedConvolver tailConvolver;

    std::vector<float> tailOutput0;
    std::vector<float> tailPrecalculated0;
    std::vector<float> tailPrecalculated;
    std::vector<float> tailInput;
    std::vector<float> backgroundInput;
    std::vector<float> backgroundOutput;
    int tailInputFill = 0;
    int precalculatedPos = 0;
    // Which clear the background input belongs to, and which clear the tail stage has seen.
    int clearGeneration = 0;
    int backgroundGeneration = 0;
    int tailGeneration = 0;
};
} // namespace norvo::dsp
