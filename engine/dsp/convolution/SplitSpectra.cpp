#include "engine/dsp/convolution/SplitSpectra.h"

#include <algorithm>

namespace norvo::dsp
{
void SplitSpectra::assign (int newNumSpectra, int newNumBins)
{
    numSpectra = newNumSpectra;
    numBins = newNumBins;
    // Whole cache lines per part, so every part starts aligned for the vector loads.
    stride = (numBins + 15) & ~15;
    data.assign ((size_t) numSpectra * 2 * (size_t) stride, 0.0f);
}

int lengthWithoutTrailingSilence (const float* impulse, int impulseLength) noexcept
{
    if (impulse == nullptr)
        return 0;

    while (impulseLength > 0 && impulse[impulseLength - 1] == 0.0f)
        --impulseLength;

    return std::max (0, impulseLength);
}

void SplitSpectra::assignPartitions (RealFFT& fft, const float* impulse, int impulseLength)
{
    const int partitionSize = fft.getSize() / 2;
    assign ((impulseLength + partitionSize - 1) / partitionSize, fft.getNumBins());

    std::vector<float> segment ((size_t) partitionSize);
    const float scale = 1.0f / (float) fft.getSize();

    for (int s = 0; s < numSpectra; ++s)
    {
        const int start = s * partitionSize;
        const int n = std::min (partitionSize, impulseLength - start);

        for (int i = 0; i < n; ++i)
            segment[(size_t) i] = impulse[start + i] * scale;

        fft.forward (segment.data(), n, real (s), imag (s));
    }
}

void SplitSpectra::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
}

void SplitSpectra::clear (int index) noexcept
{
    std::fill (real (index), real (index) + 2 * stride, 0.0f);
}

void SplitSpectra::copyTo (int index, SplitSpectra& target, int dest) const noexcept
{
    std::copy (real (index), real (index) + 2 * stride, target.real (dest));
}

// Audio thread. The hot loop of every convolver: the restrict-qualified split parts let the
// compiler turn it into packed multiplies and adds.
void SplitSpectra::multiplyAdd (int a, const SplitSpectra& other, int b, SplitSpectra& target, int dest) const noexcept
{
    const float* __restrict ar = real (a);
    const float* __restrict ai = imag (a);
    const float* __restrict br = other.real (b);
    const float* __restrict bi = other.imag (b);
    float* __restrict dr = target.real (dest);
    float* __restrict di = target.imag (dest);

    for (int i = 0; i < numBins; ++i)
    {
        dr[i] += ar[i] * br[i] - ai[i] * bi[i];
        di[i] += ar[i] * bi[i] + ai[i] * br[i];
    }
}
} // namespace norvo::dsp
