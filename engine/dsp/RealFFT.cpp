#include "engine/dsp/RealFFT.h"

#include <fftw3.h>

#include <algorithm>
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
    auto* interleaved = static_cast<float*> (complexBuffer);
    const int n = getNumPackedBins();

    for (int i = 0; i < n; ++i)
    {
        interleaved[2 * i] = real[i];
        interleaved[2 * i + 1] = imag[i];
    }

    interleaved[1] = 0.0f;
    interleaved[2 * n] = imag[0];
    interleaved[2 * n + 1] = 0.0f;

    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), static_cast<fftwf_complex*> (complexBuffer), output.data());
}
} // namespace norvo::dsp
