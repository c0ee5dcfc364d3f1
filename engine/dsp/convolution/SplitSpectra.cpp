#include "engine/dsp/convolution/SplitSpectra.h"

#include "engine/core/util/WidestVectors.h"

#include <algorithm>

namespace norvo::dsp
{
namespace
{
using Lanes = float __attribute__ ((vector_size (8 * sizeof (float))));
// The same, read from and written to wherever a run of bins starts.
using UnalignedLanes = float __attribute__ ((vector_size (8 * sizeof (float)), aligned (alignof (float))));
constexpr int laneWidth = 8;

// Bins [begin, begin + Width * laneWidth) of the sums, with the sums held in registers over every
// pair of spectra: read and written back once, not once a pair. Each bin adds the same products in
// the same order as a loop over the pairs would.
template <int Width>
__attribute__ ((always_inline)) inline void accumulateTile (const float* aReal, const float* aImag, const float* bReal, const float* bImag,
                                                            std::ptrdiff_t stride, int count, int begin, float* dr, float* di) noexcept
{
    Lanes sr[Width], si[Width];

    for (int v = 0; v < Width; ++v)
    {
        sr[v] = reinterpret_cast<const UnalignedLanes*> (dr + begin)[v];
        si[v] = reinterpret_cast<const UnalignedLanes*> (di + begin)[v];
    }

    for (int k = 0; k < count; ++k)
    {
        const auto offset = k * stride + begin;
        const auto* ar = reinterpret_cast<const UnalignedLanes*> (aReal + offset);
        const auto* ai = reinterpret_cast<const UnalignedLanes*> (aImag + offset);
        const auto* br = reinterpret_cast<const UnalignedLanes*> (bReal + offset);
        const auto* bi = reinterpret_cast<const UnalignedLanes*> (bImag + offset);

        for (int v = 0; v < Width; ++v)
        {
            const Lanes xr = ar[v], xi = ai[v], yr = br[v], yi = bi[v];
            sr[v] += xr * yr - xi * yi;
            si[v] += xr * yi + xi * yr;
        }
    }

    for (int v = 0; v < Width; ++v)
    {
        reinterpret_cast<UnalignedLanes*> (dr + begin)[v] = sr[v];
        reinterpret_cast<UnalignedLanes*> (di + begin)[v] = si[v];
    }
}

// Audio thread. The hot loop of every convolver. The packed DC and Nyquist bins are summed apart
// and put in place afterwards. Short spectra (the heads of small blocks) run in tiles, with the
// sums in registers; long ones run pair by pair, each pair's bins streamed through once, which
// reads memory in order.
NORVO_WIDEST_VECTORS void accumulate (const float* aReal, const float* aImag, const float* bReal, const float* bImag,
                                      std::ptrdiff_t stride, int count, int numBins, float* __restrict dr,
                                      float* __restrict di) noexcept
{
    float dc = dr[0], nyquist = di[0];

    for (int k = 0; k < count; ++k)
    {
        dc += aReal[k * stride] * bReal[k * stride];
        nyquist += aImag[k * stride] * bImag[k * stride];
    }

    constexpr int tiledUpTo = 128;
    int i = 0;

    if (numBins <= tiledUpTo)
    {
        for (; i + 4 * laneWidth <= numBins; i += 4 * laneWidth)
            accumulateTile<4> (aReal, aImag, bReal, bImag, stride, count, i, dr, di);

        for (; i + laneWidth <= numBins; i += laneWidth)
            accumulateTile<1> (aReal, aImag, bReal, bImag, stride, count, i, dr, di);
    }

    for (int k = 0; k < count; ++k)
    {
        const float* __restrict ar = aReal + k * stride;
        const float* __restrict ai = aImag + k * stride;
        const float* __restrict br = bReal + k * stride;
        const float* __restrict bi = bImag + k * stride;

        for (int j = i; j < numBins; ++j)
        {
            dr[j] += ar[j] * br[j] - ai[j] * bi[j];
            di[j] += ar[j] * bi[j] + ai[j] * br[j];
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
