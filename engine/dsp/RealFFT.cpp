#include "engine/dsp/RealFFT.h"

#include "engine/core/util/WidestVectors.h"

#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace norvo::dsp
{
namespace
{
// The planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

// Audio thread. Folds the m + 1 bins X[k] of a real signal of 2 m samples into the m complex
// values whose inverse transform of size m holds the samples, even ones in the real parts and odd
// ones in the imaginary: Z[k] = (X[k] + conj X[m - k]) + i w^k (X[k] - conj X[m - k]), with
// w = e^(i pi / m). The DC and Nyquist bins come as real values, the rest as the split parts.
NORVO_WIDEST_VECTORS void foldSpectrum (float dc, float nyquist, const float* __restrict re, const float* __restrict im,
                                        const float* __restrict cosines, const float* __restrict sines, int m,
                                        float* __restrict z) noexcept
{
    z[0] = dc + nyquist;
    z[1] = dc - nyquist;

    for (int k = 1; k < m; ++k)
    {
        const float ar = re[k], ai = im[k], br = re[m - k], bi = im[m - k];
        const float sumR = ar + br, sumI = ai - bi, differenceR = ar - br, differenceI = ai + bi;
        const float turnedR = cosines[k] * differenceR - sines[k] * differenceI;
        const float turnedI = cosines[k] * differenceI + sines[k] * differenceR;
        z[2 * k] = sumR - turnedI;
        z[2 * k + 1] = sumI + turnedR;
    }
}
} // namespace

RealFFT::RealFFT (int fftSize) : size (std::max (2, fftSize))
{
    std::lock_guard<std::mutex> sl (plannerMutex());
    realBuffer = fftwf_alloc_real ((size_t) size);
    auto* bins = fftwf_alloc_complex ((size_t) getNumBins());
    complexBuffer = bins;

    if (realBuffer == nullptr || bins == nullptr)
    {
        fftwf_free (realBuffer);
        fftwf_free (bins);
        throw std::bad_alloc();
    }

    forwardPlan = fftwf_plan_dft_r2c_1d (size, realBuffer, bins, FFTW_ESTIMATE);

    const int m = size / 2;
    halfInversePlan = fftwf_plan_dft_1d (m, bins, reinterpret_cast<fftwf_complex*> (realBuffer), FFTW_BACKWARD, FFTW_ESTIMATE);
    cosines.resize ((size_t) m);
    sines.resize ((size_t) m);

    for (int k = 0; k < m; ++k)
    {
        const double angle = juce::MathConstants<double>::pi * (double) k / (double) m;
        cosines[(size_t) k] = (float) std::cos (angle);
        sines[(size_t) k] = (float) std::sin (angle);
    }
}

RealFFT::~RealFFT()
{
    std::lock_guard<std::mutex> sl (plannerMutex());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (halfInversePlan));
    fftwf_free (realBuffer);
    fftwf_free (complexBuffer);
}

// Audio thread.
void RealFFT::forward (const float* input, Complex* bins) noexcept
{
    std::memcpy (realBuffer, input, sizeof (float) * (size_t) size);
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));
    std::memcpy (static_cast<void*> (bins), complexBuffer, sizeof (Complex) * (size_t) getNumBins());
}

// Audio thread. The bins are split into the scratch of the real buffer's two halves, folded into
// the complex buffer, and transformed into the real buffer.
void RealFFT::inverse (const Complex* bins, float* output) noexcept
{
    const int m = size / 2;
    float* re = realBuffer;
    float* im = realBuffer + m;

    for (int k = 0; k < m; ++k)
    {
        re[k] = bins[k].real();
        im[k] = bins[k].imag();
    }

    auto* z = static_cast<float*> (complexBuffer);
    foldSpectrum (bins[0].real(), bins[m].real(), re, im, cosines.data(), sines.data(), m, z);
    fftwf_execute_dft (static_cast<fftwf_plan> (halfInversePlan), static_cast<fftwf_complex*> (complexBuffer),
                       reinterpret_cast<fftwf_complex*> (realBuffer));
    std::memcpy (output, realBuffer, sizeof (float) * (size_t) size);
}

// Audio thread. Both aligned arrays have the alignment of the planned ones, so the plan runs on
// them in place of copies.
void RealFFT::forward (const AlignedFloats& input, float* real, float* imag) noexcept
{
    auto* bins = static_cast<fftwf_complex*> (complexBuffer);
    // r2c leaves its input alone.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (input.data()), bins);

    const auto* interleaved = reinterpret_cast<const float*> (bins);
    const int n = getNumPackedBins();

    for (int i = 0; i < n; ++i)
    {
        real[i] = interleaved[2 * i];
        imag[i] = interleaved[2 * i + 1];
    }

    imag[0] = interleaved[2 * n];
}

// Audio thread.
void RealFFT::inverse (const float* real, const float* imag, AlignedFloats& output) noexcept
{
    const int m = size / 2;
    foldSpectrum (real[0], imag[0], real, imag, cosines.data(), sines.data(), m, static_cast<float*> (complexBuffer));
    fftwf_execute_dft (static_cast<fftwf_plan> (halfInversePlan), static_cast<fftwf_complex*> (complexBuffer),
                       reinterpret_cast<fftwf_complex*> (output.data()));
}
} // namespace norvo::dsp
