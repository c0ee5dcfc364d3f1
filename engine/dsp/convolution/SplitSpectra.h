#pragma once

#include "engine/dsp/RealFFT.h"

#include <cstddef>
#include <vector>

namespace norvo::dsp
{
// The length of the impulse without its trailing silence, which would cost partitions for nothing.
int lengthWithoutTrailingSilence (const float* impulse, int impulseLength) noexcept;

/** A set of spectra of one FFT size in RealFFT's packed split form, each held as separate real and
    imaginary parts so that the complex multiply-accumulate of a partitioned convolution runs as
    plain vector loops. Sized off the audio thread; reading, writing and clearing allocate nothing. */

class SplitSpectra
{
public:
    // Off the audio thread. Spectra of fft's packed bins, all zero.
    void assign (int numSpectra, const RealFFT& fft);

    // Off the audio thread. The impulse cut into partitions of half the transform's size, each
    // transformed and scaled by 1 / size, so that results of the inverse transform need no scaling.
    void assignPartitions (RealFFT& fft, const float* impulse, int impulseLength);

    void clear() noexcept;
    void clear (int index) noexcept;

    // Audio thread. Copies spectrum index into spectrum dest of target, which has as many bins.
    void copyTo (int index, SplitSpectra& target, int dest) const noexcept;

    int getNumSpectra() const noexcept { return numSpectra; }
    int getNumBins() const noexcept { return numBins; }

    float* real (int index) noexcept { return data.data() + (size_t) index * 2 * (size_t) stride; }
    float* imag (int index) noexcept { return real (index) + stride; }
    const float* real (int index) const noexcept { return data.data() + (size_t) index * 2 * (size_t) stride; }
    const float* imag (int index) const noexcept { return real (index) + stride; }

    // Audio thread. Adds the products of count spectra of this set, from first on, and as many of
    // ring, from ringFirst on and wrapping round its end, to spectrum dest of target.
    void multiplyAdd (int first, const SplitSpectra& ring, int ringFirst, int count, SplitSpectra& target, int dest) const noexcept;

private:
    int numSpectra = 0;
    int numBins = 0;
    int stride = 0;
    AlignedFloats data;
};
} // namespace norvo::dsp
