#include "engine/dsp/RealFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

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
    inversePlan = fftwf_plan_dft_c2r_1d (size, bins, realBuffer, FFTW_ESTIMATE);
}

RealFFT::~RealFFT()
{
    std::lock_guard<std::mutex> sl (plannerMutex());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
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

// Audio thread.
void RealFFT::inverse (const Complex* bins, float* output) noexcept
{
    // c2r destroys its input, so it works on the private copy.
    std::memcpy (complexBuffer, static_cast<const void*> (bins), sizeof (Complex) * (size_t) getNumBins());
    fftwf_execute (static_cast<fftwf_plan> (inversePlan));
    std::memcpy (output, realBuffer, sizeof (float) * (size_t) size);
}

// Audio thread.
void RealFFT::forward (const float* input, int numSamples, float* real, float* imag) noexcept
{
    std::memcpy (realBuffer, input, sizeof (float) * (size_t) numSamples);
    std::fill (realBuffer + numSamples, realBuffer + size, 0.0f);
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));

    const auto* bins = static_cast<const float*> (complexBuffer);

    for (int i = 0; i < getNumBins(); ++i)
    {
        real[i] = bins[2 * i];
        imag[i] = bins[2 * i + 1];
    }
}

// Audio thread.
void RealFFT::inverse (const float* real, const float* imag, float* output) noexcept
{
    auto* bins = static_cast<float*> (complexBuffer);

    for (int i = 0; i < getNumBins(); ++i)
    {
        bins[2 * i] = real[i];
        bins[2 * i + 1] = imag[i];
    }

    fftwf_execute (static_cast<fftwf_plan> (inversePlan));
    std::memcpy (output, realBuffer, sizeof (float) * (size_t) size);
}
} // namespace norvo::dsp
