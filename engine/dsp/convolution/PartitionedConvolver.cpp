/*
 * Convolves a stream with an impulse cut into block-sized partitions, overlap-add style, and
 * answers every call with finished output. init() stores the partitions' spectra; process() keeps
 * a ring of input spectra, multiplies the two sets and transforms the sum back. A block may arrive
 * over several calls: each one transforms the block as far as it is filled. init() has to run
 * before anything but silence comes out.
 */
#include "engine/dsp/convolution/PartitionedConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace norvo::dsp
{
namespace
{
constexpr int olderShare = 0;
constexpr int fullSum = 1;
} // namespace

void PartitionedConvolver::reset()
{
    blockSize = numSegments = currentSegment = inputFill = 0;
    fft.reset();
    impulseSpectra = {};
    inputSpectra = {};
    sums = {};
    inputBlock.clear();
    convolved.clear();
    overlap.clear();
}

void PartitionedConvolver::init (int newBlockSize, const float* impulse, int impulseLength)
{
    reset();

    // An impulse of nothing but zeros ends up with length 0 here, so it leaves the convolver in
    // its reset state, as null does.
    impulseLength = lengthWithoutTrailingSilence (impulse, impulseLength);

    if (impulseLength <= 0 || newBlockSize <= 0)
        return;

    blockSize = juce::nextPowerOfTwo (newBlockSize);
    // A block convolved with a partition spans up to 2 * blockSize - 1 samples, so this size keeps
    // the end from wrapping onto the start. A block of 100 becomes 128 with transforms of 256, and
    // an impulse of 300 samples then takes 3 partitions.
    const int fftSize = 2 * blockSize;
    fft = std::make_unique<RealFFT> (fftSize);
    impulseSpectra.assignPartitions (*fft, impulse, impulseLength);
    numSegments = impulseSpectra.getNumSpectra();
    inputSpectra.assign (numSegments, *fft);
    sums.assign (2, *fft);

    inputBlock.assign ((size_t) fftSize, 0.0f);
    convolved.assign ((size_t) fftSize, 0.0f);
    overlap.assign ((size_t) blockSize, 0.0f);
}

void PartitionedConvolver::clearState() noexcept
{
    inputSpectra.clear();
    sums.clear();
    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    std::fill (convolved.begin(), convolved.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    currentSegment = 0;
    inputFill = 0;
}

// Audio thread.
void PartitionedConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    if (numSegments == 0)
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }

    int done = 0;

    while (done < numSamples)
    {
        // Never crosses a block boundary: with blocks of 64 and an empty block, 100 samples run as
        // 64 and then 36, and the next call gets at most 28 in its first pass.
        const int n = std::min (numSamples - done, blockSize - inputFill);

        // What a partial block has not reached yet still holds the block before.
        if (inputFill == 0 && n < blockSize)
            std::fill (inputBlock.begin(), inputBlock.begin() + blockSize, 0.0f);

        std::copy (input + done, input + done + n, inputBlock.begin() + inputFill);
        fft->forward (inputBlock, inputSpectra.real (currentSegment), inputSpectra.imag (currentSegment));

        if (inputFill == 0 && n == blockSize)
        {
            // A whole block in one call needs no share kept for the calls after it.
            sums.clear (fullSum);
            impulseSpectra.multiplyAdd (0, inputSpectra, currentSegment, numSegments, sums, fullSum);
        }
        else
        {
            // The older partitions' share only changes once per block.
            if (inputFill == 0)
            {
                sums.clear (olderShare);
                // The ring is filled downwards, so the block before sits one above currentSegment
                // and meets partition 1. With 4 segments and currentSegment 3, partitions 1, 2 and
                // 3 meet spectra 0, 1 and 2.
                impulseSpectra.multiplyAdd (1, inputSpectra, (currentSegment + 1) % numSegments, numSegments - 1, sums,
                                            olderShare);
            }

            sums.copyTo (olderShare, sums, fullSum);
            impulseSpectra.multiplyAdd (0, inputSpectra, currentSegment, 1, sums, fullSum);
        }

        fft->inverse (sums.real (fullSum), sums.imag (fullSum), convolved);

        for (int i = 0; i < n; ++i)
            output[done + i] = convolved[(size_t) (inputFill + i)] + overlap[(size_t) (inputFill + i)];

        inputFill += n;
        done += n;

        if (inputFill == blockSize)
        {
            // Only the full block's result has a complete upper half, so the overlap for the next
            // block is taken here and not after partial passes.
            std::copy (convolved.begin() + blockSize, convolved.end(), overlap.begin());
            currentSegment = currentSegment > 0 ? currentSegment - 1 : numSegments - 1;
            inputFill = 0;
        }
    }
}
} // namespace norvo::dsp
