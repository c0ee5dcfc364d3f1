#include "engine/dsp/convolution/PartitionedConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace norvo::dsp
{
namespace
{
using Complex = RealFFT::Complex;

void multiplyAdd (Complex* dest, const Complex* a, const Complex* b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dest[i] += a[i] * b[i];
}

template <typename T>
void zero (std::vector<T>& v) noexcept
{
    std::fill (v.begin(), v.end(), T {});
}
} // namespace

void PartitionedConvolver::reset()
{
    blockSize = numBins = numSegments = currentSegment = inputFill = 0;
    fft.reset();
    impulseSpectra.clear();
    inputSpectra.clear();
    olderSum.clear();
    sum.clear();
    inputBlock.clear();
    convolved.clear();
    overlap.clear();
}

void PartitionedConvolver::init (int newBlockSize, const float* impulse, int impulseLength)
{
    reset();

    if (impulse == nullptr)
        return;

    // Trailing silence of the impulse would cost partitions for nothing.
    while (impulseLength > 0 && impulse[impulseLength - 1] == 0.0f)
        --impulseLength;

    if (impulseLength <= 0 || newBlockSize <= 0)
        return;

    blockSize = juce::nextPowerOfTwo (newBlockSize);
    const int fftSize = 2 * blockSize;
    fft = std::make_unique<RealFFT> (fftSize);
    numBins = fft->getNumBins();
    numSegments = (impulseLength + blockSize - 1) / blockSize;

    std::vector<float> padded ((size_t) fftSize);
    impulseSpectra.assign ((size_t) numSegments, std::vector<Complex> ((size_t) numBins));
    inputSpectra.assign ((size_t) numSegments, std::vector<Complex> ((size_t) numBins));

    for (int s = 0; s < numSegments; ++s)
    {
        zero (padded);
        const int start = s * blockSize;
        const int n = std::min (blockSize, impulseLength - start);
        std::copy (impulse + start, impulse + start + n, padded.begin());
        fft->forward (padded.data(), impulseSpectra[(size_t) s].data());
    }

    olderSum.assign ((size_t) numBins, {});
    sum.assign ((size_t) numBins, {});
    inputBlock.assign ((size_t) fftSize, 0.0f);
    convolved.assign ((size_t) fftSize, 0.0f);
    overlap.assign ((size_t) blockSize, 0.0f);
}

void PartitionedConvolver::clearState() noexcept
{
    for (auto& s : inputSpectra)
        zero (s);

    zero (olderSum);
    zero (sum);
    zero (inputBlock);
    zero (convolved);
    zero (overlap);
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

    const float scale = 1.0f / (float) (2 * blockSize);
    int done = 0;

    while (done < numSamples)
    {
        const int n = std::min (numSamples - done, blockSize - inputFill);
        std::copy (input + done, input + done + n, inputBlock.begin() + inputFill);

        auto& currentSpectrum = inputSpectra[(size_t) currentSegment];
        fft->forward (inputBlock.data(), currentSpectrum.data());

        // The older partitions' share only changes once per block.
        if (inputFill == 0)
        {
            zero (olderSum);

            for (int s = 1; s < numSegments; ++s)
            {
                const int inputIndex = (currentSegment + s) % numSegments;
                multiplyAdd (olderSum.data(), impulseSpectra[(size_t) s].data(), inputSpectra[(size_t) inputIndex].data(),
                             numBins);
            }
        }

        std::copy (olderSum.begin(), olderSum.end(), sum.begin());
        multiplyAdd (sum.data(), impulseSpectra[0].data(), currentSpectrum.data(), numBins);
        fft->inverse (sum.data(), convolved.data());

        for (int i = 0; i < n; ++i)
            output[done + i] = convolved[(size_t) (inputFill + i)] * scale + overlap[(size_t) (inputFill + i)];

        inputFill += n;
        done += n;

        if (inputFill == blockSize)
        {
            std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);

            for (int i = 0; i < blockSize; ++i)
                overlap[(size_t) i] = convolved[(size_t) (blockSize + i)] * scale;

            currentSegment = currentSegment > 0 ? currentSegment - 1 : numSegments - 1;
            inputFill = 0;
        }
    }
}
} // namespace norvo::dsp
