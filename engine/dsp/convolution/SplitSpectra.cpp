#include "engine/dsp/convolution/SplitSpectra.h"

#include "engine/core/util/WidestVectors.h"

#include <algorithm>

namespace norvo::dsp
{
namespace
{
// Audio thread. The hot loop of every convolver: with the split parts restrict-qualified and the
// packed DC and Nyquist bins put right afterwards, the inner loop is packed multiplies and adds
// with no remainder.
NORVO_WIDEST_VECTORS void accumulate (const float* aReal, const float* aImag, const float* bReal, const float* bImag,
                                      std::ptrdiff_t stride, int count, int numBins, float* __restrict dr,
                                      float* __restrict di) noexcept
{
    float dc = dr[0], nyquist = di[0];

    for (int k = 0; k < count; ++k)
    {
        const float* __restrict ar = aReal + k * stride;
        const float* __restrict ai = aImag + k * stride;
        const float* __restrict br = bReal + k * stride;
        const float* __restrict bi = bImag + k * stride;

        dc += ar[0] * br[0];
        nyquist += ai[0] * bi[0];

        for (int i = 0; i < numBins; ++i)
        {
            dr[i] += ar[i] * br[i] - ai[i] * bi[i];
            di[i] += ar[i] * bi[i] + ai[i] * br[i];
        }
    }

    dr[0] = dc;
    di[0] = nyquist;
}
} // namespace

void SplitSpectra::assign (int newNumSpectra, const RealFFT& fft)
{
    numSpectra = newNumSpectra;
    numBins = fft.getNumPackedBins();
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
    assign ((impulseLength + partitionSize - 1) / partitionSize, fft);

    AlignedFloats segment ((size_t) fft.getSize(), 0.0f);
    const float scale = 1.0f / (float) fft.getSize();

    for (int s = 0; s < numSpectra; ++s)
    {
        const int start = s * partitionSize;
        const int n = std::min (partitionSize, impulseLength - start);

        for (int i = 0; i < partitionSize; ++i)
            segment[(size_t) i] = i < n ? impulse[start + i] * scale : 0.0f;

        fft.forward (segment, real (s), imag (s));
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

// Audio thread.
void SplitSpectra::multiplyAdd (int first, const SplitSpectra& ring, int ringFirst, int count, SplitSpectra& target,
                                int dest) const noexcept
{
    while (count > 0)
    {
        const int n = std::min (count, ring.numSpectra - ringFirst);
        accumulate (real (first), imag (first), ring.real (ringFirst), ring.imag (ringFirst), 2 * (std::ptrdiff_t) stride, n,
                    numBins, target.real (dest), target.imag (dest));
        first += n;
        count -= n;
        ringFirst = 0;
    }
}
} // namespace norvo::dsp
