#pragma once

#include "engine/dsp/RealFFT.h"
#include "engine/dsp/convolution/SplitSpectra.h"

#include <memory>
#include <vector>

namespace norvo::dsp
{
/** Uniformly partitioned FFT convolution without latency: any number of samples may be passed to
    process(); the output of each call is time-aligned with its input. init() and reset() belong off
    the audio thread, process() and clearState() allocate nothing. */
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;

    // Off the audio thread. Block size is rounded up to a power of two. An empty impulse gives
    // a convolver that outputs silence.
    void init (int blockSize, const float* impulse, int impulseLength);

    // Releases everything, including the impulse.
    void reset();

    // Zeroes all history and positions, keeps the partitioned impulse.
    void clearState() noexcept;

    // Audio thread. Writes the output.
    void process (const float* input, float* output, int numSamples) noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    bool hasImpulse() const noexcept { return numSegments > 0; }

private:
    int blockSize = 0;
    int numSegments = 0;
    int currentSegment = 0;
    int inputFill = 0;

    std::unique_ptr<RealFFT> fft;
    // Impulse spectra carry the inverse transform's 1 / size, so results need no scaling.
    SplitSpectra impulseSpectra;
    SplitSpectra inputSpectra;
    // The older partitions' share of the current block, and the full sum.
    SplitSpectra sums;
    // Twice the block, the upper half always zero: the transform's input as it stands.
    AlignedFloats inputBlock;
    AlignedFloats convolved;
    std::vector<float> overlap;
};
} // namespace norvo::dsp
